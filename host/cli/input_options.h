// The options of where a command's molecules come from and of one run per file, added to a
// subcommand.
#pragma once

#include <CLI/CLI.hpp>

#include "host/run/each.h"    // EachOptions
#include "host/run/inputs.h"  // InputOptions

namespace host {

// Adds --format EXT, --select SELECTION, --no-water and --no-hydrogen to a subcommand.
void add_input_options(CLI::App& cmd, InputOptions& input);

// Adds --each, -j,--jobs and --same-scale to a subcommand (after the view options).
void add_each_options(CLI::App& cmd, EachOptions& each);

}  // namespace host
