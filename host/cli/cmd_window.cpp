// molhost window: starts the window's own executable (beside molhost, or with the helpers) with the same arguments,
// so that only the interactive session loads the window system's libraries.
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "host/cli/commands.h"
#include "host/core/host.h"
#include "host/core/process.h"  // program_path

namespace host {

void add_window_command(CLI::App& app, int& exit_code) {
    CLI::App* cmd = app.add_subcommand("window", "an interactive session at a desktop window (molhost window --help)");
    cmd->prefix_command();
    cmd->set_help_flag();  // --help belongs to the window's own command line
    cmd->callback([cmd, &exit_code] {
        std::string program = program_path("molhost-window");
        std::vector<std::string> args = cmd->remaining();
        std::vector<char*> argv;
        argv.push_back(program.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "molhost: cannot start %s\n", program_trouble(program, errno).c_str());
        exit_code = 1;
    });
}

}  // namespace host
