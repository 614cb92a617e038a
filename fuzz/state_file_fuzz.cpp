// The host-state reader: any text as a .state file, read into a host state as molhost does for
// every command, then the records it gives written into the real memory.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::ensure_region();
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
