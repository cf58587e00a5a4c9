# The figures of a measure.py run, for the benchmark scripts to source:
# fig LABEL FIELD gives one field of a job's line in $work/figures (2 the
# median seconds, 3 the peak KB); row LABEL PEER prints both jobs and the
# ratio of their times, the label columns ROW_WIDTH and PEER_WIDTH wide.
fig() { awk -F'\t' -v l="$1" -v f="$2" '$1 == l { print $f }' "$work/figures"; }
row() {
  printf "%-${ROW_WIDTH:-12}s %8.3f s %7d KB   %-${PEER_WIDTH:-10}s %8.3f s %7d KB   ratio %.2f\n" \
    "$1" "$(fig "$1" 2)" "$(fig "$1" 3)" "$2" "$(fig "$2" 2)" "$(fig "$2" 3)" \
    "$(awk -v a="$(fig "$1" 2)" -v b="$(fig "$2" 2)" 'BEGIN { print a / b }')"
}
