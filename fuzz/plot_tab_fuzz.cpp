// PLOT.TAB as the program reads it: any bytes as C:\PLOT.TAB, read through the stand-in DOS by
// the pen table's loader with the host serving its requests in this process, then the table
// sorted into pen order as before a plot.
#include <cstdint>
#include <string>

#include "foundation/foundation.h"
#include "fuzz/fuzz_support.h"
#include "host/core/host.h"
#include "plotter/pen_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::ensure_region();
    for (int d = 0; d < pc::dos::MAX_DRIVES; ++d) pc::dos::map_drive(d, "");
    pc::dos::map_drive(2, fuzz::scratch_directory());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::input_file("PLOT.TAB", data, size);
    pc::reset_machine();
    pc::reset_program_memory();
    if (!pc::dos::set_current(2, "")) return 0;
    host::HostState state;
    state.window = host::default_window();
    state.window_transform = host::identity_transform();
    host::Host h(state);
    h.write_records();
    h.attach_direct();
    pen_table_reset();
    foundation_reset();
    if (plot_read_init_file()) sort_pen_table();
    pc::set_direct_host(nullptr);
    pc::set_key_wait(nullptr);
    return 0;
}
