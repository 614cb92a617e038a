// The state of the two serial ports and the interrupt controller that lives in the shared
// region (so that a child sees the host's machine settings), and the hooks the port bus calls.
#pragma once

#include <cstdint>

namespace pc::detail {

constexpr int SERIAL_PORTS = 2;
constexpr int SERIAL_PATH_SIZE = 256;

struct UartRegisters {
    uint8_t divisor_low, divisor_high;
    uint8_t interrupt_enable;
    uint8_t line_control;
    uint8_t modem_control;
    uint8_t line_status;
    uint8_t receive_buffer;
    uint8_t scratch;
    uint8_t thr_empty_pending;  // the THR-empty interrupt condition, cleared by IIR read or THR write
    uint8_t interrupt_line;     // the level the UART drives towards the 8259 (after OUT2)
};

struct SerialLineSetting {
    uint8_t line;  // SerialLine
    uint8_t keep_rate;
    uint8_t reserved[2];
    uint32_t power_on_rate;
    char path[SERIAL_PATH_SIZE];
};

struct PicState {
    uint8_t mask;
    uint8_t request;     // IRR: lines raised, not yet taken
    uint8_t in_service;  // ISR: taken, no end of interrupt yet
    uint8_t reserved;
};

// What has gone over a line since the machine was reset, kept where the host can watch it
// while a child runs: the count is stored after the byte, so a reader that takes the count
// first finds every byte before it in the tail (unless the tail has been written round since).
constexpr int LINE_TAIL_SIZE = 4096;
struct LineCounters {
    uint64_t sent;       // bytes the line's far side took
    uint64_t lost;       // bytes that left the UART for a line that had hung up or never opened
    uint32_t hung_up;    // 1 once the device hung up (or failed) while the program used it
    uint32_t reserved;
    uint8_t tail[LINE_TAIL_SIZE];  // the byte sent as number n (from 0) is at tail[n % size]
};

struct SerialState {
    SerialLineSetting setting[SERIAL_PORTS];
    UartRegisters uart[SERIAL_PORTS];
    PicState pic;
    LineCounters counters[SERIAL_PORTS];
};

// Port bus hooks: base 3F8h (index 0) or 2F8h (index 1), register 0..7.
void uart_port_write(int index, uint8_t reg, uint8_t value);
uint8_t uart_port_read(int index, uint8_t reg);
void pic_port_write(uint16_t port, uint8_t value);
uint8_t pic_port_read(uint16_t port);
// Power-on state of the ports and the controller (settings kept).
void serial_reset();
// A polling loop waits: sleeps until the transmitter's byte is due, input comes on an open
// line, or the host's channel hangs up (then the program ends), at most a tenth of a second.
// Returns at once when no OS line is open.
void serial_idle_wait();
// The program ends: what is in the transmitters goes out before the lines close.
void serial_program_end();

}  // namespace pc::detail
