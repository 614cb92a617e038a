// The EGA drawing surface of spacefill: the drawing page, the clip window, the colour, the
// single-pixel write into the adapter's four planes, and the one key read the renderer uses.
// Driver coordinates: x 0..639 to the right, y 0..349 upward (screen row = 349 - y).
#pragma once

#include <cstdint>

// Drawing page := page AND 1 (page offset 0 or 8000h). The page shown is not changed.
void ega_select_page(int16_t page);
// Exclusive bounds: (x, y) is drawn only if x_low < x < x_high and y_low < y < y_high.
void ega_set_clip(int16_t y_high, int16_t y_low, int16_t x_low, int16_t x_high);
// Colour := color AND 0Fh.
void ega_set_color(int16_t color);
// Draws (x, y) in the current colour on the drawing page: -1 when drawn, 0 when clipped.
int16_t ega_plot(int16_t x, int16_t y);
// Draws (x, y) for x from x_first to x_last in turn, in the current colour: the same as
// ega_plot for each of those pixels, in one call.
void ega_plot_run(int16_t x_first, int16_t x_last, int16_t y);
// Waits for one key (DOS direct console input) and gives its byte AND 7Fh.
int16_t ega_read_key();

// Puts the driver back to its state at program load (page 0, colour 15, empty clip window).
void ega_reset();
