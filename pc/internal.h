// The stand-in PC's shared region and the device hooks the rooms of pc/ share.
#pragma once

#include "pc/pc.h"
#include "pc/uart_state.h"  // SerialState: the serial ports and the interrupt controller

namespace pc::detail {

constexpr uint32_t REGION_MAGIC = 0x50434D53;  // "SMCP"

struct EgaState {
    uint8_t planes[4][EGA_PLANE_SIZE];
    uint8_t latch[4];
    uint8_t seq_index;
    uint8_t seq[8];
    uint8_t gc_index;
    uint8_t gc[16];
};

struct DosState {
    uint8_t current_drive;
    uint8_t pending_scan;      // scan code of a special key whose 0 byte was delivered
    uint8_t has_pending_scan;
    uint8_t reserved;
    char directory[dos::MAX_DRIVES][dos::MAX_DIRECTORY];  // DOS form, no leading backslash
    char root[dos::MAX_DRIVES][1024];                     // host directory, "" = no drive
    // A file the host supplies where its directory has none of that name (dos::supply_file):
    // the host path it stands at, "" = none, and its text.
    char supplied_path[1024 + 16];
    char supplied_text[dos::MAX_SUPPLIED_TEXT];
    uint32_t supplied_size;
};

struct SharedRegion {
    uint32_t magic;
    uint32_t size;
    uint8_t memory[REAL_MEMORY_SIZE];
    EgaState ega;
    DosState dos;
    SerialState serial;
};

SharedRegion& region();

// EGA video memory window (offset 0..FFFFh of segment A000h).
uint8_t ega_read(uint32_t offset);
void ega_write(uint32_t offset, uint8_t value);
void ega_port_write(uint16_t port, uint8_t value);
uint8_t ega_port_read(uint16_t port);
void ega_reset();            // planes and registers
void ega_reset_registers();  // the registers and latches alone, as after mode 10h

// Devices that raise interrupts are polled here (port accesses and idle()).
void deliver_interrupts();

// The child's end of the request channel, or -1 in a process that was not started by the host.
int host_channel_fd();
// The host has gone (its end of the channel hung up): nothing is left to serve the program, so
// it ends with one line on stderr.
[[noreturn]] void host_gone();

}  // namespace pc::detail
