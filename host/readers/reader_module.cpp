// molhost-openbabel.so: Open Babel's reading for a forked copy of molhost, which loads it only
// in the copy (molhost itself does not link the library). The copy calls the one entry below
// with the file's bytes where the host holds them; the few host functions the reading uses it
// takes from molhost (reader_exports.list).
#include <string>
#include <string_view>

#include "host/readers/reading.h"

extern "C" int molhost_read_and_answer(const char* bytes, size_t size, const char* format,
                                       const host::ReadLimits* limits, unsigned memory_mib, int answer_fd) {
    return host::read_and_answer(std::string_view(bytes, size), format, *limits, memory_mib, answer_fd);
}
