// What the fuzz targets share: a private scratch directory of the process, and the input
// written there as a file of a given name, for the doors that read files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/core/host.h"

namespace fuzz {

// A fresh directory for this process, removed at exit.
inline const std::string& scratch_directory() {
    static const std::string dir = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "molsuite-fuzz-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        static const std::string removed = templ;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return templ;
    }();
    return dir;
}

// Writes the input as scratch_directory()/name and gives its path.
inline std::string input_file(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = scratch_directory() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror("fuzz: cannot write the input file");
        std::abort();
    }
    return path;
}

// What a loaded state must hold whatever its file or its reader gave: atoms at finite
// coordinates, no more atoms than the host holds, records that fit the record area.
inline void check_loaded(const host::HostState& state) {
    size_t atoms = 0;
    for (const host::Molecule& m : state.molecules) {
        atoms += m.atoms.size();
        for (const host::Atom& a : m.atoms) {
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) {
                std::fprintf(stderr, "fuzz: an atom loaded at a coordinate that is no number\n");
                std::abort();
            }
        }
    }
    if (atoms > size_t(host::MAX_HOST_ATOMS) || host::record_bytes(state) > host::RECORD_AREA_BYTES) {
        std::fprintf(stderr, "fuzz: %zu atoms loaded, %u record bytes: more than the host holds\n", atoms,
                     unsigned(host::record_bytes(state)));
        std::abort();
    }
}

}  // namespace fuzz
