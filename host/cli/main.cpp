// molhost: loads molecules, starts spacefill or measure as a child program and serves it.
#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/cli/commands.h"
#include "host/core/process.h"  // watch_standard_output

namespace {

// Edits (insertions, deletions, substitutions) that turn a into b.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The first word that is not an option names the command (molhost itself has only --help and
// --version, which take no value). Gives false, with the line to show, when it names none.
bool command_known(const CLI::App& app, int argc, char** argv, std::string& message) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) names.push_back(sub->get_name());
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help" || word == "--help-all" || word == "--version") continue;
        // Any other option before the command is a mistake the parser names itself.
        if (!word.empty() && word[0] == '-') return true;
        if (std::find(names.begin(), names.end(), word) != names.end()) return true;
        std::string nearest;
        size_t best = 0;
        for (const auto& n : names) {
            size_t d = edit_distance(word, n);
            if (nearest.empty() || d < best) nearest = n, best = d;
        }
        message = "unknown command '" + word + "'";
        // Only a near miss is worth a guess: at most a third of the name wrong.
        if (best * 3 <= std::max(word.size(), nearest.size())) message += "; did you mean '" + nearest + "'?";
        else message += "; the commands are " + list;
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help" || word == "--help-all" || word == "--version") return true;
    }
    message = "no command given; the commands are " + list + " (molhost --help tells what each does)";
    return false;
}


}  // namespace

int main(int argc, char** argv) {
    host::watch_standard_output();
    // Past the file size limit (ulimit -f) a write fails with EFBIG, which molhost and its
    // programs tell as the cause, instead of ending the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"molhost: the host program of spacefill and measure", "molhost"};
    int exit_code = 0;
    host::add_commands(app, exit_code);
    std::string message;
    if (!command_known(app, argc, argv, message)) {
        std::cerr << "molhost: " << message << "\n";
        return 1;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end well; every other mistake on the command line is an error.
        return host::checked_output("molhost", app.exit(e) == 0 ? 0 : 1);
    }
    return host::checked_output("molhost", exit_code);
}
