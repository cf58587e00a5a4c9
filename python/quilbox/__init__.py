"""quilbox archives from Python, in the manner of zipfile.

An archive packed by qbtool (or written here) holds a whole tree: files of
any length, folders and symbolic links, with their paths, modes, times and a
CRC-32 of every file. An archive without that tree index, as quilbox makes
it, shows its members, each a file named by its member name.

    import quilbox

    with quilbox.open("src.arc", "w") as arc:
        arc.write("src")                     # src and everything below it
        arc.writestr("NOTES.txt", b"packed by a script\\n")

    with quilbox.open("src.arc") as arc:
        for info in arc.infolist():
            print(info.path, info.size, info.is_dir)
        data = arc.read("NOTES.txt")
        arc.extractall("copy")

Errors: BadArchive (a ValueError) for a file that is not an archive or an
archive that is damaged or hostile; OSError, with its errno, for what the
system refuses; KeyError for a path the archive does not hold.
"""

import builtins
import io
import os
import stat
import time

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
    """An archive open for reading ("r") or writing ("w": a new archive in
    place of any at the path; "a": the archive there changed, or a new one
    when there is none). Use it as a context manager, or call close(). See
    the module's help for an example.

    Written archives are made when closed, as qbtool pack makes them: every
    file compressed where that makes it smaller, identical files sharing
    their members, the archive's lock held, the new archive written under a
    scratch name and put in place whole, the old one kept as ARCHIVE.bak
    unless backup=False. An exception inside the with block leaves the
    archive as it was. An archive open for writing is not read: namelist(),
    read() and the other readers raise ValueError until it is opened again
    with "r"."""

    def __init__(self, path, mode="r", *, members=False, backup=True):
        if mode not in ("r", "w", "a"):
            raise ValueError(f"mode must be 'r', 'w' or 'a', not {mode!r}")
        self.filename = os.fspath(path)
        self.mode = mode
        self._reader = None
        self._writer = None
        self._infos = None
        if mode == "r":
            self._reader = _native.Reader(path, members)
        else:
            self._writer = _native.Writer(path, mode == "w" or not os.path.exists(path), backup)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None and self._writer is not None:
            self._writer.abandon()
            self._writer = None
        self.close()

    def close(self):
        """Closes the archive; one open for writing is made and put in
        place first. Calling it again does nothing."""
        if self._reader is not None:
            self._reader.close()
            self._reader = None
        if self._writer is not None:
            writer, self._writer = self._writer, None
            writer.finish()

    def _open_reader(self):
        if self._reader is None:
            raise ValueError("the archive is closed" if self._writer is None else "the archive is open for writing")
        return self._reader

    def _open_writer(self):
        if self._writer is None:
            raise ValueError("the archive is closed" if self._reader is None else "the archive is open for reading")
        return self._writer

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
        """A file's bytes as a binary file object (io.BufferedReader, which
        seeks too) to read from; name is a path or an Info. The file is read
        and checked whole at the first read, and held until it is closed."""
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

    def write(self, filename, arcname=None):
        """Adds the file, the folder with everything below it, or the
        symbolic link (kept as a link) at filename, as qbtool pack takes a
        path: under filename itself (without a leading "/" or ".." parts),
        or under arcname. A folder or link is stored under an arcname whose
        last part is its own name; a file under any. What the archive holds
        at or below that path is replaced."""
        writer = self._open_writer()
        # What is missing or cannot be reached is said now, as OSError,
        # rather than when the archive is made.
        st = os.lstat(filename)
        if arcname is None:
            writer.add_path(filename, None)
            return
        arcname = os.fsdecode(arcname).lstrip("/")
        if os.path.basename(arcname) == os.path.basename(os.path.normpath(os.fsdecode(filename))):
            writer.add_path(filename, arcname)
            return
        if not stat.S_ISREG(st.st_mode):
            raise ValueError(f"{arcname}: a folder or link is stored under its own name, not under another")
        with builtins.open(filename, "rb") as f:
            data = f.read()
        writer.add_bytes(arcname, data, stat.S_IMODE(st.st_mode) & 0o777, st.st_mtime_ns // 1_000_000_000,
                         st.st_mtime_ns % 1_000_000_000)

    def writestr(self, arcname, data, mode=0o644, mtime=None):
        """Adds data (bytes, a buffer, or str, written in UTF-8) as the file
        arcname, with the permission bits mode and the time mtime (seconds
        since 1970; now when None)."""
        writer = self._open_writer()
        if isinstance(data, str):
            data = data.encode("utf-8")
        ns = time.time_ns() if mtime is None else int(mtime * 1_000_000_000)
        writer.add_bytes(os.fsdecode(arcname), data, mode, ns // 1_000_000_000, ns % 1_000_000_000)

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


def open(path, mode="r", *, members=False, backup=True):
    """Opens the archive at path (str, bytes or os.PathLike): "r" to read,
    "w" to write a new one (made when closed, in place of any there), "a"
    to change the one there. The result is a context manager.

    members=True (reading) shows the archive's members as they are, any
    tree index left aside (its own members shown too): the way to read the
    members of an archive whose index is refused. backup=False (writing)
    keeps no ARCHIVE.bak of the archive replaced."""
    return Archive(path, mode, members=members, backup=backup)
