"""Trees both ways between the module and qbtool: what qbtool packs, the
module reads back whole (paths, kinds, lengths, modes, times, CRC-32s,
bytes, link targets), in one thread or several; what the module writes,
qbtool tests and extracts equal to the tree it came from. And quilbox's
archives, which hold no tree index, read as their members."""
import os
import random
import subprocess
import threading
import zlib

import pytest

import quilbox
from conftest import make_tree, tree_of

# A tree with what a tree holds: folders (one empty), files empty, of one
# byte, compressible, incompressible and of several members (over 65,024
# bytes), a final 0x1A, case twins, names in UTF-8 and in other bytes,
# modes and times with nanoseconds, links to a file, to a folder and to
# nothing.
NOISE = random.Random(7).randbytes(70000)
TREE = {
    "src/empty": None,
    "src/a/main.c": b"int main(void) { return 0; }\n",
    "src/c/main.c": b"".join(b"line %d of the text\n" % (i % 97) for i in range(9000)),
    "src/zero": b"",
    "src/one": b"x",
    "src/noise.bin": NOISE,
    "src/ends1a.txt": b"the end\x1a",
    "src/UPPER.C": b"upper\n",
    "src/upper.c": b"lower\n",
    "src/\u30d5\u30a1\u30a4\u30eb.txt": b"utf-8 name\n",
    os.fsdecode(b"src/caf\xe9.txt"): b"latin-1 name\n",
    "src/to-file": ("link", "one"),
    "src/to-folder": ("link", "a"),
    "src/dangling": ("link", "nowhere/at/all"),
}
MODES = {"src/a/main.c": 0o755, "src/one": 0o600, "src/noise.bin": 0o444}


@pytest.fixture
def tree(tmp_path):
    """The folder that holds TREE's src (and nothing else)."""
    top = tmp_path / "tree"
    make_tree(top, TREE)
    for path, mode in MODES.items():
        os.chmod(top / path, mode)
    # Times set deepest first, so that no folder's time is moved after it.
    for n, path in enumerate(sorted(TREE, reverse=True) + ["src"]):
        os.utime(top / path, ns=(1_700_000_000_123_456_789 + n, 1_700_000_000_123_456_789 + n * 1001),
                 follow_symlinks=False)
    return top


def qbtool_pack(qbtool, folder, archive):
    subprocess.run([qbtool, "pack", "-q", archive, "src"], cwd=folder, check=True)


def test_what_qbtool_packs_reads_back_whole(qbtool, tree):
    qbtool_pack(qbtool, tree, "../t.arc")
    want = tree_of(tree)
    with quilbox.open(tree.parent / "t.arc") as arc:
        infos = {i.path: i for i in arc.infolist()}
        assert set(infos) == set(want)
        assert arc.namelist() == [i.path for i in arc.infolist()]
        for path, seen in want.items():
            info = infos[path]
            assert info.kind == seen[0], path
            assert info.problem is None
            if seen[0] == "link":
                assert info.target == seen[1]
                assert arc.read(path) == os.fsencode(seen[1])
                continue
            assert info.mtime_ns == seen[-1], path
            assert info.mode == seen[-2], path
            if seen[0] == "file":
                assert (info.size, info.crc32) == (len(seen[1]), zlib.crc32(seen[1])), path
                assert arc.read(path) == seen[1], path
                assert arc.read(info) == seen[1], path
                with arc.open(path) as f:
                    assert f.read() == seen[1], path
            else:
                assert info.is_dir and info.size == 0
        assert infos["src/c/main.c"].method == "compressed"
        assert infos["src/c/main.c"].stored_size < infos["src/c/main.c"].size
        assert infos["src/noise.bin"].method == "stored"
        assert arc.test() is None


def test_what_the_module_writes_qbtool_tests_and_extracts_whole(qbtool, tree, monkeypatch):
    monkeypatch.chdir(tree)
    with quilbox.open("../m.arc", "w") as arc:
        arc.write("src")
    tested = subprocess.run([qbtool, "test", "../m.arc"], capture_output=True, text=True)
    assert tested.returncode == 0, tested.stdout + tested.stderr
    subprocess.run([qbtool, "extract", "-d", "../out", "../m.arc"], check=True, stdout=subprocess.DEVNULL)
    assert tree_of(tree.parent / "out") == tree_of(tree)


def test_a_member_opened_is_a_binary_file(qbtool, tree):
    qbtool_pack(qbtool, tree, "../t.arc")
    data = TREE["src/c/main.c"]
    with quilbox.open(tree.parent / "t.arc") as arc, arc.open("src/c/main.c") as f:
        assert f.readable() and not f.writable()
        first = f.readline()
        assert first == data[:data.index(b"\n") + 1]
        # Across the end of the first member, 65,024 bytes in.
        assert f.read(65030) == data[len(first):len(first) + 65030]
        assert f.tell() == len(first) + 65030
        f.seek(-5, os.SEEK_END)
        assert f.read() == data[-5:]
        f.seek(0)
        assert f.read() == data


def test_threads_share_one_archive(qbtool, tree):
    qbtool_pack(qbtool, tree, "../t.arc")
    files = {p: b for p, b in TREE.items() if isinstance(b, bytes)}
    wrong = []
    with quilbox.open(tree.parent / "t.arc") as arc:
        def reader():
            for _ in range(20):
                for path, data in files.items():
                    if arc.read(path) != data:
                        wrong.append(path)
        threads = [threading.Thread(target=reader) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert wrong == []


def test_quilbox_archives_read_as_their_members(quilbox_program, tmp_path):
    files = {"main.c": b"int main;\n" * 300, "data.bin": NOISE[:4000]}
    make_tree(tmp_path, files)
    subprocess.run([quilbox_program, "-unq", "flat.arc", *files], cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
    with quilbox.open(tmp_path / "flat.arc") as arc:
        infos = {i.path: i for i in arc.infolist()}
        assert set(infos) == set(files)
        for name, data in files.items():
            info = infos[name]
            assert (info.kind, info.size) == ("file", len(data))
            assert (info.mode, info.mtime, info.crc32) == (None, None, None)
            assert arc.read(name) == data
        assert infos["main.c"].method == "compressed"
        assert arc.test() is None
