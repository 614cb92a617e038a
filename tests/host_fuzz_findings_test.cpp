// What fuzzing found at the doors through which outside data comes in, kept as fixtures
// (tests/data/fuzz/): each file goes through its door again, and the door answers as it must,
// a refusal with its reason or the state it loads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "host/host.h"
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

struct Case {
    const char* fixture;  // in tests/data/fuzz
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
};

TEST(FuzzFindings, EachDoorAnswersWhatFuzzingFound) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.fixture);
        const std::string path = testkit::source_path(std::string("tests/data/fuzz/") + c.fixture);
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
