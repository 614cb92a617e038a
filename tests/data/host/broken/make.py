#!/usr/bin/env python3
# Makes the broken molecule files of the host's broken-file tests (and the seed corpora of the
# fuzz targets) from the fixtures beside this folder and the packages' real files. Run once
# from this folder; the files are kept in the tree.
import re

FIX = "../"
CAF = "/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml"
HPV = "/usr/share/pymol/data/tut/1hpv.pdb"


def text(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


def write(name, body):
    with open(name, "w", encoding="latin-1", newline="") as f:
        f.write(body)


mol2 = text(FIX + "aspartame.mol2")
sdf = text(FIX + "three.sdf")
xyz = text(FIX + "bromoform.xyz")
cml = text(CAF)
lines = mol2.split("\n")
atom0 = lines.index("@<TRIPOS>ATOM") + 1  # first atom line (0-based)

# PDB (the reader of PDB files)
write("hetatm-blank.pdb", "%-54s\n" % "HETATM")
hpv = text(HPV).split("\n")
first_atom = next(i for i, l in enumerate(hpv) if l.startswith("ATOM"))
cut = list(hpv)
cut[first_atom + 10] = cut[first_atom + 10][:40]
write("1hpv-cut-atom.pdb", "\n".join(cut))
write("blank-atom.pdb", "ATOM  " + " " * 48 + "\nATOM      2  C   GLY A   1       1.000   2.000   3.000  1.00  0.00           C\nEND\n")
write("nan.pdb", "ATOM      1  C   GLY A   1         nan   2.000   3.000  1.00  0.00           C\nEND\n")

# CML
write("name-alone.cml", "<name/>")
write("name-empty.cml", re.sub(r'<name convention="IUPAC">[^<]*</name>', '<name convention="IUPAC"></name>', cml))
write("symmetry-alone.cml", '<symmetry spaceGroup="P1"/>')
write("symmetry-before-crystal.cml", cml.replace("<atomArray>", '<symmetry spaceGroup="P1"/><crystal><scalar title="a">5</scalar></crystal><atomArray>', 1))
write("crystal-typo.cml", cml.replace("<atomArray>", '<crystl><scalar title="a">5</scalar></crystal><atomArray>', 1))
write("bondstereo-alone.cml", "<molecule><bondStereo>C</bondStereo></molecule>")
write("bondstereo-after-atoms.cml", cml.replace("</atomArray>", "</atomArray><bondStereo>C</bondStereo>", 1))
write("atomparity-outside.cml", "<molecule><atomParity/></molecule>")
entity = "x" * 2000
write("entities.cml", '<?xml version="1.0"?>\n<!DOCTYPE molecule [\n<!ENTITY e "%s">\n]>\n<molecule title="%s">\n'
      '<atomArray><atom id="a1" elementType="C" x3="0" y3="0" z3="0"/></atomArray>\n</molecule>\n' % (entity, "&e;" * 200))
write("no-coordinates.cml", re.sub(r' x3="[^"]*" y3="[^"]*" z3="[^"]*"', "", cml, count=3))
write("comma-coordinate.cml", cml.replace('y3="-0.779129"', 'y3="2,5"', 1))
write("nan.cml", cml.replace('y3="-0.779129"', 'y3="nan"', 1))
write("cut.cml", cml[: len(cml) // 2])
two = cml.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "")
write("good-then-cut.cml", '<?xml version="1.0"?>\n<cml>\n' + two + two[: len(two) // 3])
write("good-then-garbage.cml", cml + "garbage\n")
write("title-escape.cml", cml.replace('<molecule xmlns', '<molecule title="red \x1b[31m title \x1b]0;x\x07" xmlns', 1))

# CML crystals whose atoms are given in fractions of the cell (Open Babel places them by the cell,
# or at the origin without a word when the cell is not given whole): rock salt's two atoms in a
# cubic cell of 5.64 Angstrom, and two atoms in a triclinic cell.
def crystal(cell, atoms):
    scalars = "".join('<scalar title="%s">%s</scalar>' % kv for kv in cell)
    return ('<?xml version="1.0"?>\n<molecule id="crystal" xmlns="http://www.xml-cml.org/schema">\n'
            "  <crystal>%s</crystal>\n  <atomArray>\n%s  </atomArray>\n</molecule>\n" % (scalars, atoms))


cubic = [("a", "5.64"), ("b", "5.64"), ("c", "5.64"), ("alpha", "90"), ("beta", "90"), ("gamma", "90")]
salt = ('    <atom id="a1" elementType="Na" xFract="0" yFract="0" zFract="0"/>\n'
        '    <atom id="a2" elementType="Cl" xFract="0.5" yFract="0.5" zFract="0.5"/>\n')
write("fract-salt.cml", crystal(cubic, salt))
write("fract-triclinic.cml", crystal([("a", "5"), ("b", "6"), ("c", "7"), ("alpha", "80"), ("beta", "95"), ("gamma", "100")],
                                     '    <atom id="a1" elementType="Na" xFract="0.25" yFract="0.5" zFract="0.75"/>\n'
                                     '    <atom id="a2" elementType="Cl" xFract="1" yFract="0" zFract="0"/>\n'))
write("fract-no-cell.cml", crystal([], salt).replace("  <crystal></crystal>\n", ""))
write("fract-cell-lacks-gamma.cml", crystal(cubic[:5], salt))
write("fract-some.cml", crystal(cubic, salt.replace(' zFract="0.5"', "")))

# V3000 atom lines: Open Babel reads the atom-atom mapping (the sixth field) without looking
# whether the line has one, and reads an atom line continued on the next ("-" at its end) cut.
def v3000(atom_lines):
    return ("water\n  made by hand 3D\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n"
            "M  V30 COUNTS 3 2 0 0 0\nM  V30 BEGIN ATOM\n" + "".join("M  V30 %s\n" % l for l in atom_lines) +
            "M  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 2 1 1 3\nM  V30 END BOND\n"
            "M  V30 END CTAB\nM  END\n$$$$\n")


water = ["1 O 0 0 0.1173 0", "2 H 0 0.7572 -0.4692 0", "3 H 0 -0.7572 -0.4692 0"]
write("v3000-no-mapping.sdf", v3000([water[0], "2 H 0 0.7572 -0.4692", water[2]]))
write("v3000-no-element.sdf", v3000([water[0], water[1], "3 0 -0.7572 -0.4692 0"]))
write("v3000-continued.sdf", v3000([water[0], "2 H 0 0.7572 -", "-0.4692 0 CHG=0", water[2]]))

# A record without atoms before the molecules: left out, which renumbers the molecules after it.
write("empty-first.sdf", "empty\n  made by hand\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n" + sdf)

# A MOPAC input (obabel water.xyz -omopcrt): Open Babel's MOPAC reader gives an empty molecule for
# ever once the text has ended, which a reader loop must take for the end.
write("water.mop", "PUT KEYWORDS HERE\nwater\n\nO   0.00000 1  0.00000 1  0.00000 1\n"
      "H   1.00000 1  0.00000 1  0.00000 1\nH   0.00000 1  1.00000 1  0.00000 1\n")

# MOL2
def with_count(n, body=mol2):
    return body.replace(" 39 39 0 0 0", " %d 39 0 0 0" % n, 1)

write("count-short.mol2", with_count(10))
write("count-huge.mol2", with_count(100000000))
write("count-word.mol2", mol2.replace(" 39 39 0 0 0", " many 39 0 0 0", 1))
four = list(lines)
four[atom0 + 5] = " ".join(four[atom0 + 5].split()[:4])
write("atom-four-fields.mol2", "\n".join(four))
blank = list(lines)
blank[atom0 + 5] = ""
write("atom-blank.mol2", "\n".join(blank))
write("count-long-then-second.mol2", with_count(47) + mol2)
write("good-then-cut.mol2", mol2 + "\n".join(lines[: atom0 + 12]))
write("good-then-garbage.mol2", mol2 + "garbage here\n")
write("nan.mol2", mol2.replace("2.6049    2.0903", "   nan    2.0903", 1))
write("unknown-element.mol2", mol2.replace("0.0246 C.2 ", "0.0246 Qq  ", 1))

# SDF
mols = sdf.split("$$$$\n")
write("good-then-cut.sdf", mols[0] + "$$$$\n" + "\n".join(mols[1].split("\n")[:9]))
write("good-then-garbage.sdf", mols[0] + "$$$$\n" + "garbage\nmore garbage\n")
write("counts-word.sdf", mols[0].replace(" 10  9  0", " xx  9  0", 1))
sl = mols[0].split("\n")
sl[6] = sl[6][:25]
write("atom-cut.sdf", "\n".join(sl))
write("nan.sdf", mols[0].replace("   -0.1068   -1.0521", "       nan   -1.0521", 1))
write("unknown-element.sdf", mols[0].replace("1.1509 H   0", "1.1509 Qq  0", 1))

# XYZ
write("count-word.xyz", xyz.replace("5\n", "five\n", 1))
write("atoms-short.xyz", "\n".join(xyz.split("\n")[:5]) + "\n")
write("atom-cut.xyz", xyz.replace("Br        -1.28668       -1.15045       -0.19412", "Br        -1.28668", 1))
write("good-then-garbage.xyz", xyz + "garbage\n")
write("nan.xyz", xyz.replace("0.21142", "nan", 1))
write("unknown-element.xyz", xyz.replace("Br        -1.28668", "Qq        -1.28668", 1))
write("title-escape.xyz", xyz.replace("Bromoform", "Bromo\x1b[2J\x1b[31mform", 1))
write("title-escape.sdf", "Caf\x1b[2J\x1b]0;x\x07feine" + mols[0][mols[0].index("\n"):])
