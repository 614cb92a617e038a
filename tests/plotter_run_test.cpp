// The plot run, its strokes and coordinates, the title and the title block, the pen table
// failures, the cancel, and the file-name prompt with its search for existing files.
#include "plotter_fixture.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

using plottest::cancel_step;
using plottest::DEVICE_CONTROL;
using plottest::PlotterTest;
using plottest::text_step;

// Fifteen records: pens by colour as given, the rest pen 9; line type 7 (solid) unless given.
std::string plot_tab(const std::string& records, const std::string& setting = "") {
    return records +
           "CYAN 9 7\nPURPLE 9 7\nBROWN 9 7\nDGRAY 9 7\nLBLUE 9 7\nLGREEN 9 7\nLCYAN 9 7\nLRED 9 7\n"
           "MAGENTA 9 7\nYELLOW 9 7\nBWHITE 9 7\nWHITE 7 7\n" +
           setting;
}
const std::string PENS_RED2_BLUE5_GREEN5 = "RED 2 7\nBLUE 5 3\nGREEN 5 9\n";

// True when text is made only of pass starts (SPn;LT..;PU;), strokes (PUx,y;PDx,y;) and
// pen-ups without points (PU;). A scanner, not a regular expression: the text is long.
bool only_strokes(const std::string& text) {
    size_t i = 0;
    auto lit = [&](const char* s) {
        size_t n = std::strlen(s);
        if (text.compare(i, n, s) != 0) return false;
        i += n;
        return true;
    };
    auto number = [&] {
        size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i > start;
    };
    auto point = [&] { return number() && lit(",") && number(); };
    while (i < text.size()) {
        size_t at = i;
        if (lit("SP") && number() && lit(";LT")) {
            while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ',')) ++i;
            if (lit(";PU;")) continue;
            return false;
        }
        i = at;
        if (lit("PU;")) continue;
        i = at;
        if (lit("PU") && point() && lit(";PD") && point() && lit(";")) continue;
        return false;
    }
    return true;
}

host::Atom atom(float x, float y, int8_t colour) {
    host::Atom a;
    a.x = x;
    a.y = y;
    a.colour = colour;
    return a;
}

// Three spheres: red in the middle, blue and green beside it.
host::HostState three_spheres() {
    auto s = testkit::one_molecule({atom(0, 0, 4), atom(-3, 0, 1), atom(3, 0.5f, 2)});
    host::fit_window(s);
    return s;
}

host::Session title_session(const std::string& title) {
    host::Session s;
    s.steps.push_back(text_step(title));
    return s;
}

class PlotRun : public PlotterTest {
protected:
    void SetUp() override {
        PlotterTest::SetUp();
        write_file("WORK/PLOT.TAB", plot_tab(PENS_RED2_BLUE5_GREEN5));
        pc::set_interrupt_vector(0x0C, BIOS_COM1);
    }
    static constexpr pc::FarPtr BIOS_COM1{0xE987, 0xF000};

    // The pens selected, in order, and the command text of each pass.
    static std::vector<std::string> passes(const std::string& plt) {
        std::vector<std::string> out;
        for (size_t at = plt.find("SP"); at != std::string::npos; at = plt.find("SP", at + 1)) {
            size_t i = at + 2;
            while (i < plt.size() && std::isdigit(static_cast<unsigned char>(plt[i]))) ++i;
            if (i == at + 2 || plt.compare(i, 3, ";LT") != 0) continue;
            i += 3;
            while (i < plt.size() && (std::isdigit(static_cast<unsigned char>(plt[i])) || plt[i] == ',')) ++i;
            if (plt.compare(i, 4, ";PU;") == 0) out.push_back(plt.substr(at, i + 4 - at));
        }
        return out;
    }
};

const std::string TITLE_BLOCK =
    "SP7;LT;VS40;"
    "PU223,67;PD223,67,0,0,464,0,687,67,687,361,223,361,0,0;"
    "PU687,67;PD687,67,911,0,687,361,464,429,223,361,464,0,911,0;"
    "PU464,429;PD464,429,464,723,223,361,223,67,464,0,687,361,464,723;"
    "SL0.400000;SI0.200000,0.400000;PU1376,452;LBVeridan II\x03"
    "SL0.000000;SI0.200000,0.200000;PU1032,203;LBKORVAT Associates\x03"
    "PU1290,0;LBTarnwicks, Xo.\x03";

TEST_F(PlotRun, AWholePlotToFile) {
    use_host(three_spheres(), title_session("ROOM 12"));
    host_->state().pen_speed = 30;
    output_to(OUTPUT_FILE);
    plot_picture();
    const std::string plt = file_bytes();
    const std::string head = DEVICE_CONTROL + "IN;VS10;" +
                             "SP7;SL0.000000;SI0.400000,0.600000;PU3440,452;LBROOM 12\x03" +
                             "SP7;PU0,0;PD0,0,0,7910,10990,7910,10990,0,0,0;" + "VS30;";
    ASSERT_EQ(plt.substr(0, head.size()), head);
    EXPECT_EQ(plt.find_first_of("\r\n"), std::string::npos);
    // One pass per used colour, in pen order: red (pen 2), then blue and green on pen 5 in
    // colour order; each pass's line type as the table gives it.
    EXPECT_EQ(passes(plt), (std::vector<std::string>{"SP2;LT;PU;", "SP5;LT3,1;PU;", "SP5;LT2,1;PU;"}));
    const std::string tail = TITLE_BLOCK + "SP0;";
    ASSERT_GT(plt.size(), tail.size());
    EXPECT_EQ(plt.substr(plt.size() - tail.size()), tail);
    // Every row ends with a pen-up without points; every stroke is a pen-up and a pen-down.
    std::string strokes = plt.substr(head.size(), plt.size() - head.size() - tail.size());
    EXPECT_TRUE(only_strokes(strokes));
    EXPECT_GT(std::count(strokes.begin(), strokes.end(), 'D'), 100);
    EXPECT_NE(host_->transcript_text().find("The picture will be erased when you continue;"), std::string::npos);
    EXPECT_EQ(host_->waits(), 1);
    EXPECT_EQ(host_->blocks_in_use(), 0u);
    EXPECT_EQ(paint_screen, 0);
}

// The run's requests in the order of its steps, and where the port and the plot file stand at
// each: the port is opened first, and stays open until the wait is over; the host gets its
// display back only after the close, and the lists only after the refresh.
TEST_F(PlotRun, StepsInOrder) {
    auto state = three_spheres();
    state.plotter_port = 1;
    state.pen_speed = 30;
    use_host(state, title_session("T"));
    output_to(OUTPUT_PLOTTER_AND_FILE);
    struct Seen {
        uint16_t code;
        bool port_open;
        std::string file;
    };
    std::vector<Seen> seen;
    pc::set_direct_host([&](pc::FarPtr block) {
        bool open = pc::interrupt_handler_at(pc::get_interrupt_vector(0x0C)) == &com1_interrupt;
        seen.push_back({pc::peek16(block), open, file_bytes()});
        host_->serve(block);
    });
    plot_picture();
    const std::string plt = file_bytes();
    using namespace rec;
    const std::vector<uint16_t> head = {GET_PLOTTER_PORT, ALLOC_MEMORY, FREE_MEMORY,  // PLOT.TAB
                                        CLEAR_MESSAGES, SHOW_TEXT, READ_TEXT, SHOW_TEXT, GET_WINDOW};
    const std::vector<uint16_t> tail = {GET_PEN_SPEED,   CLEAR_MESSAGES, SHOW_TEXT,   WAIT_CONTINUE,  RESTORE_DISPLAY,
                                        REFRESH_DISPLAY, FREE_MEMORY,    FREE_MEMORY, FREE_MEMORY,    CLEAR_MESSAGES};
    ASSERT_GT(seen.size(), head.size() + tail.size());
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(seen[i].code, head[i]) << i;
    const size_t t = seen.size() - tail.size();
    for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(seen[t + i].code, tail[i]) << i;
    // Between them only scene preparation, which takes the three lists.
    int lists = 0;
    for (size_t i = head.size(); i < t; ++i) {
        EXPECT_NE(seen[i].code, GET_PEN_SPEED);
        lists += seen[i].code == ALLOC_MEMORY;
    }
    EXPECT_EQ(lists, 3);

    EXPECT_FALSE(seen[0].port_open);
    EXPECT_EQ(seen[0].file, "");
    EXPECT_TRUE(seen[1].port_open);
    EXPECT_EQ(seen[1].file, DEVICE_CONTROL + "IN;VS10;");  // the pen table is read after the speed
    EXPECT_EQ(seen[7].file, DEVICE_CONTROL + "IN;VS10;SP7;SL0.000000;SI0.400000,0.600000;PU3440,452;LBT\x03");
    // The frame, then nothing until the pen speed has been asked for.
    EXPECT_EQ(seen[t].file.substr(seen[7].file.size()), "SP7;PU0,0;PD0,0,0,7910,10990,7910,10990,0,0,0;");
    EXPECT_EQ(plt.substr(seen[t].file.size(), 5), "VS30;");
    // The whole plot, pen 0 last, stands before the closing message; the port is still open.
    EXPECT_EQ(seen[t + 1].file, plt);
    EXPECT_EQ(plt.substr(plt.size() - 4), "SP0;");
    EXPECT_TRUE(seen[t + 3].port_open);
    EXPECT_FALSE(seen[t + 4].port_open);
    EXPECT_EQ(host_->message_row(9), "");
    EXPECT_EQ(host_->blocks_in_use(), 0u);
}

TEST_F(PlotRun, PlotterBytesEqualTheFileAndTheHandlerGoes) {
    auto state = three_spheres();
    state.plotter_port = 1;
    use_host(state, title_session("T"));
    output_to(OUTPUT_PLOTTER_AND_FILE);
    plot_picture();
    for (int i = 0; i < 20; ++i) pc::idle();
    const std::string plt = file_bytes();
    EXPECT_GT(plt.size(), 1000u);
    EXPECT_EQ(pc::serial_peer_received(1), plt);
    EXPECT_EQ(pc::get_interrupt_vector(0x0C), BIOS_COM1);
    EXPECT_EQ(pc::uart_register(1, pc::UART_INTERRUPT_ENABLE), 0);
}

TEST_F(PlotRun, EveryWayOutClosesThePort) {
    struct Case {
        const char* name;
        bool plot_tab;
        bool window;
        bool cancel;
        const char* shown;
    };
    const Case cases[] = {
        {"pen table missing", false, true, false, "FILE_OPEN_ERROR"},
        {"no window record", true, false, false, "No window visible"},
        {"cancel", true, true, true, "Type Q to cancel"},
        {"finished", true, true, false, "The picture will be erased when you continue;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plotter_reset();
        pc::set_interrupt_vector(0x0C, BIOS_COM1);
        if (c.plot_tab) write_file("WORK/PLOT.TAB", plot_tab(PENS_RED2_BLUE5_GREEN5));
        else std::filesystem::remove(root_ + "/WORK/PLOT.TAB");
        auto state = three_spheres();
        state.plotter_port = 1;
        state.has_window = c.window;
        host::Session session = title_session("");
        if (c.cancel) session.triggers.push_back({"Type Q to cancel", 'Q', 0x10, false});
        use_host(state, session);
        output_mode = OUTPUT_PLOTTER;
        plot_picture();
        EXPECT_EQ(pc::get_interrupt_vector(0x0C), BIOS_COM1);
        EXPECT_EQ(pc::uart_register(1, pc::UART_INTERRUPT_ENABLE), 0);
        EXPECT_NE(host_->transcript_text().find(c.shown), std::string::npos) << host_->transcript_text();
        EXPECT_EQ(host_->blocks_in_use(), 0u);
    }
}

TEST_F(PlotRun, PenTableFailureEndsAfterTheSpeed) {
    std::filesystem::remove(root_ + "/WORK/PLOT.TAB");
    use_host(three_spheres(), title_session("never asked"));
    output_to(OUTPUT_FILE);
    plot_picture();
    EXPECT_EQ(file_bytes(), DEVICE_CONTROL + "IN;VS10;");
    EXPECT_NE(host_->transcript_text().find("FILE_OPEN_ERROR"), std::string::npos);
    EXPECT_EQ(host_->transcript_text().find("Enter Title"), std::string::npos);

    write_file("WORK/PLOT.TAB", "white 1 7\n");
    plotter_reset();
    output_to(OUTPUT_FILE);
    use_host(three_spheres(), title_session("never asked"));
    plot_picture();
    EXPECT_EQ(file_bytes(), DEVICE_CONTROL + "IN;VS10;");
    EXPECT_NE(host_->transcript_text().find("Error : Unknown pen color (white)"), std::string::npos);
}

TEST_F(PlotRun, FrameThenNoWindowVisible) {
    auto state = three_spheres();
    state.window.visible = 0;
    state.window.left_x = 5;
    state.window.right_x = 100;
    state.window.first_line = 1;
    state.window.end_line = 10;
    use_host(state, title_session(""));
    output_to(OUTPUT_FILE);
    plot_picture();
    EXPECT_EQ(file_bytes(), DEVICE_CONTROL + "IN;VS10;SP7;PU85,22;PD85,22,85,226,1719,226,1719,22,85,22;");
    EXPECT_EQ(host_->message_row(9), "     No window visible");
    EXPECT_EQ(host_->waits(), 0);
}

TEST_F(PlotRun, NullWindowRecordIsAWindowNotVisible) {
    auto state = three_spheres();
    state.has_window = false;
    use_host(state, title_session(""));
    output_to(OUTPUT_FILE);
    plot_picture();
    EXPECT_EQ(file_bytes(), DEVICE_CONTROL + "IN;VS10;");
    EXPECT_EQ(host_->message_row(9), "     No window visible");
}

TEST_F(PlotRun, CancelSendsNothingMore) {
    auto session = title_session("");
    session.triggers.push_back({"Type Q to cancel", 'q', 0x10, false});
    use_host(three_spheres(), session);
    output_to(OUTPUT_FILE);
    plot_picture();
    const std::string plt = file_bytes();
    // The first pass begins and ends at its first row: no strokes, no pen 0, no title block.
    EXPECT_EQ(plt.substr(plt.size() - 10), "SP2;LT;PU;");
    EXPECT_EQ(host_->waits(), 0);
    EXPECT_EQ(host_->blocks_in_use(), 0u);
    EXPECT_NE(host_->transcript_text().find("[restore display 1]"), std::string::npos);
}

TEST_F(PlotRun, PenSpeedIsClamped) {
    struct Case {
        int16_t speed;
        std::string sent;
    };
    const Case cases[] = {{0, "VS1;"}, {-5, "VS1;"}, {1, "VS1;"}, {127, "VS127;"}, {200, "VS127;"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        auto state = three_spheres();
        state.pen_speed = c.speed;
        state.window.frame_flag = 0;
        use_host(state, title_session(""));
        if (file_) std::fclose(file_);
        output_to(OUTPUT_FILE);
        plot_picture();
        EXPECT_EQ(file_bytes().substr(DEVICE_CONTROL.size(), 8 + c.sent.size()), "IN;VS10;" + c.sent);
    }
}

TEST_F(PlotRun, TitleBlockOffAndTheSecondPlotDrawsTheSameLogo) {
    write_file("WORK/PLOT.TAB", plot_tab(PENS_RED2_BLUE5_GREEN5, "TITLE OFF\n"));
    use_host(three_spheres(), title_session(""));
    output_to(OUTPUT_FILE);
    plot_picture();
    std::string plt = file_bytes();
    EXPECT_EQ(plt.substr(plt.size() - 7), "PU;SP0;");
    EXPECT_EQ(plt.find("Veridan"), std::string::npos);

    label_pen = 7;
    std::fclose(file_);
    output_to(OUTPUT_FILE);
    plot_title_block();
    plot_title_block();
    EXPECT_EQ(file_bytes(), TITLE_BLOCK + TITLE_BLOCK);
}

// The screen is painted during the first drawing pass only: seen at every byte the plotter
// takes, the flag is on through the first pass and off from the second pass's pen on.
std::vector<int16_t> g_paint_at_byte;

TEST_F(PlotRun, OnlyTheFirstDrawingPassPaintsTheScreen) {
    auto state = three_spheres();
    state.plotter_port = 1;
    use_host(state, title_session(""));
    output_to(OUTPUT_PLOTTER);
    g_paint_at_byte.clear();
    pc::set_serial_peer_hook(1, [](uint8_t) { g_paint_at_byte.push_back(paint_screen); });
    plot_picture();
    for (int i = 0; i < 20; ++i) pc::idle();
    const std::string plt = pc::serial_peer_received(1);
    ASSERT_EQ(g_paint_at_byte.size(), plt.size());
    size_t first = plt.find("SP2;LT;PU;"), second = plt.find("SP5;LT3,1;PU;");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // A byte leaves the wire at the port's next use, so the last byte of a stretch is seen
    // while the next one is being sent.
    for (size_t i = 0; i + 1 < first; ++i) ASSERT_EQ(g_paint_at_byte[i], 0) << i;
    for (size_t i = first; i + 1 < second; ++i) ASSERT_EQ(g_paint_at_byte[i], 1) << i;
    for (size_t i = second; i < plt.size(); ++i) ASSERT_EQ(g_paint_at_byte[i], 0) << i;
}

// Rows alternate in direction through the whole run: the first row left to right, and a pass
// that follows an odd number of rows begins right to left.
TEST_F(PlotRun, RowDirectionRunsOnAcrossPasses) {
    auto state = three_spheres();
    state.window.first_line = 150;  // 51 rows inside the spheres' band: every pass is odd
    state.window.end_line = 201;
    state.window.frame_flag = 0;
    state.pen_speed = 30;
    use_host(state, title_session(""));
    output_to(OUTPUT_FILE);
    plot_picture();
    const std::string plt = file_bytes();
    size_t from = plt.find("VS30;"), to = plt.rfind(TITLE_BLOCK);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // Each row: strokes "PUa,y;PDb,y;" and then "PU;"; a pass begins "SPn;LT..;PU;".
    std::vector<std::string> tokens;
    std::string body = plt.substr(from + 5, to - from - 5), token;
    for (char c : body) {
        if (c != ';') token += c;
        else tokens.push_back(token), token.clear();
    }
    int row = 0, passes_seen = 0, checked_at_pass_start = 0;
    bool pass_start = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t.rfind("SP", 0) == 0) {
            ASSERT_EQ(tokens.at(i + 2), "PU");
            i += 2;
            ++passes_seen;
            pass_start = true;
            continue;
        }
        if (t == "PU") {
            ++row;
            pass_start = false;
            continue;
        }
        ASSERT_EQ(t.rfind("PU", 0), 0u) << t;
        const std::string& d = tokens.at(++i);
        ASSERT_EQ(d.rfind("PD", 0), 0u) << d;
        int x1 = std::stoi(t.substr(2)), x2 = std::stoi(d.substr(2));
        if (x1 == x2) continue;
        SCOPED_TRACE(row);
        EXPECT_EQ(x1 < x2, row % 2 == 0) << t << " " << d;
        if (pass_start && row % 2 == 1) ++checked_at_pass_start;
        pass_start = false;
    }
    EXPECT_EQ(passes_seen, 3);
    EXPECT_EQ(row, 3 * 51);
    EXPECT_GE(checked_at_pass_start, 1);  // the second pass's first row, right to left
}

// The passes of a run with colours of an earlier picture find nothing to draw.
TEST_F(PlotRun, PassesFollowThePenOrderAndEarlierColoursStay) {
    use_host(three_spheres(), title_session(""));
    output_to(OUTPUT_FILE);
    plot_picture();
    auto red_only = testkit::one_molecule({atom(0, 0, 4)});
    host::fit_window(red_only);
    use_host(red_only, title_session(""));
    std::fclose(file_);
    output_to(OUTPUT_FILE);
    plot_picture();
    std::string plt = file_bytes();
    EXPECT_EQ(passes(plt), (std::vector<std::string>{"SP2;LT;PU;", "SP5;LT3,1;PU;", "SP5;LT2,1;PU;"}));
    // The blue pass draws nothing: its rows are pen-ups without points only.
    size_t blue = plt.find("SP5;LT3,1;PU;"), green = plt.find("SP5;LT2,1;PU;");
    std::string blue_pass = plt.substr(blue + 13, green - blue - 13);
    EXPECT_EQ(blue_pass.size() % 3, 0u);
    for (size_t i = 0; i < blue_pass.size(); i += 3) ASSERT_EQ(blue_pass.substr(i, 3), "PU;") << i;
}

// ---------------------------------------------------------------------------------------------
// Strokes and coordinates

class Strokes : public PlotterTest {};

TEST_F(Strokes, RowsInBothDirectionsWithTheEdgeRules) {
    constexpr uint8_t C = 4, D = 9, O = OUTLINE_MARK;
    struct Run {
        int from, to;
        uint8_t colour;
    };
    struct Case {
        const char* name;
        int16_t y;
        std::vector<Run> runs;
        std::string left_to_right, right_to_left;
    };
    const Case cases[] = {
        {"run 10..12 of row 1", 1, {{10, 12, C}}, "PU171,22;PD206,22;PU;", "PU206,22;PD171,22;PU;"},
        {"one pixel at 100 of row 10", 10, {{100, 100, C}}, "PU1719,226;PD1719,226;PU;", "PU1719,226;PD1719,226;PU;"},
        {"row 0", 0, {{10, 12, C}}, "PU;", "PU;"},
        {"from column 0", 1, {{0, 2, C}}, "PU;", "PU34,22;PU;"},
        {"the single pixel at column 0", 1, {{0, 0, C}}, "PU;", "PU;"},
        {"from column 1", 1, {{1, 3, C}}, "PU17,22;PD51,22;PU;", "PU51,22;PU;"},
        {"to column 639", 1, {{637, 639, C}}, "PU10956,22;PU;", "PU10990,22;PD10956,22;PU;"},
        {"outline between two runs", 1, {{10, 11, C}, {12, 12, O}, {13, 14, C}},
         "PU171,22;PD189,22;PU223,22;PD240,22;PU;", "PU240,22;PD223,22;PU189,22;PD171,22;PU;"},
        {"another colour first", 1, {{10, 11, D}, {12, 12, C}}, "PU206,22;PD206,22;PU;", "PU206,22;PD206,22;PU;"},
        {"nothing of the pass colour", 5, {{10, 20, D}, {21, 21, O}}, "PU;", "PU;"},
    };
    output_to(OUTPUT_FILE);
    pass_colour = C;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(line_colour, 0, LINE_WIDTH);
        for (const auto& r : c.runs) std::memset(line_colour + r.from, r.colour, size_t(r.to - r.from + 1));
        size_t before = file_bytes().size();
        plot_row_left_to_right(c.y);
        EXPECT_EQ(file_bytes().substr(before), c.left_to_right);
        before = file_bytes().size();
        plot_row_right_to_left(c.y);
        EXPECT_EQ(file_bytes().substr(before), c.right_to_left);
    }
    std::memset(line_colour, 0, LINE_WIDTH);
}

// Against the product the scales were made for: the double nearest 17.2 (or 22.6) times the
// pixel value in 64-bit-mantissa precision, truncated toward zero, the low 16 bits kept.
TEST_F(Strokes, CoordinatesOfEverySixteenBitValue) {
    static_assert(sizeof(long double) > sizeof(double), "needs an extended long double");
    for (int32_t v = -32768; v <= 32767; ++v) {
        long double px = (long double)v * (long double)17.2;
        long double py = (long double)v * (long double)22.6;
        int16_t rx = int16_t(uint16_t(uint32_t(int32_t(std::trunc(px)))));
        int16_t ry = int16_t(uint16_t(uint32_t(int32_t(std::trunc(py)))));
        ASSERT_EQ(plot_x_units(int16_t(v)), rx) << v;
        ASSERT_EQ(plot_y_units(int16_t(v)), ry) << v;
    }
    EXPECT_EQ(plot_x_units(5), 85);
    EXPECT_EQ(plot_x_units(100), 1719);
    EXPECT_EQ(plot_x_units(639), 10990);
    EXPECT_EQ(plot_y_units(349), 7887);
}

// ---------------------------------------------------------------------------------------------
// Title

class Title : public PlotterTest {};

TEST_F(Title, TypedTitlesAndTheirBytes) {
    struct Case {
        const char* name;
        host::Step answer;
        std::string bytes;
    };
    const Case cases[] = {
        {"a title", text_step("ROOM 12"), "SP3;SL0.000000;SI0.400000,0.600000;PU3440,452;LBROOM 12\x03"},
        {"control characters dropped", text_step("A\x03" "B\x1b.C\t"),
         "SP3;SL0.000000;SI0.400000,0.600000;PU3440,452;LBAB.C\x03"},
        {"nothing typed", text_step(""), ""},
        {"^Z", cancel_step(), ""},
        {"79 characters", text_step(std::string(90, 'x')),
         "SP3;SL0.000000;SI0.400000,0.600000;PU3440,452;LB" + std::string(79, 'x') + "\x03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::Session s;
        s.steps.push_back(c.answer);
        use_host(testkit::one_molecule({host::Atom{}}), s);
        label_pen = 3;
        if (file_) std::fclose(file_);
        output_to(OUTPUT_FILE);
        plot_title();
        EXPECT_EQ(file_bytes(), c.bytes);
        EXPECT_EQ(host_->shown_texts().at(0), "Enter Title : ");
    }
}

// ---------------------------------------------------------------------------------------------
// File names

class FileNames : public PlotterTest {
protected:
    struct Result {
        std::string name;
        int16_t proceed;
    };
    Result prompt(const std::vector<host::Step>& answers, int16_t must_exist = 0, const char* default_name = nullptr) {
        host::Session s;
        s.steps = answers;
        use_host(testkit::one_molecule({host::Atom{}}), s);
        char name[14];
        std::memset(name, '#', sizeof name);
        int16_t proceed = -7;
        prompt_for_file(name, "PLT", "Enter filename", default_name, must_exist, &proceed);
        name[13] = 0;
        return {name, proceed};
    }
    int count_shown(const std::string& text) const {
        int n = 0;
        for (const auto& t : host_->shown_texts()) n += t == text;
        return n;
    }
};

const std::string INVALID = "*INVALID FILENAME*  MAXIMUM LENGTH IS 8 CHARACTERS";
const std::string WILDCARD = "*INVALID FILENAME*  NO ? OR * IN A FILE NAME";

TEST_F(FileNames, AnswersAndTheNamesBuilt) {
    struct Case {
        const char* name;
        std::vector<host::Step> answers;
        std::string result;
        int invalid;
        int wildcard = 0;  // names refused for a "?" or "*"
    };
    const Case cases[] = {
        {"blanks to underscores, case kept", {text_step("my plot")}, "my_plot.PLT", 0},
        {"nine characters refused", {text_step("ABCDEFGHI"), text_step("ABCDEFGH.TXT")}, "ABCDEFGH.PLT", 1},
        {"leading dot and empty refused", {text_step(".PLT"), text_step(""), text_step("A.B.C")}, "A.PLT", 2},
        {"extension replaced", {text_step("MYPLOT.XYZ")}, "MYPLOT.PLT", 0},
        // A wildcard would let the existence test match other files and miss this one.
        {"wildcards refused", {text_step("A?"), text_step("B*.X"), text_step("AC")}, "AC.PLT", 0, 2},
        {"wildcard in a name too long", {text_step("ABCDEFGH?"), text_step("AC")}, "AC.PLT", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = prompt(c.answers);
        EXPECT_EQ(r.name, c.result);
        EXPECT_EQ(r.proceed, 1);
        EXPECT_EQ(count_shown(INVALID), c.invalid);
        EXPECT_EQ(count_shown(WILDCARD), c.wildcard);
        EXPECT_EQ(host_->shown_texts().at(0), std::string(51, ' '));  // line 1 cleared first
        EXPECT_EQ(count_shown("Enter filename (^Z to exit) : "), int(c.answers.size()));
    }
}

TEST_F(FileNames, CancelAndDefault) {
    Result r = prompt({cancel_step()});
    EXPECT_EQ(r.proceed, 0);
    EXPECT_EQ(host_->transcript().back(), "[clear]");
    // An empty answer takes the default; line 3 is cleared whenever nothing was typed.
    r = prompt({text_step("")}, 0, "DEF");
    EXPECT_EQ(r.name, "DEF.PLT");
    EXPECT_EQ(count_shown("Enter filename (^Z to exit) <DEF> : "), 1);
    auto line3_clears = [this] {
        int n = 0;
        for (const auto& t : host_->transcript()) n += t.rfind("[5,9] ", 0) == 0;
        return n;
    };
    EXPECT_EQ(line3_clears(), 1);
    r = prompt({text_step(""), text_step("X")});
    EXPECT_EQ(line3_clears(), 1);
    EXPECT_EQ(r.name, "X.PLT");
}

TEST_F(FileNames, TheOverwriteQuestion) {
    write_file("WORK/OLD.PLT", "old");
    struct Case {
        const char* name;
        host::Step reply;
        int16_t proceed;
    };
    const Case cases[] = {
        {"yes in lower case declines", text_step("yes"), 0}, {"YES proceeds", text_step("YES"), 1},
        {"OKAY proceeds", text_step("OKAY"), 1},             {"empty declines", text_step(""), 0},
        {"^Z declines", cancel_step(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = prompt({text_step("old"), c.reply});
        EXPECT_EQ(r.proceed, c.proceed);
        EXPECT_EQ(r.name, "old.PLT");
        EXPECT_EQ(host_->message_row(16), "     old.PLT ALREADY EXISTS, PROCEED? (Y/N) >");
    }
    // A stale "YES" of an earlier answer never reads as this one's.
    Result r = prompt({text_step("old"), text_step("")});
    EXPECT_EQ(r.proceed, 0);
}

// A host may answer an empty reply with result 0 and leave the answer buffer as it was. The
// reply is read from the buffer that just held the typed name "YES", so without clearing it
// first, that stale name would read as a yes and the old file would be overwritten unasked.
TEST_F(FileNames, AnEmptyReplyFromAHostThatLeavesTheBufferAloneDeclines) {
    write_file("WORK/YES.PLT", "old");
    host::Session s;
    s.steps = {text_step("YES")};
    use_host(testkit::one_molecule({host::Atom{}}), s);
    int reads = 0;
    pc::set_direct_host([this, &reads](pc::FarPtr block) {
        if (pc::peek16(block) == rec::READ_TEXT && ++reads == 2) {
            pc::poke16(pc::peek_far(block + rec::slot_offset(0)), 0);  // nothing typed, buffer untouched
            return;
        }
        host_->serve(block);
    });
    char name[14] = {};
    int16_t proceed = -7;
    prompt_for_file(name, "PLT", "Enter filename", nullptr, 0, &proceed);
    EXPECT_EQ(reads, 2);
    EXPECT_STREQ(name, "YES.PLT");
    EXPECT_NE(host_->message_row(16).find("ALREADY EXISTS"), std::string::npos);
    EXPECT_EQ(proceed, 0);
}

TEST_F(FileNames, TheTestLooksWhereTheFileWillBeOpened) {
    std::filesystem::create_directories(root_ + "/WORK/Sub");
    write_file("WORK/Sub/x.plt", "x");
    Result r = prompt({text_step("SUB\\X"), text_step("Y")});
    EXPECT_EQ(r.name, "SUB\\X.PLT");
    EXPECT_NE(host_->message_row(16).find("ALREADY EXISTS"), std::string::npos);
    EXPECT_EQ(pc::dos::current_directory(2), "WORK");  // the search put the directory back
    r = prompt({text_step("X")});  // no X.PLT in WORK itself
    EXPECT_EQ(r.proceed, 1);
    EXPECT_EQ(host_->message_row(16), "");
    // Must exist: asked again until a file is found.
    r = prompt({text_step("NONE"), text_step("SUB\\x")}, 1);
    EXPECT_EQ(r.name, "SUB\\x.PLT");
    EXPECT_EQ(count_shown("FILE DOES NOT EXIST, TRY AGAIN"), 1);
}

// A drive letter in the typed name sends the existence test to that drive, with or without a
// directory after it; the current drive's files of the same name do not count.
TEST_F(FileNames, TheTestLooksOnTheDriveOfTheName) {
    std::filesystem::create_directories(root_ + "/DDRIVE/S");
    pc::dos::map_drive(3, root_ + "/DDRIVE");
    write_file("DDRIVE/ONLYD.PLT", "d");
    write_file("DDRIVE/S/DP.PLT", "d");
    write_file("WORK/ONLYC.PLT", "c");
    write_file("WORK/DP.PLT", "c");
    struct Case {
        const char* typed;
        bool asked;
    } cases[] = {
        {"D:ONLYD", true}, {"d:onlyd", true}, {"D:ONLYC", false}, {"ONLYC", true},
        {"D:S\\DP", true}, {"D:\\S\\DP", true}, {"D:DP", false},  // a typed name has 8 characters at most
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Result r = prompt({text_step(c.typed), text_step("Y")});
        EXPECT_EQ(host_->message_row(16).find("ALREADY EXISTS") != std::string::npos, c.asked) << host_->message_row(16);
        EXPECT_EQ(r.proceed, 1);
        EXPECT_EQ(pc::dos::current_directory(3), "");  // the search put D:'s directory back
        EXPECT_EQ(pc::dos::current_directory(2), "WORK");
    }
}

TEST_F(FileNames, FindFilesSlots) {
    write_file("WORK/A1.PLT", "1");
    write_file("WORK/a2.plt", "2");
    write_file("WORK/.hidden.PLT", "h");
    write_file("WORK/LONGNAME9.PLT", "l");
    std::filesystem::create_directories(root_ + "/WORK/A3.PLT");
    pc::StackFrame frame;
    pc::FarPtr out = frame.push(64);
    struct Case {
        const char* pattern;
        int16_t n;
        int16_t found;
        std::string slots;  // the first 2 x 13 bytes
    };
    // Bytes 0..11 blank, each match NAME.EXT and its NUL over its slot; nothing else written.
    const std::string blanks(12, ' ');
    const std::string a1 = std::string("A1.PLT\0", 7) + "     ";
    const std::string a2 = std::string("A2.PLT\0", 7);
    auto canary = [](size_t n) { return std::string(n, '\xAA'); };
    const Case cases[] = {
        {"NOPE.PLT", 1, 0, blanks + canary(14)},
        {"A1.PLT", 1, 1, a1 + canary(14)},
        {"A?.PLT", 2, 2, a1 + canary(1) + a2 + canary(6)},
        {"A?.PLT", 1, 1, a1 + canary(14)},
        {"??????????.PLT", 1, 0, blanks + canary(14)},
        {"A3.PLT", 1, 0, blanks + canary(14)},  // a directory
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        pc::fill_bytes(out, 0xAA, 64);
        EXPECT_EQ(find_files(c.pattern, out, c.n), c.found);
        char got[26];
        pc::read_bytes(out, got, 26);
        EXPECT_EQ(std::string(got, 26), c.slots);
    }
}

}  // namespace
