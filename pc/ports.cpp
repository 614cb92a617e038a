// The I/O port bus and the CPU's interrupt flag. Devices see port accesses here; pending
// interrupts are delivered after each access and at idle(), the only moments at which a
// handler could be observed to run.
#include "pc/internal.h"

#include <cstdio>

namespace pc {
namespace {

bool g_interrupt_flag = true;
bool g_trace_on = false;
std::string g_trace;

void trace(const char* dir, uint16_t port, uint8_t value) {
    char line[24];
    std::snprintf(line, sizeof line, "%s %03X %02X\n", dir, port, value);
    g_trace += line;
}

}  // namespace

void outb(uint16_t port, uint8_t value) {
    if (g_trace_on) trace("OUT", port, value);
    switch (port) {
    case EGA_SEQ_INDEX:
    case EGA_SEQ_DATA:
    case EGA_GC_INDEX:
    case EGA_GC_DATA:
        detail::ega_port_write(port, value);
        break;
    case PIC_COMMAND:
    case PIC_MASK:
        detail::pic_port_write(port, value);
        break;
    default:
        if (port >= COM1_BASE && port < COM1_BASE + 8) detail::uart_port_write(0, uint8_t(port - COM1_BASE), value);
        else if (port >= COM2_BASE && port < COM2_BASE + 8) detail::uart_port_write(1, uint8_t(port - COM2_BASE), value);
        break;  // no device: the write vanishes
    }
    detail::deliver_interrupts();
}

uint8_t inb(uint16_t port) {
    uint8_t value = 0xFF;  // an open bus reads all ones
    switch (port) {
    case EGA_SEQ_INDEX:
    case EGA_SEQ_DATA:
    case EGA_GC_INDEX:
    case EGA_GC_DATA:
        value = detail::ega_port_read(port);
        break;
    case PIC_COMMAND:
    case PIC_MASK:
        value = detail::pic_port_read(port);
        break;
    default:
        if (port >= COM1_BASE && port < COM1_BASE + 8) value = detail::uart_port_read(0, uint8_t(port - COM1_BASE));
        else if (port >= COM2_BASE && port < COM2_BASE + 8) value = detail::uart_port_read(1, uint8_t(port - COM2_BASE));
        break;
    }
    if (g_trace_on) trace("IN", port, value);
    detail::deliver_interrupts();
    return value;
}

void cli() { g_interrupt_flag = false; }
void sti() { g_interrupt_flag = true; }
bool interrupts_enabled() { return g_interrupt_flag; }

// What is pending is delivered first; the wait returns at once when anything still waits to be
// taken, and what came during it is delivered before the loop looks again.
void idle() {
    detail::deliver_interrupts();
    detail::serial_idle_wait();
    detail::deliver_interrupts();
}

void set_port_trace(bool on) { g_trace_on = on; }
const std::string& port_trace() { return g_trace; }
void clear_port_trace() { g_trace.clear(); }


}  // namespace pc
