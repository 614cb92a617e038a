// The host's side of the reader wall: what a reader process sends back (its answer on the
// pipe, its messages, how it ended), as a reader broken or turned hostile by its file could
// send it, taken by the host as it takes a real reader's (reader_answer), and the molecules
// made of it (take_read_molecules), twice, the second beside the first; the records of both
// are written. The host must refuse what is not a whole answer, never crash, and never hold an
// atom that is no number or more than it has room for.
//
// The input: one byte for how the reader ended (exit status, signal, out of time, answer too
// long), one byte of status or signal number, two bytes (little-endian) of message length,
// the messages, then the answer's bytes.
#include <cstdint>
#include <string>
#include <sys/wait.h>

#include "fuzz/fuzz_support.h"
#include "host/core/host.h"
#include "host/readers/reading.h"

namespace {
const host::MoleculeInput INPUT = host::molecule_file("input.cml");
const std::string EXE = "/nowhere/molhost-read";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::ensure_region();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    host::ReaderEnd end;
    const int code = data[1];
    switch (data[0] % 5) {
    case 0: end.status = 0; break;
    case 1: end.status = (code & 0xff) << 8; break;   // exited with code
    case 2: end.status = code & 0x7f; break;          // ended by signal code
    case 3: end.in_time = false; break;
    default: end.too_long = true; break;
    }
    const size_t message_length = std::min<size_t>(size - 4, size_t(data[2]) | size_t(data[3]) << 8);
    const std::string messages(reinterpret_cast<const char*>(data) + 4, message_length);
    const std::string answer(reinterpret_cast<const char*>(data) + 4 + message_length, size - 4 - message_length);

    host::ReaderLimits wall;
    host::HostState state;
    state.window = host::default_window();
    state.window_transform = host::identity_transform();
    for (int pass = 0; pass < 2; ++pass) {
        host::ReadResult read;
        bool was_read = host::reader_answer(INPUT.format, EXE, wall, end, answer, messages, read);
        std::string error;
        std::vector<std::string> warnings;
        if (!host::take_read_molecules(INPUT, was_read, read, state, error, &warnings)) {
            if (error.empty()) std::abort();
            break;
        }
        fuzz::check_loaded(state);
    }
    if (state.molecules.empty()) return 0;
    (void)host::summary(state);
    host::fit_window(state);
    pc::reset_machine();
    host::Host h(state);
    h.write_records();
    return 0;
}
