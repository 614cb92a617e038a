// The plotter room's door: the output options of the spacefill driver. The driver sets the
// sink, opens the plot file, asks whether a plotter is there, and runs the plot; everything
// else of the room (the HP-GL writer, the serial port driver, the plot run's passes, file names
// and the title block) is behind plotter/internal.h.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int16_t OUTPUT_SCREEN = 0;
constexpr int16_t OUTPUT_PLOTTER = 1;
constexpr int16_t OUTPUT_FILE = 2;
constexpr int16_t OUTPUT_PLOTTER_AND_FILE = 3;

// The sink of the plot commands, set by the option dispatch before every option.
extern int16_t output_mode;
// The plot file of options 3 and 4, opened ("wb") and closed by the option dispatch.
extern std::FILE* plot_file;

// True when a plotter port is configured; otherwise shows two lines and gives false.
int16_t plotter_connected();

// The plot run behind options 2, 3 and 4.
void plot_picture();

constexpr int FILE_NAME_SLOT = 13;  // NAME.EXT and the NUL

// Asks for a file name; proceed = 1 with the accepted name in name (at least 14 bytes), or 0.
void prompt_for_file(char* name, const char* extension, const char* prompt, const char* default_name,
                     int16_t must_exist, int16_t* proceed);

// Puts the room back to its state at program load.
void plotter_reset();
