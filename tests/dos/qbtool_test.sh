#!/usr/bin/env bash
# QBTOOL.EXE against the host qbtool: list, test and extract run in DOS
# (standard error joined to standard output by BOTH.EXE) and on the host on
# the same archives; the outputs (CR LF turned into LF), the exit codes and
# the files extracted must be the same. An archive with a tree index is
# listed, tested and extracted as its members, with one note that says so. The DOS build's help says what it
# cannot do there, and its pack says so too; its extract says where its
# memory ends, and --stdout writes bytes as they are.
source "$(dirname "$0")/lib.sh"

[ -x "${QB_HOST_QBTOOL:-}" ] || { echo "FAIL: the host qbtool is not built (${QB_HOST_QBTOOL:-unset})" >&2; exit 1; }

fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
# A tree with two files of one member name and text that compresses, packed
# by the host qbtool.
mkdir -p "$fixtures/tree/a" "$fixtures/tree/b"
for i in $(seq 1 400); do printf 'line %d of the text\r\n' "$i"; done > "$fixtures/tree/a/text.txt"
printf 'int a;\n' > "$fixtures/tree/a/x.c"
printf 'int b;\n' > "$fixtures/tree/b/x.c"
(cd "$fixtures" && "$QB_HOST_QBTOOL" pack --flat --allow-duplicates lib.arc tree > /dev/null) ||
    { echo "FAIL: the host qbtool could not pack the fixture tree" >&2; exit 1; }
# The same tree packed with its index: the DOS build takes its members as
# they are, and says once that the archive holds a tree.
(cd "$fixtures" && "$QB_HOST_QBTOOL" pack -q tree.arc tree > /dev/null) ||
    { echo "FAIL: the host qbtool could not pack the fixture tree with its index" >&2; exit 1; }
# Members whose names reach outside the folder, and one that is plain:
# data, then four records (name, size, offset, type 0), then the trailer.
{
    printf 'abcd'
    printf '../up.c\0\0\0\0\0';   printf '\001\000\000\000\000\000\000'
    printf '..\\up.c\0\0\0\0\0';  printf '\001\000\001\000\000\000\000'
    printf 'd:other.c\0\0\0';     printf '\001\000\002\000\000\000\000'
    printf 'ok.c\0\0\0\0\0\0\0\0'; printf '\001\000\003\000\000\000\000'
    printf '\004\000\001\00412'
} > "$fixtures/bad.arc"
printf 'just some text\r\n' > "$fixtures/notarc.txt"
# More members than the names extract gives fit in DOS memory: 9,000
# records of one shared byte, then the trailer (9,000 = 0x2328).
{
    printf 'x'
    for ((i = 0; i < 9000; i++)); do printf 'f%05d.c\0\0\0\0\001\000\000\000\000\000\000' "$i"; done
    printf '\050\043\001\00412'
} > "$fixtures/many.arc"

dos_begin qbtool
dos_copy QBTOOL.EXE BOTH.EXE
H="$QB_DOS_WORK/qbtool.host"
rm -rf "$H"
mkdir -p "$H"
for f in lib.arc tree.arc bad.arc notarc.txt many.arc; do
    cp "$fixtures/$f" "$D/$(echo "$f" | tr a-z A-Z)"
    cp "$fixtures/$f" "$H/$f"
done
labels=()

# step LABEL ARGS...: one qbtool run on both sides.
step() {
    local label=$1
    shift
    dos_step "$label" BOTH.EXE QBTOOL.EXE "$@"
    (cd "$H" && "$QB_HOST_QBTOOL" "$@" < /dev/null > "$label.OUT" 2>&1; echo "$label $?" >> RCS.TXT)
    labels+=("$label")
}

# The names in a folder, in upper case, sorted.
names_in() { (cd "$1" && ls) | tr a-z A-Z | sort; }

step VERSION --version
step LIST list lib.arc
step JSON list --json lib
step TEST test lib.arc
step TESTBAD test bad.arc
step NOTARC list notarc.txt
step USAGE list
step EXTRACT extract -d out lib.arc
step AGAIN extract -d out lib.arc
step NAMED extract -d named lib.arc X.C nope.c
step HOSTILE extract -d hout bad.arc
# Member bytes on standard output as they are: no CR before an LF.
dos_step STDOUT QBTOOL.EXE extract -c lib.arc text.txt
dos_step MANY BOTH.EXE QBTOOL.EXE extract -d many many.arc
dos_step HELP BOTH.EXE QBTOOL.EXE --help
dos_step PACK BOTH.EXE QBTOOL.EXE pack p.arc out
dos_step TLIST BOTH.EXE QBTOOL.EXE list tree.arc
dos_step TTEST BOTH.EXE QBTOOL.EXE test tree.arc
dos_step TEXTRACT BOTH.EXE QBTOOL.EXE extract -d tout tree.arc
dos_run

for label in "${labels[@]}"; do
    expect_rc "$label" "$(awk -v l="$label" '$1 == l { print $2 }' "$H/RCS.TXT")"
    expect_out_file "$label" "$H/$label.OUT"
done
for dir in out named hout; do
    [ "$(names_in "$D/$(echo $dir | tr a-z A-Z)")" = "$(names_in "$H/$dir")" ] ||
        fail "$dir: other files extracted than on the host: $(names_in "$D/$(echo $dir | tr a-z A-Z)" | tr '\n' ' ')"
    for f in $(names_in "$H/$dir"); do
        cmp -s "$D/$(echo $dir | tr a-z A-Z)/$f" "$H/$dir/$(echo "$f" | tr A-Z a-z)" || fail "$dir/$f differs from the host's"
    done
done
[ -e "$D/UP.C" ] && fail "HOSTILE: UP.C was written outside the folder"
[ -e "$D/OTHER.C" ] && fail "HOSTILE: OTHER.C was written outside the folder"
grep -q 'pack, add and delete are not in this DOS build' "$D/HELP.OUT" || fail "HELP: the DOS help does not say that pack, add and delete are not there"
grep -q '^  pack ' "$D/HELP.OUT" && fail "HELP: the DOS help lists pack among its commands"
cmp -s "$D/STDOUT.OUT" "$fixtures/tree/a/text.txt" || fail "STDOUT: the member's bytes were not written as they are"
expect_rc STDOUT 0
expect_rc MANY 1
expect_out MANY 'qbtool extract: not enough memory to hold the names of 9000 members; nothing was written\n'
[ -e "$D/MANY" ] && fail "MANY: the folder was made though nothing could be written"
expect_rc HELP 0
expect_rc PACK 2
expect_out PACK 'qbtool pack: not in this DOS build; quilbox -u archives files here\n'

# The archive with a tree: the note once, then what the host gives of its
# members (list --members, extract --flat).
note() { printf 'qbtool %s: note: tree.arc holds a tree of folders, which this DOS build does not give back: its members are taken as they are\n' "$1"; }
(cd "$H" && { note list; "$QB_HOST_QBTOOL" list --members tree.arc; } > TLIST.WANT 2>&1)
(cd "$H" && { note extract; "$QB_HOST_QBTOOL" extract --flat -d tout tree.arc; } > TEXTRACT.WANT 2>&1)
expect_rc TLIST 0
expect_out_file TLIST "$H/TLIST.WANT"
expect_rc TTEST 0
[ "$(text_of "$D/TTEST.OUT" | head -n 1)" = "$(note test)" ] || fail "TTEST: the first line is not the note"
[ "$(text_of "$D/TTEST.OUT" | grep -c 'does not give back')" = 1 ] || fail "TTEST: the note is not said once"
text_of "$D/TTEST.OUT" | tail -n 1 | grep -q '^tree.arc: [0-9]* members, no problems found' ||
    fail "TTEST: the summary is not a clean one: $(text_of "$D/TTEST.OUT" | tail -n 1)"
expect_rc TEXTRACT 0
expect_out_file TEXTRACT "$H/TEXTRACT.WANT"
[ "$(names_in "$D/TOUT")" = "$(names_in "$H/tout")" ] ||
    fail "TEXTRACT: other files extracted than the host's flat extract: $(names_in "$D/TOUT" | tr '\n' ' ')"
for f in $(names_in "$H/tout"); do
    cmp -s "$D/TOUT/$f" "$H/tout/$(echo "$f" | tr A-Z a-z)" || fail "TEXTRACT: $f differs from the host's"
done

done_testing
