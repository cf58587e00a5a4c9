"""quilbox archives from Python, in the manner of zipfile.

An archive packed by qbtool holds a whole tree: files of any length,
folders and symbolic links, with their paths, modes, times and a CRC-32 of
every file. An archive without that tree index, as quilbox makes it, shows
its members, each a file named by its member name.

    import quilbox

    with quilbox.open("src.arc") as arc:
        for info in arc.infolist():
            print(info.path, info.size, info.is_dir)
        data = arc.read("src/main.c")
        arc.extractall("copy")

Errors: BadArchive (a ValueError) for a file that is not an archive or an
archive that is damaged or hostile; OSError, with its errno, for what the
system refuses; KeyError for a path the archive does not hold.
"""

import io
import os

from . import _native
from ._native import BadArchive

__all__ = ["open", "Archive", "Info", "BadArchive"]

BadArchive.__module__ = __name__

_KINDS = ("file", "folder", "link")
_METHODS = ("stored", "compressed")
_HAS_LENGTH, _HAS_TIME, _HAS_MODE, _HAS_CRC = 1, 2, 4, 8


class Info:
    """One entry of an archive: a file, folder or symbolic link of the tree
    packed or, in an archive without a tree index, a member.

    path         the path, "/" between its parts (str; bytes that are not
                 UTF-8 are kept as os.fsdecode keeps them)
    kind         "file", "folder" or "link"
    size         a file's length in bytes (0 for folders and links); None
                 when the archive does not tell it (a member that does not
                 expand)
    stored_size  the bytes its members take in the archive
    method       "stored" when every member of it is stored as it is,
                 "compressed" when one is compressed
    mtime        modification time in seconds since 1970 (float), and
    mtime_ns     the same in nanoseconds (int); None without a tree index
    mode         permission bits (int, such as 0o644); None without one
    crc32        CRC-32 of a file's bytes; None without one
    target       a link's target ("" for others)
    is_dir       True for a folder
    problem      why the archive's index refuses this entry, or None
    """

    __slots__ = ("path", "kind", "size", "stored_size", "method", "mtime_ns", "mode", "crc32", "target", "problem",
                 "_number")

    def __init__(self, fields, number):
        path, kind, length, stored, method, seconds, nanoseconds, mode, crc, target, has, problem = fields
        self.path = path
        self.kind = _KINDS[kind]
        self.size = length if has & _HAS_LENGTH else None
        self.stored_size = stored
        self.method = _METHODS[method]
        self.mtime_ns = seconds * 1_000_000_000 + nanoseconds if has & _HAS_TIME else None
        self.mode = mode if has & _HAS_MODE else None
        self.crc32 = crc if has & _HAS_CRC else None
        self.target = target
        self.problem = problem
        self._number = number

    @property
    def mtime(self):
        return None if self.mtime_ns is None else self.mtime_ns / 1e9

    @property
    def is_dir(self):
        return self.kind == "folder"

    def __repr__(self):
        return f"<quilbox.Info {self.path!r} {self.kind} size={self.size} stored_size={self.stored_size}>"


class _EntryStream(io.RawIOBase):
    """A file entry's bytes as a raw binary stream (read-only, seekable),
    read and checked whole at the first read."""

    def __init__(self, archive, number):
        super().__init__()
        self._archive = archive
        self._number = number
        self._bytes = None
        self._at = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def _whole(self):
        if self._bytes is None:
            self._bytes = self._archive._reader.read(self._number)
        return self._bytes

    def readinto(self, buffer):
        data = self._whole()
        n = min(len(buffer), len(data) - self._at)
        if n <= 0:
            return 0
        buffer[:n] = data[self._at:self._at + n]
        self._at += n
        return n

    def seek(self, offset, whence=io.SEEK_SET):
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self._at, io.SEEK_END: len(self._whole())}[whence]
        if base + offset < 0:
            raise ValueError("negative seek position")
        self._at = base + offset
        return self._at

    def tell(self):
        return self._at


class Archive:
    """An archive open for reading. Use it as a context manager, or call
    close(). See the module's help for an example."""

    def __init__(self, path, mode="r", *, members=False):
        if mode != "r":
            raise ValueError(f"mode must be 'r', not {mode!r}")
        self.filename = os.fspath(path)
        self.mode = mode
        self._reader = _native.Reader(path, members)
        self._infos = None

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        self.close()

    def close(self):
        """Closes the archive. Calling it again does nothing."""
        if self._reader is not None:
            self._reader.close()
            self._reader = None

    def _open_reader(self):
        if self._reader is None:
            raise ValueError("the archive is closed")
        return self._reader

    def infolist(self):
        """Every entry as an Info, in the archive's order: with a tree index
        the order packed, then any member the index does not hold."""
        if self._infos is None:
            self._infos = [Info(f, n) for n, f in enumerate(self._open_reader().entries())]
        return list(self._infos)

    def namelist(self):
        """Every entry's path, in the order of infolist()."""
        return [i.path for i in self.infolist()]

    def getinfo(self, name):
        """The Info of the entry whose path is name; KeyError when there is
        none."""
        return self.infolist()[self._open_reader().find(name)]

    def read(self, name):
        """A file's bytes (bytes), checked against its length and CRC-32; a
        link's target, as bytes. name is a path or an Info. BadArchive when
        the bytes are damaged, IsADirectoryError for a folder."""
        reader = self._open_reader()
        number = name._number if isinstance(name, Info) else reader.find(name)
        return reader.read(number)

    def open(self, name, mode="r"):
        """A file's bytes as a binary file object (io.BufferedReader) to read
        from; name is a path or an Info."""
        if mode != "r":
            raise ValueError("members open for reading only (mode 'r')")
        reader = self._open_reader()
        number = name._number if isinstance(name, Info) else reader.find(name)
        return io.BufferedReader(_EntryStream(self, number))

    def extract(self, name, path=None):
        """Writes one entry (a path or an Info) into the folder path (the
        current one by default; made when missing) under its path, as qbtool
        extract gives a tree back: a file whole, with its mode and time, the
        folders above it made; a folder; a link as a link. A file or link
        already there is replaced. Nothing is ever written outside the
        folder: a path that would leave it, or lead through a link, raises
        BadArchive, as damaged bytes do. Returns the path written."""
        reader = self._open_reader()
        info = name if isinstance(name, Info) else self.infolist()[reader.find(name)]
        folder = self._folder(path)
        reader.extract(info._number, folder)
        return os.path.join(os.fsdecode(folder), info.path)

    def extractall(self, path=None, members=None):
        """Writes every entry, or those of members (paths or Infos), into
        the folder path as extract does: files first, then links, then the
        folders' modes and times, deepest first. An entry refused (a hostile
        path, damaged bytes) does not stop the others: the first refusal is
        raised, as BadArchive, after the last entry."""
        reader = self._open_reader()
        folder = self._folder(path)
        if members is None:
            reader.extract_all(folder)
            return
        infos = [m if isinstance(m, Info) else self.infolist()[reader.find(m)] for m in members]
        order = {"file": 0, "link": 1, "folder": 2}
        infos.sort(key=lambda i: (order[i.kind], -i.path.count("/") if i.kind == "folder" else 0))
        first = None
        for info in infos:
            try:
                reader.extract(info._number, folder)
            except BadArchive as refused:
                first = first or refused
        if first is not None:
            raise first

    @staticmethod
    def _folder(path):
        folder = os.getcwd() if path is None else os.fspath(path)
        os.makedirs(folder, exist_ok=True)
        return folder

    def test(self):
        """Checks every byte of the archive. The path of the first bad
        entry, or None when all is well (as zipfile's testzip)."""
        bad = self._open_reader().test()
        return None if bad is None else self.infolist()[bad].path


def open(path, mode="r", *, members=False):
    """Opens the archive at path (str, bytes or os.PathLike) to read it
    (mode "r"). The result is a context manager.

    members=True shows the archive's members as they are, any tree index
    left aside (its own members shown too): the way to read the members of
    an archive whose index is refused."""
    return Archive(path, mode, members=members)
