// molhost-openbabel.so: Open Babel's reading for a forked copy of molhost, which loads it only
// in the copy (molhost itself does not link the library). The copy calls the one entry below;
// the few host functions the reading uses it takes from molhost (host/reader_exports.list).
#include "host/readers.h"

extern "C" int molhost_read_and_answer(const char* path, const host::ReadLimits* limits, unsigned memory_mib,
                                       int plain_line_ends, int answer_fd, const std::string* text) {
    return host::read_and_answer(path, *limits, memory_mib, plain_line_ends != 0, answer_fd, text);
}
