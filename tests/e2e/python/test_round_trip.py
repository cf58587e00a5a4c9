"""Written through the module, read back through it: bytes, lengths,
CRC-32s, names and the tree's modes and times, for a table of contents,
through writestr and through write of files and folders on disk; then
extract and extractall give the tree back, and an archive changed in
mode "a" keeps what it held."""
import os
import random
import zlib

import pytest

import quilbox
from conftest import make_tree, tree_of

PIECE = 65024  # the most bytes one member holds
TEXT = b"".join(b"line %d of the text\n" % (i % 97) for i in range(20000))
NOISE = random.Random(3).randbytes(PIECE + 1)

# name: the members written with writestr, path -> bytes.
CONTENTS = {
    "an empty file": {"empty": b""},
    "one byte": {"one": b"x"},
    "text that compresses": {"t.txt": TEXT[:30000]},
    "noise that does not": {"n.bin": NOISE[:5000]},
    "exactly one member's worth": {"full": TEXT[:PIECE]},
    "one byte more": {"over": NOISE},
    "several members": {"long.txt": TEXT},
    "a final 0x1A": {"end.txt": b"the end\x1a"},
    "case twins": {"UPPER.C": b"upper\n", "upper.c": b"lower\n"},
    "UTF-8 and other bytes in names": {"\u30d5\u30a1\u30a4\u30eb.txt": b"1", os.fsdecode(b"caf\xe9.txt"): b"2"},
    "deep paths": {"a/b/c/d/e.txt": b"deep", "a/b/x.txt": b"less deep"},
    "names quilbox would cut": {"a-very-long-file-name.extension": b"long name", "two.dots.tar.gz": b"dots"},
}


@pytest.fixture(autouse=True)
def in_own_folder(tmp_path, monkeypatch):
    """Each test works in a folder of its own, the archive named relative to
    it: the writer takes archive paths of at most 63 characters."""
    monkeypatch.chdir(tmp_path)


@pytest.mark.parametrize("case", CONTENTS)
def test_writestr_then_read(tmp_path, case):
    files = CONTENTS[case]
    arc_path = "t.arc"
    with quilbox.open(arc_path, "w") as arc:
        for name, data in files.items():
            arc.writestr(name, data)
    with quilbox.open(arc_path) as arc:
        infos = {i.path: i for i in arc.infolist() if i.kind == "file"}
        assert set(infos) == set(files)
        for name, data in files.items():
            assert arc.read(name) == data, name
            with arc.open(name) as f:
                assert f.read() == data, name
            assert (infos[name].size, infos[name].crc32) == (len(data), zlib.crc32(data)), name
        assert arc.test() is None
        arc.extractall(tmp_path / "out")
    for name, data in files.items():
        assert (tmp_path / "out" / name).read_bytes() == data, name


def test_writestr_takes_text_and_buffers(tmp_path):
    with quilbox.open("t.arc", "w") as arc:
        arc.writestr("s.txt", "caf\u00e9\n")
        arc.writestr("b.bin", bytearray(b"array"))
        arc.writestr("m.bin", memoryview(b"view"))
    with quilbox.open("t.arc") as arc:
        assert [arc.read(n) for n in ("s.txt", "b.bin", "m.bin")] == [b"caf\xc3\xa9\n", b"array", b"view"]


@pytest.fixture
def disk_tree(tmp_path):
    top = tmp_path / "tree"
    make_tree(top, {"src/a/main.c": b"int main;\n", "src/empty": None, "src/run.sh": b"#!/bin/sh\n",
                    "src/big.txt": TEXT, "src/to-main": ("link", "a/main.c"), "loose.txt": b"loose\n"})
    os.chmod(top / "src/run.sh", 0o755)
    os.chmod(top / "src/a", 0o700)
    for n, p in enumerate(["src/a/main.c", "src/run.sh", "src/big.txt", "src/to-main", "src/empty", "src/a", "src",
                           "loose.txt"]):
        os.utime(top / p, ns=(1_600_000_000_000_000_001 + n, 1_600_000_000_000_000_001 + n * 7),
                 follow_symlinks=False)
    return top


def test_write_of_a_folder_takes_the_tree_with_modes_times_and_links(tmp_path, disk_tree):
    arc_path = "t.arc"
    with quilbox.open(arc_path, "w") as arc:
        arc.write("tree/src", "src")
        arc.write("tree/loose.txt", "renamed/loose.txt")
    want = tree_of(disk_tree)
    with quilbox.open(arc_path) as arc:
        infos = {i.path: i for i in arc.infolist()}
        assert infos["renamed/loose.txt"].size == len(b"loose\n")
        assert arc.read("src/to-main") == b"a/main.c"
        for path, seen in want.items():
            if path.startswith("src"):
                assert infos[path].kind == seen[0], path
                if seen[0] != "link":
                    assert (infos[path].mode, infos[path].mtime_ns) == seen[-2:], path
        arc.extractall(tmp_path / "out")
        assert arc.extract("renamed/loose.txt", tmp_path / "one") == str(tmp_path / "one" / "renamed" / "loose.txt")
    got = tree_of(tmp_path / "out")
    assert {p: s for p, s in got.items() if p.startswith("src")} == {p: s for p, s in want.items()
                                                                      if p.startswith("src")}
    assert (tmp_path / "one" / "renamed" / "loose.txt").read_bytes() == b"loose\n"


def test_extractall_of_some_members_writes_those_alone(tmp_path, disk_tree):
    with quilbox.open("t.arc", "w") as arc:
        arc.write("tree/src", "src")
    with quilbox.open("t.arc") as arc:
        arc.extractall(tmp_path / "out", members=["src/run.sh", arc.getinfo("src/big.txt")])
    assert sorted(tree_of(tmp_path / "out")) == ["src", "src/big.txt", "src/run.sh"]


def test_mode_a_adds_and_replaces_and_keeps_the_rest(tmp_path):
    arc_path = "t.arc"
    with quilbox.open(arc_path, "w") as arc:
        arc.writestr("kept.txt", b"kept")
        arc.writestr("replaced.txt", b"old")
    with quilbox.open(arc_path, "a") as arc:
        arc.writestr("replaced.txt", b"new")
        arc.writestr("added.txt", b"added")
    with quilbox.open(arc_path) as arc:
        assert {n: arc.read(n) for n in arc.namelist()} == {"kept.txt": b"kept", "replaced.txt": b"new",
                                                           "added.txt": b"added"}
    assert os.path.exists("t.bak")


def test_an_exception_inside_with_leaves_the_archive_as_it_was(tmp_path):
    arc_path = "t.arc"
    with quilbox.open(arc_path, "w") as arc:
        arc.writestr("a.txt", b"first")
    before = open(arc_path, "rb").read()
    with pytest.raises(RuntimeError):
        with quilbox.open(arc_path, "w") as arc:
            arc.writestr("b.txt", b"second")
            raise RuntimeError("stop")
    assert open(arc_path, "rb").read() == before
    assert sorted(os.listdir(tmp_path)) == ["t.arc"]
