// The rendering door of spacefill: scene preparation, scan-line span building and output, and
// the screen picture run. The plot run renders through these same routines.
#pragma once

#include <cstdint>

#include "pc/pc.h"  // FarPtr

constexpr int16_t EMPTY_DEPTH = -32767;
constexpr uint8_t OUTLINE_MARK = 255;
constexpr int16_t MAX_SPHERES = 10922;
constexpr int LINE_WIDTH = 640;

// Window parameters (set_projection).
extern int16_t clip_left, clip_right, first_line, end_line, centre_x, centre_y;
extern int32_t window_scale, x_scale, y_scale;
extern int16_t stereo_pair, side_view_pair, image_offset, image_order, display_page;

// The scene: three lists in host memory, null when not held.
extern pc::FarPtr sphere_table, sphere_radius, sphere_colour;
extern int16_t sphere_count;

// The finished scan line, with one more entry (always 0) as the right neighbour of column 639.
extern uint8_t line_colour[LINE_WIDTH + 1];
extern int16_t line_min_x, line_max_x;
extern int16_t first_active, last_active;
extern int16_t paint_screen;

// Scene preparation.
int16_t init_spacefill();
int16_t count_atoms();
void set_projection();
int16_t build_sphere_table();
void sort_spheres();
int16_t scale_x(int16_t a);
int16_t scale_y(int16_t a);
// Releases every scene list that is held and forgets it.
void release_sphere_lists();

// Span building.
void reset_active_range();
void update_active_range(int16_t y, int16_t* done);
void rasterise_line(int16_t y, int16_t n, pc::FarPtr spheres, pc::FarPtr radii, pc::FarPtr colours);
// rasterise_line for line y over the active range of the scene lists.
void rasterise_active(int16_t y);

// Output and the screen run.
void output_line(int16_t y);
int16_t cancel_key_pressed();
int16_t spacefill_screen();

// Puts the rendering state back to program load.
void render_reset();
