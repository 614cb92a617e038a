// The plotter room's internals, shared by its files beyond the door (plotter/plotter.h): the
// HP-GL writer and its two sinks, the serial port driver, the plot run's passes, plot file
// names, the title and the title block, and each file's reset to load state.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pc/pc.h"  // FarPtr
#include "plotter/pen_table.h"
#include "plotter/plotter.h"

// ---------------------------------------------------------------------------------------------
// HP-GL writer and output channel (hpgl.cpp)

// One command piece: the longest is the label of a 79-character title ("LB", the text, ETX, NUL).
constexpr int PLOT_LINE_SIZE = 2 + 79 + 1 + 1;
extern char plot_line[PLOT_LINE_SIZE];
constexpr char LABEL_TERMINATOR = 0x03;

struct plot_point {
    int16_t x, y;  // plotter units
};

void hpgl_initialize();
void hpgl_select_pen(int16_t pen);
void hpgl_velocity(int16_t speed);
void hpgl_line_type(int16_t type);
void hpgl_pen_up(int16_t count, const plot_point* points);
void hpgl_pen_down(int16_t count, const plot_point* points);
void hpgl_label(const char* text);
void hpgl_slant(double tangent);
void hpgl_absolute_char_size(double width, double height);
void plotter_open();
void plotter_close();
void plotter_send();
// True when a write to plot_file failed since the last plotter_open: from that write on the
// file sink has written nothing more. The option dispatch reports it after the close.
int16_t plot_file_failed();

// ---------------------------------------------------------------------------------------------
// Serial port driver (serial.cpp)

constexpr int RECEIVE_RING_SIZE = 4096;
constexpr uint16_t XOFF_RING_POSITION = 3840;
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;

// Driver state, shared by both ports; remote_xoff and ring_head are written by the interrupt.
extern int16_t open_port;  // 0 none opened yet, 1 COM1, 2 COM2
extern pc::FarPtr saved_vector;
extern uint8_t receive_ring[RECEIVE_RING_SIZE];
extern uint16_t ring_head;
extern int16_t remote_xoff;

// 0 on success, -1 for a rate outside the table, -3 for data bits other than 7 and 8.
int16_t plot_port_open(int16_t port, uint16_t rate, int16_t data_bits, char parity);
void plot_port_close();
void plot_port_send_string(const char* text);

// The UART layer, one set per port (the COM2 set is the COM1 set with COM2's constants).
void com1_open(int16_t rate_index, int16_t data_bits, uint8_t parity_bits);
void com1_close();
void com1_put(uint8_t byte);
int16_t com1_remote_stopped();
void com1_interrupt();
void com2_open(int16_t rate_index, int16_t data_bits, uint8_t parity_bits);
void com2_close();
void com2_put(uint8_t byte);
int16_t com2_remote_stopped();
void com2_interrupt();

// ---------------------------------------------------------------------------------------------
// Plot run (plot_run.cpp)

constexpr int16_t ROW_LEFT_TO_RIGHT = 0;
constexpr int16_t ROW_RIGHT_TO_LEFT = 1;
extern int16_t pass_colour;
extern int16_t row_direction;

// Pixel column and picture line to plotter units: X = (172 x - 1) div 10 for x >= 1,
// Y = (226 y) div 10, negative values mirrored, the low 16 bits kept.
int16_t plot_x_units(int16_t x);
int16_t plot_y_units(int16_t y);

void plot_row_left_to_right(int16_t y);
void plot_row_right_to_left(int16_t y);
void plot_window_frame(pc::FarPtr window);

// ---------------------------------------------------------------------------------------------
// Plot files, title and title block (plot_files.cpp)

// 1 and NAME.EXT in name (at least 13 bytes), or 0 when the text is not a valid name.
int16_t build_file_name(const char* typed, const char* extension, char* name);
// The files matching pattern (NAME.EXT, "?" any character; a drive and directory in front
// name where to look); up to n names in 13-byte slots at out; gives how many.
int16_t find_files(const char* pattern, pc::FarPtr out, int16_t n);
void plot_title();
void plot_title_block();

// ---------------------------------------------------------------------------------------------
// Each file's reset to load state (plotter_reset calls them all)

void serial_reset();
void plot_run_reset();
void plot_files_reset();
