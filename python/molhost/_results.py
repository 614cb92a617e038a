"""What molhost's commands give back, as Python values: pictures a notebook shows where they
were asked for, plots, measurements as rows, and the summary of what the host holds."""

import collections
import re
import struct

from ._files import write_file

_PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _svg_wanted(path):
    return str(path).lower().endswith(".svg")


class Picture:
    """A picture of spacefill's screen: ``png`` holds the PNG bytes as molhost wrote them, and
    ``svg`` the SVG text when the picture was also asked for as SVG (else None). A notebook
    shows it inline (``_repr_png_``, ``_repr_svg_``); ``save`` writes it to a file.
    ``messages`` are the lines molhost told on standard error while it made the picture."""

    def __init__(self, png=None, svg=None, messages=(), output=""):
        if png is not None and not bytes(png[:8]) == _PNG_SIGNATURE:
            raise ValueError("these are not the bytes of a PNG file")
        self.png = None if png is None else bytes(png)
        self.svg = svg
        self.messages = list(messages)
        self.output = output

    @property
    def size(self):
        """(width, height) in pixels, from the PNG's header; None without PNG."""
        if self.png is None or len(self.png) < 24:
            return None
        return struct.unpack(">II", self.png[16:24])

    def _repr_png_(self):
        return self.png

    def _repr_svg_(self):
        return self.svg

    def save(self, path):
        """Writes the picture to path, complete or not at all: the SVG when the name ends in
        .svg, else the PNG."""
        if _svg_wanted(path):
            if self.svg is None:
                raise ValueError("%s: this picture has no SVG (ask spacefill for one with svg=True)" % path)
            write_file(path, self.svg)
        else:
            if self.png is None:
                raise ValueError("%s: this picture has no PNG" % path)
            write_file(path, self.png)

    def __repr__(self):
        forms = []
        if self.png is not None:
            width, height = self.size
            forms.append("%d x %d PNG" % (width, height))
        if self.svg is not None:
            forms.append("SVG")
        return "<Picture %s>" % (", ".join(forms) or "empty")


class Plot:
    """A plot of spacefill's: ``hpgl`` holds the plot file's bytes (None when the plot went
    only to a plotter), ``svg`` its preview as SVG when one was asked for (a notebook shows
    it). ``save`` writes the plot file, or the SVG for a name that ends in .svg."""

    def __init__(self, hpgl=None, svg=None, messages=(), output=""):
        self.hpgl = None if hpgl is None else bytes(hpgl)
        self.svg = svg
        self.messages = list(messages)
        self.output = output

    def _repr_svg_(self):
        return self.svg

    def save(self, path):
        if _svg_wanted(path):
            if self.svg is None:
                raise ValueError("%s: this plot has no SVG preview (ask plot for one with svg=True)" % path)
            write_file(path, self.svg)
        else:
            if self.hpgl is None:
                raise ValueError("%s: this plot went to a plotter only; there is no plot file" % path)
            write_file(path, self.hpgl)

    def __repr__(self):
        forms = []
        if self.hpgl is not None:
            forms.append("%d bytes of HP-GL" % len(self.hpgl))
        if self.svg is not None:
            forms.append("SVG preview")
        return "<Plot %s>" % (", ".join(forms) or "sent to the plotter")


Measurement = collections.namedtuple("Measurement", "kind atoms value unit line")
Measurement.__doc__ = """One result of measure: ``kind`` is "distance", "angle" or "torsion",
``atoms`` the picks it was asked with (None when a session made the picks), ``value`` the
number shown (float), ``unit`` "ANGSTROMS" or "DEGREES", ``line`` the line as measure showed it."""

_MEASUREMENT_LINE = re.compile(r"(DISTANCE|BOND ANGLE|TORSION ANGLE) = (\S+) (ANGSTROMS|DEGREES)")
_KIND_OF = {"DISTANCE": "distance", "BOND ANGLE": "angle", "TORSION ANGLE": "torsion"}


def parse_measurement(line, atoms=None):
    """A Measurement of one line of ``molhost measure``; None for a line that shows none."""
    match = _MEASUREMENT_LINE.fullmatch(line)
    if not match:
        return None
    try:
        value = float(match.group(2))
    except ValueError:
        return None
    return Measurement(_KIND_OF[match.group(1)], atoms, value, match.group(3), line)


Molecule = collections.namedtuple("Molecule", "number atoms title formula chains")
Chain = collections.namedtuple("Chain", "name residues residue_count atoms")
AtomType = collections.namedtuple("AtomType", "number element radius")


class Summary(str):
    """The text of ``molhost summary``, as it prints it, with what it says as values:
    ``molecules`` (Molecule rows: number, atom count, title, formula, chains) and
    ``atom_types`` (AtomType rows: number, element, radius in Angstrom). A chain's ``name`` is
    None for the atoms of no chain."""

    def __new__(cls, text):
        self = super().__new__(cls, text)
        self.molecules = []
        self.atom_types = []
        for line in text.splitlines():
            molecule = re.fullmatch(r"molecule (\d+): (\d+) atoms?, (.*)", line)
            chain = re.fullmatch(r"  (?:chain (.*)|no chain): (.*), (\d+) residues?, (\d+) atoms?(?:, colour \S+)?", line)
            atom_type = re.fullmatch(r"atom type (\d+): (.*), radius (\S+) Angstrom", line)
            if molecule:
                number, atoms, rest = int(molecule.group(1)), int(molecule.group(2)), molecule.group(3)
                title, formula = rest, None
                # Every molecule with atoms ends its line with its formula in parentheses.
                at = rest.rfind(" (")
                if atoms > 0 and rest.endswith(")") and at >= 0:
                    title, formula = rest[:at], rest[at + 2:-1]
                self.molecules.append(Molecule(number, atoms, title, formula, []))
            elif chain and self.molecules:
                self.molecules[-1].chains.append(
                    Chain(chain.group(1), chain.group(2), int(chain.group(3)), int(chain.group(4))))
            elif atom_type:
                self.atom_types.append(AtomType(int(atom_type.group(1)), atom_type.group(2),
                                                float(atom_type.group(3))))
        return self

    def _repr_pretty_(self, printer, cycle):
        # A notebook shows the text as molhost printed it, not as a quoted string.
        printer.text(str(self))
