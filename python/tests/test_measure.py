"""Measurements from Python are the lines molhost measure prints, each as a row with its picks,
in the order they were asked for."""

import pytest

import molhost
from conftest import DEFAULT_PDB, PYMOL_DEMO, STRUCTURES

THREE = [STRUCTURES / "amino_acids" / "glycine.cml", STRUCTURES / "amino_acids" / "L-cysteine.cml",
         STRUCTURES / "polycyclic_aromatics" / "caffeine.cml"]


def typed(asked):
    """The command line's options for (kind, picks) measurements, in their order."""
    argv = []
    for kind, picks in asked:
        argv += ["--" + kind] + list(picks)
    return argv


CASES = [
    # One of each kind, in the README's order.
    ([DEFAULT_PDB], [("distance", ("1:3", "1:7")), ("angle", ("1:3", "1:7", "1:9")),
                     ("torsion", ("1:1", "1:3", "1:7", "1:9"))]),
    # Kinds mixed, a torsion first: the rows keep the order asked.
    ([DEFAULT_PDB], [("torsion", ("1:1", "1:2", "1:3", "1:4")), ("distance", ("1:1", "1:2"))]),
    # Picks across molecules of several files, by number and by name.
    (THREE, [("distance", ("1:1", "3:5")), ("angle", ("2:1", "1:2", "3:3"))]),
    # A protein's atoms by name, residue and chain, and by serial number.
    ([PYMOL_DEMO / "1tii.pdb"], [("distance", ("1:CA:ASN1:A", "1:#5")), ("angle", ("1:1", "1:2", "1:3"))]),
]


@pytest.mark.parametrize("files,asked", CASES, ids=["each-kind", "torsion-first", "three-files", "protein"])
def test_rows_are_the_command_lines(cli, files, asked):
    done = cli("measure", "--plain", *files, *typed(asked))
    assert done.returncode == 0, done.err
    lines = done.out.splitlines()
    # Each case gives a kind once, so the keywords' order is the order asked.
    rows = molhost.measure(*files, **dict(asked))
    assert [row.line for row in rows] == lines
    assert [(row.kind, row.atoms) for row in rows] == asked
    for row in rows:
        assert row.unit == ("ANGSTROMS" if row.kind == "distance" else "DEGREES")
        assert row.line.split(" = ")[1].split()[0] == format_as_shown(row)


def format_as_shown(row):
    # The value as measure prints it: three decimals of Angstrom, one of a degree.
    return ("%.3f" if row.kind == "distance" else "%.1f") % row.value


def test_several_distances_as_a_list_of_pairs(cli):
    pairs = [("1:1", "1:2"), ("1:3", "1:7"), ("1:9", "1:1")]
    done = cli("measure", "--plain", DEFAULT_PDB, *typed(("distance", p) for p in pairs))
    assert done.returncode == 0, done.err
    rows = molhost.measure(DEFAULT_PDB, distance=pairs, angle=[("1:1", "1:2", "1:3")])
    assert [row.line for row in rows[:3]] == done.out.splitlines()
    assert [row.atoms for row in rows] == pairs + [("1:1", "1:2", "1:3")]
    assert rows[1].value == 3.598


@pytest.mark.parametrize("given", [
    {"distance": ("1:1",)},
    {"angle": ("1:1", "1:2")},
    {"torsion": [("1:1", "1:2", "1:3", "1:4"), ("1:1", "1:2", "1:3")]},
    {"distance": ("1:1", 2)},
])
def test_wrong_number_of_picks_is_refused_before_running(given, monkeypatch):
    monkeypatch.setenv("MOLHOST", "/nonexistent/molhost")  # nothing may run
    with pytest.raises(ValueError):
        molhost.measure(DEFAULT_PDB, **given)


def test_session_rows_have_no_picks(cli, tmp_path):
    session = tmp_path / "m.txt"
    session.write_text("choose 1\npick 1:3\npick 1:7\ncancel\nleave\n")
    done = cli("measure", "--plain", DEFAULT_PDB, "--session", session)
    assert done.returncode == 0, done.err
    rows = molhost.measure(DEFAULT_PDB, session=session)
    assert rows == [molhost.Measurement("distance", None, 3.598, "ANGSTROMS", "DISTANCE = 3.598 ANGSTROMS")]
    assert [row.line for row in rows] == done.out.splitlines()


def test_a_pick_molhost_refuses_raises_its_line(cli):
    done = cli("measure", DEFAULT_PDB, "--distance", "1:3", "1:700")
    assert done.returncode == 1
    with pytest.raises(molhost.Error) as caught:
        molhost.measure(DEFAULT_PDB, distance=("1:3", "1:700"))
    assert caught.value.lines == done.err.splitlines()
    assert caught.value.lines == ["molhost: pick '1:700': molecule 1 has 24 atoms; there is no atom 700"]
    assert caught.value.status == 1
