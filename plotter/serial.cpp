// The serial port driver of the plotter: a port layer that opens, closes and writes to COM1 or
// COM2, over a UART layer that programs the 8250, installs its own receive interrupt handler
// on the 8259, keeps received bytes in a ring, honours the plotter's Xon/Xoff and sends Xoff
// itself when many bytes have come in. Output is polled; only reception is interrupt-driven.
#include "pc/pc.h"
#include "plotter/internal.h"
#include "plotter/plotter.h"

int16_t open_port = 0;
pc::FarPtr saved_vector{};
uint8_t receive_ring[RECEIVE_RING_SIZE];
uint16_t ring_head = 0;
int16_t remote_xoff = 0;

namespace {

// The constants that tell the two ports apart.
struct com_port {
    uint16_t base;
    uint8_t vector;
    uint8_t mask_and;  // clears the port's bit in the 8259 mask
    uint8_t eoi;       // specific end of interrupt for its level
};

constexpr com_port COM1 = {pc::COM1_BASE, 0x0C, 0xEF, 0x64};  // IRQ 4
constexpr com_port COM2 = {pc::COM2_BASE, 0x0B, 0xF7, 0x63};  // IRQ 3

constexpr uint8_t RECEIVED_DATA_ONLY = pc::IER_RECEIVED_DATA;
constexpr uint8_t DTR_RTS_OUT2 = pc::MCR_DTR | pc::MCR_RTS | pc::MCR_OUT2;  // 0Bh

struct rate_entry {
    uint16_t rate;
    uint16_t divisor;
};
constexpr rate_entry rate_table[] = {{300, 384},   {600, 192},   {1200, 96},   {2400, 48},
                                     {4800, 24},   {9600, 12},   {19200, 6},   {38400, 3}};
constexpr int16_t KEEP_RATE = -1;

void com_open(const com_port& port, void (*handler)(), int16_t rate_index, int16_t data_bits, uint8_t parity_bits) {
    remote_xoff = 0;
    pc::cli();
    saved_vector = pc::get_interrupt_vector(port.vector);
    pc::set_interrupt_vector(port.vector, pc::interrupt_handler_address(handler));
    pc::outb(pc::PIC_MASK, pc::inb(pc::PIC_MASK) & port.mask_and);
    uint8_t line_control = uint8_t((data_bits - 5) | parity_bits);
    pc::outb(port.base + pc::UART_LINE_CONTROL, line_control);
    pc::outb(port.base + pc::UART_INTERRUPT_ENABLE, RECEIVED_DATA_ONLY);
    pc::outb(port.base + pc::UART_MODEM_CONTROL, DTR_RTS_OUT2);
    pc::inb(port.base + pc::UART_DATA);  // a byte that may be waiting is dropped
    if (rate_index != KEEP_RATE) {
        uint16_t divisor = rate_table[rate_index].divisor;
        pc::outb(port.base + pc::UART_LINE_CONTROL, line_control | pc::LCR_DIVISOR_LATCH_ACCESS);
        pc::outb(port.base + pc::UART_DATA, uint8_t(divisor));
        pc::outb(port.base + pc::UART_INTERRUPT_ENABLE, uint8_t(divisor >> 8));
        pc::outb(port.base + pc::UART_LINE_CONTROL, line_control);
    }
    pc::sti();
}

void com_close(const com_port& port) {
    pc::outb(port.base + pc::UART_LINE_CONTROL,
             pc::inb(port.base + pc::UART_LINE_CONTROL) & uint8_t(~pc::LCR_DIVISOR_LATCH_ACCESS));
    pc::outb(port.base + pc::UART_INTERRUPT_ENABLE, 0x00);
    pc::cli();
    pc::set_interrupt_vector(port.vector, saved_vector);
    pc::sti();
}

// Waits for an empty holding register, then writes. The empty test and the write run with
// interrupts off, so the handler's own Xoff can never land between them and be overwritten;
// the first test runs with them on, so the handler is served while the main line waits.
void com_put(const com_port& port, uint8_t byte) {
    bool enabled = pc::interrupts_enabled();
    for (;;) {
        if (!(pc::inb(port.base + pc::UART_LINE_STATUS) & pc::LSR_THR_EMPTY)) continue;
        pc::cli();
        if (pc::inb(port.base + pc::UART_LINE_STATUS) & pc::LSR_THR_EMPTY) {
            pc::outb(port.base + pc::UART_DATA, byte);
            if (enabled) pc::sti();
            return;
        }
        if (enabled) pc::sti();
    }
}

// One byte per interrupt; the flow-control bytes are never stored.
void com_interrupt(const com_port& port) {
    pc::sti();  // the timer and other devices are served while this runs
    uint8_t status = pc::inb(port.base + pc::UART_LINE_STATUS);
    if (status & pc::LSR_DATA_READY) {
        uint8_t byte = pc::inb(port.base + pc::UART_DATA);
        if (byte == XON) {
            remote_xoff = 0;
        } else if (byte == XOFF) {
            remote_xoff = 1;
        } else {
            receive_ring[ring_head] = byte;
            ring_head = uint16_t((ring_head + 1) % RECEIVE_RING_SIZE);
            if (ring_head == XOFF_RING_POSITION) com_put(port, XOFF);
        }
    }
    pc::outb(pc::PIC_COMMAND, port.eoi);
}

}  // namespace

void com1_open(int16_t rate_index, int16_t data_bits, uint8_t parity_bits) {
    com_open(COM1, com1_interrupt, rate_index, data_bits, parity_bits);
}
void com1_close() { com_close(COM1); }
void com1_put(uint8_t byte) { com_put(COM1, byte); }
int16_t com1_remote_stopped() { return remote_xoff; }
void com1_interrupt() { com_interrupt(COM1); }

void com2_open(int16_t rate_index, int16_t data_bits, uint8_t parity_bits) {
    com_open(COM2, com2_interrupt, rate_index, data_bits, parity_bits);
}
void com2_close() { com_close(COM2); }
void com2_put(uint8_t byte) { com_put(COM2, byte); }
int16_t com2_remote_stopped() { return remote_xoff; }
void com2_interrupt() { com_interrupt(COM2); }

int16_t plot_port_open(int16_t port, uint16_t rate, int16_t data_bits, char parity) {
    int16_t rate_index = KEEP_RATE;
    if (rate != 0) {
        for (int16_t i = 0; i < int16_t(sizeof rate_table / sizeof rate_table[0]); ++i) {
            if (rate_table[i].rate == rate) {
                rate_index = i;
                break;
            }
        }
        if (rate_index == KEEP_RATE) return -1;
    }
    if (data_bits != 7 && data_bits != 8) return -3;
    uint8_t parity_bits = 0x00;
    if (parity == 'E' || parity == 'e') parity_bits = 0x18;
    else if (parity == 'O' || parity == 'o') parity_bits = 0x08;
    // The port recorded last is closed first, also when it is closed already, so the handler is
    // never installed twice and saved_vector holds what was there before the driver.
    if (open_port != 0) {
        if (open_port == 1) com1_close();
        else com2_close();
    }
    if (port == 1) {
        com1_open(rate_index, data_bits, parity_bits);
        open_port = 1;
    } else {
        com2_open(rate_index, data_bits, parity_bits);
        open_port = 2;
    }
    return 0;
}

void plot_port_close() {
    if (open_port == 1) com1_close();
    else if (open_port == 2) com2_close();
}

void plot_port_send_string(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (open_port == 0) continue;  // no port: the characters are dropped
        // Held for as long as the plotter has sent Xoff, without limit.
        while ((open_port == 1 ? com1_remote_stopped() : com2_remote_stopped()) == 1) pc::idle();
        if (open_port == 1) com1_put(uint8_t(*p));
        else com2_put(uint8_t(*p));
    }
}

void serial_reset() {
    open_port = 0;
    saved_vector = {};
    for (auto& b : receive_ring) b = 0;
    ring_head = 0;
    remote_xoff = 0;
}
