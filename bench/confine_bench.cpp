// What the reader's confinement costs: a reader process as molhost starts it (a forked copy of
// a single-threaded host, which loads the format's Open Babel plugin and reads the file's text
// it was given), with and without the confinement it sets before it reads (no_new_privs, the
// Landlock rule set, the seccomp filter made ahead by the host, its limits); the confinement
// alone in a forked process against a bare fork, with the filter made ahead and made in the
// process (as molhost-read makes it); and molhost-read itself, the window's reader, which is
// always confined. Files as Debian ships them: chemical-structures-data's caffeine
// (CML, libxml2 underneath) and the three molecules of tests/data/host/three.sdf (made from
// that package's CML files).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/process.h"
#include "host/core/text.h"  // extension
#include "host/readers/reading.h"

namespace {

const char* const CAFFEINE = "/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml";
const std::string THREE = std::string(MOLSUITE_SOURCE_DIR) + "/tests/data/host/three.sdf";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One forked process doing `work`; false when it did not end with status 0.
template <typename F>
bool in_process(F work) {
    pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    if (pid < 0) return false;
    const int status = host::wait_helper(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void reader(benchmark::State& bench, const std::string& path, bool confined) {
    const std::string text = slurp(path);
    if (text.empty()) {
        bench.SkipWithError("the molecule file is not installed");
        return;
    }
    const std::string format = host::extension(path);
    host::ReadLimits limits;
    limits.atoms = 100000;
    limits.record_bytes = UINT32_MAX;
    const host::Confinement confinement = host::reader_confinement();
    std::string made;
    if (confined && !host::prepare_confinement(made)) {  // as the host does before it forks its readers
        bench.SkipWithError(made.c_str());
        return;
    }
    for (auto _ : bench) {
        const bool read = in_process([&] {
            host::prepare_openbabel_for(format);
            bool landlock = false;
            std::string error;
            if (confined && !host::confine_this_process(confinement, landlock, error)) return false;
            host::ReadResult r;
            return host::read_with_openbabel(text, format, limits, r);
        });
        if (!read) {
            bench.SkipWithError("the reader failed");
            break;
        }
    }
}

void confinement_alone(benchmark::State& bench, bool confined) {
    const host::Confinement confinement = host::reader_confinement();
    std::string error;
    if (confined && !host::prepare_confinement(error)) {
        bench.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : bench) {
        const bool done = in_process([&] {
            bool landlock = false;
            std::string why;
            return !confined || host::confine_this_process(confinement, landlock, why);
        });
        if (!done) {
            bench.SkipWithError("the confinement failed");
            break;
        }
    }
}

// molhost-read, started as the window starts it (fork and exec, the file's bytes on its standard
// input, its format by the extension): it makes its own filter, loads its plugin, confines
// itself and answers.
void molhost_read(benchmark::State& bench, const std::string& path) {
    const std::string exe = std::string(MOLSUITE_BINARY_DIR) + "/bin/molhost-read";
    const std::string text = slurp(path);
    if (text.empty() || access(exe.c_str(), X_OK) != 0) {
        bench.SkipWithError("molhost-read or the molecule file is missing");
        return;
    }
    for (auto _ : bench) {
        const int input = memfd_create("text", MFD_CLOEXEC);
        int answer[2];
        if (input < 0 || write(input, text.data(), text.size()) != ssize_t(text.size()) || lseek(input, 0, SEEK_SET) != 0 ||
            pipe2(answer, O_CLOEXEC) != 0) {
            bench.SkipWithError("no memory file or pipe");
            break;
        }
        host::HelperStart start;
        start.descriptors = {{0, input}, {1, 2}, {2, 2}, {3, answer[1]}};
        start.executable = exe;
        start.arguments = {exe,          "--format",       host::extension(path), "--atoms", "100000",
                           "--record-bytes", "100000000", "--memory-mib",        "1024"};
        std::string error;
        const pid_t pid = host::start_helper(start, error);
        close(answer[1]);
        close(input);
        std::string bytes;
        char buf[65536];
        for (ssize_t n; pid > 0 && (n = read(answer[0], buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
        close(answer[0]);
        host::ReadResult r;
        if (pid < 0 || host::wait_helper(pid) != 0 || !host::decode_result(bytes, r) || r.molecules.empty()) {
            bench.SkipWithError("molhost-read failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(reader, CaffeineCml, CAFFEINE, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reader, CaffeineCmlConfined, CAFFEINE, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reader, ThreeSdf, THREE, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reader, ThreeSdfConfined, THREE, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(confinement_alone, BareFork, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(confinement_alone, ForkAndConfinement, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(molhost_read, CaffeineCml, CAFFEINE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(molhost_read, ThreeSdf, THREE)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
