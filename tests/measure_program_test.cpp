// The measure program against the real host code in this process: the menu cycle, atom
// picking and the measurements, read from the host's request log, message transcript and
// marks. Molecules are built here with exact coordinates and transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "host/core/host.h"
#include "measure/measure.h"
#include "testkit.h"

namespace {

using pc::FarPtr;

// Only the coordinates are set here. Type and element stay at the defaults of host::Atom until
// molecules() or the test kit fills them in.
host::Atom atom_at(float x, float y, float z) {
    host::Atom a;
    a.x = x;
    a.y = y;
    a.z = z;
    return a;
}

// One molecule per entry, each with its own atoms and identity transform.
host::HostState molecules(const std::vector<std::vector<host::Atom>>& per_molecule) {
    // at(0) throws on an empty list, so at least one entry is needed. The test that wants no
    // molecules builds one first and clears the list afterwards.
    host::HostState s = testkit::one_molecule(per_molecule.at(0));
    for (size_t i = 1; i < per_molecule.size(); ++i) {
        // Starting from a copy of the first molecule carries over its transform and every other
        // field not replaced below. mol_seg is not set here, so tests ask for it through seg()
        // once start() has run.
        host::Molecule m = s.molecules[0];
        m.mol_id = int16_t(i + 1);
        m.title = "test " + std::to_string(i + 1);
        m.atoms = per_molecule[i];
        // Atoms from atom_at() carry coordinates only, so each one in a later molecule gets its
        // type and element here.
        for (auto& a : m.atoms) {
            a.type = 1;
            a.element = "C";
        }
        s.molecules.push_back(m);
    }
    return s;
}

// One step serves three purposes. At the menu, choice 1, 2 or 3 selects a measurement and -1
// leaves. During picking, choice 0 with a segment and index is a pick and -1 cancels. The index
// counts from 0 while the program's atom numbers count from 1, so index 2 comes back as atom 3.
host::Step input(int16_t choice, int16_t seg = 0, int32_t index = 0) {
    host::Step s;
    s.kind = host::Step::INPUT;
    s.choice = choice;
    s.mol_seg = seg;
    s.atom_index = index;
    return s;
}

// The blank text that the program writes over the prompt line before and after a prompt. report()
// also drops it from the report line.
const std::string SPACES_51(51, ' ');
// Eighteen is the length of "MOLECULE NOT FOUND", so these blanks cover that message exactly when
// written at the same place.
const std::string SPACES_18(18, ' ');

// A test calls start() first, since host_ is null until then and events(), seg() and h() all use
// it. It then queues events, runs the program or one routine, and reads the transcript, the
// request codes and the marks.
class Measure : public ::testing::Test {
protected:
    // The program keeps state in globals such as comm_ptr, the error stack and the trace table, so
    // both resets are needed. Tests that loop over cases repeat the pair themselves, because SetUp
    // runs once per test and not once per case.
    void SetUp() override {
        testkit::fresh_machine();
        measure_reset();
    }

    // Writes the records and serves the program in this process.
    void start(host::HostState state) {
        // A second start() in the same test destroys the previous host. The records are written
        // before the host is attached, so they are in place when the first request is served.
        host_ = std::make_unique<host::Host>(std::move(state));
        host_->write_records();
        host_->attach_direct();
    }
    // Sets a whole new session, so all steps of a run have to be given in one call, in the order
    // in which the program will read them.
    void events(std::vector<host::Step> steps) {
        host::Session s;
        s.steps = std::move(steps);
        host_->set_session(std::move(s));
    }
    int16_t seg(size_t molecule) const { return host_->state().molecules.at(molecule).mol_seg; }
    host::Host& h() { return *host_; }

    // Transcript lines that contain the given text.
    std::vector<std::string> lines_with(const std::string& what) const {
        std::vector<std::string> out;
        for (const auto& l : host_->transcript())
            if (l.find(what) != std::string::npos) out.push_back(l);
        return out;
    }
    // Texts shown at a place, in order.
    std::vector<std::string> texts_at(int x, int y) const {
        std::vector<std::string> out;
        // The transcript puts the place in front of each text, as in "[5,16] DISTANCE = 1.000
        // ANGSTROMS". Searching with rfind from position 0 can match only at the start of a line,
        // so the same characters further along do not count.
        const std::string where = "[" + std::to_string(x) + "," + std::to_string(y) + "] ";
        for (const auto& l : host_->transcript())
            if (l.rfind(where, 0) == 0) out.push_back(l.substr(where.size()));
        return out;
    }
    // Measurement results are shown at 5,16. The list stays empty when every measurement was
    // cancelled or failed, which the cancel test relies on.
    std::vector<std::string> results() const { return texts_at(5, 16); }
    std::vector<std::string> unmarks() const { return lines_with("[unmark molecule"); }
    // Builds the exact transcript line for one unmark request, so that order and repeats can be
    // compared as whole lists.
    std::string unmark(size_t molecule) const { return "[unmark molecule " + std::to_string(seg(molecule)) + "]"; }
    // The report lines shown on line 3, without their line breaks.
    std::vector<std::string> report() const {
        std::vector<std::string> out;
        // A line break appears in the transcript as two characters, a backslash and an n. The
        // inner loop skips both, one through its own ++i and one through the loop's, so "ab\n"
        // becomes "ab".
        for (auto t : texts_at(5, 9)) {
            std::string plain;
            for (size_t i = 0; i < t.size(); ++i) {
                if (t.compare(i, 2, "\\n") == 0) {
                    ++i;
                    continue;
                }
                plain += t[i];
            }
            // Blank and empty texts are dropped, so the size of the report can be smaller than the
            // number of lines the user had to acknowledge.
            if (!plain.empty() && plain != SPACES_51) out.push_back(plain);
        }
        return out;
    }

    std::unique_ptr<host::Host> host_;
};

// ---------------------------------------------------------------------------------------------
// Picking

struct PickOut {
    FarPtr mol, atom, cancel;
};

// The frame belongs to the caller, so the three outputs stay usable after this returns. Braced
// initialisation runs left to right, which fixes the push order as mol, atom, cancel.
PickOut pick_outputs(pc::StackFrame& frame) {
    PickOut o{frame.push(4), frame.push(2), frame.push(2)};
    pc::poke32(o.mol, 0xCAFEF00D);  // a canary: written only when a pick is accepted
    // 7777h is neither 0, -1 nor an atom number used in these tests, so a check for one of those
    // values also proves that the routine wrote the output.
    pc::poke16(o.atom, 0x7777);
    pc::poke16(o.cancel, 0x7777);
    return o;
}

// Positions 1 to 4 have their own ordinal. Anything else, tried here with 7, 0 and -1, falls back
// to the plain "Pick atom" and the pick is still accepted.
TEST_F(Measure, PromptFollowsThePosition) {
    struct Case {
        int16_t position;
        const char* prompt;
    } cases[] = {{1, "Pick first atom"}, {2, "Pick second atom"}, {3, "Pick third atom"},
                 {4, "Pick fourth atom"}, {7, "Pick atom"},        {0, "Pick atom"},
                 {-1, "Pick atom"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        testkit::fresh_machine();
        measure_reset();
        start(molecules({{atom_at(0, 0, 0)}}));
        // PC_ATOM_PICKED is called directly here and not through measure_main(), so the test has
        // to fetch the communication area into comm_ptr itself.
        ASSERT_TRUE(PC_GET_COMM_PTR(&comm_ptr));
        events({input(0, seg(0), 0)});
        pc::StackFrame frame;
        PickOut o = pick_outputs(frame);
        EXPECT_EQ(PC_ATOM_PICKED(c.position, o.mol, o.atom, o.cancel, 0), 1);
        // The line is blanked, the prompt is written, and the line is blanked again once the pick
        // is accepted.
        EXPECT_EQ(texts_at(5, 23), (std::vector<std::string>{SPACES_51, c.prompt, SPACES_51}));
    }
}

TEST_F(Measure, AcceptedPickIsStoredAndMarked) {
    start(molecules({{atom_at(0, 0, 0), atom_at(1, 0, 0), atom_at(2, 0, 0)}}));
    ASSERT_TRUE(PC_GET_COMM_PTR(&comm_ptr));
    events({input(0, seg(0), 2)});
    // Drops the request that fetched the communication area, so the list compared below begins
    // with the pick itself.
    h().clear_requests();
    pc::StackFrame frame;
    PickOut o = pick_outputs(frame);

    EXPECT_EQ(PC_ATOM_PICKED(2, o.mol, o.atom, o.cancel, 12), 1);
    EXPECT_EQ(pc::peek_far(o.mol), h().molecule_header(0));
    // The host's index 2 is stored as atom number 3, while the mark below still carries index 2.
    EXPECT_EQ(int16_t(pc::peek16(o.atom)), 3);
    EXPECT_EQ(int16_t(pc::peek16(o.cancel)), 0);
    // The first two texts are the blanking and the prompt, the third blanks the line after the
    // input. Only then is the molecule's handle looked up and the atom marked.
    EXPECT_EQ(h().request_codes(), (std::vector<uint16_t>{rec::SHOW_TEXT, rec::SHOW_TEXT, rec::GET_INPUT, rec::SHOW_TEXT,
                                                          rec::GET_MOL_HANDLE, rec::MARK_ATOM}));
    // The mark request hands on the host's handle of that molecule.
    EXPECT_EQ(h().requests()[5].slot(1), h().molecule_header(0));
    ASSERT_EQ(h().marks().size(), 1u);
    EXPECT_EQ(h().marks()[0].mol_seg, seg(0));
    EXPECT_EQ(h().marks()[0].atom_index, 2);
    EXPECT_EQ(h().marks()[0].mark, 12);
    EXPECT_EQ(h().marks()[0].style, 111);
    EXPECT_EQ(lines_with("[input mode 12").size(), 1u);
}

// A mark of 0 still accepts the pick and clears the prompt, but both the handle lookup and the
// mark request are left out. Compare the six requests of the marked pick above with the four here.
TEST_F(Measure, MarkZeroMakesNoMarkRequests) {
    start(molecules({{atom_at(0, 0, 0)}}));
    ASSERT_TRUE(PC_GET_COMM_PTR(&comm_ptr));
    events({input(0, seg(0), 0)});
    h().clear_requests();
    pc::StackFrame frame;
    PickOut o = pick_outputs(frame);
    EXPECT_EQ(PC_ATOM_PICKED(1, o.mol, o.atom, o.cancel, 0), 1);
    EXPECT_EQ(h().request_codes(), (std::vector<uint16_t>{rec::SHOW_TEXT, rec::SHOW_TEXT, rec::GET_INPUT, rec::SHOW_TEXT}));
    EXPECT_TRUE(h().marks().empty());
}

TEST_F(Measure, IgnoredEventsPromptAgain) {
    // Five atoms: index 5, -1, an event without a pick and a menu choice are all ignored.
    start(molecules({{atom_at(0, 0, 0), atom_at(1, 0, 0), atom_at(2, 0, 0), atom_at(3, 0, 0), atom_at(4, 0, 0)}}));
    ASSERT_TRUE(PC_GET_COMM_PTR(&comm_ptr));
    // 65536 + 4 would become the valid index 4 if it were cut to 16 bits, so its rejection shows
    // that the full 32-bit index is compared. Only the sixth step, the plain index 4, is accepted.
    events({input(0, seg(0), 5), input(0, seg(0), -1), input(0), input(2), input(0, seg(0), 65536 + 4),
            input(0, seg(0), 4)});
    pc::StackFrame frame;
    PickOut o = pick_outputs(frame);

    EXPECT_EQ(PC_ATOM_PICKED(1, o.mol, o.atom, o.cancel, 10), 1);
    EXPECT_EQ(int16_t(pc::peek16(o.atom)), 5);
    EXPECT_EQ(pc::peek_far(o.mol), h().molecule_header(0));
    // Five ignored steps and one accepted step make six waits for input, and the prompt is written
    // again for each of them.
    EXPECT_EQ(lines_with("[input mode 12").size(), 6u);
    const auto prompts = texts_at(5, 23);
    EXPECT_EQ(std::count(prompts.begin(), prompts.end(), "Pick first atom"), 6);
    ASSERT_EQ(h().marks().size(), 1u);
    EXPECT_EQ(h().marks()[0].atom_index, 4);
}

TEST_F(Measure, CancelWinsOverAPickInTheSameEvent) {
    start(molecules({{atom_at(0, 0, 0)}}));
    ASSERT_TRUE(PC_GET_COMM_PTR(&comm_ptr));
    events({input(-1, seg(0), 0)});
    pc::StackFrame frame;
    PickOut o = pick_outputs(frame);
    // A cancel also returns 1. The caller tells it from a pick by the cancel output of -1, with
    // the atom number set to 0 and the molecule pointer left untouched.
    EXPECT_EQ(PC_ATOM_PICKED(3, o.mol, o.atom, o.cancel, 12), 1);
    EXPECT_EQ(int16_t(pc::peek16(o.cancel)), -1);
    EXPECT_EQ(int16_t(pc::peek16(o.atom)), 0);
    EXPECT_EQ(pc::peek32(o.mol), 0xCAFEF00Du);
    EXPECT_TRUE(h().marks().empty());
    // The prompt stays: only the measurement's clear removes it.
    EXPECT_EQ(texts_at(5, 23), (std::vector<std::string>{SPACES_51, "Pick third atom"}));
}

TEST_F(Measure, PickInAMoleculeTheTableDoesNotHold) {
    start(molecules({{atom_at(0, 0, 0)}}));
    ASSERT_TRUE(PC_GET_COMM_PTR(&comm_ptr));
    // The segment 1234h belongs to no molecule in the table, so the lookup by segment fails
    // although index 0 would be valid in the real molecule.
    events({input(0, 0x1234, 0)});
    pc::StackFrame frame;
    PickOut o = pick_outputs(frame);

    // Returning 0 is the failure result, as opposed to a cancel, which returns 1. The message is
    // shown and then blanked, and the error stays pending for the caller to report.
    EXPECT_EQ(PC_ATOM_PICKED(1, o.mol, o.atom, o.cancel, 10), 0);
    EXPECT_EQ(texts_at(2, 12), (std::vector<std::string>{"MOLECULE NOT FOUND", SPACES_18}));
    EXPECT_EQ(pc::peek32(o.mol), 0xCAFEF00Du);
    EXPECT_EQ(int16_t(pc::peek16(o.atom)), 0);
    EXPECT_TRUE(h().marks().empty());
    ASSERT_TRUE(UTL_ERROR_PENDING());
    EXPECT_EQ(error_stack[error_level].code, NULL_PTR);
    // The trace grows from the inside out: the routine that failed comes first and each caller
    // adds its name after it.
    ASSERT_EQ(trace_total, 2);
    EXPECT_STREQ(trace_table[0], "get_mol_from_seg");
    EXPECT_STREQ(trace_table[1], "PC_ATOM_PICKED");
}

// ---------------------------------------------------------------------------------------------
// Transforms and world points

void store_transform(FarPtr buffer, const rec::PC_TRANSFORM& t) { pc::write_bytes(buffer, &t, sizeof t); }

TEST_F(Measure, TransformWordsAndTranslation) {
    pc::StackFrame frame;
    // The 48 bytes hold nine 4-byte rotation entries from offset 0, then three 16-bit shifts at
    // 36, 38 and 40. Offsets 16 and 32 below are therefore entries 4 and 8, the rest of the
    // diagonal.
    FarPtr buffer = frame.push(48);
    pc::fill_bytes(buffer, 0, 48);
    const uint8_t one[4] = {0x00, 0x40, 0x00, 0x00};  // 1.0, high word first
    const uint8_t minus_half[4] = {0x00, 0xE0, 0x00, 0x00};  // E0000000h = -0.5, high word first
    const uint8_t quarter_and_a_bit[4] = {0x00, 0x10, 0x01, 0x00};  // 10000001h
    pc::write_bytes(buffer, one, 4);
    pc::write_bytes(buffer + 16, minus_half, 4);
    pc::write_bytes(buffer + 32, quarter_and_a_bit, 4);
    pc::poke16(buffer + 36, 400);
    pc::poke16(buffer + 38, uint16_t(-200));
    pc::poke16(buffer + 40, 1);

    float_transform ft;
    // Each rotation entry is a signed 32-bit number divided by 2^30, so 40000000h gives 1.0 and
    // E0000000h, which is -536870912, gives -0.5. Shifts are divided by 400, so -200 gives -0.5.
    transform_to_float(buffer, ft);
    EXPECT_EQ(ft.rot[0], 1.0f);
    EXPECT_EQ(ft.rot[4], -0.5f);
    // The lowest bit adds about 0.00000000093, less than a float can hold next to 0.25, so the
    // stored value rounds to 0.25. Reading the two words in the wrong order would give a far
    // smaller number.
    EXPECT_EQ(ft.rot[8], float(double(0x10000001) / 1073741824.0));
    EXPECT_EQ(ft.rot[1], 0.0f);
    EXPECT_EQ(ft.shift[0], 1.0f);
    EXPECT_EQ(ft.shift[1], -0.5f);
    EXPECT_EQ(ft.shift[2], float(1 / 400.0));
}

// Each output is the sum over the rows of in[i] * m[i][j], plus t[j] / 400. In the half scale case
// (2, 4, 6) gives x = 2 * 0.5 = 1, y = 6 * -0.5 = -3 and z = 4 * 0.5 = 2. A transposed matrix
// would give y = 3 and z = -2.
TEST_F(Measure, WorldPointIsRowVectorTimesMatrixPlusShift) {
    pc::StackFrame frame;
    FarPtr buffer = frame.push(48), atom = frame.push(16), point = frame.push(12);
    struct Case {
        const char* name;
        double m[3][3];
        int16_t t[3];
        float in[3];
        float out[3];
    } cases[] = {
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
        {"translation 400 and -200", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {400, -200, 0}, {0, 0, 0}, {1, -0.5f, 0}},
        {"turn of 90 degrees about z", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {"turn about z, y axis", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 4000}, {0, 2, 1}, {-2, 0, 11}},
        {"half scale, rows differ", {{0.5, 0, 0}, {0, 0, 0.5}, {0, -0.5, 0}}, {0, 0, 0}, {2, 4, 6}, {1, -3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_transform(buffer, host::make_transform(c.m, c.t));
        pc::poke_f32(atom, c.in[0]);
        pc::poke_f32(atom + 4, c.in[1]);
        pc::poke_f32(atom + 8, c.in[2]);
        float_transform ft;
        transform_to_float(buffer, ft);
        atom_to_world(ft, atom, point);
        // Exact comparison works because the matrix entries, shifts and coordinates were chosen to
        // be exact in binary.
        EXPECT_EQ(pc::peek_f32(point), c.out[0]);
        EXPECT_EQ(pc::peek_f32(point + 4), c.out[1]);
        EXPECT_EQ(pc::peek_f32(point + 8), c.out[2]);
    }
}

// ---------------------------------------------------------------------------------------------
// Measurements through the whole program

TEST_F(Measure, CountOutsideTwoToFourMakesNoRequest) {
    start(molecules({{atom_at(0, 0, 0)}}));
    pc::StackFrame frame;
    // Room for four 2-byte atom numbers and four 4-byte molecule pointers, the most a measurement
    // takes.
    FarPtr atoms = frame.push(8), mols = frame.push(16);
    // 1 and 5 sit just outside the accepted range of 2 to 4. 0 and -1 cover an empty and a
    // negative count.
    for (int16_t count : {1, 5, 0, -1}) {
        SCOPED_TRACE(count);
        h().clear_requests();
        EXPECT_EQ(measure_atoms(count, atoms, mols), 0);
        EXPECT_TRUE(h().requests().empty());
    }
}

// Choices 1, 2 and 3 take two, three and four picks. The angle is measured at the second pick, so
// picks 1, 0, 2 on the right-angled triangle give 45 and not 90. In the last torsion case y =
// -0.0157 against x = 1 is about -0.8995 degrees, shown as -0.9.
TEST_F(Measure, WorkedValues) {
    // Half the square root of 3, so the point (-0.5, s, 0) lies at 120 degrees from the x axis.
    const float s = 0.8660254f;
    struct Case {
        const char* name;
        int16_t choice;
        std::vector<host::Atom> atoms;   // molecule 1
        std::vector<int32_t> picks;      // atom indices in molecule 1
        const char* shown;
    } cases[] = {
        {"distance", 1, {atom_at(0, 0, 0), atom_at(1, 1, 1)}, {0, 1}, "DISTANCE = 1.732 ANGSTROMS"},
        {"same atom twice", 1, {atom_at(3, 4, 5)}, {0, 0}, "DISTANCE = 0.000 ANGSTROMS"},
        {"right angle", 2, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0, 1, 0)}, {0, 1, 2}, "BOND ANGLE = 90.0 DEGREES"},
        {"120 degrees", 2, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(-0.5f, s, 0)}, {0, 1, 2},
         "BOND ANGLE = 120.0 DEGREES"},
        {"angle at the third atom's end", 2, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0, 1, 0)}, {1, 0, 2},
         "BOND ANGLE = 45.0 DEGREES"},
        // The angle is rounded to float32 before it is printed: 60.0500002380 shows as 60.0 and
        // 100.0499997106 as 100.1 (the double itself would print 60.1 and 100.0).
        {"float32 rounding down", 2, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0.499244064f, 0.866461396f, 0)},
         {0, 1, 2}, "BOND ANGLE = 60.0 DEGREES"},
        {"float32 rounding up", 2, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(-0.174507499f, 0.984655857f, 0)},
         {0, 1, 2}, "BOND ANGLE = 100.1 DEGREES"},
        {"torsion +90", 3, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0, 0, 1.5f), atom_at(0, 1, 1.5f)}, {0, 1, 2, 3},
         "TORSION ANGLE = 90.0 DEGREES"},
        {"torsion -90", 3, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0, 0, 1.5f), atom_at(0, -1, 1.5f)}, {0, 1, 2, 3},
         "TORSION ANGLE = -90.0 DEGREES"},
        {"torsion 45", 3, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0, 0, 1.5f), atom_at(1, 1, 1.5f)}, {0, 1, 2, 3},
         "TORSION ANGLE = 45.0 DEGREES"},
        {"trans", 3, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0, 0, 1.5f), atom_at(-1, 0, 1.5f)}, {0, 1, 2, 3},
         "TORSION ANGLE = 180.0 DEGREES"},
        {"cis", 3, {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0, 0, 1.5f), atom_at(1, 0, 1.5f)}, {0, 1, 2, 3},
         "TORSION ANGLE = 0.0 DEGREES"},
        {"torsion -0.9 rounds to one decimal", 3,
         {atom_at(1, 0, 0), atom_at(0, 0, 0), atom_at(0, 0, 1.5f), atom_at(1, -0.0157f, 1.5f)}, {0, 1, 2, 3},
         "TORSION ANGLE = -0.9 DEGREES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::fresh_machine();
        measure_reset();
        start(molecules({c.atoms}));
        // The menu choice comes first, then one pick for each position. The measurement repeats by
        // itself, so a cancel is needed to get back to the menu before the second -1 can leave it.
        std::vector<host::Step> steps{input(c.choice)};
        for (int32_t i : c.picks) steps.push_back(input(0, seg(0), i));
        steps.push_back(input(-1));  // cancel the next measurement
        steps.push_back(input(-1));  // leave
        events(steps);
        EXPECT_EQ(measure_main(), 0);
        EXPECT_EQ(results(), (std::vector<std::string>{c.shown}));
        EXPECT_TRUE(h().marks().empty());
    }
}

TEST_F(Measure, MoleculesMeetInTheCommonFrame) {
    // Molecule 2 is moved by its transform: translation words of 400 (1 Angstrom) and -200,
    // then a turn of 90 degrees about z.
    struct Case {
        const char* name;
        double m[3][3];
        int16_t t[3];
        host::Atom first, second;
        const char* shown;
    } cases[] = {
        {"translation 400", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {400, 0, 0}, atom_at(0, 0, 0), atom_at(0, 0, 0),
         "DISTANCE = 1.000 ANGSTROMS"},
        {"translation -200", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, -200}, atom_at(0, 0, 0), atom_at(0, 0, 0),
         "DISTANCE = 0.500 ANGSTROMS"},
        {"turn onto the first atom", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 0}, atom_at(0, 1, 0), atom_at(1, 0, 0),
         "DISTANCE = 0.000 ANGSTROMS"},
        {"turn and shift", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 1200}, atom_at(0, 1, 0), atom_at(1, 0, 0),
         "DISTANCE = 3.000 ANGSTROMS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::fresh_machine();
        measure_reset();
        host::HostState state = molecules({{c.first}, {c.second}});
        // The transform has to be replaced before start(), which writes the records the program
        // reads. In the last case atom (1, 0, 0) turns to (0, 1, 0) and moves by 1200 / 400 = 3
        // along z, so it ends 3.000 from the first atom.
        state.molecules[1].transform = host::make_transform(c.m, c.t);
        start(state);
        events({input(1), input(0, seg(0), 0), input(0, seg(1), 0), input(-1), input(-1)});
        EXPECT_EQ(measure_main(), 0);
        EXPECT_EQ(results(), (std::vector<std::string>{c.shown}));
        // The transform is fetched for every position, in position order.
        EXPECT_EQ(lines_with("[input mode 12").size(), 3u);
    }
}

// The atoms are 1e18 + 1e19 = 1.1e19 apart. The result must be printed in full without an
// exponent: 20 digits before the point, 45 characters in all.
TEST_F(Measure, HugeDistanceIsShownWhole) {
    start(molecules({{atom_at(-1e19f, 0, 0), atom_at(1e18f, 0, 0)}}));
    events({input(1), input(0, seg(0), 0), input(0, seg(0), 1), input(-1), input(-1)});
    EXPECT_EQ(measure_main(), 0);
    char expected[80];
    std::snprintf(expected, sizeof expected, "DISTANCE = %.3f ANGSTROMS", double(1.1e19f));
    ASSERT_EQ(results().size(), 1u);
    // "DISTANCE = " takes 11 characters, so 15 compares only the four leading digits. The later
    // digits depend on rounding, so they are covered by the length alone.
    EXPECT_EQ(results()[0].substr(0, 15), std::string(expected).substr(0, 15));
    EXPECT_EQ(results()[0].size(), std::strlen(expected));
    EXPECT_EQ(results()[0].substr(results()[0].size() - 10), " ANGSTROMS");
}

// ---------------------------------------------------------------------------------------------
// The driver

TEST_F(Measure, NoMoleculesMakesThreeRequests) {
    // molecules() cannot build an empty list, so one is built and then removed before the records
    // are written.
    host::HostState state = molecules({{atom_at(0, 0, 0)}});
    state.molecules.clear();
    start(state);
    // This choice is never read: the request list below holds no GET_INPUT, because the program
    // ends before showing the menu. That still counts as a normal end and returns 0.
    events({input(1)});
    h().clear_requests();
    EXPECT_EQ(measure_main(), 0);
    EXPECT_EQ(h().request_codes(), (std::vector<uint16_t>{rec::CLEAR_MESSAGES, rec::QUERY_COMM_AREA, rec::SHOW_TEXT}));
    EXPECT_EQ(h().message_row(23), "     No Molecules Available");
}

TEST_F(Measure, NoCommunicationAreaReportsWithoutDeletingAHandle) {
    host::HostState state = molecules({{atom_at(0, 0, 0)}});
    // The flag must be off before start(), as the host takes its state there.
    state.has_comm_area = false;
    start(state);
    h().clear_requests();
    EXPECT_EQ(measure_main(), 1);
    const auto codes = h().request_codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), rec::DELETE_HANDLE), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), rec::GET_INPUT), 0);
    EXPECT_EQ(codes.back(), rec::CLEAR_MESSAGES);
    const auto r = report();
    // Guards the indexing below. Only the first line and the last two are compared, so the text
    // between them may change.
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0], "PC-GENERIC-F-NO_COMMPTR");
    EXPECT_EQ(r[r.size() - 2], "Traceback:  PC_GET_COMM_PTR");
    EXPECT_EQ(r.back(), "            MEASURE");
}

TEST_F(Measure, MenuIgnoresOtherChoicesAndLeavesOnMinusOne) {
    start(molecules({{atom_at(0, 0, 0)}}));
    events({input(4), input(-2), input(0), input(32767), input(-1), input(1)});
    h().clear_requests();
    EXPECT_EQ(measure_main(), 0);
    // Four ignored choices and the -1 make five reads. The final choice 1 is left in the queue,
    // and no handle is created because no measurement was chosen.
    EXPECT_EQ(h().request_codes(),
              (std::vector<uint16_t>{rec::CLEAR_MESSAGES, rec::QUERY_COMM_AREA, rec::GET_INPUT, rec::GET_INPUT,
                                     rec::GET_INPUT, rec::GET_INPUT, rec::GET_INPUT, rec::CLEAR_MESSAGES}));
    EXPECT_EQ(lines_with("[input mode 8").size(), 5u);
}

TEST_F(Measure, OneBondAngleThenCancelRequestByRequest) {
    start(molecules({{atom_at(1, 0, 0), atom_at(0, 0, 0)}, {atom_at(0, 1, 0)}}));
    events({input(2), input(0, seg(0), 0), input(0, seg(0), 1), input(0, seg(1), 0), input(-1), input(-1)});
    h().clear_requests();
    EXPECT_EQ(measure_main(), 0);

    using V = std::vector<uint16_t>;
    // The six requests of one accepted pick with a mark, the same list as in
    // AcceptedPickIsStoredAndMarked.
    V pick = {rec::SHOW_TEXT, rec::SHOW_TEXT, rec::GET_INPUT, rec::SHOW_TEXT, rec::GET_MOL_HANDLE, rec::MARK_ATOM};
    // The handle is created and selected once, after the menu choice and before the first pick.
    V expected = {rec::CLEAR_MESSAGES, rec::QUERY_COMM_AREA, rec::GET_INPUT, rec::CREATE_HANDLE, rec::SELECT_HANDLE};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pick.begin(), pick.end());
    // The messages are cleared and the transforms fetched only after the third pick. There are
    // three fetches although the first two atoms share a molecule, because the work goes by
    // position and not by molecule.
    V tail = {rec::CLEAR_MESSAGES, rec::GET_MOL_TRANSFORM, rec::GET_MOL_TRANSFORM, rec::GET_MOL_TRANSFORM, rec::SHOW_TEXT,
              rec::UNMARK_MOLECULE, rec::UNMARK_MOLECULE, rec::UNMARK_MOLECULE,
              rec::SHOW_TEXT, rec::SHOW_TEXT, rec::GET_INPUT,  // the next measurement's first pick: cancelled
              rec::CLEAR_MESSAGES, rec::DELETE_HANDLE, rec::CLEAR_MESSAGES, rec::GET_INPUT, rec::CLEAR_MESSAGES};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(h().request_codes(), expected);

    EXPECT_EQ(results(), (std::vector<std::string>{"BOND ANGLE = 90.0 DEGREES"}));
    // The marks run 10, 11, 12 by position, whichever molecule the atom is in.
    EXPECT_EQ(lines_with("[mark "), (std::vector<std::string>{
                                        "[mark 10 on molecule " + std::to_string(seg(0)) + " atom index 0]",
                                        "[mark 11 on molecule " + std::to_string(seg(0)) + " atom index 1]",
                                        "[mark 12 on molecule " + std::to_string(seg(1)) + " atom index 0]"}));
    // One unmark per picked position, in position order: molecule 1 twice.
    EXPECT_EQ(unmarks(), (std::vector<std::string>{unmark(0), unmark(0), unmark(1)}));
    EXPECT_TRUE(h().marks().empty());
    EXPECT_EQ(h().message_row(16), "");
}

TEST_F(Measure, RepeatsTheMeasurementUntilCancelled) {
    start(molecules({{atom_at(0, 0, 0), atom_at(1, 0, 0), atom_at(0, 2, 0)}}));
    // Six picks in pairs make three distances without going back to the menu: atoms 0 and 1 give
    // 1, atoms 0 and 2 give 2, and atoms 1 and 2 give the square root of 1 + 4, 2.236.
    events({input(1), input(0, seg(0), 0), input(0, seg(0), 1), input(0, seg(0), 0), input(0, seg(0), 2),
            input(0, seg(0), 1), input(0, seg(0), 2), input(-1), input(-1)});
    EXPECT_EQ(measure_main(), 0);
    EXPECT_EQ(results(), (std::vector<std::string>{"DISTANCE = 1.000 ANGSTROMS", "DISTANCE = 2.000 ANGSTROMS",
                                                   "DISTANCE = 2.236 ANGSTROMS"}));
    const auto codes = h().request_codes();
    // One handle serves all repeats of a choice. It is created when the choice is made and deleted
    // when the choice ends.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), rec::CREATE_HANDLE), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), rec::DELETE_HANDLE), 1);
    // Three finished measurements unmark two positions each. The cancelled fourth had no picks
    // yet, so it adds none.
    EXPECT_EQ(unmarks().size(), 6u);
}

TEST_F(Measure, CancelAtEveryPositionUnmarksThePickedAtomsTwice) {
    // A torsion over four molecules, so every position names its own molecule.
    for (int cancel_at = 1; cancel_at <= 4; ++cancel_at) {
        SCOPED_TRACE(cancel_at);
        testkit::fresh_machine();
        measure_reset();
        start(molecules({{atom_at(1, 0, 0)}, {atom_at(0, 0, 0)}, {atom_at(0, 0, 1.5f)}, {atom_at(0, 1, 1.5f)}}));
        std::vector<host::Step> steps{input(3)};
        // Cancelling at position n means n - 1 accepted picks before it. At position 1 there are
        // none, and both lists of unmarks are empty.
        for (int i = 0; i < cancel_at - 1; ++i) steps.push_back(input(0, seg(i), 0));
        steps.push_back(input(-1));
        steps.push_back(input(-1));
        events(steps);
        h().clear_requests();
        EXPECT_EQ(measure_main(), 0);

        // The measurement unmarks the positions picked so far, then the driver does so again.
        std::vector<std::string> once;
        for (int i = 0; i < cancel_at - 1; ++i) once.push_back(unmark(i));
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(unmarks(), twice);
        EXPECT_TRUE(h().marks().empty());
        EXPECT_TRUE(results().empty());

        // After the cancel: the measurement's clear, the driver's unmarks, the handle, the clear.
        const std::vector<uint16_t> codes = h().request_codes();
        // The last input request is the menu read that leaves the program, so the one before it is
        // the cancelled pick. The slice compared below starts there.
        std::vector<size_t> inputs;
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == rec::GET_INPUT) inputs.push_back(i);
        // With fewer than two inputs the subtraction size() - 2 would wrap round, so the test
        // stops here first.
        ASSERT_GE(inputs.size(), 2u);
        const std::vector<uint16_t> after(codes.begin() + long(inputs[inputs.size() - 2]), codes.end());
        std::vector<uint16_t> expected;
        // For a cancel at position 3 the whole list is GET_INPUT, two unmarks, a clear, two
        // unmarks again, DELETE_HANDLE, a clear, GET_INPUT and the last clear.
        expected.push_back(rec::GET_INPUT);  // the cancelled pick
        for (int i = 0; i < cancel_at - 1; ++i) expected.push_back(rec::UNMARK_MOLECULE);
        expected.push_back(rec::CLEAR_MESSAGES);
        for (int i = 0; i < cancel_at - 1; ++i) expected.push_back(rec::UNMARK_MOLECULE);
        expected.insert(expected.end(), {rec::DELETE_HANDLE, rec::CLEAR_MESSAGES, rec::GET_INPUT, rec::CLEAR_MESSAGES});
        EXPECT_EQ(after, expected);
    }
}

// A host that has no handle to give answers 0, which the program holds as "no handle": a failed
// measurement then deletes nothing, while the normal end of a choice still deletes what it got.
TEST_F(Measure, AHandleOfZeroIsNeverDeletedOnTheFailureExit) {
    struct Case {
        const char* what;
        uint16_t handle;
        bool fails;
        int deletes;
    } cases[] = {
        {"failure exit, no handle", 0, true, 0},
        {"failure exit, handle 7", 7, true, 1},
        {"choice ends, no handle", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::fresh_machine();
        measure_reset();
        start(molecules({{atom_at(0, 0, 0), atom_at(1, 0, 0)}}));
        if (c.fails) events({input(1), input(0, seg(0), 0), input(0, 0x4321, 0), input(-1)});
        else events({input(1), input(-1), input(-1)});
        std::vector<uint16_t> deleted;
        // Stands in front of the real host. Creating a handle is answered here with the case's
        // value and never reaches the host, while all other requests are passed on, deletes
        // included, after their handle has been noted.
        pc::set_direct_host([this, &c, &deleted](pc::FarPtr block) {
            uint16_t code = pc::peek16(block);
            // Slot 1 of the request points to the handle and does not hold it, hence the two
            // reads.
            if (code == rec::DELETE_HANDLE) deleted.push_back(pc::peek16(pc::peek_far(block + rec::slot_offset(1))));
            if (code != rec::CREATE_HANDLE) return h().serve(block);
            pc::poke16(pc::peek_far(block + rec::slot_offset(0)), c.handle);
        });
        EXPECT_EQ(measure_main(), c.fails ? 1 : 0);
        // Compares count and value together: with no deletes expected the vector is empty,
        // otherwise it holds the case's handle once.
        EXPECT_EQ(deleted, std::vector<uint16_t>(size_t(c.deletes), c.handle));
        // The function refers to locals of this loop body, so it is taken out before they go out
        // of scope.
        pc::set_direct_host(nullptr);
    }
}

TEST_F(Measure, FailedPickReportsAndKeepsTheMarks) {
    start(molecules({{atom_at(0, 0, 0), atom_at(1, 0, 0)}}));
    // The first pick is good and marked, the second names a segment that is not in the table. The
    // final -1 is not read, as the failure ends the program.
    events({input(1), input(0, seg(0), 0), input(0, 0x4321, 0), input(-1)});
    h().clear_requests();
    EXPECT_EQ(measure_main(), 1);
    EXPECT_EQ(texts_at(2, 12), (std::vector<std::string>{"MOLECULE NOT FOUND", SPACES_18}));
    const auto codes = h().request_codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), rec::DELETE_HANDLE), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), rec::UNMARK_MOLECULE), 0);
    EXPECT_EQ(codes.back(), rec::CLEAR_MESSAGES);
    ASSERT_EQ(h().marks().size(), 1u);  // the first atom's mark stays
    EXPECT_EQ(lines_with("[input mode 8").size(), 1u);  // the program ended: no menu again
    const auto r = report();
    // The heading, one line that is not compared, and three traceback lines from the failing
    // routine out to MEASURE. Blank lines are already dropped, so the six waits below are these
    // five plus the empty one.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], "PC-GENERIC-F-NULL_PTR");
    EXPECT_EQ(r[2], "Traceback:  get_mol_from_seg");
    EXPECT_EQ(r[3], "            PC_ATOM_PICKED");
    EXPECT_EQ(r[4], "            MEASURE");
    EXPECT_EQ(h().waits(), 6);  // every report line acknowledged, the empty one included
}

TEST_F(Measure, WarningsWaitForALaterFailure) {
    // A bond angle with the same atom first and second leaves SMALL_DIST pending; it is shown
    // only by the report of the failure that follows, before the failure itself.
    start(molecules({{atom_at(0, 0, 0), atom_at(1, 0, 0)}}));
    // The first three picks complete an angle with its first two atoms the same, which is shown as
    // 0.0. The program then starts the next round, where the unknown segment causes the failure.
    events({input(2), input(0, seg(0), 0), input(0, seg(0), 0), input(0, seg(0), 1), input(0, 0x4321, 0)});
    EXPECT_EQ(measure_main(), 1);
    EXPECT_EQ(results(), (std::vector<std::string>{"BOND ANGLE = 0.0 DEGREES"}));
    const auto r = report();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0], "PC-UTL-W-SMALL_DIST");
    EXPECT_EQ(r[2], "Traceback:  UTL_GEOM_THETA");
    // Searched for and not indexed, since its place depends on how many lines the warning before
    // it takes.
    EXPECT_NE(std::find(r.begin(), r.end(), "PC-GENERIC-F-NULL_PTR"), r.end());
    EXPECT_EQ(r.back(), "            MEASURE");
}

TEST_F(Measure, WarningsOfANormalRunAreNeverShown) {
    start(molecules({{atom_at(0, 0, 0), atom_at(1, 0, 0)}}));
    // The same picks as in the test above, but the next round is cancelled instead of failing. The
    // warning is still on the error stack at the end, yet no report is shown and nothing has to be
    // acknowledged.
    events({input(2), input(0, seg(0), 0), input(0, seg(0), 0), input(0, seg(0), 1), input(-1), input(-1)});
    EXPECT_EQ(measure_main(), 0);
    EXPECT_EQ(results(), (std::vector<std::string>{"BOND ANGLE = 0.0 DEGREES"}));
    EXPECT_TRUE(UTL_ERROR_PENDING());
    EXPECT_EQ(error_stack[error_level].code, SMALL_DIST);
    EXPECT_TRUE(report().empty());
    EXPECT_EQ(h().waits(), 0);
}

TEST_F(Measure, AtomTheLookupCannotFindFailsTheMeasurement) {
    // A header whose atom count promises more atoms than its block list holds.
    start(molecules({{atom_at(0, 0, 0)}}));
    // The count is changed in the written record, after start(). Index 35 is below 40, so the pick
    // is accepted and marked, and only the search for atom number 36 in the block list fails.
    pc::poke16(h().molecule_header(0) + offsetof(rec::PC_MOL_HEADER, n_atoms), 40);
    events({input(1), input(0, seg(0), 35)});
    EXPECT_EQ(measure_main(), 1);
    const auto r = report();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], "PC-GENERIC-F-NULL_PTR");
    EXPECT_EQ(r[2], "Traceback:  PC_FIND_ATOM> ATOMID = 36");
    EXPECT_EQ(r.back(), "            MEASURE");
    ASSERT_EQ(h().marks().size(), 1u);
}

}  // namespace
