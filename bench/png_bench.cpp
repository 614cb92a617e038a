// The screen picture as PNG: a page drawn by a screen run, then written to a file as molhost
// writes it at every wait for the user (the monitor's aspect, 640 x 465, and the raw 640 x 350
// page). Reports the bytes of the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/scenes.h"

namespace {

void write_png(benchmark::State& bench, const host::HostState& state, bool raw) {
    if (state.molecules.empty()) {
        bench.SkipWithError("the molecule file is not installed");
        return;
    }
    auto host = benchkit::start(state);
    spacefill_screen();
    const std::string path = (std::filesystem::temp_directory_path() / "bench_png.png").string();
    std::string error;
    for (auto _ : bench) {
        if (!host::write_page_png(path, 0, raw, error)) {
            bench.SkipWithError(error.c_str());
            break;
        }
    }
    bench.counters["bytes"] = double(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0);
    std::remove(path.c_str());
    benchkit::stop();
}

void BM_Png_SmallMolecule(benchmark::State& bench) { write_png(bench, benchkit::caffeine(), false); }
void BM_Png_Protein1tii(benchmark::State& bench) { write_png(bench, benchkit::molecule_file(benchkit::PROTEIN_FILE), false); }
void BM_Png_Protein1tiiRaw(benchmark::State& bench) { write_png(bench, benchkit::molecule_file(benchkit::PROTEIN_FILE), true); }
void BM_Png_Largest10900(benchmark::State& bench) { write_png(bench, benchkit::globule(10900, 2), false); }

BENCHMARK(BM_Png_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Protein1tii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Protein1tiiRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Largest10900)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
