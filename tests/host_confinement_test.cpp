// The confinement of the reader: a process confined as the reader is tries each thing it must
// not do (read a file by its path outside Open Babel's folders, write or remove one, open a
// socket, start a program, start a process, trace, raise its limits) and each fails, while what
// it needs (its pipes, a thread, the folders it may read) still works; and a PQS file whose text
// names a private file gives none of that file's atoms, read by the reader's own work
// (read_and_answer, as molhost-read runs it, and through the reading module a forked copy of
// molhost loads), by molhost-read itself and by molhost, which refuses such a format by name.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host/core/process.h"
#include "host/core/text.h"  // extension
#include "host/readers/reading.h"
#include "tests/host_files_fixture.h"
#include "tests/testkit.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// What a forked child wrote on its pipe until it ended, and how it ended.
struct ChildSaid {
    std::string text;
    int status = 0;
};
template <typename F>
ChildSaid in_child(F body) {
    int p[2];
    if (pipe(p) != 0) return {};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        _exit(body(p[1]));
    }
    close(p[1]);
    ChildSaid said;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.text.append(buf, size_t(n));
    }
    close(p[0]);
    said.status = host::wait_helper(pid);
    return said;
}

void say(int fd, const std::string& line) {
    std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) < 0) _exit(99);
}

// "name result" lines into a map.
std::map<std::string, std::string> results_of(const std::string& text) {
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    for (std::string name, result; in >> name >> result;) m[name] = result;
    return m;
}

std::string outcome(long r) { return r >= 0 ? "done" : std::string(strerrorname_np(errno)); }

TEST(Confinement, AConfinedProcessCanDoNoneOfTheForbiddenThings) {
    const std::string dir = hostfiles::scratch_dir();
    fs::create_directories(dir + "/allowed");
    const std::string allowed = hostfiles::write_file(dir + "/allowed/data.txt", "Open Babel's data");
    const std::string secret = hostfiles::write_file(dir + "/secret.txt", "the user's own");
    const bool landlock = host::kernel_has_landlock();
    ChildSaid said = in_child([&](int out) {
        host::Confinement c;
        c.readable = {dir + "/allowed", dir + "/missing"};
        bool with_landlock = false;
        std::string error;
        if (!host::confine_this_process(c, with_landlock, error)) {
            say(out, "confined " + error);
            return 1;
        }
        say(out, "confined yes");
        say(out, std::string("landlock ") + (with_landlock ? "yes" : "no"));
        // What it needs: its pipe (this one), a file of the folders it may read, a thread.
        char buf[64];
        int fd = open(allowed.c_str(), O_RDONLY);
        say(out, "read-allowed " + outcome(fd >= 0 ? read(fd, buf, sizeof buf) : -1));
        if (fd >= 0) close(fd);
        bool ran = false;
        std::thread([&] { ran = true; }).join();
        say(out, std::string("thread ") + (ran ? "done" : "failed"));
        // What it must not do.
        say(out, "read-by-path " + outcome(open(secret.c_str(), O_RDONLY)));
        say(out, "read-elsewhere " + outcome(open("/etc/passwd", O_RDONLY)));
        say(out, "write-new " + outcome(open((dir + "/new.txt").c_str(), O_WRONLY | O_CREAT, 0600)));
        say(out, "write-existing " + outcome(open(secret.c_str(), O_RDWR)));
        say(out, "append-allowed " + outcome(open(allowed.c_str(), O_WRONLY | O_APPEND)));
        say(out, "create " + outcome(creat((dir + "/creat.txt").c_str(), 0600)));
        say(out, "remove " + outcome(unlink(secret.c_str())));
        say(out, "rename " + outcome(rename(allowed.c_str(), (dir + "/moved.txt").c_str())));
        say(out, "socket-inet " + outcome(socket(AF_INET, SOCK_STREAM, 0)));
        say(out, "socket-unix " + outcome(socket(AF_UNIX, SOCK_STREAM, 0)));
        int pair[2];
        say(out, "socketpair " + outcome(socketpair(AF_UNIX, SOCK_STREAM, 0, pair)));
        char* const argv[] = {const_cast<char*>("true"), nullptr};
        say(out, "exec " + outcome(execve("/bin/true", argv, environ)));
        pid_t forked = fork();
        if (forked == 0) _exit(0);
        say(out, "fork " + outcome(forked));
        say(out, "ptrace " + outcome(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr)));
        const struct rlimit more = {1 << 20, 1 << 20};
        say(out, "raise-limit " + outcome(setrlimit(RLIMIT_FSIZE, &more)));
        say(out, "io-uring " + outcome(syscall(SYS_io_uring_setup, 8, nullptr)));
        say(out, "no-new-privileges " + std::string(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? "yes" : "no"));
        say(out, "seccomp " + std::string(prctl(PR_GET_SECCOMP, 0, 0, 0, 0) == 2 ? "filter" : "none"));
        struct rlimit size {};
        getrlimit(RLIMIT_FSIZE, &size);
        say(out, "file-size " + std::to_string(size.rlim_max));
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(said.status) && WEXITSTATUS(said.status) == 0) << said.text;
    std::map<std::string, std::string> r = results_of(said.text);
    EXPECT_EQ(r["landlock"], landlock ? "yes" : "no");
    const struct {
        const char* what;
        const char* result;
        bool needs_landlock;  // refused only by Landlock
    } expected[] = {
        {"read-allowed", "done", false},    {"thread", "done", false},
        {"read-by-path", "EACCES", true},   {"read-elsewhere", "EACCES", true},
        {"write-new", "EACCES", false},     {"write-existing", "EACCES", false},
        {"append-allowed", "EACCES", false}, {"create", "EACCES", false},
        {"remove", "EPERM", false},         {"rename", "EPERM", false},
        {"socket-inet", "EPERM", false},    {"socket-unix", "EPERM", false},
        {"socketpair", "EPERM", false},     {"exec", "EPERM", false},
        {"fork", "EPERM", false},           {"ptrace", "EPERM", false},
        {"raise-limit", "EPERM", false},    {"io-uring", "EPERM", false},
        {"no-new-privileges", "yes", false},
        {"seccomp", "filter", false},       {"file-size", "0", false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.what);
        if (e.needs_landlock && !landlock) continue;
        EXPECT_EQ(r[e.what], e.result) << said.text;
    }
    EXPECT_EQ(testkit::slurp(secret), "the user's own");
    EXPECT_TRUE(fs::exists(allowed));
    EXPECT_FALSE(fs::exists(dir + "/new.txt"));
}

// A PQS file whose geometry is another file (GEOM=PDB FILE=...): Open Babel's PQS reader opens
// that path. Unconfined, the private file's atoms come back as the molecule; through the
// reader's work, which confines itself before it reads, none do.
class PrivateGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = hostfiles::scratch_dir();
        private_ = hostfiles::write_file(dir_ + "/private.pdb", testkit::slurp(testkit::source_path("data/default.pdb")));
        text_ = "TEXT=a file that names another\nGEOM=PDB FILE=" + private_ + "\n";
        pqs_ = hostfiles::write_file(dir_ + "/names-another.pqs", text_);
        limits_.atoms = 100000;
        limits_.record_bytes = UINT32_MAX;
    }
    std::string dir_, private_, text_, pqs_;
    host::ReadLimits limits_;
};

TEST_F(PrivateGeometry, TheConfinedReaderGivesNoneOfThePrivateFilesAtoms) {
    // The same text unconfined: the private file's 24 atoms (what a reader without confinement
    // would give).
    ChildSaid open_reader = in_child([&](int out) {
        host::ReadResult r;
        host::prepare_openbabel_for("pqs");
        host::read_with_openbabel(text_, "pqs", limits_, r);
        say(out, std::to_string(r.molecules.empty() ? 0 : r.molecules[0].atoms.size()));
        return 0;
    });
    ASSERT_EQ(open_reader.text, "24\n") << "the PQS reader no longer opens the file its text names";

    ChildSaid confined = in_child([&](int out) { return host::read_and_answer(text_, "pqs", limits_, 0, out); });
    host::ReadResult answer;
    ASSERT_TRUE(WIFEXITED(confined.status) && WEXITSTATUS(confined.status) == 0) << host::status_text(confined.status);
    ASSERT_TRUE(host::decode_result(confined.text, answer));
    EXPECT_TRUE(answer.molecules.empty()) << answer.molecules.size() << " molecules";
    // Open Babel's own word: the file it was to open could not be opened.
    EXPECT_EQ(answer.error, "no molecule could be read (Cannot read external geometry file!)");

    // The same through the reading module, as a forked copy of molhost loads it (its host
    // functions, the confinement among them, taken from this program).
    using ModuleReadAndAnswer = int (*)(const char*, size_t, const char*, const host::ReadLimits*, unsigned, int);
    ChildSaid by_module = in_child([&](int out) {
        void* module = dlopen(testkit::binary_path("bin/molhost-openbabel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto read = module ? reinterpret_cast<ModuleReadAndAnswer>(dlsym(module, "molhost_read_and_answer")) : nullptr;
        if (read == nullptr) {
            say(out, std::string("no module: ") + dlerror());
            return 9;
        }
        return read(text_.data(), text_.size(), "pqs", &limits_, 0, out);
    });
    ASSERT_TRUE(WIFEXITED(by_module.status) && WEXITSTATUS(by_module.status) == 0) << by_module.text;
    host::ReadResult module_answer;
    ASSERT_TRUE(host::decode_result(by_module.text, module_answer));
    EXPECT_TRUE(module_answer.molecules.empty()) << module_answer.molecules.size() << " molecules";
    EXPECT_EQ(module_answer.error, "no molecule could be read (Cannot read external geometry file!)");
}

// molhost-read as the window starts it, given a file's bytes on its standard input and its
// format by its extension: its answer and how it ended.
struct ReadByMolhostRead {
    int status = 0;
    bool answered = false;
    host::ReadResult result;
};
ReadByMolhostRead molhost_read(const std::string& path) {
    ReadByMolhostRead r;
    const std::string exe = testkit::binary_path("bin/molhost-read");
    const int input = open(path.c_str(), O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);  // for its messages
    int answer[2];
    if (input < 0 || null < 0 || pipe(answer) != 0) {
        ADD_FAILURE() << "no input, /dev/null or pipe";
        return r;
    }
    host::HelperStart start;
    start.descriptors = {{0, input}, {1, null}, {2, null}, {3, answer[1]}};
    start.executable = exe;
    start.arguments = {exe,          "--format",       host::extension(path), "--atoms", "100000",
                       "--record-bytes", "100000000", "--memory-mib",        "1024"};
    std::string error;
    pid_t pid = host::start_helper(start, error);
    close(answer[1]);
    close(input);
    close(null);
    if (pid <= 0) {
        ADD_FAILURE() << error;
        return r;
    }
    std::string bytes;
    char buf[4096];
    for (ssize_t n; (n = read(answer[0], buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
    close(answer[0]);
    r.status = host::wait_helper(pid);
    r.answered = host::decode_result(bytes, r.result);
    return r;
}

TEST_F(PrivateGeometry, MolhostReadGivesNoneOfThePrivateFilesAtoms) {
    // A file it may read: its atoms, and a reader that ended well.
    ReadByMolhostRead caffeine = molhost_read(hostfiles::package_file("polycyclic_aromatics/caffeine.cml"));
    ASSERT_TRUE(WIFEXITED(caffeine.status) && WEXITSTATUS(caffeine.status) == 0) << host::status_text(caffeine.status);
    ASSERT_TRUE(caffeine.answered);
    ASSERT_EQ(caffeine.result.molecules.size(), 1u) << caffeine.result.error;
    EXPECT_EQ(caffeine.result.molecules[0].atoms.size(), 24u);
    // The PQS file: an answer without the private file's atoms.
    ReadByMolhostRead r = molhost_read(pqs_);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << host::status_text(r.status);
    ASSERT_TRUE(r.answered);
    EXPECT_TRUE(r.result.molecules.empty()) << r.result.molecules.size() << " molecules";
    EXPECT_EQ(r.result.error, "no molecule could be read (Cannot read external geometry file!)");
}

// molhost refuses the format by name, before any reader starts: one clear line, nothing of
// the private file.
TEST_F(PrivateGeometry, MolhostRefusesTheFormatByName) {
    testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"), {"summary", pqs_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "molhost: " + pqs_ +
                         ": the PQS reader opens the files that the text names (FILE=), which no reader of molhost may do; "
                         "nothing was loaded\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
