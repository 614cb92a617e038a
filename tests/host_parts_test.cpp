// A part of a structure: --select (gemmi's selection syntax, PDB and mmCIF), --no-water and
// --no-hydrogen (every format), and the host's line for a scene over the program's limit.
// Molecules: pymol-data's 1hpv.pdb (one model, chains A and B, ligand 478, waters) and 1tii.pdb
// (5684 atoms), the host fixtures made from chemical-structures (aspartame.pdb with hydrogens,
// three.sdf), chemical-structures' water.cml and caffeine.cml.
#include <gtest/gtest.h>

#include <functional>

#include "host/readers/readers.h"
#include "tests/host_files_fixture.h"

namespace {

// Loads structures through host::load_molecule_file with an AtomFilter, or runs molhost with the
// matching options, and checks which atoms are left. For the PDB selections the expected atoms
// come from a small column reader kept here, so the loader is never its own yardstick; both sides
// are turned into "chain/residue/name" strings and compared in order. Refusals go through the
// binary and are mostly compared as whole error texts. Checks that need the pymol-data structures
// are skipped, or end early, when those are not installed.
const std::string HPV = "/usr/share/pymol/data/tut/1hpv.pdb";
const std::string TII = "/usr/share/pymol/data/demo/1tii.pdb";

// An atom record of a PDB file by its columns, read here without any reader.
struct Record {
    int serial = 0;
    std::string name, residue_name, chain, element;
    int residue_number = 0;
};

// Stops at the first ENDMDL, so only the first model of a file counts; a file without that record
// is read to its end. A path that cannot be opened gives an empty list.
std::vector<Record> records_of(const std::string& path) {
    std::vector<Record> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ENDMDL", 0) == 0) break;
        // Record names fill six columns, hence the two blanks after ATOM. rfind with position 0
        // matches only at the start of the line.
        if (line.rfind("ATOM  ", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
        // Offsets count from 0, so column 7 of the format is offset 6. A line that ends before the
        // field gives "", and blanks are cut from both sides: " CA " becomes "CA". In a field of
        // blanks only, the first erase already removes everything and the second has nothing left
        // to do.
        auto field = [&](size_t from, size_t n) {
            std::string f = line.size() > from ? line.substr(from, n) : "";
            f.erase(0, f.find_first_not_of(' '));
            f.erase(f.find_last_not_of(' ') + 1);
            return f;
        };
        Record r;
        // std::stoi throws on an empty field, so every atom record needs a serial here and a
        // residue number below.
        r.serial = std::stoi(field(6, 5));
        r.name = field(12, 4);
        r.residue_name = field(17, 3);
        r.chain = field(21, 1);
        r.residue_number = std::stoi(field(22, 4));
        r.element = field(76, 2);
        out.push_back(r);
    }
    return out;
}

// Who an atom is, as both formats keep it (gemmi's mmCIF writer numbers the serials afresh).
std::string who(const std::string& chain, int residue_number, const std::string& name) {
    // For example, chain A, residue 25, atom CA gives "A/25/CA". Residue name and insertion code
    // are not part of it, so two atoms may share one string; the tests therefore compare whole
    // lists and not sets.
    return chain + "/" + std::to_string(residue_number) + "/" + name;
}

// The names come out in the order of the records, which lets the caller test order as well as
// membership.
std::vector<std::string> atoms_kept(const std::vector<Record>& records, const std::function<bool(const Record&)>& keep) {
    std::vector<std::string> out;
    for (const Record& r : records)
        if (keep(r)) out.push_back(who(r.chain, r.residue_number, r.name));
    return out;
}

// Each call starts from a fresh state, so no atoms of an earlier load mix in. A failed load gives
// an empty list, which looks the same as a part without atoms: callers must make sure that they
// expect some.
std::vector<std::string> atoms_loaded(const std::string& path, const host::AtomFilter& filter, std::string& error,
                                      std::vector<std::string>& warnings) {
    host::HostState s = hostfiles::empty_state();
    std::vector<std::string> out;
    if (!host::load_molecule_file(path, s, error, &warnings, filter)) return out;
    for (const host::Molecule& m : s.molecules)
        for (const host::Atom& a : m.atoms) out.push_back(who(a.chain, a.residue_number, a.name));
    return out;
}

// The new file takes the stem of the old one: 1hpv.pdb becomes 1hpv.cif in dir. The path is
// returned even when the conversion failed, as the check below does not end the test.
std::string mmcif_of(const std::string& pdb, const std::string& dir) {
    std::string path = dir + "/" + std::filesystem::path(pdb).stem().string() + ".cif";
    // 1hpv.pdb has identifiers in columns 73-80: read up to column 72.
    testkit::Outcome o = testkit::run(testkit::binary_path("bin/write_mmcif"), {pdb, path, "72"});
    EXPECT_EQ(o.status, 0) << o.err;
    return path;
}

// The two flags go by position: waters first, then hydrogens. To drop hydrogens alone, the water
// flag has to be given as false.
host::AtomFilter selecting(const std::string& select, bool no_water = false, bool no_hydrogen = false) {
    host::AtomFilter f;
    f.select = select;
    f.no_water = no_water;
    f.no_hydrogen = no_hydrogen;
    return f;
}

TEST(HostParts, ASelectionKeepsTheAtomsItNamesInTheOrderOfTheFileInPdbAndMmcif) {
    if (!std::filesystem::exists(HPV)) GTEST_SKIP() << HPV << " is missing (pymol-data)";
    const std::string dir = hostfiles::scratch_dir();
    const std::vector<Record> records = records_of(HPV);
    // Pins the column reader to a known count, because the number of atoms left out is worked out
    // from this list further down.
    ASSERT_EQ(records.size(), 1631u);
    struct Case {
        // Each filter is paired with a predicate that states the same choice in plain code over
        // the records.
        host::AtomFilter filter;
        std::function<bool(const Record&)> keep;
    } cases[] = {
        {selecting("/1/A"), [](const Record& r) { return r.chain == "A"; }},
        {selecting("/*/A,B/10-50"),
         [](const Record& r) { return (r.chain == "A" || r.chain == "B") && r.residue_number >= 10 && r.residue_number <= 50; }},
        {selecting("/*/*/(478)"), [](const Record& r) { return r.residue_name == "478"; }},
        // (an old file: no element columns; its CA atoms are carbons)
        {selecting("/1/A/*/CA[C]"), [](const Record& r) { return r.chain == "A" && r.name == "CA"; }},
        {selecting("", true), [](const Record& r) { return r.residue_name != "HOH"; }},
        {selecting("B", true), [](const Record& r) { return r.chain == "B" && r.residue_name != "HOH"; }},
    };
    // The mmCIF file is made once, when this list is built. Both files are held against the same
    // records, those of the PDB file it was made from.
    for (const std::string& file : {HPV, mmcif_of(HPV, dir)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(file + " " + c.filter.text());
            std::string error;
            std::vector<std::string> warnings;
            std::vector<std::string> got = atoms_loaded(file, c.filter, error, warnings);
            std::vector<std::string> want = atoms_kept(records, c.keep);
            // Without this a failed load would pass: it returns an empty list, and that would
            // equal an empty expectation.
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(got, want) << error;
            // What was left out is told.
            ASSERT_EQ(warnings.size(), 1u);
            // The count is all records less those kept: with 1600 of the 1631 kept it would read
            // 31.
            EXPECT_EQ(warnings[0], file + ": " + std::to_string(records.size() - want.size()) + " atoms left out by " +
                                       c.filter.text());
        }
    }
}

TEST(HostParts, HydrogensAndWatersGoFromEveryFormat) {
    const std::string dir = hostfiles::scratch_dir();
    // The elements as loaded whole, without their hydrogens: what --no-hydrogen must give.
    auto elements = [](const std::string& path, const host::AtomFilter& filter) {
        host::HostState s = hostfiles::empty_state();
        std::string error;
        std::vector<std::string> warnings;
        // An ASSERT would not compile here: it does a bare return, and this lambda returns a
        // vector.
        EXPECT_TRUE(host::load_molecule_file(path, s, error, &warnings, filter)) << error;
        std::vector<std::string> out;
        for (const host::Molecule& m : s.molecules)
            for (const host::Atom& a : m.atoms) out.push_back(a.element);
        return out;
    };
    for (const char* name : {"aspartame.pdb", "aspartame.sdf", "aspartame.mol2", "aspartame.xyz", "three.sdf"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> whole = elements(hostfiles::fixture(name), {});
        std::vector<std::string> heavy;
        for (const std::string& e : whole)
            if (e != "H") heavy.push_back(e);
        // The file must have at least one hydrogen, or the comparison below would hold even if the
        // filter did nothing.
        ASSERT_LT(heavy.size(), whole.size());
        EXPECT_EQ(elements(hostfiles::fixture(name), selecting("", false, true)), heavy);
    }
    // A water molecule of a file without residues, and waters by residue in a file Open Babel reads.
    const std::string water = hostfiles::package_file("water/water.cml");
    std::string error;
    host::HostState s = hostfiles::empty_state();
    // The file is one water and nothing else, so the filter leaves no atom. That is a failed load
    // with a reason, not a success with an empty molecule.
    EXPECT_FALSE(host::load_molecule_file(water, s, error, nullptr, selecting("", true)));
    EXPECT_EQ(error, water + ": no atom of the file is left by --no-water; nothing was loaded");
    EXPECT_TRUE(s.molecules.empty());
    // A plain return and not GTEST_SKIP, so that the checks already made are reported as a passed
    // test.
    if (!std::filesystem::exists(HPV)) return;
    const std::string mol2 = dir + "/1hpv.mol2";
    // The quotes keep a path with blanks in one piece for the shell. The status is 0 only if
    // obabel was found and ended well.
    ASSERT_EQ(std::system(("obabel '" + HPV + "' -O '" + mol2 + "' 2>/dev/null").c_str()), 0);
    std::vector<std::string> warnings;
    ASSERT_TRUE(host::load_molecule_file(mol2, s, error, &warnings, selecting("", true))) << error;
    ASSERT_EQ(s.molecules.size(), 1u);
    size_t waters = 0;
    // Adds 1 for each atom record of a water, so this counts atoms and not molecules, as the
    // subtraction below needs.
    for (const Record& r : records_of(HPV)) waters += r.residue_name == "HOH";
    EXPECT_EQ(s.molecules[0].atoms.size(), hostfiles::obabel_atom_counts(mol2).at(0) - waters);
}

TEST(HostParts, WhatCannotBeSelectedIsRefusedWithItsReason) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string state = hostfiles::write_file(dir + "/one.state", "atype 1.7 C\nmolecule\natom 0 0 0 1 8\nend\n");
    const std::string sdf = hostfiles::fixture("aspartame.sdf");
    const std::string pdb = hostfiles::fixture("aspartame.pdb");
    struct Case {
        std::vector<std::string> args;
        // The message without the "molhost: " in front and the newline behind. The cases are a
        // reader without selections, a syntax error, a selection that matches nothing, and a
        // host-state file, once read as it is and once where --format state forces it on a PDB
        // file.
        std::string line;
    } cases[] = {
        {{sdf, "--select", "/1/A"},
         sdf + ": --select takes PDB and mmCIF files, and the SDF reader reads this one (--no-water and "
               "--no-hydrogen take every format); nothing was loaded"},
        {{pdb, "--select", "/1/A["}, pdb + ": --select '/1/A[': Invalid selection syntax in a list near \"[\": /1/A["},
        {{pdb, "--select", "/2"}, pdb + ": no atom of the file is left by --select /2; nothing was loaded"},
        {{state, "--no-water"},
         state + ": --no-water choose a part of chemistry files; a host-state file gives its atoms exactly"},
        {{pdb, "--format", "state", "--no-hydrogen"},
         pdb + ": --no-hydrogen choose a part of chemistry files; a host-state file gives its atoms exactly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = {"summary"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "molhost: " + c.line + "\n");
        // A refused file prints no part of a summary either.
        EXPECT_EQ(r.out, "");
    }
}

TEST(HostParts, PicksNumberTheAtomsOfThePart) {
    if (!std::filesystem::exists(TII)) GTEST_SKIP() << TII << " is missing (pymol-data)";
    // Chain C begins at serial 5186: its first atom is 1:1 of the part, and chain A's serials are gone.
    auto measure = [](const std::vector<std::string>& picks) {
        // The picks are appended last because they are the operands of --distance.
        std::vector<std::string> args = {"measure", TII, "--select", "/*/C", "--distance"};
        args.insert(args.end(), picks.begin(), picks.end());
        return testkit::run(testkit::binary_path("bin/molhost"), args);
    };
    testkit::Outcome by_number = measure({"1:1", "1:2"});
    testkit::Outcome by_serial = measure({"1:#5186", "1:#5187"});
    EXPECT_EQ(by_number.status, 0) << by_number.err;
    // "1:1" picks by position in the part and "1:#5186" by the serial in the file. Equal output
    // shows that numbering starts again at the part's first atom while the serials stay as they
    // were.
    EXPECT_EQ(by_number.out, by_serial.out);
    // A serial outside the part must fail, and must not fall back on the atom in position 1.
    testkit::Outcome gone = measure({"1:#1", "1:2"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("no atom with serial number 1 in molecule 1"), std::string::npos) << gone.err;
}

TEST(HostParts, AScenePastTheLimitSaysItsSizeTheProgramsAndHowToPictureAPart) {
    if (!std::filesystem::exists(TII)) GTEST_SKIP() << TII << " is missing (pymol-data)";
    const std::string dir = hostfiles::scratch_dir();
    // The limit counts spheres, and a stereo pair draws each atom twice: 10922 / 2 = 5461 atoms.
    const std::string limit = "spacefill holds at most 10922: 10922 atoms in one image, 5461 in a pair; --select, "
                              "--no-water or --no-hydrogen picture a part of it\n";
    struct Case {
        std::vector<std::string> args;
        // Both scenes reach 2 x 5684 = 11368 spheres, over the 10922: one by loading the file
        // twice, the other by drawing its atoms in two images. The text in brackets is what tells
        // them apart.
        std::string scene;
    } cases[] = {
        {{TII, TII}, "the scene is 11368 spheres (11368 atoms)"},
        {{TII, "--mode", "stereo"}, "the scene is 11368 spheres (5684 atoms, each in both images of the pair)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        std::vector<std::string> args = {"spacefill", "--png", dir + "/p.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "NOT ENOUGH MEMORY - SORRY!\nmolhost: no picture: there was not enough memory for the scene: " +
                             c.scene + ", and " + limit);
        // The failed run must not leave a picture under the name asked for.
        EXPECT_FALSE(std::filesystem::exists(dir + "/p.png"));
    }
    // A part of the same scene is drawn.
    testkit::Outcome part = testkit::run(testkit::binary_path("bin/molhost"),
                                         {"spacefill", TII, TII, "--no-water", "--select", "/*/A,C,D", "--png", dir + "/p.png"});
    // The same two copies come to 11368 spheres when unfiltered, so success here shows that the
    // limit is held against the atoms left after the filter.
    EXPECT_EQ(part.status, 0) << part.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/p.png"));
}

}  // namespace
