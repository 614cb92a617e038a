"""molhost from Python: space-filling pictures, plots, measurements and summaries of molecule
files, made by the molhost program and given back as Python values.

    >>> import molhost
    >>> picture = molhost.spacefill("data/default.pdb", rotate_y=30)
    >>> picture.save("caffeine.png")

Each function runs molhost once, with an argument vector (never a shell), in a private
temporary directory that is removed when it returns. Keyword arguments are molhost's options
one to one: ``rotate_y=30`` is ``--rotate-y 30``, ``raw=True`` is ``--raw``, a list repeats the
option (``drive=["C=/data", "D=/plots"]``). A failure raises ``molhost.Error`` with molhost's
own lines and its exit status. ``program()`` tells which molhost is run (the environment
variable MOLHOST names another).
"""

import os
import re

from ._files import write_file
from ._program import Error, Run, options, program
from ._results import (AtomType, Chain, Measurement, Molecule, Picture, Plot, Summary,
                       parse_measurement)

__all__ = ["Error", "Picture", "Plot", "Measurement", "Summary", "Molecule", "Chain", "AtomType",
           "spacefill", "plot", "measure", "summary", "version", "program", "write_file"]

# The public names are molhost's, wherever they are defined (tracebacks say molhost.Error).
for _public in (Error, Picture, Plot, Summary, Measurement, Molecule, Chain, AtomType):
    _public.__module__ = __name__
del _public

# Options that decide where the outputs go, which this module chooses itself.
_ONE_RUN = {"each": "one call per file", "jobs": "one call per file", "j": "one call per file"}


def _refuse(given, names):
    for name, instead in names.items():
        if name in given:
            raise TypeError("%s= is not taken here: %s" % (name, instead))


def _numbered(path, n):
    # The names molhost gives later pictures: picture.png, picture-2.png, picture-3.png, ...
    if n <= 1:
        return path
    stem, ext = os.path.splitext(path)
    return "%s-%d%s" % (stem, n, ext)


def _read(path, text=False):
    try:
        with open(path, "r", encoding="utf-8") if text else open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def _own_lines_removed(output, directory):
    # molhost names each output it wrote; these names are of the private directory, gone now.
    kept = [line for line in output.splitlines(True) if directory not in line]
    return "".join(kept)


def spacefill(*files, svg=False, stdin=None, **options_given):
    """The space-filling picture of the files' molecules, as molhost spacefill draws it.

    Gives a Picture whose PNG bytes are those ``molhost spacefill FILES... --png FILE`` writes
    with the same options (``rotate_y=30``, ``scale=2``, ``mode="stereo"``, ``raw=True``,
    ``format="sdf"``, ...). ``svg=True`` asks molhost for the picture as SVG too (``--svg``).
    ``stdin`` (bytes or text) is what molhost reads for the file "-". A ``session`` that shows
    several pictures gives a list of them, in order (an empty one when it shows none).
    """
    _refuse(options_given, dict(_ONE_RUN, png="the picture is given back; Picture.save writes it"))
    with Run() as run:
        png_path = run.path("picture.png")
        svg_path = run.path("picture.svg")
        arguments = ["--png=" + png_path] + (["--svg=" + svg_path] if svg else []) + options(options_given)
        output, messages = run("spacefill", arguments, files, stdin)
        output = _own_lines_removed(output, run.directory)
        pictures = []
        while True:
            n = len(pictures) + 1
            png = _read(_numbered(png_path, n))
            svg_text = _read(_numbered(svg_path, n), text=True) if svg else None
            if png is None and svg_text is None:
                break
            pictures.append(Picture(png, svg_text, messages, output))
    if options_given.get("session"):
        return pictures
    if len(pictures) != 1:
        raise Error(["molhost: spacefill gave %d pictures where one was asked for" % len(pictures)], 0, output)
    return pictures[0]


def plot(*files, plt=None, svg=False, stdin=None, **options_given):
    """The plot of the files' molecules, as ``molhost plot`` makes it, as a Plot.

    ``plt`` is a path where molhost also writes the plot file (complete or not at all); without
    it the plot file is made in a private directory and kept only in the Plot (``Plot.hpgl``).
    ``svg=True`` previews the plot file as SVG with hp2xx (``Plot.svg``, shown inline); a path
    ending in .svg also writes the preview there. A plotter line (``port=...``, ``com1=...``)
    sends the plot to a plotter, and then a plot file is made only when ``plt`` or ``svg`` asks
    for one.
    Every other option is molhost's: ``title=``, ``plot_tab=``, ``rotate_y=``, ``png=``, ...
    """
    _refuse(options_given, dict(_ONE_RUN, preview="svg=True gives the preview"))
    with Run() as run:
        to_plotter = any(options_given.get(line) not in (None, False, "none") for line in ("port", "com1", "com2"))
        plt_path = None
        if plt is not None:
            plt_path = os.fsdecode(plt)
        elif not to_plotter or svg:
            plt_path = run.path("plot.PLT")
        svg_path = None
        if svg is True:
            svg_path = run.path("preview.svg")
        elif svg:
            svg_path = os.fsdecode(svg)
            if not svg_path.lower().endswith(".svg"):
                raise ValueError("svg=%r: the preview's name must end in .svg" % svg_path)
        arguments = ((["--plt=" + plt_path] if plt_path else []) + (["--preview=" + svg_path] if svg_path else [])
                     + options(options_given))
        output, messages = run("plot", arguments, files, stdin)
        return Plot(_read(plt_path) if plt_path else None, _read(svg_path, text=True) if svg_path else None,
                    messages, _own_lines_removed(output, run.directory))


_PICKS = {"distance": 2, "angle": 3, "torsion": 4}


def measure(*files, stdin=None, **options_given):
    """Distances, bond angles and torsion angles of picked atoms, measured by molhost's measure
    program: ``measure(FILES..., distance=("1:3", "1:7"), angle=("1:3", "1:7", "1:9"),
    torsion=("1:1", "1:3", "1:7", "1:9"))``. Each of the three takes one measurement (a tuple of
    picks) or a list of them; the measurements are made in the order the keywords are given,
    each list in its order. Gives a list of Measurement rows (kind, atoms, value, unit, line),
    one per measurement, in that order. A ``session`` makes its own picks: its rows have no
    atoms. Other options are molhost's (``translate="2:5,0,0"``, ``format="sdf"``, ...)."""
    asked = []
    arguments = []
    rest = {}
    for key, value in options_given.items():
        if key not in _PICKS:
            rest[key] = value
            continue
        group = [value] if isinstance(value, (list, tuple)) and value and isinstance(value[0], str) else value
        if not isinstance(group, (list, tuple)):
            raise TypeError("%s=: give a tuple of %d atom picks, or a list of them" % (key, _PICKS[key]))
        for picks in group:
            if not isinstance(picks, (list, tuple)) or len(picks) != _PICKS[key] or \
                    not all(isinstance(p, str) for p in picks):
                raise ValueError("%s=%r: a %s needs %d atom picks such as '1:7'" % (key, picks, key, _PICKS[key]))
            asked.append((key, tuple(picks)))
            arguments.append("--" + key)
            arguments.extend(picks)
    arguments += options(rest) + ["--plain"]  # the program's lines, which the rows are read from
    with Run() as run:
        output, _ = run("measure", arguments, files, stdin)
    lines = [line for line in output.splitlines() if line.strip()]
    if rest.get("session"):
        rows = [parse_measurement(line) for line in lines]
        return [row for row in rows if row is not None]
    rows = [parse_measurement(line, atoms) for line, (_, atoms) in zip(lines, asked)]
    if len(lines) != len(asked) or any(row is None or row.kind != kind for row, (kind, _) in zip(rows, asked)):
        raise Error(["molhost: measure: its lines do not match the measurements asked for"] + lines, 0, output)
    return rows


def summary(*files, stdin=None, **options_given):
    """What molhost would hold of the files, as ``molhost summary`` prints it: a Summary, the
    text itself with ``molecules`` and ``atom_types`` as rows."""
    with Run() as run:
        output, _ = run("summary", options(options_given), files, stdin)
    return Summary(output)


def version():
    """The version of the molhost program that is run ("1.0.0")."""
    with Run() as run:
        output, _ = run("--version", [], [])
    match = re.fullmatch(r"molhost (\S+)\s*", output)
    return match.group(1) if match else output.strip()
