// The EGA adapter: four 64 KiB planes, the four latches, the sequencer's map mask and the
// graphics controller's bit mask, as the BIOS leaves them after mode 10h.
#include "pc/internal.h"

#include <cstddef>
#include <cstring>

namespace pc {
namespace {

detail::EgaState& ega() { return detail::region().ega; }

constexpr uint8_t GC_READ_MAP_SELECT = 4;

}  // namespace

void detail::ega_reset() {
    std::memset(ega().planes, 0, sizeof ega().planes);
    ega_reset_registers();
}

void detail::ega_reset_registers() {
    auto& e = ega();
    // Everything after the planes.
    static_assert(offsetof(EgaState, planes) == 0);
    std::memset(reinterpret_cast<uint8_t*>(&e) + sizeof e.planes, 0, sizeof e - sizeof e.planes);
    e.seq[SEQ_MAP_MASK] = 0x0F;
    e.gc[GC_BIT_MASK] = 0xFF;
}

// A read loads all four latches and gives the plane that the read map select names.
uint8_t detail::ega_read(uint32_t offset) {
    auto& e = ega();
    offset &= EGA_PLANE_SIZE - 1;
    for (int p = 0; p < 4; ++p) e.latch[p] = e.planes[p][offset];
    return e.latch[e.gc[GC_READ_MAP_SELECT] & 3];
}

// Write mode 0, replace, no rotation, set/reset off: the bits the bit mask selects come from
// the value, the others from the latches, in every plane the map mask enables.
void detail::ega_write(uint32_t offset, uint8_t value) {
    auto& e = ega();
    offset &= EGA_PLANE_SIZE - 1;
    uint8_t mask = e.gc[GC_BIT_MASK];
    uint8_t planes = e.seq[SEQ_MAP_MASK];
    for (int p = 0; p < 4; ++p) {
        if (planes & (1u << p)) e.planes[p][offset] = uint8_t((value & mask) | (e.latch[p] & ~mask));
    }
}

void detail::ega_port_write(uint16_t port, uint8_t value) {
    auto& e = ega();
    switch (port) {
    case EGA_SEQ_INDEX: e.seq_index = value & 7; break;
    case EGA_SEQ_DATA: e.seq[e.seq_index & 7] = value; break;
    case EGA_GC_INDEX: e.gc_index = value & 15; break;
    case EGA_GC_DATA: e.gc[e.gc_index & 15] = value; break;
    default: break;
    }
}

uint8_t detail::ega_port_read(uint16_t port) {
    auto& e = ega();
    switch (port) {
    case EGA_SEQ_INDEX: return e.seq_index;
    case EGA_SEQ_DATA: return e.seq[e.seq_index & 7];
    case EGA_GC_INDEX: return e.gc_index;
    case EGA_GC_DATA: return e.gc[e.gc_index & 15];
    default: return 0xFF;
    }
}

uint8_t ega_plane_byte(int plane, uint32_t offset) { return ega().planes[plane & 3][offset & (EGA_PLANE_SIZE - 1)]; }
void set_ega_plane_byte(int plane, uint32_t offset, uint8_t value) { ega().planes[plane & 3][offset & (EGA_PLANE_SIZE - 1)] = value; }

uint8_t ega_pixel(int page, int x, int row) {
    uint32_t offset = (uint32_t(row) * 80 + uint32_t(x) / 8 + (page & 1 ? 0x8000u : 0u)) & 0xFFFF;
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    uint8_t colour = 0;
    for (int p = 0; p < 4; ++p) {
        if (ega().planes[p][offset] & bit) colour |= uint8_t(1u << p);
    }
    return colour;
}

uint8_t ega_map_mask() { return ega().seq[SEQ_MAP_MASK]; }

EgaView ega_view() {
    auto& e = ega();
    return {e.planes, e.latch, e.seq, e.gc, &e.seq_index, &e.gc_index};
}
uint8_t ega_bit_mask() { return ega().gc[GC_BIT_MASK]; }

}  // namespace pc
