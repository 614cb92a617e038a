// The vector outputs: the screen picture as SVG beside the same page as PNG (like with like:
// one drawn page, one file each), and the plotter SVG made from a plot file (read back, layers
// named, labels typeset, written), in the plot's order and with each layer's strokes reordered
// for a shorter pen-up travel. Reports the bytes, and the pen-up travel in metres before and
// after the reordering.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/scenes.h"
#include "host/run/job.h"  // BUILT_IN_PLOT_TAB
#include "host/core/svg.h"

namespace {

// The page is drawn once, before the loop, so an iteration times only the encoding and the file
// write. The same path is overwritten on each pass, and the svg flag picks both the writer and the
// file name.
void write_page(benchmark::State& bench, const host::HostState& state, bool svg) {
    if (state.molecules.empty()) {
        bench.SkipWithError("the molecule file is not installed");
        return;
    }
    auto host = benchkit::start(state);
    spacefill_screen();
    const std::string path = (std::filesystem::temp_directory_path() / (svg ? "bench_page.svg" : "bench_page.png")).string();
    std::string error;
    for (auto _ : bench) {
        bool ok = svg ? host::write_page_svg(path, 0, false, error) : host::write_page_png(path, 0, false, error);
        if (!ok) {
            bench.SkipWithError(error.c_str());
            // Leaving by break rather than return lets the file removal and stop() below still run
            // after a failed write.
            break;
        }
    }
    // The size must be read before the file is removed; 0 stands for a file that was never made.
    bench.counters["bytes"] = double(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0);
    std::remove(path.c_str());
    // Detaches the direct host while the local one still exists; its unique_ptr destroys it on
    // return.
    benchkit::stop();
}

// The plot file of a scene, as option 3 writes it with the built-in pen table.
std::string plot_file_of(const host::HostState& state) {
    // This run has its own machine, started and stopped here, so callers get plain bytes and need
    // no host afterwards.
    auto host = benchkit::start(state);
    pc::dos::map_drive(2, std::string(MOLSUITE_SOURCE_DIR) + "/data");  // PLOT.TAB
    pc::dos::set_current(2, "");
    std::FILE* f = std::tmpfile();
    output_mode = OUTPUT_FILE;
    plot_file = f;
    plot_picture();
    std::fflush(f);
    // The stream began empty and was written from its start, so the position after the plot is its
    // length.
    std::string bytes(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    // A short read gives an empty string, not a truncated plot.
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    // The global must not keep pointing at the closed stream.
    plot_file = nullptr;
    benchkit::stop();
    return bytes;
}

// Making the plot file stays outside the timing; the loop measures only its conversion to SVG.
void plotter_svg(benchmark::State& bench, const host::HostState& state, bool short_travel) {
    if (state.molecules.empty()) {
        bench.SkipWithError("the molecule file is not installed");
        return;
    }
    const std::string plot = plot_file_of(state);
    // One entry per atom, in file order with repeats: 24 atoms give 24 entries.
    std::vector<int> used;
    for (const auto& m : state.molecules)
        for (const auto& a : m.atoms) used.push_back(a.colour);
    std::string svg, error;
    host::PlotSvgReport report;
    for (auto _ : bench) {
        if (!host::make_plot_svg(plot, host::BUILT_IN_PLOT_TAB, used, short_travel, svg, report, error)) {
            bench.SkipWithError(error.c_str());
            break;
        }
    }
    // svg and report are reused by each pass, so these figures come from the last one and are not
    // sums.
    bench.counters["bytes"] = double(svg.size());
    bench.counters["strokes"] = double(report.strokes);
    // Travel is counted in steps of 0.025 mm: 40 000 steps × 0.025e-3 give 1 m.
    bench.counters["pen_up_m"] = report.travel * 0.025e-3;
    if (short_travel) bench.counters["shortened_m"] = report.shortened * 0.025e-3;
}

const char* const PROTEASE_FILE = "/usr/share/pymol/data/tut/1hpv.pdb";

// The temporary scene lives until the call returns, so the reference stays valid; loading it is
// not timed.
void BM_PagePng_Protein1tii(benchmark::State& b) { write_page(b, benchkit::molecule_file(benchkit::PROTEIN_FILE), false); }
void BM_PageSvg_Protein1tii(benchmark::State& b) { write_page(b, benchkit::molecule_file(benchkit::PROTEIN_FILE), true); }
void BM_PagePng_SmallMolecule(benchmark::State& b) { write_page(b, benchkit::caffeine(), false); }
void BM_PageSvg_SmallMolecule(benchmark::State& b) { write_page(b, benchkit::caffeine(), true); }

// If caffeine cannot be loaded, a synthetic globule of 24 atoms takes its place, so this row still
// runs, whereas the protein rows are skipped.
void BM_PlotSvg_SmallMolecule(benchmark::State& b) { plotter_svg(b, benchkit::caffeine(), false); }
void BM_PlotSvgShort_SmallMolecule(benchmark::State& b) { plotter_svg(b, benchkit::caffeine(), true); }
void BM_PlotSvg_Protease1hpv(benchmark::State& b) { plotter_svg(b, benchkit::molecule_file(PROTEASE_FILE), false); }
void BM_PlotSvgShort_Protease1hpv(benchmark::State& b) { plotter_svg(b, benchkit::molecule_file(PROTEASE_FILE), true); }
void BM_PlotSvg_Protein1tii(benchmark::State& b) { plotter_svg(b, benchkit::molecule_file(benchkit::PROTEIN_FILE), false); }
void BM_PlotSvgShort_Protein1tii(benchmark::State& b) { plotter_svg(b, benchkit::molecule_file(benchkit::PROTEIN_FILE), true); }

// Registration order is running order, which puts the two rows to compare next to each other.
BENCHMARK(BM_PagePng_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageSvg_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagePng_Protein1tii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageSvg_Protein1tii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotSvg_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotSvgShort_SmallMolecule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotSvg_Protease1hpv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotSvgShort_Protease1hpv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotSvg_Protein1tii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotSvgShort_Protein1tii)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
