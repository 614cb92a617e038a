"""A failure of molhost's reaches Python as molhost.Error with molhost's own lines and status;
file names reach molhost as they are, with no shell between; nothing is left behind, whether
molhost fails, is ended by a signal, or the caller is interrupted."""

import os
import shutil
import signal
import subprocess

import pytest

import molhost
from conftest import DEFAULT_PDB, SOURCE

BROKEN = SOURCE / "tests" / "data" / "host" / "broken"


@pytest.mark.parametrize("name,line", [
    ("atom-four-fields.mol2", "molhost: {}:13: an atom line needs at least 6 fields (id, name, x, y, z, type); "
                              "this one has 4; nothing was loaded"),
    ("nan.cml", "molhost: {}:13: atom 'a2': y3=\"nan\" is not a number; nothing was loaded"),
    ("1hpv-cut-atom.pdb", "molhost: {}:195: the ATOM record ends at column 38, before its coordinates end "
                          "(column 54); nothing was loaded"),
])
def test_broken_file_raises_molhosts_line(cli, name, line):
    path = BROKEN / name
    done = cli("spacefill", path, "--png", "x.png")
    assert done.returncode == 1
    for call in (molhost.spacefill, molhost.summary, molhost.plot):
        with pytest.raises(molhost.Error) as caught:
            call(path)
        assert caught.value.lines == done.err.splitlines() == [line.format(path)]
        assert caught.value.status == 1
        assert str(caught.value) == line.format(path)
    assert os.listdir(cli.directory) == []


ODD_NAMES = [
    "with space.pdb",
    "it's a \"name\".pdb",
    "$(touch made-by-a-shell); `touch too` & x.pdb",
    "-starts-with-a-dash.pdb",
    "back\\slash * ?.pdb",
    "ünïcode 名前.pdb",
]


@pytest.mark.parametrize("name", ODD_NAMES)
def test_file_name_reaches_molhost_as_it_is(cli, work, name):
    shutil.copy(DEFAULT_PDB, name)
    assert molhost.spacefill(name).png == molhost.spacefill(DEFAULT_PDB).png
    # Without a title the file's name stands for it, as molhost was given it.
    untitled = "untitled " + name
    with open(DEFAULT_PDB) as source, open(untitled, "w") as copy:
        copy.writelines(line for line in source if not line.startswith("TITLE"))
    assert molhost.summary(untitled).molecules[0].title == untitled
    done = cli("summary", work / untitled)
    assert molhost.summary(work / untitled) == done.out
    # A name that is no file is named in molhost's line exactly.
    missing = "missing " + name
    with pytest.raises(molhost.Error) as caught:
        molhost.measure(missing, distance=("1:1", "1:2"))
    assert caught.value.lines == ["molhost: %s: cannot open: No such file or directory" % missing]
    assert sorted(os.listdir(work)) == sorted([name, untitled])


def test_molhost_named_by_the_environment_that_does_not_exist(monkeypatch):
    monkeypatch.setenv("MOLHOST", "/nonexistent/molhost")
    with pytest.raises(molhost.Error) as caught:
        molhost.summary(DEFAULT_PDB)
    assert caught.value.status is None
    assert caught.value.lines == ["molhost: MOLHOST=/nonexistent/molhost names no program that can be run"]


def fake_molhost(tmp_path, monkeypatch, script):
    path = tmp_path / "fake-molhost"
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(0o755)
    monkeypatch.setenv("MOLHOST", str(path))
    return path


def test_molhost_ended_by_a_signal_is_named(tmp_path, monkeypatch):
    fake_molhost(tmp_path, monkeypatch, 'echo "molhost: drawing" >&2\nkill -SEGV $$\n')
    with pytest.raises(molhost.Error) as caught:
        molhost.spacefill(DEFAULT_PDB)
    assert caught.value.status == -signal.SIGSEGV
    assert caught.value.lines == ["molhost: drawing", "molhost was ended by SIGSEGV"]


def test_arguments_are_a_vector_after_the_options(tmp_path, monkeypatch):
    # What molhost is given, one argument a line: the files after "--", each as it is.
    said = tmp_path / "argv"
    fake_molhost(tmp_path, monkeypatch, 'for a in "$@"; do printf "%%s\\n" "$a"; done > %s\nexit 3\n' % said)
    with pytest.raises(molhost.Error) as caught:
        molhost.summary("a b.pdb", "-x.pdb", format="pdb")
    assert caught.value.status == 3
    assert said.read_text().splitlines() == ["summary", "--format=pdb", "--", "a b.pdb", "-x.pdb"]


def test_interrupted_call_ends_molhost_and_leaves_nothing(tmp_path, monkeypatch, private_tmp):
    # A molhost that writes into its temporary directory, says so, and would run until ended;
    # the caller is interrupted (Ctrl-C) once it has said so.
    fake_molhost(tmp_path, monkeypatch, 'touch "$TMPDIR/molhost-work"\necho started\nexec sleep 300\n')
    started = []

    def interrupted(self, *args, **kwargs):
        started.append(self)
        assert self.stdout.readline() == b"started\n"
        assert len(os.listdir(private_tmp)) == 1
        raise KeyboardInterrupt

    monkeypatch.setattr(subprocess.Popen, "communicate", interrupted)
    with pytest.raises(KeyboardInterrupt):
        molhost.spacefill(DEFAULT_PDB)
    assert started[0].returncode == -signal.SIGTERM
    assert os.listdir(private_tmp) == []
