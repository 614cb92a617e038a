// Chemistry files into the host state: formats, atom types and colours by element, placement
// inside the world units, and every refusal.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "tests/host_files_fixture.h"
#include "host/readers/readers.h"
#include "host/core/placement.h"
#include "host/run/inputs.h"

namespace {

using hostfiles::fixture;

// The largest int16 translation, 32767 world units at 400 to the Angstrom: 81.9175 Angstrom to
// either side of the origin, so 163.835 from edge to edge.
constexpr double WORLD_LIMIT = 32767.0 / 400.0;

// Starts inside out, so the first sphere sets both bounds on each axis. A box of no atoms keeps lo
// above hi.
struct Box {
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
};

// Spheres of molecules [first, last) in the common frame (the loader's transforms hold no
// turn, only a translation).
Box spheres(const host::HostState& s, size_t first, size_t last) {
    Box b;
    for (size_t i = first; i < last; ++i) {
        const auto& m = s.molecules[i];
        for (const auto& a : m.atoms) {
            // Atom types count from 1. A type of 0 would wrap to a huge index here, and at()
            // throws instead of reading past the table.
            double r = s.atom_types.at(size_t(a.type - 1)).radius;
            // Atom coordinates are in Angstrom and translations in world units, so a translation
            // of -400 moves an atom 1 Angstrom to the left. Without the division the two could not
            // be added.
            double p[3] = {a.x + m.transform.translation[0] / 400.0, a.y + m.transform.translation[1] / 400.0,
                           a.z + m.transform.translation[2] / 400.0};
            for (int c = 0; c < 3; ++c) {
                b.lo[c] = std::min(b.lo[c], p[c] - r);
                b.hi[c] = std::max(b.hi[c], p[c] + r);
            }
        }
    }
    return b;
}

// Holds the loader against a count taken apart from it, molecule by molecule, then checks the
// numbering of the molecules and that each atom's type is the one of its own element.
TEST(HostMoleculeFiles, EveryFormatGivesTheAtomsObabelCounts) {
    struct Case {
        std::string path;
    } cases[] = {
        {fixture("aspartame.pdb")},
        {fixture("aspartame.sdf")},
        {fixture("aspartame.mol2")},
        {fixture("aspartame.xyz")},
        {fixture("three.sdf")},
        {hostfiles::package_file("peptides/aspartame.cml")},
        {hostfiles::package_file("polycyclic_aromatics/caffeine.cml")},
        {testkit::source_path("data/default.pdb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // One count per molecule. An empty list stops the test here, as there would be nothing to
        // hold the loader against.
        std::vector<size_t> expected = hostfiles::obabel_atom_counts(c.path);
        ASSERT_FALSE(expected.empty()) << "obabel read nothing";
        host::HostState s = hostfiles::empty_state();
        std::string error;
        ASSERT_TRUE(host::load_molecule_file(c.path, s, error)) << error;
        ASSERT_EQ(s.molecules.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const host::Molecule& m = s.molecules[i];
            EXPECT_EQ(m.atoms.size(), expected[i]);
            // Ids count from 1 in the order of the file, while the vector counts from 0.
            EXPECT_EQ(m.mol_id, int16_t(i + 1));
            EXPECT_EQ(m.mol_seg, 0);  // the host chooses it with the records
            for (const host::Atom& a : m.atoms) {
                // These two are ASSERTs because the next line indexes the table with the type: one
                // out of range must end the test before that read.
                ASSERT_GE(a.type, 1);
                ASSERT_LE(size_t(a.type), s.atom_types.size());
                EXPECT_EQ(s.atom_types[size_t(a.type - 1)].element, a.element);
            }
        }
        // One type per element, never two.
        std::map<std::string, int> seen;
        // The map makes a missing count 0, so the first type of an element gives 1 and a second
        // type of the same element would give 2 and fail.
        for (const auto& t : s.atom_types) EXPECT_EQ(++seen[t.element], 1) << t.element;
    }
}

// Three files go into one state, so an element found in several of them must still end up with a
// single type, radius and colour.
TEST(HostMoleculeFiles, ElementsGetTheirRadiusAndColour) {
    host::HostState s = hostfiles::empty_state();
    std::string error;
    std::string dir = hostfiles::scratch_dir();
    // The atoms stand 4 Angstrom or more apart. The file brings in the metals and the dummy atom
    // Xx that the table below asks for.
    std::string odd = hostfiles::write_file(dir + "/odd.xyz", "5\nodd ones\nXx 0 0 0\nFe 4 0 0\nCl 0 4 0\nPt 0 0 4\nNa 4 4 4\n");
    for (std::string f : {fixture("three.sdf"), fixture("bromoform.xyz"), odd})
        ASSERT_TRUE(host::load_molecule_file(f, s, error)) << error;

    struct Case {
        const char* element;
        float radius;  // Open Babel's van der Waals table
        int colour;
    } cases[] = {
        {"C", 1.70f, 8}, {"O", 1.52f, 4}, {"N", 1.55f, 1}, {"H", 1.10f, 15}, {"S", 1.80f, 14},
        {"Br", 1.83f, 6}, {"Cl", 1.75f, 2}, {"Fe", 2.05f, 6}, {"Na", 2.27f, 5},
        {"Pt", 2.05f, 7},  // a metal without a colour of its own
        {"Xx", 1.5f, 13},  // a dummy atom: no radius in the table, still drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // Stays 0 when no type has the element, which is never a valid type as they count from 1.
        // The ASSERT after the search then ends the test before type - 1 is used as an index.
        int type = 0;
        for (size_t i = 0; i < s.atom_types.size(); ++i)
            if (s.atom_types[i].element == c.element) type = int(i + 1);
        ASSERT_NE(type, 0);
        EXPECT_FLOAT_EQ(s.atom_types[size_t(type - 1)].radius, c.radius);
        int atoms = 0;
        for (const auto& m : s.molecules)
            for (const auto& a : m.atoms)
                if (a.element == c.element) {
                    // Checked over the atoms of all three files: a later file must reuse the type
                    // an earlier one made for the element.
                    EXPECT_EQ(a.type, type);
                    // The unary plus hands the macro a promoted copy of the value, not a reference
                    // to the field.
                    EXPECT_EQ(+a.colour, c.colour);
                    ++atoms;
                }
        // Without this an element that no atom has would pass, since the checks in the loop would
        // never run.
        EXPECT_GT(atoms, 0);
    }
}

TEST(HostMoleculeFiles, PdbAtomsKeepTheirNamesAndResidues) {
    host::HostState s = hostfiles::empty_state();
    std::string error;
    ASSERT_TRUE(host::load_molecule_file(testkit::source_path("data/default.pdb"), s, error)) << error;
    ASSERT_EQ(s.molecules.size(), 1u);
    const auto& atoms = s.molecules[0].atoms;
    ASSERT_EQ(atoms.size(), 24u);
    EXPECT_EQ(atoms[0].name, "N1");
    // The residue is its name with its number put after it: CAF and 1 give CAF1.
    EXPECT_EQ(atoms[0].residue, "CAF1");
    EXPECT_EQ(atoms[10].name, "O11");
    EXPECT_EQ(atoms[10].element, "O");

    // A state of its own, so that molecule 0 is the one from the mol2 file.
    host::HostState m = hostfiles::empty_state();
    ASSERT_TRUE(host::load_molecule_file(fixture("aspartame.mol2"), m, error)) << error;
    EXPECT_EQ(m.molecules[0].atoms[0].residue, "UNL1");  // the substructure name holds its number
}

// The centring is done in the atom coordinates and must be one shift for the whole file. Centring
// each molecule by itself would also give small boxes, but would lose how the molecules stand to
// each other.
TEST(HostMoleculeFiles, AFileIsCentredAndKeepsItsShape) {
    host::HostState s = hostfiles::empty_state();
    std::string error;
    ASSERT_TRUE(host::load_molecule_file(fixture("three.sdf"), s, error)) << error;
    Box b = spheres(s, 0, s.molecules.size());
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // Centred means that the two ends mirror each other. The box is that of the spheres, radii
        // included, not of the atom centres; the tolerance leaves room for rounding.
        EXPECT_NEAR(b.lo[c], -b.hi[c], 1e-4);
        EXPECT_LT(b.hi[c], WORLD_LIMIT);
    }
    // A file loaded alone needs no translation, so the box above comes from the coordinates as
    // they are held.
    for (const auto& m : s.molecules)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(+m.transform.translation[k], 0);

    // One shift for all molecules of the file: their places relative to each other stay as
    // Open Babel reads them (first atom of molecule 1 to first atom of molecule 3, from the file).
    std::ifstream in(fixture("three.sdf"));
    std::vector<std::array<double, 3>> firsts;
    std::string line;
    int line_in_molecule = 0;
    while (std::getline(in, line)) {
        ++line_in_molecule;
        if (line == "$$$$") line_in_molecule = 0;
        if (line_in_molecule == 5) {  // the first atom line of a V2000 block
            std::istringstream f(line);
            std::array<double, 3> p{};
            f >> p[0] >> p[1] >> p[2];
            firsts.push_back(p);
        }
    }
    // Must come before the comparisons, which index firsts[2].
    ASSERT_EQ(firsts.size(), 3u);
    const auto& a0 = s.molecules[0].atoms[0];
    const auto& a2 = s.molecules[2].atoms[0];
    // The file's shift is in both atoms and drops out of the difference, so the file's own
    // coordinates can be compared without knowing the shift.
    EXPECT_NEAR(a2.x - a0.x, firsts[2][0] - firsts[0][0], 1e-4);
    EXPECT_NEAR(a2.y - a0.y, firsts[2][1] - firsts[0][1], 1e-4);
    EXPECT_NEAR(a2.z - a0.z, firsts[2][2] - firsts[0][2], 1e-4);
}

TEST(HostMoleculeFiles, FilesStandSideBySideWithoutOverlap) {
    host::HostState s = hostfiles::empty_state();
    std::string error;
    // Where each file's molecules begin, with the total added as an end mark: 0, 1, 4, 5 for files
    // of one, three and one molecules. Group g is then first[g] up to, but not including, first[g
    // + 1].
    std::vector<size_t> first;
    for (std::string f : {fixture("aspartame.pdb"), fixture("three.sdf"), fixture("bromoform.xyz")}) {
        first.push_back(s.molecules.size());
        ASSERT_TRUE(host::load_molecule_file(f, s, error)) << error;
    }
    first.push_back(s.molecules.size());
    ASSERT_EQ(s.molecules.size(), 5u);
    // The ids run on from file to file and do not start again at 1.
    for (size_t i = 0; i < s.molecules.size(); ++i) EXPECT_EQ(s.molecules[i].mol_id, int16_t(i + 1));

    std::vector<Box> groups;
    for (size_t g = 0; g + 1 < first.size(); ++g) groups.push_back(spheres(s, first[g], first[g + 1]));
    for (size_t g = 0; g < groups.size(); ++g) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(groups[g].lo[c], -WORLD_LIMIT);
            EXPECT_LE(groups[g].hi[c], WORLD_LIMIT);
        }
        // Each pair is tried once, and in either order, since this check is only about a gap
        // between them. The comparisons are strict: spheres that just touch count as an overlap.
        for (size_t h = 0; h < g; ++h)
            EXPECT_TRUE(groups[g].hi[0] < groups[h].lo[0] || groups[h].hi[0] < groups[g].lo[0])
                << "groups " << h << " and " << g << " overlap in x";
    }
    // The files stand left to right in the order given, and the row is centred on the origin
    // (to a world unit of rounding for each translation); the three molecules of the second
    // file share one translation.
    for (size_t g = 1; g < groups.size(); ++g) EXPECT_LT(groups[g - 1].hi[0], groups[g].lo[0]) << "group " << g;
    // The left end of the first file and the right end of the last cancel out when the row is
    // centred. Each end carries the rounding of its own translation, hence two units, 0.005
    // Angstrom.
    EXPECT_NEAR(groups.front().lo[0] + groups.back().hi[0], 0.0, 2.0 / 400.0);
    EXPECT_LT(+s.molecules[0].transform.translation[0], 0);
    EXPECT_EQ(+s.molecules[2].transform.translation[0], +s.molecules[1].transform.translation[0]);
    EXPECT_EQ(+s.molecules[3].transform.translation[0], +s.molecules[1].transform.translation[0]);
    EXPECT_GT(+s.molecules[4].transform.translation[0], 0);
    // The row runs along x alone; in y and z each file is already centred by its coordinates.
    for (const auto& m : s.molecules) {
        EXPECT_EQ(+m.transform.translation[1], 0);
        EXPECT_EQ(+m.transform.translation[2], 0);
    }
}

// After a file's molecules go, the rest stand exactly where loading them alone would put them.
TEST(HostMoleculeFiles, WhenAFilesMoleculesGoTheRestCloseUpAsIfLoadedAlone) {
    // One, three and one molecules: indices 0, 1 to 3, and 4. The ranges below are written in
    // these indices, with end one past the last molecule to go.
    const std::vector<std::string> files = {fixture("aspartame.pdb"), fixture("three.sdf"), fixture("bromoform.xyz")};
    struct Case {
        size_t first, end;           // the molecules that go
        std::vector<size_t> stay;    // the files that stay
    } cases[] = {{0, 1, {1, 2}}, {1, 4, {0, 2}}, {4, 5, {0, 1}}, {0, 4, {2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        host::HostState s = hostfiles::empty_state(), alone = hostfiles::empty_state();
        std::string error;
        for (const auto& f : files) ASSERT_TRUE(host::load_molecule_file(f, s, error)) << error;
        // Loaded in the same order as before, since a file's place in the row depends on the
        // order. For {1, 4, {0, 2}} the middle file goes, and the first and third are loaded here.
        for (size_t k : c.stay) ASSERT_TRUE(host::load_molecule_file(files[k], alone, error)) << error;
        s.molecules.erase(s.molecules.begin() + long(c.first), s.molecules.begin() + long(c.end));
        // Erasing leaves the old translations, with a gap where the file stood; this call works
        // out the row again. The transforms are then compared byte for byte, so it must round just
        // as loading does.
        host::relay_molecules(s);
        ASSERT_EQ(s.molecules.size(), alone.molecules.size());
        for (size_t m = 0; m < s.molecules.size(); ++m)
            EXPECT_EQ(0, std::memcmp(&s.molecules[m].transform, &alone.molecules[m].transform, sizeof(rec::PC_TRANSFORM)))
                << "molecule " << m << ": " << s.molecules[m].transform.translation[0] << " against "
                << alone.molecules[m].transform.translation[0];
    }
    // A host-state file's molecule among them: nothing moves.
    const std::string dir = hostfiles::scratch_dir();
    const std::string state = hostfiles::write_file(dir + "/one.state", "atype 1.7 C\nmolecule\natom 0 0 0 1 8\nend\n");
    host::HostState s;
    std::string error;
    ASSERT_TRUE(host::load_inputs({fixture("bromoform.xyz"), state, fixture("aspartame.pdb")}, s, error)) << error;
    // Takes out bromoform. The state file's molecule is now at index 0 and aspartame at index 1,
    // the one that would move if the row closed up.
    s.molecules.erase(s.molecules.begin());
    // A copy, taken first because the call changes the state in place.
    const int16_t before = s.molecules[1].transform.translation[0];
    host::relay_molecules(s);
    EXPECT_EQ(s.molecules[1].transform.translation[0], before);
}

TEST(HostMoleculeFiles, AHostStateFilesMoleculesStayWhereTheFilePutsThem) {
    // A chemistry file after a host-state file goes to the right of its molecule, which keeps
    // the translation the file gives.
    const std::string dir = hostfiles::scratch_dir();
    // The atom sits at x = -1 Angstrom (-400 / 400) with radius 1.7, so it reaches from -2.7 to
    // 0.7, and the file loaded after it has to begin beyond 0.7.
    const std::string state = hostfiles::write_file(
        dir + "/one.state", "atype 1.7 C\nmolecule fixed\n  transform translate -400 0 0\n  atom 0 0 0 1 8\nend\n");
    host::HostState s;
    std::string error;
    ASSERT_TRUE(host::load_inputs({state, fixture("bromoform.xyz")}, s, error)) << error;
    ASSERT_EQ(s.molecules.size(), 2u);
    EXPECT_EQ(+s.molecules[0].transform.translation[0], -400);
    // The mark of a translation that came from the file and not from the host's own layout.
    EXPECT_FALSE(s.molecules[0].placed_by_host);
    Box fixed = spheres(s, 0, 1), added = spheres(s, 1, 2);
    EXPECT_LT(fixed.hi[0], added.lo[0]);
}

TEST(HostMoleculeFiles, TheLargestLoadFitsTheRecordArea) {
    std::string dir = hostfiles::scratch_dir();
    // Exactly the limit, which is still accepted; one atom more is among the refusals tested
    // below.
    std::string path = hostfiles::write_file(dir + "/big.pdb", hostfiles::grid_pdb(host::MAX_HOST_ATOMS));
    host::HostState s = hostfiles::empty_state();
    std::string error;
    ASSERT_TRUE(host::load_molecule_file(path, s, error)) << error;
    ASSERT_EQ(hostfiles::atom_total(s), size_t(host::MAX_HOST_ATOMS));
    EXPECT_LE(host::record_bytes(s), host::RECORD_AREA_BYTES);

    // The machine is set up anew before the Host is made and writes its records.
    testkit::fresh_machine();
    host::Host h(s);
    h.write_records();  // would throw past the record area
    rec::PC_MOL_HEADER hdr;
    // Reads the header back from where the host wrote it, so the count checked is the record's and
    // not the one in the state.
    pc::read_bytes(h.molecule_header(0), &hdr, sizeof hdr);
    EXPECT_EQ(+hdr.n_atoms, host::MAX_HOST_ATOMS);
}

// Each case loads a good file first and then the bad one, so a refusal has something to spoil:
// molecules, atom types and summary must be as they were before it.
TEST(HostMoleculeFiles, RefusalsNameTheFileAndKeepTheState) {
    std::string dir = hostfiles::scratch_dir();
    std::string big_molecule;  // two carbon atoms 170 Angstrom apart
    big_molecule = hostfiles::write_file(dir + "/wide.xyz", "2\nwide\nC -85 0 0\nC 85 0 0\n");
    // The centres are 160.5 Angstrom apart, which would fit in 163.835. With a carbon radius of
    // 1.7 at each end it is 163.9, so this is refused only if the radii are counted.
    std::string tall = hostfiles::write_file(dir + "/tall.xyz", "2\ntall\nC 0 0 -80\nC 0 0 80.5\n");
    // Of an element the state holds no atom type for: refused after its atom type was made.
    std::string wide_nitrogen = hostfiles::write_file(dir + "/wide-n.xyz", "2\nwide\nN -85 0 0\nN 85 0 0\n");
    std::string many = hostfiles::write_file(dir + "/many.pdb", hostfiles::grid_pdb(host::MAX_HOST_ATOMS + 1));
    // 600 molecules of one atom each: few atoms, but one atom block each is more than the
    // record area holds.
    std::string frames;
    // Frames written one after the other in an xyz file are read as separate molecules.
    for (int i = 0; i < 600; ++i) frames += "1\nframe\nO " + std::to_string(i % 10) + " 0 0\n";
    std::string scattered = hostfiles::write_file(dir + "/frames.xyz", frames);

    struct Case {
        std::string path;
        std::string says;  // part of the message after "PATH: "
    } cases[] = {
        {dir + "/missing.pdb", "cannot open"},
        {[&] {
             // Made while the table is being filled. The name ends in .sdf, so the refusal has to
             // come from its being a directory and not from its format.
             std::filesystem::create_directories(dir + "/folder.sdf");
             return dir + "/folder.sdf";
         }(),
         "a directory, not a file"},
        {hostfiles::write_file(dir + "/notes.txt2", "hello\n"), "not a chemistry file format"},
        {hostfiles::write_file(dir + "/empty.sdf", ""), "empty"},
        {hostfiles::write_file(dir + "/packed.pdb.gz", "\x1f\x8b\x08"), "compressed"},
        {hostfiles::write_file(dir + "/garbage.xyz", "garbage\nmore\n"), "1: 'garbage' is not the atom count"},
        {hostfiles::write_file(dir + "/garbage.cml", "garbage\n"), "no molecule could be read"},
        {hostfiles::write_file(dir + "/noatoms.pdb", "REMARK nothing here\nEND\n"), "no atoms"},
        {hostfiles::write_file(dir + "/broken.xyz", "1\nfirst\nC 0 0 0\nxx\nsecond\nC 1 1 1\n"),
         "4: 'xx' is not the atom count that begins molecule 2"},
        {many, "too many atoms"},
        {scattered, "record area"},
        {big_molecule, "across in x"},
        {tall, "across in z"},
        {wide_nitrogen, "across in x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host::HostState s = hostfiles::empty_state();
        std::string error;
        ASSERT_TRUE(host::load_molecule_file(fixture("bromoform.xyz"), s, error)) << error;
        // Taken after the good file and before the bad one, to be compared once the refusal is in.
        std::string before = host::summary(s);
        EXPECT_FALSE(host::load_molecule_file(c.path, s, error));
        // rfind from position 0 can match only at the start, so this asks that the message begin
        // with the path. No space is asked for after the colon, since a line number may follow it,
        // as in the garbage.xyz case.
        EXPECT_EQ(error.rfind(c.path + ":", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(host::summary(s), before);
        // The types of bromoform: C, H and Br. The wide nitrogen file would leave a fourth if its
        // type were not taken back.
        EXPECT_EQ(s.atom_types.size(), 3u);
    }
}

// Both files are within the limit by themselves: 10 atoms fewer than the limit, then 11, which is
// one too many together. A limit checked file by file would let the second in.
TEST(HostMoleculeFiles, TheAtomLimitCountsEveryFileLoaded) {
    std::string dir = hostfiles::scratch_dir();
    std::string a = hostfiles::write_file(dir + "/a.pdb", hostfiles::grid_pdb(host::MAX_HOST_ATOMS - 10));
    std::string b = hostfiles::write_file(dir + "/b.xyz", [] {
        std::string t = "11\neleven\n";
        // Eleven atoms 2 Angstrom apart, from x = 0 to 20. They are nitrogen so that the refused
        // file would bring a type the state does not have yet.
        for (int i = 0; i < 11; ++i) t += "N " + std::to_string(i * 2) + " 0 0\n";
        return t;
    }());
    host::HostState s = hostfiles::empty_state();
    std::string error;
    ASSERT_TRUE(host::load_molecule_file(a, s, error)) << error;
    EXPECT_FALSE(host::load_molecule_file(b, s, error));
    EXPECT_NE(error.find("too many atoms"), std::string::npos) << error;
    EXPECT_EQ(s.molecules.size(), 1u);
    EXPECT_EQ(s.atom_types.size(), 1u);  // the N type of the refused file is not kept
}

}  // namespace
