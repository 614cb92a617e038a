// What the host reads back from a run: the measurements shown at the result line as data, and
// the judgement of a run from the texts it showed (a window's host shows the runs one after
// another). Texts are shown through a host served in this process.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/host_requests.h"
#include "host/run/job.h"
#include "tests/testkit.h"

namespace {

using host::ShownMeasurement;

TEST(ResultLine, AMeasurementIsReadAtItsPlaceInItsForm) {
    struct Case {
        int x, y;
        const char* text;
        bool read;
        ShownMeasurement::Kind kind;
        double value;
    };
    constexpr auto D = ShownMeasurement::DISTANCE, B = ShownMeasurement::BOND_ANGLE, T = ShownMeasurement::TORSION_ANGLE;
    const Case cases[] = {
        {5, 16, "DISTANCE = 1.527 ANGSTROMS", true, D, 1.527},
        {5, 16, "BOND ANGLE = 109.5 DEGREES", true, B, 109.5},
        {5, 16, "TORSION ANGLE = -60.0 DEGREES", true, T, -60.0},
        {5, 16, "DISTANCE = 0.000 ANGSTROMS", true, D, 0.0},
        {5, 16, "DISTANCE = inf ANGSTROMS", true, D, INFINITY},
        {5, 16, "TORSION ANGLE = -nan DEGREES", true, T, NAN},
        // Another line or column of the message area, another text, or not the form whole.
        {5, 23, "DISTANCE = 1.527 ANGSTROMS", false, D, 0},
        {2, 12, "DISTANCE = 1.527 ANGSTROMS", false, D, 0},
        {6, 16, "DISTANCE = 1.527 ANGSTROMS", false, D, 0},
        {5, 16, "No Molecules Available", false, D, 0},
        {5, 16, "DISTANCE =  ANGSTROMS", false, D, 0},
        {5, 16, "DISTANCE = ANGSTROMS", false, D, 0},
        {5, 16, "DISTANCE = 1.5x ANGSTROMS", false, D, 0},
        {5, 16, "DISTANCE =  1.527 ANGSTROMS", false, D, 0},
        {5, 16, "DISTANCE = 1.527 DEGREES", false, D, 0},
        {5, 16, "BOND ANGLE = 109.5 ANGSTROMS", false, D, 0},
        {5, 16, "DISTANCE = 1.527 ANGSTROMS ", false, D, 0},
        {5, 16, "", false, D, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + c.text);
        ShownMeasurement m;
        ASSERT_EQ(host::read_measurement({c.x, c.y, c.text}, m), c.read);
        if (!c.read) continue;
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.text, c.text);
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(m.value)) << m.value;
        else EXPECT_EQ(m.value, c.value);
    }
}

using ShownTexts = testkit::DirectHost;

// The measurements of a run, in the order shown, whatever else the message area showed.
TEST_F(ShownTexts, TheMeasurementsOfARunAreTheResultLinesInOrder) {
    PC_SHOW_TEXT(5, 23, "Pick atom 1");
    PC_SHOW_TEXT(5, 16, "DISTANCE = 2.000 ANGSTROMS");
    PC_SHOW_TEXT(2, 12, "MOLECULE NOT FOUND");
    PC_SHOW_TEXT(5, 16, "BOND ANGLE = 90.0 DEGREES");
    std::vector<ShownMeasurement> m = host::measurements_shown(*h_);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "DISTANCE = 2.000 ANGSTROMS");
    EXPECT_EQ(m[0].value, 2.0);
    EXPECT_EQ(m[1].kind, ShownMeasurement::BOND_ANGLE);
}

// A run is judged by its own texts: a later run of the same host is not failed by what an
// earlier one showed.
TEST_F(ShownTexts, ARunIsJudgedByTheTextsShownFromItsStart) {
    PC_SHOW_TEXT(5, 9, "No Molecules Available");
    host::Outcome first = host::judge_end("measure", *h_, 0, 0);
    EXPECT_FALSE(first.ok());
    EXPECT_EQ(first.reason, "the host holds no molecules");
    EXPECT_EQ(host::not_done_line(first, "measure", "nothing measured"), "nothing measured: the host holds no molecules");

    const size_t second_start = h_->shown_places().size();
    PC_SHOW_TEXT(5, 16, "DISTANCE = 2.000 ANGSTROMS");
    host::Outcome second = host::judge_end("measure", *h_, second_start, 0);
    EXPECT_TRUE(second.ok()) << second.reason;
    host::Outcome killed = host::judge_end("measure", *h_, second_start, 128 + 15);
    EXPECT_EQ(host::not_done_line(killed, "measure", "not everything measured"),
              "not everything measured: measure was ended by SIGTERM");
}

}  // namespace
