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
#include "host/cli/view_options.h"  // add_colour_option

void host::add_summary_command(CLI::App& app, int& exit_code) {
    auto files = std::make_shared<std::vector<std::string>>();
    auto input = std::make_shared<InputOptions>();
    auto colour = std::make_shared<std::string>();
    auto save_state = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("summary", "list the molecules, atoms and atom types of the files");
    CLI::Option* given = cmd->add_option("files", *files, help::FILES)->required()->type_name("FILE");
    auto from = std::make_shared<FilesFrom>();
    add_files_from_option(*cmd, given, *from);
    add_input_options(*cmd, *input);
    add_colour_option(*cmd, *colour);
    cmd->add_option("--save-state", *save_state, help::SAVE_STATE)->type_name("FILE");
    cmd->callback([files, input, from, colour, save_state, &exit_code] {
        if (!take_files_from("summary", *from, *files)) {
            exit_code = 1;
            return;
        }
        exit_code = run_command("summary", [&] {
            Job job("summary", "");
            if (!job.load(*files, *input)) return 1;
            if (!job.check_output("--save-state", *save_state, STATE_OUTPUT) || !job.check_prints("summary")) return 1;
            ColourScheme scheme = ColourScheme::ELEMENT;
            if (!colour->empty() && parse_colour_scheme(*colour, scheme)) colour_atoms(job.state(), scheme);
            // What a picture of these files would be given, before its view options.
            job.fit_unless_given();
            if (!job.stage_state(*save_state) || !job.commit_outputs()) return 1;
            // With chains coloured, each chain's line says its colour.
            std::fputs(summary(job.state(), scheme == ColourScheme::CHAIN).c_str(), stdout);
            return 0;
        });
    });
}
