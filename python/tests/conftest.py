"""What the module's tests share: the molhost of the build (named by MOLHOST, as ctest sets it),
the project's source tree, a way to run molhost's command line directly for comparison, and a
temporary directory of each test's own that must be empty again when the test ends."""

import os
import subprocess
import tempfile
from pathlib import Path

import pytest

import molhost

SOURCE = Path(os.environ.get("MOLSUITE_SOURCE_DIR") or Path(__file__).resolve().parents[2])
DEFAULT_PDB = SOURCE / "data" / "default.pdb"
# Real molecules as Debian ships them (chemical-structures-data, pymol-data).
STRUCTURES = Path("/usr/share/chemical-structures")
PYMOL_DEMO = Path("/usr/share/pymol/data/demo")


@pytest.fixture(scope="session")
def program():
    """The molhost under test, with its programs beside it."""
    path = Path(molhost.program())
    for name in ("spacefill", "measure"):
        assert os.access(path.parent / name, os.X_OK), "%s must be built beside %s (make build)" % (name, path)
    return path


@pytest.fixture
def cli(program, tmp_path):
    """Runs ``molhost ARGS...`` as a user would, in a directory of its own; gives the
    completed process (stdout and stderr as text) and that directory."""
    where = tmp_path / "cli"
    where.mkdir()

    def run(*args, stdin=None):
        done = subprocess.run([str(program)] + [os.fspath(a) for a in args], cwd=where, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        done.out = done.stdout.decode()
        done.err = done.stderr.decode()
        return done

    run.directory = where
    return run


@pytest.fixture(autouse=True)
def private_tmp(tmp_path, monkeypatch):
    """Every temporary directory of the module (and so every file of molhost's own) goes here
    during the test; nothing may be left in it at the end, whatever the test did."""
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(tmp))
    yield tmp
    assert sorted(os.listdir(tmp)) == [], "left behind in the temporary directory"


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A current directory of the test's own, for files that the module writes."""
    where = tmp_path / "work"
    where.mkdir()
    monkeypatch.chdir(where)
    return where
