// A molecule loader: any bytes as a chemistry file named input.EXT, so that the loader chooses
// its reader by the name as molhost does (EXT is given when the target is built); a file it
// takes is loaded a second time, placed beside the first as a second file of a command is, and
// the records of both written into the real memory. PDB and mmCIF are read in this process
// (gemmi); the other formats go through the whole door, a reader process (molhost-read, built
// beside the target) per input: slow, and its coverage is only the host's.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/core/host.h"
#include "host/readers/readers.h"

#ifndef MOLECULE_EXTENSION
#error "MOLECULE_EXTENSION names the file type of the target"
#endif

namespace {
const std::string NAME = std::string("input.") + MOLECULE_EXTENSION;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::ensure_region();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::input_file(NAME, data, size);
    host::HostState state;
    state.window = host::default_window();
    state.window_transform = host::identity_transform();
    std::string error;
    std::vector<std::string> warnings;
    if (!host::load_molecule_file(path, state, error, &warnings)) return 0;
    (void)host::load_molecule_file(path, state, error, &warnings);
    fuzz::check_loaded(state);
    (void)host::summary(state);
    host::fit_window(state);
    pc::reset_machine();
    host::Host h(state);
    h.write_records();
    return 0;
}
