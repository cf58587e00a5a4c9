#!/usr/bin/env bash
# Installs with apt-get what is missing for a job. With no argument: what the
# main job (scripts/demo.sh) needs, a C++ compiler, CMake, make and
# libdeflate (the programs' CRC-32, linked in whole). Each
# argument adds a group or a package:
#   tests     the host test suite: GoogleTest, zlib (the codec and checksum
#             benchmarks are built with the tests), strace, groff, dpkg-dev,
#             file, lintian and pkgconf (the package test, which builds a C
#             program with pkg-config), and the Python module's build and
#             tests: pybind11, Python's headers, pytest, Hypothesis
#   fuzz      clang and the libFuzzer runtime of the installed clang
#   dos       g++-multilib, DOSBox, QEMU with mtools (the FreeDOS stage), zip
#             and unzip (the DOS distribution)
#   package   dpkg-dev and file, for the .deb's dependencies, and pybind11
#             with Python's headers for the python3-quilbox package
#   NAME      that package
# apt-get's output goes to build/setup.log; its last lines are shown when it
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."

want=(cmake g++ make libdeflate-dev)
python=(pybind11-dev python3-dev)
fuzz=0
for arg in "$@"; do
  case $arg in
    tests) want+=(libgtest-dev zlib1g-dev strace groff-base dpkg-dev file lintian pkgconf "${python[@]}" python3-pytest
                  python3-hypothesis) ;;
    fuzz) want+=(clang); fuzz=1 ;;
    dos) want+=(g++-multilib dosbox qemu-system-x86 mtools zip unzip) ;;
    windows) want+=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 zip) ;;
    package) want+=(dpkg-dev file "${python[@]}") ;;
    *) want+=("$arg") ;;
  esac
done

log=build/setup.log
updated=0

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

apt() {
  mkdir -p build
  if ! DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@" >> "$log" 2>&1; then
    echo "apt-get $1 failed; the end of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

install() {
  local need=() pkg
  for pkg in "$@"; do installed "$pkg" || need+=("$pkg"); done
  [ ${#need[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (install them as root)" >&2
    exit 1
  fi
  echo "installing ${need[*]} (apt-get's output: $log)"
  if [ "$updated" -eq 0 ]; then
    apt update
    updated=1
  fi
  apt install --no-install-recommends "${need[@]}"
}

# Whether clang can link a fuzz target under the sanitizers the fuzz preset uses.
links_fuzzer() {
  local dir rc=0
  dir=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$dir/t.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" > /dev/null 2>&1 || rc=1
  rm -rf "$dir"
  return $rc
}

install "${want[@]}"

# The runtime's package is named for the clang release: libclang-rt-N-dev
# from LLVM 14 on, inside libclang-common-N-dev before that.
if [ "$fuzz" -eq 1 ] && ! links_fuzzer; then
  major=$(clang -dumpversion | cut -d. -f1)
  if [ "$(id -u)" -ne 0 ]; then
    echo "clang $major cannot link a fuzz target: install its libFuzzer runtime (libclang-rt-$major-dev) as root" >&2
    exit 1
  fi
  [ "$updated" -eq 1 ] || { apt update; updated=1; }
  runtime=
  for pkg in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if apt-cache show "$pkg" > /dev/null 2>&1; then runtime=$pkg; break; fi
  done
  [ -n "$runtime" ] || { echo "no libFuzzer runtime package found for clang $major" >&2; exit 1; }
  install "$runtime"
  links_fuzzer || { echo "clang $major still cannot link a fuzz target after installing $runtime" >&2; exit 1; }
fi
