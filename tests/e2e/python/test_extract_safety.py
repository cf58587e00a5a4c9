"""extract and extractall never write outside their folder: not for a
hostile index (paths with "..", absolute, empty parts or a NUL, through a
link of the index, given twice, members shared or of another length), not
through a link already in the folder, and not for damaged bytes, which are
never written at all. Each refusal is a BadArchive naming the path, and the
entries that stand are still written."""
import os

import pytest

import quilbox

HOSTILE = ["dotdot.arc", "absolute.arc", "empty-part.arc", "nul.arc", "through-link.arc", "twice.arc",
           "overlap.arc", "bad-length.arc", "bad-expansion.arc", "flipped-text.arc", "flipped-noise.arc"]


def everything_in(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder) for d, dirs, files in os.walk(folder)
                  for n in dirs + files)


@pytest.mark.parametrize("name", HOSTILE)
def test_extractall_of_a_hostile_archive_writes_only_inside(hostile, name):
    before = everything_in(hostile)
    out = hostile / ("out-" + name)
    with quilbox.open(hostile / name) as arc:
        with pytest.raises(quilbox.BadArchive) as caught:
            arc.extractall(out)
        bad = arc.test()
    assert bad.split("\0")[0] in str(caught.value)
    written = everything_in(out)
    assert set(everything_in(hostile)) == set(before) | {os.path.relpath(out / p, hostile) for p in written} | {
        out.name}
    assert not os.path.lexists(hostile / "escaped.txt") and not os.path.lexists("/escaped.txt")
    # What stands is written, and what was refused is not.
    assert "src/noise.bin" in written or "src/text.txt" in written
    assert os.path.normpath(bad) not in written or name == "twice.arc"


@pytest.mark.parametrize("name", ["dotdot.arc", "through-link.arc", "flipped-noise.arc"])
def test_extract_of_a_refused_entry_writes_nothing(hostile, tmp_path, name):
    with quilbox.open(hostile / name) as arc:
        bad = arc.test()
        info = [i for i in arc.infolist() if i.path == bad][-1]
        with pytest.raises(quilbox.BadArchive):
            arc.extract(info, tmp_path / "out")
    # At most the folders above it (a refused path has none).
    out = tmp_path / "out"
    assert [p for p in everything_in(out) if os.path.islink(out / p) or not os.path.isdir(out / p)] == []


def test_a_link_in_the_folder_is_never_followed(hostile, tmp_path):
    (tmp_path / "elsewhere").mkdir()
    (tmp_path / "out").mkdir()
    os.symlink(tmp_path / "elsewhere", tmp_path / "out" / "src")
    with quilbox.open(hostile / "good.arc") as arc:
        with pytest.raises(quilbox.BadArchive):
            arc.extractall(tmp_path / "out")
        with pytest.raises(quilbox.BadArchive):
            arc.extract("src/text.txt", tmp_path / "out")
    assert os.listdir(tmp_path / "elsewhere") == []
    assert os.path.islink(tmp_path / "out" / "src")
