// Plotter output: the HP-GL writer and its two sinks (serial port, plot file), the serial port
// driver, the plot run, plot file names, the title and the title block.
#pragma once

#include <cstdint>
#include <cstdio>

#include "plotter/pen_table.h"

constexpr int16_t OUTPUT_SCREEN = 0;
constexpr int16_t OUTPUT_PLOTTER = 1;
constexpr int16_t OUTPUT_FILE = 2;
constexpr int16_t OUTPUT_PLOTTER_AND_FILE = 3;

// The sink of the plot commands, set by the option dispatch before every option.
extern int16_t output_mode;
// The plot file of options 3 and 4, opened and closed by the option dispatch.
extern std::FILE* plot_file;

// The plot run behind options 2, 3 and 4.
void plot_picture();
// True when a plotter port is configured; otherwise shows two lines and gives false.
int16_t plotter_connected();
// Asks for a file name; proceed = 1 with the accepted name in name (at least 14 bytes), or 0.
void prompt_for_file(char* name, const char* extension, const char* prompt, const char* default_name,
                     int16_t must_exist, int16_t* proceed);

// Puts the room back to its state at program load.
void plotter_reset();
