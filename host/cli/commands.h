// The commands of molhost, one per common job; main() puts them together.
#pragma once

#include <CLI/CLI.hpp>

namespace host {

// Each adds its subcommand to the application; the subcommand's callback runs the job and
// stores the process exit status in exit_code.
void add_summary_command(CLI::App& app, int& exit_code);
void add_spacefill_command(CLI::App& app, int& exit_code);
void add_measure_command(CLI::App& app, int& exit_code);
void add_plot_command(CLI::App& app, int& exit_code);
void add_run_command(CLI::App& app, int& exit_code);
void add_window_command(CLI::App& app, int& exit_code);

// All of them, with one subcommand required: molhost's whole command line.
void add_commands(CLI::App& app, int& exit_code);

}  // namespace host
