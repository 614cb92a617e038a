// A small child program for the gateway test: attaches to the host, makes a few real
// requests, and ends with the status that tells the test what it saw.
#include <cstdio>

#include "foundation/host_requests.h"
#include "pc/pc.h"

int main() {
    if (!pc::attach_to_host("probe_child")) return 1;
    PC_CLEAR_MESSAGES();
    PC_SHOW_TEXT(5, 23, "hello from the child");
    pc::FarPtr block = PC_ALLOC_MEMORY(100);
    if (block.is_null()) return 3;
    pc::poke16(block, 0xBEEF);  // the host reads it back in its pool
    pc::FarPtr comm = PC_QUERY_COMM_AREA();
    pc::StackFrame frame;
    pc::FarPtr port = frame.push(2);
    PC_GET_PLOTTER_PORT(port);
    char line[64];
    std::snprintf(line, sizeof line, "comm %04X:%04X port %d", comm.seg, comm.off, pc::peek16(port));
    PC_SHOW_TEXT(5, 16, line);
    // A key typed by the host while the child waits for one.
    int key = pc::dos::direct_console_input_wait();
    std::snprintf(line, sizeof line, "key %d", key);
    PC_SHOW_TEXT(5, 9, line);
    return 0;
}
