// PLOT.TAB as DOS editors leave it: lines ended by CR LF and the text ended by ^Z (1Ah), which
// a DOS text stream reads as the end of the file.
#include "plotter_fixture.h"

namespace {

using plottest::PlotterTest;

class TableText : public PlotterTest {};

// Colour c gets pen c and line type 7, so the text runs from "BLUE 1 7" to "BWHITE 15 7". The last
// record has no line end, which lets each case choose what follows it.
std::string records(const char* line_end) {
    const char* names[] = {"BLUE", "GREEN", "CYAN", "RED", "PURPLE", "BROWN", "WHITE", "DGRAY",
                           "LBLUE", "LGREEN", "LCYAN", "LRED", "MAGENTA", "YELLOW", "BWHITE"};
    std::string s;
    for (int c = 1; c <= 15; ++c) s += std::string(names[c - 1]) + " " + std::to_string(c) + " 7" + (c < 15 ? line_end : "");
    return s;
}

TEST_F(TableText, EndOfFileMarkEndsTheText) {
    struct Case {
        const char* name;
        std::string text;
        int16_t loaded;
        int16_t title_block;
    };
    // Cutting at BWHITE keeps the fourteenth record's line end, so ^Z stands where the fifteenth
    // record would begin.
    const std::string fourteen = records("\r\n").substr(0, records("\r\n").rfind("BWHITE"));
    // A title_block of 1 means TITLE OFF was not read. In the last case the literal is split
    // because the B of BWHITE would otherwise count as a hex digit of \x1a.
    const Case cases[] = {
        {"CR LF lines, ^Z after the last line", records("\r\n") + "\r\nTITLE OFF\r\n\x1a", 1, 0},
        {"^Z right after the setting", records("\n") + "\nTITLE OFF\x1a", 1, 0},
        {"^Z right after the last line type", records("\n") + "\x1a", 1, 1},
        {"nothing after ^Z is read", records("\n") + "\n\x1a TITLE OFF\n", 1, 1},
        {"^Z before the fifteenth record", fourteen + "\x1a" "BWHITE 15 7\n", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pen_table_reset();
        foundation_reset();
        write_file("WORK/PLOT.TAB", c.text);
        EXPECT_EQ(plot_read_init_file(), c.loaded);
        EXPECT_EQ(title_block_on, c.title_block);
        if (c.loaded) {
            // Pen 15 comes from the last record, so the whole table was read.
            EXPECT_EQ(pen_table[15].pen, 15);
            EXPECT_EQ(pen_table[15].line_type, -1);
            // WHITE is the seventh record, hence pen 7 for labels.
            EXPECT_EQ(label_pen, 7);
        } else {
            EXPECT_EQ(error_stack[error_level].code, FILE_READ_ERROR);
        }
    }
}

}  // namespace
