# The DOSBox suite's shell helpers. A test script builds one batch file of
# steps, runs it in one DOSBox session and then checks what the steps left:
# each step's output (CR LF turned into LF), its exit code (recorded by
# RC.BAT with "if errorlevel" lines) and the files in the directory.
#
# The environment (set by tests/dos/CMakeLists.txt):
#   QB_DOS_BIN    the DOS executables      QB_DOS_CONF  the DOSBox settings
#   QB_DOS_WORK   a scratch folder         QB_DOSBOX    the DOSBox program
set -u

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# dos_begin NAME: a fresh directory $D for one session, the drive C: of it.
dos_begin() {
    D="$QB_DOS_WORK/$1"
    rm -rf "$D"
    mkdir -p "$D"
    : > "$D/EMPTY.TXT"
    : > "$D/RUN.BAT"
    # RC.BAT LABEL appends "LABEL code" to RCS.TXT. "if errorlevel N" holds
    # for every N up to the code, so the last one that holds sets it.
    {
        for n in $(seq 0 255); do printf 'if errorlevel %d set RC=%d\r\n' "$n" "$n"; done
        printf 'echo %%1 %%RC%%>>C:\\RCS.TXT\r\n'
    } > "$D/RC.BAT"
}

# dos_copy NAME...: puts DOS executables from the build into $D.
dos_copy() {
    local f
    for f in "$@"; do
        cp "$QB_DOS_BIN/$f" "$D/$f" || { echo "FAIL: $f is not built" >&2; exit 1; }
    done
}

# dos_line TEXT: one line of the batch file.
dos_line() { printf '%s\r\n' "$*" >> "$D/RUN.BAT"; }

# dos_step LABEL COMMAND...: runs COMMAND with standard input from
# C:\EMPTY.TXT (or STDIN=FILE before the label) and standard output into
# C:\LABEL.OUT, and records its exit code under LABEL, from any directory.
dos_step() {
    local label=$1
    shift
    dos_line "$* < ${STDIN:-C:\\EMPTY.TXT} > C:\\$label.OUT"
    dos_line "call C:\\RC.BAT $label"
}

# dos_run [CONF...]: runs the batch file in DOSBox under a time limit, with
# the suite's settings and then any further settings files given.
dos_run() {
    local confs=(-conf "$QB_DOS_CONF/base.conf") c
    for c in "$@"; do confs+=(-conf "$QB_DOS_CONF/$c"); done
    dos_line "echo done>DONE.TXT"
    mkdir -p "$D/.home"
    HOME="$D/.home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 120 "$QB_DOSBOX" "${confs[@]}" -c "mount c \"$D\"" -c "c:" -c "call RUN.BAT" -c "exit" \
        > "$D/.dosbox.log" 2>&1
    [ -f "$D/DONE.TXT" ] || fail "$(basename "$D"): the batch file did not finish in DOSBox (see $D/.dosbox.log)"
}

# text_of FILE: the file with each CR LF turned into LF.
text_of() { sed 's/\r$//' "$1"; }

# expect_rc LABEL CODE
expect_rc() {
    local got
    got=$(sed 's/\r$//' "$D/RCS.TXT" 2>/dev/null | awk -v l="$1" '$1 == l { print $2 }' | tail -n 1)
    [ "$got" = "$2" ] || fail "$1: exit code ${got:-(none)}, expected $2"
}

# expect_out LABEL TEXT: the step's output is TEXT (printf escapes allowed).
expect_out() {
    local want got
    want=$(printf "$2"; printf x)
    got=$(text_of "$D/$1.OUT"; printf x)
    if [ "$want" != "$got" ]; then
        fail "$1: output differs"
        diff <(printf '%s' "${want%x}") <(printf '%s' "${got%x}") >&2 || true
    fi
}

# expect_out_file LABEL FILE: the step's output equals FILE (LF line ends).
expect_out_file() {
    if ! cmp -s <(text_of "$D/$1.OUT") "$2"; then
        fail "$1: output differs from $(basename "$2")"
        diff "$2" <(text_of "$D/$1.OUT") >&2 || true
    fi
}

# done_testing: the script's result.
done_testing() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    exit 0
}
