// The screen picture run of spacefill, timed whole: init_spacefill (window, transforms,
// projection, sort), every scan line, every pixel through ega_plot into the adapter model, and
// the hand-back. The host serves in this process, as in the tests.
//
// Scenes: a small molecule from the chemical-structures package (caffeine, 24 atoms), a
// synthetic globular protein of 5 000 atoms, and the largest scene the lists can hold
// (10 900 spheres in one image). Each fills the whole 640 x 350 window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "foundation/foundation.h"
#include "host/host.h"
#include "pc/pc.h"
#include "plotter/pen_table.h"
#include "spacefill/render.h"

namespace {

// A globule of n atoms: positions uniform in a ball sized like a protein of that many atoms
// (about 12 cubic Angstrom per atom), elements in a protein's proportions.
host::HostState globule(int n, uint32_t seed) {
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

host::HostState caffeine() {
    host::HostState s;
    std::string error;
    if (!host::load_molecule_file("/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml", s, error)) {
        return globule(24, 3);  // the package is not installed: a molecule of the same size
    }
    s.window = host::default_window();
    s.window_transform = host::identity_transform();
    host::fit_window(s);
    return s;
}

void screen_run(benchmark::State& bench, const host::HostState& state) {
    if (!pc::region_ready()) pc::create_region();
    pc::reset_machine();
    pc::reset_program_memory();
    render_reset();
    pen_table_reset();
    foundation_reset();
    host::Host h(state);
    h.write_records();
    h.attach_direct();
    PC_GET_COMM_PTR(&comm_ptr);
    int64_t pixels = 0;
    for (auto _ : bench) {
        h.clear_requests();
        benchmark::DoNotOptimize(spacefill_screen());
    }
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) pixels += pc::ega_pixel(0, x, y) != 0;
    bench.counters["pixels"] = double(pixels);
    bench.counters["spheres"] = double(state.molecules.empty() ? 0 : state.molecules[0].atoms.size());
    pc::set_direct_host(nullptr);
    pc::set_key_wait(nullptr);
}

// The same scene built line by line and cleared, with no pixel written: the rendering alone.
void lines_only(benchmark::State& bench, const host::HostState& state) {
    if (!pc::region_ready()) pc::create_region();
    pc::reset_machine();
    pc::reset_program_memory();
    render_reset();
    pen_table_reset();
    foundation_reset();
    host::Host h(state);
    h.write_records();
    h.attach_direct();
    PC_GET_COMM_PTR(&comm_ptr);
    for (auto _ : bench) {
        h.clear_requests();
        init_spacefill();
        reset_active_range();
        paint_screen = 0;
        for (int32_t y = first_line; y < end_line; ++y) {
            int16_t done = 0;
            update_active_range(int16_t(y), &done);
            if (done) break;
            rasterise_active(int16_t(y));
            output_line(int16_t(y));
        }
        release_sphere_lists();
    }
    pc::set_direct_host(nullptr);
    pc::set_key_wait(nullptr);
}

void BM_ScreenRun_SmallMolecule(benchmark::State& bench) { screen_run(bench, caffeine()); }
void BM_ScreenRun_Protein5000(benchmark::State& bench) { screen_run(bench, globule(5000, 1)); }
void BM_ScreenRun_Largest10900(benchmark::State& bench) { screen_run(bench, globule(10900, 2)); }

void BM_LinesOnly_SmallMolecule(benchmark::State& bench) { lines_only(bench, caffeine()); }
void BM_LinesOnly_Protein5000(benchmark::State& bench) { lines_only(bench, globule(5000, 1)); }
void BM_LinesOnly_Largest10900(benchmark::State& bench) { lines_only(bench, globule(10900, 2)); }

BENCHMARK(BM_ScreenRun_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenRun_Protein5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenRun_Largest10900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesOnly_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesOnly_Protein5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesOnly_Largest10900)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
