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

enum class Door { MOLECULE_FILE, STATE_FILE, SESSION };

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
    bool loads;             // the door takes it
    const char* error;      // a part of the refusal's line (when it does not)
    bool (*holds)(const host::HostState&) = nullptr;  // what the loaded state must be
};

const Case CASES[] = {
    // Open Babel's PDB reader took a substring of a blank HETATM record past its end and threw.
    {"hetatm-blank-to-54.pdb", Door::MOLECULE_FILE, false, "nothing was loaded"},
    // Its CML reader made a string of a name element with no text and threw.
    {"empty-name.cml", Door::MOLECULE_FILE, false, "nothing was loaded"},
    {"empty-iupac-name.cml", Door::MOLECULE_FILE, false, "nothing was loaded"},
    // A turn of 1e308 degrees was infinite in radians: its matrix elements not numbers, cast
    // to integers. Whole turns come off first.
    {"huge-angle.state", Door::STATE_FILE, true, "", window_turn_is_a_rotation},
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
        case Door::STATE_FILE:
            ok = host::load_state_file(path, state, error);
            break;
        case Door::SESSION: {
            host::Session session;
            ok = host::load_session_file(path, session, error);
            break;
        }
        }
        EXPECT_EQ(ok, c.loads) << error;
        if (!c.loads) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_TRUE(state.molecules.empty());
        }
        if (c.loads && c.holds) {
            EXPECT_TRUE(c.holds(state));
        }
        // Whatever a door takes is a state the records can hold: finite numbers only.
        for (const auto& m : state.molecules)
            for (const auto& a : m.atoms) EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z));
    }
}

// The same turn on the command line: a finite angle of any size makes a picture, an angle
// that is not a number is refused before anything is drawn.
TEST(FuzzFindings, TurnsOfTheCommandLine) {
    struct Row {
        const char* option;
        const char* degrees;
        int status;
        const char* error;
    };
    const Row rows[] = {
        {"--rotate-x", "1e308", 0, ""},
        {"--rotate-y", "-1e308", 0, ""},
        {"--rotate-x", "nan", 1, "--rotate-x nan: not a number of degrees"},
        {"--rotate-z", "inf", 1, "--rotate-z inf: not a number of degrees"},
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
