#!/usr/bin/env bash
# Runs at once under Wine: several quilbox.exe runs that change one archive
# (quick updates and updates, each adding its own file) and runs that list
# it, all started together. Each change waits for the one before, so the
# archive ends with every file, whole, and every listing sees an archive.
set -uo pipefail
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
q=$QB_WINE_RUN/quilbox
passed=0
failed=0
bad=0
check() { echo "FAIL: $*" >&2; bad=1; }

# A text of some tens of kilobytes, different for each name, so that each
# run reads, compresses and writes for a while.
text() { for i in $(seq 1 1500); do printf '%s line %d: the quick brown fox\r\n' "$1" "$i"; done | head -c 40000; }

for round in 1 2 3; do
    bad=0
    w=$d/round$round
    mkdir -p "$w"
    cd "$w" || exit 1
    text base > base.txt
    "$q" -uq lib.arc base.txt || check "round $round: the first archive was not made"
    names=(base.txt)
    pids=()
    for i in 1 2 3 4 5 6; do
        text "f$i" > "f$i.txt"
        names+=("f$i.txt")
        if [ $((i % 2)) -eq 1 ]; then cmd=-tq; else cmd=-uq; fi
        "$q" "$cmd" lib.arc "f$i.txt" > "run$i.out" 2>&1 &
        pids+=($!)
    done
    for i in 1 2 3; do
        "$q" -lq lib.arc > "list$i.out" 2>&1 &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || check "round $round: a run ended with $?"; done
    listed=$("$q" -lq lib.arc | sort | tr '\n' ' ')
    want=$(printf '%s\n' "${names[@]}" | sort | tr '\n' ' ')
    [ "$listed" = "$want" ] || check "round $round: the archive holds [$listed], not [$want]"
    mkdir out
    (cd out && "$q" -lq ../lib.arc | "$q" -xrq ../lib.arc) || check "round $round: the extraction failed"
    for n in "${names[@]}"; do cmp -s "$n" "out/$n" || check "round $round: $n came back otherwise"; done
    if [ $bad -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
