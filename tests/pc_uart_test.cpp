// The serial ports and the interrupt controller of the stand-in PC: registers, interrupt
// delivery, the transmitter's time on the wire, the in-memory peer, an OS pty line through
// termios, and OS failures injected through the seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pc/pc.h"

namespace {

uint64_t g_now = 0;
uint64_t fake_now() { return g_now; }

class Uart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pc::region_ready()) pc::create_region();
        pc::serial_os() = pc::serial_os_real();
        pc::serial_os().now_ns = fake_now;
        g_now = 1000000;
        pc::SerialSetting memory;
        memory.line = pc::SerialLine::MEMORY;
        pc::set_serial_setting(1, memory);
        pc::set_serial_setting(2, memory);
        pc::reset_machine();
        pc::reset_program_memory();
        pc::sti();
        pc::set_port_trace(false);
        pc::clear_port_trace();
    }
    void TearDown() override {
        pc::set_serial_setting(1, {});
        pc::set_serial_setting(2, {});
        pc::serial_os() = pc::serial_os_real();
        pc::sti();
    }
};

// 8 data bits, no parity, one stop bit: ten bits a character.
uint64_t character_ns(uint32_t divisor) { return 10ull * divisor * 1000000000ull / 115200; }

struct Seen {
    int calls = 0;
    bool interrupts_on_entry = true;
    uint8_t in_service = 0;
    uint8_t byte = 0;
};
Seen g_seen;

// A handler as a program writes one: takes the byte and ends the interrupt of level 4.
void receive_handler() {
    ++g_seen.calls;
    g_seen.interrupts_on_entry = pc::interrupts_enabled();
    g_seen.in_service = pc::pic_in_service();
    g_seen.byte = pc::inb(pc::COM1_BASE + pc::UART_DATA);
    pc::outb(pc::PIC_COMMAND, 0x64);
}

void program_com1_for_receive() {
    pc::set_interrupt_vector(0x0C, pc::interrupt_handler_address(receive_handler));
    pc::outb(pc::PIC_MASK, pc::inb(pc::PIC_MASK) & 0xEF);
    pc::outb(pc::COM1_BASE + pc::UART_INTERRUPT_ENABLE, pc::IER_RECEIVED_DATA);
    pc::outb(pc::COM1_BASE + pc::UART_MODEM_CONTROL, 0x0B);
}

TEST_F(Uart, PowerOnStateAndDivisorLatch) {
    EXPECT_EQ(pc::pic_mask(), 0xB8);  // IRQ 3 and 4 masked
    EXPECT_EQ(pc::inb(pc::COM1_BASE + pc::UART_LINE_STATUS), 0x60);
    EXPECT_EQ(pc::inb(pc::COM1_BASE + pc::UART_LINE_CONTROL), 0x03);
    pc::set_port_trace(true);
    pc::outb(pc::COM1_BASE + pc::UART_LINE_CONTROL, 0x83);
    EXPECT_EQ(pc::inb(pc::COM1_BASE + pc::UART_DATA), 12);  // 9600 at power-on
    EXPECT_EQ(pc::inb(pc::COM1_BASE + pc::UART_INTERRUPT_ENABLE), 0);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 96);
    pc::outb(pc::COM1_BASE + pc::UART_INTERRUPT_ENABLE, 0);
    pc::outb(pc::COM1_BASE + pc::UART_LINE_CONTROL, 0x1A);
    pc::outb(pc::COM1_BASE + pc::UART_INTERRUPT_ENABLE, 0x05);
    EXPECT_EQ(pc::port_trace(), "OUT 3FB 83\nIN 3F8 0C\nIN 3F9 00\nOUT 3F8 60\nOUT 3F9 00\nOUT 3FB 1A\nOUT 3F9 05\n");
    EXPECT_EQ(pc::uart_register(1, pc::UART_DATA, true), 96);
    EXPECT_EQ(pc::uart_register(1, pc::UART_INTERRUPT_ENABLE), 0x05);
    EXPECT_EQ(pc::uart_register(1, pc::UART_LINE_CONTROL), 0x1A);
    EXPECT_TRUE(pc::serial_peer_received(1).empty());  // divisor writes are no data
    // COM2 is its own device.
    EXPECT_EQ(pc::uart_register(2, pc::UART_LINE_CONTROL), 0x03);
}

TEST_F(Uart, ReceiveInterruptNeedsFlagMaskEnableAndOut2) {
    g_seen = {};
    pc::set_interrupt_vector(0x0C, pc::interrupt_handler_address(receive_handler));
    pc::serial_peer_send(1, "AB");
    struct Step { const char* what; void (*act)(); int calls; };
    const Step steps[] = {
        {"masked at the 8259", [] {}, 0},
        {"unmasked, no enable", [] { pc::outb(pc::PIC_MASK, 0xA8); }, 0},
        {"enable, no OUT2", [] { pc::outb(pc::COM1_BASE + pc::UART_INTERRUPT_ENABLE, 1); }, 0},
        {"interrupts off", [] { pc::cli(); pc::outb(pc::COM1_BASE + pc::UART_MODEM_CONTROL, 0x0B); }, 0},
        {"interrupts on, next access", [] { pc::sti(); pc::inb(pc::COM1_BASE + pc::UART_SCRATCH); }, 1},
        {"second byte at the next access", [] { pc::inb(pc::COM1_BASE + pc::UART_SCRATCH); }, 2},
        {"nothing more", [] { pc::idle(); }, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(g_seen.calls, s.calls);
    }
    EXPECT_EQ(g_seen.byte, 'B');
    EXPECT_FALSE(g_seen.interrupts_on_entry);  // taken with the flag cleared
    EXPECT_EQ(g_seen.in_service, 0x10);
    EXPECT_TRUE(pc::interrupts_enabled());     // and given back on return
    EXPECT_EQ(pc::pic_in_service(), 0);
}

void no_eoi_handler() {
    ++g_seen.calls;
    pc::inb(pc::COM1_BASE + pc::UART_DATA);
}

TEST_F(Uart, InServiceLevelHoldsBackUntilEndOfInterrupt) {
    g_seen = {};
    program_com1_for_receive();
    pc::set_interrupt_vector(0x0C, pc::interrupt_handler_address(no_eoi_handler));
    pc::serial_peer_send(1, "xyz");
    pc::idle();
    pc::idle();
    pc::idle();
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(pc::pic_in_service(), 0x10);
    pc::outb(pc::PIC_COMMAND, 0x20);  // non-specific: ends level 4
    pc::idle();
    EXPECT_EQ(g_seen.calls, 2);
}

TEST_F(Uart, VectorWithoutProgramHandlerIsDismissed) {
    g_seen = {};
    program_com1_for_receive();
    pc::set_interrupt_vector(0x0C, pc::FarPtr{0x1234, 0xF000});  // the BIOS's own code
    pc::serial_peer_send(1, "q");
    pc::idle();
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_EQ(pc::pic_in_service(), 0);
    EXPECT_EQ(pc::interrupt_handler_at(pc::FarPtr{0x1234, 0xF000}), nullptr);
    pc::FarPtr a = pc::interrupt_handler_address(receive_handler);
    EXPECT_EQ(a.seg, pc::PROGRAM_CODE_SEG);
    EXPECT_EQ(pc::interrupt_handler_address(receive_handler), a);
    EXPECT_EQ(pc::interrupt_handler_at(a), &receive_handler);
    pc::set_interrupt_vector(0x0B, a);
    EXPECT_EQ(pc::peek32(pc::FarPtr{0x002C, 0}), a.to_u32());
}

TEST_F(Uart, TransmitterHoldsEachByteForItsTimeOnTheWire) {
    const uint16_t lsr = pc::COM1_BASE + pc::UART_LINE_STATUS;
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'H');
    EXPECT_EQ(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    g_now += character_ns(12) - 1;
    EXPECT_EQ(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    EXPECT_EQ(pc::serial_peer_received(1), "");
    g_now += 1;
    EXPECT_EQ(pc::inb(lsr) & (pc::LSR_THR_EMPTY | pc::LSR_TRANSMITTER_EMPTY), 0x60);
    EXPECT_EQ(pc::serial_peer_received(1), "H");

    // At 38400 with 7 data bits, even parity and two stop bits, a character is 11 bits.
    pc::outb(pc::COM1_BASE + pc::UART_LINE_CONTROL, 0x80 | 0x1E);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 3);
    pc::outb(pc::COM1_BASE + pc::UART_INTERRUPT_ENABLE, 0);
    pc::outb(pc::COM1_BASE + pc::UART_LINE_CONTROL, 0x1E);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'i');
    g_now += 11ull * 3 * 1000000000ull / 115200 - 1;
    EXPECT_EQ(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    g_now += 1;
    EXPECT_NE(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);

    // Written while full, the holding register loses the earlier byte, as the hardware does.
    pc::outb(pc::COM1_BASE + pc::UART_DATA, '1');
    pc::outb(pc::COM1_BASE + pc::UART_DATA, '2');
    g_now += character_ns(3) * 2;
    pc::inb(lsr);
    EXPECT_EQ(pc::serial_peer_received(1), "Hi2");
}

TEST_F(Uart, ThrEmptyInterruptAndIdentification) {
    const uint16_t iir = pc::COM1_BASE + pc::UART_INTERRUPT_ID;
    EXPECT_EQ(pc::inb(iir), pc::IIR_NONE_PENDING);
    pc::outb(pc::COM1_BASE + pc::UART_INTERRUPT_ENABLE, pc::IER_THR_EMPTY | pc::IER_RECEIVED_DATA);
    EXPECT_EQ(pc::inb(iir), pc::IIR_THR_EMPTY);
    EXPECT_EQ(pc::inb(iir), pc::IIR_NONE_PENDING);  // acknowledged by the read
    pc::serial_peer_send(1, "r");
    pc::idle();
    EXPECT_EQ(pc::inb(iir), pc::IIR_RECEIVED_DATA);
    EXPECT_EQ(pc::inb(pc::COM1_BASE + pc::UART_DATA), 'r');
    EXPECT_EQ(pc::inb(iir), pc::IIR_NONE_PENDING);
}

// ---------------------------------------------------------------------------------------------
// OS lines

struct PtyPair {
    int master = -1;
    std::string slave;
    PtyPair() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = ptsname(master);
    }
    ~PtyPair() { close(master); }
    std::string read_some(size_t want) {
        std::string got;
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
};

void send_com1(const std::string& text) {
    for (char c : text) {
        while (!(pc::inb(pc::COM1_BASE + pc::UART_LINE_STATUS) & pc::LSR_THR_EMPTY)) {
        }
        pc::outb(pc::COM1_BASE + pc::UART_DATA, uint8_t(c));
    }
    while (!(pc::inb(pc::COM1_BASE + pc::UART_LINE_STATUS) & pc::LSR_TRANSMITTER_EMPTY)) {
    }
}

// The settings the line was last given, as they went to the OS (a pty keeps only some).
termios g_last_set{};
int recording_tcsetattr(int fd, int when, const void* t) {
    g_last_set = *static_cast<const termios*>(t);
    return pc::serial_os_real().tcsetattr(fd, when, t);
}

TEST_F(Uart, DeviceLineIsRawWithSettingsFromTheRegisters) {
    pc::serial_os().now_ns = pc::serial_os_real().now_ns;
    pc::serial_os().tcsetattr = recording_tcsetattr;
    PtyPair pty;
    pc::SerialSetting device;
    device.line = pc::SerialLine::DEVICE;
    device.path = pty.slave;
    pc::set_serial_setting(1, device);
    pc::reset_machine();
    // 7 data bits, odd parity, 19200 (divisor 6).
    pc::outb(pc::COM1_BASE + pc::UART_LINE_CONTROL, 0x8A);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 6);
    pc::outb(pc::COM1_BASE + pc::UART_INTERRUPT_ENABLE, 0);
    pc::outb(pc::COM1_BASE + pc::UART_LINE_CONTROL, 0x0A);
    const std::string text = "IN;\x11\x13\n\r\x7f" "PD1,2;";
    send_com1(text);
    EXPECT_EQ(pty.read_some(text.size()), text);  // no byte eaten or changed by the OS

    termios t{};
    int probe = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    ASSERT_EQ(tcgetattr(probe, &t), 0);
    close(probe);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(g_last_set.c_cflag & CSIZE, tcflag_t(CS7));
    EXPECT_EQ(g_last_set.c_cflag & (PARENB | PARODD | CRTSCTS), tcflag_t(PARENB | PARODD));
    EXPECT_EQ(g_last_set.c_iflag & (IXON | IXOFF | IXANY), 0u);

    // A byte from the far side reaches the receive buffer.
    ASSERT_EQ(write(pty.master, "\x13", 1), 1);
    uint8_t status = 0;
    for (int i = 0; i < 200000 && !(status & pc::LSR_DATA_READY); ++i) {
        pc::idle();
        status = pc::inb(pc::COM1_BASE + pc::UART_LINE_STATUS);
    }
    ASSERT_TRUE(status & pc::LSR_DATA_READY);
    EXPECT_EQ(pc::inb(pc::COM1_BASE + pc::UART_DATA), 0x13);
}

// Failures of the OS, injected: every call fails once in the way named, then works.
int g_write_calls = 0;
int g_fail_mode = 0;  // 1 EINTR, 2 EAGAIN, 3 a short write of nothing
long failing_write(int fd, const void* b, unsigned long n) {
    ++g_write_calls;
    if (g_write_calls % 2 == 1) {
        if (g_fail_mode == 1) { errno = EINTR; return -1; }
        if (g_fail_mode == 2) { errno = EAGAIN; return -1; }
        return 0;
    }
    return long(write(fd, b, n));
}

// The waits of the lines, recorded: whether one waited for room on a descriptor.
int g_room_waits = 0;
int recording_wait(void* fds, unsigned long n, uint64_t ns) {
    auto* p = static_cast<pollfd*>(fds);
    for (unsigned long i = 0; i < n; ++i) {
        if (p[i].events & POLLOUT) ++g_room_waits;
    }
    return pc::serial_os_real().wait(fds, n, ns);
}

TEST_F(Uart, InterruptedAndRefusedWritesDeliverEveryByteOnce) {
    PtyPair pty;
    pc::SerialSetting device;
    device.line = pc::SerialLine::DEVICE;
    device.path = pty.slave;
    pc::set_serial_setting(1, device);
    pc::reset_machine();
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        g_fail_mode = mode;
        g_write_calls = 0;
        g_room_waits = 0;
        pc::serial_os().write = failing_write;
        pc::serial_os().wait = recording_wait;
        const uint16_t lsr = pc::COM1_BASE + pc::UART_LINE_STATUS;
        pc::outb(pc::COM1_BASE + pc::UART_DATA, uint8_t('a' + mode));
        g_now += character_ns(12);
        // Retried at once after a signal; after a refusal the read waits for room, then retries.
        EXPECT_NE(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
        EXPECT_EQ(g_room_waits, mode == 1 ? 0 : 1);
        EXPECT_EQ(g_write_calls, 2);
        EXPECT_EQ(pty.read_some(1), std::string(1, char('a' + mode)));
    }
}

TEST_F(Uart, MissingDeviceLeavesASilentLine) {
    pc::SerialSetting device;
    device.line = pc::SerialLine::DEVICE;
    device.path = "/nonexistent/ttyS9";
    pc::set_serial_setting(2, device);
    pc::reset_machine();
    pc::outb(pc::COM2_BASE + pc::UART_DATA, 'z');
    g_now += character_ns(12);
    EXPECT_NE(pc::inb(pc::COM2_BASE + pc::UART_LINE_STATUS) & pc::LSR_THR_EMPTY, 0);
    pc::idle();
    EXPECT_EQ(pc::inb(pc::COM2_BASE + pc::UART_LINE_STATUS) & pc::LSR_DATA_READY, 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Waiting, closing, hang-ups and the counters the host watches

struct WaitRecord {
    unsigned long fds = 0;
    short events[4] = {};
    uint64_t ns = 0;
};
std::vector<WaitRecord> g_waits;
uint64_t g_oversleep = 0;  // how far past its timeout the next wait wakes (once)
int fake_wait(void* fds, unsigned long n, uint64_t ns) {
    WaitRecord w;
    w.fds = n;
    for (unsigned long i = 0; i < n && i < 4; ++i) w.events[i] = static_cast<pollfd*>(fds)[i].events;
    w.ns = ns;
    g_waits.push_back(w);
    g_now += ns + g_oversleep;
    g_oversleep = 0;
    return 0;
}

class UartLine : public Uart {
protected:
    void SetUp() override {
        Uart::SetUp();
        g_waits.clear();
        g_oversleep = 0;
        pc::SerialSetting device;
        device.line = pc::SerialLine::DEVICE;
        device.path = pty_.slave;
        pc::set_serial_setting(1, device);
        pc::reset_machine();
    }
    PtyPair pty_;
};

// The program polls the line status for the holding register; the read sleeps until the byte
// is due instead of coming back at once, listening to the line meanwhile.
TEST_F(UartLine, ReadingTheStatusOfABusyTransmitterSleepsUntilTheByteIsDue) {
    pc::serial_os().wait = fake_wait;
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'w');
    g_now += 100000;
    EXPECT_NE(pc::inb(pc::COM1_BASE + pc::UART_LINE_STATUS) & pc::LSR_THR_EMPTY, 0);
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0].ns, character_ns(12) - 100000);
    EXPECT_EQ(g_waits[0].fds, 1u);
    EXPECT_EQ(g_waits[0].events[0], POLLIN);
    EXPECT_EQ(pty_.read_some(1), "w");
    // Idle with nothing due sleeps for the longest wait; with a byte due, until then.
    g_waits.clear();
    pc::idle();
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0].ns, 100000000u);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'x');
    g_waits.clear();
    pc::idle();
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0].ns, character_ns(12));
}

// How late this process wakes is not the wire's time: the next byte follows the previous at
// once. A program that comes late by itself leaves the line idle.
TEST_F(UartLine, ALateWakeLeavesNoGapOnTheLine) {
    pc::serial_os().wait = fake_wait;
    const uint16_t lsr = pc::COM1_BASE + pc::UART_LINE_STATUS;
    const uint64_t t = character_ns(12);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'a');
    const uint64_t a_done = g_now + t;
    g_oversleep = 2 * t;
    EXPECT_NE(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);  // woke two characters late
    EXPECT_EQ(g_now, a_done + 2 * t);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'b');     // on the line from a_done on
    pc::serial_os().wait = [](void*, unsigned long, uint64_t) { return 0; };  // the clock stands
    EXPECT_NE(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'c');     // from b's end: the line has caught up
    EXPECT_NE(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'd');     // from now on
    g_now += t - 1;
    EXPECT_EQ(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    g_now += 1;
    EXPECT_NE(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    // Two characters of the program's own after d left: e takes its whole time from now.
    g_now += 2 * t;
    pc::outb(pc::COM1_BASE + pc::UART_DATA, 'e');
    g_now += t - 1;
    EXPECT_EQ(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    g_now += 1;
    EXPECT_NE(pc::inb(lsr) & pc::LSR_THR_EMPTY, 0);
    EXPECT_EQ(pty_.read_some(5), "abcde");
}

// The program ends with its last byte still in the transmitter: the close sends it, and the
// device has its own settings again.
TEST_F(UartLine, ClosingSendsTheLastByteAndGivesTheDeviceItsSettingsBack) {
    pc::serial_os().now_ns = pc::serial_os_real().now_ns;
    int slave = open(pty_.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    before.c_lflag |= ICANON | ECHO;
    cfsetospeed(&before, B1200);
    cfsetispeed(&before, B1200);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    send_com1("SP0");
    pc::outb(pc::COM1_BASE + pc::UART_DATA, ';');  // its time is not over
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & ICANON, 0u);  // raw while the program has the line
    pc::serial_close_lines();
    EXPECT_EQ(pty_.read_some(4), "SP0;");
    EXPECT_EQ(pc::serial_counters(1).sent, 4u);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    close(slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B1200));
}

// The far side goes: the byte after it is counted lost and the hang-up is noted; a hang-up
// while the program only waits (held by Xoff) is seen by the wait.
TEST_F(UartLine, AHangUpIsNotedAndItsBytesCountedLost) {
    struct Case {
        const char* what;
        bool by_write;
    };
    pc::serial_os().now_ns = pc::serial_os_real().now_ns;
    for (const Case c : {Case{"a write", true}, Case{"a wait", false}}) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        pc::SerialSetting device;
        device.line = pc::SerialLine::DEVICE;
        device.path = pty.slave;
        pc::set_serial_setting(1, device);
        pc::reset_machine();
        send_com1("ab");
        ASSERT_EQ(pty.read_some(2), "ab");
        close(pty.master);
        pty.master = -1;
        if (c.by_write) {
            send_com1("c");
            EXPECT_EQ(pc::serial_counters(1).lost, 1u);
        } else {
            pc::idle();
            EXPECT_EQ(pc::serial_counters(1).lost, 0u);
        }
        EXPECT_TRUE(pc::serial_counters(1).hung_up);
        EXPECT_EQ(pc::serial_counters(1).sent, 2u);
        pc::set_serial_setting(1, {});
        pty.master = posix_openpt(O_RDWR | O_NOCTTY);  // for the pair's own close
    }
}

// The host reads what went over the line from the counters' tail: the last 4096 bytes at most.
TEST_F(Uart, TheCountersTailHoldsTheLastBytesSent) {
    std::string sent;
    for (int i = 0; i < 5000; ++i) {
        char b = char('A' + i % 26);
        sent += b;
        pc::outb(pc::COM1_BASE + pc::UART_DATA, uint8_t(b));
        g_now += character_ns(12);
        pc::inb(pc::COM1_BASE + pc::UART_LINE_STATUS);
    }
    EXPECT_EQ(pc::serial_counters(1).sent, 5000u);
    uint64_t from = 0;
    EXPECT_EQ(pc::serial_sent_bytes(1, from), sent.substr(5000 - 4096));
    EXPECT_EQ(from, 5000u);
    EXPECT_EQ(pc::serial_sent_bytes(1, from), "");
    from = 4990;
    EXPECT_EQ(pc::serial_sent_bytes(1, from), sent.substr(4990));
    EXPECT_EQ(pc::serial_counters(2).sent, 0u);
    pc::reset_machine();
    EXPECT_EQ(pc::serial_counters(1).sent, 0u);
}

}  // namespace

namespace {

// A program whose host goes away while it waits ends at once, whatever it waits for: held by
// the plotter's Xoff (the loop calls idle(), with a line open) or waiting for a key (a message
// to the host). Here the host is this test and the program a forked copy of it; the host's end
// of the channel closes while the host itself lives on.
TEST_F(Uart, AProgramWhoseHostHasGoneEndsInEveryWait) {
    struct Case {
        const char* what;
        void (*wait)();
    };
    const Case cases[] = {
        {"held by Xoff",
         [] {
             pc::outb(pc::COM1_BASE + pc::UART_DATA, 'x');  // the line is open
             for (;;) pc::idle();
         }},
        {"waiting for a key", [] { pc::dos::direct_console_input_wait(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        int region = pc::create_region();
        ASSERT_GE(region, 0);
        pc::serial_os() = pc::serial_os_real();
        pc::SerialSetting device;
        device.line = pc::SerialLine::DEVICE;
        device.path = pty.slave;
        pc::set_serial_setting(1, device);
        pc::reset_machine();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pair[0]);  // the host's end is the host's alone
            int r = dup(region), ch = dup(pair[1]);
            if (r < 0 || ch < 0 || dup2(r, pc::CHILD_REGION_FD) < 0 || dup2(ch, pc::CHILD_CHANNEL_FD) < 0) _exit(90);
            if (!pc::attach_to_host("pc_uart_test")) _exit(91);
            c.wait();
            _exit(92);  // a wait that came back
        }
        close(pair[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the child is in its wait
        close(pair[0]);
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 500 && done == 0; ++i) {
            done = waitpid(child, &status, WNOHANG);
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the program still waited 5 s after its host had gone";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        }
        close(region);
        pc::set_serial_setting(1, {});
    }
}

}  // namespace
