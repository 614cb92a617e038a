// Helper processes of the host: the programs, the readers, hp2xx, the runs of --each. Where
// their executables are, and the one way to start one.
#pragma once

#include <string>

namespace host {

// The executable of a program (spacefill, measure) or helper (molhost-read, molhost-window, the
// molhost-formats folder) beside molhost's own, else in the installation's folder of helpers
// (PREFIX/libexec/molhost); the place beside molhost when neither holds it.
std::string program_path(const std::string& name);
// Why the program at path (as program_path gave it) cannot be started, after a call that failed
// with error: "PATH: reason", or for a program in no place, "NAME: it is neither A nor B".
std::string program_trouble(const std::string& path, int error);

}  // namespace host
