// The session script reader: any text as a session script.
#include <cstdint>
#include <string>

#include "host/core/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    host::Session session;
    std::string error;
    (void)host::parse_session(text, "session.txt", session, error);
    return 0;
}
