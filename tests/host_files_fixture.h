// Helpers of the host's file tests: fixture paths, scratch files, and Open Babel's own view of a
// chemistry file (through the obabel tool, independent of our loader).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "host/core/host.h"
#include "tests/testkit.h"

namespace hostfiles {

inline std::string fixture(const std::string& name) { return testkit::source_path("tests/data/host/" + name); }

// A CML file of Debian's chemical-structures package.
inline std::string package_file(const std::string& rel) { return "/usr/share/chemical-structures/" + rel; }

// The scratch folders of this process, removed when it ends: two builds' tests running at once
// never share one.
inline const std::filesystem::path& scratch_root() {
    static const struct Root {
        std::filesystem::path path =
            std::filesystem::path(::testing::TempDir()) / ("molhost_tests-" + std::to_string(getpid()));
        ~Root() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } root;
    return root.path;
}

// A fresh scratch folder for one test.
inline std::string scratch_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = scratch_root() /
                                (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline std::string write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path;
}

// Atoms per molecule as obabel itself counts them.
inline std::vector<size_t> obabel_atom_counts(const std::string& path) {
    std::vector<size_t> counts;
    std::string command = "obabel '" + path + "' -otxt --append atoms 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return counts;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string word, last;
        while (in >> word) last = word;
        if (!last.empty()) counts.push_back(std::stoul(last));
    }
    pclose(p);
    return counts;
}

// A PDB file of n atoms (carbon, 10 to a residue) on a grid with 1.5 Angstrom spacing.
inline std::string grid_pdb(int n) {
    std::string text;
    char line[100];
    for (int i = 0; i < n; ++i) {
        double x = (i % 20) * 1.5, y = (i / 20 % 20) * 1.5, z = (i / 400) * 1.5;
        std::snprintf(line, sizeof line, "ATOM  %5d  CA  GLY A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n",
                      i % 100000, i / 10 % 10000, x, y, z);
        text += line;
    }
    return text + "END\n";
}

inline size_t atom_total(const host::HostState& s) {
    size_t n = 0;
    for (const auto& m : s.molecules) n += m.atoms.size();
    return n;
}

inline host::HostState empty_state() {
    host::HostState s;
    s.window = host::default_window();
    s.window_transform = host::identity_transform();
    return s;
}

}  // namespace hostfiles
