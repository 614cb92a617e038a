// Where a command's molecules come from: files by name (chemistry files and host-state files),
// standard input as "-", and --format for files whose name does not say what they hold. The
// format is handed to the readers as a parameter; standard input is read into memory.
#pragma once

#include <string>
#include <vector>

#include "host/core/host.h"

namespace host {

struct InputOptions {
    std::string format;  // a file extension ("pdb", "sdf", "state"); empty: each file's own
    // A part of each chemistry file: a selection of gemmi's syntax (PDB and mmCIF), and waters
    // and hydrogens left out (every format). A host-state file gives its atoms exactly, and is
    // refused with them.
    std::string select;
    bool no_water = false;
    bool no_hydrogen = false;
    bool tell = true;  // what the readers tell of a file that loads goes to stderr
};

// A host-state file whose load lines are read by the host's readers.
bool load_state_file(const std::string& path, HostState& state, std::string& error);
// Loads either kind of file: a host-state file by its extension, else a chemistry file.
bool load_input_file(const std::string& path, HostState& state, std::string& error,
                     std::vector<std::string>* warnings = nullptr);
// The state a command starts from: the default window and window transform, then every file
// (chemistry or host-state) loaded in order. False with the first file's error.
bool load_inputs(const std::vector<std::string>& paths, HostState& state, std::string& error);

// As load_inputs, and: "-" is standard input (once, with --format), with --format every file is
// read as that format whatever its name says, and of each chemistry file the part that input
// chooses. Every line and molecule title names the file as the user gave it, or standard input.
bool load_inputs_as(const std::vector<std::string>& paths, const InputOptions& input, HostState& state,
                    std::string& error);

// Reads standard input to its end into memory, at most max_bytes (those of the largest molecule
// file the host reads, 512 MiB, when not given): one byte more is a refusal at once, the rest
// of the stream unread. False with the error line.
bool read_standard_input(std::string& bytes, std::string& error, size_t max_bytes);
bool read_standard_input(std::string& bytes, std::string& error);

}  // namespace host
