// mmCIF files of real structures, written by gemmi's own writer (tests/write_mmcif.cpp) from
// pymol-data's PDB files: the host reads the same atoms from both, and draws the same picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "host/readers/readers.h"
#include "host/readers/reading.h"
#include "tests/host_files_fixture.h"

namespace {

// The PDB file as gemmi's writer puts it in mmCIF (gzipped when asked).
std::string mmcif_of(const std::string& pdb, const std::string& dir, bool gzipped, bool old_columns = false) {
    std::string path = dir + "/" + std::filesystem::path(pdb).stem().string() + ".cif";
    std::vector<std::string> args = {pdb, path};
    if (old_columns) args.push_back("72");
    testkit::Outcome o = testkit::run(testkit::binary_path("bin/write_mmcif"), args);
    EXPECT_EQ(o.status, 0) << o.err;
    if (!gzipped) return path;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string packed = path + ".gz";
    gzFile f = gzopen(packed.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(gzwrite(f, text.str().data(), unsigned(text.str().size())), int(text.str().size()));
    EXPECT_EQ(gzclose(f), Z_OK);
    return packed;
}

host::HostState loaded(const std::string& path) {
    host::HostState s = hostfiles::empty_state();
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_TRUE(host::load_molecule_file(path, s, error, &warnings)) << error;
    // 3al1 has alternate locations; nothing else is told of these files.
    for (const std::string& w : warnings) EXPECT_NE(w.find(": one conformer is read: "), std::string::npos) << w;
    return s;
}

void expect_same_state(const host::HostState& a, const host::HostState& b) {
    ASSERT_EQ(a.molecules.size(), 1u);
    ASSERT_EQ(b.molecules.size(), 1u);
    ASSERT_EQ(a.atom_types.size(), b.atom_types.size());
    for (size_t i = 0; i < a.atom_types.size(); ++i) {
        EXPECT_EQ(a.atom_types[i].element, b.atom_types[i].element);
        EXPECT_EQ(a.atom_types[i].radius, b.atom_types[i].radius);
    }
    EXPECT_EQ(0, std::memcmp(&a.molecules[0].transform, &b.molecules[0].transform, sizeof(rec::PC_TRANSFORM)));
    const auto& x = a.molecules[0].atoms;
    const auto& y = b.molecules[0].atoms;
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE("atom " + std::to_string(i + 1));
        ASSERT_EQ(x[i].x, y[i].x);
        ASSERT_EQ(x[i].y, y[i].y);
        ASSERT_EQ(x[i].z, y[i].z);
        EXPECT_EQ(x[i].type, y[i].type);
        EXPECT_EQ(x[i].colour, y[i].colour);
        EXPECT_EQ(x[i].element, y[i].element);
        EXPECT_EQ(x[i].name, y[i].name);
        EXPECT_EQ(x[i].residue, y[i].residue);
        EXPECT_EQ(x[i].chain, y[i].chain);
        // gemmi's writer numbers its atoms from 1 in _atom_site.id, where the PDB file's TER
        // records took numbers of their own: the ids only rise (by more where a conformer was
        // left out).
        EXPECT_GT(x[i].serial, i > 0 ? x[i - 1].serial : 0);
    }
}

TEST(HostMmcif, TheSameStructureAsPdbAndMmcifGivesTheSameAtoms) {
    std::string dir = hostfiles::scratch_dir();
    struct Case {
        std::string pdb;
        size_t atoms;
        bool old_columns;
    } cases[] = {
        {"/usr/share/pymol/data/demo/1tii.pdb", 5684, false},  // CRYST1, six chains
        {"/usr/share/pymol/test/dat/3al1.pdb", 491, false},    // alternate locations, ANISOU
        {"/usr/share/pymol/data/tut/1hpv.pdb", 1631, true},    // identifiers in columns 73-80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdb);
        host::HostState from_pdb = loaded(c.pdb);
        ASSERT_EQ(hostfiles::atom_total(from_pdb), c.atoms);
        for (bool gz : {false, true}) {
            SCOPED_TRACE(gz ? "gzipped" : "plain");
            std::string cif = mmcif_of(c.pdb, dir, gz, c.old_columns);
            host::HostState from_cif = loaded(cif);
            expect_same_state(from_cif, from_pdb);
            // The title where the file has one (1hpv.pdb has none: each is named after its file).
            const std::string& title = from_pdb.molecules.at(0).title;
            bool named_after_file = title == std::filesystem::path(c.pdb).filename().string();
            EXPECT_EQ(from_cif.molecules.at(0).title, named_after_file ? std::filesystem::path(cif).filename().string() : title);
        }
    }
}

TEST(HostMmcif, TheSamePicture) {
    std::string dir = hostfiles::scratch_dir();
    const std::string pdb = "/usr/share/pymol/data/demo/1tii.pdb";
    const std::string cif = mmcif_of(pdb, dir, true);
    std::string pictures[2];
    for (int k = 0; k < 2; ++k) {
        std::string png = dir + "/picture" + std::to_string(k) + ".png";
        testkit::Outcome o =
            testkit::run(testkit::binary_path("bin/molhost"), {"spacefill", k == 0 ? pdb : cif, "--png", png});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        std::ifstream in(png, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        pictures[k] = bytes.str();
    }
    EXPECT_GT(pictures[0].size(), 1000u);
    EXPECT_EQ(pictures[0], pictures[1]);
}

// A table row that cannot be read whole refuses the file, by its row: leaving it out would
// renumber the atoms after it. Other conformers, later models and unknown elements are told
// and the file loads.
TEST(HostMmcif, RowsThatCannotBeReadRefuseTheFile) {
    std::string dir = hostfiles::scratch_dir();
    std::string head =
        "data_TEST\n_struct.title \"'rows' of all kinds\"\nloop_\n_atom_site.group_PDB\n_atom_site.id\n"
        "_atom_site.type_symbol\n_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
        "_atom_site.label_asym_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n"
        "_atom_site.pdbx_PDB_model_num\n";
    const std::string good_rows =
        "ATOM 1 N N . ALA A 0.0 0.0 0.0 1 10 1 A 1\n"
        "ATOM 2 C CA A ALA A 1.5 0.0 0.0 0.5 10 1 A 1\n"
        "ATOM 3 C CA B ALA A 1.6 0.0 0.0 0.5 10 1 A 1\n"
        "ATOM 4 Q X . GLY A 2.5 1.0 3 1 10 2 A 1\n"
        "ATOM 5 N N . ALA A 0.0 0.0 0.0 1 10 1 A 2\n";
    std::string path = hostfiles::write_file(dir + "/rows.cif", head + good_rows);
    host::HostState s = hostfiles::empty_state();
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(host::load_molecule_file(path, s, error, &warnings)) << error;
    EXPECT_EQ(hostfiles::atom_total(s), 3u);
    EXPECT_EQ(s.molecules[0].title, "'rows' of all kinds");  // the value without its quotes, once
    const std::string p = path + ": ";
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            p + "the first model is read; 1 atom_site row of later models is not",
                            p + "one conformer is read: 1 other alternate location left out",
                            path + ":22: atom_site row 4: no element known by type_symbol 'Q'; read as a dummy atom (Xx)",
                        }));
    // The serials are the file's, the conformer the first.
    EXPECT_EQ(s.molecules[0].atoms[1].serial, 2);
    EXPECT_EQ(s.molecules[0].atoms[2].serial, 4);

    // One row that cannot be read whole, after the good ones of the first model (row 5, line 23).
    struct Row {
        std::string row, error;
    } rows[] = {
        {"ATOM 9 C C . ALA A 2.5 1.0 ? 1 10 1 A 1\n", "23: atom_site row 5: no z coordinate; nothing was loaded"},
        {"ATOM 9 C C . ALA A 2.5 1.0 1e2 1 10 99999999999 A 1\n",
         "23: atom_site row 5: residue number '99999999999' is not a number; nothing was loaded"},
        {"ATOM 9 O O . ALA A 2.5 abc 1 1 10 1 A 1\n", "23: atom_site row 5: y coordinate 'abc' is not a number; nothing was loaded"},
        {"ATOM 9 O O AB ALA A 2.5 1 1 1 10 1 A 1\n",
         "23: atom_site row 5: alternate location 'AB' is not one character; nothing was loaded"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        std::string bad = hostfiles::write_file(dir + "/row.cif", head + good_rows.substr(0, good_rows.rfind("ATOM 5")) +
                                                                     r.row + "ATOM 5 N N . ALA A 0.0 0.0 0.0 1 10 1 A 2\n");
        host::HostState before = s;
        std::vector<std::string> said;
        EXPECT_FALSE(host::load_molecule_file(bad, s, error, &said));
        EXPECT_EQ(error, bad + ":" + r.error);
        EXPECT_EQ(said, std::vector<std::string>{});
        EXPECT_EQ(hostfiles::atom_total(s), hostfiles::atom_total(before));
    }

    // The line of a row is found past values in quotes, rows over two lines and comments.
    std::string spread = hostfiles::write_file(dir + "/spread.cif", head +
        "ATOM 1 N N . ALA A 0.0 0.0 0.0 1 10 1 A 1\n"
        "ATOM 2 C 'C A' . ALA A\n  1.5 0.0 0.0 1 10 1 A 1\n"
        "# a comment\n"
        "ATOM 3 C \"C B\" . ALA A 1.6 0.0 ? 1 10 1 A 1\n");
    EXPECT_FALSE(host::load_molecule_file(spread, s, error));
    EXPECT_EQ(error, spread + ":23: atom_site row 3: no z coordinate; nothing was loaded");
    // ... and past a text field, and a last tag that runs into the first value.
    std::string fields = hostfiles::write_file(dir + "/fields.cif", head +
        "ATOM 1 N N . ALA A 0.0 0.0 0.0 1 10 1 A 1\n"
        "ATOM 2 C\n;C A\n;\n. ALA A 1.5 0.0 0.0 1 10 1 A 1\n"
        "ATOM 3 C CB . ALA A 1.6 0.0 ? 1 10 1 A 1\n");
    EXPECT_FALSE(host::load_molecule_file(fields, s, error));
    EXPECT_EQ(error, fields + ":24: atom_site row 3: no z coordinate; nothing was loaded");
    std::string run_in = head;
    run_in.replace(run_in.rfind('\n'), 1, " ");
    run_in = hostfiles::write_file(dir + "/run-in.cif", run_in + "ATOM 1 N N . ALA A 0.0 0.0 ? 1 10 1 A 1\n");
    EXPECT_FALSE(host::load_molecule_file(run_in, s, error));
    EXPECT_EQ(error, run_in + ":18: atom_site row 1: no z coordinate; nothing was loaded");

    struct Refused {
        std::string text, says;
    } refused[] = {
        {head + "ATOM 1 N N . ALA A 0.0 0.0\n", "not a readable mmCIF file: line"},
        {"data_TEST\nloop_\n_atom_site.id\n", "the file holds no atoms"},
        {"data_TEST\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n1 2 3\n", "not a readable mmCIF file: line 2:1: Wrong number of values in the loop"},
        {"data_TEST\n_cell.length_a 10\n", "the file holds no atoms"},
        {head + "ATOM 1 N N . ALA A ? ? ? 1 10 1 A 1\n", ":19: atom_site row 1: no x coordinate; nothing was loaded"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        std::string bad = hostfiles::write_file(dir + "/bad.cif", r.text);
        EXPECT_FALSE(host::load_molecule_file(bad, s, error));
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// An mmCIF file cut at many byte offsets: refused with the line of its syntax error or the row
// cut inside its values, or loaded with every whole row of the atom table. (A row cut inside its last number
// at the end of the file is a whole row of another number: no reader can tell.)
TEST(HostMmcif, AFileCutAnywhereIsRefusedOrLoadsEveryWholeRow) {
    std::string dir = hostfiles::scratch_dir();
    const std::string cif = mmcif_of("/usr/share/pymol/data/tut/1hpv.pdb", dir, false, true);
    std::ifstream in(cif, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // The table's rows, one to a line, from the line after its last tag to the next item.
    size_t tags = 0, table = 0;
    for (size_t at = text.find("\n_atom_site."); at != std::string::npos; at = text.find("\n_atom_site.", at + 1)) {
        ++tags;
        table = text.find('\n', at + 1) + 1;
    }
    ASSERT_GT(tags, 10u);
    const size_t table_end = std::min({text.find("\n#", table), text.find("\nloop_", table), text.find("\n_", table)});
    // Every 13th byte near the table's start, then every 4999th; and each end of its first rows.
    std::vector<size_t> offsets;
    for (size_t at = table - 600; at < text.size(); at += at < table + 3000 ? 13 : 4999) offsets.push_back(at);
    for (size_t at = text.find('\n', table); at < table + 3000; at = text.find('\n', at + 1)) {
        offsets.push_back(at);
        offsets.push_back(at + 1);
    }
    size_t loads = 0, refusals = 0;
    for (size_t at : offsets) {
        SCOPED_TRACE("cut at byte " + std::to_string(at));
        const std::string cut = text.substr(0, at);
        // Whole rows: lines of the table with a value for every column.
        size_t rows = 0;
        std::istringstream lines(cut.substr(std::min(cut.size(), table), table_end - std::min(table_end, table)));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream values(line);
            size_t n = 0;
            for (std::string v; values >> v;) ++n;
            rows += n == tags;
        }
        std::string path = hostfiles::write_file(dir + "/cut.cif", cut);
        host::HostState s = hostfiles::empty_state();
        std::string error;
        std::vector<std::string> warnings;
        if (host::load_molecule_file(path, s, error, &warnings)) {
            ++loads;
            EXPECT_EQ(hostfiles::atom_total(s), rows);
        } else {
            ++refusals;
            // A syntax error, no atoms, or the last row cut inside its values: "atom_site row N"
            // of the rows, the one after every whole row.
            EXPECT_TRUE(error.find(": not a readable mmCIF file: line ") != std::string::npos ||
                        error.find(": the file holds no atoms") != std::string::npos ||
                        error.find(": atom_site row " + std::to_string(rows + 1) + ": ") != std::string::npos)
                << error;
            EXPECT_TRUE(s.molecules.empty());
        }
    }
    EXPECT_GT(loads, 10u);
    EXPECT_GT(refusals, 10u);
}

// The host makes the atoms of the atom table itself, as its rows are read; each atom is the one
// gemmi's own structure reader makes of the row (tests/gemmi_atoms.cpp), values in quotes, text
// fields, numbers written every way, old residue numbers with their insertion code, null values
// and names gemmi does not know among them. Real files, and a table of every kind of value.
TEST(HostMmcif, TheAtomsOfTheTableAreTheAtomsGemmisStructureReaderMakes) {
    const std::string dir = hostfiles::scratch_dir();
    const char* const names[] = {"CA", "'C A'", "\"O5'\"", "\n;N\n;\n", "?", "H1"};
    const char* const symbols[] = {"C", "CL", "cl", "'Fe'", "?", "Qq", "FE", "se", "D", "\"N\""};
    const char* const residues[] = {"ALA", "'GL Y'", "?", "HOH", "\"CA\""};
    const char* const numbers[][2] = {{"15", "?"}, {"15A", "?"}, {"16", "B"}, {"-3", "."}, {"+7", "'C'"}, {"?", "?"},
                                      {".", "A"}, {"123456789", "?"}, {"20b", "b"}};
    const char* const chains[] = {"A", "?", "'B C'", ".", "\"x\""};
    const char* const alternates[] = {".", "?", "A", "'B'"};
    const char* const coordinates[] = {"1.5", "-2.", ".5", "+3", "1e1", "1.0E-1", "12345.678901", "-0.000"};
    std::string text =
        "data_VALUES\n_struct.title\n;Values of\nevery kind\n;\nloop_\n_atom_site.group_PDB\n_atom_site.id\n"
        "_atom_site.type_symbol\n_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
        "_atom_site.label_asym_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.pdbx_PDB_ins_code\n_atom_site.auth_seq_id\n"
        "_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
    for (size_t i = 0; i < 90; ++i) {
        // An alternate location stands for a conformer of its own: no two atoms have one with
        // the same name, residue and chain.
        const bool alternate = i % 4 >= 2;
        text += std::string(i % 2 ? "HETATM " : "ATOM ") + std::to_string(i + 1) + " " + symbols[i % 10] + " " +
                (alternate ? "A" + std::to_string(i) : names[i % 6]) + " " + alternates[i % 4] + " " +
                residues[i % 5] + " L " + coordinates[i % 8] + " " + coordinates[(i + 3) % 8] + " " +
                coordinates[(i + 5) % 8] + " 1 10 " + numbers[i % 9][1] + " " + numbers[i % 9][0] + " " + chains[i % 5] +
                " 1\n";
    }
    std::vector<std::string> files = {hostfiles::write_file(dir + "/values.cif", text),
                                      mmcif_of("/usr/share/pymol/data/demo/pept.pdb", dir, false),
                                      mmcif_of("/usr/share/pymol/data/tut/1hpv.pdb", dir, true, true)};
    auto one_line = [](const std::string& t) {
        std::string out;
        for (char c : t) out += c == '\n' ? std::string("\\n") : std::string(1, c);
        return out;
    };
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        host::ReadLimits limits{size_t(host::MAX_HOST_ATOMS), host::RECORD_AREA_BYTES};
        host::ReadResult ours;
        ASSERT_TRUE(host::read_with_gemmi(host::molecule_file(path), limits, ours)) << ours.error;
        ASSERT_EQ(ours.state_molecules.size(), 1u);
        const host::StateMolecule& molecule = ours.state_molecules[0];
        ASSERT_EQ(molecule.atomic_numbers.size(), molecule.atoms.size());
        std::vector<std::string> lines;
        for (size_t k = 0; k < molecule.atoms.size(); ++k) {
            const host::Atom& a = molecule.atoms[k];
            // The host holds coordinates as float32.
            char xyz[80];
            std::snprintf(xyz, sizeof xyz, "%.9g %.9g %.9g", double(a.x), double(a.y), double(a.z));
            // "ALA", "ALAB": a residue without a number.
            const bool numbered =
                a.residue != a.residue_name + (a.insertion_code ? std::string(1, a.insertion_code) : std::string());
            lines.push_back(std::string(xyz) + "|" + std::to_string(molecule.atomic_numbers[k]) + "|" + one_line(a.name) + "|" +
                            one_line(a.residue_name) + "|" + (numbered ? std::to_string(a.residue_number) : "none") +
                            "|" + std::to_string(int(a.insertion_code)) + "|" + one_line(a.chain));
        }
        // gemmi's structure reader unzips no file of ours; it is given the plain text.
        std::string plain = path;
        if (plain.size() > 3 && plain.compare(plain.size() - 3, 3, ".gz") == 0) {
            plain = path.substr(0, path.size() - 3);
            ASSERT_TRUE(std::filesystem::exists(plain));
        }
        testkit::Outcome o = testkit::run(testkit::binary_path("bin/gemmi_atoms"), {plain});
        ASSERT_EQ(o.status, 0) << o.err;
        std::vector<std::string> theirs = o.lines();
        ASSERT_FALSE(theirs.empty());
        const std::string title = theirs[0].substr(6);
        theirs.erase(theirs.begin());
        EXPECT_EQ(one_line(molecule.title), title);
        // gemmi groups the atoms by chain and residue; the host keeps the file's order. The
        // alternate location is gemmi's alone to give.
        for (std::string& l : theirs) {
            l.erase(l.rfind('|'));
            double x = 0, y = 0, z = 0;
            ASSERT_EQ(std::sscanf(l.c_str(), "%lf %lf %lf", &x, &y, &z), 3) << l;
            char xyz[80];
            std::snprintf(xyz, sizeof xyz, "%.9g %.9g %.9g", double(float(x)), double(float(y)), double(float(z)));
            l = xyz + l.substr(l.find('|'));
        }
        std::sort(lines.begin(), lines.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(lines, theirs);
        EXPECT_GE(lines.size(), 90u);
    }
}

}  // namespace
