// Plot files, the title and the title block: the file-name prompt with its guard against
// overwriting, the 8.3 name built from an answer, the search for existing files through the DOS
// file control block functions, the user's title on the plot and the fixed title block.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/host_requests.h"
#include "plotter/internal.h"
#include "plotter/plotter.h"

namespace {

constexpr int16_t NAME_ANSWER_MAX = 40;   // characters, without the NUL
constexpr int16_t TITLE_ANSWER_MAX = 79;  // an 80-byte buffer with its NUL
constexpr int NAME_MAX_CHARS = 8, EXT_MAX_CHARS = 3;
constexpr int FCB_SIZE = 37;
constexpr int DTA_SIZE = 128;
constexpr uint32_t FCB_NAME = 1, FCB_EXT = 9;

constexpr int LOGO_LINES = 3, LOGO_POINTS = 7;
// The logo in pixel units, turned into plotter units once per program run.
constexpr plot_point title_logo_pixels[LOGO_LINES][LOGO_POINTS] = {
    {{13, 3}, {0, 0}, {27, 0}, {40, 3}, {40, 16}, {13, 16}, {0, 0}},
    {{40, 3}, {53, 0}, {40, 16}, {27, 19}, {13, 16}, {27, 0}, {53, 0}},
    {{27, 19}, {27, 32}, {13, 16}, {13, 3}, {27, 0}, {40, 16}, {27, 32}},
};
plot_point title_logo[LOGO_LINES][LOGO_POINTS];
bool title_logo_converted = false;

const char INVALID_NAME[] = "*INVALID FILENAME*  MAXIMUM LENGTH IS 8 CHARACTERS";
// A name that is valid but for a wildcard: the length is not what is wrong with it.
const char WILDCARD_NAME[] = "*INVALID FILENAME*  NO ? OR * IN A FILE NAME";

// An answer read into a cleared buffer one byte larger than its limit, the NUL forced at the
// limit, so that nothing the host sends reaches past it and no stale text reads as typed.
int16_t read_answer(pc::FarPtr buffer, int16_t max, std::string& text) {
    pc::fill_bytes(buffer, 0, size_t(max) + 1);
    int16_t r = PC_READ_TEXT(buffer, max);
    pc::poke8(buffer + uint32_t(max), 0);
    text = pc::read_string(buffer, size_t(max));
    return r;
}

// A name without extension is taken as typed, but it must still be an 8.3 name.
bool plain_name(const std::string& typed, char* name) {
    size_t dot = typed.find('.');
    size_t base = dot == std::string::npos ? typed.size() : dot;
    size_t ext = dot == std::string::npos ? 0 : typed.size() - dot - 1;
    if (base == 0 || base > NAME_MAX_CHARS || ext > EXT_MAX_CHARS) return false;
    std::memcpy(name, typed.c_str(), typed.size() + 1);
    return true;
}

constexpr int16_t LINE1_Y = 23, LINE2_Y = 16;

// Where a pattern looks: its drive (FCB form, 0 = default) and the directory in front of the
// 8.3 name, "" for the drive's current one.
struct search_place {
    uint8_t drive_byte = 0;
    char drive_letter = 0;
    std::string directory;
    std::string name;
};

search_place place_of(const std::string& pattern) {
    search_place p;
    std::string rest = pattern;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        p.drive_letter = char(std::toupper(static_cast<unsigned char>(rest[0])));
        p.drive_byte = uint8_t(p.drive_letter - 'A' + 1);
        rest = rest.substr(2);
    }
    size_t sep = rest.find_last_of("\\/");
    if (sep != std::string::npos) {
        p.directory = rest.substr(0, sep + 1);
        rest = rest.substr(sep + 1);
    }
    p.name = rest;
    return p;
}

// The name and extension fields of the file control block, blank-padded; false when a part
// does not fit its field.
bool fill_fcb_name(pc::FarPtr fcb, const std::string& name) {
    pc::fill_bytes(fcb + FCB_NAME, ' ', 11);
    size_t dot = name.find('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (base.size() > NAME_MAX_CHARS || ext.size() > EXT_MAX_CHARS) return false;
    pc::write_bytes(fcb + FCB_NAME, base.data(), base.size());
    pc::write_bytes(fcb + FCB_EXT, ext.data(), ext.size());
    return true;
}

// NAME.EXT of the match in the transfer area: each part up to its first blank.
void store_match(pc::FarPtr dta, pc::FarPtr slot) {
    char text[FILE_NAME_SLOT];
    int n = 0;
    for (int i = 0; i < NAME_MAX_CHARS; ++i) {
        char c = char(pc::peek8(dta + FCB_NAME + uint32_t(i)));
        if (c == ' ') break;
        text[n++] = c;
    }
    text[n++] = '.';
    for (int i = 0; i < EXT_MAX_CHARS; ++i) {
        char c = char(pc::peek8(dta + FCB_EXT + uint32_t(i)));
        if (c == ' ') break;
        text[n++] = c;
    }
    text[n++] = 0;
    pc::write_bytes(slot, text, size_t(n));
}

}  // namespace

int16_t build_file_name(const char* typed, const char* extension, char* name) {
    size_t n = 0;
    while (typed[n] != 0 && typed[n] != '.') ++n;
    if (n == 0 || n > NAME_MAX_CHARS) return 0;
    if (std::strlen(extension) > EXT_MAX_CHARS) return 0;
    std::memcpy(name, typed, n);
    name[n] = '.';
    std::strcpy(name + n + 1, extension);
    return 1;
}

int16_t find_files(const char* pattern, pc::FarPtr out, int16_t n) {
    pc::fill_bytes(out, ' ', 12);
    search_place place = place_of(pattern);
    pc::StackFrame frame;
    pc::FarPtr fcb = frame.push(FCB_SIZE);
    pc::FarPtr dta = frame.push(DTA_SIZE);
    pc::FarPtr saved_directory = frame.push(pc::dos::MAX_DIRECTORY + 1);
    pc::FarPtr path = frame.push(128);
    pc::fill_bytes(fcb, 0, FCB_SIZE);
    pc::poke8(fcb, place.drive_byte);
    if (!fill_fcb_name(fcb, place.name)) return 0;

    // A name with a directory in front is looked for where it will be opened: the search runs
    // in that directory and the drive's own directory is put back afterwards.
    std::string drive_prefix = place.drive_letter ? std::string(1, place.drive_letter) + ":" : std::string();
    bool moved = false;
    if (!place.directory.empty()) {
        pc::fill_bytes(saved_directory, 0, pc::dos::MAX_DIRECTORY + 1);
        if (pc::dos::get_current_directory(place.drive_byte, saved_directory) != 0) return 0;
        pc::write_string(path, drive_prefix + place.directory, 128);
        if (pc::dos::change_directory(path) != 0) return 0;
        moved = true;
    }

    pc::FarPtr old_dta = pc::dos::disk_transfer_area();
    pc::dos::set_disk_transfer_area(dta);
    int16_t found = 0;
    uint8_t r = pc::dos::find_first_fcb(fcb);
    while (r == 0 && found < n) {
        store_match(dta, out + uint32_t(FILE_NAME_SLOT * found));
        ++found;
        if (found < n) r = pc::dos::find_next_fcb(fcb);
    }
    pc::dos::set_disk_transfer_area(old_dta);

    if (moved) {
        pc::write_string(path, drive_prefix + "\\" + pc::read_string(saved_directory, pc::dos::MAX_DIRECTORY), 128);
        pc::dos::change_directory(path);
    }
    return found;
}

void prompt_for_file(char* name, const char* extension, const char* prompt, const char* default_name,
                     int16_t must_exist, int16_t* proceed) {
    *proceed = 1;
    if (default_name && *default_name == 0) default_name = nullptr;  // an empty default is none
    PC_CLEAR_LINE(0);
    pc::StackFrame frame;
    pc::FarPtr answer = frame.push(NAME_ANSWER_MAX + 1);
    pc::FarPtr found = frame.push(FILE_NAME_SLOT);
    char built[FILE_NAME_SLOT + 1] = {};
    for (;;) {
        PC_CLEAR_LINE(1);
        char text[160];
        if (default_name) std::snprintf(text, sizeof text, "%s (^Z to exit) <%s> : ", prompt, default_name);
        else std::snprintf(text, sizeof text, "%s (^Z to exit) : ", prompt);
        PC_SHOW_TEXT(5, LINE1_Y, text);
        std::string typed;
        int16_t r = read_answer(answer, NAME_ANSWER_MAX, typed);
        if (r == -1) {
            PC_CLEAR_LINE(0);
            *proceed = 0;
            return;
        }
        if (r == 0) {
            if (default_name) typed = default_name;
            PC_CLEAR_LINE(3);
        }
        for (char& c : typed) {
            if (c == ' ') c = '_';
        }
        bool valid = extension ? build_file_name(typed.c_str(), extension, built) != 0 : plain_name(typed, built);
        // The existence test must look at exactly the file that will be opened; with a "?" the
        // search would match other files and never this one, and DOS names hold neither "?"
        // nor "*", so such a name is refused, with a message of its own.
        if (valid && std::strpbrk(built, "?*")) {
            PC_SHOW_TEXT(5, LINE2_Y, WILDCARD_NAME);
            continue;
        }
        if (!valid) {
            PC_SHOW_TEXT(5, LINE2_Y, INVALID_NAME);
            continue;
        }
        int16_t count = find_files(built, found, 1);
        if (must_exist == 0 && count > 0) {
            PC_CLEAR_LINE(0);
            std::snprintf(text, sizeof text, "%s ALREADY EXISTS, PROCEED? (Y/N) > ", built);
            PC_SHOW_TEXT(5, LINE2_Y, text);
            std::string reply;
            int16_t yes = read_answer(answer, NAME_ANSWER_MAX, reply);
            *proceed = (yes != -1 && reply.find('Y') != std::string::npos) ? 1 : 0;
            break;
        }
        if (must_exist != 0 && count == 0) {
            PC_SHOW_TEXT(5, LINE2_Y, "FILE DOES NOT EXIST, TRY AGAIN");
            continue;
        }
        break;
    }
    std::strcpy(name, built);
}

void plot_title() {
    PC_CLEAR_LINE(0);
    PC_SHOW_TEXT(5, LINE1_Y, "Enter Title : ");
    pc::StackFrame frame;
    pc::FarPtr buffer = frame.push(TITLE_ANSWER_MAX + 1);
    std::string typed;
    int16_t r = read_answer(buffer, TITLE_ANSWER_MAX, typed);
    PC_CLEAR_LINE(1);
    if (r <= 0) return;  // nothing typed, or ^Z: no title, the plot goes on
    // Control characters never reach the label: an ETX would end it early and send the rest as
    // commands, an ESC would begin a device-control sequence.
    char title[TITLE_ANSWER_MAX + 1];
    size_t n = 0;
    for (char c : typed) {
        if (static_cast<unsigned char>(c) >= 0x20 && n < TITLE_ANSWER_MAX) title[n++] = c;
    }
    title[n] = 0;
    hpgl_select_pen(label_pen);
    hpgl_slant(0.0);
    hpgl_absolute_char_size(0.4, 0.6);
    plot_point at{3440, 452};
    hpgl_pen_up(1, &at);
    hpgl_label(title);
}

void plot_title_block() {
    if (!title_logo_converted) {
        for (int i = 0; i < LOGO_LINES; ++i) {
            for (int j = 0; j < LOGO_POINTS; ++j) {
                title_logo[i][j] = {plot_x_units(title_logo_pixels[i][j].x), plot_y_units(title_logo_pixels[i][j].y)};
            }
        }
        title_logo_converted = true;
    }
    hpgl_select_pen(label_pen);
    hpgl_line_type(-1);
    hpgl_velocity(40);
    for (const auto& line : title_logo) {
        hpgl_pen_up(1, &line[0]);
        hpgl_pen_down(LOGO_POINTS, line);
    }
    plot_point at{1376, 452};
    hpgl_slant(0.4);
    hpgl_absolute_char_size(0.2, 0.4);
    hpgl_pen_up(1, &at);
    hpgl_label("Veridan II");
    at = {1032, 203};
    hpgl_slant(0.0);
    hpgl_absolute_char_size(0.2, 0.2);
    hpgl_pen_up(1, &at);
    hpgl_label("KORVAT Associates");
    at = {1290, 0};
    hpgl_pen_up(1, &at);
    hpgl_label("Tarnwicks, Xo.");
}

void plot_files_reset() {
    title_logo_converted = false;
    for (auto& line : title_logo) {
        for (auto& p : line) p = {0, 0};
    }
}
