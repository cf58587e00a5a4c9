"""What the module's tests share: the programs they compare with (QBTOOL,
QUILBOX), the folder of damaged and hostile archives (made by the
HOSTILE_ARCHIVES program from qbtool's own test tables), a maker of trees,
and Hypothesis's settings for the suite: derandomised, with no example
database, so that every run tries the same examples and a failure replays."""
import os
import subprocess

import pytest
from hypothesis import HealthCheck, settings

settings.register_profile("suite", derandomize=True, database=None, max_examples=40, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.load_profile("suite")


@pytest.fixture(scope="session")
def qbtool():
    return os.environ["QBTOOL"]


@pytest.fixture(scope="session")
def quilbox_program():
    return os.environ["QUILBOX"]


@pytest.fixture(scope="session")
def hostile(tmp_path_factory):
    """The folder of damaged and hostile archives, one file a case."""
    folder = tmp_path_factory.mktemp("hostile")
    subprocess.run([os.environ["HOSTILE_ARCHIVES"], str(folder)], check=True)
    return folder


def make_tree(top, entries):
    """Makes the tree entries describes under top: each key a path, each
    value bytes (a file), None (a folder) or ("link", target)."""
    for path, what in entries.items():
        p = os.path.join(top, path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if what is None:
            os.makedirs(p, exist_ok=True)
        elif isinstance(what, tuple):
            os.symlink(what[1], p)
        else:
            with open(p, "wb") as f:
                f.write(what)


def tree_of(top):
    """What a tree holds, path by path (relative to top): ("file", bytes,
    mode, mtime_ns), ("folder", mode, mtime_ns) or ("link", target)."""
    seen = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            p = os.path.join(folder, name)
            rel = os.path.relpath(p, top)
            st = os.lstat(p)
            if os.path.islink(p):
                seen[rel] = ("link", os.readlink(p))
            elif os.path.isdir(p):
                seen[rel] = ("folder", st.st_mode & 0o7777, st.st_mtime_ns)
            else:
                with open(p, "rb") as f:
                    seen[rel] = ("file", f.read(), st.st_mode & 0o7777, st.st_mtime_ns)
    return seen
