"""The README's "From Python" program runs as written, in a fresh folder,
and prints what the README says it prints."""
import os
import re
import subprocess
import sys


def readme_blocks():
    with open(os.environ["README"], encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^```[a-z]*\n(.*?)^```$", section, re.S | re.M)


def test_the_readme_program_runs_as_written(tmp_path):
    program, printed = readme_blocks()
    done = subprocess.run([sys.executable, "-c", program], cwd=tmp_path, capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == printed
    assert (tmp_path / "copy/src/lib/util.h").read_text() == "#define ANSWER 42\n"
    assert (tmp_path / "copy/NOTES.txt").read_text() == "packed by a script\n"
