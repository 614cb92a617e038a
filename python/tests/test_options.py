"""Keyword arguments become molhost's command-line options one to one."""

from pathlib import Path

import pytest

from molhost._program import options

CASES = [
    ({"rotate_y": 30}, ["--rotate-y=30"]),
    ({"rotate_x": -90, "scale": 2.5}, ["--rotate-x=-90", "--scale=2.5"]),
    ({"raw": True, "transcript": False, "title": None}, ["--raw"]),
    ({"drive": ["C=/a", "D=/b b"]}, ["--drive=C=/a", "--drive=D=/b b"]),
    ({"title": "-looks like an option-"}, ["--title=-looks like an option-"]),
    ({"plot_tab": Path("/x/PLOT.TAB")}, ["--plot-tab=/x/PLOT.TAB"]),
    ({"j": 4}, ["-j4"]),
    ({"distance": [("1:1", "1:2"), ("1:3", "1:4")]}, ["--distance", "1:1", "1:2", "--distance", "1:3", "1:4"]),
    ({}, []),
]


@pytest.mark.parametrize("given,argv", CASES)
def test_options_as_typed(given, argv):
    assert options(given) == argv


@pytest.mark.parametrize("given", [{"scale": object()}, {"_private": 1}, {"drive": [("a", True)]}])
def test_values_molhost_cannot_take_are_refused(given):
    with pytest.raises(TypeError):
        options(given)
