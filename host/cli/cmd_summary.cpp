// molhost summary: loads molecule files and host-state files and prints what the host would
// hold: molecules, atoms per molecule, atom types with their radii.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/help_texts.h"
#include "host/core/host.h"
#include "host/cli/files_from.h"
#include "host/cli/input_options.h"
#include "host/run/job.h"

void host::add_summary_command(CLI::App& app, int& exit_code) {
    auto files = std::make_shared<std::vector<std::string>>();
    auto input = std::make_shared<InputOptions>();
    CLI::App* cmd = app.add_subcommand("summary", "list the molecules, atoms and atom types of the files");
    CLI::Option* given = cmd->add_option("files", *files, help::FILES)->required()->type_name("FILE");
    auto from = std::make_shared<FilesFrom>();
    add_files_from_option(*cmd, given, *from);
    add_input_options(*cmd, *input);
    cmd->callback([files, input, from, &exit_code] {
        if (!take_files_from("summary", *from, *files)) {
            exit_code = 1;
            return;
        }
        exit_code = run_command("summary", [&] {
            Job job("summary", "");
            if (!job.load(*files, *input)) return 1;
            std::fputs(summary(job.state()).c_str(), stdout);
            return 0;
        });
    });
}
