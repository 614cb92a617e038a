"""Pictures and plots from Python are the bytes molhost's command line writes for the same files
and options; a Picture shows itself in a notebook and saves itself complete or not at all."""

import os

import pytest

import molhost
from conftest import DEFAULT_PDB, PYMOL_DEMO, STRUCTURES

GLYCINE = STRUCTURES / "amino_acids" / "glycine.cml"
ALANINE = STRUCTURES / "amino_acids" / "L-alanine.cml"
PEPTIDE = PYMOL_DEMO / "pept.pdb"

# (files, keyword options, the same options as a user types them)
PICTURE_CASES = [
    ([DEFAULT_PDB], {}, []),
    ([DEFAULT_PDB], {"rotate_y": 30, "scale": 2}, ["--rotate-y", "30", "--scale", "2"]),
    ([DEFAULT_PDB], {"rotate_x": -90, "rotate_z": 12.5}, ["--rotate-x", "-90", "--rotate-z", "12.5"]),
    ([DEFAULT_PDB], {"raw": True, "window": "100,539,50,299"}, ["--raw", "--window", "100,539,50,299"]),
    ([GLYCINE], {"mode": "stereo", "image_offset": 100}, ["--mode", "stereo", "--image-offset", "100"]),
    ([GLYCINE, ALANINE], {"mode": "side"}, ["--mode", "side"]),
    ([PEPTIDE], {"rotate_x": 180, "raw": False}, ["--rotate-x", "180"]),
]


@pytest.mark.parametrize("files,given,typed", PICTURE_CASES,
                         ids=["default", "turned-scaled", "negative", "raw-window", "stereo", "two-files",
                              "protein"])
def test_picture_is_the_command_lines_png(cli, files, given, typed):
    done = cli("spacefill", *files, *typed, "--png", "x.png")
    assert done.returncode == 0, done.err
    picture = molhost.spacefill(*files, **given)
    assert picture.png == (cli.directory / "x.png").read_bytes()
    assert picture._repr_png_() == picture.png
    assert picture._repr_svg_() is None
    assert picture.svg is None


def test_picture_from_standard_input(cli):
    text = DEFAULT_PDB.read_bytes()
    assert molhost.spacefill("-", format="pdb", stdin=text).png == molhost.spacefill(DEFAULT_PDB).png


def test_picture_size_and_repr():
    assert molhost.spacefill(DEFAULT_PDB).size == (640, 465)
    scaled = molhost.spacefill(DEFAULT_PDB, scale=2, raw=True)
    assert scaled.size == (1280, 700)
    assert repr(scaled) == "<Picture 1280 x 700 PNG>"


def test_session_with_two_pictures_gives_both_in_order(cli, tmp_path):
    session = tmp_path / "two.txt"
    # The second picture is turned: the two must differ, and keep their order.
    session.write_text("choose 1\ncontinue\nleave\n")
    cli_done = cli("spacefill", DEFAULT_PDB, "--session", session, "--png", "s.png")
    assert cli_done.returncode == 0, cli_done.err
    pictures = molhost.spacefill(DEFAULT_PDB, session=session)
    assert [p.png for p in pictures] == [(cli.directory / "s.png").read_bytes()]

    session.write_text("choose 1\ncontinue\nchoose 1\ncontinue\nleave\n")
    cli_done = cli("spacefill", GLYCINE, "--session", session, "--png", "t.png")
    assert cli_done.returncode == 0, cli_done.err
    pictures = molhost.spacefill(GLYCINE, session=session)
    assert [p.png for p in pictures] == [(cli.directory / name).read_bytes() for name in ("t.png", "t-2.png")]


def test_session_that_shows_no_picture_gives_none(tmp_path, capfd):
    session = tmp_path / "cancel.txt"
    session.write_text('choose 1\non "Type Q to cancel" key Q\nleave\n')
    assert molhost.spacefill(DEFAULT_PDB, session=session) == []
    # molhost's own notice reaches the user.
    assert "molhost: spacefill showed no picture" in capfd.readouterr().err


def test_outputs_chosen_by_the_module_are_refused():
    for given in ({"png": "x.png"}, {"each": True}, {"jobs": 2}, {"j": 2}):
        with pytest.raises(TypeError):
            molhost.spacefill(DEFAULT_PDB, **given)


def test_picture_as_svg_when_molhost_writes_svg(cli):
    if "--svg" not in cli("spacefill", "--help").out:
        pytest.skip("this molhost's spacefill writes no SVG")
    done = cli("spacefill", DEFAULT_PDB, "--rotate-y", "30", "--png", "x.png", "--svg", "x.svg")
    assert done.returncode == 0, done.err
    picture = molhost.spacefill(DEFAULT_PDB, rotate_y=30, svg=True)
    assert picture.png == (cli.directory / "x.png").read_bytes()
    assert picture._repr_svg_() == (cli.directory / "x.svg").read_text()


def test_save_writes_the_bytes_and_replaces_an_old_file(work):
    picture = molhost.spacefill(DEFAULT_PDB)
    (work / "d.png").write_bytes(b"old")
    os.chmod(work / "d.png", 0o600)
    picture.save("d.png")
    assert (work / "d.png").read_bytes() == picture.png
    # A new file, not the old one written over: it has the mode of a file made now.
    assert (work / "d.png").stat().st_mode & 0o777 == 0o666 & ~current_umask()
    assert sorted(os.listdir(work)) == ["d.png"]


def current_umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def test_save_that_fails_leaves_the_old_file_and_nothing_else(work, monkeypatch):
    picture = molhost.spacefill(DEFAULT_PDB)
    (work / "d.png").write_bytes(b"old picture")

    def no_disk(fd):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "fsync", no_disk)
    with pytest.raises(OSError):
        picture.save("d.png")
    assert (work / "d.png").read_bytes() == b"old picture"
    assert sorted(os.listdir(work)) == ["d.png"]


def test_save_refuses_a_form_the_picture_does_not_have(work):
    picture = molhost.spacefill(DEFAULT_PDB)
    with pytest.raises(ValueError):
        picture.save("d.svg")
    with_svg = molhost.Picture(picture.png, svg="<svg xmlns='http://www.w3.org/2000/svg'/>")
    with_svg.save("d.svg")
    assert (work / "d.svg").read_text() == with_svg.svg
    assert with_svg._repr_svg_() == with_svg.svg
    assert os.listdir(work) == ["d.svg"]
    with pytest.raises(ValueError):
        molhost.Picture(b"GIF89a not a png")


def test_plot_is_the_command_lines_plot_file_and_preview(cli):
    done = cli("plot", DEFAULT_PDB, "--rotate-y", "90", "--title", "-caffeine-", "--plt", "p.PLT",
               "--preview", "p.svg")
    assert done.returncode == 0, done.err
    plot = molhost.plot(DEFAULT_PDB, rotate_y=90, title="-caffeine-", svg=True)
    assert plot.hpgl == (cli.directory / "p.PLT").read_bytes()
    assert plot.svg == (cli.directory / "p.svg").read_text()
    assert plot._repr_svg_() == plot.svg
    without = molhost.plot(DEFAULT_PDB, rotate_y=90, title="-caffeine-")
    assert without.hpgl == plot.hpgl and without.svg is None


def test_plot_written_where_asked(work, cli):
    done = cli("plot", DEFAULT_PDB, "--plt", "p.PLT")
    assert done.returncode == 0, done.err
    plot = molhost.plot(DEFAULT_PDB, plt="mine.PLT", svg="mine.svg")
    assert (work / "mine.PLT").read_bytes() == plot.hpgl == (cli.directory / "p.PLT").read_bytes()
    assert (work / "mine.svg").read_text() == plot.svg
    plot.save("again.PLT")
    assert (work / "again.PLT").read_bytes() == plot.hpgl
    with pytest.raises(ValueError):
        molhost.plot(DEFAULT_PDB, svg="preview.png")
