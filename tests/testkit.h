// Test kit: a fresh stand-in PC and a host serving requests in this process, with every
// program's state put back to load.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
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

inline std::string source_path(const std::string& rel) { return std::string(MOLSUITE_SOURCE_DIR) + "/" + rel; }
inline std::string binary_path(const std::string& rel) { return std::string(MOLSUITE_BINARY_DIR) + "/" + rel; }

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
