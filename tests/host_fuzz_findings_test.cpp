// What fuzzing found at the doors through which outside data comes in, kept as fixtures
// (tests/data/fuzz/): each file goes through its door again, and the door answers as it must,
// a refusal with its reason or the state it loads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "host/core/host.h"
#include "host/readers/readers.h"
#include "host/run/inputs.h"
#include "tests/testkit.h"

namespace {

enum class Door {
    MOLECULE_FILE,
    MOLECULE_FILE_TWICE,  // the same file as the second file of a command, placed beside the first
    STATE_FILE,
    SESSION,
};
enum class Answer { LOADS, REFUSED, EITHER };

// Every molecule that a file placed (by its translation) has its finite atoms within the world
// units: 32767 / 400 Angstrom from the origin.
bool placed_within_world(const host::HostState& s) {
    for (const auto& m : s.molecules) {
        if (m.transform.translation[0] == 0) continue;  // not moved: where its file put it
        for (const auto& a : m.atoms) {
            double x = a.x + m.transform.translation[0] / 400.0;
            if (std::isfinite(x) && std::fabs(x) > 32767.0 / 400.0) return false;
        }
    }
    return true;
}

// Beside held atoms far outside the world units neither side has room: the file stands at the
// origin, as its loader places a file that fits nowhere else.
bool last_molecule_at_origin(const host::HostState& s) {
    return !s.molecules.empty() && s.molecules.back().transform.translation[0] == 0 && placed_within_world(s);
}

// A rotation's elements as Q30 numbers lie within -1.0 .. 1.0.
bool window_turn_is_a_rotation(const host::HostState& s) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int32_t e = host::transform_element(s.window_transform, r, c);
            if (e < -(1 << 30) || e > (1 << 30)) return false;
        }
    return true;
}

bool one_atom(const host::HostState& s) { return s.molecules.size() == 1 && s.molecules[0].atoms.size() == 1; }

struct Case {
    const char* fixture;  // in tests/data/fuzz, or a path from the source root (a seed of fuzz/seeds)
    Door door;
    Answer answer;          // the door takes it, refuses it, or either as long as it answers
    const char* error;      // a part of the refusal's line (when it does not)
    bool (*holds)(const host::HostState&) = nullptr;  // what the loaded state must be
};

const Case CASES[] = {
    // Open Babel's PDB reader took a substring of a blank HETATM record past its end and threw.
    {"hetatm-blank-to-54.pdb", Door::MOLECULE_FILE, Answer::REFUSED, "nothing was loaded"},
    // Its CML reader made a string of a name element with no text and threw.
    {"empty-name.cml", Door::MOLECULE_FILE, Answer::REFUSED, "nothing was loaded"},
    {"empty-iupac-name.cml", Door::MOLECULE_FILE, Answer::REFUSED, "nothing was loaded"},
    // A turn of 1e308 degrees was infinite in radians: its matrix elements not numbers, cast
    // to integers. Such an angle is refused.
    {"huge-angle.state", Door::STATE_FILE, Answer::REFUSED, "bad angle '1e308'"},
    {"large-angle.state", Door::STATE_FILE, Answer::LOADS, "", window_turn_is_a_rotation},
    // A second file was placed beside held atoms without finite coordinates, or far outside the
    // world units, at an x far beyond 16 bits (infinite, for atoms that are not numbers).
    {"not-a-number.xyz", Door::MOLECULE_FILE_TWICE, Answer::EITHER, "", placed_within_world},
    {"far-atoms-then-a-file.state", Door::STATE_FILE, Answer::LOADS, "", last_molecule_at_origin},
    // Open Babel's CML reader followed a null pointer on a symmetry before its crystal cell and
    // on a bond stereo outside its bond: the reader process crashes, the host says so.
    {"symmetry-alone.cml", Door::MOLECULE_FILE, Answer::REFUSED, ": the CML reader crashed (SIGSEGV); nothing was loaded"},
    {"bond-stereo-outside.cml", Door::MOLECULE_FILE, Answer::REFUSED,
     ": the CML reader crashed (SIGSEGV); nothing was loaded"},
    // The seeds of the molecule targets from the earlier fuzzing of the loaders: files that
    // ended molhost, or loaded wrong atoms without a word.
    {"fuzz/seeds/molecule_cml/empty-name.cml", Door::MOLECULE_FILE, Answer::REFUSED,
     ": the CML reader failed (basic_string: construction from null is not valid); nothing was loaded"},
    {"fuzz/seeds/molecule_cml/atom-parity-outside.cml", Door::MOLECULE_FILE, Answer::LOADS, "", one_atom},
    {"fuzz/seeds/molecule_cml/entity.cml", Door::MOLECULE_FILE, Answer::REFUSED,
     ":2: the file declares entities (<!ENTITY); a CML file needs none; nothing was loaded"},
    {"fuzz/seeds/molecule_cml/no-coordinates.cml", Door::MOLECULE_FILE, Answer::REFUSED,
     ":1: atom 'a1' has no coordinates (x3 y3 z3, or x2 y2); nothing was loaded"},
    {"fuzz/seeds/molecule_mol2/atom-cut-to-4-fields.mol2", Door::MOLECULE_FILE, Answer::REFUSED,
     ":9: an atom line needs at least 6 fields (id, name, x, y, z, type); this one has 3; nothing was loaded"},
    {"fuzz/seeds/molecule_mol2/count-not-a-number.mol2", Door::MOLECULE_FILE, Answer::REFUSED,
     ":3: molecule 1: the atom count 'many' is not a number; nothing was loaded"},
    {"fuzz/seeds/molecule_mol2/count-too-large-then-second.mol2", Door::MOLECULE_FILE, Answer::REFUSED,
     ":3: molecule 1's counts line gives 50 atoms, its ATOM section lists 39 (lines 8-46); nothing was loaded"},
    {"fuzz/seeds/molecule_mol2/count-too-small.mol2", Door::MOLECULE_FILE, Answer::REFUSED,
     ":3: molecule 1's counts line gives 10 atoms, its ATOM section lists 39 (lines 8-46); nothing was loaded"},
    {"fuzz/seeds/molecule_mol2/cut-second-molecule.mol2", Door::MOLECULE_FILE, Answer::REFUSED,
     ":87: molecule 2 has no @<TRIPOS>ATOM section; nothing was loaded"},
    {"fuzz/seeds/molecule_mol2/huge-count.mol2", Door::MOLECULE_FILE, Answer::REFUSED,
     ":3: molecule 1's counts line gives 100000000 atoms, its ATOM section lists 39 (lines 8-46); nothing was loaded"},
    {"fuzz/seeds/molecule_pdb/blank-atom.pdb", Door::MOLECULE_FILE, Answer::REFUSED,
     ":1: the ATOM record ends at column 11, before its coordinates end (column 54); nothing was loaded"},
    {"fuzz/seeds/molecule_pdb/cut-record.pdb", Door::MOLECULE_FILE, Answer::REFUSED,
     ":4: the HETATM record ends at column 26, before its coordinates end (column 54); nothing was loaded"},
    {"fuzz/seeds/molecule_pdb/nan-coordinate.pdb", Door::MOLECULE_FILE, Answer::REFUSED,
     ":3: the HETATM record's x coordinate 'nan' (columns 31-38) is not a number; nothing was loaded"},
    {"fuzz/seeds/molecule_sdf/then-garbage.sdf", Door::MOLECULE_FILE, Answer::REFUSED,
     ":95: molecule 2 ends before its counts line; nothing was loaded"},
    {"fuzz/seeds/molecule_xyz/nan-coordinate.xyz", Door::MOLECULE_FILE, Answer::REFUSED,
     ":3: atom line: its x coordinate 'nan' is not a number; nothing was loaded"},
};

TEST(FuzzFindings, EachDoorAnswersWhatFuzzingFound) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.fixture);
        const std::string fixture = c.fixture;
        const std::string path =
            testkit::source_path(fixture.find('/') == std::string::npos ? "tests/data/fuzz/" + fixture : fixture);
        host::HostState state;
        state.window = host::default_window();
        state.window_transform = host::identity_transform();
        std::string error;
        bool ok = false;
        switch (c.door) {
        case Door::MOLECULE_FILE:
            ok = host::load_molecule_file(path, state, error);
            break;
        case Door::MOLECULE_FILE_TWICE:
            ok = host::load_molecule_file(path, state, error) && host::load_molecule_file(path, state, error);
            break;
        case Door::STATE_FILE:
            ok = host::load_state_file(path, state, error);
            break;
        case Door::SESSION: {
            host::Session session;
            ok = host::load_session_file(path, session, error);
            break;
        }
        }
        if (c.answer != Answer::EITHER) {
            EXPECT_EQ(ok, c.answer == Answer::LOADS) << error;
        }
        if (!ok) {
            EXPECT_FALSE(error.empty());
        }
        if (c.answer == Answer::REFUSED) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            EXPECT_TRUE(state.molecules.empty());
        }
        if (ok && c.holds) {
            EXPECT_TRUE(c.holds(state));
        }
    }
}

// The same turn on the command line: an angle whose radians are not a finite number is refused
// before anything is drawn; a large one that still has them makes a picture.
TEST(FuzzFindings, TurnsOfTheCommandLine) {
    struct Row {
        const char* option;
        const char* degrees;
        int status;
        const char* error;
    };
    const Row rows[] = {
        {"--rotate-x", "1e300", 0, ""},
        {"--rotate-x", "1e308", 1, "--rotate-x: '1e308' is not a finite number of degrees"},
        {"--rotate-y", "-1e308", 1, "--rotate-y: '-1e308' is not a finite number of degrees"},
        {"--rotate-x", "nan", 1, "--rotate-x: 'nan' is not a finite number of degrees"},
        {"--rotate-z", "inf", 1, "--rotate-z: 'inf' is not a finite number of degrees"},
    };
    char dir[] = "/tmp/molsuite-turns-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.option) + " " + r.degrees);
        const std::string png = std::string(dir) + "/turned.png";
        testkit::Outcome o = testkit::run(testkit::binary_path("bin/molhost"),
                                          {"spacefill", testkit::source_path("data/default.pdb"), r.option, r.degrees, "--png", png});
        EXPECT_EQ(o.status, r.status) << o.err;
        EXPECT_NE(o.err.find(r.error), std::string::npos) << o.err;
        EXPECT_EQ(access(png.c_str(), F_OK) == 0, r.status == 0);
        unlink(png.c_str());
    }
    rmdir(dir);
}

}  // namespace
