// molhost: loads molecules, starts spacefill or measure as a child program and serves it.
#include <CLI/CLI.hpp>

#include "host/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"molhost: the host program of spacefill and measure"};
    app.require_subcommand(1);
    int exit_code = 0;
    host::add_summary_command(app, exit_code);
    host::add_spacefill_command(app, exit_code);
    host::add_measure_command(app, exit_code);
    host::add_plot_command(app, exit_code);
    host::add_run_command(app, exit_code);
    host::add_window_command(app, exit_code);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end well; every other mistake on the command line is an error.
        return app.exit(e) == 0 ? 0 : 1;
    }
    return exit_code;
}
