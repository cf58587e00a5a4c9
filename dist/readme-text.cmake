# qb_readme_text(README VERSION OUT): the text of the file README with
# @VERSION@ put in and CR LF line ends, in OUT, for a distribution's
# README. Refuses a README with a line of 80 columns or more, or with a byte
# that is not printable ASCII (which reads the same in code page 437 and on
# any Windows console).
function(qb_readme_text readme version out)
  file(READ ${readme} text)
  string(REPLACE "@VERSION@" "${version}" text "${text}")
  string(REPEAT "[^\n]" 80 eighty)  # CMake's expressions have no {80}
  string(REGEX MATCH "[^\n]*${eighty}[^\n]*" long "${text}")
  if(long)
    message(FATAL_ERROR "${readme}: a line of 80 columns or more: ${long}")
  endif()
  string(REGEX MATCH "[^\n]*[^\n -~][^\n]*" odd "${text}")
  if(odd)
    message(FATAL_ERROR "${readme}: a byte that is not printable ASCII in: ${odd}")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# qb_readme_stage(STAGE README VERSION NAME): the folder STAGE made anew with
# one file, NAME, holding the text qb_readme_text gives for README; the
# distribution's other files are copied in beside it.
function(qb_readme_stage stage readme version name)
  qb_readme_text(${readme} ${version} text)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  file(WRITE ${stage}/${name} "${text}")
endfunction()
