// Scan-line output and the screen picture run: each finished line goes to the screen pixel by
// pixel, marks becoming one-pixel gaps, and the line buffers are cleared behind it; the run
// walks the window's lines from the bottom up and lets the user stop it with Q.
#include <algorithm>
#include <cstring>

#include "ega/ega.h"
#include "foundation/host_requests.h"
#include "spacefill/render.h"
#include "spacefill/render_internal.h"

int16_t paint_screen;

namespace {

const char* const ERASE_NOTICE = "The picture will be erased when you continue;";

// Both endings hand the screen back the same way and release the scene exactly once.
void hand_back_screen() {
    PC_RESTORE_DISPLAY(1);
    PC_REFRESH_DISPLAY(0);
    release_sphere_lists();
}

}  // namespace

void output_line(int16_t y) {
    uint8_t* colour = line_colour_row.data() + 1;  // column c at [c], c from -1
    int16_t* depth = line_depth_row.data() + 1;
    const int from = std::max<int>(line_min_x, -1), to = std::min<int>(line_max_x, LINE_WIDTH - 1);
    if (from > to) return;
    if (paint_screen) {
        // Consecutive pixels of one colour are one run for the driver, which draws them as
        // that many single plots.
        uint8_t prev = 0;
        int run_from = 0, run_to = -1;
        for (int x = from; x <= to; ++x) {
            uint8_t col = colour[x];
            // A single mark is a gap; a run of marks takes the colour met before it, but for
            // its last pixel.
            if (col == OUTLINE_MARK) col = colour[x + 1] == OUTLINE_MARK ? prev : 0;
            if (col == 0) continue;
            if (col == prev && x == run_to + 1) {
                run_to = x;
                continue;
            }
            if (run_to >= run_from) ega_plot_run(int16_t(run_from), int16_t(run_to), y);
            if (col != prev) {
                prev = col;
                ega_set_color(col);
            }
            run_from = run_to = x;
        }
        if (run_to >= run_from) ega_plot_run(int16_t(run_from), int16_t(run_to), y);
    }
    std::memset(colour + from, 0, size_t(to - from + 1));
    std::fill(depth + from, depth + to + 1, EMPTY_DEPTH);
}

int16_t cancel_key_pressed() {
    // -1 is no key and 0 the first byte of a special key: neither cancels. A special key's
    // scan code comes as the next byte, so PgDn (51h) reads as Q.
    int key = pc::dos::direct_console_input();
    return key == 'Q' || key == 'q';
}

int16_t spacefill_screen() {
    init_spacefill();
    reset_active_range();
    paint_screen = 1;
    for (int32_t y = first_line; y < end_line; ++y) {
        if (cancel_key_pressed()) {
            hand_back_screen();
            PC_CLEAR_LINE(0);
            return 0;
        }
        int16_t done = 0;
        update_active_range(int16_t(y), &done);
        if (done) break;
        rasterise_active(int16_t(y));
        output_line(int16_t(y));
    }
    PC_CLEAR_LINE(0);
    PC_SHOW_TEXT(rec::MESSAGE_X, rec::LINE_Y[3], ERASE_NOTICE);
    PC_WAIT_CONTINUE();
    hand_back_screen();
    PC_CLEAR_LINE(0);
    return 1;
}

void render_reset() {
    clip_left = clip_right = first_line = end_line = centre_x = centre_y = 0;
    window_scale = x_scale = y_scale = 0;
    stereo_pair = side_view_pair = image_offset = image_order = display_page = 0;
    sphere_table = sphere_radius = sphere_colour = pc::FarPtr{};
    sphere_count = 0;
    scene_copy_count = 0;
    paint_screen = 0;
    spans_reset();
    ega_reset();
}
