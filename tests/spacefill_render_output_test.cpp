// Scan-line output and the screen picture run: marks becoming gaps, the colour register, the
// cancel key (special keys included), and the hand-back of the screen and of every list.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "spacefill_render_fixture.h"

using render_test::atom;
using render_test::count_code;
using render_test::pixel;
using render_test::set_window;

namespace {

class OutputTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ega_set_clip(350, -1, -1, 640);
        paint_screen = 1;
    }
    // Screen row of line y filled with colour 9, the picture underneath.
    static void backdrop(int y) {
        for (int p = 0; p < 4; ++p)
            for (int b = 0; b < 80; ++b) pc::set_ega_plane_byte(p, uint32_t((349 - y) * 80 + b), (9 >> p & 1) ? 0xFF : 0);
    }
    static void put_line(int from, const std::string& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            char c = cells[i];
            line_colour[from + int(i)] = c == '|' ? OUTLINE_MARK : uint8_t(c - '0');
        }
        line_min_x = int16_t(from);
        line_max_x = int16_t(from + int(cells.size()) - 1);
    }
    static std::string screen(int y, int from, int to) {
        std::string s;
        for (int x = from; x <= to; ++x) s += char(pixel(0, x, y) < 10 ? '0' + pixel(0, x, y) : 'a' + pixel(0, x, y) - 10);
        return s;
    }
};

TEST_F(OutputTest, SingleMarksAreGapsAndColoursArePlotted) {
    backdrop(100);
    put_line(89, "|4444|" + std::string(20, '2') + "|");
    output_line(100);
    EXPECT_EQ(screen(100, 88, 116), "99" "4444" "9" + std::string(20, '2') + "99");
    for (int x = 0; x <= 640; ++x) ASSERT_EQ(line_colour[x], 0) << x;
    EXPECT_EQ(line_depth_at(100), EMPTY_DEPTH);
}

TEST_F(OutputTest, ARunOfMarksTakesTheColourBeforeItButForItsLastPixel) {
    backdrop(50);
    put_line(10, "4||2");
    output_line(50);
    EXPECT_EQ(screen(50, 9, 14), "944929");
}

TEST_F(OutputTest, WithoutPaintingTheLineIsOnlyCleared) {
    backdrop(50);
    put_line(10, "4||2");
    paint_screen = 0;
    output_line(50);
    EXPECT_EQ(screen(50, 9, 14), "999999");
    for (int x = 10; x < 14; ++x) EXPECT_EQ(line_colour[x], 0);
}

// Random lines of colours, marks and zeros (and bytes past 15, which the driver masks) over a
// backdrop, against the rules read literally: the pixels drawn and the buffers cleared.
TEST_F(OutputTest, RandomLinesDrawAsTheMarkRulesSay) {
    std::mt19937 gen(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const uint8_t cells[] = {0, 0, 1, 2, 4, 4, 9, 15, OUTLINE_MARK, OUTLINE_MARK, OUTLINE_MARK, 16, 0x7F};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int y = pick(0, 349);
        backdrop(y);
        std::array<uint8_t, 641> line{};
        const int from = pick(-1, 639), to = pick(from, std::min(639, from + 80));
        for (int x = std::max(from, 0); x <= to + 1 && x < 640; ++x) line[size_t(x)] = cells[pick(0, 12)];
        for (int x = 0; x <= 640; ++x) line_colour[x] = line[size_t(x)];
        line_min_x = int16_t(from);
        line_max_x = int16_t(to);

        std::array<int, 640> want;
        for (int x = 0; x < 640; ++x) want[size_t(x)] = pixel(0, x, y);
        int prev = 0;
        for (int x = from; x <= to; ++x) {
            int col = x < 0 ? 0 : line[size_t(x)];
            if (col == OUTLINE_MARK) col = line[size_t(x + 1)] == OUTLINE_MARK ? prev : 0;
            if (col == 0) continue;
            prev = col;
            if (x >= 0) want[size_t(x)] = col & 15;
        }
        output_line(int16_t(y));
        for (int x = 0; x < 640; ++x) ASSERT_EQ(pixel(0, x, y), want[size_t(x)]) << "column " << x;
        for (int x = std::max(from, 0); x <= to; ++x) ASSERT_EQ(line_colour[x], 0) << "column " << x;
        if (to + 1 < 640) {
            EXPECT_EQ(line_colour[to + 1], line[size_t(to + 1)]) << "the column after the line is kept";
        }
        for (int x = 0; x <= 640; ++x) line_colour[x] = 0;
    }
}

TEST_F(OutputTest, CancelKeys) {
    struct Case {
        uint8_t ascii, scan;
        std::vector<int16_t> polls;  // cancel_key_pressed, call after call
    } cases[] = {
        {'Q', 0x10, {1, 0}},  {'q', 0x10, {1, 0}}, {'x', 0x2D, {0, 0}}, {0, 0x51, {0, 1}},  // PgDn: 0, then 51h
        {0, 0x71, {0, 1}},  // Alt-F10 scan code is q
        {0, 0x48, {0, 0}},  // up arrow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.ascii) << "/" << std::hex << int(c.scan));
        pc::keyboard_clear();
        pc::keyboard_push(c.ascii, c.scan);
        std::vector<int16_t> polls;
        for (size_t i = 0; i < c.polls.size(); ++i) polls.push_back(cancel_key_pressed());
        EXPECT_EQ(polls, c.polls);
    }
}

// ---------------------------------------------------------------------------------------------
// The screen run

class ScreenRun : public RenderTest {
protected:
    host::HostState two_atoms() {
        host::HostState s = testkit::one_molecule({atom(-1, 0, 0, 4), atom(1, 0, 0, 2)}, 1.7f);
        set_window(s, 100, 500, 50, 300, 400);
        return s;
    }
    // The requests after init_spacefill's "Type Q to cancel" and display page.
    std::vector<uint16_t> tail_codes(const host::Host& h) const {
        auto codes = h.request_codes();
        auto page = std::find(codes.begin(), codes.end(), rec::GET_DISPLAY_PAGE);
        return {page == codes.end() ? codes.begin() : page + 1, codes.end()};
    }
    static int drawn_pixels() {
        int n = 0;
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x) n += pixel(0, x, y) != 0;
        return n;
    }
};

TEST_F(ScreenRun, AFinishedPictureIsHeldThenHandedBack) {
    host::Host& h = start(two_atoms());
    EXPECT_EQ(spacefill_screen(), 1);
    EXPECT_EQ(tail_codes(h), (std::vector<uint16_t>{rec::CLEAR_MESSAGES, rec::SHOW_TEXT, rec::WAIT_CONTINUE,
                                                    rec::RESTORE_DISPLAY, rec::REFRESH_DISPLAY, rec::FREE_MEMORY,
                                                    rec::FREE_MEMORY, rec::FREE_MEMORY, rec::CLEAR_MESSAGES}));
    EXPECT_EQ(h.shown_texts().back(), "The picture will be erased when you continue;");
    EXPECT_EQ(freed, given) << "each list once, in list order";
    EXPECT_EQ(h.blocks_in_use(), 0u);
    EXPECT_EQ(h.pool_errors(), 0);
    EXPECT_TRUE(sphere_table.is_null());
    // The left atom in colour 4, the right one in 2, with a gap where they meet.
    EXPECT_EQ(pixel(0, centre_x - 10, centre_y), 4);
    EXPECT_EQ(pixel(0, centre_x + 10, centre_y), 2);
    for (int x = 0; x <= 640; ++x) ASSERT_EQ(line_colour[x], 0) << "buffers are left cleared";
}

TEST_F(ScreenRun, AQWaitingAtTheFirstLineCancelsBeforeAnyLine) {
    host::Session session;
    session.triggers.push_back({"Type Q to cancel", 'Q', 0x10});
    host::Host& h = start(two_atoms(), session);
    EXPECT_EQ(spacefill_screen(), 0);
    EXPECT_EQ(tail_codes(h), (std::vector<uint16_t>{rec::RESTORE_DISPLAY, rec::REFRESH_DISPLAY, rec::FREE_MEMORY,
                                                    rec::FREE_MEMORY, rec::FREE_MEMORY, rec::CLEAR_MESSAGES}));
    EXPECT_EQ(h.waits(), 0);
    EXPECT_EQ(drawn_pixels(), 0);
    EXPECT_EQ(h.blocks_in_use(), 0u);
}

TEST_F(ScreenRun, KeysBeforeTheRunAreDrainedButASpecialKeysScanCodeIsNot) {
    struct Case {
        std::vector<std::pair<uint8_t, uint8_t>> keys;
        int16_t result;
    } cases[] = {
        {{{'Q', 0x10}, {'q', 0x10}}, 1},
        {{{0, 0x51}}, 0},             // PgDn: the 0 byte ends the drain, 51h cancels
        {{{'a', 0x1E}, {0, 0x71}}, 0},  // Alt-F10
        {{{0, 0x50}}, 1},             // down arrow: 50h is no Q
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, then " << c.result);
        SetUp();
        host::Session session;
        for (auto [ascii, scan] : c.keys) {
            host::Step k;
            k.kind = host::Step::KEY;
            k.ascii = ascii;
            k.scan = scan;
            session.steps.push_back(k);
        }
        host::Host& h = start(two_atoms(), session);
        EXPECT_EQ(spacefill_screen(), c.result);
        EXPECT_EQ(h.blocks_in_use(), 0u);
        EXPECT_EQ(count_code(h, rec::FREE_MEMORY), 3);
    }
}

TEST_F(ScreenRun, OtherKeysDuringTheRunAreDropped) {
    host::Session session;
    session.triggers.push_back({"Type Q to cancel", 'x', 0x2D});
    start(two_atoms(), session);
    EXPECT_EQ(spacefill_screen(), 1);
    EXPECT_TRUE(pc::keyboard_empty());
    EXPECT_GT(drawn_pixels(), 0);
}

// A PgDn pressed while the picture is drawn: its 0 byte is no key, its scan code cancels at
// the next line.
TEST_F(ScreenRun, ASpecialKeyDuringTheRunCancelsAtTheNextLine) {
    host::Session session;
    session.triggers.push_back({"Type Q to cancel", 0, 0x51});
    host::Host& h = start(two_atoms(), session);
    EXPECT_EQ(spacefill_screen(), 0);
    EXPECT_EQ(h.waits(), 0);
    EXPECT_EQ(h.blocks_in_use(), 0u);
}

TEST_F(ScreenRun, NoAtomsGiveAnEmptyPictureAndNoRelease) {
    host::HostState s = testkit::one_molecule({});
    host::Host& h = start(s);
    EXPECT_EQ(spacefill_screen(), 1);
    EXPECT_EQ(h.request_codes(), (std::vector<uint16_t>{rec::CLEAR_MESSAGES, rec::SHOW_TEXT, rec::WAIT_CONTINUE,
                                                        rec::RESTORE_DISPLAY, rec::REFRESH_DISPLAY, rec::CLEAR_MESSAGES}));
    EXPECT_EQ(drawn_pixels(), 0);
}

// A run whose lists the host refused draws nothing and releases only what it was given; the
// next run has its own lists and releases them once.
TEST_F(ScreenRun, ARefusedListIsNotReleasedAndTheNextRunStandsAlone) {
    host::Host& h = start(two_atoms());
    h.fail_allocation(2);
    EXPECT_EQ(spacefill_screen(), 1);
    EXPECT_EQ(count_code(h, rec::FREE_MEMORY), 1);
    EXPECT_EQ(drawn_pixels(), 0);
    EXPECT_EQ(h.blocks_in_use(), 0u);
    h.fail_allocation(0);
    h.clear_requests();
    EXPECT_EQ(spacefill_screen(), 1);
    EXPECT_EQ(count_code(h, rec::FREE_MEMORY), 3);
    EXPECT_GT(drawn_pixels(), 0);
    EXPECT_EQ(h.blocks_in_use(), 0u);
    EXPECT_EQ(h.pool_errors(), 0);
}

// A sphere of colour 0 in front hides what is behind it and is not drawn itself: the screen
// keeps its old content there.
TEST_F(ScreenRun, ColourZeroHidesAndShowsTheOldScreen) {
    host::HostState s = testkit::one_molecule({atom(0, 0, 0, 4), atom(0, 0, 2, 0)}, 1.7f);
    set_window(s, 100, 500, 50, 300, 400);
    start(s);
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 28000; ++o) pc::set_ega_plane_byte(p, o, p == 0 ? 0xFF : 0);  // colour 1
    EXPECT_EQ(spacefill_screen(), 1);
    EXPECT_EQ(pixel(0, centre_x, centre_y), 1);
    int colour_4 = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) colour_4 += pixel(0, x, y) == 4;
    EXPECT_EQ(colour_4, 0);
}

TEST_F(ScreenRun, ThePictureGoesToTheHostsPageInsideTheWindow) {
    host::HostState s = testkit::one_molecule({atom(0, 0, 0, 12)}, 1.7f);
    set_window(s, 200, 300, 100, 200, 2000);  // the sphere is larger than the window
    s.display_page = 1;
    start(s);
    EXPECT_EQ(spacefill_screen(), 1);
    for (int y = 0; y < 350; ++y) {
        for (int x = 0; x < 640; ++x) {
            // The last column the merge visits is the sphere's right mark, a gap.
            bool inside = x > 200 && x < 299 && y > 100 && y < 200;
            ASSERT_EQ(pixel(1, x, y), inside ? 12 : 0) << x << "," << y;
            ASSERT_EQ(pixel(0, x, y), 0);
        }
    }
}

}  // namespace
