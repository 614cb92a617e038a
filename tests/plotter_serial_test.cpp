// The HP-GL writer and its sinks, and the serial port driver at register level: port traffic
// as text lines, the vector table, Xon/Xoff in both directions, the receive ring.
#include "plotter_fixture.h"

#include <cstring>

namespace {

using plottest::DEVICE_CONTROL;
using plottest::PlotterTest;

class Writer : public PlotterTest {};

TEST_F(Writer, EveryCommandsExactBytes) {
    struct Case {
        const char* name;
        void (*send)();
        std::string bytes;
    };
    const Case cases[] = {
        {"initialize", [] { hpgl_initialize(); }, "IN;"},
        {"pen", [] { hpgl_select_pen(-3); }, "SP-3;"},
        {"velocity", [] { hpgl_velocity(10); }, "VS10;"},
        {"solid", [] { hpgl_line_type(-1); }, "LT;"},
        {"type 3", [] { hpgl_line_type(3); }, "LT3,1;"},
        {"type 9 modulo 7", [] { hpgl_line_type(9); }, "LT2,1;"},
        {"pen up, no points", [] { hpgl_pen_up(0, nullptr); }, "PU;"},
        {"pen down, two points",
         [] {
             plot_point p[2] = {{1032, 203}, {1290, 0}};
             hpgl_pen_down(2, p);
         },
         "PD1032,203,1290,0;"},
        {"negative point",
         [] {
             plot_point p{-85, -22};
             hpgl_pen_up(1, &p);
         },
         "PU-85,-22;"},
        {"label", [] { hpgl_label("ABC"); }, "LBABC\x03"},
        {"label is data, not a format", [] { hpgl_label("100% %d"); }, "LB100% %d\x03"},
        {"slant", [] { hpgl_slant(0.4); }, "SL0.400000;"},
        {"size", [] { hpgl_absolute_char_size(0.2, 0.4); }, "SI0.200000,0.400000;"},
    };
    output_to(OUTPUT_FILE);
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        expected += c.bytes;
        EXPECT_EQ(file_bytes(), expected);
    }
}

TEST_F(Writer, PointsAreSentOneByOne) {
    // Each numbered piece is its own send: plot_line only ever holds one piece.
    output_to(OUTPUT_FILE);
    plot_point p[3] = {{1, 2}, {3, 4}, {5, 6}};
    hpgl_pen_down(3, p);
    EXPECT_STREQ(plot_line, ";");
    EXPECT_EQ(file_bytes(), "PD1,2,3,4,5,6;");
}

TEST_F(Writer, TheLongestLabelFitsAndLongerIsCut) {
    output_to(OUTPUT_FILE);
    std::string title(79, 'T');
    hpgl_label(title.c_str());
    EXPECT_EQ(file_bytes(), "LB" + title + "\x03");
    std::string longer(200, 'L');
    hpgl_label(longer.c_str());
    EXPECT_EQ(file_bytes().size(), 2 * (2 + 79 + 1));
}

TEST_F(Writer, ModesChooseTheSinks) {
    host_->state().plotter_port = 1;
    struct Case {
        int16_t mode;
        bool serial, file;
    };
    const Case cases[] = {{OUTPUT_SCREEN, false, false}, {OUTPUT_PLOTTER, true, false}, {OUTPUT_FILE, false, true},
                          {OUTPUT_PLOTTER_AND_FILE, true, true}, {7, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        pc::serial_peer_clear(1);
        if (file_) std::fclose(file_);
        file_ = std::tmpfile();
        plot_file = file_;
        output_mode = c.mode;
        plotter_open();
        hpgl_initialize();
        plotter_close();
        const std::string all = DEVICE_CONTROL + "IN;";
        EXPECT_EQ(pc::serial_peer_received(1), c.serial ? all : "");
        EXPECT_EQ(file_bytes(), c.file ? all : "");
        EXPECT_STREQ(plot_line, "IN;");  // formatted in every mode
    }
}

// In mode 3 every piece reaches the plotter before the file has it (the last byte of a piece is
// still on the wire when the file write is done).
std::FILE* g_watched = nullptr;
std::vector<long> g_file_length_at_byte;

TEST_F(Writer, PlotterFirstThenFile) {
    host_->state().plotter_port = 1;
    output_to(OUTPUT_PLOTTER_AND_FILE);
    g_watched = file_;
    g_file_length_at_byte.clear();
    pc::set_serial_peer_hook(1, [](uint8_t) { g_file_length_at_byte.push_back(std::ftell(g_watched)); });
    plotter_open();
    hpgl_select_pen(2);
    plot_point p{10, 20};
    hpgl_pen_up(1, &p);
    plotter_close();
    const std::string all = DEVICE_CONTROL + "SP2;PU10,20;";
    ASSERT_EQ(file_bytes(), all);
    ASSERT_EQ(pc::serial_peer_received(1), all);
    // Byte i of a piece goes out while the file still ends before that piece.
    size_t piece_start = 0;
    const size_t pieces[] = {6, 10, 7, 4, 2, 5, 1};
    size_t at = 0;
    for (size_t len : pieces) {
        for (size_t k = 0; k + 1 < len; ++k) EXPECT_EQ(g_file_length_at_byte[at + k], long(piece_start)) << at + k;
        EXPECT_LE(g_file_length_at_byte[at + len - 1], long(piece_start + len));
        at += len;
        piece_start += len;
    }
    EXPECT_EQ(at, all.size());
}

TEST_F(Writer, PlotterConnected) {
    host_->state().plotter_port = 0;
    EXPECT_EQ(plotter_connected(), 0);
    EXPECT_EQ(host_->message_row(23), "     ** Plotter not connected **");
    EXPECT_EQ(host_->message_row(16), "     Reconfigure if output to plotter desired");
    host_->state().plotter_port = 5;
    EXPECT_EQ(plotter_connected(), 1);
    // Port word 5 is COM2.
    output_to(OUTPUT_PLOTTER);
    plotter_open();
    EXPECT_EQ(open_port, 2);
    plotter_close();
    EXPECT_EQ(pc::serial_peer_received(2), DEVICE_CONTROL);
    EXPECT_EQ(pc::serial_peer_received(1), "");
}

// The file sink stops at its first failing write; the serial sink goes on.
int g_cookie_writes = 0;
ssize_t failing_cookie_write(void*, const char*, size_t) {
    ++g_cookie_writes;
    errno = ENOSPC;
    return -1;
}

TEST_F(Writer, FileSinkStopsAtTheFirstFailure) {
    host_->state().plotter_port = 1;
    g_cookie_writes = 0;
    cookie_io_functions_t io{};
    io.write = failing_cookie_write;
    std::FILE* full = fopencookie(nullptr, "wb", io);
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    output_mode = OUTPUT_PLOTTER_AND_FILE;
    plot_file = full;
    plotter_open();
    EXPECT_EQ(plot_file_failed(), 1);
    int writes_of_the_first_piece = g_cookie_writes;
    EXPECT_GE(writes_of_the_first_piece, 1);
    hpgl_initialize();
    hpgl_velocity(10);
    plotter_close();
    EXPECT_EQ(g_cookie_writes, writes_of_the_first_piece);  // nothing tried after the failure
    EXPECT_NE(std::ferror(full), 0);
    EXPECT_EQ(pc::serial_peer_received(1), DEVICE_CONTROL + "IN;VS10;");
    plot_file = nullptr;
    std::fclose(full);
    // A fresh open starts with a sound sink.
    output_to(OUTPUT_FILE);
    plotter_open();
    EXPECT_EQ(plot_file_failed(), 0);
}

// ---------------------------------------------------------------------------------------------
// The serial driver at register level

class SerialDriver : public PlotterTest {
protected:
    void SetUp() override {
        PlotterTest::SetUp();
        pc::set_interrupt_vector(0x0C, BIOS_COM1);
        pc::set_interrupt_vector(0x0B, BIOS_COM2);
    }
    static constexpr pc::FarPtr BIOS_COM1{0xE987, 0xF000};
    static constexpr pc::FarPtr BIOS_COM2{0xE9A5, 0xF000};
};

TEST_F(SerialDriver, OpenProgramsThePortAndInstallsTheHandler) {
    pc::set_port_trace(true);
    EXPECT_EQ(plot_port_open(1, 1200, 7, 'e'), 0);
    EXPECT_EQ(pc::port_trace(),
              "IN 021 B8\n"
              "OUT 021 A8\n"
              "OUT 3FB 1A\n"
              "OUT 3F9 01\n"
              "OUT 3FC 0B\n"
              "IN 3F8 00\n"
              "OUT 3FB 9A\n"
              "OUT 3F8 60\n"
              "OUT 3F9 00\n"
              "OUT 3FB 1A\n");
    EXPECT_EQ(open_port, 1);
    EXPECT_EQ(saved_vector, BIOS_COM1);
    EXPECT_EQ(pc::interrupt_handler_at(pc::get_interrupt_vector(0x0C)), &com1_interrupt);
    EXPECT_TRUE(pc::interrupts_enabled());
    pc::clear_port_trace();
    plot_port_close();
    EXPECT_EQ(pc::port_trace(), "IN 3FB 1A\nOUT 3FB 1A\nOUT 3F9 00\n");
    EXPECT_EQ(pc::get_interrupt_vector(0x0C), BIOS_COM1);
    EXPECT_EQ(pc::pic_mask(), 0xA8);  // the mask bit stays cleared
}

// A byte that came in before the open is dropped by the open's read, not taken by the new
// handler: the port is programmed with interrupts off and they come on only at the end.
TEST_F(SerialDriver, AByteWaitingAtOpenIsDropped) {
    for (int16_t port : {1, 2}) {
        SCOPED_TRACE(port);
        pc::serial_peer_send(port, "w");
        pc::idle();  // in the receive buffer, the port's interrupt masked
        ASSERT_NE(pc::uart_register(port, pc::UART_LINE_STATUS) & pc::LSR_DATA_READY, 0);
        ASSERT_EQ(plot_port_open(port, 0, 8, 'N'), 0);
        EXPECT_EQ(pc::uart_register(port, pc::UART_LINE_STATUS) & pc::LSR_DATA_READY, 0);
        for (int i = 0; i < 5; ++i) pc::idle();
        EXPECT_EQ(ring_head, 0);
        EXPECT_EQ(pc::pic_in_service(), 0);
        plot_port_close();
    }
}

TEST_F(SerialDriver, RefusalsTouchNothing) {
    struct Case {
        int16_t port;
        uint16_t rate;
        int16_t bits;
        char parity;
        int16_t result;
    };
    const Case cases[] = {
        {1, 110, 7, 'N', -1}, {1, 110, 8, 'N', -1}, {1, 0, 6, 'N', -3}, {2, 9600, 9, 'O', -3},
    };
    pc::set_port_trace(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(plot_port_open(c.port, c.rate, c.bits, c.parity), c.result);
    }
    EXPECT_EQ(pc::port_trace(), "");
    EXPECT_EQ(open_port, 0);
    plot_port_close();  // before any open: nothing
    EXPECT_EQ(pc::port_trace(), "");
}

TEST_F(SerialDriver, RateZeroKeepsTheDivisorAndParityLetters) {
    struct Case {
        char parity;
        uint8_t line_control;
    };
    const Case cases[] = {{'N', 0x03}, {'E', 0x1B}, {'o', 0x0B}, {'x', 0x03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parity);
        pc::set_port_trace(true);
        pc::clear_port_trace();
        ASSERT_EQ(plot_port_open(1, 0, 8, c.parity), 0);
        EXPECT_EQ(pc::port_trace().find("OUT 3F8"), std::string::npos);
        EXPECT_EQ(pc::uart_register(1, pc::UART_LINE_CONTROL), c.line_control);
        EXPECT_EQ(pc::uart_register(1, pc::UART_DATA, true), 12);  // 9600 as it was
    }
    plot_port_close();
}

TEST_F(SerialDriver, PortValuesAndReopening) {
    struct Case {
        int16_t port;
        int16_t open;
    };
    const Case cases[] = {{0, 2}, {3, 2}, {1, 1}, {-1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_EQ(plot_port_open(c.port, 0, 8, 'N'), 0);
        EXPECT_EQ(open_port, c.open);
    }
    // Opening COM2 while COM1 is open: COM1's vector is back before COM2's is taken.
    ASSERT_EQ(plot_port_open(1, 0, 8, 'N'), 0);
    ASSERT_EQ(plot_port_open(2, 0, 8, 'N'), 0);
    EXPECT_EQ(pc::get_interrupt_vector(0x0C), BIOS_COM1);
    EXPECT_EQ(saved_vector, BIOS_COM2);
    EXPECT_EQ(pc::interrupt_handler_at(pc::get_interrupt_vector(0x0B)), &com2_interrupt);
    // Reopening the same port never saves the driver's own handler.
    ASSERT_EQ(plot_port_open(2, 0, 8, 'N'), 0);
    EXPECT_EQ(saved_vector, BIOS_COM2);
    plot_port_close();
    EXPECT_EQ(pc::get_interrupt_vector(0x0B), BIOS_COM2);
    EXPECT_EQ(pc::uart_register(2, pc::UART_INTERRUPT_ENABLE), 0);
    plot_port_close();  // closed again: the vector stays
    EXPECT_EQ(pc::get_interrupt_vector(0x0B), BIOS_COM2);
}

TEST_F(SerialDriver, EndOfInterruptOfEachPort) {
    for (int16_t port : {1, 2}) {
        SCOPED_TRACE(port);
        ASSERT_EQ(plot_port_open(port, 0, 8, 'N'), 0);
        pc::set_port_trace(true);
        pc::clear_port_trace();
        pc::serial_peer_send(port, "k");
        pc::idle();
        const std::string base = port == 1 ? "3F" : "2F";
        EXPECT_EQ(pc::port_trace(), "IN " + base + "D 61\nIN " + base + "8 6B\nOUT 020 " + (port == 1 ? "64" : "63") + "\n");
        EXPECT_EQ(pc::pic_in_service(), 0);
        pc::set_port_trace(false);
        plot_port_close();
    }
    EXPECT_EQ(ring_head, 2);
    EXPECT_EQ(receive_ring[0], 'k');
}

TEST_F(SerialDriver, FlowControlBytesAreNeverStored) {
    ASSERT_EQ(plot_port_open(1, 0, 8, 'N'), 0);
    pc::serial_peer_send(1, "a\x13" "b\x11" "c");
    for (int i = 0; i < 10; ++i) pc::idle();
    EXPECT_EQ(ring_head, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(receive_ring), 3), "abc");
    EXPECT_EQ(remote_xoff, 0);
    pc::serial_peer_send(1, "\x13");
    pc::idle();
    EXPECT_EQ(remote_xoff, 1);
    // A fresh open forgets the plotter's Xoff; the ring goes on where it was.
    ASSERT_EQ(plot_port_open(1, 0, 8, 'N'), 0);
    EXPECT_EQ(remote_xoff, 0);
    EXPECT_EQ(ring_head, 3);
    plot_port_close();
}

TEST_F(SerialDriver, XoffAfter3840BytesThenEvery4096) {
    ASSERT_EQ(plot_port_open(1, 0, 8, 'N'), 0);
    struct Case {
        size_t more;
        size_t xoffs;
    };
    const Case cases[] = {{3839, 0}, {1, 1}, {4095, 1}, {1, 2}, {4096, 3}};
    size_t total = 0;
    for (const auto& c : cases) {
        total += c.more;
        SCOPED_TRACE(total);
        pc::serial_peer_send(1, std::string(c.more, 'r'));
        for (size_t i = 0; i < c.more + 2; ++i) pc::idle();
        EXPECT_EQ(ring_head, total % 4096);
        EXPECT_EQ(pc::serial_peer_received(1), std::string(c.xoffs, '\x13'));
    }
    plot_port_close();
}

// The plotter stops the output with Xoff in the middle of a string; the driver holds the next
// character until Xon. While it is held, the bytes the plotter sends still come in.
TEST_F(SerialDriver, XoffHoldsTheNextCharacterUntilXon) {
    ASSERT_EQ(plot_port_open(1, 0, 8, 'N'), 0);
    static std::vector<uint16_t> ring_at_byte;
    ring_at_byte.clear();
    pc::set_serial_peer_hook(1, [](uint8_t) {
        ring_at_byte.push_back(ring_head);
        if (ring_at_byte.size() == 4) pc::serial_peer_send(1, "\x13" + std::string(40, '.') + "\x11");
    });
    const std::string text = "PD1,2,3,4;PU;";
    plot_port_send_string(text.c_str());
    for (int i = 0; i < 20; ++i) pc::idle();  // the last byte's time on the wire
    EXPECT_EQ(pc::serial_peer_received(1), text);
    ASSERT_EQ(ring_at_byte.size(), text.size());
    // The fifth character was already in the transmitter; the sixth waited for all 40 bytes
    // and the Xon behind them.
    EXPECT_LT(ring_at_byte[4], 40);
    EXPECT_EQ(ring_at_byte[5], 40);
    EXPECT_EQ(remote_xoff, 0);
    plot_port_close();
}

// The handler's own Xoff and the main line's next character meet at the holding register:
// neither may replace the other.
TEST_F(SerialDriver, HandlersXoffNeverOverwritesTheMainLinesCharacter) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "PD" + std::to_string(i) + ";";
    // The 3840th byte comes in at every phase of the main line's put, one start after another.
    for (uint16_t start = 3790; start < 3800; ++start) {
        SCOPED_TRACE(start);
        ASSERT_EQ(plot_port_open(1, 0, 8, 'N'), 0);
        pc::serial_peer_clear(1);
        ring_head = start;
        pc::serial_peer_send(1, std::string(100, 'r'));
        plot_port_send_string(text.c_str());
        for (int i = 0; i < 200; ++i) pc::idle();
        std::string got = pc::serial_peer_received(1);
        size_t xoff = got.find('\x13');
        ASSERT_NE(xoff, std::string::npos);
        EXPECT_LT(xoff, text.size());  // sent in the middle of the string
        got.erase(xoff, 1);
        EXPECT_EQ(got, text);
        plot_port_close();
    }
}

TEST_F(SerialDriver, NoPortDropsTheCharacters) {
    pc::set_port_trace(true);
    plot_port_send_string("IN;");
    EXPECT_EQ(pc::port_trace(), "");
}

}  // namespace
