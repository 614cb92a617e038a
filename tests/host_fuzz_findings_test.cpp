// What fuzzing found at the doors through which outside data comes in, kept as fixtures
// (tests/data/fuzz/): each file goes through its door again, and the door answers as it must,
// a refusal with its reason or the state it loads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/host.h"
#include "tests/testkit.h"

namespace {

enum class Door { MOLECULE_FILE, STATE_FILE, SESSION };

struct Case {
    const char* fixture;  // in tests/data/fuzz
    Door door;
    bool loads;             // the door takes it
    const char* error;      // a part of the refusal's line (when it does not)
};

const Case CASES[] = {
    // Open Babel's PDB reader took a substring of a blank HETATM record past its end and threw.
    {"hetatm-blank-to-54.pdb", Door::MOLECULE_FILE, false, "nothing was loaded"},
    // Its CML reader made a string of a name element with no text and threw.
    {"empty-name.cml", Door::MOLECULE_FILE, false, "nothing was loaded"},
    {"empty-iupac-name.cml", Door::MOLECULE_FILE, false, "nothing was loaded"},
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
        // Whatever a door takes is a state the records can hold: finite numbers only.
        for (const auto& m : state.molecules)
            for (const auto& a : m.atoms) EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z));
    }
}

}  // namespace
