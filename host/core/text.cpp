// Small text helpers of the host (text.h).
#include "host/core/text.h"

#include <cctype>
#include <cstring>

namespace host {

namespace {
// Cuts strings down to the part a caller wants and words signals and refusals for messages,
// keeping no state between calls.
constexpr const char* BLANKS = " \t\r\n";
}  // namespace

std::string_view trimmed(std::string_view text) {
    size_t b = text.find_first_not_of(BLANKS);
    if (b == std::string_view::npos) return {};
    // A non-blank character exists here, so the second search succeeds: "  ab " gives 3 - 2 + 1 =
    // 2 characters.
    return text.substr(b, text.find_last_not_of(BLANKS) - b + 1);
}

std::string trimmed(const std::string& text) { return std::string(trimmed(std::string_view(text))); }

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extension(const std::string& path) {
    // Looking only in the last part keeps a directory's dot out: "run.d/model" gives "".
    const std::string base = base_name(path);
    size_t dot = base.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string signal_name(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    // sigabbrev_np leaves out the "SIG" and returns null for an unknown number.
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

std::string nothing_loaded(const std::string& what) { return what + "; nothing was loaded"; }

}  // namespace host
