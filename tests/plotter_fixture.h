// A fresh stand-in PC for the plotter room's tests: the two serial ports on in-memory peers
// with a clock that runs 1 ms a reading (every byte's time on the wire is over at its next
// look) and through every wait of the lines, C: mapped to a temporary directory with C:\WORK current, a host serving requests in
// this process, and the plot file as a temporary stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/foundation.h"
#include "host/core/host.h"
#include "plotter/internal.h"  // the room's internals, beyond its door plotter/plotter.h
#include "spacefill/render.h"
#include "testkit.h"

namespace plottest {

inline uint64_t g_clock = 0;
inline uint64_t running_clock() { return g_clock += 1000000; }
// A wait of the lines passes on that clock at once.
inline int running_wait(void*, unsigned long, uint64_t ns) {
    g_clock += ns;
    return 0;
}

// The three device-control sequences that open every plot.
inline const std::string DEVICE_CONTROL = "\x1b.@;0:\x1b.I81;;17:\x1b.N;19:";

class PlotterTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        pc::serial_os() = pc::serial_os_real();
        pc::serial_os().now_ns = running_clock;
        pc::serial_os().wait = running_wait;
        pc::SerialSetting memory;
        memory.line = pc::SerialLine::MEMORY;
        pc::set_serial_setting(1, memory);
        pc::set_serial_setting(2, memory);
        pc::reset_machine();
        pc::reset_program_memory();
        pc::sti();
        plotter_reset();
        render_reset();
        foundation_reset();
        std::string templ = (std::filesystem::temp_directory_path() / "plotter-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root_ = templ;
        std::filesystem::create_directories(root_ + "/WORK");
        for (int d = 0; d < pc::dos::MAX_DRIVES; ++d) pc::dos::map_drive(d, "");
        pc::dos::map_drive(2, root_);
        ASSERT_TRUE(pc::dos::set_current(2, "WORK"));
        use_host(testkit::one_molecule({host::Atom{}}));
    }
    void TearDown() override {
        if (file_) std::fclose(file_);
        plot_file = nullptr;
        pc::set_direct_host(nullptr);
        pc::set_key_wait(nullptr);
        pc::set_serial_setting(1, {});
        pc::set_serial_setting(2, {});
        pc::serial_os() = pc::serial_os_real();
        pc::set_port_trace(false);
        pc::clear_port_trace();
        std::filesystem::remove_all(root_);
    }

    void use_host(host::HostState state, host::Session session = {}) {
        host_ = std::make_unique<host::Host>(std::move(state));
        host_->write_records();
        host_->set_session(std::move(session));
        host_->attach_direct();
        comm_ptr = host_->comm_area();  // as the program's start-up leaves it
    }

    // Output to the plot file (mode 2), to the plotter (1) or both (3).
    void output_to(int16_t mode) {
        output_mode = mode;
        if (mode == OUTPUT_FILE || mode == OUTPUT_PLOTTER_AND_FILE) {
            file_ = std::tmpfile();
            plot_file = file_;
        }
    }
    std::string file_bytes() {
        std::string s;
        if (!file_) return s;
        std::fflush(file_);
        long end = std::ftell(file_);
        std::rewind(file_);
        s.resize(size_t(end));
        if (end > 0 && std::fread(s.data(), 1, s.size(), file_) != s.size()) s.clear();
        std::fseek(file_, 0, SEEK_END);
        return s;
    }
    void write_file(const std::string& rel, const std::string& text) { std::ofstream(root_ + "/" + rel) << text; }

    std::string root_;
    std::unique_ptr<host::Host> host_;
    std::FILE* file_ = nullptr;
};

inline host::Step text_step(const std::string& text) {
    host::Step s;
    s.kind = host::Step::TEXT;
    s.text = text;
    return s;
}
inline host::Step cancel_step() {
    host::Step s;
    s.kind = host::Step::TEXT;
    s.cancelled = true;
    return s;
}

}  // namespace plottest
