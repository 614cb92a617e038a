// The command line of molhost: every subcommand on one application.
#include "host/commands.h"

void host::add_commands(CLI::App& app, int& exit_code) {
    app.require_subcommand(1);
    add_summary_command(app, exit_code);
    add_spacefill_command(app, exit_code);
    add_measure_command(app, exit_code);
    add_plot_command(app, exit_code);
    add_run_command(app, exit_code);
    add_window_command(app, exit_code);
}
