// The host's side of a plot's serial line: the phases read from the plot's bytes for the
// progress line, what a run's report says, and the devices held around a run (a pty here).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/run/serial_line.h"
#include "pc/pc.h"
#include "tests/testkit.h"

namespace {

// The phases in the order the tracker shows them, fed in pieces of the given size.
std::vector<std::string> phases_of(const std::string& bytes, size_t piece) {
    host::PenTracker t;
    std::vector<std::string> seen = {t.phase()};
    for (size_t i = 0; i < bytes.size(); i += piece) {
        t.feed(bytes.substr(i, piece));
        if (t.phase() != seen.back()) seen.push_back(t.phase());
    }
    return seen;
}

TEST(PenTracker, PhasesOfARealPlotInAnyPieces) {
    // tests/data/plotter/bromoform.PLT: title and frame with pen 1, passes of pens 1, 4 and 6,
    // the title block, pen 0.
    const std::string plot = testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT"));
    const std::vector<std::string> want = {"title and frame", "pass 1 (pen 1)", "pass 2 (pen 4)", "pass 3 (pen 6)",
                                           "title block", "pen 0"};
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(64)}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(phases_of(plot, piece), want);
    }
    host::PenTracker whole;
    whole.feed(plot);
    EXPECT_EQ(whole.passes, 3);
    EXPECT_TRUE(whole.title_block);
    EXPECT_TRUE(whole.done);
}

TEST(PenTracker, LabelsAndDeviceControlAreNoCommands) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string phase;
    };
    const Case cases[] = {
        {"a title that reads like a pass", "IN;SP1;LBSP2;LT;\x03", "title and frame"},
        {"device control with semicolons", "\x1b.I81;;17:SP3;LT;PU;", "pass 1 (pen 3)"},
        {"a pen without a line type is no pass", "SP4;PU;LT;PU;", "title and frame"},
        {"a pass strokes after its line type", "SP4;LT3,1;PU;", "pass 1 (pen 4)"},
        {"the title block sets its speed", "SP4;LT;PU;SP1;LT;VS40;", "title block"},
        {"pen 0 ends", "SP5;LT;PU;SP0;", "pen 0"},
        {"a label after a pass is the title block", "SP5;LT;PU;SP1;LT;LBDOT\x03", "title block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::PenTracker t;
        t.feed(c.bytes);
        EXPECT_EQ(t.phase(), c.phase);
    }
}

TEST(LineReport, WhatARunSays) {
    host::LineReport r;
    r.com = 2;
    r.sent = 1234;
    r.seconds = 2.04;
    EXPECT_EQ(r.summary(), "plotter on COM2: 1234 bytes sent in 2.0 s");
    EXPECT_EQ(r.failure(), "");
    r.hung_up = true;  // after the program had put out every byte: nothing was lost
    EXPECT_EQ(r.failure(), "");
    r.ended_child = true;
    EXPECT_EQ(r.failure(), "plotter on COM2: the line hung up after 1234 bytes sent in 2.0 s; the plot is not complete");
    r.hung_up = false;
    r.ended_child = false;
    r.lost = 5;
    EXPECT_EQ(r.failure(), "plotter on COM2: 5 bytes could not be put on the line (1234 sent); the plot is not complete");
}

TEST(SerialDevices, RefusesADeviceThatCannotBeOpenedAndGivesTheOthersTheirSettingsBack) {
    host::ensure_region();
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    pc::SerialSetting device;
    device.line = pc::SerialLine::DEVICE;
    device.path = slave;
    pc::set_serial_setting(1, device);
    pc::SerialSetting missing = device;
    missing.path = "/nonexistent/ttyS7";
    pc::set_serial_setting(2, missing);
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    {
        host::SerialDevices devices;
        std::string error;
        EXPECT_FALSE(devices.open(error));
        EXPECT_EQ(error, "COM2: cannot open the serial device /nonexistent/ttyS7: No such file or directory");
        termios raw = before;
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &raw), 0);  // as a run leaves it
    }
    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    close(fd);
    close(master);
    pc::set_serial_setting(1, {});
    pc::set_serial_setting(2, {});
}

// Only a terminal is a line: a regular file, a FIFO or a character device that is no terminal
// is refused by its port and path, and the regular file is not even opened.
TEST(SerialDevices, RefusesWhatIsNoTerminal) {
    host::ensure_region();
    char dir_templ[] = "/tmp/serial-devices-XXXXXX";
    ASSERT_NE(mkdtemp(dir_templ), nullptr);
    const std::string dir = dir_templ, text = dir + "/notes.txt", fifo = dir + "/line.fifo";
    std::ofstream(text) << "a user's notes";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {text, fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        pc::SerialSetting device;
        device.line = pc::SerialLine::DEVICE;
        device.path = path;
        pc::set_serial_setting(2, device);
        host::SerialDevices devices;
        std::string error;
        EXPECT_FALSE(devices.open(error));
        EXPECT_EQ(error, "COM2: " + path + " is not a serial device (a terminal)");
    }
    pc::set_serial_setting(2, {});
    std::ifstream in(text);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "a user's notes");
    unlink(text.c_str());
    unlink(fifo.c_str());
    rmdir(dir_templ);
}

}  // namespace
