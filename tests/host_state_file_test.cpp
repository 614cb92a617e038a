// Host-state files: every record field given exactly, through to the bytes of the records, and
// every faulty line reported by file and line with the state left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/host_files_fixture.h"
#include "host/run/inputs.h"

namespace {

// One load attempt: the state, the loader's verdict and its message. The state starts from
// empty_state(), so a value that differs from that start came from the file's text.
struct Loaded {
    host::HostState state = hostfiles::empty_state();
    bool ok = false;
    std::string error;
};

// Writes the text to a scratch file and loads it by its path, as load_state_file takes no text. A
// refusal is not asserted here but returned in ok, so a caller checks ok before it trusts the
// state.
Loaded load_text(const std::string& name, const std::string& text) {
    Loaded l;
    std::string path = hostfiles::write_file(hostfiles::scratch_dir() + "/" + name, text);
    l.ok = host::load_state_file(path, l.state, l.error);
    return l;
}

// The stored words of a matrix element: high word first.
std::pair<uint16_t, uint16_t> stored(const rec::PC_TRANSFORM& t, int r, int c) {
    // Elements lie row by row, two words each: (0, 0) is words 0 and 1, (1, 1) words 8 and 9, (2,
    // 2) words 16 and 17.
    uint16_t high = t.matrix_words[2 * (3 * r + c)], low = t.matrix_words[2 * (3 * r + c) + 1];
    return {high, low};
}

TEST(HostStateFile, EveryFieldReachesTheRecords) {
    Loaded l = load_text("full.state", R"(# every field once
window default
window end_line 300 first_line 0x0010 left_x -5 right_x 700 frame_flag 0 visible 2 image_offset 77 image_mode 4 scale 0x12345678
window-transform matrix 0x40000000 0 0  0 -1.0 0  0 0 0x3FE98BDA translate 1 -2 0x8001
atype 1.7 C
atype 0x1.8p+0 N
molecule first one
  mol-id 7
  mol-seg 0x3456
  transform rotate z 90 translate 400 0 0
  atom 1.5 -2.25 3e-1 1 8 C CA ALA12
  atom 0 0 0 0x8001 0xFF
  atom 9 9 9 2 -3
end
molecule
atom 0 0 1 2 1
image-order 0
display-page 1
plotter-port 2
pen-speed 0x7FFF
)"
                                     "mol-path C:\\MY MOLS\\ \n");  // a blank after the last backslash
    ASSERT_TRUE(l.ok) << l.error;
    const host::HostState& s = l.state;

    const rec::PC_WINDOW& w = s.window;
    EXPECT_EQ(+w.end_line, 300);
    EXPECT_EQ(+w.first_line, 16);
    EXPECT_EQ(+w.left_x, -5);
    EXPECT_EQ(+w.right_x, 700);
    EXPECT_EQ(+w.frame_flag, 0);
    EXPECT_EQ(+w.visible, 2);
    EXPECT_EQ(+w.image_offset, 77);
    EXPECT_EQ(+w.image_mode, 4);
    EXPECT_EQ(+w.scale, 0x12345678);

    const rec::PC_TRANSFORM& wt = s.window_transform;
    EXPECT_EQ(stored(wt, 0, 0), std::make_pair(uint16_t(0x4000), uint16_t(0)));
    EXPECT_EQ(host::transform_element(wt, 1, 1), -0x40000000);
    EXPECT_EQ(stored(wt, 2, 2), std::make_pair(uint16_t(0x3FE9), uint16_t(0x8BDA)));
    EXPECT_EQ(host::transform_element(wt, 0, 1), 0);
    EXPECT_EQ(+wt.translation[0], 1);
    EXPECT_EQ(+wt.translation[1], -2);
    EXPECT_EQ(+wt.translation[2], -32767);

    ASSERT_EQ(s.atom_types.size(), 2u);
    EXPECT_EQ(s.atom_types[0].element, "C");
    EXPECT_FLOAT_EQ(s.atom_types[0].radius, 1.7f);
    EXPECT_EQ(s.atom_types[1].radius, 1.5f);

    ASSERT_EQ(s.molecules.size(), 2u);
    const host::Molecule& m = s.molecules[0];
    EXPECT_EQ(m.title, "first one");
    EXPECT_EQ(m.mol_id, 7);
    EXPECT_EQ(m.mol_seg, 0x3456);
    // z by 90 degrees, point' = point x M: (1, 0, 0) goes to (0, 1, 0).
    EXPECT_EQ(host::transform_element(m.transform, 0, 1), 0x40000000);
    EXPECT_EQ(host::transform_element(m.transform, 1, 0), -0x40000000);
    EXPECT_EQ(host::transform_element(m.transform, 0, 0), 0);
    EXPECT_EQ(host::transform_element(m.transform, 2, 2), 0x40000000);
    EXPECT_EQ(+m.transform.translation[0], 400);
    ASSERT_EQ(m.atoms.size(), 3u);
    EXPECT_EQ(m.atoms[0].x, 1.5f);
    EXPECT_EQ(m.atoms[0].y, -2.25f);
    EXPECT_EQ(m.atoms[0].z, 0.3f);
    EXPECT_EQ(m.atoms[0].name, "CA");
    EXPECT_EQ(m.atoms[0].residue, "ALA12");
    EXPECT_EQ(m.atoms[1].type, -32767);  // a type the table lacks, on purpose
    EXPECT_EQ(m.atoms[1].colour, -1);
    EXPECT_EQ(m.atoms[2].element, "N");  // from its type
    EXPECT_EQ(m.atoms[2].colour, -3);
    EXPECT_EQ(s.molecules[1].mol_id, 8);  // one past the highest held
    EXPECT_EQ(s.molecules[1].mol_seg, 0);

    EXPECT_EQ(s.image_order, 0);
    EXPECT_EQ(s.display_page, 1);
    EXPECT_EQ(s.plotter_port, 2);
    EXPECT_EQ(s.pen_speed, 32767);
    EXPECT_EQ(s.mol_path, "C:\\MY MOLS\\");
    EXPECT_TRUE(s.has_comm_area);
    EXPECT_TRUE(s.has_window);

    // Through the records in the real memory.
    testkit::fresh_machine();
    host::Host h(s);
    h.write_records();
    rec::PC_WINDOW wr;
    pc::read_bytes(h.window_record(), &wr, sizeof wr);
    EXPECT_EQ(std::memcmp(&wr, &s.window, sizeof wr), 0);
    rec::PC_MOL_HEADER hdr;
    pc::read_bytes(h.molecule_header(0), &hdr, sizeof hdr);
    EXPECT_EQ(+hdr.mol_id, 7);
    EXPECT_EQ(+hdr.mol_seg, 0x3456);
    EXPECT_EQ(+hdr.n_atoms, 3);
    rec::PC_ATOM a;
    pc::read_bytes(pc::FarPtr::from_u32(hdr.atom_blocks) + 4 + 16, &a, sizeof a);
    EXPECT_EQ(+a.atom_type, -32767);
    EXPECT_EQ(+a.colour, -1);
}

TEST(HostStateFile, SwitchesTakeTheRecordsAway) {
    // The file still holds an atom type and a molecule, so the null pointers below come from the
    // two switches and not from an empty scene.
    Loaded l = load_text("off.state", "no-comm-area\nno-window\natype 1 C\nmolecule\natom 0 0 0 1 8\n");
    ASSERT_TRUE(l.ok) << l.error;
    testkit::fresh_machine();
    host::Host h(l.state);
    h.write_records();
    EXPECT_TRUE(h.comm_area().is_null());
    EXPECT_TRUE(h.window_record().is_null());
}

TEST(HostStateFile, FitWindowScalesTheWholeFileAtItsEnd) {
    // The window line after fit-window still counts: the scale is chosen once the file is read.
    Loaded l = load_text("fit.state",
                         "window scale 5\nfit-window\natype 1.7 C\nmolecule\natom -10 0 0 1 8\natom 10 0 0 1 8\n"
                         "window left_x 100 right_x 300\n");
    ASSERT_TRUE(l.ok) << l.error;
    // The expected scale is worked out from the finished state, which already holds both atoms and
    // the edges 100 and 300. Fitting at the fit-window line itself would have seen no atoms and
    // the earlier edges.
    host::HostState expected = l.state;
    expected.window.scale = 5;
    host::fit_window(expected);
    // A fit that never ran would leave the 5 of the first window line.
    EXPECT_NE(+l.state.window.scale, 5);
    EXPECT_EQ(+l.state.window.scale, +expected.window.scale);
}

TEST(HostStateFile, LoadReadsAChemistryFileBesideTheStateFile) {
    std::string dir = hostfiles::scratch_dir();
    // The state file names this one as plain w.xyz, so it is found only if the loader looks in the
    // state file's own folder.
    hostfiles::write_file(dir + "/w.xyz", "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n");
    std::string path = hostfiles::write_file(dir + "/scene.state",
                                             "atype 2.5 O\n"  // a radius of the user's for oxygen
                                             "load w.xyz\n"
                                             "load " + hostfiles::fixture("bromoform.xyz") + "\n"
                                             "pen-speed 3\n");
    host::HostState s = hostfiles::empty_state();
    std::string error;
    ASSERT_TRUE(host::load_state_file(path, s, error)) << error;
    ASSERT_EQ(s.molecules.size(), 2u);
    EXPECT_EQ(s.molecules[0].atoms.size(), 3u);
    EXPECT_EQ(s.molecules[1].atoms.size(), 5u);
    // The oxygen takes the entry that the atype line made, type 1, and that entry keeps its radius
    // of 2.5 after both loads.
    EXPECT_EQ(s.molecules[0].atoms[0].type, 1);
    EXPECT_FLOAT_EQ(s.atom_types[0].radius, 2.5f);
    EXPECT_EQ(s.pen_speed, 3);

    // load_input_file tells the two kinds apart by extension.
    host::HostState t = hostfiles::empty_state();
    ASSERT_TRUE(host::load_input_file(path, t, error)) << error;
    EXPECT_EQ(host::summary(t), host::summary(s));
    // The extension counts in any case, and a stem that reads "state" does not make a state file.
    EXPECT_TRUE(host::is_state_file("A.STATE"));
    EXPECT_FALSE(host::is_state_file("state.pdb"));
}

TEST(HostStateFile, FaultyLinesAreReportedByLineAndChangeNothing) {
    struct Case {
        std::string line;
        std::string says;
    } cases[] = {
        {"colour 3", "unknown setting 'colour'"},
        {"window end_line", "pairs"},
        {"window height 3", "unknown window field 'height'"},
        {"window end_line 40000", "bad end_line '40000'"},
        {"window scale 0x1FFFFFFFF", "bad scale"},
        {"window-transform matrix 1.0 0 0 0 1.0 0 0 0", "nine numbers"},
        {"window-transform matrix 2.5 0 0 0 1.0 0 0 0 1.0", "bad matrix element '2.5'"},
        {"window-transform rotate w 30", "bad axis 'w'"},
        {"window-transform rotate x 30 matrix 0 0 0 0 0 0 0 0 0", "either as matrix or by rotate"},
        {"window-transform translate 1 2", "translate takes three"},
        {"window-transform shear 1", "unknown transform clause 'shear'"},
        {"atype big C", "bad radius 'big'"},
        {"atom 0 0 0 1 8", "before the first molecule"},
        {"mol-seg 3", "outside a molecule"},
        {"molecule\natom 0 0 0 1 200", "bad colour '200'"},
        {"molecule\natom 0 zero 0 1 8", "bad coordinate 'zero'"},
        {"molecule\natom 0 0 0 1", "atom takes"},
        {"molecule\nend\natom 0 0 0 1 8", "before the first molecule"},
        {"pen-speed -0x8001", "bad pen-speed"},
        {"display-page", "takes one number"},
        {"load nothere.pdb", "nothere.pdb: cannot open"},
        // Numbers that are not numbers, or whose radians are not.
        {"molecule\natom nan 0 0 1 8", "bad coordinate 'nan'"},
        {"molecule\natom 0 -inf 0 1 8", "bad coordinate '-inf'"},
        {"molecule\natom 0 0 1e39 1 8", "bad coordinate '1e39'"},  // beyond float32
        {"atype nan C", "bad radius 'nan'"},
        {"window-transform rotate y -1e308", "bad angle '-1e308'"},
        {"window-transform rotate x 30 rotate z 1e308", "bad angle '1e308'"},
        {"window-transform rotate x nan", "bad angle 'nan'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Good lines first, so that the fault stands on a known line and the state they built
        // must be dropped with it.
        std::string text = "# header\natype 1.0 C\n\nimage-order 5\n" + c.line + "\n";
        int fault_line = 5 + int(std::count(c.line.begin(), c.line.end(), '\n'));
        host::HostState s = hostfiles::empty_state();
        std::string path = hostfiles::write_file(hostfiles::scratch_dir() + "/bad.state", text);
        std::string error;
        EXPECT_FALSE(host::load_state_file(path, s, error));
        std::string where = path + ":" + std::to_string(fault_line) + ": ";
        EXPECT_EQ(error.rfind(where, 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(s.atom_types.empty());
        EXPECT_TRUE(s.molecules.empty());
        EXPECT_EQ(s.image_order, 1);
    }
}

// Decimals run from -32768 to 32767. Unsigned hex goes up to 0xFFFF and is read as a bit pattern,
// so 0xFFFF is -1, while a hex number with a minus sign is a plain negative that stops at -0x8000.
TEST(HostStateFile, NumbersHoldExactlyTheirFieldWidth) {
    struct Case {
        std::string value;
        bool ok;
        int16_t got;
    } cases[] = {
        {"32767", true, 32767},   {"-32768", true, -32768}, {"32768", false, 0},  {"0xFFFF", true, -1},
        {"0x8000", true, -32768}, {"-0x8000", true, -32768}, {"-0x8001", false, 0}, {"0x10000", false, 0},
        {"+5", true, 5},          {"0x", false, 0},         {"12a", false, 0},    {"1.0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Loaded l = load_text("n.state", "plotter-port " + c.value + "\n");
        EXPECT_EQ(l.ok, c.ok) << l.error;
        // The got of a refused value is a mere filler and is not compared.
        if (c.ok) {
            EXPECT_EQ(l.state.plotter_port, c.got);
        }
    }
}

// The record area holds what a state file gives, or the file is refused when it is read:
// 600 one-atom molecules take 313 KiB of the 256.
TEST(HostStateFile, AFileBeyondTheRecordAreaIsRefusedWhenRead) {
    struct Case {
        int molecules;
        bool fits;
    } cases[] = {{400, true}, {600, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.molecules);
        std::string text = "atype 1.7 C\n";
        for (int i = 0; i < c.molecules; ++i) text += "molecule\natom 0 0 0 1 8\nend\n";
        Loaded l = load_text("many.state", text);
        EXPECT_EQ(l.ok, c.fits) << l.error;
        EXPECT_EQ(host::record_bytes(l.state) <= host::RECORD_AREA_BYTES, true);
        if (!c.fits) {
            EXPECT_NE(l.error.find("many.state: the molecules do not fit the host's record area of 256 KiB"), std::string::npos)
                << l.error;
            EXPECT_TRUE(l.state.molecules.empty());
        }
    }
}

// The window's scale as a file gives it, 0 included, is marked as given, so that no command
// fits the window over it; a file that names no scale leaves the fitting to the command.
TEST(HostStateFile, AScaleTheFileGivesIsMarkedAsGiven) {
    struct Case {
        const char* text;
        bool given;
    } cases[] = {
        {"window scale 0\n", true},
        {"window default\n", true},
        {"window frame_flag 0 scale 5000\n", true},
        {"window frame_flag 0\n", false},
        {"atype 1.7 C\nmolecule\natom 0 0 0 1 8\nend\nfit-window\n", true},
        {"image-order 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Loaded l = load_text("w.state", c.text);
        ASSERT_TRUE(l.ok) << l.error;
        EXPECT_EQ(l.state.window_scale_given, c.given);
    }
}

}  // namespace

// The state of a load, written as a host-state file and read back, gives the programs the very
// same records, byte for byte: the window, every transform, the atom types and the atoms as
// placed. Real files of several kinds, and a scene of two files side by side with a turn.
TEST(HostStateFile, AWrittenStateReadsBackToTheSameRecords) {
    struct Case {
        std::vector<std::string> files;
        double turn_y;
    };
    const Case cases[] = {
        {{testkit::source_path("data/default.pdb")}, 0},
        {{hostfiles::package_file("amino_acids/L-tryptophan.cml")}, 30},
        {{"/usr/share/pymol/data/tut/1hpv.pdb", hostfiles::package_file("amino_acids/glycine.cml")}, 0},
        {{hostfiles::fixture("bromoform.xyz")}, -75.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        host::HostState loaded;
        std::string error;
        ASSERT_TRUE(host::load_inputs(c.files, loaded, error)) << error;
        double turn[3][3] = {{std::cos(c.turn_y), 0, -std::sin(c.turn_y)}, {0, 1, 0}, {std::sin(c.turn_y), 0, std::cos(c.turn_y)}};
        const int16_t none[3] = {0, 0, 0};
        loaded.window_transform = host::make_transform(turn, none);
        loaded.pen_speed = 23;
        loaded.mol_path = "C:\\PLOTS";
        host::fit_window(loaded);

        const std::string text = host::state_file_text(loaded);
        const std::string path = hostfiles::write_file(hostfiles::scratch_dir() + "/saved.state", text);
        host::HostState again;
        ASSERT_TRUE(host::load_state_file(path, again, error)) << error;
        EXPECT_EQ(host::state_file_text(again), text);

        auto records = [](const host::HostState& s) {
            testkit::fresh_machine();
            host::Host h(s);
            h.write_records();
            std::vector<uint8_t> bytes(host::record_bytes(s));
            pc::read_bytes(h.comm_area(), bytes.data(), bytes.size());
            return bytes;
        };
        ASSERT_EQ(records(again), records(loaded));
        EXPECT_TRUE(again.window_scale_given);  // the saved scale stands: no command fits it again
        EXPECT_EQ(int32_t(again.window.scale), int32_t(loaded.window.scale));  // copies: the record is packed
    }
}
