// Option 3 of spacefill timed whole in one process: the plot run (device-control sequences,
// pen table, title question, frame, one rendering pass per used colour with its strokes, title
// block) into a plot file, for the same three scenes as the screen benchmark. Reports the
// bytes each plot file holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/scenes.h"

namespace {

void plot_to_file(benchmark::State& bench, const host::HostState& state) {
    auto host = benchkit::start(state);
    host::Host& h = *host;
    pc::dos::map_drive(2, std::string(MOLSUITE_SOURCE_DIR) + "/data");  // PLOT.TAB
    pc::dos::set_current(2, "");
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
    benchkit::stop();
}

void BM_PlotFile_SmallMolecule(benchmark::State& bench) { plot_to_file(bench, benchkit::caffeine()); }
void BM_PlotFile_Protein5000(benchmark::State& bench) { plot_to_file(bench, benchkit::globule(5000, 1)); }
void BM_PlotFile_Largest10900(benchmark::State& bench) { plot_to_file(bench, benchkit::globule(10900, 2)); }

BENCHMARK(BM_PlotFile_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotFile_Protein5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotFile_Largest10900)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
