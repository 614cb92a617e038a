// The rendering door of spacefill: scene preparation, scan-line span building and output, and
// the screen picture run. The plot run renders through these same routines.
#pragma once

#include <cstdint>

#include "foundation/records.h"  // PC_TRANSFORM
#include "pc/pc.h"               // FarPtr

constexpr int16_t EMPTY_DEPTH = -32767;
constexpr uint8_t OUTLINE_MARK = 255;
constexpr int16_t MAX_SPHERES = 10922;  // 6 x n bytes must fit a 16-bit size
constexpr int LINE_WIDTH = 640;

// Window parameters (set_projection).
extern int16_t clip_left, clip_right, first_line, end_line, centre_x, centre_y;
extern int32_t window_scale, x_scale, y_scale;
extern int16_t stereo_pair, side_view_pair, image_offset, image_order, display_page;

// The scene: three lists in host memory, null when not held. Entry k: sphere_table at 6k holds
// x, y, z (int16 each); sphere_radius at 2k the radius; sphere_colour at k the colour byte.
extern pc::FarPtr sphere_table, sphere_radius, sphere_colour;
extern int16_t sphere_count;

// The fixed turns of the two-image windows (records in host form).
extern const rec::PC_TRANSFORM stereo_turn_1, stereo_turn_2, side_turn;

// The finished scan line, with one more entry (always 0) as the right neighbour of column 639.
// (A guard entry before column 0 belongs to the renderer; this view starts at column 0.)
extern uint8_t (&line_colour)[LINE_WIDTH + 1];
extern int16_t line_min_x, line_max_x;
extern int16_t first_active, last_active;
extern int16_t paint_screen;

// Scene preparation.
int16_t init_spacefill();
int16_t count_atoms();
void set_projection();
int16_t build_sphere_table();
void get_molecule_transforms(int16_t mol_seg, rec::PC_TRANSFORM& first, rec::PC_TRANSFORM& second);
void sort_spheres();
int16_t scale_x(int16_t a);
int16_t scale_y(int16_t a);
// Angstrom to world units (1/400 Angstrom), truncated toward zero, low 16 bits.
int16_t to_world(float angstrom);
// Releases every scene list that is held (sphere_table, sphere_radius, sphere_colour, in this
// order) and forgets it.
void release_sphere_lists();

// Span building.
void reset_active_range();
void update_active_range(int16_t y, int16_t* done);
void rasterise_line(int16_t y, int16_t n, pc::FarPtr spheres, pc::FarPtr radii, pc::FarPtr colours);
// rasterise_line for line y over the active range of the scene lists.
void rasterise_active(int16_t y);
// The depth of the nearest surface at a column of the line being built (-1..640).
int16_t line_depth_at(int x);

// Output and the screen run.
void output_line(int16_t y);
int16_t cancel_key_pressed();
int16_t spacefill_screen();

// Puts the rendering state back to program load.
void render_reset();
