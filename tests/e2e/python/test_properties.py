"""Property tests of write-then-read (Hypothesis, with the suite's
derandomised profile from conftest.py): whatever set of paths and bytes is
written, through writestr or through files on disk, reads back and
extracts the same."""
import os
import tempfile
import zlib

from hypothesis import given, strategies as st

import quilbox
from conftest import make_tree, tree_of

# Path parts: letters of several scripts, digits, blanks, dots, dashes;
# never "." or "..".
part = st.text(st.sampled_from("abcXYZ019 .-_\u00e9\u30d5~"), min_size=1, max_size=14).filter(
    lambda p: p not in (".", "..") and p.strip() == p)
path = st.lists(part, min_size=1, max_size=3).map("/".join)
# Bytes: any, and runs of a short pattern that compress well, up to a few
# members' worth.
data = st.one_of(st.binary(max_size=2000),
                 st.builds(lambda pattern, n: pattern * n, st.binary(min_size=1, max_size=40),
                           st.integers(min_value=1, max_value=5000)))


def no_file_above_another(files):
    """No path is a folder of another path."""
    return not any(other.startswith(p + "/") for p in files for other in files)


contents = st.dictionaries(path, data, min_size=1, max_size=8).filter(no_file_above_another)


@given(contents)
def test_what_writestr_writes_reads_back(files):
    with tempfile.TemporaryDirectory() as d:
        arc_path = os.path.join(d, "t.arc")
        with quilbox.open(arc_path, "w") as arc:
            for name, b in files.items():
                arc.writestr(name, b)
        with quilbox.open(arc_path) as arc:
            got = {i.path: i for i in arc.infolist() if i.kind == "file"}
            assert set(got) == set(files)
            for name, b in files.items():
                assert (got[name].size, got[name].crc32) == (len(b), zlib.crc32(b))
                assert arc.read(name) == b
            assert arc.test() is None


@given(contents)
def test_a_tree_written_from_disk_extracts_the_same(files):
    with tempfile.TemporaryDirectory() as d:
        make_tree(os.path.join(d, "in"), {"top/" + p: b for p, b in files.items()})
        arc_path = os.path.join(d, "t.arc")
        with quilbox.open(arc_path, "w") as arc:
            arc.write(os.path.join(d, "in", "top"), "top")
        with quilbox.open(arc_path) as arc:
            arc.extractall(os.path.join(d, "out"))
        assert tree_of(os.path.join(d, "out")) == tree_of(os.path.join(d, "in"))
