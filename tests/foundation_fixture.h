// A fresh stand-in PC with the host serving requests in this process, and the library's state
// back at load, for the foundation tests.
#pragma once

#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "tests/testkit.h"

class FoundationTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        foundation_reset();
        host.attach_direct();
    }
    void TearDown() override {
        pc::set_direct_host(nullptr);
        pc::set_key_wait(nullptr);
    }

    // Writes the host's records for the state and points comm_ptr at them.
    void load(const host::HostState& state) {
        host.state() = state;
        host.write_records();
        ASSERT_EQ(PC_GET_COMM_PTR(&comm_ptr), 1);
        host.clear_requests();
    }

    // The names now on the error stack for entry i, oldest first.
    static std::vector<std::string> trace_of(int i) {
        std::vector<std::string> names;
        for (int k = 0; k < error_stack[i].trace_count; ++k) names.push_back(trace_table[error_stack[i].trace_start + k]);
        return names;
    }

    host::Host host;
};
