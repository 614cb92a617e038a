// The options of the stand-in PC's DOS that several commands take, added to each in the same
// way: --drive (once per drive) and --mol-dir. Their values are checked where a command's job
// starts, by the host's own checks (add_drive_setting, check_mol_path), the same for every
// command.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace host {

// --drive LETTER=DIR, once per drive; each takes one value, so that the files may follow it.
void add_drive_option(CLI::App& cmd, std::vector<std::string>& drives);
// --mol-dir DOSPATH, the molecule directory the host reports.
void add_mol_dir_option(CLI::App& cmd, std::string& mol_dir);

}  // namespace host
