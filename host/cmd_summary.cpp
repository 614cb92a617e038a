// molhost summary: loads molecule files and host-state files and prints what the host would
// hold: molecules, atoms per molecule, atom types with their radii.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/host.h"
#include "host/job.h"

void host::add_summary_command(CLI::App& app, int& exit_code) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* cmd = app.add_subcommand("summary", "Load files and list their molecules, atoms and atom types");
    cmd->add_option("files", *files, "chemistry files (PDB, SDF, MOL2, XYZ, CML, ...) or host-state files (.state)")
        ->required();
    cmd->callback([files, &exit_code] {
        exit_code = run_command("summary", [&] {
            Job job("summary", "");
            if (!job.load(*files)) return 1;
            std::fputs(summary(job.state()).c_str(), stdout);
            return 0;
        });
    });
}
