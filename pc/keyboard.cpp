// The BIOS keyboard buffer in the BIOS data area: a ring of 16 words (15 usable) at
// 0040:001Eh..003Dh, with the head (next key to take) at 0040:001Ah and the tail (next free
// place) at 0040:001Ch, both as offsets from segment 0040h.
#include "pc/internal.h"

namespace pc {
namespace {

constexpr FarPtr HEAD{0x001A, BIOS_DATA_SEG};
constexpr FarPtr TAIL{0x001C, BIOS_DATA_SEG};
constexpr uint16_t BUFFER_FIRST = 0x001E;
constexpr uint16_t BUFFER_END = 0x003E;

uint16_t next(uint16_t at) { return at + 2 >= BUFFER_END ? BUFFER_FIRST : uint16_t(at + 2); }

}  // namespace

bool keyboard_push(uint8_t ascii, uint8_t scan) {
    uint16_t tail = peek16(TAIL);
    if (tail < BUFFER_FIRST || tail >= BUFFER_END) tail = BUFFER_FIRST;
    if (next(tail) == peek16(HEAD)) return false;
    poke16(FarPtr{tail, BIOS_DATA_SEG}, uint16_t(scan << 8 | ascii));
    poke16(TAIL, next(tail));
    return true;
}

bool keyboard_pop(uint16_t& key) {
    uint16_t head = peek16(HEAD);
    if (head == peek16(TAIL)) return false;
    key = peek16(FarPtr{head, BIOS_DATA_SEG});
    poke16(HEAD, next(head));
    return true;
}

bool keyboard_empty() { return peek16(HEAD) == peek16(TAIL); }

void keyboard_clear() {
    poke16(HEAD, BUFFER_FIRST);
    poke16(TAIL, BUFFER_FIRST);
    detail::region().dos.has_pending_scan = 0;
}

}  // namespace pc
