// The command line of molhost window, on its own so that the bash completion the build makes
// walks the same options the window parses.
#include "host/cli/help_texts.h"
#include "host/cli/window_options.h"

namespace host {

// The options are bound to the fields of `opt` by reference, so it must live until the parse is
// over. Nothing here reads the values or starts a session, which lets the same function serve for
// a mere listing of the options.
void add_window_options(CLI::App& app, window::Options& opt) {
    // Not marked as required, so a command line without files parses.
    app.add_option("files", opt.files, help::FILES)->type_name("FILE");
    app.add_option("--settings", opt.settings_path,
                   "the settings file (default $XDG_CONFIG_HOME/molhost/settings or ~/.config/molhost/settings)")
        ->type_name("FILE");
    // One value per --drive: without this limit, a file name written after it could be taken as
    // another drive.
    app.add_option("--drive", opt.drives, help::DRIVE)->type_name("LETTER=DIR")->allow_extra_args(false);
    app.add_option("--page", opt.page, "EGA display page shown and drawn on, 0 or 1")
        ->check(CLI::Range(0, 1).description(""))
        ->type_name("N");
    app.add_option("--scale", opt.scale,
                   "the window's size: 640 x 465 pixels of screen at 1, from 0.5 to 4 (spacefill's --scale "
                   "multiplies the pixels of its picture instead)")
        ->check(CLI::Range(0.5, 4.0).description(""))
        ->type_name("FACTOR");
    // The default shown in the help is the value opt.shot has at this moment, so it must be set
    // before this call.
    app.add_option("--shot", opt.shot, "where F12 writes a screenshot of the window (later ones get -2, -3, ...)")
        ->capture_default_str()
        ->type_name("FILE");
    // The names are matched in the case written here, as with the picture commands' --colour.
    app.add_option("--colour", opt.colour,
                   "colour the atoms by element, chain, residue or hetero for this session (default: as the settings "
                   "say; F7 changes it)")
        ->check(CLI::IsMember({"element", "chain", "residue", "hetero"}).description(""))
        ->type_name("SCHEME");
    app.add_flag("--transcript", opt.transcript, "print the message-area transcript at the end");
    app.add_flag("--status", opt.status,
                 "print one line for every state and event of the session: picks, results, notices (for scripts)");
    // Fixed text: a change to the keys or menus has to be carried over here by hand.
    app.footer(
        "Keys: S spacefill, M measure, L load a file, U unload a molecule, Q quit; in a menu 1..4 choose\n"
        "and Esc leaves; in a pick click an atom (the panel names it), Esc cancels; Enter continues;\n"
        "arrows or a drag turn, the wheel or +/- zoom, a right drag moves, Home resets the view;\n"
        "C copies the results, W saves them to a file; F2..F6 settings (CONFIGURE SYSTEM), F7 the\n"
        "colours (element, chain, residue, hetero); F12 screenshot. Without a display use the scripted\n"
        "mode: molhost run PROGRAM FILES... --session FILE");
}

}  // namespace host
