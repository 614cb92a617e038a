// The plot run: the space-filling picture drawn with pens, rendered row by row exactly as for
// the screen, one pass per used colour in pen order, every horizontal run of the pass colour
// one pen stroke, consecutive rows stroked in opposite directions. Before the passes come the
// user's title and the window frame; after them the title block.
#include <cstddef>

#include "foundation/error_stack.h"
#include "foundation/host_requests.h"
#include "foundation/records.h"
#include "plotter/internal.h"
#include "plotter/plotter.h"
#include "spacefill/render.h"

int16_t pass_colour = 0;
int16_t row_direction = ROW_LEFT_TO_RIGHT;

namespace {

constexpr int16_t FRAME_SPEED = 10;
constexpr int16_t PEN_SPEED_MIN = 1, PEN_SPEED_MAX = 127;

int16_t window_field(pc::FarPtr window, size_t offset) { return int16_t(pc::peek16(window + uint32_t(offset))); }

void pen_up_at(int16_t x, int16_t y) {
    plot_point p{plot_x_units(x), plot_y_units(y)};
    hpgl_pen_up(1, &p);
}

void pen_down_at(int16_t x, int16_t y) {
    plot_point p{plot_x_units(x), plot_y_units(y)};
    hpgl_pen_down(1, &p);
}

// The hand-back after the last row or a cancel: the screen to the host, the lists released.
void end_of_run() {
    plotter_close();
    PC_RESTORE_DISPLAY(1);
    PC_REFRESH_DISPLAY(0);
    release_sphere_lists();
    PC_CLEAR_LINE(0);
}

}  // namespace

// The products are formed in integers: X = trunc(x * 17.2) in the extended precision the scale
// was made for gives (172 x - 1) div 10 for x >= 1 (the double 17.2 lies below 17.2), and
// Y = trunc(y * 22.6) gives (226 y) div 10 (the double 22.6 lies above 22.6).
int16_t plot_x_units(int16_t x) {
    int32_t a = x < 0 ? -int32_t(x) : int32_t(x);
    int32_t v = a == 0 ? 0 : (172 * a - 1) / 10;
    return int16_t(uint16_t(uint32_t(x < 0 ? -v : v)));
}

int16_t plot_y_units(int16_t y) {
    int32_t a = y < 0 ? -int32_t(y) : int32_t(y);
    int32_t v = 226 * a / 10;
    return int16_t(uint16_t(uint32_t(y < 0 ? -v : v)));
}

void plot_row_left_to_right(int16_t y) {
    const uint8_t* L = line_colour;
    const int C = pass_colour;
    int x = 0;
    while (x < LINE_WIDTH) {
        while (x < LINE_WIDTH && L[x] == 0) ++x;
        if (x == LINE_WIDTH) break;
        if (L[x] == C && x > 0 && y > 0) {
            pen_up_at(int16_t(x), y);
            while (x < LINE_WIDTH && L[x] == C) ++x;
            if (x < LINE_WIDTH && y > 0) pen_down_at(int16_t(x - 1), y);
            continue;
        }
        while (x + 1 < LINE_WIDTH && L[x + 1] == L[x]) ++x;
        ++x;
    }
    hpgl_pen_up(0, nullptr);
}

void plot_row_right_to_left(int16_t y) {
    const uint8_t* L = line_colour;
    const int C = pass_colour;
    int x = LINE_WIDTH - 1;
    while (x >= 0) {
        while (x >= 0 && L[x] == 0) --x;
        if (x < 0) break;
        if (L[x] == C && x > 0 && y > 0) {
            pen_up_at(int16_t(x), y);
            while (x >= 0 && L[x] == C) --x;
            if (x > 0 && y > 0) pen_down_at(int16_t(x + 1), y);
            continue;
        }
        while (x >= 1 && L[x - 1] == L[x]) --x;
        --x;
    }
    hpgl_pen_up(0, nullptr);
}

void plot_window_frame(pc::FarPtr window) {
    int16_t left = plot_x_units(window_field(window, offsetof(rec::PC_WINDOW, left_x)));
    int16_t right = plot_x_units(window_field(window, offsetof(rec::PC_WINDOW, right_x)));
    int16_t first = plot_y_units(window_field(window, offsetof(rec::PC_WINDOW, first_line)));
    int16_t end = plot_y_units(window_field(window, offsetof(rec::PC_WINDOW, end_line)));
    hpgl_select_pen(label_pen);
    plot_point start{left, first};
    hpgl_pen_up(1, &start);
    plot_point frame[5] = {{left, first}, {left, end}, {right, end}, {right, first}, {left, first}};
    hpgl_pen_down(5, frame);
}

void plot_picture() {
    plotter_open();
    hpgl_initialize();
    hpgl_velocity(FRAME_SPEED);
    if (!plot_read_init_file()) {
        UTL_ERROR_REPORT();
        plotter_close();
        return;
    }
    plot_title();

    // The frame test comes first, so a frame can be plotted for a window then reported not
    // visible. Without a window record there is nothing to read: it is a window not visible.
    pc::FarPtr window = PC_GET_WINDOW(1);
    if (!window.is_null() && window_field(window, offsetof(rec::PC_WINDOW, frame_flag)) != 0) plot_window_frame(window);
    if (window.is_null() || window_field(window, offsetof(rec::PC_WINDOW, visible)) == 0) {
        PC_SHOW_TEXT(5, 9, "No window visible");
        plotter_close();
        return;
    }

    // Scene preparation marks the used slots through the colour map, so the sort comes first.
    sort_pen_table();
    init_spacefill();  // a scene without spheres gives passes that draw nothing

    int16_t speed = 0;
    {
        pc::StackFrame frame;
        pc::FarPtr out = frame.push(2);
        pc::poke16(out, 0);
        PC_GET_PEN_SPEED(out);
        speed = int16_t(pc::peek16(out));
    }
    if (speed < PEN_SPEED_MIN) speed = PEN_SPEED_MIN;
    if (speed > PEN_SPEED_MAX) speed = PEN_SPEED_MAX;
    hpgl_velocity(speed);

    row_direction = ROW_LEFT_TO_RIGHT;
    paint_screen = 1;
    for (int slot = 0; slot < PEN_SLOTS; ++slot) {
        reset_active_range();
        if (!pen_table[slot].used) continue;
        pass_colour = pen_table[slot].colour;
        hpgl_select_pen(pen_table[slot].pen);
        hpgl_line_type(pen_table[slot].line_type);
        hpgl_pen_up(0, nullptr);
        for (int16_t y = first_line; y < end_line; ++y) {
            if (cancel_key_pressed()) {
                // Nothing more goes to the plotter: no pen 0, no title block, no wait.
                paint_screen = 0;
                end_of_run();
                return;
            }
            int16_t done = 0;
            update_active_range(y, &done);
            if (done == 1) break;
            rasterise_active(y);
            if (row_direction == ROW_LEFT_TO_RIGHT) plot_row_left_to_right(y);
            else plot_row_right_to_left(y);
            row_direction = row_direction == ROW_LEFT_TO_RIGHT ? ROW_RIGHT_TO_LEFT : ROW_LEFT_TO_RIGHT;
            output_line(y);
        }
        paint_screen = 0;
    }
    paint_screen = 0;

    if (title_block_on) plot_title_block();
    hpgl_select_pen(0);
    PC_CLEAR_LINE(0);
    PC_SHOW_TEXT(5, 9, "The picture will be erased when you continue;");
    PC_WAIT_CONTINUE();
    end_of_run();
}

void plot_run_reset() {
    pass_colour = 0;
    row_direction = ROW_LEFT_TO_RIGHT;
}
