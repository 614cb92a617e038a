// The child-process gateway: a real child executable makes requests over the shared region.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/host.h"
#include "host/run/job.h"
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

// The program holds the region on descriptor 3 and its end of the channel on 4, and nothing else
// of the host's: not a descriptor the host left open across exec, however high its number. It
// starts with the signal mask of the thread that started it, not with the signals the host
// blocks while the child is being started.
TEST(ChildGateway, AChildHoldsTheRegionAndItsChannelAndTheHostsSignalMask) {
    host::ensure_region();
    testkit::fresh_machine();
    host::Host h(testkit::one_molecule({testkit::atom_at(0, 0, 0)}));
    h.write_records();
    int low = open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(low, 0);
    int high = fcntl(low, F_DUPFD, 300);
    ASSERT_GE(high, 300);
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &before);
    int status = host::run_child(testkit::binary_path("bin/probe_start"), h);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(high);
    close(low);
    ASSERT_EQ(status, 0) << h.transcript_text();
    std::string blocked = "blocked signals:";
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig == SIGUSR1 || sigismember(&before, sig) == 1) blocked += " " + std::to_string(sig);
    EXPECT_EQ(h.shown_texts(), (std::vector<std::string>{"descriptors above 2: 3 4", blocked}));
}

// A file that cannot be run though it may be (no program in it) ends the child before any
// request, with the status of a program that could not be run; the host goes on.
TEST(ChildGateway, AFileThatCannotBeRunGivesStatus127) {
    host::ensure_region();
    testkit::fresh_machine();
    host::Host h(testkit::one_molecule({testkit::atom_at(0, 0, 0)}));
    h.write_records();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("molhost-not-a-program-" + std::to_string(getpid()));
    std::ofstream(file) << "not a program\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    int status = host::run_child(file.string(), h);
    std::filesystem::remove(file);
    EXPECT_EQ(status, 127);
    EXPECT_TRUE(h.requests().empty());
    EXPECT_EQ(host::running_child(), 0);
}

}  // namespace
