// Option 3 of spacefill timed whole in one process: the plot run (device-control sequences,
// pen table, title question, frame, one rendering pass per used colour with its strokes, title
// block) into a plot file, for the same three scenes as the screen benchmark. Reports the
// bytes each plot file holds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "foundation/foundation.h"
#include "host/host.h"
#include "pc/pc.h"
#include "plotter/plotter.h"
#include "spacefill/render.h"

namespace {

host::HostState globule(int n, uint32_t seed) {
    host::HostState s;
    s.atom_types = {{"C", 1.70f}, {"N", 1.55f}, {"O", 1.52f}, {"S", 1.80f}};
    const int8_t colours[] = {8, 1, 4, 14};
    host::Molecule m;
    m.transform = host::identity_transform();
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float radius = std::cbrt(12.0f * float(n) * 3.0f / (4.0f * float(M_PI)));
    while (int(m.atoms.size()) < n) {
        float x = u(gen), y = u(gen), z = u(gen);
        if (x * x + y * y + z * z > 1.0f) continue;
        int pick = int(gen() % 100);
        int16_t type = pick < 62 ? 1 : pick < 79 ? 2 : pick < 98 ? 3 : 4;
        host::Atom a;
        a.x = x * radius;
        a.y = y * radius;
        a.z = z * radius;
        a.type = type;
        a.colour = colours[type - 1];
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
    if (!host::load_molecule_file(std::string(MOLSUITE_SOURCE_DIR) + "/data/default.pdb", s, error)) return globule(24, 3);
    s.window = host::default_window();
    s.window_transform = host::identity_transform();
    host::fit_window(s);
    return s;
}

void plot_to_file(benchmark::State& bench, const host::HostState& state) {
    if (!pc::region_ready()) pc::create_region();
    pc::reset_machine();
    pc::reset_program_memory();
    render_reset();
    plotter_reset();
    foundation_reset();
    pc::dos::map_drive(2, std::string(MOLSUITE_SOURCE_DIR) + "/data");  // PLOT.TAB
    pc::dos::set_current(2, "");
    host::Host h(state);
    h.write_records();
    h.attach_direct();
    PC_GET_COMM_PTR(&comm_ptr);
    long bytes = 0;
    for (auto _ : bench) {
        h.clear_requests();
        std::FILE* f = std::tmpfile();
        output_mode = OUTPUT_FILE;
        plot_file = f;
        plot_picture();
        std::fflush(f);
        bytes = std::ftell(f);
        std::fclose(f);
        plot_file = nullptr;
    }
    bench.counters["bytes"] = double(bytes);
    pc::set_direct_host(nullptr);
    pc::set_key_wait(nullptr);
}

void BM_PlotFile_SmallMolecule(benchmark::State& bench) { plot_to_file(bench, caffeine()); }
void BM_PlotFile_Protein5000(benchmark::State& bench) { plot_to_file(bench, globule(5000, 1)); }
void BM_PlotFile_Largest10900(benchmark::State& bench) { plot_to_file(bench, globule(10900, 2)); }

BENCHMARK(BM_PlotFile_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotFile_Protein5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotFile_Largest10900)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
