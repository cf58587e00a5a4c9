# make_corpus SRC DST: the benchmarks' corpus, the regular files of 1 to
# 43,687 bytes below SRC copied to DST under lowered names, so that
# quilbox's lowered name list and the peers read the very same files; a
# second file of the same lowered name is dropped. Sourced by the scripts.
make_corpus() {
  mkdir -p "$2"
  python3 - "$1" "$2" <<'PY'
import os, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
for root, dirs, names in os.walk(src):
    dirs.sort()
    for n in sorted(names):
        p = os.path.join(root, n)
        if os.path.islink(p) or not os.path.isfile(p):
            continue
        if not 0 < os.path.getsize(p) < 43688:
            continue
        d = os.path.join(dst, os.path.relpath(p, src).lower())
        if os.path.exists(d):
            continue
        os.makedirs(os.path.dirname(d), exist_ok=True)
        shutil.copyfile(p, d)
PY
}
