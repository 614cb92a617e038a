// PDB and mmCIF files through gemmi: the same atoms and records as Open Babel's reading of the
// same files, one conformer of alternate locations, old-style columns, the first model, and
// every atom record that cannot be read told with its line.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "host/readers.h"
#include "tests/host_files_fixture.h"

namespace {

using hostfiles::fixture;

// Real PDB files as Debian ships them (pymol-data), with what each holds.
const char* const PYMOL_TESTS = "/usr/share/pymol/test/dat/";
const char* const PYMOL_DATA = "/usr/share/pymol/data/";

std::string pymol(const std::string& rel) { return (rel.rfind("test:", 0) == 0 ? PYMOL_TESTS + rel.substr(5) : PYMOL_DATA + rel); }

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

host::ReadResult read_gemmi(const std::string& path) {
    host::ReadLimits limits{size_t(host::MAX_HOST_ATOMS), host::RECORD_AREA_BYTES};
    host::ReadResult r;
    EXPECT_TRUE(host::read_with_gemmi(path, limits, r)) << r.error;
    return r;
}

host::ReadResult read_openbabel(const std::string& path) {
    host::ReadLimits limits{size_t(host::MAX_HOST_ATOMS), host::RECORD_AREA_BYTES};
    host::ReadResult r;
    EXPECT_TRUE(host::read_with_openbabel(path, limits, r)) << r.error;
    return r;
}

// Every atom that decides the host's records (element, and the float32 coordinates the atom
// blocks hold) and who it is, compared one by one; the types, radii, colours and placement are
// made from these by the one loader both readers feed.
void expect_same_atoms(const host::ReadResult& ours, const host::ReadResult& theirs, bool who_too) {
    ASSERT_EQ(ours.molecules.size(), 1u);
    ASSERT_EQ(theirs.molecules.size(), 1u);
    const auto& a = ours.molecules[0].atoms;
    const auto& b = theirs.molecules[0].atoms;
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("atom " + std::to_string(i + 1));
        EXPECT_EQ(a[i].atomic_number, b[i].atomic_number);
        ASSERT_EQ(float(a[i].x), float(b[i].x));
        ASSERT_EQ(float(a[i].y), float(b[i].y));
        ASSERT_EQ(float(a[i].z), float(b[i].z));
        if (!who_too) continue;
        EXPECT_EQ(a[i].serial, b[i].serial);
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].residue_name, b[i].residue_name);
        EXPECT_EQ(a[i].residue_number, b[i].residue_number);
        EXPECT_EQ(a[i].chain, b[i].chain);
    }
}

TEST(HostStructureFiles, PdbAtomsAreTheAtomsOpenBabelReads) {
    struct Case {
        std::string path;
        size_t atoms;
    } cases[] = {
        {testkit::source_path("data/default.pdb"), 24},
        {fixture("aspartame.pdb"), 39},
        {pymol("demo/1tii.pdb"), 5684},   // CRYST1, four chains and more
        {pymol("tut/1hpv.pdb"), 1631},    // identifiers in columns 73-80, no element column
        {pymol("demo/pept.pdb"), 107},
        {pymol("demo/il2.pdb"), 2084},    // no chains, hydrogens
        {pymol("chempy/water.pdb"), 648}, // short records: no occupancy, no element
        {pymol("test:names.pdb"), 86},
        {pymol("test:small02.pdb"), 36},
        {pymol("test:tiny.pdb"), 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host::ReadResult ours = read_gemmi(c.path), theirs = read_openbabel(c.path);
        ASSERT_EQ(ours.molecules.size(), 1u);
        EXPECT_EQ(ours.molecules[0].atoms.size(), c.atoms);
        expect_same_atoms(ours, theirs, true);
        EXPECT_EQ(ours.warnings, std::vector<std::string>{});
    }
}

// An AMBER file writes every name from column 13 and has no element column. Open Babel reads
// its protein as Ca, Cd, Ce, Ne, Nd, Og and Sg; the host reads each name by its first letter,
// and says so.
TEST(HostStructureFiles, NamesWrittenFromColumn13AreReadByTheirFirstLetter) {
    const std::string path = pymol("test:helix_amber.pdb");
    host::ReadResult r = read_gemmi(path);
    ASSERT_EQ(r.molecules.size(), 1u);
    const auto& atoms = r.molecules[0].atoms;
    ASSERT_EQ(atoms.size(), 392u);
    std::map<char, unsigned> by_letter = {{'C', 6}, {'H', 1}, {'N', 7}, {'O', 8}, {'S', 16}};
    for (const auto& a : atoms) {
        SCOPED_TRACE(a.name + " of " + a.residue);
        ASSERT_EQ(by_letter.count(a.name[0]), 1u);
        EXPECT_EQ(a.atomic_number, by_letter[a.name[0]]);
    }
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("written from column 13"), std::string::npos) << r.warnings[0];

    // A calcium ion of such a file stays one; a file with names in their columns keeps its
    // two-letter elements.
    std::string dir = hostfiles::scratch_dir();
    std::string ion = hostfiles::write_file(dir + "/ion.pdb",
        "ATOM      1 CA   ALA A   1       0.000   0.000   0.000  1.00  0.00\n"
        "ATOM      2 CB   ALA A   1       1.500   0.000   0.000  1.00  0.00\n"
        "HETATM    3 CA   CA  A 101       5.000   0.000   0.000  1.00  0.00\n"
        "HETATM    4 FE   HEM A 102       9.000   0.000   0.000  1.00  0.00\n");
    host::ReadResult i = read_gemmi(ion);
    ASSERT_EQ(i.molecules.size(), 1u);
    std::vector<unsigned> z;
    for (const auto& a : i.molecules[0].atoms) z.push_back(a.atomic_number);
    EXPECT_EQ(z, (std::vector<unsigned>{6, 6, 20, 26}));
    std::string standard = hostfiles::write_file(dir + "/standard.pdb",
        "ATOM      1  CA  ALA A   1       0.000   0.000   0.000  1.00  0.00\n"
        "HETATM    2 CA    CA A 101       5.000   0.000   0.000  1.00  0.00\n"
        "HETATM    3 FE   HEM A 102       9.000   0.000   0.000  1.00  0.00\n");
    host::ReadResult s = read_gemmi(standard);
    ASSERT_EQ(s.molecules.size(), 1u);
    z.clear();
    for (const auto& a : s.molecules[0].atoms) z.push_back(a.atomic_number);
    EXPECT_EQ(z, (std::vector<unsigned>{6, 20, 26}));
    EXPECT_EQ(s.warnings, std::vector<std::string>{});
}

}  // namespace
