// Helper processes of the host: the programs, the readers, hp2xx, the runs of --each. Where
// their executables are, and the one way to start one.
#pragma once

#include <string>

namespace host {

// The executable of a program or helper (spacefill, measure, molhost-read, molhost-window) or
// a folder beside molhost's own executable.
std::string program_path(const std::string& name);

}  // namespace host
