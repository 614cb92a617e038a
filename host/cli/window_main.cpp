// molhost-window: an interactive session at a desktop window (see host/window/window.h). Its
// own executable, which molhost starts for "molhost window", so that the window system's
// libraries are loaded only by the session that uses them.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "host/cli/help_texts.h"
#include "host/cli/window_options.h"
#include "host/core/process.h"  // watch_standard_output

namespace {

// What the session printed (--status, --transcript) reached standard output, or it fails.
int checked_output(int exit_code) {
    std::string error;
    if (host::standard_output_done(error)) return exit_code;
    std::cerr << "molhost window: " << error << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    host::watch_standard_output();
    CLI::App app{"an interactive session at a desktop window", "molhost window"};
    using namespace host;
    auto opt = std::make_shared<window::Options>();
    add_window_options(app, *opt);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return checked_output(app.exit(e) == 0 ? 0 : 1);
    }
    return checked_output(window::run(*opt));
}
