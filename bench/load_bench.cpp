// Loading a molecule file into the host's state, as molhost does before every run: a PDB file
// read by gemmi in this process, then the host's checks, atom types, colours and placement.
// Files as Debian's pymol-data ships them; reports the atoms read per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/readers/readers.h"

namespace {

void load_file(benchmark::State& bench, const char* path) {
    if (!std::filesystem::exists(path)) {
        bench.SkipWithError("the molecule file is not installed");
        return;
    }
    size_t atoms = 0;
    for (auto _ : bench) {
        host::HostState state;
        std::string error;
        std::vector<std::string> warnings;  // what a user is told of the file, not printed here
        if (!host::load_molecule_file(path, state, error, &warnings)) {
            bench.SkipWithError(error.c_str());
            break;
        }
        atoms = 0;
        for (const host::Molecule& m : state.molecules) atoms += m.atoms.size();
        benchmark::DoNotOptimize(state);
    }
    bench.counters["atoms"] = double(atoms);
    bench.SetItemsProcessed(int64_t(bench.iterations()) * int64_t(atoms));
}

BENCHMARK_CAPTURE(load_file, Peptide, "/usr/share/pymol/data/demo/pept.pdb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, Protease1hpv, "/usr/share/pymol/data/tut/1hpv.pdb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, Protein1tii, "/usr/share/pymol/data/demo/1tii.pdb")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
