// The DOS options of the commands (dos_options.h).
#include "host/cli/dos_options.h"

#include "host/cli/help_texts.h"

namespace host {

void add_drive_option(CLI::App& cmd, std::vector<std::string>& drives) {
    cmd.add_option("--drive", drives, help::DRIVE)->type_name("LETTER=DIR")->allow_extra_args(false);
}

void add_mol_dir_option(CLI::App& cmd, std::string& mol_dir) {
    cmd.add_option("--mol-dir", mol_dir, help::MOL_DIR)->type_name("DOSPATH");
}

}  // namespace host
