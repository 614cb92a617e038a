// The HP-GL writer: every instruction of a plot formatted into plot_line and handed to the
// sinks of output_mode, the serial port first and then the plot file, so that a .PLT file is a
// byte-exact recording of what the plotter receives. Commands are written back to back with no
// separator; a plot file is one line without a line end.
#include <cstring>

#include "foundation/host_requests.h"
#include "plotter/internal.h"
#include "plotter/plotter.h"

int16_t output_mode = OUTPUT_SCREEN;
std::FILE* plot_file = nullptr;
char plot_line[PLOT_LINE_SIZE];

namespace {

// Set by the first write that fails; from then on the file sink writes nothing.
bool file_failed = false;

// Xon/Xoff flow control on the plotter: configuration 0 (no hardwired handshake), block size
// 81 with Xon 17, Xoff trigger 19.
constexpr const char* DEVICE_CONTROL[] = {"\x1b.@;0:", "\x1b.I81;;17:", "\x1b.N;19:"};

void send_text(const char* text) {
    std::snprintf(plot_line, sizeof plot_line, "%s", text);
    plotter_send();
}

void send_points(const char* command, int16_t count, const plot_point* points) {
    send_text(command);
    if (count > 0) {
        std::snprintf(plot_line, sizeof plot_line, "%d,%d", points[0].x, points[0].y);
        plotter_send();
        for (int16_t i = 1; i < count; ++i) {
            std::snprintf(plot_line, sizeof plot_line, ",%d,%d", points[i].x, points[i].y);
            plotter_send();
        }
    }
    send_text(";");
}

void file_write() {
    if (!plot_file || file_failed) return;
    size_t n = std::strlen(plot_line);
    // The error indicator counts too: a stream may report a failed write as complete.
    if (std::fwrite(plot_line, 1, n, plot_file) != n || std::ferror(plot_file)) file_failed = true;
}

}  // namespace

void hpgl_initialize() { send_text("IN;"); }

void hpgl_select_pen(int16_t pen) {
    std::snprintf(plot_line, sizeof plot_line, "SP%d;", pen);
    plotter_send();
}

void hpgl_velocity(int16_t speed) {
    std::snprintf(plot_line, sizeof plot_line, "VS%d;", speed);
    plotter_send();
}

void hpgl_line_type(int16_t type) {
    if (type < 0) {
        send_text("LT;");
        return;
    }
    std::snprintf(plot_line, sizeof plot_line, "LT%d,1;", type % 7);
    plotter_send();
}

void hpgl_pen_up(int16_t count, const plot_point* points) { send_points("PU", count, points); }
void hpgl_pen_down(int16_t count, const plot_point* points) { send_points("PD", count, points); }

void hpgl_label(const char* text) {
    // The text is data, never a format; a longer text than a title is cut at the buffer.
    size_t room = sizeof plot_line - 4;
    size_t n = std::strlen(text);
    if (n > room) n = room;
    plot_line[0] = 'L';
    plot_line[1] = 'B';
    std::memcpy(plot_line + 2, text, n);
    plot_line[2 + n] = LABEL_TERMINATOR;
    plot_line[3 + n] = 0;
    plotter_send();
}

void hpgl_slant(double tangent) {
    std::snprintf(plot_line, sizeof plot_line, "SL%f;", tangent);
    plotter_send();
}

void hpgl_absolute_char_size(double width, double height) {
    std::snprintf(plot_line, sizeof plot_line, "SI%f,%f;", width, height);
    plotter_send();
}

void plotter_send() {
    switch (output_mode) {
    case OUTPUT_PLOTTER:
        plot_port_send_string(plot_line);
        break;
    case OUTPUT_FILE:
        file_write();
        break;
    case OUTPUT_PLOTTER_AND_FILE:
        plot_port_send_string(plot_line);
        file_write();
        break;
    default:
        break;  // the screen: formatted, then dropped
    }
}

void plotter_open() {
    file_failed = false;
    if (output_mode == OUTPUT_PLOTTER || output_mode == OUTPUT_PLOTTER_AND_FILE) {
        pc::StackFrame frame;
        pc::FarPtr port = frame.push(2);
        pc::poke16(port, 0);
        PC_GET_PLOTTER_PORT(port);
        plot_port_open(int16_t(pc::peek16(port)) == 1 ? 1 : 2, 0, 8, 'N');
    }
    for (const char* sequence : DEVICE_CONTROL) send_text(sequence);
}

void plotter_close() {
    if (output_mode == OUTPUT_PLOTTER || output_mode == OUTPUT_PLOTTER_AND_FILE) plot_port_close();
}

int16_t plotter_connected() {
    pc::StackFrame frame;
    pc::FarPtr port = frame.push(2);
    pc::poke16(port, 0);
    PC_GET_PLOTTER_PORT(port);
    if (pc::peek16(port) != 0) return 1;
    PC_SHOW_TEXT(5, 23, "** Plotter not connected **");
    PC_SHOW_TEXT(5, 16, "Reconfigure if output to plotter desired");
    return 0;
}

int16_t plot_file_failed() { return file_failed ? 1 : 0; }

void plotter_reset() {
    output_mode = OUTPUT_SCREEN;
    plot_file = nullptr;
    file_failed = false;
    std::memset(plot_line, 0, sizeof plot_line);
    serial_reset();
    plot_run_reset();
    plot_files_reset();
    pen_table_reset();
}
