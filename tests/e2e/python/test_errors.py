"""Every way the module fails: archives that are not archives or are
damaged, truncated or hostile (the archives of qbtool's own tests, from
hostile_archives) raise BadArchive, a ValueError, naming what is wrong;
what the system refuses raises OSError with its errno; a path the archive
does not hold raises KeyError; a closed archive or a wrong mode raises
ValueError."""
import errno
import os

import pytest

import quilbox

# Archives refused whole when opened: (file, words the message holds).
REFUSED_WHOLE = [
    ("truncated.arc", "not an archive"),
    ("not-an-archive.arc", "not an archive"),
    ("empty-file.arc", "not an archive"),
    ("directory-past-end.arc", "not an archive"),
    ("index-truncated.arc", "tree index"),
    ("index-claims-more.arc", "tree index"),
]

# Archives whose index stands but for one entry, or whose bytes are
# damaged: (file, the path test() gives, the words of its problem, whether
# infolist shows the problem without reading).
REFUSED_ENTRY = [
    ("flipped-text.arc", "src/text.txt", "", False),
    ("flipped-noise.arc", "src/noise.bin", "", False),
    ("dotdot.arc", "src/../../escaped.txt", "a path that is empty, absolute", True),
    ("absolute.arc", "{dir}/escaped.txt", "a path that is empty, absolute", True),
    ("empty-part.arc", "src//text.txt", "a path that is empty, absolute", True),
    ("nul.arc", "src/te\0xt.txt", "a path that is empty, absolute", True),
    ("through-link.arc", "src/out/escaped.txt", "a path through a file or link", True),
    ("twice.arc", "src/text.txt", "a path given twice", True),
    ("overlap.arc", "src/noise.bin", "members shared with a different file", True),
    ("bad-length.arc", "src/noise.bin", "a length that disagrees with its members", True),
    ("bad-expansion.arc", "src/text.txt", "expands to another length", False),
]


@pytest.mark.parametrize("name,words", REFUSED_WHOLE)
def test_an_archive_refused_whole_raises_bad_archive(hostile, name, words):
    with pytest.raises(quilbox.BadArchive) as caught:
        quilbox.open(hostile / name)
    assert isinstance(caught.value, ValueError)
    assert name in str(caught.value) and words in str(caught.value)


def test_a_refused_index_leaves_its_members_readable(hostile):
    with quilbox.open(hostile / "index-truncated.arc", members=True) as arc:
        assert sorted(arc.namelist()) == ["noise.bin", "text.txt", "~qbtree.000"]
        assert len(arc.read("text.txt")) == 3000


@pytest.mark.parametrize("name,bad,words,listed", REFUSED_ENTRY)
def test_a_bad_entry_is_named_by_test_and_refused_alone(hostile, name, bad, words, listed):
    bad = bad.format(dir=hostile)
    with quilbox.open(hostile / name) as arc:
        assert arc.test() == bad
        infos = arc.infolist()
        entry = [i for i in infos if i.path == bad][-1]
        if listed:
            assert words in entry.problem
        with pytest.raises(quilbox.BadArchive) as caught:
            arc.read(entry)
        # The message is the C API's, which ends a path at a NUL.
        assert bad.split("\0")[0] in str(caught.value) and words in str(caught.value)
        # The entries that stand still read.
        for info in infos:
            if info.kind == "file" and info.path != bad:
                assert len(arc.read(info)) == info.size


def test_the_system_s_refusals_raise_os_error_with_their_errno(tmp_path, monkeypatch):
    with pytest.raises(FileNotFoundError) as caught:
        quilbox.open(tmp_path / "missing.arc")
    assert caught.value.errno == errno.ENOENT
    assert "missing.arc" in str(caught.value)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError) as caught:
        with quilbox.open("no-folder/new.arc", "w") as arc:
            arc.writestr("a", b"a")
    assert caught.value.errno == errno.ENOENT
    with quilbox.open("new.arc", "w") as arc:
        with pytest.raises(FileNotFoundError):
            arc.write("no-such-file")
        arc.writestr("a", b"a")
    # A folder is no archive file: the system's refusal, with an errno.
    with pytest.raises(OSError) as caught:
        quilbox.open(tmp_path)
    assert caught.value.errno in (errno.EACCES, errno.EISDIR)
    assert not isinstance(caught.value, quilbox.BadArchive)


def test_misuse_raises_key_and_value_errors(hostile, tmp_path, monkeypatch):
    with quilbox.open(hostile / "good.arc") as arc:
        with pytest.raises(KeyError):
            arc.read("src/none")
        with pytest.raises(KeyError):
            arc.getinfo("nothing")
        with pytest.raises(IsADirectoryError):
            arc.read("src")
        with pytest.raises(ValueError):
            arc.open("src/text.txt", "w")
        with pytest.raises(ValueError):
            arc.writestr("new.txt", b"not in a read")
    with pytest.raises(ValueError):
        arc.read("src/text.txt")
    with pytest.raises(ValueError):
        quilbox.open(hostile / "good.arc", "x")
    # The writer takes archive names of at most 63 characters.
    with pytest.raises(ValueError, match="longer than 63 characters"):
        quilbox.open("/tmp/" + "x" * 60 + ".arc", "w")
    monkeypatch.chdir(tmp_path)
    with quilbox.open("w.arc", "w") as arc:
        with pytest.raises(ValueError):
            arc.namelist()
        with pytest.raises(ValueError):
            arc.writestr("bad\0name", b"")
        arc.writestr("a.txt", b"a")
    with pytest.raises(ValueError):
        arc.writestr("late.txt", b"after the close")
