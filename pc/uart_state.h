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

struct SerialState {
    SerialLineSetting setting[SERIAL_PORTS];
    UartRegisters uart[SERIAL_PORTS];
    PicState pic;
};

// Port bus hooks: base 3F8h (index 0) or 2F8h (index 1), register 0..7.
void uart_port_write(int index, uint8_t reg, uint8_t value);
uint8_t uart_port_read(int index, uint8_t reg);
void pic_port_write(uint16_t port, uint8_t value);
uint8_t pic_port_read(uint16_t port);
// Power-on state of the ports and the controller (settings kept).
void serial_reset();
// A polling loop waits: lets the OS side of an open line make progress for a moment.
void serial_idle_wait();

}  // namespace pc::detail
