// molhost-completion: a tool of the build, not installed. Writes the bash completion of molhost,
// made from the command definitions of molhost and of its window:
//   molhost-completion FILE
#include <cstdio>
#include <fstream>
#include <memory>

#include <CLI/CLI.hpp>

#include "host/cli/commands.h"
#include "host/cli/completion.h"
#include "host/cli/window_options.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: molhost-completion FILE\n");
        return 1;
    }
    CLI::App molhost{"molhost", "molhost"};
    int exit_code = 0;
    host::add_commands(molhost, exit_code);
    CLI::App window{"molhost window", "molhost window"};
    host::window::Options options;
    host::add_window_options(window, options);

    // Written whole: a new file renamed over the old one.
    const std::string path = argv[1], temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << host::bash_completion(molhost, window);
        if (!out.flush()) {
            std::fprintf(stderr, "molhost-completion: cannot write %s\n", temp.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::perror(("molhost-completion: " + path).c_str());
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
