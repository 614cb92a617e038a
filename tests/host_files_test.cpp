// Files of the host's own making: an output is unnamed until it is whole (a run killed while it
// writes leaves nothing beside the target), any name the file system takes works, the work
// directories of runs that are gone are removed by a later run, and the temporary directory is
// named by its value when it cannot be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/core/files.h"
#include "host/run/job.h"
#include "tests/host_files_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// TMPDIR set for as long as it lives, then as it was.
class TempDirSetting {
public:
    explicit TempDirSetting(const char* value) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv("TMPDIR", value, 1);
        else unsetenv("TMPDIR");
    }
    ~TempDirSetting() {
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    bool had_ = false;
    std::string old_;
};

// While an output is being written it has no name in its directory; a run killed then (SIGKILL,
// nothing of its own runs after it) leaves the old target as it was and nothing beside it.
TEST(StagedOutputs, AnOutputHasNoNameUntilItIsWhole) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string target = dir + "/out.png";
    hostfiles::write_file(target, "the old output");
    pid_t pid = fork();
    if (pid == 0) {
        host::Job job("spacefill", "spacefill");
        job.stage_output(target, [&](const std::string& path, std::string&) {
            std::ofstream(path, std::ios::binary) << "half a pict";
            // What another program sees in the directory now: the old target alone.
            std::_Exit(names_in(dir) == std::vector<std::string>{"out.png"} ? 0 : 3);
            return true;
        });
        std::_Exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the output had a name while it was written";

    pid = fork();
    if (pid == 0) {
        host::Job job("spacefill", "spacefill");
        job.stage_output(target, [&](const std::string& path, std::string&) {
            std::ofstream(path, std::ios::binary) << "half a pict";
            raise(SIGKILL);
            return true;
        });
        std::_Exit(4);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.png"});
    EXPECT_EQ(testkit::slurp(target), "the old output");
}

// Whole, it replaces the target with the user's usual permissions; the name may be as long as
// the file system allows, with no room left for a temporary name made from it.
TEST(StagedOutputs, AWholeOutputReplacesItsTargetWhateverTheNamesLength) {
    const std::string dir = hostfiles::scratch_dir();
    const mode_t mask = umask(022);
    for (size_t length : {5u, 200u, 247u, 248u, 251u, 255u}) {
        SCOPED_TRACE(length);
        const std::string target = dir + "/" + std::string(length - 4, 'n') + ".png";
        hostfiles::write_file(target, "the old output");
        host::Job job("spacefill", "spacefill");
        ASSERT_TRUE(job.write_output(target, [&](const std::string& path, std::string&) {
            std::ofstream(path, std::ios::binary) << "the new output";
            return true;
        }));
        EXPECT_EQ(testkit::slurp(target), "the new output");
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{fs::path(target).filename().string()});
        fs::remove(target);
    }
    umask(mask);
}

// A writer's failure names the target, not the file it was writing, with the writer's cause.
TEST(StagedOutputs, AFailedWriterIsToldByTheTargetsName) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string target = dir + "/out.PLT";
    hostfiles::write_file(target, "the old output");
    host::Job job("plot", "spacefill");
    testing::internal::CaptureStderr();
    bool ok = job.write_output(target, [&](const std::string& path, std::string& error) {
        error = path + ": No space left on device";
        return false;
    });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(said, "molhost: " + target + ": No space left on device\n");
    EXPECT_EQ(testkit::slurp(target), "the old output");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.PLT"});
}

// A later run removes the work directories of this user's runs that are gone, and only those:
// a running process's, another process namespace's and anything not named as a work directory
// stay.
TEST(WorkDirectories, ThoseOfGoneRunsAreRemovedByALaterRun) {
    const std::string dir = hostfiles::scratch_dir();
    TempDirSetting tmpdir(dir.c_str());
    // A process that has ended: its number names no process now.
    pid_t gone = fork();
    if (gone == 0) std::_Exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    std::string mine;
    std::string error;
    ASSERT_TRUE(host::make_work_directory("plot", mine, error)) << error;
    // molhost-plot-PID-START-NAMESPACE-XXXXXX: this process's own fields, from the one just made.
    const std::string name = fs::path(mine).filename().string();
    const std::string fields = name.substr(std::string("molhost-plot-").size(), name.size() - 20);
    const std::string start_ns = fields.substr(fields.find('-') + 1);
    const std::string ns = start_ns.substr(start_ns.find('-') + 1);
    ASSERT_NE(ns, "0") << "no /proc: work directories cannot be told apart";
    const std::vector<std::string> stale = {
        "molhost-plot-" + std::to_string(gone) + "-12345-" + ns + "-aaaaaa",
        "molhost-run-" + std::to_string(getpid()) + "-1-" + ns + "-bbbbbb",  // this number, another start
    };
    const std::vector<std::string> kept = {
        "molhost-other-" + std::to_string(gone) + "-12345-1" + ns + "-cccccc",  // another namespace
        "molhost-notes",
        "molhost-plot-" + std::to_string(gone) + "-x-" + ns + "-dddddd",
    };
    for (const auto& n : stale) fs::create_directories(dir + "/" + n + "/D");
    for (const auto& n : kept) fs::create_directories(dir + "/" + n);
    hostfiles::write_file(dir + "/molhost-plot-" + std::to_string(gone) + "-12345-" + ns + "-eeeeee", "a file");
    std::string later;
    ASSERT_TRUE(host::make_work_directory("plot", later, error)) << error;
    std::vector<std::string> expected = kept;
    expected.push_back(name);
    expected.push_back(fs::path(later).filename().string());
    expected.push_back("molhost-plot-" + std::to_string(gone) + "-12345-" + ns + "-eeeeee");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir), expected);
}

// The temporary directory: unset or empty is /tmp; one that cannot be used is named with its
// value and the cause.
TEST(WorkDirectories, TheTemporaryDirectoryIsNamedByItsValue) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string file = hostfiles::write_file(dir + "/a-file", "");
    struct Case {
        const char* value;
        bool usable;
        std::string said;
    } cases[] = {
        {nullptr, true, ""},
        {"", true, ""},
        {"/nonexistent/tmp", false, "the temporary directory TMPDIR=/nonexistent/tmp: No such file or directory"},
        {file.c_str(), false, "the temporary directory TMPDIR=" + file + ": Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        TempDirSetting tmpdir(c.value);
        std::string made, error;
        EXPECT_EQ(host::make_work_directory("plot", made, error), c.usable);
        EXPECT_EQ(error, c.said);
        if (c.usable) {
            EXPECT_EQ(made.rfind("/tmp/molhost-plot-", 0), 0u) << made;
            fs::remove_all(made);
        }
    }
}

}  // namespace
