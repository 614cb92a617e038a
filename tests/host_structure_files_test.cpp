// PDB and mmCIF files through gemmi: the same atoms and records as Open Babel's reading of the
// same files, one conformer of alternate locations, old-style columns, the first model, and
// every atom record that cannot be read told with its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include <zlib.h>

#include "host/core/text.h"  // extension
#include "host/readers/reading.h"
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

// gemmi's reader gives its atoms as the state holds them; here they are put as Open Babel's
// reader gives its own, to be held against them.
host::ReadResult read_gemmi(const std::string& path) {
    host::ReadLimits limits{size_t(host::MAX_HOST_ATOMS), host::RECORD_AREA_BYTES};
    host::ReadResult r;
    EXPECT_TRUE(host::read_with_gemmi(host::molecule_file(path), limits, r)) << r.error;
    EXPECT_TRUE(r.molecules.empty());
    for (const host::StateMolecule& sm : r.state_molecules) {
        host::ReadMolecule& m = r.molecules.emplace_back();
        m.title = sm.title;
        EXPECT_EQ(sm.atomic_numbers.size(), sm.atoms.size());
        for (size_t k = 0; k < sm.atoms.size(); ++k) {
            const host::Atom& a = sm.atoms[k];
            host::ReadAtom& ra = m.atoms.emplace_back();
            ra.x = a.x;
            ra.y = a.y;
            ra.z = a.z;
            ra.atomic_number = k < sm.atomic_numbers.size() ? sm.atomic_numbers[k] : 0;
            ra.name = a.name;
            ra.residue = a.residue;
            ra.residue_name = a.residue_name;
            ra.residue_number = a.residue_number;
            ra.insertion_code = a.insertion_code;
            ra.chain = a.chain;
            ra.serial = a.serial;
        }
    }
    r.state_molecules.clear();
    return r;
}

host::ReadResult read_openbabel(const std::string& path) {
    host::ReadLimits limits{size_t(host::MAX_HOST_ATOMS), host::RECORD_AREA_BYTES};
    host::ReadResult r;
    EXPECT_TRUE(host::read_with_openbabel(read_all(path), host::extension(path), limits, r)) << r.error;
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

    // Element columns that make a protein of metals are taken as written, and said.
    std::string metals = hostfiles::write_file(dir + "/metals.pdb",
        "ATOM      1  CA  ALA A   1       0.000   0.000   0.000  1.00  0.00          CA\n"
        "ATOM      2  SG  CYS A   2       3.000   0.000   0.000  1.00  0.00          SG\n"
        "ATOM      3  CD  GLU A   3       6.000   0.000   0.000  1.00  0.00          CD\n"
        "ATOM      4  CB  GLU A   3       9.000   0.000   0.000  1.00  0.00           C\n"
        "HETATM    5 ZN    ZN A 101      12.000   0.000   0.000  1.00  0.00          ZN\n");
    host::ReadResult m = read_gemmi(metals);
    ASSERT_EQ(m.molecules.size(), 1u);
    z.clear();
    for (const auto& a : m.molecules[0].atoms) z.push_back(a.atomic_number);
    EXPECT_EQ(z, (std::vector<unsigned>{20, 106, 48, 6, 30}));
    EXPECT_EQ(m.warnings, (std::vector<std::string>{
                              "3 atoms of amino-acid or nucleotide residues read as unusual elements (Ca 1, Cd 1, Sg 1), "
                              "the first at line 1 (CA of ALA1): check the file's element columns",
                          }));
}


// The atoms a PDB file holds by the rule of one conformer: every record without an alternate
// location, and of each atom's alternate locations (chain, residue number, insertion code,
// name) the first in the file. Read here from the columns, apart from the reader.
struct FileAtom {
    float x, y, z;
    std::string name;
};
std::vector<FileAtom> one_conformer(const std::string& text) {
    std::vector<FileAtom> atoms;
    std::set<std::string> placed;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
        if (line.rfind("END", 0) == 0) break;
        if (line[16] != ' ' && !placed.insert(line.substr(21, 6) + line.substr(12, 4)).second) continue;
        auto number = [&](size_t at) { return float(std::stod(line.substr(at, 8))); };
        std::string name = line.substr(12, 4);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        atoms.push_back({number(30), number(38), number(46), name});
    }
    return atoms;
}

// pymol-data's 3al1.pdb has CRYST1, an ANISOU record after every atom, and alternate locations
// A, B and C: 679 atom records, 491 atoms of one conformer. Open Babel kept all 679, three
// positions of some atoms on top of each other.
TEST(HostStructureFiles, OneConformerOfAlternateLocationsAndAnisouRecordsPassed) {
    const std::string path = pymol("test:3al1.pdb");
    std::vector<FileAtom> expected = one_conformer(read_all(path));
    ASSERT_EQ(expected.size(), 491u);
    host::ReadResult r = read_gemmi(path);
    ASSERT_EQ(r.molecules.size(), 1u);
    const auto& atoms = r.molecules[0].atoms;
    ASSERT_EQ(atoms.size(), expected.size());
    for (size_t i = 0; i < atoms.size(); ++i) {
        SCOPED_TRACE("atom " + std::to_string(i + 1));
        EXPECT_EQ(atoms[i].name, expected[i].name);
        EXPECT_EQ(float(atoms[i].x), expected[i].x);
        EXPECT_EQ(float(atoms[i].y), expected[i].y);
        EXPECT_EQ(float(atoms[i].z), expected[i].z);
    }
    EXPECT_EQ(r.molecules[0].title, "DESIGNED PEPTIDE ALPHA-1, RACEMIC P1BAR FORM");
    EXPECT_EQ(r.warnings, std::vector<std::string>{"one conformer is read: 188 other alternate locations left out"});
    EXPECT_EQ(read_openbabel(path).molecules.at(0).atoms.size(), 679u);
}

// A load: the atoms it holds, or the refusal.
struct Accounted {
    size_t loaded = 0;
    bool refused = false;
    std::string error;
    std::vector<std::string> warnings;
};
Accounted load_counted(const std::string& path) {
    Accounted a;
    host::HostState s = hostfiles::empty_state();
    a.refused = !host::load_molecule_file(path, s, a.error, &a.warnings);
    a.loaded = hostfiles::atom_total(s);
    return a;
}

// ATOM and HETATM records as gemmi knows them: by their first four letters.
size_t atom_records(const std::string& text) {
    size_t n = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string head = line.substr(0, 4);
        for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
        n += head == "ATOM" || head == "HETA";
    }
    return n;
}

// One real record of 1hpv.pdb (old-style columns) and one of 1tii.pdb (element column), cut
// at every column and blanked at every column, among the records before and after it.
TEST(HostStructureFiles, ACutOrBlankedRecordRefusesTheFileByItsLine) {
    std::string dir = hostfiles::scratch_dir();
    for (const std::string& source : {pymol("tut/1hpv.pdb"), pymol("demo/1tii.pdb")}) {
        std::istringstream in(read_all(source));
        std::vector<std::string> atoms;
        std::string line;
        while (std::getline(in, line) && atoms.size() < 12)
            if (line.rfind("ATOM", 0) == 0) atoms.push_back(line);
        const std::string record = atoms[5];
        auto file_with = [&](const std::string& changed) {
            std::string text;
            for (size_t i = 0; i < atoms.size(); ++i) text += (i == 5 ? changed : atoms[i]) + "\n";
            return text;
        };
        for (size_t col = 0; col <= record.size(); ++col) {
            for (int kind = 0; kind < 3; ++kind) {
                std::string changed = record;
                if (kind == 0) changed = record.substr(0, col);                               // cut
                else if (kind == 1 && col < record.size()) changed[col] = ' ';               // one column blank
                else if (kind == 2) changed = record.substr(0, col) + std::string(record.size() - col, ' ');  // blank to the end
                SCOPED_TRACE(source + ": '" + changed + "'");
                std::string path = hostfiles::write_file(dir + "/cut.pdb", file_with(changed));
                Accounted a = load_counted(path);
                // Coordinates end at column 54: a record cut or blanked to its end before then
                // refuses the file. (One blank column inside a coordinate refuses it where it
                // splits the number; one for its first or last digit leaves another number that
                // no reader can tell.)
                bool told = kind != 1 && col < 54;
                bool still_atom = changed.rfind("ATOM", 0) == 0;
                if (still_atom && told) {
                    EXPECT_TRUE(a.refused);
                }
                if (a.refused) {
                    EXPECT_EQ(a.error.rfind(path + ":6: the ATOM record", 0), 0u) << a.error;
                    EXPECT_NE(a.error.find("; nothing was loaded"), std::string::npos) << a.error;
                    EXPECT_EQ(a.loaded, 0u);
                    EXPECT_EQ(a.warnings, std::vector<std::string>{});
                } else {
                    EXPECT_EQ(a.loaded, atom_records(file_with(changed)));
                }
            }
        }
    }
}

// A real file cut at many byte offsets: nothing crashes, and every atom record is loaded, or
// the file is refused by the line of its last record, cut inside its coordinates.
TEST(HostStructureFiles, AFileCutAnywhereLoadsEveryAtomOrIsRefusedByItsLastLine) {
    std::string dir = hostfiles::scratch_dir();
    // With alternate locations: a cut record of another conformer refuses the file too.
    {
        std::string text = read_all(pymol("test:3al1.pdb"));
        size_t at = text.find("ATOM     12  CB BGLU A 101");
        ASSERT_NE(at, std::string::npos);
        text.replace(at + 30, 24, "");
        // The cut record was an other conformer: the file is refused all the same, by its line.
        const size_t line = size_t(std::count(text.begin(), text.begin() + long(at), '\n')) + 1;
        Accounted a = load_counted(hostfiles::write_file(dir + "/3al1-cut.pdb", text));
        EXPECT_TRUE(a.refused);
        EXPECT_EQ(a.loaded, 0u);
        EXPECT_EQ(a.error.rfind(dir + "/3al1-cut.pdb:" + std::to_string(line) + ": the ATOM record", 0), 0u) << a.error;
        EXPECT_EQ(a.error.substr(a.error.size() - 20), "; nothing was loaded") << a.error;
    }
    const std::string text = read_all(pymol("tut/1hpv.pdb"));
    const size_t first_atom = text.find("\nATOM") + 1;
    for (size_t at = 1; at < text.size(); at += at < first_atom + 2000 ? 7 : 997) {
        SCOPED_TRACE("cut at byte " + std::to_string(at));
        const std::string cut = text.substr(0, at);
        std::string path = hostfiles::write_file(dir + "/cut.pdb", cut);
        Accounted a = load_counted(path);
        size_t records = atom_records(cut);
        if (a.refused) {
            // No atoms at all, or the last record, cut inside its coordinates.
            EXPECT_EQ(a.loaded, 0u);
            const size_t last_line = size_t(std::count(cut.begin(), cut.end(), '\n')) + 1;
            EXPECT_TRUE(a.error.find("no atoms") != std::string::npos ||
                        a.error.rfind(path + ":" + std::to_string(last_line) + ": the ", 0) == 0)
                << a.error;
        } else {
            EXPECT_EQ(a.loaded, records);
        }
    }
}

// A record that cannot be read whole refuses the file with its line and nothing else said;
// an element that cannot be told is a warning, and the file loads.
TEST(HostStructureFiles, RecordsThatCannotBeReadRefuseTheFileByLine) {
    std::string dir = hostfiles::scratch_dir();
    const char* good = "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N";
    std::string four;
    for (int i = 0; i < 4; ++i) four += std::string(good) + "\n";
    struct Case {
        std::string record, error;  // the fifth line, after four good ones
    } cases[] = {
        {"ATOM      5  CA  ALA A   1      11.104   6.134", "5: the ATOM record ends at column 46, before its coordinates end (column 54)"},
        {"ATOM      6  CA  ALA A   1      11.104     abc  -6.504  1.00  0.00           C",
         "5: the ATOM record's y coordinate 'abc' (columns 39-46) is not a number"},
        {"ATOM      7  CA  ALA A   1                        -6.504  1.00  0.00           C",
         "5: the ATOM record has no x coordinate (columns 31-38)"},
        {"HETATM    8  O   HOH A   2       1.0     2.0     3.0", "5: the HETATM record ends at column 52, before its coordinates end (column 54)"},
        {"HETATM", "5: the HETATM record ends at column 6, before its coordinates end (column 54)"},
    };
    host::HostState s = hostfiles::empty_state();
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        std::string path = hostfiles::write_file(dir + "/told.pdb", four + c.record + "\n" + good + "\n");
        std::vector<std::string> warnings;
        EXPECT_FALSE(host::load_molecule_file(path, s, error, &warnings));
        EXPECT_EQ(error, path + ":" + c.error + "; nothing was loaded");
        EXPECT_EQ(warnings, std::vector<std::string>{});
        EXPECT_EQ(hostfiles::atom_total(s), 0u);
    }

    std::string text = four;
    text += "ATOM     13  Q1  ALA A   1      11.104   6.134  -6.504  1.00  0.00           Q\n";    // unknown element
    text += "ATOM     14      ALA A   1      11.104   6.134  -6.504  1.00  0.00\n";                // no name, no element
    std::string path = hostfiles::write_file(dir + "/elements.pdb", text);
    std::vector<std::string> warnings;
    ASSERT_TRUE(host::load_molecule_file(path, s, error, &warnings)) << error;
    EXPECT_EQ(hostfiles::atom_total(s), 6u);
    EXPECT_EQ(warnings, (std::vector<std::string>{
        path + ":5: no element known by 'Q' in columns 77-78; read as a dummy atom (Xx)",
        path + ":6: no element known by atom name '' (no element in columns 77-78); read as a dummy atom (Xx)",
    }));

    // Without a record that can be read, nothing is loaded.
    std::string none = hostfiles::write_file(dir + "/none.pdb", "ATOM      5  CA  ALA A   1      11.104   6.134\n");
    EXPECT_FALSE(host::load_molecule_file(none, s, error));
    EXPECT_EQ(error, none + ":1: the ATOM record ends at column 46, before its coordinates end (column 54); nothing was loaded");
    EXPECT_EQ(hostfiles::atom_total(s), 6u);
}

TEST(HostStructureFiles, ACoordinateThatIsNoNumberRefusesTheFile) {
    std::string dir = hostfiles::scratch_dir();
    struct Case {
        std::string name, text, error;
    } cases[] = {
        // The outline of the file refuses what it can place on a line; the host's own check,
        // after any reader, the rest (a number past float32).
        {"nan.xyz", "2\nnan\nC 0 0 0\nC nan 0 0\n", ":4: atom line: its x coordinate 'nan' is not a number; nothing was loaded"},
        {"inf.xyz", "2\ninf\nC 0 0 inf\nC 0 0 0\n", ":3: atom line: its z coordinate 'inf' is not a number; nothing was loaded"},
        {"huge.xyz", "1\nhuge\nC 1e39 0 0\n", ": atom 1: coordinate is not a number; nothing was loaded"},  // no float32
        {"two.xyz", "1\nfirst\nC 0 0 0\n1\nsecond\nO 0 -nan 0\n",
         ":6: atom line: its y coordinate '-nan' is not a number; nothing was loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = hostfiles::write_file(dir + "/" + c.name, c.text);
        host::HostState s = hostfiles::empty_state();
        std::string error;
        EXPECT_FALSE(host::load_molecule_file(path, s, error));
        EXPECT_EQ(error, path + c.error);
        EXPECT_TRUE(s.molecules.empty());
    }
    // In a PDB record, "nan" is no number of the coordinate columns: the record refuses the file.
    std::string pdb = hostfiles::write_file(dir + "/nan.pdb",
        "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N\n"
        "ATOM      2  CA  ALA A   1         nan   6.134  -6.504  1.00  0.00           C\n");
    Accounted a = load_counted(pdb);
    EXPECT_TRUE(a.refused);
    EXPECT_EQ(a.loaded, 0u);
    EXPECT_EQ(a.error, pdb + ":2: the ATOM record's x coordinate 'nan' (columns 31-38) is not a number; nothing was loaded");
}

TEST(HostStructureFiles, TitlesAndTheFirstModel) {
    std::string dir = hostfiles::scratch_dir();
    const char* atom = "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N\n";
    std::string path = hostfiles::write_file(dir + "/models.pdb",
        std::string("TITLE     TWO MODELS \x1b[31mRED\x1b[0m\nTITLE    2 AND A SECOND LINE\nMODEL        1\n") + atom + atom +
        "ENDMDL\nMODEL        2\n" + atom + atom + atom + "ENDMDL\nEND\n" + atom);
    host::HostState s = hostfiles::empty_state();
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(host::load_molecule_file(path, s, error, &warnings)) << error;
    ASSERT_EQ(s.molecules.size(), 1u);
    EXPECT_EQ(s.molecules[0].atoms.size(), 2u);
    EXPECT_EQ(s.molecules[0].title, "TWO MODELS \x1b[31mRED\x1b[0m AND A SECOND LINE");
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            path + ": the first model is read; 3 atom records of later models are not",
                            path + ": 1 atom record after the END record is not read",
                        }));
    std::string shown = host::summary(s);
    EXPECT_NE(shown.find("2 atoms, TWO MODELS \\x1B[31mRED\\x1B[0m AND A SECOND LINE (N2)\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);

    // A title in quotes keeps them.
    std::string quoted = hostfiles::write_file(dir + "/quoted.pdb", std::string("TITLE     'QUOTED' TITLE\n") + atom);
    host::HostState q = hostfiles::empty_state();
    ASSERT_TRUE(host::load_molecule_file(quoted, q, error)) << error;
    EXPECT_EQ(q.molecules[0].title, "'QUOTED' TITLE");

    // Without a TITLE record, the molecule is named after the file.
    std::string plain = hostfiles::write_file(dir + "/plain.pdb", atom);
    host::HostState t = hostfiles::empty_state();
    ASSERT_TRUE(host::load_molecule_file(plain, t, error)) << error;
    EXPECT_EQ(t.molecules[0].title, "plain.pdb");
}

// The molhost binary on a file with a cut record: nothing loaded, one line with the record.
TEST(HostStructureFiles, ACutRecordRefusesTheFileInOneLine) {
    std::string dir = hostfiles::scratch_dir();
    std::string text = read_all(pymol("tut/1hpv.pdb"));
    size_t at = text.find("ATOM      2  CA  PRO A   1");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 80, "ATOM      2  CA  PRO A   1      12.941  39.4");
    std::string path = hostfiles::write_file(dir + "/1hpv-cut.pdb", text);
    size_t line = size_t(std::count(text.begin(), text.begin() + long(at), '\n')) + 1;
    testkit::Outcome o = testkit::run(testkit::binary_path("bin/molhost"), {"summary", path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "molhost: " + path + ":" + std::to_string(line) +
                         ": the ATOM record ends at column 44, before its coordinates end (column 54); nothing was loaded\n");
}

// A gzipped PDB file reads as its text; a cut one is refused.
TEST(HostStructureFiles, GzippedFiles) {
    std::string dir = hostfiles::scratch_dir();
    const std::string text = read_all(pymol("tut/1hpv.pdb"));
    std::string packed = dir + "/1hpv.pdb.gz";
    gzFile f = gzopen(packed.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, text.data(), unsigned(text.size())), int(text.size()));
    ASSERT_EQ(gzclose(f), Z_OK);
    expect_same_atoms(read_gemmi(packed), read_gemmi(pymol("tut/1hpv.pdb")), true);

    std::string whole = read_all(packed);
    std::string cut = hostfiles::write_file(dir + "/cut.pdb.gz", whole.substr(0, whole.size() / 2));
    host::HostState s = hostfiles::empty_state();
    std::string error;
    EXPECT_FALSE(host::load_molecule_file(cut, s, error));
    EXPECT_EQ(error, cut + ": a compressed file that cannot be unpacked (unexpected end of file)");
    EXPECT_TRUE(s.molecules.empty());

    // One member is unpacked in one piece; the text of several members one after the other, a
    // member with bytes after it, a file unpacked by what it holds whatever its name, and one
    // whose check of its data fails read as zlib reads them.
    auto packed_text = [](const std::string& t) {
        std::string out(compressBound(uLong(t.size())) + 64, '\0');
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(t.data()));
        z.avail_in = uInt(t.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    const size_t half = text.find('\n', text.size() / 2) + 1;
    std::string bad_check = whole;
    bad_check[bad_check.size() - 6] ^= 1;
    const std::string same[] = {
        hostfiles::write_file(dir + "/members.pdb.gz", packed_text(text.substr(0, half)) + packed_text(text.substr(half))),
        hostfiles::write_file(dir + "/trailing.pdb.gz", whole + "not gzip"),
        hostfiles::write_file(dir + "/unnamed.pdb", whole),
        hostfiles::write_file(dir + "/plain.pdb.gz", text),
    };
    for (const std::string& path : same) {
        SCOPED_TRACE(path);
        expect_same_atoms(read_gemmi(path), read_gemmi(pymol("tut/1hpv.pdb")), true);
    }
    const std::string bad = hostfiles::write_file(dir + "/check.pdb.gz", bad_check);
    EXPECT_FALSE(host::load_molecule_file(bad, s, error));
    EXPECT_EQ(error, bad + ": a compressed file that cannot be unpacked (incorrect data check)");
}

// Gzip's bytes given in memory (standard input) read as the file of the same bytes reads
// through zlib: in one member or two, with bytes after the last member left aside, and refused
// alike when cut short.
TEST(HostStructureFiles, GzippedBytesInMemoryReadAsTheFileOfThem) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string text = read_all(pymol("tut/1hpv.pdb"));
    auto packed = [&](const std::string& t) {
        const std::string path = dir + "/packing.gz";
        gzFile f = gzopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(gzwrite(f, t.data(), unsigned(t.size())), int(t.size()));
        EXPECT_EQ(gzclose(f), Z_OK);
        return read_all(path);
    };
    const std::string whole = packed(text);
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"one member", whole, true},
        {"two members", packed(text.substr(0, text.size() / 3)) + packed(text.substr(text.size() / 3)), true},
        {"bytes after the last member", whole + "not gzip at all\n", true},
        {"cut short", whole.substr(0, whole.size() / 2), false},
    };
    host::HostState plain = hostfiles::empty_state();
    std::string error;
    ASSERT_TRUE(host::load_molecule_file(pymol("tut/1hpv.pdb"), plain, error)) << error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = hostfiles::write_file(dir + "/given.pdb.gz", c.bytes);
        host::HostState by_file = hostfiles::empty_state(), in_memory = hostfiles::empty_state();
        std::string file_error, memory_error;
        const bool file_loads = host::load_molecule_file(file, by_file, file_error);
        const bool memory_loads = host::load_molecule(host::molecule_bytes(c.bytes, "pdb"), in_memory, memory_error);
        EXPECT_EQ(file_loads, c.loads) << file_error;
        EXPECT_EQ(memory_loads, c.loads) << memory_error;
        if (c.loads) {
            // The same molecule, named after each file (the bytes in memory as standard input).
            auto untitled = [](host::HostState st) {
                for (host::Molecule& m : st.molecules) m.title.clear();
                return host::summary(st);
            };
            EXPECT_EQ(untitled(by_file), untitled(plain));
            EXPECT_EQ(untitled(in_memory), untitled(plain));
            EXPECT_EQ(in_memory.molecules.at(0).title, "stdin");
        } else {
            EXPECT_EQ(file_error, file + ": a compressed file that cannot be unpacked (unexpected end of file)");
            EXPECT_EQ(memory_error, "standard input: a compressed file that cannot be unpacked (unexpected end of file)");
        }
    }
}

}  // namespace
