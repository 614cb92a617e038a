// The EGA driver: every pixel is a read-modify-write of one byte of video memory through the
// adapter's latches, first clearing the pixel in all four planes, then setting it in the planes
// of the colour. It relies on the state the BIOS leaves after mode 10h (write mode 0, replace,
// no rotation, set/reset off) and never changes those registers.
#include "ega/ega.h"

#include <algorithm>
#include <cstring>

#include "pc/pc.h"  // outb, peek8, poke8, the adapter's ports and register indexes

namespace {

// Screen geometry of mode 10h.
constexpr int16_t SCREEN_WIDTH = 640;
constexpr int16_t SCREEN_HEIGHT = 350;
constexpr int16_t TOP_Y = SCREEN_HEIGHT - 1;   // screen row = TOP_Y - y
constexpr uint16_t BYTES_PER_ROW = 80;
constexpr uint16_t PAGE_1_OFFSET = 0x8000;

struct ega_state {
    uint16_t video_segment = pc::VIDEO_SEG;
    uint16_t page_offset = 0;
    uint16_t page = 0;
    uint16_t color = 15;
    int16_t x_low = 0, x_high = 0;  // exclusive bounds; 0, 0 draws nothing
    int16_t y_low = 0, y_high = 0;
    // After a plot the adapter holds what the plot left: index registers at the map mask and
    // the bit mask, the bit mask at FFh, the map mask at this colour.
    bool registers_left = false;
    uint8_t left_colour = 0;
};

ega_state g_ega;

void set_register(uint16_t index_port, uint8_t index, uint8_t value) {
    pc::outb(index_port, index);
    pc::outb(uint16_t(index_port + 1), value);
}

}  // namespace

void ega_reset() { g_ega = ega_state{}; }

void ega_select_page(int16_t page) {
    g_ega.page = uint16_t(page) & 1;
    g_ega.page_offset = g_ega.page ? PAGE_1_OFFSET : 0;
}

// A window reaching beyond the screen is cut to it, so no pixel can land outside its page
// (an offset computed from a column or row off the screen would reach the other page).
void ega_set_clip(int16_t y_high, int16_t y_low, int16_t x_low, int16_t x_high) {
    g_ega.y_high = std::min<int16_t>(y_high, SCREEN_HEIGHT);
    g_ega.y_low = std::max<int16_t>(y_low, -1);
    g_ega.x_low = std::max<int16_t>(x_low, -1);
    g_ega.x_high = std::min<int16_t>(x_high, SCREEN_WIDTH);
}

void ega_set_color(int16_t color) { g_ega.color = uint16_t(color) & 0x0F; }

namespace {

// Whether the adapter still holds what the driver's previous plot left. The driver is the only
// writer of these registers; a bit mask, map mask or index register that someone else changed
// all the same is seen here, and the next plot takes the full sequence.
bool adapter_as_left(const pc::EgaView& v) {
    return g_ega.registers_left && v.gc[pc::GC_BIT_MASK] == 0xFF && v.seq[pc::SEQ_MAP_MASK] == g_ega.left_colour &&
           *v.gc_index == pc::GC_BIT_MASK && *v.seq_index == pc::SEQ_MAP_MASK;
}

// The map mask at the colour, as the sequence's step 8 leaves it.
void leave_map_mask(uint8_t colour) {
    if (colour != g_ega.left_colour) {
        set_register(pc::EGA_SEQ_INDEX, pc::SEQ_MAP_MASK, colour);
        g_ega.left_colour = colour;
    }
}

uint16_t byte_offset(int16_t x, int16_t y) {
    const uint16_t row = uint16_t(TOP_Y - y);
    return uint16_t(row * BYTES_PER_ROW + (uint16_t(x) >> 3) + g_ega.page_offset);
}

}  // namespace

int16_t ega_plot(int16_t x, int16_t y) {
    if (x <= g_ega.x_low || x >= g_ega.x_high) return 0;
    uint8_t bit_mask = uint8_t(0x80 >> (x & 7));
    if (y >= g_ega.y_high || y <= g_ega.y_low) return 0;
    pc::FarPtr at{byte_offset(x, y), g_ega.video_segment};

    const uint8_t colour = uint8_t(g_ega.color);

    // While the adapter still holds what the previous plot left, the sequence reduces to its
    // effect: the pixel cleared in all four planes, the latches loaded with the cleared byte,
    // the pixel set in the colour's planes, the map mask at the colour.
    const pc::EgaView v = pc::ega_view();
    if (adapter_as_left(v)) {
        const uint16_t offset = at.off;
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) {
            uint8_t cleared = uint8_t(v.planes[p][offset] & ~bit_mask);
            v.latch[p] = cleared;  // as after the second read of the sequence
            v.planes[p][offset] = (colour & (1u << p)) ? uint8_t(cleared | bit_mask) : cleared;
        }
        leave_map_mask(colour);
        return -1;
    }

    set_register(pc::EGA_GC_INDEX, pc::GC_BIT_MASK, bit_mask);
    set_register(pc::EGA_SEQ_INDEX, pc::SEQ_MAP_MASK, 0xFF);
    (void)pc::peek8(at);  // loads the latches
    pc::poke8(at, 0x00);  // the pixel becomes colour 0, its neighbours come from the latches
    set_register(pc::EGA_SEQ_INDEX, pc::SEQ_MAP_MASK, colour);
    (void)pc::peek8(at);  // latches now hold the cleared pixel
    pc::poke8(at, 0xFF);  // the pixel is set in exactly the colour's planes
    set_register(pc::EGA_GC_INDEX, pc::GC_BIT_MASK, 0xFF);
    g_ega.registers_left = true;
    g_ega.left_colour = colour;
    return -1;
}

void ega_plot_run(int16_t x_first, int16_t x_last, int16_t y) {
    if (y >= g_ega.y_high || y <= g_ega.y_low) return;
    // The pixels the window lets through; the clipped ones do nothing.
    const int32_t from = std::max<int32_t>(x_first, int32_t(g_ega.x_low) + 1);
    const int32_t to = std::min<int32_t>(x_last, int32_t(g_ega.x_high) - 1);
    if (from > to) return;
    int32_t x = from;
    // The first plot takes the full sequence unless the adapter holds what the last one left;
    // after it, it does.
    const pc::EgaView v = pc::ega_view();
    if (!adapter_as_left(v)) {
        ega_plot(int16_t(x), y);
        if (x == to) return;
        ++x;
    }
    const uint8_t colour = uint8_t(g_ega.color);
    leave_map_mask(colour);  // the first plot of the rest sets it; the others find it set
    // Each plot clears its pixel in all planes and sets it in the colour's: the run's bits of
    // each byte all at once, the whole bytes between its ends filled. The latches keep the last
    // pixel's byte, cleared at that pixel.
    const uint16_t first_byte = byte_offset(int16_t(x), y), last_byte = byte_offset(int16_t(to), y);
    const uint8_t first_mask = uint8_t(0xFF >> (x & 7));
    const uint8_t last_mask = uint8_t(0xFF << (7 - (to & 7)));
    const uint8_t last_bit = uint8_t(0x80 >> (to & 7));
    for (int p = 0; p < 4; ++p) {
        uint8_t* plane = v.planes[p];
        const bool set = colour & (1u << p);
        auto apply = [&](uint16_t at, uint8_t mask) {
            const uint8_t cleared = uint8_t(plane[at] & ~mask);
            plane[at] = set ? uint8_t(cleared | mask) : cleared;
        };
        if (first_byte == last_byte) {
            apply(first_byte, uint8_t(first_mask & last_mask));
        } else {
            apply(first_byte, first_mask);
            std::memset(plane + first_byte + 1, set ? 0xFF : 0x00, size_t(last_byte - first_byte - 1));
            apply(last_byte, last_mask);
        }
        v.latch[p] = uint8_t(plane[last_byte] & ~last_bit);
    }
}

int16_t ega_read_key() { return int16_t(pc::dos::direct_console_input_wait() & 0x7F); }
