// The pen table: PLOT.TAB read once per program run into 16 pen slots, the title block
// setting and the label pen, and the sort into pen order before every plot that lets the plot
// run make one pass per used colour with the pens in ascending order.
#include "plotter/pen_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/error_stack.h"
#include "foundation/host_requests.h"
#include "foundation/messages.h"
#include "pc/pc.h"

pen_slot pen_table[PEN_SLOTS];
int16_t colour_slot_map[PEN_SLOTS];
int16_t label_pen = -1;
int16_t title_block_on = 1;

namespace {

struct pen_colour_name {
    const char* name;
    int16_t colour;
};

// Searched first entry first; several names share a colour. Colour 0 (background) has none.
constexpr pen_colour_name pen_colour_names[] = {
    {"BLUE", 1},       {"GREEN", 2},       {"CYAN", 3},       {"DARK_CYAN", 3},  {"RED", 4},
    {"PURPLE", 5},     {"BROWN", 6},       {"AMBER", 6},      {"WHITE", 7},      {"LIGHT_GREY", 7},
    {"DGRAY", 8},      {"DARK_GREY", 8},   {"LBLUE", 9},      {"SKY_BLUE", 9},   {"LGREEN", 10},
    {"MINT_GREEN", 10}, {"LCYAN", 11},     {"LIGHT_CYAN", 11}, {"LRED", 12},     {"PINK", 12},
    {"MAGENTA", 13},   {"YELLOW", 14},     {"BWHITE", 15},    {"BRIGHT_WHITE", 15},
};

constexpr int COLOUR_RECORDS = 15;
constexpr int COLOUR_WORD_MAX = 19;
constexpr int SETTING_WORD_MAX = 5;
constexpr int16_t LINE_TYPE_SOLID_IN_FILE = 7;
constexpr int16_t LINE_TYPE_SOLID = -1;
constexpr int16_t LABEL_COLOUR = 7;
constexpr uint16_t STREAM_BUFFER_SIZE = 512;

// One word of the file, stored up to its limit. A longer word is read to its end so that the
// next word starts where it should, and is marked so that it can never match a name.
struct word {
    char text[COLOUR_WORD_MAX + 1];
    bool too_long;
};

// The next character of the file as a DOS text stream reads it: ^Z ends the text, and stays
// there for every later read.
constexpr int TEXT_END_MARK = 0x1A;
int next_char(std::FILE* f) {
    int c = std::fgetc(f);
    if (c == TEXT_END_MARK) {
        std::ungetc(c, f);
        return EOF;
    }
    return c;
}

bool read_word(std::FILE* f, word& w, int limit) {
    std::memset(&w, 0, sizeof w);
    int c;
    do {
        c = next_char(f);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    int n = 0;
    while (c != EOF && !std::isspace(c)) {
        if (n < limit) {
            w.text[n++] = char(c);
        } else {
            w.too_long = true;
        }
        c = next_char(f);
    }
    return true;
}

// A decimal integer word with an optional sign. The value keeps its low 16 bits, as a 16-bit
// number read in would.
bool read_integer(std::FILE* f, int16_t& out) {
    word w;
    if (!read_word(f, w, COLOUR_WORD_MAX) || w.too_long) return false;
    const char* p = w.text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == 0) return false;
    uint16_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = uint16_t(value * 10u + unsigned(*p - '0'));
    }
    if (negative) value = uint16_t(0u - value);
    out = int16_t(value);
    return true;
}

int16_t find_colour(const word& w) {
    if (w.too_long) return -1;
    for (const auto& entry : pen_colour_names) {
        if (std::strcmp(entry.name, w.text) == 0) return entry.colour;
    }
    return -1;
}

// PLOT.TAB and the host memory of its 512-byte stream buffer.
struct table_file {
    std::FILE* stream;
    pc::FarPtr buffer;
};

bool open_table(table_file& t) {
    t.stream = pc::dos::open_stream("PLOT.TAB", "r");
    t.buffer = {};
    if (!t.stream) return false;
    t.buffer = PC_ALLOC_MEMORY(STREAM_BUFFER_SIZE);
    char* view = t.buffer.is_null() ? nullptr : reinterpret_cast<char*>(pc::host_view(t.buffer, STREAM_BUFFER_SIZE));
    if (view) {
        std::setvbuf(t.stream, view, _IOFBF, STREAM_BUFFER_SIZE);
    } else {
        std::setvbuf(t.stream, nullptr, _IONBF, 0);
    }
    return true;
}

void close_table(table_file& t) {
    std::fclose(t.stream);
    t.stream = nullptr;
    if (!t.buffer.is_null()) PC_FREE_MEMORY(t.buffer);
    t.buffer = {};
}

void reset_slots() {
    for (int i = 0; i < PEN_SLOTS; ++i) pen_table[i] = {int16_t(i), 0, 0, 0};
}

}  // namespace

int16_t plot_read_init_file() {
    if (label_pen != -1) return 1;
    reset_slots();
    table_file file;
    if (!open_table(file)) {
        UTL_ERROR_RAISE(LIB_PC, FAC_EFILE, SEV_FATAL, FILE_OPEN_ERROR, "plot_read_init_file");
        return 0;
    }
    for (int i = 0; i < COLOUR_RECORDS; ++i) {
        word name;
        int16_t pen = 0, line_type = 0;
        if (!read_word(file.stream, name, COLOUR_WORD_MAX) || !read_integer(file.stream, pen) ||
            !read_integer(file.stream, line_type)) {
            UTL_ERROR_RAISE(LIB_PC, FAC_EFILE, SEV_FATAL, FILE_READ_ERROR, "plot_read_init_file");
            close_table(file);
            return 0;
        }
        int16_t c = find_colour(name);
        if (c < 0) {
            char message[64];
            std::snprintf(message, sizeof message, "Error : Unknown pen color (%s)", name.text);
            PC_SHOW_AND_WAIT(message);
            close_table(file);
            return 0;
        }
        pen_table[c].pen = pen;
        pen_table[c].line_type = line_type == LINE_TYPE_SOLID_IN_FILE ? LINE_TYPE_SOLID : line_type;
    }
    label_pen = pen_table[LABEL_COLOUR].pen;
    word first, second;
    if (read_word(file.stream, first, SETTING_WORD_MAX) && read_word(file.stream, second, SETTING_WORD_MAX) &&
        !second.too_long && std::strcmp(second.text, "OFF") == 0) {
        title_block_on = 0;
    }
    close_table(file);
    return 1;
}

int16_t compare_pen_slots(const pen_slot* a, const pen_slot* b) {
    if (a->pen < b->pen) return -1;
    if (a->pen > b->pen) return 1;
    return 0;
}

void sort_pen_table() {
    // Stable: slots with equal pens keep their order, so the passes of one pen follow colour order.
    std::stable_sort(pen_table, pen_table + PEN_SLOTS,
                     [](const pen_slot& a, const pen_slot& b) { return compare_pen_slots(&a, &b) < 0; });
    for (int c = 0; c < PEN_SLOTS; ++c) {
        for (int i = 0; i < PEN_SLOTS; ++i) {
            if (pen_table[i].colour == c) {
                colour_slot_map[c] = int16_t(i);
                break;
            }
        }
    }
}

void mark_colour_used(int c) {
    if (c < 0 || c >= PEN_SLOTS) return;
    pen_table[colour_slot_map[c]].used = 1;
}

void pen_table_reset() {
    std::memset(pen_table, 0, sizeof pen_table);
    std::memset(colour_slot_map, 0, sizeof colour_slot_map);
    label_pen = -1;
    title_block_on = 1;
}
