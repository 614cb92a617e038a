// molhost measure with the real measure child on real molecules (CML files of Debian's
// chemical-structures package, /usr/share/chemical-structures), checked against Open Babel's
// own distances, bond angles and torsion angles of the same atoms.
#include <gtest/gtest.h>

#include <openbabel/atom.h>
#include <openbabel/bond.h>
#include <openbabel/mol.h>
#include <openbabel/obconversion.h>
#include <openbabel/obiter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testkit.h"

namespace {

const std::string STRUCTURES = "/usr/share/chemical-structures/";

using testkit::Outcome;

Outcome molhost(const std::vector<std::string>& args) {
    if (access(testkit::binary_path("bin/measure").c_str(), X_OK) != 0) {
        ADD_FAILURE() << "measure must be built beside the tests";
        return {};
    }
    // The program's lines as it shows them, without the atoms before each.
    std::vector<std::string> all = {"measure", "--plain"};
    all.insert(all.end(), args.begin(), args.end());
    return testkit::run(testkit::binary_path("bin/molhost"), all);
}

bool read_molecule(const std::string& path, OpenBabel::OBMol& mol) {
    OpenBabel::OBConversion conv;
    if (!conv.SetInFormat("cml")) return false;
    return conv.ReadFile(&mol, path) && mol.NumAtoms() > 0;
}

std::string atom(unsigned idx) { return "1:" + std::to_string(idx); }

// One measurement asked of molhost, and Open Babel's value for it.
struct Expected {
    std::string option;
    std::vector<unsigned> atoms;  // Open Babel's 1-based indices, the file's atom order
    double value;
};

// Every k-th element, so that a large molecule adds a bounded number of measurements.
template <class T>
std::vector<T> spread(const std::vector<T>& all, size_t most) {
    if (all.size() <= most) return all;
    std::vector<T> out;
    for (size_t i = 0; i < most; ++i) out.push_back(all[i * all.size() / most]);
    return out;
}

std::vector<Expected> geometry_of(OpenBabel::OBMol& mol) {
    using namespace OpenBabel;
    std::vector<Expected> bonds, angles, torsions;
    FOR_BONDS_OF_MOL(b, mol) {
        OBAtom* a = b->GetBeginAtom();
        OBAtom* c = b->GetEndAtom();
        bonds.push_back({"--distance", {a->GetIdx(), c->GetIdx()}, a->GetDistance(c)});
    }
    FOR_ATOMS_OF_MOL(v, mol) {
        std::vector<OBAtom*> nb;
        FOR_NBORS_OF_ATOM(n, &*v) nb.push_back(&*n);
        for (size_t i = 0; i < nb.size(); ++i)
            for (size_t j = i + 1; j < nb.size(); ++j) {
                double angle = mol.GetAngle(nb[i], &*v, nb[j]);
                if (angle > 179.0) continue;  // Open Babel stops short of a straight angle
                angles.push_back({"--angle", {nb[i]->GetIdx(), v->GetIdx(), nb[j]->GetIdx()}, angle});
            }
    }
    FOR_BONDS_OF_MOL(b, mol) {
        OBAtom* p2 = b->GetBeginAtom();
        OBAtom* p3 = b->GetEndAtom();
        FOR_NBORS_OF_ATOM(p1, p2) {
            if (&*p1 == p3) continue;
            FOR_NBORS_OF_ATOM(p4, p3) {
                if (&*p4 == p2 || &*p4 == &*p1) continue;
                if (mol.GetAngle(&*p1, p2, p3) > 175 || mol.GetAngle(p2, p3, &*p4) > 175) continue;  // no plane
                torsions.push_back({"--torsion", {p1->GetIdx(), p2->GetIdx(), p3->GetIdx(), p4->GetIdx()},
                                    mol.GetTorsion(&*p1, p2, p3, &*p4)});
            }
        }
    }
    // Taken in turns, so the three options stand mixed on the command line.
    const std::vector<Expected> lists[3] = {spread(bonds, 15), spread(angles, 15), spread(torsions, 15)};
    std::vector<Expected> all;
    for (size_t i = 0; i < 15; ++i)
        for (const auto& l : lists)
            if (i < l.size()) all.push_back(l[i]);
    return all;
}

// The printed number of a result line ("BOND ANGLE = 109.5 DEGREES" -> 109.5).
bool number_in(const std::string& line, double& v) {
    size_t eq = line.find(" = ");
    return eq != std::string::npos && std::sscanf(line.c_str() + eq + 3, "%lf", &v) == 1;
}

TEST(MeasureEndToEnd, AgreesWithOpenBabelOnRealMolecules) {
    const char* files[] = {"amino_acids/L-phenylalanine.cml", "drugs/diazepam.cml", "carbohydrates/d-allose.cml",
                           "peptides/aspartame.cml", "alkanes/2-methylheptane.cml"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const std::string path = STRUCTURES + f;
        OpenBabel::OBMol mol;
        ASSERT_TRUE(read_molecule(path, mol)) << "cannot read " << path;
        const std::vector<Expected> expected = geometry_of(mol);
        ASSERT_GT(expected.size(), 10u);

        std::vector<std::string> args{path};
        for (const auto& e : expected) {
            args.push_back(e.option);
            for (unsigned i : e.atoms) args.push_back(atom(i));
        }
        Outcome r = molhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = r.lines();
        ASSERT_EQ(lines.size(), expected.size()) << r.out << r.err;

        for (size_t k = 0; k < expected.size(); ++k) {
            const Expected& e = expected[k];
            std::string which = e.option;
            for (unsigned i : e.atoms) which += " " + atom(i);
            SCOPED_TRACE(which + " -> " + lines[k]);
            double shown = 0;
            ASSERT_TRUE(number_in(lines[k], shown));
            if (e.option == "--distance") {
                EXPECT_EQ(lines[k].rfind("DISTANCE = ", 0), 0u);
                // Three decimals; float32 coordinates add far less than the last digit.
                EXPECT_NEAR(shown, e.value, 0.0005 + 2e-5);
            } else if (e.option == "--angle") {
                EXPECT_EQ(lines[k].rfind("BOND ANGLE = ", 0), 0u);
                EXPECT_NEAR(shown, e.value, 0.05 + 0.005);
            } else {
                EXPECT_EQ(lines[k].rfind("TORSION ANGLE = ", 0), 0u);
                // Planes within the near-parallel band (cosine beyond 0.9999, about 0.81 degrees)
                // show as exactly 0.0 or 180.0.
                const double band = std::acos(0.9999) * 180 / M_PI;
                double want = e.value;
                if (std::fabs(want) < band) want = 0.0;
                if (std::fabs(want) > 180 - band) want = 180.0;
                double diff = std::remainder(shown - want, 360.0);
                EXPECT_NEAR(diff, 0.0, 0.05 + 0.01) << "Open Babel: " << e.value;
            }
        }
    }
}

TEST(MeasureEndToEnd, MoleculesOfTwoFilesMeetInTheCommonFrame) {
    // The same molecule twice: the second file stands beside the first, moved along x only;
    // a further move of 4 Angstrom in y makes the distance between twin atoms the hypotenuse.
    const std::string path = STRUCTURES + "amino_acids/L-phenylalanine.cml";
    Outcome beside = molhost({path, path, "--distance", "1:5", "2:5", "--distance", "1:1", "2:1", "--angle", "2:1", "2:2", "2:3"});
    Outcome moved = molhost({path, path, "--translate", "2:0,4,0", "--distance", "1:5", "2:5", "--distance", "1:1", "2:1",
                         "--angle", "2:1", "2:2", "2:3"});
    ASSERT_EQ(beside.status, 0) << beside.err;
    ASSERT_EQ(moved.status, 0) << moved.err;
    ASSERT_EQ(beside.lines().size(), 3u);
    ASSERT_EQ(moved.lines().size(), 3u);
    for (int k = 0; k < 2; ++k) {
        double apart = 0, after = 0;
        ASSERT_TRUE(number_in(beside.lines()[k], apart));
        ASSERT_TRUE(number_in(moved.lines()[k], after));
        EXPECT_GT(apart, 1.0);
        EXPECT_NEAR(after, std::hypot(apart, 4.0), 0.002);
    }
    // Every atom moved by the same translation: twin atoms stand equally far apart.
    double first = 0, second = 0;
    ASSERT_TRUE(number_in(beside.lines()[0], first));
    ASSERT_TRUE(number_in(beside.lines()[1], second));
    EXPECT_NEAR(first, second, 0.0015);
    EXPECT_EQ(beside.lines()[2], moved.lines()[2]);   // angles within a molecule do not move

    OpenBabel::OBMol mol;
    ASSERT_TRUE(read_molecule(path, mol));
    double angle = mol.GetAngle(mol.GetAtom(1), mol.GetAtom(2), mol.GetAtom(3));
    double shown = 0;
    ASSERT_TRUE(number_in(moved.lines()[2], shown));
    EXPECT_NEAR(shown, angle, 0.055);
}

TEST(MeasureEndToEnd, PicksByElementNameAndTheTranscript) {
    const std::string path = STRUCTURES + "alcohols/methanol.cml";
    Outcome by_number = molhost({path, "--distance", "1:1", "1:2"});
    OpenBabel::OBMol mol;
    ASSERT_TRUE(read_molecule(path, mol));
    // Methanol has one C and one O: their names pick them.
    unsigned c = 0, o = 0;
    FOR_ATOMS_OF_MOL(a, mol) {
        if (a->GetAtomicNum() == 6) c = a->GetIdx();
        if (a->GetAtomicNum() == 8) o = a->GetIdx();
    }
    ASSERT_TRUE(c && o);
    Outcome by_name = molhost({path, "--distance", "1:C", "1:o", "--transcript"});
    Outcome by_index = molhost({path, "--distance", atom(c), atom(o)});
    ASSERT_EQ(by_name.status, 0) << by_name.err;
    ASSERT_EQ(by_index.status, 0) << by_index.err;
    ASSERT_FALSE(by_index.lines().empty());
    EXPECT_EQ(by_name.lines().at(0), by_index.lines()[0]);
    char want[64];
    std::snprintf(want, sizeof want, "DISTANCE = %.3f ANGSTROMS", mol.GetAtom(c)->GetDistance(mol.GetAtom(o)));
    EXPECT_EQ(by_index.lines()[0], want);
    // The transcript shows the marks set on the picks and their removal after the measurement.
    EXPECT_NE(by_name.out.find("[mark 10 on molecule"), std::string::npos);
    EXPECT_NE(by_name.out.find("[mark 11 on molecule"), std::string::npos);
    EXPECT_NE(by_name.out.find("[unmark molecule"), std::string::npos);
    EXPECT_NE(by_name.out.find("[5,16] DISTANCE = "), std::string::npos);
}

TEST(MeasureEndToEnd, PicksByAtomNameWithinAResidue) {
    // A hand-made Ala-Gly fragment with PDB atom names and element columns.
    const char* pdb =
        "ATOM      1  N   ALA A   1      -0.677  -1.230  -0.491  1.00  0.00           N\n"
        "ATOM      2  CA  ALA A   1      -0.001   0.064  -0.491  1.00  0.00           C\n"
        "ATOM      3  C   ALA A   1       1.499  -0.110  -0.491  1.00  0.00           C\n"
        "ATOM      4  O   ALA A   1       2.030  -1.227  -0.502  1.00  0.00           O\n"
        "ATOM      5  CB  ALA A   1      -0.509   0.856   0.727  1.00  0.00           C\n"
        "ATOM      6  N   GLY A   2       2.250   0.989  -0.479  1.00  0.00           N\n"
        "ATOM      7  CA  GLY A   2       3.700   0.900  -0.470  1.00  0.00           C\n"
        "ATOM      8  C   GLY A   2       4.250   2.320  -0.460  1.00  0.00           C\n"
        "ATOM      9  O   GLY A   2       3.500   3.290  -0.455  1.00  0.00           O\n"
        "END\n";
    char path[] = "/tmp/measure_dipeptide_XXXXXX.pdb";
    int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, pdb, std::strlen(pdb)), ssize_t(std::strlen(pdb)));
    close(fd);

    Outcome named = molhost({path, "--distance", "1:CA:ALA1", "1:CA:GLY2", "--angle", "1:N:GLY2", "1:ca:gly2", "1:C:GLY2",
                             "--distance", "1:CB", "1:CA:ALA1"});
    Outcome numbered = molhost({path, "--distance", "1:2", "1:7", "--angle", "1:6", "1:7", "1:8", "--distance", "1:5", "1:2"});
    Outcome ambiguous = molhost({path, "--distance", "1:CA", "1:CB"});
    unlink(path);

    ASSERT_EQ(named.status, 0) << named.err;
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    EXPECT_EQ(named.lines(), numbered.lines());
    ASSERT_EQ(named.lines().size(), 3u);
    const double ca_ca = std::hypot(3.700 + 0.001, 0.900 - 0.064, -0.470 + 0.491);
    char want[64];
    std::snprintf(want, sizeof want, "DISTANCE = %.3f ANGSTROMS", ca_ca);
    EXPECT_EQ(named.lines()[0], want);

    EXPECT_EQ(ambiguous.status, 1);
    EXPECT_NE(ambiguous.err.find("2 atoms named CA"), std::string::npos) << ambiguous.err;
    EXPECT_NE(ambiguous.err.find("add the residue"), std::string::npos) << ambiguous.err;
}

TEST(MeasureEndToEnd, BadPicksAreOneLineErrors) {
    const std::string path = STRUCTURES + "alcohols/methanol.cml";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{path, "--distance", "1:1", "1:7"}, "there is no atom 7"},
        {{path, "--distance", "1:0", "1:1"}, "there is no atom 0"},
        {{path, "--distance", "2:1", "1:1"}, "there is no molecule 2"},
        {{path, "--angle", "1:1", "1:2", "1-3"}, "malformed pick '1-3'"},
        {{path, "--torsion", "1:1", "1:2", "1:3", "1:"}, "malformed pick '1:'"},
        {{path, "--distance", "1:1", "1:Zn"}, "no atom named Zn"},
        {{path, "--distance", "1:1", "1:H"}, "atoms named H"},
        {{path, "--translate", "1:1,x,0", "--distance", "1:1", "1:2"}, "not a number"},
        {{path, "--translate", "1:90,0,0", "--distance", "1:1", "1:2"}, "world units"},
        {{"--distance", "1:1", "1:2"}, "the host holds 0 molecules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Outcome r = molhost(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(MeasureEndToEnd, SessionsAndTheProgramsOwnBehaviour) {
    const std::string path = STRUCTURES + "alcohols/methanol.cml";
    char dir[] = "/tmp/measure_session_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    auto session = [&](const std::string& name, const std::string& text) {
        std::string p = std::string(dir) + "/" + name;
        std::ofstream(p) << text;
        return p;
    };
    // Picks of an atom past the molecule's end and of a molecule the host does not have are
    // ignored by the program, which asks again; the session then picks real atoms.
    Outcome ignored = molhost({path, "--session",
                           session("ignored.txt", "choose 1\npick 1:40\npick 3:1\npick 1:1\npick 1:2\ncancel\nleave\n")});
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    Outcome plain = molhost({path, "--distance", "1:1", "1:2"});
    ASSERT_EQ(plain.lines().size(), 1u);
    EXPECT_EQ(ignored.lines(), plain.lines());
    EXPECT_NE(ignored.err.find("no molecule 3"), std::string::npos) << ignored.err;

    // A pick in a molecule segment that the table does not hold: the program's failure exit.
    Outcome failed = molhost({path, "--session", session("unknown.txt", "choose 1\ninput 0 4660 0 0\n")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("PC-GENERIC-F-NULL_PTR"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("MEASURE"), std::string::npos) << failed.err;

    // A malformed pick in a session file: one clear line, the program never started.
    Outcome malformed = molhost({path, "--session", session("bad.txt", "choose 1\npick one:two\n")});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_NE(malformed.err.find("bad.txt:2"), std::string::npos) << malformed.err;
    EXPECT_EQ(std::count(malformed.err.begin(), malformed.err.end(), '\n'), 1) << malformed.err;

    // No molecules: the program ends normally with its notice, but nothing was measured.
    Outcome none = molhost({"--session", session("none.txt", "choose 1\n")});
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_TRUE(none.lines().empty());
    EXPECT_EQ(none.err, "No Molecules Available\nmolhost: nothing measured: the host holds no molecules\n");

    for (const char* f : {"ignored.txt", "unknown.txt", "bad.txt", "none.txt"}) unlink((std::string(dir) + "/" + f).c_str());
    rmdir(dir);
}

}  // namespace
