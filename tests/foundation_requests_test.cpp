// Host requests: the request block each operation builds, as the host logged it when the
// request arrived. The whole program stack is filled with a canary first, so a slot that an
// operation does not set still holds the canary in the logged block.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/foundation_fixture.h"

using pc::FarPtr;

namespace {

constexpr uint8_t CANARY = 0xA5;
// The same byte four times, which is how an untouched slot reads as a 32-bit value.
constexpr uint32_t CANARY32 = 0xA5A5A5A5;

// Call this right before the operation under test. It overwrites the whole stack area, so whatever
// must survive it has to be kept elsewhere.
void fill_stack_with_canary() {
    // Everything a program can push, from the bottom of its stack segment up.
    pc::fill_bytes(FarPtr{0, pc::PROGRAM_STACK_SEG}, CANARY, 0xFFF0);
}

// A value the operation passes by address: slot, width in bytes (2 or 4) and the value.
struct Value {
    int slot;
    int width;
    int32_t value;
};

// A slot that must hold exactly this far pointer.
struct Pointer {
    int slot;
    FarPtr address;
};

// One row describes the complete request. Any slot not named in values, pointers or
// result_variable is expected to be untouched, so a newly set slot needs an entry here.
struct Case {
    const char* name;
    uint16_t code;
    std::function<void()> call;
    std::vector<Value> values;
    std::vector<Pointer> pointers;
    bool result_variable;  // the result slot points at the operation's own variable
};

}  // namespace

class RequestsTest : public FoundationTest {
protected:
    void SetUp() override {
        FoundationTest::SetUp();
        host::HostState s = testkit::one_molecule(std::vector<host::Atom>(1));
        // The segment is read back after load(), once the host has written the molecule's records.
        load(s);
        seg = host.state().molecules[0].mol_seg;
        // These buffers come from pc::data_alloc and not from a stack frame, because the canary
        // fill would overwrite a frame's contents.
        buffer = pc::data_alloc(64);
        for (FarPtr& r : results) r = pc::data_alloc(4);
    }

    // Returns a reference into the host's log, so use it before the log is cleared or another
    // request is made.
    const host::LoggedRequest& only_request() {
        EXPECT_EQ(host.requests().size(), 1u);
        return host.requests().back();
    }

    int16_t seg = 0;
    FarPtr buffer;
    // Seven addresses, as many as PC_GET_INPUT takes for its results.
    FarPtr results[7];
};

TEST_F(RequestsTest, EachOperationSetsExactlyItsSlots) {
    FarPtr text = pc::data_alloc(8);
    pc::write_string(text, "HELLO", 8);
    // The handle and the memory block are fetched ahead of the loop because getting them makes
    // requests of its own, which would spoil the check for a single logged request.
    FarPtr handle = PC_GET_MOL_HANDLE(seg);
    FarPtr block = PC_ALLOC_MEMORY(32);
    ASSERT_FALSE(block.is_null());
    const FarPtr* r = results;

    // A pointer result arrives in slot 0 itself, so operations such as PC_ALLOC_MEMORY leave that
    // slot unset and have false in the last column. For the plotter port and pen speed, slot 0
    // holds the caller's own address instead and is listed as a pointer.
    const Case cases[] = {
        {"PC_ALLOC_MEMORY", 0x01, [] { PC_ALLOC_MEMORY(500); }, {{1, 2, 500}}, {}, false},
        {"PC_FREE_MEMORY", 0x03, [&] { PC_FREE_MEMORY(block); }, {}, {{1, block}}, true},
        {"PC_REFRESH_DISPLAY", 0x06, [] { PC_REFRESH_DISPLAY(0); }, {{1, 2, 0}}, {}, true},
        {"PC_SHOW_TEXT", 0x08, [&] { PC_SHOW_TEXT(5, 16, text); }, {{1, 2, 5}, {2, 2, 16}}, {{3, text}}, false},
        {"PC_GET_INPUT",
         0x0A,
         [&] { PC_GET_INPUT(r[0], r[1], r[2], r[3], r[4], r[5], r[6], 12); },
         {{10, 2, 12}},
         {{1, r[0]}, {2, r[1]}, {3, r[2]}, {4, r[3]}, {5, r[4]}, {6, r[5]}, {7, r[6]}},
         true},
        {"PC_CREATE_HANDLE", 0x0B, [] { PC_CREATE_HANDLE(1, 1); }, {{1, 2, 1}, {2, 2, 1}}, {}, true},
        {"PC_SELECT_HANDLE", 0x0D, [] { PC_SELECT_HANDLE(3); }, {{1, 2, 3}}, {}, true},
        {"PC_DELETE_HANDLE", 0x0E, [] { PC_DELETE_HANDLE(3, 1); }, {{1, 2, 3}, {2, 2, 1}}, {}, true},
        {"PC_GET_WINDOW", 0x11, [] { PC_GET_WINDOW(1); }, {{1, 2, 1}}, {}, false},
        {"PC_GET_MOL_HANDLE", 0x15, [&] { PC_GET_MOL_HANDLE(seg); }, {{1, 2, seg}}, {}, false},
        {"PC_MARK_ATOM",
         0x21,
         [&] { PC_MARK_ATOM(handle, 10, 70000, 111); },
         {{2, 2, 10}, {3, 4, 70000}, {4, 2, 111}},
         {{1, handle}},
         true},
        {"PC_CLEAR_MESSAGES", 0x25, [] { PC_CLEAR_MESSAGES(); }, {}, {}, false},
        {"PC_WAIT_CONTINUE", 0x26, [] { PC_WAIT_CONTINUE(); }, {}, {}, false},
        {"PC_RESTORE_DISPLAY", 0x28, [] { PC_RESTORE_DISPLAY(1); }, {{1, 2, 1}}, {}, true},
        {"PC_ERROR_NOTICE", 0x29, [] { PC_ERROR_NOTICE(); }, {}, {}, false},
        {"PC_GET_WINDOW_TRANSFORM", 0x2A, [&] { PC_GET_WINDOW_TRANSFORM(1, buffer); }, {{1, 2, 1}}, {{2, buffer}}, true},
        {"PC_GET_MOL_TRANSFORM", 0x2C, [&] { PC_GET_MOL_TRANSFORM(seg, buffer); }, {{1, 2, seg}}, {{2, buffer}}, true},
        {"PC_GET_PLOTTER_PORT", 0x32, [&] { PC_GET_PLOTTER_PORT(r[0]); }, {}, {{0, r[0]}}, false},
        {"PC_GET_MOL_PATH", 0x3A, [&] { PC_GET_MOL_PATH(buffer); }, {}, {{1, buffer}}, false},
        {"PC_QUERY_COMM_AREA", 0x3E, [] { PC_QUERY_COMM_AREA(); }, {}, {}, false},
        {"PC_GET_IMAGE_ORDER", 0x42, [] { PC_GET_IMAGE_ORDER(); }, {}, {}, true},
        {"PC_READ_TEXT", 0x46, [&] { PC_READ_TEXT(buffer, 40); }, {{2, 2, 40}}, {{1, buffer}}, true},
        {"PC_UNMARK_MOLECULE", 0x48, [&] { PC_UNMARK_MOLECULE(seg); }, {{1, 2, seg}}, {}, true},
        {"PC_GET_DISPLAY_PAGE", 0x4C, [] { PC_GET_DISPLAY_PAGE(); }, {}, {}, true},
        {"PC_GET_PEN_SPEED", 0x59, [&] { PC_GET_PEN_SPEED(r[0]); }, {}, {{0, r[0]}}, false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill must come before the call, and the log is cleared after the set-up requests or
        // the previous case, leaving just the request made by c.call().
        fill_stack_with_canary();
        host.clear_requests();
        c.call();
        const host::LoggedRequest& logged = only_request();
        EXPECT_EQ(logged.code, c.code);

        // A request block has eleven slots, 0 to 10. Each check below marks its slot, and the last
        // loop examines those left over.
        std::vector<bool> set(11, false);
        for (const Value& v : c.values) {
            set[size_t(v.slot)] = true;
            // The argument variables are still on the stack: nothing has been pushed since.
            FarPtr at = logged.slot(v.slot);
            EXPECT_EQ(at.seg, pc::PROGRAM_STACK_SEG) << "slot " << v.slot;
            // Two-byte values are read as signed, so a segment above 0x7FFF compares equal to the
            // int16_t it was passed as. The atom index 70000 does not fit in 16 bits and needs the
            // 4-byte read.
            int32_t held = v.width == 2 ? int16_t(pc::peek16(at)) : int32_t(pc::peek32(at));
            EXPECT_EQ(held, v.value) << "slot " << v.slot;
        }
        for (const Pointer& p : c.pointers) {
            set[size_t(p.slot)] = true;
            EXPECT_EQ(logged.slot(p.slot), p.address) << "slot " << p.slot;
        }
        if (c.result_variable) {
            set[0] = true;
            // The exact address of the operation's own variable is not known here, so its segment
            // is what can be checked.
            EXPECT_EQ(logged.slot(0).seg, pc::PROGRAM_STACK_SEG);
        }
        for (int k = 0; k <= 10; ++k) {
            if (!set[size_t(k)]) {
                // A slot still equal to the canary was not written by the operation. Setting it
                // even to zero would fail here.
                EXPECT_EQ(logged.slot(k).to_u32(), CANARY32) << "slot " << k << " was set";
            }
        }
    }
}

TEST_F(RequestsTest, ResultsComeBackFromTheHost) {
    host.state().plotter_port = 2;
    host.state().pen_speed = 38;
    host.state().display_page = 1;
    host.state().image_order = 0;

    // A pointer result is the result slot itself, read after the request.
    FarPtr block = PC_ALLOC_MEMORY(100);
    EXPECT_FALSE(block.is_null());
    // The host's own count confirms that the block was really taken, and after the release below
    // that it was given back.
    EXPECT_EQ(host.blocks_in_use(), 1u);
    EXPECT_EQ(PC_FREE_MEMORY(block), 0);
    EXPECT_EQ(host.blocks_in_use(), 0u);
    host.fail_allocation(2);
    fill_stack_with_canary();  // a host that refuses leaves 0:0, whatever the slot held before
    EXPECT_TRUE(PC_ALLOC_MEMORY(100).is_null());

    EXPECT_EQ(PC_QUERY_COMM_AREA(), host.comm_area());
    EXPECT_EQ(PC_GET_WINDOW(1), host.window_record());
    EXPECT_EQ(PC_GET_MOL_HANDLE(seg), host.molecule_header(0));
    EXPECT_EQ(PC_CREATE_HANDLE(1, 1), 1);
    EXPECT_EQ(PC_CREATE_HANDLE(1, 1), 2);
    EXPECT_EQ(PC_GET_DISPLAY_PAGE(), 1);
    EXPECT_EQ(PC_GET_IMAGE_ORDER(), 0);
    EXPECT_EQ(PC_READ_TEXT(buffer, 40), -1);  // the session has no text: ^Z

    // PC_GET_PLOTTER_PORT and PC_GET_PEN_SPEED hand the caller's own word to the host, which
    // writes exactly that word.
    FarPtr out = pc::data_alloc(6);
    // The six bytes are three words, with the result going to the middle one. The canary in its
    // neighbours shows a write that is too wide or misplaced.
    pc::fill_bytes(out, CANARY, 6);
    PC_GET_PLOTTER_PORT(out + 2);
    EXPECT_EQ(pc::peek16(out + 2), 2);
    EXPECT_EQ(pc::peek16(out), 0xA5A5);
    EXPECT_EQ(pc::peek16(out + 4), 0xA5A5);
    PC_GET_PEN_SPEED(out + 2);
    EXPECT_EQ(pc::peek16(out + 2), 38);
    EXPECT_EQ(pc::peek16(out + 4), 0xA5A5);

    // PC_GET_INPUT's results arrive through the caller's seven addresses.
    host::Session session;
    host::Step pick;
    pick.choice = 0;
    pick.mol_seg = seg;
    pick.atom_index = 70000;
    session.steps.push_back(pick);
    host.set_session(session);
    PC_GET_INPUT(results[0], results[1], results[2], results[3], results[4], results[5], results[6], 12);
    // The fifth address receives the molecule's segment as a word and the sixth the atom index as
    // 32 bits. 70000 would come back as 4464 if the upper half were lost.
    EXPECT_EQ(int16_t(pc::peek16(results[4])), seg);
    EXPECT_EQ(pc::peek32(results[5]), 70000u);
}

TEST_F(RequestsTest, ShowTextCopiesTheTextToTheStack) {
    fill_stack_with_canary();
    // This call passes an ordinary C string, which the host can't address, so the text is copied
    // to the program stack and slot 3 points there. A far pointer, as in the table above, is
    // passed on unchanged.
    PC_SHOW_TEXT(2, 12, "Warning");
    const host::LoggedRequest& logged = only_request();
    EXPECT_EQ(logged.slot(3).seg, pc::PROGRAM_STACK_SEG);
    EXPECT_EQ(pc::read_string(logged.slot(3), 64), "Warning");
    EXPECT_EQ(host.shown_texts(), (std::vector<std::string>{"Warning"}));
    EXPECT_EQ(host.transcript().back(), "[2,12] Warning");
}

TEST_F(RequestsTest, ClearLine) {
    const std::string blanks(51, ' ');
    struct Case {
        int16_t line;
        std::string event;  // the transcript line it makes
    } cases[] = {
        {1, "[5,23] " + blanks}, {2, "[5,16] " + blanks}, {3, "[5,9] " + blanks}, {4, "[5,2] " + blanks},
        {0, "[clear]"},          {5, "[clear]"},          {-1, "[clear]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host.clear_requests();
        // The transcript is not emptied by clear_requests(), so its earlier length is needed to
        // see that exactly one event was added.
        size_t before = host.transcript().size();
        PC_CLEAR_LINE(c.line);
        ASSERT_EQ(host.requests().size(), 1u);
        EXPECT_EQ(host.requests()[0].code, c.event == "[clear]" ? rec::CLEAR_MESSAGES : rec::SHOW_TEXT);
        ASSERT_EQ(host.transcript().size(), before + 1);
        EXPECT_EQ(host.transcript().back(), c.event);
    }
}

TEST_F(RequestsTest, ShowAndWaitShowsOnLineThreeThenWaits) {
    int waits_when_shown = -1;
    // The hook runs while the host handles the wait and notes how many texts have been shown by
    // then. A value of 1 proves the message was up before the program stopped; 0 would mean the
    // order was reversed.
    host.on_wait_continue = [&] { waits_when_shown = int(host.shown_texts().size()); };
    PC_SHOW_AND_WAIT("Plot finished");
    EXPECT_EQ(host.request_codes(), (std::vector<uint16_t>{rec::SHOW_TEXT, rec::WAIT_CONTINUE}));
    EXPECT_EQ(waits_when_shown, 1);
    EXPECT_EQ(host.waits(), 1);
    const auto& t = host.transcript();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "[5,9] Plot finished");
    EXPECT_EQ(t.back(), "[wait for continue]");
    EXPECT_EQ(host.message_row(9), "     Plot finished");
}

TEST_F(RequestsTest, ErrorPauseIsTheErrorNoticeAndDelayAsksNothing) {
    PC_ERROR_PAUSE();
    PC_DELAY(1000);
    PC_DELAY(-1);
    // The pause accounts for the one request in the log, so neither delay, positive or negative,
    // reached the host.
    EXPECT_EQ(host.request_codes(), (std::vector<uint16_t>{rec::ERROR_NOTICE}));
}
