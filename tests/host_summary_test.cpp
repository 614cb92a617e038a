// molhost summary: molecules, atoms and atom types of the files given, or one error line.
#include <gtest/gtest.h>

#include "tests/host_summary_fixture.h"
#include "tests/host_files_fixture.h"

namespace {

// The two files are loaded into one numbering: the molecules of three.sdf come first as 1 to 3 and
// the state file's follows as 4, so the order of the arguments decides the expected text.
TEST(HostSummary, ListsMoleculesAtomsAndTypes) {
    std::string dir = hostfiles::scratch_dir();
    // Q occurs in no other input here, so it must add a sixth type with the radius declared for
    // it, printed as 2.000.
    std::string state = hostfiles::write_file(dir + "/two.state",
                                              "atype 2.0 Q\nmolecule probe\natom 0 0 0 6 3\natom 1 0 0 6 3\n");
    CommandRun r = run_summary({hostfiles::fixture("three.sdf"), state});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The totals span both files: 10 + 14 + 24 + 2 = 50 atoms. H, C and the other shared elements
    // are listed once however many molecules use them.
    EXPECT_EQ(r.out,
              "4 molecules, 50 atoms, 6 atom types\n"
              "molecule 1: 10 atoms, 2-Aminoacetic acid (H5 C2 N O2)\n"
              "molecule 2: 14 atoms, (2R)-2-Amino-3-sulfanylpropanoic acid (H7 C3 N O2 S)\n"
              "molecule 3: 24 atoms, 1,3,7-Trimethylpurine-2,6-dione (N4 C8 O2 H10)\n"
              "molecule 4: 2 atoms, probe (Q2)\n"
              "atom type 1: H, radius 1.100 Angstrom\n"
              "atom type 2: C, radius 1.700 Angstrom\n"
              "atom type 3: N, radius 1.550 Angstrom\n"
              "atom type 4: O, radius 1.520 Angstrom\n"
              "atom type 5: S, radius 1.800 Angstrom\n"
              "atom type 6: Q, radius 2.000 Angstrom\n");
}

// A readable file comes first in both cases, so the empty output shows that a later failure leaves
// no partial summary behind.
TEST(HostSummary, AFileThatFailsGivesOneLineAndStatusOne) {
    std::string dir = hostfiles::scratch_dir();
    std::string bad = hostfiles::write_file(dir + "/bad.state", "atype 1 C\nmolecule\natom 0 0 0 1 999\n");
    struct Case {
        std::string file, line;
    } cases[] = {
        {dir + "/none.pdb", "molhost: " + dir + "/none.pdb: cannot open: No such file or directory\n"},
        {bad, "molhost: " + bad + ":3: bad colour '999' (a 8-bit integer)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CommandRun r = run_summary({hostfiles::fixture("bromoform.xyz"), c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line);
    }
}

// Chains in the order of their first atom, each with its first and last residue and counts;
// a title's control characters as escapes, never raw on the terminal.
TEST(HostSummary, ChainsResiduesAndTitlesShownSafely) {
    std::string dir = hostfiles::scratch_dir();
    // Builds one fixed-column PDB record, so the field widths must stay as they are. The element
    // column takes the first letter of the name, which makes CA a carbon but suits one-letter
    // elements only.
    auto atom = [](int serial, const char* name, const char* residue, char chain, int number, char icode) {
        char line[100];
        std::snprintf(line, sizeof line, "ATOM  %5d %-4s %3s %c%4d%c   %8.3f%8.3f%8.3f  1.00  0.00           %c\n", serial,
                      name, residue, chain, number, icode, serial * 1.5, 0.0, 0.0, name[0]);
        return std::string(line);
    };
    // ESC ]0; up to BEL is the terminal sequence that sets a window title, so printing it raw
    // would act on the terminal.
    std::string text = "TITLE     BELL\x07 AND \x1b]0;ESCAPE\x07\n";
    // Atom 8 returns to chain A after B and the waters, and must join the first A group. Residue 2
    // with insertion code A counts apart from 2, giving PRO1, GLY2, GLY2A and ALA3: 4 residues, 5
    // atoms.
    text += atom(1, "N", "PRO", 'A', 1, ' ') + atom(2, "CA", "PRO", 'A', 1, ' ') + atom(3, "CA", "GLY", 'A', 2, ' ') +
            atom(4, "CA", "GLY", 'A', 2, 'A') + atom(5, "CA", "SER", 'B', 7, ' ') + atom(6, "O", "HOH", ' ', 101, ' ') +
            atom(7, "O", "HOH", ' ', 102, ' ') + atom(8, "CA", "ALA", 'A', 3, ' ');
    std::string path = hostfiles::write_file(dir + "/chains.pdb", text);
    CommandRun r = run_summary({path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // A chain of one residue shows a single name instead of a range, and counts of one take the
    // singular.
    EXPECT_EQ(r.out,
              "1 molecule, 8 atoms, 3 atom types\n"
              "molecule 1: 8 atoms, BELL\\x07 AND \\x1B]0;ESCAPE\\x07 (N C5 O2)\n"
              "  chain A: PRO1-ALA3, 4 residues, 5 atoms\n"
              "  chain B: SER7, 1 residue, 1 atom\n"
              "  no chain: HOH101-HOH102, 2 residues, 2 atoms\n"
              "atom type 1: N, radius 1.550 Angstrom\n"
              "atom type 2: C, radius 1.700 Angstrom\n"
              "atom type 3: O, radius 1.520 Angstrom\n");
}

}  // namespace
