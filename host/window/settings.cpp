// The window's settings file: "key = value" lines, "#" comments; mol_dir, plotter_port,
// pen_speed, plotter_device, colour.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/core/files.h"  // write_file_whole
#include "host/core/text.h"   // trimmed
#include "host/window/window.h"

namespace host::window {
namespace {

// The whole string must be a decimal number from lo to hi; "12x" fails at the x. out is written
// only on success.
bool whole_number(const std::string& s, long lo, long hi, long& out) {
    // strtol would give 0 for an empty string with end on its terminator, which would pass
    // wherever lo is 0.
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

// A relative XDG_CONFIG_HOME is ignored and HOME tried instead. The result is empty when neither
// gives a directory.
std::string default_settings_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/molhost/settings";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.config/molhost/settings";
    return {};
}

// A faulty line adds a warning with its source and line number, and reading goes on. Settings that
// no line names keep the value out came with, and a later line for the same key overrides an
// earlier one.
void parse_settings(const std::string& text, const std::string& source, Settings& out,
                    std::vector<std::string>& warnings) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string where = source + ":" + std::to_string(number) + ": ";
        std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) {
            warnings.push_back(where + "expected KEY = VALUE");
            continue;
        }
        // Only the first "=" separates, so a value may contain more of them.
        std::string key = trimmed(t.substr(0, eq)), value = trimmed(t.substr(eq + 1));
        long n = 0;
        if (key == "mol_dir") {
            std::string error;
            if (!check_mol_path(value, where + "mol_dir", error)) warnings.push_back(error);
            else out.mol_dir = value;
        } else if (key == "plotter_port") {
            // The digits 0 to 2 are accepted as well as the names: "2" means the same as "COM2".
            if (value == "none") out.plotter_port = 0;
            else if (value == "COM1" || value == "com1") out.plotter_port = 1;
            else if (value == "COM2" || value == "com2") out.plotter_port = 2;
            else if (whole_number(value, 0, 2, n)) out.plotter_port = int16_t(n);
            else warnings.push_back(where + "plotter_port '" + value + "': expected none, COM1 or COM2");
        } else if (key == "pen_speed") {
            if (whole_number(value, 1, 127, n)) out.pen_speed = int16_t(n);
            else warnings.push_back(where + "pen_speed '" + value + "': expected 1 to 127");
        } else if (key == "colour") {
            if (!parse_colour_scheme(value, out.colour))
                warnings.push_back(where + "colour '" + value + "': expected element, chain, residue or hetero");
        } else if (key == "plotter_device") {
            // Any text but an empty one is taken here; apply_settings tells "none" and "pty" from
            // a device path.
            if (value.empty()) warnings.push_back(where + "plotter_device: expected none, pty or a device path");
            else out.plotter_device = value;
        } else {
            warnings.push_back(where + "unknown setting '" + key + "'");
        }
    }
}

// Writes the keys that parse_settings reads. Comments and unknown lines of an earlier file are not
// carried over when the settings are saved.
std::string format_settings(const Settings& s) {
    static const char* ports[] = {"none", "COM1", "COM2"};
    std::string out = "# molhost window settings\n";
    out += "mol_dir = " + s.mol_dir + "\n";
    // A port outside 0 to 2 is written as "none", which keeps the index inside the table.
    out += std::string("plotter_port = ") + ports[s.plotter_port >= 0 && s.plotter_port <= 2 ? s.plotter_port : 0] + "\n";
    out += "pen_speed = " + std::to_string(s.pen_speed) + "\n";
    out += "plotter_device = " + s.plotter_device + "\n";
    out += std::string("colour = ") + colour_scheme_name(s.colour) + "\n";
    return out;
}

bool load_settings(const std::string& path, Settings& out, std::vector<std::string>& warnings, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // No file yet, or a path that runs through something that isn't a directory, counts as
        // success: out keeps the values it came with.
        if (errno == ENOENT || errno == ENOTDIR) return true;
        error = path + ": cannot read the settings: " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot read the settings";
        return false;
    }
    parse_settings(text.str(), path, out, warnings);
    return true;
}

bool save_settings(const std::string& path, const Settings& settings, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    // A bare file name has no parent to create. ec only keeps this call from throwing; if the
    // directory is still missing, the write below fails and reports it.
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::string why;
    if (write_file_whole(path, format_settings(settings), why)) return true;
    error = path + ": cannot write the settings: " + why;
    return false;
}

// Carries the settings into the session's state and sets both serial ports each time, so a port
// used before a change doesn't keep the plotter's line.
void apply_settings(const Settings& s, HostState& state) {
    state.mol_path = s.mol_dir;
    state.plotter_port = s.plotter_port;
    state.pen_speed = s.pen_speed;
    colour_atoms(state, s.colour);
    // The plotter's line on the port the plotter is configured on; the other port has none.
    pc::SerialSetting line;
    // Any value other than "pty" and "none" is used as a device path; "none" leaves the default
    // setting.
    if (s.plotter_device == "pty") line.line = pc::SerialLine::PTY;
    else if (s.plotter_device != "none") {
        line.line = pc::SerialLine::DEVICE;
        line.path = s.plotter_device;
    }
    // 3 - com is the other port: for plotter port 1, com is 1 and COM2 is reset. With port 0, com
    // is 2 and both ports get the default setting.
    int com = s.plotter_port == 1 ? 1 : 2;
    pc::set_serial_setting(com, s.plotter_port == 0 ? pc::SerialSetting{} : line);
    pc::set_serial_setting(3 - com, pc::SerialSetting{});
}

}  // namespace host::window
