# The DOS suite's shell helpers. A test script builds one batch file of
# steps, runs it in one DOS session and then checks what the steps left:
# each step's output (CR LF turned into LF), its exit code (recorded by
# RC.BAT with "if errorlevel" lines) and the files in the directory.
#
# A session runs under DOSBox, which mounts the directory as drive C:, or
# on the FreeDOS kernel under QEMU, where the directory is copied onto a
# hard-disk image that is drive C: and copied back when the machine is off.
#
# The environment (set by tests/dos/CMakeLists.txt):
#   QB_DOS_EMU    dosbox or freedos        QB_DOS_BIN   the DOS executables
#   QB_DOS_CONF   the machine settings     QB_DOS_WORK  a scratch folder
#   QB_DOSBOX     the DOSBox program
# and for FreeDOS:
#   QB_QEMU       qemu-system-i386         QB_FREEDOS_IMG  the boot floppy
#   QB_DOS_DIST   the distribution floppy: drive B:, from which the session
#                 copies the programs users get
set -u

QB_DOS_EMU=${QB_DOS_EMU:-dosbox}
if [ "$QB_DOS_EMU" = freedos ] && [ ! -f "${QB_FREEDOS_IMG:-}" ]; then
    echo "FreeDOS boot image ${QB_FREEDOS_IMG:-(not set)} not found: FreeDOS stage skipped"
    exit 77
fi

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# dos_begin NAME: a fresh directory $D for one session, the drive C: of it.
dos_begin() {
    D="$QB_DOS_WORK/$1"
    DD=
    rm -rf "$D"
    mkdir -p "$D"
    : > "$D/EMPTY.TXT"
    : > "$D/RUN.BAT"
    # RC.BAT LABEL appends "LABEL code" to RCS.TXT. "if errorlevel N" holds
    # for every N up to the code, so the last one that holds sets it: first
    # the tens (T, empty below 10), then the units after them, "%T%u".
    {
        printf 'set T=\r\nset U=0\r\n'
        for n in $(seq 1 25); do printf 'if errorlevel %d0 set T=%d\r\n' "$n" "$n"; done
        for n in $(seq 1 5); do printf 'if errorlevel %%T%%%d set U=%d\r\n' "$n" "$n"; done
        # 256 and up would count modulo 256.
        for n in $(seq 6 9); do printf 'if not errorlevel 250 if errorlevel %%T%%%d set U=%d\r\n' "$n" "$n"; done
        printf 'echo %%1 %%T%%%%U%%>>C:\\RCS.TXT\r\n'
    } > "$D/RC.BAT"
}

# dos_copy NAME...: puts DOS executables from the build into $D. On
# FreeDOS a program of the distribution is copied from its floppy by the
# session itself, as a user would.
dos_copy() {
    local f
    for f in "$@"; do
        if [ "$QB_DOS_EMU" = freedos ] && mdir -b -i "$QB_DOS_DIST" "::/$f" > /dev/null 2>&1; then
            dos_line "copy B:\\$f C:\\$f > NUL"
        else
            cp "$QB_DOS_BIN/$f" "$D/$f" || { echo "FAIL: $f is not built" >&2; exit 1; }
        fi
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

# dos_drive_d KB FREE: the session gets a drive D: of about KB kilobytes
# (FreeDOS only) in 512-byte clusters, filled from the directory $DD before
# the run and copied back into it after; FILL.DAT takes all but FREE bytes
# (a whole number of clusters) of what the files leave free.
dos_drive_d() {
    DD="$D.d"
    DD_KB=$1
    DD_FREE=$2
    rm -rf "$DD"
    mkdir -p "$DD"
}

# dos_run [CONF...]: runs the batch file in one session under a time limit,
# with the suite's settings and then any further settings files given
# (NAME.conf for DOSBox; for FreeDOS, NAME.qemu holds the serial ports).
dos_run() {
    dos_line "echo done>C:\\DONE.TXT"
    if [ "$QB_DOS_EMU" = freedos ]; then
        freedos_run "$@"
    else
        dosbox_run "$@"
    fi
    [ -f "$D/DONE.TXT" ] || fail "$(basename "$D"): the batch file did not finish in $QB_DOS_EMU (see $D.log)"
}

dosbox_run() {
    local confs=(-conf "$QB_DOS_CONF/base.conf") c
    for c in "$@"; do confs+=(-conf "$QB_DOS_CONF/$c"); done
    mkdir -p "$D.home"
    HOME="$D.home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 120 "$QB_DOSBOX" "${confs[@]}" -c "mount c \"$D\"" -c "c:" -c "call RUN.BAT" -c "exit" \
        > "$D.log" 2>&1
}

# le32 N: N as four little-endian bytes, in printf's octal escapes.
le32() { printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

# fat_disk IMAGE KB DIR: a hard-disk image of at least KB kilobytes (16
# heads, 63 sectors a track, 512-byte clusters) with one FAT partition from
# its second track on, holding the files of DIR. Prints the partition's
# mtools name.
fat_disk() {
    local cyls=$(( ($2 * 2 + 63) / (16 * 63) + 1 ))
    local total=$((cyls * 16 * 63)) end=$((cyls - 1))
    # The partition entry: active, starts at head 1 sector 1, FAT16 under
    # 32 MB (type 4), or FAT12 (type 1) for up to 3 cylinders (under the
    # 4,085 clusters where mformat takes FAT16), ends at the last head and
    # sector.
    local kind='\004'
    [ "$cyls" -le 3 ] && kind='\001'
    {
        head -c 446 /dev/zero
        printf "\\200\\001\\001\\000$kind\\017\\$(printf %03o $((63 | (end >> 2 & 192))))\\$(printf %03o $((end & 255)))"
        printf "$(le32 63)$(le32 $((total - 63)))"
        head -c 48 /dev/zero
        printf '\125\252'
    } > "$1"
    truncate -s $((total * 512)) "$1"
    local part="$1@@32256"
    mformat -i "$part" -T $((total - 63)) -h 16 -s 63 -H 63 -c 1 :: > /dev/null
    if [ -n "$(ls -A "$3")" ]; then
        (cd "$3" && mcopy -s -i "$part" * ::/)
    fi
    echo "$part"
}

# disk_back PART DIR: DIR becomes what the partition holds.
disk_back() {
    find "$2" -mindepth 1 -maxdepth 1 ! -name '.*' -exec rm -rf {} +
    mcopy -s -n -i "$1" '::/*' "$2/" 2> /dev/null || true
}

# freedos_run [CONF...]: the session on FreeDOS under QEMU: A: a copy of
# the boot diskette whose AUTOEXEC.BAT runs C:\RUN.BAT and then ends QEMU,
# B: the distribution's diskette (never written), C: the session's
# directory, D: the drive of dos_drive_d if there is one.
freedos_run() {
    local serial=(-serial null -serial null) c
    for c in "$@"; do read -r -a serial < "$QB_DOS_CONF/${c%.conf}.qemu"; done
    local run="$D.run"
    rm -rf "$run"
    mkdir -p "$run"
    cp "$QB_FREEDOS_IMG" "$run/a.img"
    chmod u+w "$run/a.img"
    # The session's start: C:\RUN.BAT, then a program that writes 0 to
    # QEMU's exit port (mov al,0; out 0F4h,al; int 20h), which ends QEMU.
    printf '@ECHO OFF\r\nC:\r\nCD \\\r\nCALL RUN.BAT\r\nA:\\QEMUOFF.COM\r\n' > "$run/AUTOEXEC.BAT"
    printf '\260\000\346\364\315\040' > "$run/QEMUOFF.COM"
    mcopy -o -i "$run/a.img" "$run/AUTOEXEC.BAT" "$run/QEMUOFF.COM" ::/
    local c_part d_part=
    c_part=$(fat_disk "$run/c.img" 16384 "$D")
    # The hard disks are virtio disks, which DOS reaches through the BIOS
    # like any other: on the emulated IDE disk the kernel's first disk
    # access now and then waits out the BIOS's 32-second time-out.
    local drives=(-drive "file=$run/a.img,format=raw,if=floppy,index=0"
        -drive "file=$QB_DOS_DIST,format=raw,if=floppy,index=1,snapshot=on"
        -drive "file=$run/c.img,format=raw,if=virtio")
    if [ -n "${DD:-}" ]; then
        d_part=$(fat_disk "$run/d.img" "$DD_KB" "$DD")
        local free
        free=$(mdir -i "$d_part" ::/ | awk '/bytes free/' | tr -cd 0-9)
        head -c $((free - DD_FREE)) /dev/zero > "$run/FILL.DAT"
        mcopy -i "$d_part" "$run/FILL.DAT" ::/
        drives+=(-drive "file=$run/d.img,format=raw,if=virtio")
    fi
    local rc=0
    timeout 300 "$QB_QEMU" -display none -nodefaults -vga none -m 16 -boot a "${drives[@]}" "${serial[@]}" \
        -device isa-debug-exit,iobase=0xf4,iosize=0x01 > "$D.log" 2>&1 || rc=$?
    # The exit device makes QEMU end with (0 << 1) | 1.
    [ "$rc" -eq 1 ] || echo "QEMU ended with $rc" >> "$D.log"
    disk_back "$c_part" "$D"
    [ -n "$d_part" ] && disk_back "$d_part" "$DD"
    rm -rf "$run"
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
