// spacefill's control flow: find the host's communication area, check that there is something
// to draw, settle the directory for plot files, serve the host's menu of four output options,
// and put the DOS current directory back on every way out.
#include <cstdio>
#include <cstring>

#include "foundation/foundation.h"
#include "plotter/pen_table.h"
#include "plotter/plotter.h"
#include "spacefill/render.h"
#include "spacefill/spacefill.h"

using pc::FarPtr;

FarPtr saved_path;
FarPtr molecule_path;

namespace {

constexpr int16_t MENU_INPUT_MODE = 12;
constexpr int16_t CHOICE_LEAVE = -1;
constexpr int16_t CHOICE_NONE = 0;
constexpr uint16_t STREAM_BUFFER_SIZE = 512;
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_FAILURE_END = 1;

// The 512-byte buffer of the plot file's stream, host memory held while the file is open.
FarPtr plot_file_buffer;

// The plot file of options 3 and 4, opened in the current directory (the molecule directory
// at that moment). Its stream buffer comes from the host; without one the stream is unbuffered.
bool open_plot_file(const char* name) {
    plot_file = pc::dos::open_stream(name, "wb");
    if (!plot_file) return false;
    plot_file_buffer = PC_ALLOC_MEMORY(STREAM_BUFFER_SIZE);
    char* view = plot_file_buffer.is_null()
                     ? nullptr
                     : reinterpret_cast<char*>(pc::host_view(plot_file_buffer, STREAM_BUFFER_SIZE));
    if (view) {
        std::setvbuf(plot_file, view, _IOFBF, STREAM_BUFFER_SIZE);
    } else {
        std::setvbuf(plot_file, nullptr, _IONBF, 0);
    }
    return true;
}

// Closes the plot file and gives its buffer back. A file whose bytes did not all reach the
// disk is not a finished plot: the failure is raised and the caller ends the program.
bool close_plot_file() {
    bool write_failed = std::ferror(plot_file) != 0;
    bool close_failed = std::fclose(plot_file) != 0;
    plot_file = nullptr;
    if (!plot_file_buffer.is_null()) {
        PC_FREE_MEMORY(plot_file_buffer);
        plot_file_buffer = {};
    }
    if (write_failed) {
        UTL_ERROR_RAISE(LIB_PC, FAC_EFILE, SEV_FATAL, FILE_WRITE_ERROR, "spacefill_option");
        return false;
    }
    if (close_failed) {
        UTL_ERROR_RAISE(LIB_PC, FAC_EFILE, SEV_FATAL, FILE_CLOSE_ERROR, "spacefill_option");
        return false;
    }
    return true;
}

// Options 3 and 4: name and create the plot file in the molecule directory, then plot into it
// from the start directory, where the pen table file is read.
int16_t plot_to_file(bool with_plotter) {
    set_path(molecule_path);
    char name[14] = {};
    int16_t proceed = 0;
    prompt_for_file(name, "PLT", "Enter filename", "", 0, &proceed);
    if (proceed == 0) {
        set_path(saved_path);
        return 1;
    }
    if (!open_plot_file(name)) {
        UTL_ERROR_RAISE(LIB_PC, FAC_EFILE, SEV_FATAL, FILE_OPEN_ERROR, "spacefill_option");
        return 0;
    }
    set_path(saved_path);
    if (!with_plotter || plotter_connected()) plot_picture();
    return close_plot_file() ? 1 : 0;
}

// Start-up steps 4 to 6: save the start directory and settle the molecule directory. False
// ends the program; what the user must know has been shown.
bool settle_directories() {
    if (get_current_path(saved_path) != 0) {
        // A start directory that cannot be saved could never be put back: change nothing, end.
        PC_SHOW_TEXT(5, 16, "*** ERROR RESTORING PATH ***");
        PC_ERROR_PAUSE();
        return false;
    }
    pc::fill_bytes(molecule_path, 0, PATH_BUFFER_SIZE);
    PC_GET_MOL_PATH(molecule_path);
    pc::poke8(molecule_path + PATH_LIMIT, 0);
    size_t length = pc::read_string(molecule_path, PATH_LIMIT).size();
    if (length == 0) {
        pc::write_string(molecule_path, pc::read_string(saved_path, PATH_LIMIT), PATH_BUFFER_SIZE);
        return true;
    }
    // A path longer than DOS takes is never cut (a cut path could name another directory).
    if (length >= DOS_PATH_LIMIT || test_path(molecule_path) != 0) {
        PC_CLEAR_LINE(0);
        PC_SHOW_TEXT(5, 23, "*** ERROR: Path to molecules is bad ***");
        PC_SHOW_TEXT(5, 16, "Use CONFIGURE SYSTEM to change it");
        return false;
    }
    return true;
}

// The menu loop: true when the user left the menu, false when an option failed.
bool serve_menu() {
    pc::StackFrame frame;
    FarPtr r[7];
    for (int k = 0; k < 7; ++k) r[k] = frame.push(k == 5 ? 4 : 2);  // r6 is 32 bits
    for (;;) {
        for (int k = 0; k < 7; ++k) pc::fill_bytes(r[k], 0, k == 5 ? 4 : 2);
        PC_GET_INPUT(r[0], r[1], r[2], r[3], r[4], r[5], r[6], MENU_INPUT_MODE);
        int16_t choice = int16_t(pc::peek16(r[2]));
        int16_t r7 = int16_t(pc::peek16(r[6]));
        if (choice == CHOICE_LEAVE) return true;
        if (choice == CHOICE_NONE || r7 != 0) continue;
        if (!spacefill_option(choice)) return false;
    }
}

}  // namespace

void driver_paths_alloc() {
    if (saved_path.is_null()) saved_path = pc::data_alloc(PATH_BUFFER_SIZE);
    if (molecule_path.is_null()) molecule_path = pc::data_alloc(PATH_BUFFER_SIZE);
}

int spacefill_main() {
    driver_paths_alloc();
    PC_CLEAR_LINE(0);
    if (!PC_GET_COMM_PTR(&comm_ptr)) {
        UTL_ERROR_REPORT();
        return EXIT_FAILURE_END;
    }
    if (comm_n_mols(comm_ptr) == 0) {
        PC_SHOW_TEXT(5, 23, "No molecules available");
        return EXIT_NORMAL;
    }
    if (!settle_directories()) return EXIT_FAILURE_END;
    bool left_normally = serve_menu();
    set_path(saved_path);
    if (left_normally) return EXIT_NORMAL;
    UTL_ERROR_REPORT();
    return EXIT_FAILURE_END;
}

int16_t spacefill_option(int16_t choice) {
    driver_paths_alloc();
    PC_CLEAR_LINE(0);
    switch (choice) {
    case 1:
        output_mode = OUTPUT_SCREEN;
        spacefill_screen();
        return 1;
    case 2:
        output_mode = OUTPUT_PLOTTER;
        if (plotter_connected()) plot_picture();
        return 1;
    case 3:
        output_mode = OUTPUT_FILE;
        return plot_to_file(false);
    case 4:
        output_mode = OUTPUT_PLOTTER_AND_FILE;
        return plot_to_file(true);
    default:
        return 1;
    }
}

void spacefill_reset() {
    render_reset();
    pen_table_reset();
    plotter_reset();
    foundation_reset();
    saved_path = {};
    molecule_path = {};
    plot_file_buffer = {};
}
