// The screen picture run of spacefill, timed whole: init_spacefill (window, transforms,
// projection, sort), every scan line, every pixel through ega_plot into the adapter model, and
// the hand-back. The host serves in this process, as in the tests.
//
// Scenes: a small molecule from the chemical-structures package (caffeine, 24 atoms), a
// synthetic globular protein of 5 000 atoms, a protein from pymol-data (1tii, 5 684 atoms),
// and the largest scene the lists can hold (10 900 spheres in one image). Each fills the
// whole 640 x 350 window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "bench/scenes.h"

namespace {

void screen_run(benchmark::State& bench, const host::HostState& state) {
    if (state.molecules.empty()) {
        bench.SkipWithError("the molecule file is not installed");
        return;
    }
    auto host = benchkit::start(state);
    host::Host& h = *host;
    int64_t pixels = 0;
    for (auto _ : bench) {
        h.clear_requests();
        benchmark::DoNotOptimize(spacefill_screen());
    }
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) pixels += pc::ega_pixel(0, x, y) != 0;
    bench.counters["pixels"] = double(pixels);
    bench.counters["spheres"] = double(state.molecules.empty() ? 0 : state.molecules[0].atoms.size());
    benchkit::stop();
}

// The same scene built line by line and cleared, with no pixel written: the rendering alone.
void lines_only(benchmark::State& bench, const host::HostState& state) {
    auto host = benchkit::start(state);
    host::Host& h = *host;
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
    benchkit::stop();
}

void BM_ScreenRun_SmallMolecule(benchmark::State& bench) { screen_run(bench, benchkit::caffeine()); }
void BM_ScreenRun_Protein5000(benchmark::State& bench) { screen_run(bench, benchkit::globule(5000, 1)); }
void BM_ScreenRun_Protein1tii(benchmark::State& bench) { screen_run(bench, benchkit::molecule_file(benchkit::PROTEIN_FILE)); }
void BM_ScreenRun_Largest10900(benchmark::State& bench) { screen_run(bench, benchkit::globule(10900, 2)); }

void BM_LinesOnly_SmallMolecule(benchmark::State& bench) { lines_only(bench, benchkit::caffeine()); }
void BM_LinesOnly_Protein5000(benchmark::State& bench) { lines_only(bench, benchkit::globule(5000, 1)); }
void BM_LinesOnly_Largest10900(benchmark::State& bench) { lines_only(bench, benchkit::globule(10900, 2)); }

BENCHMARK(BM_ScreenRun_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenRun_Protein5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenRun_Protein1tii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenRun_Largest10900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesOnly_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesOnly_Protein5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesOnly_Largest10900)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
