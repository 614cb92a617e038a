// Loading a molecule file into the host's state, as molhost does before every run: a PDB or
// mmCIF file read by gemmi in this process, then the host's checks, atom types, colours and
// placement. The PDB files as Debian's pymol-data ships them, and the same structures as mmCIF
// (plain and gzipped) as gemmi's own writer puts them (write_mmcif, built beside). Reports the
// atoms read per second and the page faults of a load (getrusage's minor faults): faults_first
// of the first load in a fresh process, which meets fresh memory as a molhost command does, and
// faults of each load here, which meets the memory the loads before it gave back.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/readers/readers.h"

namespace {

long minor_faults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

bool load(const std::string& path, size_t& atoms, std::string& error) {
    host::HostState state;
    std::vector<std::string> warnings;  // what a user is told of the file, not printed here
    if (!host::load_molecule_file(path, state, error, &warnings)) return false;
    atoms = 0;
    for (const host::Molecule& m : state.molecules) atoms += m.atoms.size();
    benchmark::DoNotOptimize(state);
    return true;
}

// The page faults of the file's first load in a fresh process (this program run again with
// --first-load), which meets fresh memory as the load of a molhost command does; -1 when it
// cannot be told.
std::vector<std::pair<std::string, long>>& first_loads() {
    static std::vector<std::pair<std::string, long>> loads;
    return loads;
}

long first_load_faults(const std::string& self, const std::string& path) {
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(self.c_str(), self.c_str(), "--first-load", path.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::atol(text.c_str());
}

void load_file(benchmark::State& bench, const std::string& path) {
    if (!std::filesystem::exists(path)) {
        bench.SkipWithError("the molecule file is not installed");
        return;
    }
    size_t atoms = 0;
    std::string error;
    long faults = 0;
    for (auto _ : bench) {
        long before = minor_faults();
        if (!load(path, atoms, error)) {
            bench.SkipWithError(error.c_str());
            break;
        }
        faults += minor_faults() - before;
    }
    for (const auto& [file, first] : first_loads())
        if (file == path) bench.counters["faults_first"] = double(first);
    bench.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
    bench.counters["atoms"] = double(atoms);
    bench.SetItemsProcessed(int64_t(bench.iterations()) * int64_t(atoms));
}

// The PDB file as gemmi's writer puts it in mmCIF (old_columns: a file with identifiers in
// columns 73-80, read up to column 72), and gzipped; false when it cannot be made.
bool write_mmcif(const std::string& writer, const std::string& pdb, const std::string& cif, bool old_columns) {
    pid_t pid = fork();
    if (pid == 0) {
        if (old_columns) execl(writer.c_str(), writer.c_str(), pdb.c_str(), cif.c_str(), "72", nullptr);
        else execl(writer.c_str(), writer.c_str(), pdb.c_str(), cif.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::ifstream in(cif, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string t = text.str();
    gzFile f = gzopen((cif + ".gz").c_str(), "wb");
    if (f == nullptr) return false;
    bool written = gzwrite(f, t.data(), unsigned(t.size())) == int(t.size());
    return gzclose(f) == Z_OK && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--first-load") {
        size_t atoms = 0;
        std::string error;
        long before = minor_faults();
        if (!load(argv[2], atoms, error)) return 1;
        std::printf("%ld\n", minor_faults() - before);
        return 0;
    }
    struct Structure {
        const char* name;
        const char* pdb;
        bool old_columns;
    } structures[] = {
        {"Peptide", "/usr/share/pymol/data/demo/pept.pdb", false},
        {"Protease1hpv", "/usr/share/pymol/data/tut/1hpv.pdb", true},
        {"Interleukin2", "/usr/share/pymol/data/demo/il2.pdb", false},
        {"Protein1tii", "/usr/share/pymol/data/demo/1tii.pdb", false},
    };
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string self_path = n > 0 ? std::string(self, size_t(n)) : argv[0];
    const std::string bin = std::filesystem::path(self_path).parent_path().string();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_load." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::vector<std::pair<std::string, std::string>> files;  // benchmark name, path
    for (const Structure& s : structures) {
        files.push_back({std::string(s.name) + "/pdb", s.pdb});
        const std::string cif = (dir / (std::string(s.name) + ".cif")).string();
        if (std::filesystem::exists(s.pdb) && write_mmcif(bin + "/write_mmcif", s.pdb, cif, s.old_columns)) {
            files.push_back({std::string(s.name) + "/cif", cif});
            files.push_back({std::string(s.name) + "/cif.gz", cif + ".gz"});
        }
    }
    for (const auto& [name, path] : files) first_loads().push_back({path, first_load_faults(self_path, path)});
    for (const auto& [name, path] : files)
        benchmark::RegisterBenchmark(("load_file/" + name).c_str(), load_file, path)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
