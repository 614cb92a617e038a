// The child-process gateway: a real child executable makes requests over the shared region.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>

#include "host/host.h"
#include "tests/testkit.h"

namespace {

TEST(ChildGateway, ServesTheRequestsOfARealChild) {
    host::ensure_region();
    testkit::fresh_machine();
    host::HostState state = testkit::one_molecule({testkit::atom_at(0, 0, 0)});
    state.plotter_port = 2;
    host::Host h(state);
    host::Session s;
    std::string error;
    ASSERT_TRUE(host::parse_session("key Z\n", "test", s, error)) << error;
    h.set_session(s);
    h.write_records();

    int status = host::run_child(testkit::binary_path("bin/probe_child"), h);
    ASSERT_EQ(status, 0) << h.transcript_text();

    std::vector<uint16_t> want = {rec::CLEAR_MESSAGES, rec::SHOW_TEXT, rec::ALLOC_MEMORY, rec::QUERY_COMM_AREA,
                                  rec::GET_PLOTTER_PORT, rec::SHOW_TEXT, rec::SHOW_TEXT};
    EXPECT_EQ(h.request_codes(), want);
    char comm[64];
    std::snprintf(comm, sizeof comm, "comm %04X:%04X port 2", h.comm_area().seg, h.comm_area().off);
    ASSERT_EQ(h.shown_texts().size(), 3u);
    EXPECT_EQ(h.shown_texts()[0], "hello from the child");
    EXPECT_EQ(h.shown_texts()[1], comm);
    EXPECT_EQ(h.shown_texts()[2], "key 90");  // 'Z', typed while the child waited
    EXPECT_EQ(h.blocks_in_use(), 1u);
    EXPECT_EQ(h.message_row(23).substr(5), "hello from the child");
}

TEST(ChildGateway, AChildStartedByHandSaysSoAndFails) {
    std::string cmd = testkit::binary_path("bin/probe_child") + " 2>&1 3<&- 4<&-";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    int status = pclose(p);
    std::string out(buf, n);
    EXPECT_NE(out.find("must be started by the host program"), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}

// The child is killed while the host serves its request: the answer finds no one, and the host
// goes on (a send to a closed channel gives an error, never SIGPIPE) with the child's signal.
TEST(ChildGateway, AChildKilledWhileItsRequestIsServedLeavesTheHostRunning) {
    host::ensure_region();
    testkit::fresh_machine();
    host::Host h(testkit::one_molecule({testkit::atom_at(0, 0, 0)}));
    h.write_records();
    bool killed = false;
    h.on_served = [&] {
        if (killed) return;
        pid_t child = host::running_child();
        ASSERT_GT(child, 0);
        ASSERT_EQ(kill(child, SIGKILL), 0);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);  // gone, not yet reaped
        killed = true;
    };
    int status = host::run_child(testkit::binary_path("bin/probe_child"), h);
    EXPECT_TRUE(killed);
    EXPECT_EQ(status, 128 + SIGKILL);
    EXPECT_EQ(host::running_child(), 0);
    EXPECT_EQ(h.request_codes(), std::vector<uint16_t>{rec::CLEAR_MESSAGES});
}

}  // namespace
