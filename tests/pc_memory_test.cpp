// Real memory, far pointers, program memory, the EGA adapter and the keyboard buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "pc/pc.h"

namespace {

void fresh() {
    if (!pc::region_ready()) pc::create_region();
    pc::reset_machine();
    pc::reset_program_memory();
}

TEST(FarPointers, LinearAddressWrapsAtOneMegabyte) {
    struct Case { pc::FarPtr p; uint32_t linear; };
    const Case cases[] = {
        {{0x0000, 0x0000}, 0x00000}, {{0x0010, 0x1234}, 0x12350}, {{0xFFFF, 0xFFFF}, 0x0FFEF},
        {{0x0010, 0xFFFF}, 0x00000}, {{0x8000, 0xF800}, 0x00000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linear);
        EXPECT_EQ(pc::to_linear(c.p).addr, c.linear);
    }
    EXPECT_EQ(pc::FarPtr::from_u32(0x12345678).seg, 0x1234);
    EXPECT_EQ(pc::FarPtr::from_u32(0x12345678).off, 0x5678);
    EXPECT_EQ((pc::FarPtr{0xFFFE, 0x2000} + 4).off, 0x0002);  // offsets wrap in their segment
}

TEST(RealMemory, AliasedAddressesShareBytesAndValuesAreLittleEndian) {
    fresh();
    pc::poke32({0x0010, 0x1000}, 0x11223344);
    EXPECT_EQ(pc::peek8({0x0000, 0x1001}), 0x44);  // 1000:0010 and 1001:0000 are one address
    EXPECT_EQ(pc::peek16({0x0012, 0x1000}), 0x1122);
    // A canary either side of a written field stays.
    pc::poke8({0x00FF, 0x3000}, 0xA5);
    pc::poke8({0x0104, 0x3000}, 0x5A);
    pc::poke_f32({0x0100, 0x3000}, 1.5f);
    EXPECT_EQ(pc::peek8({0x00FF, 0x3000}), 0xA5);
    EXPECT_EQ(pc::peek8({0x0104, 0x3000}), 0x5A);
    EXPECT_EQ(pc::peek_f32({0x0100, 0x3000}), 1.5f);
}

TEST(RealMemory, AValueAcrossTheSegmentEndWrapsWithinTheSegment) {
    fresh();
    pc::poke16({0xFFFF, 0x3000}, 0xBBAA);
    EXPECT_EQ(pc::peek8({0xFFFF, 0x3000}), 0xAA);
    EXPECT_EQ(pc::peek8({0x0000, 0x3000}), 0xBB);  // not 4000:0000
    // The top of the address space wraps to the bottom, never outside the memory.
    pc::poke32({0xFFFE, 0xFFFF}, 0xDDCCBBAA);
    EXPECT_EQ(pc::peek8({0x0000, 0xFFFF}), 0xCC);
    EXPECT_EQ(pc::peek8({0xFFEE, 0x0000}), 0xAA);  // FFFF:FFFE is 0FFEEh
}

TEST(RealMemory, StringsStopAtTheirLimit) {
    fresh();
    pc::FarPtr p{0x0200, 0x3000};
    pc::fill_bytes(p, 'x', 16);
    pc::write_string(p, "ABCDEFGH", 5);
    EXPECT_EQ(pc::read_string(p, 80), "ABCD");
    EXPECT_EQ(pc::peek8(p + 5), 'x');
    EXPECT_EQ(pc::read_string(p, 2), "AB");
}

// A reset leaves every byte of the real memory zero, pages and their edges alike, and the
// memory in use afterwards.
TEST(RealMemory, AResetLeavesEveryByteZero) {
    fresh();
    const uint32_t addresses[] = {0x00000, 0x00007, 0x00FFF, 0x01000, 0x12345, 0x9FFFF, 0xB0000, 0xFFFF8, 0xFFFFF};
    for (uint32_t a : addresses) pc::poke8(pc::FarPtr{uint16_t(a & 0xF), uint16_t(a >> 4)}, 0xA5);
    pc::reset_machine();
    for (uint32_t a : addresses) {
        SCOPED_TRACE(a);
        pc::FarPtr p{uint16_t(a & 0xF), uint16_t(a >> 4)};
        EXPECT_EQ(pc::peek8(p), 0);
        pc::poke8(p, 0x5A);
        EXPECT_EQ(pc::peek8(p), 0x5A);
    }
    pc::reset_machine();
}

// The region's descriptor that create_region gives may be closed by its caller and its number
// given to another file: a reset never touches that file.
TEST(RealMemory, AResetLeavesAFileOnTheRegionsOldDescriptorAlone) {
    int region = pc::create_region();
    ASSERT_GE(region, 0);
    ASSERT_EQ(close(region), 0);
    char name[] = "/tmp/molhost-pc-memory-XXXXXX";
    int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    // The other file on the region's old number.
    const int other = region;
    if (file != other) {
        ASSERT_EQ(dup2(file, other), other);
        close(file);
    }
    const std::string text(8192, 'x');
    ASSERT_EQ(write(other, text.data(), text.size()), ssize_t(text.size()));
    pc::poke8({0x0000, 0x1000}, 0xA5);
    pc::reset_machine();
    EXPECT_EQ(pc::peek8({0x0000, 0x1000}), 0);
    std::string back(text.size(), '\0');
    ASSERT_EQ(pread(other, back.data(), back.size(), 0), ssize_t(back.size()));
    EXPECT_EQ(back, text);
    close(other);
}

TEST(ProgramMemory, StackFramesReleaseTheirPushesAndDataStays) {
    fresh();
    pc::FarPtr d = pc::data_alloc(67);
    EXPECT_EQ(d.seg, pc::PROGRAM_DATA_SEG);
    pc::FarPtr first;
    {
        pc::StackFrame f;
        first = f.push(46);
        pc::StackFrame g;
        EXPECT_NE(g.push(2), first);
    }
    pc::StackFrame again;
    EXPECT_EQ(again.push(46), first);
    EXPECT_NE(pc::data_alloc(2), d);
}

TEST(EgaAdapter, ReadsLoadLatchesAndWritesCombineMaskAndLatches) {
    fresh();
    const pc::FarPtr byte{0x0010, pc::VIDEO_SEG};
    for (int p = 0; p < 4; ++p) pc::set_ega_plane_byte(p, 0x10, uint8_t(0x11 << p));  // a different byte in every plane
    pc::outb(pc::EGA_GC_INDEX, pc::GC_BIT_MASK);
    pc::outb(pc::EGA_GC_DATA, 0x0F);
    pc::outb(pc::EGA_SEQ_INDEX, pc::SEQ_MAP_MASK);
    pc::outb(pc::EGA_SEQ_DATA, 0x05);  // planes 0 and 2
    (void)pc::peek8(byte);
    pc::poke8(byte, 0xFF);
    EXPECT_EQ(pc::ega_plane_byte(0, 0x10), 0x1F);  // high nibble from the latch, low from the value
    EXPECT_EQ(pc::ega_plane_byte(1, 0x10), 0x22);  // not enabled
    EXPECT_EQ(pc::ega_plane_byte(2, 0x10), 0x4F);
    EXPECT_EQ(pc::ega_plane_byte(3, 0x10), 0x88);
    EXPECT_EQ(pc::ega_map_mask(), 0x05);
    EXPECT_EQ(pc::ega_bit_mask(), 0x0F);
}

TEST(EgaAdapter, PixelsOfBothPagesAndPlaneOffsetsWrapAt64K) {
    fresh();
    pc::set_ega_plane_byte(0, 0x8000 + 349 * 80, 0x80);  // page 1, bottom row, x = 0
    pc::set_ega_plane_byte(3, 0x8000 + 349 * 80, 0x80);
    EXPECT_EQ(pc::ega_pixel(1, 0, 349), 9);
    EXPECT_EQ(pc::ega_pixel(0, 0, 349), 0);
    pc::set_ega_plane_byte(2, 0x10005, 0x01);  // wraps to offset 5
    EXPECT_EQ(pc::ega_plane_byte(2, 5), 0x01);
    EXPECT_EQ(pc::ega_pixel(0, 47, 0), 4);
}

TEST(Keyboard, RingOfFifteenKeysInOrder) {
    fresh();
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc::keyboard_push(uint8_t('a' + i), 0));
    EXPECT_FALSE(pc::keyboard_push('z', 0));  // full: one word stays free
    uint16_t k = 0;
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(pc::keyboard_pop(k));
        EXPECT_EQ(k & 0xFF, 'a' + i);
    }
    EXPECT_FALSE(pc::keyboard_pop(k));
    EXPECT_TRUE(pc::keyboard_push('q', 0x10));  // wrapped round the ring
    EXPECT_EQ(pc::peek16({0x001C, 0x0040}), 0x001E);
}

TEST(Keyboard, DirectConsoleInputGivesTheZeroByteThenTheScanCode) {
    fresh();
    pc::keyboard_push('Q', 0x10);
    pc::keyboard_push(0, 0x51);  // PgDn
    pc::keyboard_push('x', 0x2D);
    EXPECT_EQ(pc::dos::direct_console_input(), 'Q');
    EXPECT_EQ(pc::dos::direct_console_input(), 0);
    EXPECT_EQ(pc::dos::direct_console_input(), 0x51);
    EXPECT_EQ(pc::dos::direct_console_input_wait(), 'x');
    EXPECT_EQ(pc::dos::direct_console_input(), -1);
}

TEST(Ports, TraceRecordsEveryAccessAndAnOpenBusReadsOnes) {
    fresh();
    pc::clear_port_trace();
    pc::set_port_trace(true);
    pc::outb(0x3C4, 0x02);
    uint8_t v = pc::inb(0x2A0);
    pc::set_port_trace(false);
    EXPECT_EQ(v, 0xFF);
    EXPECT_EQ(pc::port_trace(), "OUT 3C4 02\nIN 2A0 FF\n");
}

}  // namespace
