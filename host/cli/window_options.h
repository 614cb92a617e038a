// The command line of molhost-window, as its main parses it and the bash completion walks it.
#pragma once

#include <CLI/CLI.hpp>

#include "host/window/window.h"  // window::Options

namespace host {

// The window's options on app, their values into options (molhost window --help).
void add_window_options(CLI::App& app, window::Options& options);

}  // namespace host
