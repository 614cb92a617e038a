// Where a command's molecules come from: files by name, standard input as "-", and --format
// for files whose name does not say what they hold.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/host.h"

namespace host {

struct InputOptions {
    std::string format;  // a file extension ("pdb", "sdf", "state"); empty: each file's own
};

// Adds --format EXT to a subcommand.
void add_input_options(CLI::App& cmd, InputOptions& input);

// As load_inputs, and: "-" is standard input (once, with --format), and with --format every
// file is read as that format whatever its name says. The readers choose by extension, so such
// a file is read through a private temporary name with the right extension, removed again
// before this returns. Errors and molecule titles name the file as the user gave it.
bool load_inputs_as(const std::vector<std::string>& paths, const InputOptions& input, HostState& state,
                    std::string& error);

}  // namespace host
