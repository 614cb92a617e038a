// The EGA driver on the stand-in adapter: clipping at exclusive bounds, the byte and bit of a
// pixel on each page, the colour in the four planes, the registers a plot leaves, the key read.
#include <gtest/gtest.h>

#include <vector>

#include "ega/ega.h"
#include "pc/pc.h"
#include "tests/testkit.h"

namespace {

class EgaDriver : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        ega_reset();
    }
    void TearDown() override { pc::set_port_trace(false); }

    static int planes_nonzero() {
        int n = 0;
        for (int p = 0; p < 4; ++p)
            for (uint32_t o = 0; o < pc::EGA_PLANE_SIZE; ++o) n += pc::ega_plane_byte(p, o) != 0;
        return n;
    }
};

TEST_F(EgaDriver, NothingIsDrawnBeforeAClipWindowIsSet) {
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {320, 175}, {639, 349}, {-1, -1}}) {
        EXPECT_EQ(ega_plot(int16_t(x), int16_t(y)), 0);
    }
    EXPECT_EQ(planes_nonzero(), 0);
}

TEST_F(EgaDriver, BoundsAreExclusive) {
    struct Case {
        int16_t y_high, y_low, x_low, x_high;
        int16_t x, y;
        int16_t result;
    } cases[] = {
        {350, -1, -1, 640, 0, 0, -1},     {350, -1, -1, 640, 639, 349, -1}, {350, -1, -1, 640, 640, 0, 0},
        {350, -1, -1, 640, 0, -1, 0},     {350, -1, -1, 640, -1, 0, 0},     {350, -1, -1, 640, 0, 350, 0},
        {100, 10, 20, 200, 20, 50, 0},    {100, 10, 20, 200, 21, 50, -1},   {100, 10, 20, 200, 199, 50, -1},
        {100, 10, 20, 200, 200, 50, 0},   {100, 10, 20, 200, 50, 10, 0},    {100, 10, 20, 200, 50, 11, -1},
        {100, 10, 20, 200, 50, 99, -1},   {100, 10, 20, 200, 50, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window y " << c.y_low << ".." << c.y_high << " x " << c.x_low << ".."
                                        << c.x_high << ", pixel " << c.x << "," << c.y);
        testkit::fresh_machine();
        ega_reset();
        ega_set_clip(c.y_high, c.y_low, c.x_low, c.x_high);
        EXPECT_EQ(ega_plot(c.x, c.y), c.result);
        EXPECT_EQ(planes_nonzero(), c.result ? 4 : 0);  // colour 15: one byte in each plane
    }
}

// A window reaching past the screen is cut to it: nothing lands on the other page or wraps.
TEST_F(EgaDriver, AWindowBeyondTheScreenIsCutToIt) {
    ega_set_clip(400, -20, -30, 700);
    for (auto [x, y] : {std::pair{-5, 10}, {640, 10}, {700, 10}, {10, 350}, {10, 380}, {10, -1}, {-1, -1}}) {
        EXPECT_EQ(ega_plot(int16_t(x), int16_t(y)), 0) << x << "," << y;
    }
    EXPECT_EQ(planes_nonzero(), 0);
    EXPECT_EQ(ega_plot(0, 0), -1);
    EXPECT_EQ(ega_plot(639, 349), -1);
}

TEST_F(EgaDriver, ByteAndBitOfAPixelOnEachPage) {
    struct Case {
        int16_t page, x, y;
        uint32_t offset;
        uint8_t bit;
    } cases[] = {
        {1, 0, 0, 0xED10, 0x80},  // 349 x 80 + 8000h
        {0, 7, 349, 0x0000, 0x01},
        {0, 0, 0, 0x6D10, 0x80},
        {3, 13, 348, 0x8000 + 80 + 1, 0x04},  // page 3 selects page 1
        {0, 639, 0, 0x6D10 + 79, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " pixel " << c.x << "," << c.y);
        testkit::fresh_machine();
        ega_reset();
        ega_set_clip(350, -1, -1, 640);
        ega_select_page(c.page);
        ega_set_color(5);  // planes 0 and 2
        ASSERT_EQ(ega_plot(c.x, c.y), -1);
        EXPECT_EQ(pc::ega_plane_byte(0, c.offset), c.bit);
        EXPECT_EQ(pc::ega_plane_byte(1, c.offset), 0);
        EXPECT_EQ(pc::ega_plane_byte(2, c.offset), c.bit);
        EXPECT_EQ(pc::ega_plane_byte(3, c.offset), 0);
        EXPECT_EQ(planes_nonzero(), 2);
    }
}

TEST_F(EgaDriver, ColourReplacesThePixelAndSparesItsNeighbours) {
    struct Case {
        uint8_t old_colour;
        int16_t colour;
        int expected;
    } cases[] = {{10, 5, 5}, {7, 0, 0}, {0, 15, 15}, {9, 15, 15}, {15, 18, 2}, {3, 0x7C, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " over " << int(c.old_colour));
        testkit::fresh_machine();
        ega_reset();
        // Row 100, columns 8..15 all hold the old colour.
        const uint32_t offset = 100 * 80 + 1;
        for (int p = 0; p < 4; ++p) pc::set_ega_plane_byte(p, offset, (c.old_colour >> p & 1) ? 0xFF : 0x00);
        ega_set_clip(350, -1, -1, 640);
        ega_set_color(c.colour);
        ASSERT_EQ(ega_plot(11, 249), -1);
        for (int x = 8; x < 16; ++x) EXPECT_EQ(pc::ega_pixel(0, x, 100), x == 11 ? c.expected : c.old_colour) << x;
        EXPECT_EQ(pc::ega_map_mask(), c.expected) << "the map mask is left at the colour";
        EXPECT_EQ(pc::ega_bit_mask(), 0xFF);
    }
}

TEST_F(EgaDriver, APlotSetsEachRegisterByIndexThenValue) {
    ega_set_clip(350, -1, -1, 640);
    ega_set_color(6);
    pc::clear_port_trace();
    pc::set_port_trace(true);
    ega_plot(2, 349);
    ega_plot(2, 350);  // clipped: no port traffic
    pc::set_port_trace(false);
    EXPECT_EQ(pc::port_trace(),
              "OUT 3CE 08\nOUT 3CF 20\n"
              "OUT 3C4 02\nOUT 3C5 FF\n"
              "OUT 3C4 02\nOUT 3C5 06\n"
              "OUT 3CE 08\nOUT 3CF FF\n");
}

// The adapter's whole state: the four planes, the registers the plot uses with their index
// registers, and the four latches (made visible by a write with the bit mask at 0, which
// stores the latches into every plane at an offset no pixel uses).
struct AdapterState {
    std::vector<uint8_t> planes;
    uint8_t seq_index, map_mask, gc_index, bit_mask;
    uint8_t latch[4];
    bool operator==(const AdapterState&) const = default;
};

AdapterState adapter_state() {
    AdapterState a;
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < pc::EGA_PLANE_SIZE; ++o) a.planes.push_back(pc::ega_plane_byte(p, o));
    a.seq_index = pc::inb(pc::EGA_SEQ_INDEX);
    a.map_mask = pc::ega_map_mask();
    a.gc_index = pc::inb(pc::EGA_GC_INDEX);
    a.bit_mask = pc::ega_bit_mask();
    pc::outb(pc::EGA_SEQ_INDEX, pc::SEQ_MAP_MASK);
    pc::outb(pc::EGA_SEQ_DATA, 0x0F);
    pc::outb(pc::EGA_GC_INDEX, pc::GC_BIT_MASK);
    pc::outb(pc::EGA_GC_DATA, 0x00);
    const pc::FarPtr spare{0x7FFF, pc::VIDEO_SEG};
    pc::poke8(spare, 0x5A);
    for (int p = 0; p < 4; ++p) a.latch[p] = pc::ega_plane_byte(p, 0x7FFF);
    return a;
}

// Every plot, however many follow each other, leaves the adapter exactly as the full
// sequence of port writes and memory accesses does, written out here step by step.
TEST_F(EgaDriver, EveryPlotLeavesTheAdapterAsTheFullSequenceDoes) {
    struct Plot {
        int16_t x, y, colour;
        int foreign;  // before this plot someone else writes: 1 the bit mask, 2 only the index registers
    };
    std::vector<Plot> plots;
    uint32_t seed = 99;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 3000; ++i) {
        plots.push_back({int16_t(next(40) + 300), int16_t(next(12) + 170), int16_t(next(100) < 80 ? 4 : next(16)),
                         next(250) == 0 ? int(1 + next(2)) : 0});
    }
    auto foreign_write = [](int kind) {
        if (kind == 1) {
            pc::outb(pc::EGA_GC_INDEX, pc::GC_BIT_MASK);
            pc::outb(pc::EGA_GC_DATA, 0x0F);
        } else {
            pc::outb(pc::EGA_GC_INDEX, 4);  // read map select
            pc::outb(pc::EGA_SEQ_INDEX, 0);
        }
    };
    auto backdrop = [] {
        for (int p = 0; p < 4; ++p)
            for (uint32_t o = 0; o < 28000; ++o) pc::set_ega_plane_byte(p, o, uint8_t(o * (p + 3)));
    };

    backdrop();
    ega_set_clip(180, 171, 301, 338);
    for (const Plot& p : plots) {
        if (p.foreign) foreign_write(p.foreign);
        ega_set_color(p.colour);
        ega_plot(p.x, p.y);
    }
    AdapterState driver = adapter_state();

    testkit::fresh_machine();
    backdrop();
    auto set = [](uint16_t port, uint8_t index, uint8_t value) {
        pc::outb(port, index);
        pc::outb(uint16_t(port + 1), value);
    };
    for (const Plot& p : plots) {
        if (p.foreign) foreign_write(p.foreign);
        if (p.x <= 301 || p.x >= 338 || p.y >= 180 || p.y <= 171) continue;
        pc::FarPtr at{uint16_t((349 - p.y) * 80 + p.x / 8), pc::VIDEO_SEG};
        set(pc::EGA_GC_INDEX, pc::GC_BIT_MASK, uint8_t(0x80 >> (p.x & 7)));
        set(pc::EGA_SEQ_INDEX, pc::SEQ_MAP_MASK, 0xFF);
        pc::peek8(at);
        pc::poke8(at, 0x00);
        set(pc::EGA_SEQ_INDEX, pc::SEQ_MAP_MASK, uint8_t(p.colour & 15));
        pc::peek8(at);
        pc::poke8(at, 0xFF);
        set(pc::EGA_GC_INDEX, pc::GC_BIT_MASK, 0xFF);
    }
    AdapterState literal = adapter_state();
    EXPECT_EQ(driver.seq_index, literal.seq_index);
    EXPECT_EQ(driver.map_mask, literal.map_mask);
    EXPECT_EQ(driver.gc_index, literal.gc_index);
    EXPECT_EQ(driver.bit_mask, literal.bit_mask);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(driver.latch[p], literal.latch[p]) << "latch " << p;
    EXPECT_TRUE(driver.planes == literal.planes);
}

// A run of pixels is the single plots of its pixels in turn: random runs over a backdrop, in
// windows that cut them anywhere, on both pages, with someone else's register writes between
// some of them, leave the planes, latches, registers and the port traffic of the single plots.
TEST_F(EgaDriver, ARunIsItsPixelsPlottedOneByOne) {
    struct Window {
        int16_t y_high, y_low, x_low, x_high;
    } windows[] = {{350, -1, -1, 640}, {180, 171, 301, 338}, {349, 0, 0, 639}, {200, 100, 7, 16}};
    struct Run {
        int16_t from, to, y, colour;
        int foreign;  // before this run someone else writes: 1 the bit mask, 2 only the index registers
    };
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto foreign_write = [](int kind) {
        if (kind == 1) {
            pc::outb(pc::EGA_GC_INDEX, pc::GC_BIT_MASK);
            pc::outb(pc::EGA_GC_DATA, 0x0F);
        } else if (kind == 2) {
            pc::outb(pc::EGA_GC_INDEX, 4);  // read map select
            pc::outb(pc::EGA_SEQ_INDEX, 0);
        }
    };
    auto backdrop = [] {
        for (int p = 0; p < 4; ++p)
            for (uint32_t o = 0; o < pc::EGA_PLANE_SIZE; ++o) pc::set_ega_plane_byte(p, o, uint8_t(o * (p + 3) ^ (o >> 7)));
    };
    for (const Window& w : windows) {
        for (int16_t page : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "window " << w.x_low << ".." << w.x_high << " x " << w.y_low << ".."
                                            << w.y_high << ", page " << page);
            std::vector<Run> runs;
            for (int i = 0; i < 400; ++i) {
                const int16_t from = int16_t(int(next(660)) - 10);
                const int16_t length = int16_t(next(5) == 0 ? next(200) : next(20));
                runs.push_back({from, int16_t(from + length - (next(30) == 0 ? 40 : 0)), int16_t(int(next(360)) - 5),
                                int16_t(next(3) == 0 ? next(16) : 12), next(40) == 0 ? int(1 + next(2)) : 0});
            }
            auto play = [&](bool as_runs) {
                testkit::fresh_machine();
                ega_reset();
                backdrop();
                ega_select_page(page);
                ega_set_clip(w.y_high, w.y_low, w.x_low, w.x_high);
                pc::clear_port_trace();
                pc::set_port_trace(true);
                for (const Run& r : runs) {
                    foreign_write(r.foreign);
                    ega_set_color(r.colour);
                    if (as_runs) {
                        ega_plot_run(r.from, r.to, r.y);
                    } else {
                        for (int x = r.from; x <= r.to; ++x) ega_plot(int16_t(x), r.y);
                    }
                }
                pc::set_port_trace(false);
                return std::make_pair(pc::port_trace(), adapter_state());
            };
            const auto single = play(false);
            const auto run = play(true);
            EXPECT_EQ(run.first, single.first) << "port traffic";
            EXPECT_EQ(run.second.seq_index, single.second.seq_index);
            EXPECT_EQ(run.second.map_mask, single.second.map_mask);
            EXPECT_EQ(run.second.gc_index, single.second.gc_index);
            EXPECT_EQ(run.second.bit_mask, single.second.bit_mask);
            for (int p = 0; p < 4; ++p) EXPECT_EQ(run.second.latch[p], single.second.latch[p]) << "latch " << p;
            EXPECT_TRUE(run.second.planes == single.second.planes);
        }
    }
}

// Index registers that someone else moved between two plots are put back by the second plot,
// as its own register writes do, whether or not its colour changes.
TEST_F(EgaDriver, APlotLeavesTheIndexRegistersAtItsRegisters) {
    for (int16_t second_colour : {4, 9}) {
        SCOPED_TRACE(testing::Message() << "second colour " << second_colour);
        testkit::fresh_machine();
        ega_reset();
        ega_set_clip(350, -1, -1, 640);
        ega_set_color(4);
        ASSERT_EQ(ega_plot(10, 10), -1);
        pc::outb(pc::EGA_GC_INDEX, 4);
        pc::outb(pc::EGA_SEQ_INDEX, 0);
        ega_set_color(second_colour);
        ASSERT_EQ(ega_plot(11, 10), -1);
        EXPECT_EQ(pc::inb(pc::EGA_GC_INDEX), pc::GC_BIT_MASK);
        EXPECT_EQ(pc::inb(pc::EGA_SEQ_INDEX), pc::SEQ_MAP_MASK);
        EXPECT_EQ(pc::ega_pixel(0, 11, 339), second_colour);
    }
}

TEST_F(EgaDriver, ResetPutsTheDriverBackToLoad) {
    ega_set_clip(350, -1, -1, 640);
    ega_select_page(1);
    ega_set_color(3);
    ega_reset();
    EXPECT_EQ(ega_plot(10, 10), 0);
    ega_set_clip(350, -1, -1, 640);
    EXPECT_EQ(ega_plot(10, 10), -1);
    EXPECT_EQ(pc::ega_pixel(0, 10, 339), 15) << "page 0, colour 15";
}

TEST_F(EgaDriver, KeyReadWaitsAndKeepsSevenBits) {
    pc::keyboard_push(0xC1, 0x1E);
    pc::keyboard_push('q', 0x10);
    EXPECT_EQ(ega_read_key(), 0x41);
    EXPECT_EQ(ega_read_key(), 'q');
    int waits = 0;
    pc::set_key_wait([&] {
        ++waits;
        pc::keyboard_push('\r', 0x1C);
    });
    EXPECT_EQ(ega_read_key(), '\r');
    EXPECT_EQ(waits, 1);
}

}  // namespace
