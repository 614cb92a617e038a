// molhost summary: loads molecule files and host-state files and prints what the host would
// hold: molecules, atoms per molecule, atom types with their radii.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/help_texts.h"
#include "host/host.h"
#include "host/input_options.h"

void host::add_summary_command(CLI::App& app, int& exit_code) {
    auto files = std::make_shared<std::vector<std::string>>();
    auto input = std::make_shared<InputOptions>();
    CLI::App* cmd = app.add_subcommand("summary", "list the molecules, atoms and atom types of the files");
    cmd->add_option("files", *files, help::FILES)->required()->type_name("FILE");
    add_input_options(*cmd, *input);
    cmd->callback([files, input, &exit_code] {
        HostState state;
        std::string error;
        if (!load_inputs_as(*files, *input, state, error)) {
            std::fprintf(stderr, "molhost: %s\n", error.c_str());
            exit_code = 1;
            return;
        }
        std::fputs(summary(state).c_str(), stdout);
        exit_code = 0;
    });
}
