// The serial ports and the interrupt controller of the stand-in PC: two 8250 UARTs, each
// behind a line back-end (none, an OS serial device or pty through termios, an in-memory peer),
// the 8259's mask, request and in-service registers, and the delivery of hardware interrupts to
// the handler whose far address stands in the vector table.
//
// Every change of a UART's state goes through update_interrupt_line, which decides the level of
// the UART's interrupt output. The 8259 latches a rising level as a request; a request whose
// level falls again before it is taken is forgotten, as the 8259 needs the line held until the
// processor acknowledges it.
#include "pc/internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace pc {
namespace {

using detail::SERIAL_PORTS;

detail::SerialState& state() { return detail::region().serial; }

// What this process holds of each line: the OS descriptor, the byte on the wire, the peer.
struct LineRuntime {
    int fd = -1;
    int pty_slave_fd = -1;  // kept open so that the pty lives while its user reconnects
    bool open_failed = false;
    bool termios_dirty = true;
    bool hung_up = false;       // the device hung up: it is not listened to or written again
    termios saved{};            // the device's settings when the line opened, put back at close
    bool have_saved = false;
    bool tx_busy = false;
    bool tx_refused = false;    // the byte's time is over but the OS had no room for it yet
    uint8_t tx_byte = 0;
    uint64_t tx_done_ns = 0;
    uint64_t empty_since_ns = 0;  // when the last byte left the transmitter (0: none yet)
    uint64_t wake_lag_ns = 0;     // how late this process woke from its last wait for a byte
    uint64_t last_receive_poll_ns = 0;
    std::string pty_path;
    std::string peer_received;
    std::string peer_to_send;
    size_t peer_next = 0;
    SerialPeerHook peer_hook;
};

LineRuntime g_line[SERIAL_PORTS];
std::vector<InterruptHandler> g_handlers;
int g_depth = 0;
SerialOs g_os = serial_os_real();

constexpr uint64_t RECEIVE_POLL_NS = 20000;  // how often an OS line is asked for input
constexpr uint64_t IDLE_WAIT_NS = 100000000;  // the longest sleep of a loop that waits
constexpr int CLOSE_TRIES = 20;               // tenths of a second the OS is given for a last byte
constexpr uint64_t WAKE_LAG_CHARACTERS = 4;   // the most a late wake may be made up for

int irq_of(int index) { return index == 0 ? 4 : 3; }

SerialLine line_of(int index) { return SerialLine(state().setting[index].line); }

uint32_t divisor_of(const detail::UartRegisters& u) {
    uint32_t d = uint32_t(u.divisor_high) << 8 | u.divisor_low;
    return d == 0 ? 0x10000 : d;
}

// Start bit, data bits, parity bit and stop bits of one character.
uint32_t bits_per_character(const detail::UartRegisters& u) {
    uint32_t bits = 1 + 5 + (u.line_control & LCR_WORD_LENGTH);
    if (u.line_control & LCR_PARITY_ENABLE) bits += 1;
    bits += (u.line_control & LCR_TWO_STOP_BITS) ? 2 : 1;
    return bits;
}

uint64_t character_time_ns(const detail::UartRegisters& u) {
    return uint64_t(bits_per_character(u)) * divisor_of(u) * 1000000000ull / UART_CLOCK_RATE;
}

// The counters the host watches, in the shared region.
detail::LineCounters& counters(int index) { return state().counters[index]; }

void count_sent(int index, uint8_t byte) {
    auto& c = counters(index);
    std::atomic_ref<uint64_t> sent(c.sent);
    uint64_t n = sent.load(std::memory_order_relaxed);
    c.tail[n % detail::LINE_TAIL_SIZE] = byte;
    sent.store(n + 1, std::memory_order_release);
}

void count_lost(int index) { std::atomic_ref<uint64_t>(counters(index).lost).fetch_add(1, std::memory_order_relaxed); }

void note_hang_up(int index) {
    g_line[index].hung_up = true;
    std::atomic_ref<uint32_t>(counters(index).hung_up).store(1, std::memory_order_release);
}

// Hang-up, I/O error, a device that went: every error but a wait for room or a signal.
bool is_hang_up(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

// The level of the UART's interrupt output, recomputed after every change of its state.
void update_interrupt_line(int index) {
    auto& u = state().uart[index];
    auto& pic = state().pic;
    bool received = (u.interrupt_enable & IER_RECEIVED_DATA) && (u.line_status & LSR_DATA_READY);
    bool thr_empty = (u.interrupt_enable & IER_THR_EMPTY) && u.thr_empty_pending;
    bool level = (u.modem_control & MCR_OUT2) && (received || thr_empty);
    uint8_t bit = uint8_t(1u << irq_of(index));
    if (level && !u.interrupt_line) pic.request |= bit;
    if (!level) pic.request &= uint8_t(~bit);
    u.interrupt_line = level;
}

// ---------------------------------------------------------------------------------------------
// OS lines

speed_t speed_for(uint32_t rate) {
    struct Entry {
        uint32_t rate;
        speed_t speed;
    };
    static const Entry table[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},
                                  {150, B150},     {200, B200},     {300, B300},     {600, B600},
                                  {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
                                  {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                                  {115200, B115200}};
    const Entry* best = &table[0];
    for (const auto& e : table) {
        uint32_t d = e.rate > rate ? e.rate - rate : rate - e.rate;
        uint32_t b = best->rate > rate ? best->rate - rate : rate - best->rate;
        if (d < b) best = &e;
    }
    return best->speed;
}

// Raw line: data bits and parity from the line control register, the rate from the divisor
// latch unless the setting keeps the device's own, and no flow control by the OS: the program
// does its own Xon/Xoff.
void apply_termios(int index) {
    auto& rt = g_line[index];
    rt.termios_dirty = false;
    if (rt.fd < 0) return;
    const auto& u = state().uart[index];
    termios t{};
    if (g_os.tcgetattr(rt.fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[u.line_control & LCR_WORD_LENGTH] | CLOCAL | CREAD;
    if (u.line_control & LCR_PARITY_ENABLE) {
        t.c_cflag |= PARENB;
        if (!(u.line_control & LCR_EVEN_PARITY)) t.c_cflag |= PARODD;
    }
    if (u.line_control & LCR_TWO_STOP_BITS) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (!state().setting[index].keep_rate) {
        speed_t s = speed_for(UART_CLOCK_RATE / divisor_of(u));
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    while (g_os.tcsetattr(rt.fd, TCSANOW, &t) != 0 && errno == EINTR) {
    }
}

// Opens the OS side of a line at its first use.
bool ensure_open(int index) {
    auto& rt = g_line[index];
    if (rt.fd >= 0) return true;
    if (rt.open_failed) return false;
    SerialLine line = line_of(index);
    if (line == SerialLine::DEVICE) {
        const char* path = state().setting[index].path;
        for (;;) {
            rt.fd = g_os.open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (rt.fd >= 0 || errno != EINTR) break;
        }
        if (rt.fd < 0) {
            std::fprintf(stderr, "stand-in PC: COM%d: cannot open %s: %s; the line stays silent\n", index + 1, path,
                         std::strerror(errno));
        }
    } else if (line == SerialLine::PTY) {
        char slave[128] = {};
        rt.fd = g_os.open_pty(slave, sizeof slave);
        if (rt.fd >= 0) {
            rt.pty_path = slave;
            rt.pty_slave_fd = g_os.open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK);
            std::fprintf(stderr, "stand-in PC: COM%d is on the pseudo-terminal %s\n", index + 1, slave);
        } else {
            std::fprintf(stderr, "stand-in PC: COM%d: cannot make a pseudo-terminal; the line stays silent\n",
                         index + 1);
        }
    } else {
        return false;
    }
    if (rt.fd < 0) {
        rt.open_failed = true;
        return false;
    }
    rt.have_saved = line == SerialLine::DEVICE && g_os.tcgetattr(rt.fd, &rt.saved) == 0;
    rt.hung_up = false;
    rt.termios_dirty = true;
    return true;
}

// One byte leaves the wire to the line's far side. False while an OS device cannot take it yet
// (its buffer full): the byte stays in the transmitter until it can.
bool line_accept(int index, uint8_t byte) {
    auto& rt = g_line[index];
    switch (line_of(index)) {
    case SerialLine::MEMORY:
        rt.peer_received.push_back(char(byte));
        count_sent(index, byte);
        if (rt.peer_hook) rt.peer_hook(byte);
        return true;
    case SerialLine::DEVICE:
    case SerialLine::PTY: {
        // A device that is not there, or has hung up, takes everything and delivers nothing.
        if (!ensure_open(index) || rt.hung_up) {
            count_lost(index);
            return true;
        }
        if (rt.termios_dirty) apply_termios(index);
        for (;;) {
            long w = g_os.write(rt.fd, &byte, 1);
            if (w == 1) {
                count_sent(index, byte);
                return true;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w == 0 || !is_hang_up(errno)) return false;
            note_hang_up(index);
            count_lost(index);
            return true;
        }
    }
    case SerialLine::NONE:
        count_sent(index, byte);
        return true;
    }
    return true;
}

// One byte from the line's far side, or -1.
int line_fetch(int index) {
    auto& rt = g_line[index];
    switch (line_of(index)) {
    case SerialLine::MEMORY:
        if (rt.peer_next < rt.peer_to_send.size()) return uint8_t(rt.peer_to_send[rt.peer_next++]);
        return -1;
    case SerialLine::DEVICE:
    case SerialLine::PTY: {
        if (rt.fd < 0 || rt.hung_up) return -1;  // only a line the program has touched is listened to
        uint64_t now = g_os.now_ns();
        if (now - rt.last_receive_poll_ns < RECEIVE_POLL_NS) return -1;
        rt.last_receive_poll_ns = now;
        if (rt.termios_dirty) apply_termios(index);
        uint8_t b = 0;
        for (;;) {
            long r = g_os.read(rt.fd, &b, 1);
            if (r == 1) return b;
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && is_hang_up(errno)) note_hang_up(index);
            return -1;
        }
    }
    case SerialLine::NONE:
        return -1;
    }
    return -1;
}

// The byte in the transmitter leaves when its time on the wire is over.
void advance_transmitter(int index) {
    auto& rt = g_line[index];
    if (!rt.tx_busy) return;
    uint64_t now = g_os.now_ns();
    if (now < rt.tx_done_ns) return;
    if (!line_accept(index, rt.tx_byte)) {
        rt.tx_refused = true;
        return;
    }
    // A byte the OS had no room for held the line until now.
    rt.empty_since_ns = rt.tx_refused ? now : rt.tx_done_ns;
    rt.tx_busy = false;
    rt.tx_refused = false;
    auto& u = state().uart[index];
    u.line_status |= LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
    u.thr_empty_pending = 1;
    update_interrupt_line(index);
}

void transmit(int index, uint8_t byte) {
    auto& rt = g_line[index];
    auto& u = state().uart[index];
    uint64_t now = g_os.now_ns();
    uint64_t time = character_time_ns(u);
    // The byte follows the previous one without a gap when the program wrote it within a
    // quarter character of the moment it could see the register empty, the lateness of this
    // process's last wake from a wait for the register added: a program that waits for the
    // register keeps the line busy, and how late the scheduler woke it is not the wire's time.
    // The bytes after a late wake follow one another at once until the line's time has caught
    // up (a few characters at most). A delay of the program's own leaves the line idle.
    uint64_t start = now;
    if (!rt.tx_busy && rt.empty_since_ns != 0 && now >= rt.empty_since_ns) {
        uint64_t late = now - rt.empty_since_ns;
        if (late <= rt.wake_lag_ns + time / 4) start = rt.empty_since_ns;
        else start = now - std::min(rt.wake_lag_ns, late);  // the program's own delay is the line's idle time
        rt.wake_lag_ns = std::min(rt.wake_lag_ns, now - start);
    }
    // Written while still full, the holding register takes the new byte and the old one is lost.
    rt.tx_byte = byte;
    rt.tx_busy = true;
    rt.tx_refused = false;
    rt.tx_done_ns = start + time;
    u.line_status &= uint8_t(~(LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY));
    u.thr_empty_pending = 0;
}

void poll_receivers() {
    for (int i = 0; i < SERIAL_PORTS; ++i) {
        advance_transmitter(i);
        auto& u = state().uart[i];
        if (u.line_status & LSR_DATA_READY) continue;
        int b = line_fetch(i);
        if (b < 0) continue;
        u.receive_buffer = uint8_t(b);
        u.line_status |= LSR_DATA_READY;
        update_interrupt_line(i);
    }
}

// Sleeps up to ns, less when input comes on an open line whose receive buffer is free, room
// comes on a line whose byte the OS refused, a line hangs up, or the host's channel hangs up
// (the program then ends: its host is gone).
void wait_for_lines(uint64_t ns) {
    pollfd fds[SERIAL_PORTS + 1];
    int line_of_slot[SERIAL_PORTS + 1];
    unsigned long n = 0;
    for (int i = 0; i < SERIAL_PORTS; ++i) {
        auto& rt = g_line[i];
        if (line_of(i) == SerialLine::MEMORY && rt.peer_next < rt.peer_to_send.size()) return;
        if (rt.fd < 0 || rt.hung_up) continue;
        short events = 0;
        if (!(state().uart[i].line_status & LSR_DATA_READY)) events |= POLLIN;
        if (rt.tx_busy && rt.tx_refused) events |= POLLOUT;
        fds[n] = {rt.fd, events, 0};
        line_of_slot[n++] = i;
    }
    int channel = detail::host_channel_fd();
    if (channel >= 0) {
        fds[n] = {channel, POLLRDHUP, 0};
        line_of_slot[n++] = -1;
    }
    if (g_os.wait(fds, n, ns) <= 0) return;
    for (unsigned long k = 0; k < n; ++k) {
        if (fds[k].revents == 0) continue;
        if (line_of_slot[k] < 0) detail::host_gone();  // the host answers only what it is asked
        int i = line_of_slot[k];
        if (fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) note_hang_up(i);
        if (fds[k].revents & POLLIN) g_line[i].last_receive_poll_ns = 0;  // read at the next look
    }
}

// A read of the line status while the transmitter is busy: the program polls until the byte
// has left, so the read sleeps until then (or until something else happens on the lines).
void wait_for_transmitter(int index) {
    auto& rt = g_line[index];
    if (!rt.tx_busy) return;
    uint64_t now = g_os.now_ns();
    bool timed = !rt.tx_refused && now < rt.tx_done_ns;
    wait_for_lines(timed ? rt.tx_done_ns - now : IDLE_WAIT_NS);
    if (!timed) return;
    now = g_os.now_ns();
    uint64_t most = WAKE_LAG_CHARACTERS * character_time_ns(state().uart[index]);
    rt.wake_lag_ns = now > rt.tx_done_ns ? std::min(now - rt.tx_done_ns, most) : 0;
}

// At the close of an OS line: the byte in the transmitter leaves when its time is over, the
// OS puts its queue on the wire, and the device gets its own settings back.
void flush_line(int index) {
    auto& rt = g_line[index];
    if (rt.fd < 0) return;
    if (rt.tx_busy) {
        uint64_t now = g_os.now_ns();
        if (rt.tx_done_ns > now) g_os.wait(nullptr, 0, rt.tx_done_ns - now);
        for (int tries = 0; rt.tx_busy && tries < CLOSE_TRIES; ++tries) {
            if (line_accept(index, rt.tx_byte)) {
                rt.tx_busy = false;
            } else {
                pollfd room{rt.fd, POLLOUT, 0};
                g_os.wait(&room, 1, IDLE_WAIT_NS);
            }
        }
        if (rt.tx_busy) count_lost(index);
        rt.tx_busy = false;
        rt.tx_refused = false;
    }
    if (rt.hung_up) return;
    while (g_os.drain(rt.fd) != 0 && errno == EINTR) {
    }
    if (rt.have_saved) {
        while (g_os.tcsetattr(rt.fd, TCSANOW, &rt.saved) != 0 && errno == EINTR) {
        }
    }
}

void close_line(int index) {
    auto& rt = g_line[index];
    flush_line(index);
    if (rt.fd >= 0) g_os.close(rt.fd);
    if (rt.pty_slave_fd >= 0) g_os.close(rt.pty_slave_fd);
    rt.fd = -1;
    rt.pty_slave_fd = -1;
    rt.open_failed = false;
    rt.hung_up = false;
    rt.have_saved = false;
    rt.pty_path.clear();
}

// ---------------------------------------------------------------------------------------------
// The real OS calls

int os_open(const char* path, int flags) { return ::open(path, flags); }
int os_close(int fd) { return ::close(fd); }
long os_read(int fd, void* buffer, unsigned long n) { return long(::read(fd, buffer, n)); }
long os_write(int fd, const void* buffer, unsigned long n) { return long(::write(fd, buffer, n)); }
int os_tcgetattr(int fd, void* t) { return ::tcgetattr(fd, static_cast<termios*>(t)); }
int os_tcsetattr(int fd, int when, const void* t) { return ::tcsetattr(fd, when, static_cast<const termios*>(t)); }
int os_wait(void* pollfds, unsigned long n, uint64_t timeout_ns) {
    timespec t{time_t(timeout_ns / 1000000000ull), long(timeout_ns % 1000000000ull)};
    return ::ppoll(static_cast<pollfd*>(pollfds), nfds_t(n), &t, nullptr);
}
int os_drain(int fd) { return ::tcdrain(fd); }
int os_open_pty(char* slave_path, unsigned long path_size) {
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, slave_path, path_size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
uint64_t os_now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

}  // namespace

SerialOs serial_os_real() {
    return {os_open,     os_close,  os_read, os_write, os_tcgetattr, os_tcsetattr,
            os_open_pty, os_now_ns, os_wait, os_drain};
}
SerialOs& serial_os() { return g_os; }

// ---------------------------------------------------------------------------------------------
// Settings and the peer

void set_serial_setting(int com, const SerialSetting& setting) {
    if (com < 1 || com > SERIAL_PORTS) return;
    int i = com - 1;
    close_line(i);
    auto& s = state().setting[i];
    std::memset(&s, 0, sizeof s);
    s.line = uint8_t(setting.line);
    s.keep_rate = setting.keep_rate ? 1 : 0;
    s.power_on_rate = setting.power_on_rate;
    std::snprintf(s.path, sizeof s.path, "%s", setting.path.c_str());
    g_line[i].termios_dirty = true;
}

SerialSetting serial_setting(int com) {
    SerialSetting out;
    if (com < 1 || com > SERIAL_PORTS) return out;
    const auto& s = state().setting[com - 1];
    out.line = SerialLine(s.line);
    out.path = s.path;
    out.keep_rate = s.keep_rate != 0;
    out.power_on_rate = s.power_on_rate;
    return out;
}

void serial_close_lines() {
    for (int i = 0; i < SERIAL_PORTS; ++i) close_line(i);
}

std::string serial_pty_path(int com) {
    if (com < 1 || com > SERIAL_PORTS) return {};
    return g_line[com - 1].pty_path;
}

SerialCounters serial_counters(int com) {
    SerialCounters out;
    if (com < 1 || com > SERIAL_PORTS) return out;
    auto& c = counters(com - 1);
    out.hung_up = std::atomic_ref<uint32_t>(c.hung_up).load(std::memory_order_acquire) != 0;
    out.lost = std::atomic_ref<uint64_t>(c.lost).load(std::memory_order_relaxed);
    out.sent = std::atomic_ref<uint64_t>(c.sent).load(std::memory_order_acquire);
    return out;
}

std::string serial_sent_bytes(int com, uint64_t& from) {
    if (com < 1 || com > SERIAL_PORTS) return {};
    auto& c = counters(com - 1);
    std::atomic_ref<uint64_t> sent(c.sent);
    uint64_t end = sent.load(std::memory_order_acquire);
    uint64_t begin = std::max(from, end > uint64_t(detail::LINE_TAIL_SIZE) ? end - detail::LINE_TAIL_SIZE : 0);
    std::string out;
    for (uint64_t n = begin; n < end; ++n) out.push_back(char(c.tail[n % detail::LINE_TAIL_SIZE]));
    // Bytes that the writer may have put over while they were copied are not given.
    uint64_t now = sent.load(std::memory_order_acquire);
    uint64_t safe_from = now > uint64_t(detail::LINE_TAIL_SIZE) ? now - detail::LINE_TAIL_SIZE : 0;
    if (safe_from > begin) {
        out.erase(0, std::min<uint64_t>(out.size(), safe_from - begin));
        begin = safe_from;
    }
    from = std::max(begin, end);
    return out;
}

uint8_t uart_register(int com, uint8_t reg, bool dlab) {
    if (com < 1 || com > SERIAL_PORTS) return 0xFF;
    const auto& u = state().uart[com - 1];
    switch (reg) {
    case UART_DATA: return dlab ? u.divisor_low : u.receive_buffer;
    case UART_INTERRUPT_ENABLE: return dlab ? u.divisor_high : u.interrupt_enable;
    case UART_LINE_CONTROL: return u.line_control;
    case UART_MODEM_CONTROL: return u.modem_control;
    case UART_LINE_STATUS: return u.line_status;
    case UART_SCRATCH: return u.scratch;
    default: return 0;
    }
}

const std::string& serial_peer_received(int com) { return g_line[com == 2 ? 1 : 0].peer_received; }
void serial_peer_clear(int com) {
    auto& rt = g_line[com == 2 ? 1 : 0];
    rt.peer_received.clear();
    rt.peer_to_send.clear();
    rt.peer_next = 0;
}
void serial_peer_send(int com, const std::string& bytes) { g_line[com == 2 ? 1 : 0].peer_to_send += bytes; }
void set_serial_peer_hook(int com, SerialPeerHook hook) { g_line[com == 2 ? 1 : 0].peer_hook = std::move(hook); }

// ---------------------------------------------------------------------------------------------
// The vector table and the handlers

FarPtr interrupt_handler_address(InterruptHandler handler) {
    size_t i = 0;
    while (i < g_handlers.size() && g_handlers[i] != handler) ++i;
    if (i == g_handlers.size()) g_handlers.push_back(handler);
    return FarPtr{uint16_t(0x10 * (i + 1)), PROGRAM_CODE_SEG};
}

InterruptHandler interrupt_handler_at(FarPtr address) {
    if (address.seg != PROGRAM_CODE_SEG || address.off == 0 || address.off % 0x10 != 0) return nullptr;
    size_t i = address.off / 0x10 - 1;
    return i < g_handlers.size() ? g_handlers[i] : nullptr;
}

FarPtr get_interrupt_vector(uint8_t n) { return peek_far(FarPtr{uint16_t(n * 4), 0}); }
void set_interrupt_vector(uint8_t n, FarPtr address) { poke_far(FarPtr{uint16_t(n * 4), 0}, address); }
uint8_t pic_mask() { return state().pic.mask; }
uint8_t pic_in_service() { return state().pic.in_service; }
int interrupt_depth() { return g_depth; }

// ---------------------------------------------------------------------------------------------
// The port bus side

void detail::uart_port_write(int index, uint8_t reg, uint8_t value) {
    auto& u = state().uart[index];
    auto& rt = g_line[index];
    ensure_open(index);
    advance_transmitter(index);
    bool dlab = u.line_control & LCR_DIVISOR_LATCH_ACCESS;
    switch (reg) {
    case UART_DATA:
        if (dlab) {
            u.divisor_low = value;
            rt.termios_dirty = true;
        } else {
            transmit(index, value);
        }
        break;
    case UART_INTERRUPT_ENABLE:
        if (dlab) {
            u.divisor_high = value;
            rt.termios_dirty = true;
        } else {
            // Enabling the THR-empty interrupt while the register is empty raises it at once.
            if (!(u.interrupt_enable & IER_THR_EMPTY) && (value & IER_THR_EMPTY) && (u.line_status & LSR_THR_EMPTY))
                u.thr_empty_pending = 1;
            u.interrupt_enable = value & 0x0F;
        }
        break;
    case UART_LINE_CONTROL:
        u.line_control = value;
        rt.termios_dirty = true;
        break;
    case UART_MODEM_CONTROL:
        u.modem_control = value & 0x1F;
        break;
    case UART_SCRATCH:
        u.scratch = value;
        break;
    default:
        break;  // interrupt identification, line and modem status: read only
    }
    update_interrupt_line(index);
}

uint8_t detail::uart_port_read(int index, uint8_t reg) {
    auto& u = state().uart[index];
    ensure_open(index);
    advance_transmitter(index);
    bool dlab = u.line_control & LCR_DIVISOR_LATCH_ACCESS;
    uint8_t value = 0;
    switch (reg) {
    case UART_DATA:
        if (dlab) {
            value = u.divisor_low;
        } else {
            value = u.receive_buffer;
            u.line_status &= uint8_t(~LSR_DATA_READY);
        }
        break;
    case UART_INTERRUPT_ENABLE:
        value = dlab ? u.divisor_high : u.interrupt_enable;
        break;
    case UART_INTERRUPT_ID:
        if ((u.interrupt_enable & IER_RECEIVED_DATA) && (u.line_status & LSR_DATA_READY)) {
            value = IIR_RECEIVED_DATA;
        } else if ((u.interrupt_enable & IER_THR_EMPTY) && u.thr_empty_pending) {
            value = IIR_THR_EMPTY;
            u.thr_empty_pending = 0;  // reading the identification acknowledges it
        } else {
            value = IIR_NONE_PENDING;
        }
        break;
    case UART_LINE_CONTROL:
        value = u.line_control;
        break;
    case UART_MODEM_CONTROL:
        value = u.modem_control;
        break;
    case UART_LINE_STATUS:
        if (g_line[index].tx_busy) {
            wait_for_transmitter(index);
            advance_transmitter(index);
        }
        value = u.line_status;
        break;
    case UART_MODEM_STATUS:
        // A connected line shows clear to send, data set ready and carrier.
        value = line_of(index) == SerialLine::NONE ? 0x00 : 0xB0;
        break;
    case UART_SCRATCH:
        value = u.scratch;
        break;
    default:
        break;
    }
    update_interrupt_line(index);
    return value;
}

void detail::pic_port_write(uint16_t port, uint8_t value) {
    auto& pic = state().pic;
    if (port == PIC_MASK) {
        pic.mask = value;
        return;
    }
    if ((value & 0xF8) == PIC_EOI_SPECIFIC) {
        pic.in_service &= uint8_t(~(1u << (value & 7)));
    } else if (value == PIC_EOI_NONSPECIFIC) {
        // Ends the interrupt of highest priority in service (the lowest level).
        for (int level = 0; level < 8; ++level) {
            if (pic.in_service & (1u << level)) {
                pic.in_service &= uint8_t(~(1u << level));
                break;
            }
        }
    }
    // Initialisation and other operation commands are not modelled: the BIOS has done them.
}

uint8_t detail::pic_port_read(uint16_t port) {
    const auto& pic = state().pic;
    return port == PIC_MASK ? pic.mask : pic.request;
}

void detail::serial_reset() {
    auto& s = state();
    for (int i = 0; i < SERIAL_PORTS; ++i) {
        auto& u = s.uart[i];
        std::memset(&u, 0, sizeof u);
        uint32_t rate = s.setting[i].power_on_rate ? s.setting[i].power_on_rate : 9600;
        uint32_t divisor = UART_CLOCK_RATE / rate;
        if (divisor == 0) divisor = 1;
        u.divisor_low = uint8_t(divisor);
        u.divisor_high = uint8_t(divisor >> 8);
        u.line_control = 0x03;  // 8 data bits, no parity, 1 stop bit
        u.line_status = LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
        std::memset(&s.counters[i], 0, sizeof s.counters[i]);
        auto& rt = g_line[i];
        rt.tx_busy = false;
        rt.tx_refused = false;
        rt.empty_since_ns = 0;
        rt.wake_lag_ns = 0;
        rt.termios_dirty = true;
        rt.peer_received.clear();
        rt.peer_to_send.clear();
        rt.peer_next = 0;
        rt.peer_hook = nullptr;
    }
    s.pic.mask = PIC_POWER_ON_MASK;
    s.pic.request = 0;
    s.pic.in_service = 0;
}

void detail::serial_idle_wait() {
    if (!region_ready()) return;
    auto& s = state();
    bool os_line = false;
    uint64_t ns = IDLE_WAIT_NS;
    uint64_t now = g_os.now_ns();
    for (int i = 0; i < SERIAL_PORTS; ++i) {
        const auto& rt = g_line[i];
        if (rt.fd >= 0) os_line = true;
        // A byte in a receive buffer or a request at the 8259 is the loop's to take first.
        if (s.uart[i].line_status & LSR_DATA_READY) return;
        if (rt.tx_busy && !rt.tx_refused) ns = std::min(ns, rt.tx_done_ns > now ? rt.tx_done_ns - now : 0);
    }
    if (!os_line || ns == 0 || (interrupts_enabled() && (s.pic.request & ~s.pic.mask))) return;
    wait_for_lines(ns);
}

void detail::serial_program_end() { serial_close_lines(); }

void detail::deliver_interrupts() {
    if (!region_ready()) return;
    // A byte arrives between instructions of the main line: its time on the wire is far longer
    // than a handler, so no byte comes in while a handler runs.
    if (g_depth == 0) poll_receivers();
    auto& pic = state().pic;
    while (interrupts_enabled()) {
        uint8_t pending = uint8_t(pic.request & ~pic.mask);
        if (pending == 0) return;
        int level = 0;
        while (!(pending & (1u << level))) ++level;
        uint8_t bit = uint8_t(1u << level);
        // A level in service holds back itself and every level of lower priority.
        if (pic.in_service & uint8_t(bit | (bit - 1))) return;
        pic.request &= uint8_t(~bit);
        pic.in_service |= bit;
        InterruptHandler handler = interrupt_handler_at(get_interrupt_vector(uint8_t(PIC_FIRST_VECTOR + level)));
        // The processor takes the interrupt with the flag cleared; the return restores it.
        cli();
        ++g_depth;
        if (handler) {
            handler();
        } else {
            pic.in_service &= uint8_t(~bit);  // the BIOS's own handler only ends the interrupt
        }
        --g_depth;
        sti();
    }
}

}  // namespace pc
