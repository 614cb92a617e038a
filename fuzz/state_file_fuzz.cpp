// The host-state reader: any text as a .state file, read into a host state as molhost does for
// every command, then the records it gives written into the real memory. Beside the file lie
// two molecule files and a second state file that a `load` line may name.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/core/host.h"
#include "host/run/inputs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::ensure_region();
    namespace fs = std::filesystem;
    const fs::path dir = fuzz::scratch_directory();
    for (const char* name : {"bromoform.xyz", "aspartame.pdb"})
        fs::copy_file(fs::path(MOLSUITE_SOURCE_DIR) / "tests/data/host" / name, dir / name);
    const std::string other = "atype 1.7 C\nmolecule other\natom 1 2 3 1 4\nend\n";
    fuzz::input_file("other.state", reinterpret_cast<const uint8_t*>(other.data()), other.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::input_file("input.state", data, size);
    host::HostState state;
    std::string error;
    if (!host::load_inputs({path}, state, error)) return 0;
    (void)host::summary(state);
    if (host::record_bytes(state) <= host::RECORD_AREA_BYTES) {
        pc::reset_machine();
        host::Host h(state);
        h.write_records();
    }
    return 0;
}
