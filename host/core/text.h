// Small text helpers of the host, each once: trimming, the parts of a file's name, the names of
// signals, and the phrase that ends every refusal of a file.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The text without the blanks (spaces, tabs, carriage returns, new lines) at either end: a view
// into a view, a string of a string.
std::string_view trimmed(std::string_view text);
std::string trimmed(const std::string& text);
inline std::string trimmed(const char* text) { return trimmed(std::string(text)); }

// The last part of a path, after its last '/': "1crn.pdb" of "data/1crn.pdb".
std::string base_name(const std::string& path);

// The extension of the last part of a path, without its dot and in lower case: "pdb" of
// "data/1CRN.PDB", "gz" of "1crn.pdb.gz"; "" when that part has no dot.
std::string extension(const std::string& path);

// "SIGKILL" for 9, "SIGSEGV" for 11; "signal N" for a number without a name.
std::string signal_name(int signal);

// A refusal of a file, said so that the user knows the state is as it was: "WHAT; nothing was
// loaded".
std::string nothing_loaded(const std::string& what);

}  // namespace host
