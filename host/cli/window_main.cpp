// molhost-window: an interactive session at a desktop window (see host/window/window.h). Its
// own executable, which molhost starts for "molhost window", so that the window system's
// libraries are loaded only by the session that uses them.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "host/core/process.h"  // watch_standard_output
#include "host/window/window.h"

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
    CLI::App* cmd = &app;
    cmd->add_option("files", opt->files, "molecule files (PDB, SDF, MOL2, CML, XYZ, ...) or host-state files");
    cmd->add_option("--settings", opt->settings_path,
                    "the settings file (default $XDG_CONFIG_HOME/molhost/settings or ~/.config/molhost/settings)");
    cmd->add_option("--drive", opt->drives, "DOS drive LETTER=DIRECTORY, once per drive (default: C is the current directory)")
        ->allow_extra_args(false);
    cmd->add_option("--page", opt->page, "EGA display page shown and drawn on")->check(CLI::Range(0, 1));
    cmd->add_option("--scale", opt->scale, "size of the screen: 640 x 465 pixels at 1")->check(CLI::Range(0.5, 4.0));
    cmd->add_option("--shot", opt->shot, "where F12 writes a screenshot of the window (later ones get -2, -3, ...)")
        ->capture_default_str();
    cmd->add_flag("--transcript", opt->transcript, "print the message-area transcript at the end");
    cmd->add_flag("--status", opt->status,
                  "print one line for every state and event of the session: picks, results, notices (for scripts)");
    cmd->footer(
        "Keys: S spacefill, M measure, L load a file, U unload a molecule, Q quit; in a menu 1..4 choose\n"
        "and Esc leaves; in a pick click an atom (the panel names it), Esc cancels; Enter continues;\n"
        "arrows or a drag turn, the wheel or +/- zoom, a right drag moves, Home resets the view;\n"
        "C copies the results, W saves them to a file; F2..F6 settings (CONFIGURE SYSTEM); F12\n"
        "screenshot. Without a display use the scripted mode: molhost run PROGRAM FILES... --session FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return checked_output(app.exit(e) == 0 ? 0 : 1);
    }
    return checked_output(window::run(*opt));
}
