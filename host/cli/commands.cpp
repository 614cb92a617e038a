// The command line of molhost: every subcommand on one application, with the version flag and
// the one-line form of a mistake.
#include "host/cli/commands.h"

#ifndef MOLHOST_VERSION
#define MOLHOST_VERSION "unknown"
#endif

void host::add_commands(CLI::App& app, int& exit_code) {
    app.require_subcommand(1);
    app.set_version_flag("--version", "molhost " MOLHOST_VERSION, "print the version of molhost and exit");
    // One line for a mistake on the command line, named as every other message of molhost.
    app.failure_message([](const CLI::App* from, const CLI::Error& e) {
        std::string command = "molhost";
        for (const CLI::App* sub : from->get_subcommands()) command += " " + sub->get_name();
        return "molhost: " + std::string(e.what()) + " (" + command + " --help lists the options)\n";
    });
    add_summary_command(app, exit_code);
    add_spacefill_command(app, exit_code);
    add_measure_command(app, exit_code);
    add_plot_command(app, exit_code);
    add_run_command(app, exit_code);
    add_window_command(app, exit_code);
}
