// molhost: loads molecules, starts spacefill or measure as a child program and serves it.
#include <CLI/CLI.hpp>

#include "host/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"molhost: the host program of spacefill and measure"};
    int exit_code = 0;
    host::add_commands(app, exit_code);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end well; every other mistake on the command line is an error.
        return app.exit(e) == 0 ? 0 : 1;
    }
    return exit_code;
}
