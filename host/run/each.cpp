// --each: one child process per input file, run a few at a time, their output kept apart in
// unnamed temporary files and printed whole in the order of the inputs.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/process.h"  // catch_signal, start_helper, watch_standard_output
#include "host/run/each.h"

namespace host {

namespace {

std::atomic<int> g_stop_signal{0};
extern "C" void on_stop(int sig) { g_stop_signal = sig; }

// The file's name without its directory and without its last extension.
std::string stem_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

struct Run {
    pid_t pid = -1;
    FILE* out = nullptr;  // the run's standard output and errors, until they are printed
    FILE* err = nullptr;
    int status = -1;
    bool done = false;
};

void copy_out(FILE* from, std::FILE* to) {
    std::rewind(from);
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, from)) > 0) std::fwrite(buf, 1, n, to);
    std::fflush(to);
}

// The dispositions of the stop signals before run_each caught them, put back when it ends.
struct sigaction g_old_int {}, g_old_term {};

// In the forked copy: the run, its output on the parent's temporary files (its standard output
// and errors, start_helper's doing), its signals as molhost had them before run_each caught them.
int child_run(const std::string& input, const std::function<int(const std::string&)>& job) {
    watch_standard_output();
    int status = 1;
    try {
        status = job(input);
    } catch (const std::exception& e) {
        std::cerr << "molhost: " << input << ": " << e.what() << "\n";
    }
    std::string output_error;
    if (!standard_output_done(output_error)) {
        std::cerr << "molhost: " << input << ": " << output_error << "\n";
        status = 1;
    }
    std::cerr.flush();
    std::fflush(nullptr);
    return status;
}

}  // namespace

std::string name_after(const std::string& output, const std::string& input) {
    if (output.empty()) return output;
    size_t slash = output.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    std::string name = output.substr(dir.size());
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    return dir + stem_of(input) + ext;
}

int run_each(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, int jobs,
             const std::function<int(const std::string& input)>& job) {
    // Every name checked before anything runs: one run must not overwrite another's output.
    std::map<std::string, std::string> made_by;
    for (const auto& output : outputs) {
        if (output == "-") {
            std::cerr << "molhost: --each names every output after its file; standard output (-) holds the output of one run\n";
            return 1;
        }
    }
    for (const auto& input : inputs) {
        if (input == "-") {
            std::cerr << "molhost: --each names every output after its file; standard input (-) has no name\n";
            return 1;
        }
        for (const auto& output : outputs) {
            if (output.empty()) continue;
            std::string name = name_after(output, input);
            auto [at, fresh] = made_by.emplace(name, input);
            if (!fresh) {
                std::cerr << "molhost: --each: " << at->second << " and " << input << " would both write " << name << "\n";
                return 1;
            }
        }
    }
    if (jobs < 1) jobs = 1;

    std::vector<Run> runs(inputs.size());
    g_stop_signal = 0;
    catch_signal(SIGINT, on_stop, g_old_int);
    catch_signal(SIGTERM, on_stop, g_old_term);

    std::cout.flush();
    std::fflush(nullptr);
    size_t next = 0, printed = 0;
    int running = 0;
    bool start_failed = false, passed_on = false;
    while (printed < inputs.size()) {
        while (!g_stop_signal && !start_failed && running < jobs && next < inputs.size()) {
            Run& run = runs[next];
            run.out = std::tmpfile();
            run.err = std::tmpfile();
            std::string error = std::strerror(errno);
            pid_t pid = -1;
            if (run.out && run.err) {
                HelperStart start;
                start.descriptors = {{0, 0}, {1, fileno(run.out)}, {2, fileno(run.err)}};
                const std::string& input = inputs[next];
                start.work = [&] { return child_run(input, job); };
                pid = start_helper(start, error);
            }
            if (pid < 0) {
                std::cerr << "molhost: " << inputs[next] << ": cannot start a run: " << error << "\n";
                start_failed = true;
                break;
            }
            run.pid = pid;
            ++running;
            ++next;
        }
        if (running == 0) break;
        // Ctrl-C reaches every run from the terminal; a stop sent to molhost alone is passed on
        // as a Ctrl-C, which each run answers by ending and cleaning up after itself.
        if (g_stop_signal == SIGTERM && !passed_on) {
            for (size_t i = printed; i < next; ++i)
                if (!runs[i].done) kill(runs[i].pid, SIGINT);
            passed_on = true;
        }
        int st = 0;
        pid_t pid = waitpid(-1, &st, 0);
        if (pid < 0) {
            if (errno != EINTR) break;
            continue;
        }
        for (size_t i = printed; i < next; ++i) {
            if (runs[i].pid != pid) continue;
            runs[i].status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            runs[i].done = true;
            --running;
        }
        for (; printed < next && runs[printed].done; ++printed) {
            copy_out(runs[printed].out, stdout);
            copy_out(runs[printed].err, stderr);
        }
    }
    for (Run& run : runs) {
        if (run.out) std::fclose(run.out);
        if (run.err) std::fclose(run.err);
    }
    restore_signal(SIGINT, g_old_int);
    restore_signal(SIGTERM, g_old_term);

    std::string failed;
    size_t failures = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (runs[i].done && runs[i].status == 0) continue;
        ++failures;
        if (failures <= 5) failed += (failed.empty() ? "" : ", ") + inputs[i];
    }
    if (failures == 0) return 0;
    if (failures > 5) failed += ", ...";
    std::cerr << "molhost: " << failures << " of " << inputs.size() << " files "
              << (g_stop_signal ? "not done (interrupted)" : "failed") << ": " << failed << "\n";
    return 1;
}

}  // namespace host
