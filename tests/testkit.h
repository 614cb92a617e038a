// Test kit: a fresh stand-in PC and a host serving requests in this process, with every
// program's state put back to load.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/core/host.h"
#include "pc/pc.h"

namespace testkit {

// Creates the shared region once per test process, then clears it for every test.
inline void fresh_machine() {
    if (!pc::region_ready()) pc::create_region();
    pc::reset_machine();
    pc::reset_program_memory();
    pc::set_direct_host(nullptr);
    pc::set_key_wait(nullptr);
}

// An atom at (x, y, z) Angstrom, everything else as a default atom.
inline host::Atom atom_at(float x, float y, float z) {
    host::Atom a;
    a.x = x;
    a.y = y;
    a.z = z;
    return a;
}

// One atom type of the given radius, one molecule with the given atoms (element "C").
host::HostState one_molecule(const std::vector<host::Atom>& atoms, float radius = 1.7f);

// The far address of a float32 vector written at a fresh place of the program stack area.
inline pc::FarPtr vec3(pc::StackFrame& frame, float x, float y, float z) {
    pc::FarPtr p = frame.push(12);
    pc::poke_f32(p, x);
    pc::poke_f32(p + 4, y);
    pc::poke_f32(p + 8, z);
    return p;
}

// A whole file's bytes ("" when it cannot be read).
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The children of a process, those of every thread of it.
inline std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t p; in >> p;) out.push_back(p);
    }
    return out;
}

// Running: the process exists and is no zombie waiting to be reaped.
inline bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    size_t close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

inline std::string source_path(const std::string& rel) { return std::string(MOLSUITE_SOURCE_DIR) + "/" + rel; }
inline std::string binary_path(const std::string& rel) { return std::string(MOLSUITE_BINARY_DIR) + "/" + rel; }

// What a command of the build did: its exit status and its two output streams, kept apart.
struct Outcome {
    int status = -1;
    std::string out, err;
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
};

inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs an executable of the build with the arguments in directory cwd, standard input from the
// file `input`, with nothing inherited on descriptors 3 and 4. In a sanitizer build the chemistry readers' lifetime allocations are
// not reported, and nothing about suppressions is printed among the program's own lines.
inline Outcome run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = ".",
                   const std::string& input = "/dev/null") {
    Outcome r;
    if (access(exe.c_str(), X_OK) != 0) {
        ADD_FAILURE() << exe << " must be built beside the tests";
        return r;
    }
    char err_path[] = "/tmp/molsuite-stderr-XXXXXX";
    int fd = mkstemp(err_path);
    if (fd >= 0) close(fd);
    std::string cmd = "cd " + shell_quoted(cwd) + " && LSAN_OPTIONS=suppressions=" +
                      shell_quoted(source_path("tests/lsan.supp")) + ":print_suppressions=0 " + shell_quoted(exe);
    for (const auto& a : args) cmd += " " + shell_quoted(a);
    cmd += " 2>" + shell_quoted(err_path) + " <" + shell_quoted(input) + " 3<&- 4<&-";
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::ifstream e(err_path);
    std::ostringstream es;
    es << e.rdbuf();
    r.err = es.str();
    unlink(err_path);
    return r;
}

// A host of one molecule of two atoms, its records written, serving requests in this process.
class DirectHost : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        h_ = std::make_unique<host::Host>(testkit::one_molecule({testkit::atom_at(1, 2, 3), testkit::atom_at(4, 5, 6)}));
        h_->write_records();
        h_->attach_direct();
    }
    void TearDown() override { pc::set_direct_host(nullptr); }
    std::unique_ptr<host::Host> h_;
};

}  // namespace testkit

inline host::HostState testkit::one_molecule(const std::vector<host::Atom>& atoms, float radius) {
    host::HostState s;
    s.atom_types.push_back({"C", radius});
    host::Molecule m;
    m.title = "test";
    m.mol_id = 1;
    m.atoms = atoms;
    for (auto& a : m.atoms) {
        if (a.type == 0) a.type = 1;
        if (a.element.empty()) a.element = "C";
    }
    m.transform = host::identity_transform();
    s.molecules.push_back(m);
    s.window = host::default_window();
    s.window_transform = host::identity_transform();
    return s;
}
