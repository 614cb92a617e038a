// The bash completion of molhost, made from the command definitions themselves, so that the
// completion offers exactly the commands, options and values that molhost parses.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace host {

// The completion script for bash: molhost's own command line, with window the command line of
// the window's executable (molhost hands every word after "window" to it). Commands, options,
// the values an option takes (files, directories, a drive LETTER=DIR, the words its check
// allows) and the positional values of each command.
std::string bash_completion(CLI::App& molhost, CLI::App& window);

}  // namespace host
