// Broken molecule files through the molhost binary: a reader that crashes, throws or would run
// out of memory ends only its own process; a record that cannot be read whole is refused with
// its line; a file that loads holds exactly the atoms its records give. The inputs live in
// tests/data/host/broken (made by make.py there).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/host.h"
#include "host/readers/reading.h"
#include "tests/host_files_fixture.h"
#include "tests/testkit.h"

namespace {

std::string broken(const std::string& name) { return testkit::source_path("tests/data/host/broken/" + name); }
std::string molhost() { return testkit::binary_path("bin/molhost"); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The atom count of the summary's first line ("1 molecule, 39 atoms, 4 atom types").
long summary_atoms(const std::string& out) {
    size_t comma = out.find(", ");
    if (comma == std::string::npos) return -1;
    return std::strtol(out.c_str() + comma + 2, nullptr, 10);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every atom of a state as read: its element and where it lies from the first atom (the loader
// centres each file, so a file with fewer atoms is shifted as a whole).
struct Seen {
    std::string element;
    double x, y, z;
    bool operator==(const Seen& o) const {
        return element == o.element && std::abs(x - o.x) < 2e-3 && std::abs(y - o.y) < 2e-3 && std::abs(z - o.z) < 2e-3;
    }
};
std::vector<Seen> seen_atoms(const host::HostState& s) {
    std::vector<Seen> v;
    if (s.molecules.empty() || s.molecules[0].atoms.empty()) return v;
    const host::Atom& first = s.molecules[0].atoms[0];
    for (const auto& m : s.molecules)
        for (const auto& a : m.atoms)
            v.push_back({a.element, double(a.x) - first.x, double(a.y) - first.y, double(a.z) - first.z});
    return v;
}

TEST(HostBrokenFiles, EveryBrokenFileIsToldNeverFatalNeverSilent) {
    struct Case {
        const char* file;
        int status;
        const char* says;  // in the last line of stderr, after "molhost: FILE"
        int err_lines;     // lines on stderr in all
        long atoms;        // the summary's atom count when the file loads
    } cases[] = {
        // Readers that throw or crash: one line, the reader named, nothing loaded.
        {"name-alone.cml", 1, ": the CML reader failed (basic_string: construction from null is not valid); nothing was loaded", 1, 0},
        {"name-empty.cml", 1, ": the CML reader failed (basic_string: construction from null is not valid); nothing was loaded", 1, 0},
        {"symmetry-alone.cml", 1, ": the CML reader crashed (SIGSEGV); nothing was loaded", 1, 0},
        {"symmetry-before-crystal.cml", 1, ": the CML reader crashed (SIGSEGV); nothing was loaded", 1, 0},
        {"bondstereo-alone.cml", 1, ": the CML reader crashed (SIGSEGV); nothing was loaded", 1, 0},
        {"bondstereo-after-atoms.cml", 1, ": the CML reader crashed (SIGSEGV); nothing was loaded", 1, 0},
        {"atomparity-outside.cml", 1, ": no molecule could be read", 1, 0},
        {"crystal-typo.cml", 1, ":11: </crystal> closes <crystl>; nothing was loaded", 1, 0},
        // Entities: refused before any XML parser sees them.
        {"entities.cml", 1, ":3: the file declares entities (<!ENTITY); a CML file needs none; nothing was loaded", 1, 0},
        // PDB atom records without their coordinates.
        {"hetatm-blank.pdb", 1, ":1: the HETATM record ends at column 6, before its coordinates end (column 54); nothing was loaded", 1, 0},
        {"1hpv-cut-atom.pdb", 1, ":195: the ATOM record ends at column 38, before its coordinates end (column 54); nothing was loaded", 1, 0},
        {"blank-atom.pdb", 1, ":1: the ATOM record ends at column 4, before its coordinates end (column 54); nothing was loaded", 1, 0},
        // MOL2 counts against atom lines.
        {"count-short.mol2", 1, ":3: molecule 1's counts line gives 10 atoms, its ATOM section lists 39 (lines 8-46); nothing was loaded", 1, 0},
        {"count-huge.mol2", 1, ":3: molecule 1's counts line gives 100000000 atoms, its ATOM section lists 39 (lines 8-46); nothing was loaded", 1, 0},
        {"count-long-then-second.mol2", 1, ":3: molecule 1's counts line gives 47 atoms, its ATOM section lists 39 (lines 8-46); nothing was loaded", 1, 0},
        {"count-word.mol2", 1, ":3: molecule 1: the atom count 'many' is not a number; nothing was loaded", 1, 0},
        {"atom-four-fields.mol2", 1, ":13: an atom line needs at least 6 fields (id, name, x, y, z, type); this one has 4; nothing was loaded", 1, 0},
        {"atom-blank.mol2", 1, ":13: an atom line needs at least 6 fields (id, name, x, y, z, type); this one has 0; nothing was loaded", 1, 0},
        // A good molecule, then a cut one or garbage.
        {"good-then-cut.mol2", 1, ":89: molecule 2's counts line gives 39 atoms, its ATOM section lists 12 (lines 94-105); nothing was loaded", 1, 0},
        {"good-then-garbage.mol2", 1, ":47: molecule 1's counts line gives 39 bonds, its BOND section has 40 lines; nothing was loaded", 1, 0},
        {"good-then-cut.cml", 1, ":97: the file ends inside the <atom> tag; nothing was loaded", 1, 0},
        {"good-then-garbage.cml", 1, ":75: text after the end of the document; nothing was loaded", 1, 0},
        {"good-then-cut.sdf", 1, ":38: molecule 2 has 5 of the 14 atoms its counts line gives; the file ends there; nothing was loaded", 1, 0},
        {"good-then-garbage.sdf", 1, ":36: molecule 2 ends before its counts line; nothing was loaded", 1, 0},
        {"good-then-garbage.xyz", 1, ":8: 'garbage' is not the atom count that begins molecule 2; nothing was loaded", 1, 0},
        {"counts-word.sdf", 1, ":4: molecule 1: the counts line does not begin with the atom and bond counts; nothing was loaded", 1, 0},
        {"atom-cut.sdf", 1, ":7: an atom line needs three coordinates and an element in their columns (1-30, 32-34); nothing was loaded", 1, 0},
        // A record without atoms: left out, and said, for the molecules after it are numbered
        // one less than their records.
        {"empty-first.sdf", 0, ": record 1 holds no atoms and is left out: the molecules are numbered without it", 1, 48},
        // A reader that gives empty molecules for ever once the text has ended: its molecule,
        // at once (it ran to its time limit).
        {"water.mop", 0, nullptr, 0, 3},
        // V3000 atom lines that Open Babel would read past their end, or cut.
        {"v3000-no-mapping.sdf", 1, ":9: an atom line needs 6 fields (index, type, x, y, z, atom-atom mapping); this one has 5; "
                                    "nothing was loaded", 1, 0},
        {"v3000-no-element.sdf", 1, ":10: an atom line needs 6 fields (index, type, x, y, z, atom-atom mapping); this one has 5; "
                                    "nothing was loaded", 1, 0},
        {"v3000-continued.sdf", 1, ":9: an atom line continued on the next ('-' at its end) is not read whole; write the atom "
                                   "on one line; nothing was loaded", 1, 0},
        {"count-word.xyz", 1, ":1: 'five' is not the atom count that begins molecule 1; nothing was loaded", 1, 0},
        {"atoms-short.xyz", 1, ":1: molecule 1 has 3 of the 5 atoms its count line gives; the file ends there; nothing was loaded", 1, 0},
        {"atom-cut.xyz", 1, ":4: an atom line needs an element and three coordinates; this one has 2 fields; nothing was loaded", 1, 0},
        // CML atoms without their coordinates written whole.
        {"no-coordinates.cml", 1, ":12: atom 'a1' has no coordinates (x3 y3 z3, or x2 y2); nothing was loaded", 1, 0},
        {"comma-coordinate.cml", 1, ":13: atom 'a2': y3=\"2,5\" is not a number; nothing was loaded", 1, 0},
        // Atoms in fractions of a crystal cell that is not given whole (Open Babel puts them at
        // the origin without a word).
        {"fract-no-cell.cml", 1, ":4: atom 'a1' is given in fractions of a crystal cell (xFract yFract zFract), and its "
                                 "molecule has no <crystal> cell (a, b, c, alpha, beta, gamma); nothing was loaded", 1, 0},
        {"fract-cell-lacks-gamma.cml", 1, ":5: atom 'a1' is given in fractions of a crystal cell (xFract yFract zFract), "
                                          "and its molecule's <crystal> lacks gamma; nothing was loaded", 1, 0},
        {"fract-some.cml", 1, ":6: atom 'a2' has only some of xFract yFract zFract; nothing was loaded", 1, 0},
        // Coordinates that are not finite, in every format.
        {"nan.cml", 1, ":13: atom 'a2': y3=\"nan\" is not a number; nothing was loaded", 1, 0},
        {"nan.mol2", 1, ":8: atom line: its x coordinate 'nan' is not a number; nothing was loaded", 1, 0},
        {"nan.pdb", 1, ":1: the ATOM record's x coordinate 'nan' (columns 31-38) is not a number; nothing was loaded", 1, 0},
        {"nan.sdf", 1, ":5: atom line: its x coordinate 'nan' is not a number; nothing was loaded", 1, 0},
        {"nan.xyz", 1, ":3: atom line: its x coordinate 'nan' is not a number; nothing was loaded", 1, 0},
        // A CML file cut short: our line, not libxml2's.
        {"cut.cml", 1, ":30: the file ends inside the <atom> tag; nothing was loaded", 1, 0},
        // Unknown elements: the file loads, the record and the element taken are told.
        {"unknown-element.mol2", 0, ":8: element 'Qq' is not known: the atom is taken as a dummy atom (Xx)", 1, 39},
        {"unknown-element.sdf", 0, ":5: element 'Qq' is not known: the atom is taken as a dummy atom (Xx)", 1, 10},
        {"unknown-element.xyz", 0, ":4: element 'Qq' is not known: the atom is taken as a dummy atom (Xx)", 1, 5},
        // Titles with escape sequences load and print escaped.
        {"title-escape.xyz", 0, nullptr, 0, 5},
        {"title-escape.sdf", 0, nullptr, 0, 10},
        // (XML forbids the escape character: libxml2's words, in our form, then ours.)
        {"title-escape.cml", 1, ": no molecule could be read (Couldn't find end of Start Tag molecule)", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testkit::Outcome r = testkit::run(molhost(), {"summary", c.file}, broken(""));
        EXPECT_LT(r.status, 128) << "ended by a signal";
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> err = lines_of(r.err);
        EXPECT_EQ(int(err.size()), c.err_lines) << r.err;
        for (const std::string& l : err) EXPECT_EQ(l.rfind(std::string("molhost: ") + c.file, 0), 0u) << l;
        if (c.says != nullptr && !err.empty()) {
            EXPECT_EQ(err.back(), std::string("molhost: ") + c.file + c.says) << r.err;
        }
        // Nothing reaches the terminal raw.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        if (c.status == 0) EXPECT_EQ(summary_atoms(r.out), c.atoms) << r.out;
        else EXPECT_EQ(r.out, "");
    }
}

// A crystal's atoms given in fractions of its cell are read where the cell puts them, as Open
// Babel places them (obabel FILE -oxyz): rock salt's chlorine half a cube's diagonal from its
// sodium, and two atoms of a triclinic cell.
TEST(HostBrokenFiles, CrystalAtomsInFractionsOfTheirCellAreRead) {
    struct Case {
        const char* file;
        std::vector<Seen> atoms;  // from the first atom
    } cases[] = {
        {"fract-salt.cml", {{"Na", 0, 0, 0}, {"Cl", 2.82, 2.82, 2.82}}},
        {"fract-triclinic.cml", {{"Na", 0, 0, 0}, {"Cl", 5 - 0.27149, -3.79946, -5.16130}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        host::HostState s;
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(host::load_molecule_file(broken(c.file), s, error, &warnings)) << error;
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_EQ(seen_atoms(s), c.atoms);
    }
}

// Old Macintosh line ends (a carriage return alone) are line ends to every reader, as Open
// Babel's own reading takes them: the file gives the atoms it gives with line feeds. (The PDB
// reader took such a file as one line: the atom of its first record, or none.)
TEST(HostBrokenFiles, OldMacintoshLineEndsAreLineEnds) {
    const std::string dir = hostfiles::scratch_dir();
    std::string caffeine_atoms;
    {
        std::istringstream in(read_text(testkit::source_path("data/default.pdb")));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("ATOM", 0) == 0 || l.rfind("HETATM", 0) == 0) caffeine_atoms += l + "\n";
    }
    const std::string atoms_first = hostfiles::write_file(dir + "/atoms-first.pdb", caffeine_atoms + "END\n");
    for (const std::string& file : {testkit::source_path("data/default.pdb"), atoms_first, hostfiles::fixture("three.sdf"),
                                    hostfiles::fixture("aspartame.mol2"), hostfiles::fixture("bromoform.xyz"),
                                    hostfiles::package_file("polycyclic_aromatics/caffeine.cml")}) {
        SCOPED_TRACE(file);
        std::string text = read_text(file);
        std::replace(text.begin(), text.end(), '\n', '\r');
        const std::string cr = hostfiles::write_file(dir + "/cr-" + std::filesystem::path(file).filename().string(), text);
        host::HostState with_lf, with_cr;
        std::string error;
        ASSERT_TRUE(host::load_molecule_file(file, with_lf, error)) << error;
        ASSERT_TRUE(host::load_molecule_file(cr, with_cr, error)) << error;
        EXPECT_GT(with_lf.molecules.at(0).atoms.size(), 1u);
        EXPECT_EQ(with_cr.molecules.size(), with_lf.molecules.size());
        EXPECT_EQ(seen_atoms(with_cr), seen_atoms(with_lf));
    }
}

TEST(HostBrokenFiles, TitlesAndReaderMessagesAreShownEscaped) {
    testkit::Outcome r = testkit::run(molhost(), {"summary", "title-escape.xyz", "title-escape.sdf"}, broken(""));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("molecule 1: 5 atoms, Bromo\\x1B[2J\\x1B[31mform (C Br3 H)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("molecule 2: 10 atoms, Caf\\x1B[2J\\x1B]0;x\\x07feine"), std::string::npos) << r.out;
    testkit::Outcome x = testkit::run(molhost(), {"summary", "title-escape.cml"}, broken(""));
    EXPECT_NE(x.err.find("molhost: title-escape.cml: the CML reader says: parser error: invalid character in attribute value"),
              std::string::npos)
        << x.err;
}

// Every command that loads a file gives the same line, and a state file's load names the file.
TEST(HostBrokenFiles, EveryCommandThatLoadsTellsTheSameLine) {
    std::string dir = hostfiles::scratch_dir();
    std::string crash = broken("symmetry-alone.cml");
    std::string line = "molhost: " + crash + ": the CML reader crashed (SIGSEGV); nothing was loaded\n";
    std::string state = hostfiles::write_file(dir + "/load.state", "load " + crash + "\n");
    std::string session = hostfiles::write_file(dir + "/s.txt", "");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"summary", crash}, line},
        {{"spacefill", crash, "--png", dir + "/p.png"}, line},
        {{"plot", crash, "--plt", dir + "/P.PLT"}, line},
        {{"measure", crash, "--distance", "1:1", "1:2"}, line},
        {{"run", "spacefill", crash, "--session", session}, line},
        {{"summary", state}, "molhost: " + state + ":1: " + line.substr(9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        testkit::Outcome r = testkit::run(molhost(), c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(std::ifstream(dir + "/p.png").good());
    EXPECT_FALSE(std::ifstream(dir + "/P.PLT").good());
}

// The limits of the reader process, set small: a read that takes too long is ended, and a
// reader without memory says so; the host's own state is untouched either way.
TEST(HostBrokenFiles, ReadersPastTheirLimitsAreEnded) {
    std::string dir = hostfiles::scratch_dir();
    // The atoms of a big PDB file as XYZ: a format the reader process reads (PDB is read in molhost).
    std::string grid = std::to_string(host::MAX_HOST_ATOMS) + "\ngrid\n";
    {
        std::istringstream pdb(hostfiles::grid_pdb(host::MAX_HOST_ATOMS));
        for (std::string line; std::getline(pdb, line);)
            if (line.rfind("ATOM", 0) == 0) grid += "C " + line.substr(30, 8) + " " + line.substr(38, 8) + " " + line.substr(46, 8) + "\n";
    }
    std::string big = hostfiles::write_file(dir + "/big.xyz", grid);
    // One atom under a title of 80 MiB: a file larger than a reader of 64 MiB can hold.
    std::string heavy = hostfiles::write_file(dir + "/heavy.xyz", "1\n" + std::string(80 << 20, 't') + "\nC 0 0 0\n");
    // 300 000 atoms in 5 MB: more atoms than Open Babel can make in 64 MiB.
    std::string many = "300000\nmany\n";
    for (int i = 0; i < 300000; ++i)
        many += "C " + std::to_string(i % 100) + " " + std::to_string(i / 100 % 100) + " " + std::to_string(i / 10000) + "\n";
    many = hostfiles::write_file(dir + "/many.xyz", many);
    struct Case {
        const char* env;
        std::string file, says;
    } cases[] = {
        {"MOLHOST_READ_SECONDS=0.001", big, ": the XYZ reader took longer than 0.001 s (MOLHOST_READ_SECONDS); nothing was loaded"},
#if !defined(MOLHOST_ADDRESS_SANITIZER)  // (no address-space limit beside the sanitizer's shadow memory)
        {"MOLHOST_READ_MEMORY=64", many, ": the XYZ reader ran out of memory (its limit is 64 MiB, MOLHOST_READ_MEMORY); nothing was loaded"},
#endif
        {"MOLHOST_READ_MEMORY=64", heavy,
         ": the XYZ reader cannot hold the file (80 MiB) under its memory limit of 64 MiB (MOLHOST_READ_MEMORY); nothing was loaded"},
        {"MOLHOST_READ_SECONDS=soon", big, ": MOLHOST_READ_SECONDS=soon: not a limit from 0.001 to 86400"},
        {"MOLHOST_READ_MEMORY=-5", big, ": MOLHOST_READ_MEMORY=-5: not a limit from 8 to 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const std::string& big = c.file;
        testkit::Outcome r = testkit::run("/usr/bin/env", {c.env, molhost(), "summary", big}, dir);
        EXPECT_EQ(r.status, 1) << r.err;
        std::vector<std::string> err = lines_of(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back().rfind("molhost: " + big + ":", 0), 0u) << r.err;
        EXPECT_EQ(err.back(), "molhost: " + big + c.says);
        EXPECT_EQ(r.out, "");
    }
}

// Cuts and blanks: one real atom record of each format cut at every column and blanked from
// every column on, and each real file cut at many byte offsets. Each must be refused in one
// line naming the file, or load every atom its records give; never a signal, never an atom
// dropped or invented in silence.
TEST(HostBrokenFiles, CutRecordsAndCutFilesAreRefusedOrLoadWhole) {
    struct Source {
        std::string path;
        int record_line;  // 1-based: the atom record to cut
        std::string ext;
    } sources[] = {
        {hostfiles::fixture("aspartame.mol2"), 12, "mol2"},
        {hostfiles::fixture("three.sdf"), 20, "sdf"},
        {hostfiles::fixture("bromoform.xyz"), 4, "xyz"},
        {hostfiles::package_file("polycyclic_aromatics/caffeine.cml"), 14, "cml"},
        {hostfiles::fixture("aspartame.pdb"), 5, "pdb"},
    };
    std::string dir = hostfiles::scratch_dir();
    struct Input {
        std::string path, what;
        std::vector<size_t> allowed;  // the atom counts it may load with
        size_t source;
    };
    std::vector<std::vector<Seen>> wholes;
    std::vector<Input> inputs;
    for (const Source& s : sources) {
        std::string text = read_text(s.path);
        ASSERT_FALSE(text.empty()) << s.path;
        host::HostState whole = hostfiles::empty_state();
        std::string error;
        ASSERT_TRUE(host::load_molecule_file(s.path, whole, error)) << error;
        wholes.push_back(seen_atoms(whole));
        const size_t atoms = hostfiles::atom_total(whole);
        // What a file cut between molecules holds: the atoms of its first k molecules.
        std::vector<size_t> prefix = {0};
        for (const auto& m : whole.molecules) prefix.push_back(prefix.back() + m.atoms.size());
        // The record's place in the text.
        size_t begin = 0;
        for (int l = 1; l < s.record_line; ++l) begin = text.find('\n', begin) + 1;
        size_t end = text.find('\n', begin);
        std::string record = text.substr(begin, end - begin);
        for (size_t col = 0; col <= record.size(); ++col) {
            std::string kept = record.substr(0, col);
            std::string cut = text.substr(0, begin) + kept + text.substr(end);
            std::string blanked = text.substr(0, begin) + kept + std::string(record.size() - col, ' ') + text.substr(end);
            // What is left of the record may name no atom any more: then the file holds one
            // atom less, whole (a PDB line that is no longer ATOM or HETATM, an empty CML line).
            bool still_atom = s.ext == "pdb" ? kept.rfind("ATOM", 0) == 0 || kept.rfind("HETATM", 0) == 0
                              : s.ext == "cml" ? kept.find_first_not_of(' ') != std::string::npos
                                               : true;
            std::vector<size_t> allowed = {atoms};
            if (!still_atom) allowed.push_back(atoms - 1);
            std::string name = dir + "/" + s.ext + "-col" + std::to_string(col);
            inputs.push_back({hostfiles::write_file(name + "-cut." + s.ext, cut), "record cut at column " + std::to_string(col), allowed, wholes.size() - 1});
            inputs.push_back({hostfiles::write_file(name + "-blank." + s.ext, blanked), "record blanked from column " + std::to_string(col), allowed, wholes.size() - 1});
        }
        // A PDB file has no counts: cut between records it holds fewer atoms, all whole.
        if (s.ext == "pdb") {
            prefix.clear();
            for (size_t n = 0; n <= atoms; ++n) prefix.push_back(n);
        }
        for (size_t k = 1; k < 40; ++k) {
            size_t at = text.size() * k / 40;
            inputs.push_back({hostfiles::write_file(dir + "/" + s.ext + "-at" + std::to_string(at) + "." + s.ext, text.substr(0, at)),
                              "file cut at byte " + std::to_string(at),
                              std::vector<size_t>(prefix.begin() + 1, prefix.end()), wholes.size() - 1});
        }
    }
    // Each load starts a reader process; four at a time.
    struct Result {
        bool ok = false;
        std::string error;
        size_t atoms = 0;
        std::vector<Seen> seen;
    };
    std::vector<Result> results(inputs.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < inputs.size();) {
            host::HostState s = hostfiles::empty_state();
            results[i].ok = host::load_molecule_file(inputs[i].path, s, results[i].error);
            results[i].atoms = hostfiles::atom_total(s);
            results[i].seen = seen_atoms(s);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();

    size_t refused = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].path + ": " + inputs[i].what);
        const Result& r = results[i];
        if (r.ok) {
            // A cut file that loads holds its first molecules whole; a cut record, every atom.
            const auto& allowed = inputs[i].allowed;
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), r.atoms), allowed.end()) << r.atoms << " atoms";
            // And they are the file's own atoms: none copied, shifted or made of other lines. Only
            // the cut record itself (or the last of a cut file) may read differently.
            const std::vector<Seen>& whole = wholes.at(inputs[i].source);
            size_t differ = 0, k = 0;
            for (size_t w = 0; w < whole.size() && k < r.seen.size(); ++w) {
                if (r.seen[k] == whole[w]) ++k;
                else if (r.atoms < whole.size()) continue;  // the record that is no longer an atom
                else {
                    // Read differently, but never as a copy of the atom before it.
                    if (w > 0) {
                        EXPECT_FALSE(r.seen[k] == whole[w - 1]) << "atom " << w + 1 << " is a copy of the one before";
                    }
                    ++differ, ++k;
                }
            }
            EXPECT_EQ(k, r.seen.size()) << "atoms that are not the file's";
            EXPECT_LE(differ, 1u);
            continue;
        }
        ++refused;
        EXPECT_EQ(r.atoms, 0u);
        EXPECT_EQ(r.error.rfind(inputs[i].path + ":", 0), 0u) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("crashed"), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("took longer"), std::string::npos) << r.error;
    }
    EXPECT_GT(refused, inputs.size() / 4);  // the cuts do reach the checks
}

}  // namespace

namespace {

// What a reader process gave for a file, in a form to compare.
struct Answer {
    bool read = false;
    std::string error;
    std::vector<std::string> warnings;
    std::vector<std::string> atoms;  // "title|element x y z name residue serial"
    bool operator==(const Answer& o) const {
        return read == o.read && error == o.error && warnings == o.warnings && atoms == o.atoms;
    }
};
Answer answer_for(const std::string& path) {
    host::ReadLimits limits;
    limits.atoms = host::MAX_HOST_ATOMS;
    limits.record_bytes = UINT32_MAX;
    host::ReadResult r;
    Answer a;
    a.read = host::read_behind_wall(host::molecule_file(path), limits, r);
    a.error = r.error;
    a.warnings = r.warnings;
    for (const host::ReadMolecule& m : r.molecules)
        for (const host::ReadAtom& atom : m.atoms) {
            char xyz[96];
            std::snprintf(xyz, sizeof xyz, "%.17g %.17g %.17g", atom.x, atom.y, atom.z);
            a.atoms.push_back(m.title + "|" + std::to_string(atom.atomic_number) + " " + xyz + " " + atom.name + " " +
                              atom.residue + " " + std::to_string(atom.serial));
        }
    return a;
}

// A host that runs one thread reads in a forked copy of itself; a host that runs threads (the
// window) starts a fresh molhost-read instead. Both kinds of reader answer alike: the same atoms
// of a good file whether its lines end plainly or with carriage returns (read unfiltered and
// filtered), the same refusal of a cut second molecule, the same crash of the CML reader.
TEST(HostReaderProcess, ACopyOfTheHostAndAFreshReaderAnswerAlike) {
    const std::string dir = hostfiles::scratch_dir();
    auto with_crlf = [&](const std::string& path, const std::string& name) {
        std::string text;
        for (char c : read_text(path)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return hostfiles::write_file(dir + "/" + name, text);
    };
    const std::string sdf = testkit::source_path("tests/data/host/three.sdf");
    const std::string mol2 = testkit::source_path("tests/data/host/aspartame.mol2");
    const std::vector<std::string> files = {sdf,
                                            with_crlf(sdf, "three-crlf.sdf"),
                                            broken("good-then-cut.sdf"),
                                            broken("symmetry-alone.cml"),
                                            broken("count-short.mol2"),
                                            mol2,
                                            with_crlf(mol2, "aspartame-crlf.mol2")};

    ASSERT_TRUE(host::runs_one_thread());
    std::vector<Answer> in_copy;
    for (const std::string& f : files) in_copy.push_back(answer_for(f));

    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_FALSE(host::runs_one_thread());
    std::vector<Answer> fresh;
    for (const std::string& f : files) fresh.push_back(answer_for(f));
    done = true;
    other.join();

    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_TRUE(in_copy[i] == fresh[i]) << in_copy[i].error << " / " << fresh[i].error;
    }
    EXPECT_TRUE(in_copy[0].read);
    EXPECT_FALSE(in_copy[0].atoms.empty());
    EXPECT_TRUE(in_copy[0].atoms == in_copy[1].atoms);  // carriage returns change no atom
    EXPECT_NE(in_copy[2].error.find("molecule 2 has 5 of the 14 atoms"), std::string::npos) << in_copy[2].error;
    EXPECT_EQ(in_copy[3].error, "the CML reader crashed (SIGSEGV); nothing was loaded");
    EXPECT_FALSE(in_copy[4].read);
    EXPECT_TRUE(in_copy[5].read);
    EXPECT_FALSE(in_copy[5].atoms.empty());
    EXPECT_TRUE(in_copy[5].atoms == in_copy[6].atoms);
}

// molhost-read is given a file's bytes on its standard input and its format as an argument, and
// no path: started in an empty directory with the bytes of an XYZ file, it answers with the
// file's atoms; the same bytes without a format are refused before anything is read.
TEST(HostReaderProcess, AFreshReaderReadsTheBytesOnItsStandardInput) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string xyz = testkit::source_path("tests/data/host/bromoform.xyz");
    auto answer_of = [&](std::vector<std::string> args, std::string& answer) {
        int bytes = open(xyz.c_str(), O_RDONLY | O_CLOEXEC);
        int pipe_fds[2];
        EXPECT_GE(bytes, 0);
        EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        args.insert(args.begin(), testkit::binary_path("bin/molhost-read"));
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0 || dup2(bytes, 0) < 0 || dup2(pipe_fds[1], 3) < 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(bytes);
        close(pipe_fds[1]);
        char buf[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) answer.append(buf, size_t(n));
        close(pipe_fds[0]);
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    const std::vector<std::string> limits = {"--atoms", "100", "--record-bytes", "100000", "--memory-mib", "512"};
    std::string answer;
    std::vector<std::string> args = {"--format", "xyz"};
    args.insert(args.end(), limits.begin(), limits.end());
    ASSERT_EQ(answer_of(args, answer), 0);
    host::ReadResult r;
    ASSERT_TRUE(host::decode_result(answer, r));
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.molecules.size(), 1u);
    EXPECT_EQ(r.molecules[0].atoms.size(), 5u);
    EXPECT_EQ(r.molecules[0].atoms[1].atomic_number, 35u);  // Br

    std::string none;
    EXPECT_EQ(answer_of(limits, none), 2);
    EXPECT_EQ(none, "");
}

// A V3000 molecule of `atoms` atoms of many kinds (charges, radicals, isotopes, an element the
// library does not know), with a bond block and a data item, as SDF text.
std::string v3000_molecule(int atoms, const std::string& odd_line = "", int odd_at = -1) {
    static const char* const kinds[] = {"C", "N", "O", "S", "H", "Fe", "Cl", "Qq", "Se", "Br"};
    std::string t = "big\n  made by hand 3D\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n";
    t += "M  V30 COUNTS " + std::to_string(atoms) + " 2 0 0 0\nM  V30 BEGIN ATOM\n";
    for (int i = 0; i < atoms; ++i) {
        if (i == odd_at) {
            t += odd_line + "\n";
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "M  V30 %d %s %.4f %.4f %.4f 0%s\n", i + 1, kinds[i % 10], (i % 37) * 1.1 - 20,
                      (i % 41) * 0.9 - 18, (i / 1500) * 1.3 - 4, i % 7 == 0 ? " CHG=1" : i % 11 == 0 ? " MASS=13" : "");
        t += line;
    }
    t += "M  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  V30 2 1 2 3\nM  V30 END BOND\nM  V30 END CTAB\nM  END\n";
    return t + "> <note>\nmade by hand\n\n$$$$\n";
}

// A large V3000 molecule through the wall: the same atoms and warnings from a copy of the host
// as from a fresh reader (a host that runs threads), the line of an unknown element and of a
// bad coordinate far into the atom block named as in the file.
TEST(HostReaderProcess, ALargeV3000MoleculeReadsAlikeInEitherReader) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string big = hostfiles::write_file(dir + "/big.sdf", v3000_molecule(9001));
    const std::string bad = hostfiles::write_file(dir + "/bad.sdf", v3000_molecule(9001, "M  V30 8000 C 1 nan 3 0", 7999));
    ASSERT_TRUE(host::runs_one_thread());
    Answer in_copy = answer_for(big), refused = answer_for(bad);
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Answer fresh = answer_for(big);
    done = true;
    other.join();
    EXPECT_TRUE(in_copy == fresh) << in_copy.error << " / " << fresh.error;
    ASSERT_TRUE(in_copy.read) << in_copy.error;
    EXPECT_EQ(in_copy.atoms.size(), 9001u);
    // The first unknown element is atom 8, on line 15; the warnings name the first few.
    ASSERT_FALSE(in_copy.warnings.empty());
    EXPECT_EQ(in_copy.warnings[0].rfind("15: element 'Qq' is not known", 0), 0u) << in_copy.warnings[0];
    EXPECT_EQ(refused.error, "8007: atom line: its y coordinate 'nan' is not a number; nothing was loaded");
}

// The reader's answer on the pipe: every field comes back as it went, bit for bit, and an
// answer cut anywhere (a reader that died while it wrote) is refused, never half read.
TEST(HostReaderAnswer, ComesBackWholeOrNotAtAll) {
    host::ReadResult r;
    r.warnings = {"4: element 'Qq' is not known", ""};
    r.molecules_read = 3;
    host::ReadMolecule m;
    m.title = "caf\x1b" "feine";
    host::ReadAtom a;
    a.x = 0.1;
    a.y = -1e-300;
    a.z = 12345.678901234567;
    a.atomic_number = 118;
    a.name = "CA";
    a.residue = "ALA12";
    a.residue_name = "ALA";
    a.residue_number = -7;
    a.insertion_code = 'B';
    a.chain = "A";
    a.serial = 99999;
    m.atoms = {a, host::ReadAtom{}};
    r.molecules = {m, host::ReadMolecule{}};
    const std::string bytes = host::encode_result(r);

    host::ReadResult back;
    ASSERT_TRUE(host::decode_result(bytes, back));
    EXPECT_EQ(back.warnings, r.warnings);
    EXPECT_EQ(back.molecules_read, 3);
    ASSERT_EQ(back.molecules.size(), 2u);
    EXPECT_EQ(back.molecules[0].title, m.title);
    ASSERT_EQ(back.molecules[0].atoms.size(), 2u);
    const host::ReadAtom& b = back.molecules[0].atoms[0];
    EXPECT_EQ(std::memcmp(&b.x, &a.x, sizeof a.x), 0);
    EXPECT_EQ(std::memcmp(&b.y, &a.y, sizeof a.y), 0);
    EXPECT_EQ(std::memcmp(&b.z, &a.z, sizeof a.z), 0);
    EXPECT_EQ(b.atomic_number, 118u);
    EXPECT_EQ(b.name, "CA");
    EXPECT_EQ(b.residue, "ALA12");
    EXPECT_EQ(b.residue_name, "ALA");
    EXPECT_EQ(b.residue_number, -7);
    EXPECT_EQ(b.insertion_code, 'B');
    EXPECT_EQ(b.chain, "A");
    EXPECT_EQ(b.serial, 99999);
    EXPECT_TRUE(back.molecules[1].atoms.empty());

    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        host::ReadResult cut;
        cut.error = "kept";
        EXPECT_FALSE(host::decode_result(bytes.substr(0, n), cut));
        EXPECT_EQ(cut.error, "kept");  // a refused answer leaves the result alone
    }
    host::ReadResult longer;
    EXPECT_FALSE(host::decode_result(bytes + "x", longer));
    // A count far beyond what the answer holds is refused before anything is reserved.
    std::string huge = bytes;
    const uint32_t many = 0xFFFFFFFF;
    std::memcpy(&huge[8 + 4 + 4], &many, sizeof many);  // the warnings' count, after the error and molecules_read
    EXPECT_FALSE(host::decode_result(huge, longer));
}

}  // namespace
