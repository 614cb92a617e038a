// molhost-window: an interactive session at a desktop window (see host/window/window.h). Its
// own executable, which molhost starts for "molhost window", so that the window system's
// libraries are loaded only by the session that uses them.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "host/cli/help_texts.h"
#include "host/cli/window_options.h"
#include "host/core/process.h"  // watch_standard_output, checked_output

int main(int argc, char** argv) {
    host::watch_standard_output();
    CLI::App app{"an interactive session at a desktop window", "molhost window"};
    using namespace host;
    auto opt = std::make_shared<window::Options>();
    add_window_options(app, *opt);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return host::checked_output("molhost window", app.exit(e) == 0 ? 0 : 1);
    }
    return host::checked_output("molhost window", window::run(*opt));
}
