// Scenes the benchmarks share, and a machine with the host serving in this process: a small
// molecule (caffeine from the chemical-structures package, 24 atoms), a protein from the
// pymol-data package, synthetic globular proteins of any size, and the program state put back
// to load before a run.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "foundation/foundation.h"
#include "host/core/host.h"
#include "host/readers/readers.h"
#include "pc/pc.h"
#include "plotter/internal.h"  // the room's internals, beyond its door plotter/plotter.h
#include "spacefill/render.h"

namespace benchkit {

// A globule of n atoms: positions uniform in a ball sized like a protein of that many atoms
// (about 12 cubic Angstrom per atom), elements in a protein's proportions.
inline host::HostState globule(int n, uint32_t seed) {
    host::HostState s;
    s.atom_types = {{"C", 1.70f}, {"N", 1.55f}, {"O", 1.52f}, {"S", 1.80f}};
    const int8_t colours[] = {8, 1, 4, 14};
    host::Molecule m;
    m.title = "globule";
    m.transform = host::identity_transform();
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float radius = std::cbrt(12.0f * float(n) * 3.0f / (4.0f * float(M_PI)));
    while (int(m.atoms.size()) < n) {
        float x = u(gen), y = u(gen), z = u(gen);
        if (x * x + y * y + z * z > 1.0f) continue;
        host::Atom a;
        a.x = x * radius;
        a.y = y * radius;
        a.z = z * radius;
        int pick = int(gen() % 100);
        int16_t type = pick < 62 ? 1 : pick < 79 ? 2 : pick < 98 ? 3 : 4;
        a.type = type;
        a.colour = colours[type - 1];
        a.element = s.atom_types[size_t(type - 1)].element;
        m.atoms.push_back(a);
    }
    s.molecules.push_back(m);
    s.window = host::default_window();
    s.window_transform = host::identity_transform();
    host::fit_window(s);
    return s;
}

// A molecule file as a package ships it, fitted to the whole screen as molhost fits it.
// Empty (no molecules) when the file is not installed or does not load.
inline host::HostState molecule_file(const std::string& path) {
    host::HostState s;
    std::string error;
    if (!host::load_molecule_file(path, s, error)) return host::HostState{};
    s.window = host::default_window();
    s.window_transform = host::identity_transform();
    host::fit_window(s);
    return s;
}

inline host::HostState caffeine() {
    host::HostState s = molecule_file("/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml");
    if (s.molecules.empty()) return globule(24, 3);  // the package is not installed: a molecule of the same size
    return s;
}

// A protein from the pymol-data package (5 684 atoms, with its CRYST1 and every other record).
inline const char* const PROTEIN_FILE = "/usr/share/pymol/data/demo/1tii.pdb";

// A fresh machine and program state, and a host for the scene serving requests directly.
inline std::unique_ptr<host::Host> start(const host::HostState& state) {
    if (!pc::region_ready()) pc::create_region();
    pc::reset_machine();
    pc::reset_program_memory();
    render_reset();
    plotter_reset();  // the pen table with it
    foundation_reset();
    auto h = std::make_unique<host::Host>(state);
    h->write_records();
    h->attach_direct();
    PC_GET_COMM_PTR(&comm_ptr);
    return h;
}

inline void stop() {
    pc::set_direct_host(nullptr);
    pc::set_key_wait(nullptr);
}

}  // namespace benchkit
