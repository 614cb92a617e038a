// The pen table: which plotter pen and line type stands for each of the 16 colours, loaded
// once per program run from PLOT.TAB, sorted into pen order before every plot. Scene
// preparation marks the colours a picture uses through colour_slot_map.
#pragma once

#include <cstdint>

struct pen_slot {
    int16_t colour;     // colour index 0..15 this slot stands for
    int16_t pen;        // plotter pen number
    int16_t line_type;  // 0..6, or -1 for solid lines
    int16_t used;       // non-zero when the current picture has this colour
};

constexpr int PEN_SLOTS = 16;
extern pen_slot pen_table[PEN_SLOTS];
extern int16_t colour_slot_map[PEN_SLOTS];
extern int16_t label_pen;       // -1 until PLOT.TAB is loaded
extern int16_t title_block_on;  // 1 unless PLOT.TAB switches it off

int16_t plot_read_init_file();
void sort_pen_table();
int16_t compare_pen_slots(const pen_slot* a, const pen_slot* b);

// Marks the slot of colour c as used (colours outside 0..15 mark nothing).
void mark_colour_used(int c);

// Puts the table back to its state at program load.
void pen_table_reset();
