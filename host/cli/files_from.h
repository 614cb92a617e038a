// --files-from LIST: a command's input files named in a file, one a line, or on standard input
// ("-"): lists longer than a command line holds, such as one task's share of an archive.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace host {

struct FilesFrom {
    std::string list;             // the list's path, "-" for standard input; empty: none
    bool files_required = false;  // the command needs at least one file, named or listed
};

// Adds --files-from LIST to a subcommand whose input files are the positional option `files`.
// A command that needs files then takes them from either.
void add_files_from_option(CLI::App& cmd, CLI::Option* files, FilesFrom& from);

// The names the list holds, one a line (blank lines skipped, every other line a name as it
// stands, relative to the current directory), appended to `files`. Gives false after a line
// "molhost: COMMAND: ..." on stderr when the list cannot be read or the command has no file.
bool take_files_from(const std::string& command, const FilesFrom& from, std::vector<std::string>& files);

}  // namespace host
