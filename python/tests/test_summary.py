"""The summary from Python is the text molhost summary prints, with its molecules, chains and
atom types read as rows."""

import pytest

import molhost
from conftest import DEFAULT_PDB, PYMOL_DEMO, SOURCE, STRUCTURES

ASPIRIN_LIKE = STRUCTURES / "drugs" / "4-acetamidophenyl_2-hydroxybenzoate.cml"
THREE = SOURCE / "tests" / "data" / "host" / "three.sdf"
PROTEIN = PYMOL_DEMO / "1tii.pdb"


@pytest.mark.parametrize("files", [[DEFAULT_PDB], [PROTEIN], [ASPIRIN_LIKE, THREE]],
                         ids=["default", "protein", "two-files"])
def test_text_is_the_command_lines(cli, files):
    done = cli("summary", *files)
    assert done.returncode == 0, done.err
    text = molhost.summary(*files)
    assert text == done.out
    assert str(text) == done.out


def test_rows_of_a_small_molecule():
    s = molhost.summary(DEFAULT_PDB)
    assert s.molecules == [molhost.Molecule(1, 24, "CAFFEINE (1,3,7-TRIMETHYLPURINE-2,6-DIONE)", "N4 C8 O2 H10",
                                            [molhost.Chain("A", "CAF1", 1, 24)])]
    assert s.atom_types == [molhost.AtomType(1, "N", 1.55), molhost.AtomType(2, "C", 1.7),
                            molhost.AtomType(3, "O", 1.52), molhost.AtomType(4, "H", 1.1)]


def test_rows_of_a_protein_with_atoms_of_no_chain():
    s = molhost.summary(PROTEIN)
    (protein,) = s.molecules
    assert protein.atoms == 5684
    assert protein.formula == "N956 C3405 O1278 S45"
    assert protein.chains[0] == molhost.Chain("D", "GLY1-ALA98", 98, 740)
    assert protein.chains[-1] == molhost.Chain(None, "HOH1-HOH307", 215, 215)
    assert sum(c.atoms for c in protein.chains) == protein.atoms
    assert [t.element for t in s.atom_types] == ["N", "C", "O", "S"]


def test_titles_with_parentheses_keep_them():
    s = molhost.summary(ASPIRIN_LIKE, THREE)
    assert [(m.number, m.atoms, m.title, m.formula) for m in s.molecules] == [
        (1, 33, "(4-Acetamidophenyl) 2-hydroxybenzoate", "C15 O4 N H13"),
        (2, 10, "2-Aminoacetic acid", "H5 C2 N O2"),
        (3, 14, "(2R)-2-Amino-3-sulfanylpropanoic acid", "H7 C3 N O2 S"),
        (4, 24, "1,3,7-Trimethylpurine-2,6-dione", "N4 C8 O2 H10"),
    ]
    assert all(m.chains == [] for m in s.molecules)
