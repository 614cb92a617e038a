// The pen table: PLOT.TAB read from the DOS current directory through a stream whose buffer is
// host memory, the colour names and their synonyms, the title block setting, the failures,
// the one load per program run, and the sort into pen order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "host/core/host.h"
#include "plotter/pen_table.h"
#include "spacefill/spacefill.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// The fifteen named colours 1 to 15 with pen = colour and line type = colour mod 8.
std::string full_table(const std::string& setting = "TITLE OFF") {
    const char* names[] = {"BLUE", "GREEN", "CYAN", "RED", "PURPLE", "BROWN", "WHITE", "DGRAY",
                           "LBLUE", "LGREEN", "LCYAN", "LRED", "MAGENTA", "YELLOW", "BWHITE"};
    std::string s;
    for (int c = 1; c <= 15; ++c) s += std::string(names[c - 1]) + " " + std::to_string(c) + " " + std::to_string(c % 8) + "\n";
    return s + setting + "\n";
}

// Fifteen records of the given lines, the rest filled with colours other than 1..3 and 7.
std::string table_of(const std::vector<std::string>& records, const std::string& setting = "") {
    const char* fillers[] = {"RED", "PURPLE", "BROWN", "DGRAY", "LBLUE", "LGREEN", "LCYAN",
                             "LRED", "MAGENTA", "YELLOW", "BWHITE", "PINK", "AMBER", "DARK_GREY", "SKY_BLUE"};
    std::string s;
    for (const auto& r : records) s += r + "\n";
    for (size_t i = records.size(); i < 15; ++i) s += std::string(fillers[i - records.size()]) + " 0 0\n";
    return s + setting;
}

class PenTable : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        spacefill_reset();
        std::string templ = (fs::temp_directory_path() / "spacefill-pens-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root_ = templ;
        fs::create_directories(root_ + "/WORK");
        for (int d = 0; d < pc::dos::MAX_DRIVES; ++d) pc::dos::map_drive(d, "");
        pc::dos::map_drive(2, root_);
        ASSERT_TRUE(pc::dos::set_current(2, "WORK"));
        host_ = std::make_unique<host::Host>(testkit::one_molecule({host::Atom{}}));
        host_->write_records();
        host_->attach_direct();
        // The sizes asked for, seen while the request is served (its variables live on the
        // program's stack only until the request returns).
        pc::set_direct_host([this](pc::FarPtr block) {
            if (pc::peek16(block) == rec::ALLOC_MEMORY) alloc_sizes_.push_back(pc::peek16(pc::peek_far(block + rec::slot_offset(1))));
            host_->serve(block);
        });
    }
    void TearDown() override {
        pc::set_direct_host(nullptr);
        fs::remove_all(root_);
    }
    void write_table(const std::string& text, const std::string& dir = "WORK") {
        std::ofstream(root_ + "/" + dir + "/PLOT.TAB") << text;
    }
    int count_code(uint16_t code) const {
        int n = 0;
        for (auto c : host_->request_codes()) n += c == code;
        return n;
    }
    int16_t pending_code() const { return error_stack[error_level].code; }

    std::string root_;
    std::unique_ptr<host::Host> host_;
    std::vector<uint16_t> alloc_sizes_;
};

TEST_F(PenTable, FullTableLoadsEverySlotThroughAHostBuffer) {
    write_table(full_table());
    EXPECT_EQ(plot_read_init_file(), 1);
    for (int c = 0; c < PEN_SLOTS; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(pen_table[c].colour, c);
        EXPECT_EQ(pen_table[c].pen, c);
        EXPECT_EQ(pen_table[c].line_type, c == 7 || c == 15 ? -1 : c % 8);  // 7 in the file: solid
        EXPECT_EQ(pen_table[c].used, 0);
    }
    EXPECT_EQ(label_pen, 7);
    EXPECT_EQ(title_block_on, 0);
    EXPECT_EQ(UTL_ERROR_PENDING(), 0);
    // The stream's 512-byte buffer comes from the host when the file opens and goes back.
    std::vector<uint16_t> memory;
    for (const auto& r : host_->requests()) {
        if (r.code == rec::ALLOC_MEMORY || r.code == rec::FREE_MEMORY) memory.push_back(r.code);
    }
    EXPECT_EQ(memory, (std::vector<uint16_t>{rec::ALLOC_MEMORY, rec::FREE_MEMORY}));
    EXPECT_EQ(alloc_sizes_, std::vector<uint16_t>{512});
    // The block freed is the block given: nothing is left in use and no free was refused.
    EXPECT_EQ(host_->blocks_in_use(), 0u);
    EXPECT_EQ(host_->pool_errors(), 0);
}

TEST_F(PenTable, RefusedBufferReadsUnbuffered) {
    write_table(full_table());
    host_->fail_allocation(1);
    EXPECT_EQ(plot_read_init_file(), 1);
    EXPECT_EQ(pen_table[14].pen, 14);
    EXPECT_EQ(count_code(rec::ALLOC_MEMORY), 1);
    EXPECT_EQ(count_code(rec::FREE_MEMORY), 0);
}

TEST_F(PenTable, ValuesAsReadAndSynonymsOverwrite) {
    write_table(table_of({"WHITE 3 7", "BLUE +12 9", "GREEN -2 -1", "LIGHT_GREY 4 2", "DARK_CYAN 65537 0", "CYAN 6 6"}));
    EXPECT_EQ(plot_read_init_file(), 1);
    EXPECT_EQ(pen_table[7].pen, 4);
    EXPECT_EQ(pen_table[7].line_type, 2);
    EXPECT_EQ(label_pen, 4);
    EXPECT_EQ(pen_table[1].pen, 12);
    EXPECT_EQ(pen_table[1].line_type, 9);  // kept as read; the writer sends it modulo 7
    EXPECT_EQ(pen_table[2].pen, -2);
    EXPECT_EQ(pen_table[2].line_type, -1);
    EXPECT_EQ(pen_table[3].pen, 6);        // CYAN after DARK_CYAN
    EXPECT_EQ(pen_table[0].pen, 0);        // no name for the background
    EXPECT_EQ(title_block_on, 1);          // no setting at all
}

TEST_F(PenTable, TitleBlockSetting) {
    struct Case {
        const char* setting;
        int16_t on;
    };
    const Case cases[] = {
        {"TITLE OFF", 0}, {"NOTE OFF\nmore words", 0}, {"TITLE ON", 1}, {"OFF TITLE", 1}, {"TITLE off", 1},
        {"TITLE", 1},     {"", 1},                     {"TITLE OFFOFF", 1}, {"TITLEBLOCK OFF", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        pen_table_reset();
        write_table(full_table(c.setting));
        EXPECT_EQ(plot_read_init_file(), 1);
        EXPECT_EQ(title_block_on, c.on);
    }
}

TEST_F(PenTable, UnknownColourWordIsShownAndWaitedForWithNothingRaised) {
    struct Case {
        std::string word;
        std::string shown;
    };
    const Case cases[] = {
        {"white", "Error : Unknown pen color (white)"},
        {"BLACK", "Error : Unknown pen color (BLACK)"},
        // Longer than a colour word may be: only its first 19 characters are kept and shown.
        {"BRIGHT_WHITE_AND_THEN_SOME", "Error : Unknown pen color (BRIGHT_WHITE_AND_TH)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        pen_table_reset();
        host_->clear_requests();
        write_table(table_of({"BLUE 1 1", c.word + " 2 2"}));
        int waits = host_->waits();
        EXPECT_EQ(plot_read_init_file(), 0);
        ASSERT_FALSE(host_->shown_texts().empty());
        EXPECT_EQ(host_->shown_texts().back(), c.shown);
        EXPECT_EQ(host_->message_row(9), "     " + c.shown);
        EXPECT_EQ(host_->waits(), waits + 1);
        EXPECT_EQ(UTL_ERROR_PENDING(), 0);
        EXPECT_EQ(label_pen, -1);
        EXPECT_EQ(host_->blocks_in_use(), 0u);
    }
}

TEST_F(PenTable, ShortOrMalformedRecordsAreReadErrors) {
    std::string fourteen = table_of({});
    fourteen = fourteen.substr(0, fourteen.rfind("SKY_BLUE"));
    const char* cases[] = {"fourteen records", "a word for a pen", "a line type missing at the end"};
    const std::string tables[] = {fourteen, table_of({"BLUE one 1"}), table_of({}).substr(0, table_of({}).size() - 2)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i]);
        pen_table_reset();
        utl_error_reset();
        write_table(tables[i]);
        EXPECT_EQ(plot_read_init_file(), 0);
        ASSERT_EQ(UTL_ERROR_PENDING(), 1);
        EXPECT_EQ(error_stack[error_level].facility, FAC_EFILE);
        EXPECT_EQ(error_stack[error_level].severity, SEV_FATAL);
        EXPECT_EQ(pending_code(), FILE_READ_ERROR);
        EXPECT_STREQ(trace_table[0], "plot_read_init_file");
        EXPECT_EQ(label_pen, -1);
        EXPECT_EQ(host_->blocks_in_use(), 0u);
    }
}

TEST_F(PenTable, MissingFileIsAnOpenErrorAndTheNextRunTriesAgain) {
    write_table(full_table(), ".");  // in the root, not the current directory
    EXPECT_EQ(plot_read_init_file(), 0);
    EXPECT_EQ(pending_code(), FILE_OPEN_ERROR);
    EXPECT_STREQ(trace_table[0], "plot_read_init_file");
    EXPECT_EQ(count_code(rec::ALLOC_MEMORY), 0);
    utl_error_reset();
    write_table(full_table());
    EXPECT_EQ(plot_read_init_file(), 1);
    EXPECT_EQ(label_pen, 7);
}

TEST_F(PenTable, LoadedOnceAndUsedMarksKept) {
    write_table(full_table());
    ASSERT_EQ(plot_read_init_file(), 1);
    sort_pen_table();
    mark_colour_used(4);
    mark_colour_used(16);  // no such colour: marks nothing
    mark_colour_used(-1);
    write_table(table_of({"RED 9 9"}, "TITLE ON"));
    host_->clear_requests();
    EXPECT_EQ(plot_read_init_file(), 1);
    EXPECT_TRUE(host_->requests().empty());
    EXPECT_EQ(pen_table[colour_slot_map[4]].pen, 4);
    EXPECT_EQ(title_block_on, 0);
    int used = 0;
    for (const auto& s : pen_table) used += s.used != 0;
    EXPECT_EQ(used, 1);
    EXPECT_EQ(pen_table[colour_slot_map[4]].used, 1);
}

TEST_F(PenTable, SortPutsPensInOrderAndKeepsColourOrderForEqualPens) {
    write_table(table_of({"BLUE 3 7", "GREEN 1 7", "CYAN 2 7"}));
    ASSERT_EQ(plot_read_init_file(), 1);
    sort_pen_table();
    std::vector<int16_t> colours;
    for (const auto& s : pen_table) colours.push_back(s.colour);
    EXPECT_EQ(colours, (std::vector<int16_t>{0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 2, 3, 1}));
    for (int c = 0; c < PEN_SLOTS; ++c) EXPECT_EQ(pen_table[colour_slot_map[c]].colour, c);
    // Sorted already: another sort moves nothing.
    sort_pen_table();
    std::vector<int16_t> again;
    for (const auto& s : pen_table) again.push_back(s.colour);
    EXPECT_EQ(again, colours);
}

TEST_F(PenTable, CompareGivesTheSignOfThePenDifference) {
    pen_slot low{1, -32768, 0, 0}, high{2, 32767, 0, 0}, same{3, -32768, 5, 1};
    EXPECT_EQ(compare_pen_slots(&low, &high), -1);
    EXPECT_EQ(compare_pen_slots(&high, &low), 1);
    EXPECT_EQ(compare_pen_slots(&low, &same), 0);
}

}  // namespace
