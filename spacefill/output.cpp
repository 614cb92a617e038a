// Scan-line output and the screen picture run: each finished line goes to the screen pixel by
// pixel, marks becoming one-pixel gaps, and the line buffers are cleared behind it; the run
// walks the window's lines from the bottom up and lets the user stop it with Q.
#include <algorithm>
#include <array>
#include <bit>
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

// Depths of a cleared line, for the copy that clears one.
constexpr std::array<int16_t, ROW_STORAGE> EMPTY_ROW = filled_row<int16_t, ROW_STORAGE>(EMPTY_DEPTH);

// The first column after x, up to end, whose byte is not the byte at x; end + 1 when there is
// none. Eight bytes at a time: the line arrays have room for eight past any column.
int run_end(const uint8_t* colour, int x, int end) {
    const uint8_t c = colour[x];
    const uint64_t same = 0x0101010101010101ull * c;
    int at = x + 1;
    while (at <= end) {
        uint64_t w;
        std::memcpy(&w, colour + at, sizeof w);
        const uint64_t differ = w ^ same;
        if (differ) {
            // The lowest differing byte is the first in memory on a little-endian machine; on
            // another, the bytes are looked at one by one.
            int k = 0;
            if constexpr (std::endian::native == std::endian::little) k = std::countr_zero(differ) / 8;
            else while (colour[at + k] == c) ++k;
            return std::min(at + k, end + 1);
        }
        at += 8;
    }
    return end + 1;
}

}  // namespace

void output_line(int16_t y) {
    uint8_t* colour = line_colour_row.data() + 1;  // column c at [c], c from -1
    int16_t* depth = line_depth_row.data() + 1;
    const int from = std::max<int>(line_min_x, -1), to = std::min<int>(line_max_x, LINE_WIDTH - 1);
    if (from > to) return;
    if (paint_screen) {
        // Each pixel's colour as the rules give it, and consecutive pixels of one colour as one
        // run for the driver, which draws them as that many single plots.
        uint8_t prev = 0;
        int run_from = 0, run_to = -1;
        auto plot = [&](int x_first, int x_last, uint8_t col) {
            if (col == prev && x_first == run_to + 1) {
                run_to = x_last;
                return;
            }
            if (run_to >= run_from) ega_plot_run(int16_t(run_from), int16_t(run_to), y);
            if (col != prev) {
                prev = col;
                ega_set_color(col);
            }
            run_from = x_first;
            run_to = x_last;
        };
        for (int x = from; x <= to;) {
            const uint8_t cell = colour[x];
            const int end = run_end(colour, x, to);  // cells x .. end - 1 hold the same byte
            if (cell == OUTLINE_MARK) {
                // A run of marks takes the colour met before it, but for its last pixel, which
                // is a gap like a single mark. The last is judged by the byte after it, which
                // may lie past the line.
                const bool last_is_gap = colour[end] != OUTLINE_MARK;
                const int drawn_to = last_is_gap ? end - 2 : end - 1;
                if (prev != 0 && drawn_to >= x) plot(x, drawn_to, prev);
            } else if (cell != 0) {
                plot(x, end - 1, cell);
            }
            x = end;
        }
        if (run_to >= run_from) ega_plot_run(int16_t(run_from), int16_t(run_to), y);
    }
    std::memset(colour + from, 0, size_t(to - from + 1));
    std::memcpy(depth + from, EMPTY_ROW.data(), size_t(to - from + 1) * sizeof(int16_t));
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
