// DOS services: drives mapped to host directories, the current drive and the current directory
// of each drive, direct console input, and streams opened by DOS path. Names are matched
// case-insensitively against the host file system, as DOS's upper-case names would be.
#include "pc/internal.h"

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace pc::dos {
namespace {

detail::DosState& state() { return detail::region().dos; }

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool is_directory(const std::string& host) {
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of host directory dir whose name matches name without regard to case.
bool find_entry(const std::string& dir, const std::string& name, std::string& found) {
    std::string exact = dir + "/" + name;
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0) {
        found = name;
        return true;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool ok = false;
    std::string want = upper(name);
    while (dirent* e = readdir(d)) {
        if (upper(e->d_name) == want) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

struct Resolved {
    int drive = -1;
    std::vector<std::string> dos_parts;  // the directory components in DOS form
};

// Splits a DOS path into its drive and its components from the root, "." and ".." applied.
bool resolve_dos(const std::string& path, Resolved& out) {
    std::string rest = path;
    out.drive = state().current_drive;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0]))) return false;
        out.drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest = rest.substr(2);
    }
    if (out.drive < 0 || out.drive >= MAX_DRIVES || state().root[out.drive][0] == 0) return false;
    out.dos_parts.clear();
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) out.dos_parts = split(state().directory[out.drive]);
    for (const auto& part : split(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!out.dos_parts.empty()) out.dos_parts.pop_back();
            continue;
        }
        out.dos_parts.push_back(part);
    }
    return true;
}

// The host path of the first n components, every one an existing directory.
bool host_directories(const Resolved& r, size_t n, std::string& host) {
    host = state().root[r.drive];
    for (size_t i = 0; i < n; ++i) {
        std::string found;
        if (!find_entry(host, r.dos_parts[i], found)) return false;
        host += "/" + found;
        if (!is_directory(host)) return false;
    }
    return true;
}

std::string join_dos(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) {
        if (!s.empty()) s += '\\';
        s += upper(p);
    }
    return s;
}

}  // namespace

void map_drive(int drive, const std::string& host_directory) {
    if (drive < 0 || drive >= MAX_DRIVES) return;
    auto& root = state().root[drive];
    std::string dir = host_directory;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() >= sizeof root) dir.clear();
    std::memcpy(root, dir.c_str(), dir.size() + 1);
    state().directory[drive][0] = 0;
}

std::string drive_root(int drive) {
    if (drive < 0 || drive >= MAX_DRIVES) return {};
    return state().root[drive];
}

uint8_t get_current_drive() { return state().current_drive; }

uint8_t select_drive(uint8_t drive) {
    if (drive < MAX_DRIVES && state().root[drive][0] != 0) state().current_drive = drive;
    return MAX_DRIVES;
}

uint16_t get_current_directory(uint8_t drive, FarPtr out) {
    int d = drive == 0 ? state().current_drive : drive - 1;
    if (d < 0 || d >= MAX_DRIVES || state().root[d][0] == 0) return ERROR_INVALID_DRIVE;
    write_string(out, state().directory[d], MAX_DIRECTORY);
    return 0;
}

uint16_t change_directory(FarPtr path) {
    std::string text = read_string(path, 128);
    Resolved r;
    if (text.empty() || !resolve_dos(text, r)) return ERROR_PATH_NOT_FOUND;
    std::string host;
    if (!host_directories(r, r.dos_parts.size(), host)) return ERROR_PATH_NOT_FOUND;
    std::string dos = join_dos(r.dos_parts);
    if (dos.size() >= MAX_DIRECTORY) return ERROR_PATH_NOT_FOUND;
    std::memcpy(state().directory[r.drive], dos.c_str(), dos.size() + 1);
    return 0;
}

std::string current_directory(int drive) {
    if (drive < 0 || drive >= MAX_DRIVES) return {};
    return state().directory[drive];
}

bool set_current(int drive, const std::string& dos_directory) {
    if (drive < 0 || drive >= MAX_DRIVES || state().root[drive][0] == 0) return false;
    uint8_t saved = state().current_drive;
    state().current_drive = uint8_t(drive);
    StackFrame frame;
    FarPtr p = frame.push(128);
    write_string(p, "\\" + dos_directory, 128);
    if (change_directory(p) != 0) {
        state().current_drive = saved;
        return false;
    }
    return true;
}

int direct_console_input() {
    auto& s = state();
    if (s.has_pending_scan) {
        s.has_pending_scan = 0;
        return s.pending_scan;
    }
    uint16_t key;
    if (!keyboard_pop(key)) return -1;
    uint8_t ascii = uint8_t(key & 0xFF);
    if (ascii == 0 || ascii == 0xE0) {
        // A special key: its 0 byte now, its scan code at the next call.
        s.pending_scan = uint8_t(key >> 8);
        s.has_pending_scan = 1;
        return 0;
    }
    return ascii;
}

std::string host_path(const std::string& dos_path) {
    Resolved r;
    if (dos_path.empty() || !resolve_dos(dos_path, r) || r.dos_parts.empty()) return {};
    std::string host;
    if (!host_directories(r, r.dos_parts.size() - 1, host)) return {};
    std::string found;
    const std::string& last = r.dos_parts.back();
    if (find_entry(host, last, found)) return host + "/" + found;
    return host + "/" + last;
}

std::FILE* open_stream(const std::string& dos_path, const char* mode) {
    std::string host = host_path(dos_path);
    if (host.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    std::FILE* f = std::fopen(host.c_str(), mode);
    // DOS opens no directory as a file; the host's C library opens one for reading, and every
    // read then fails, which a program would take for a file it cannot read.
    struct stat st {};
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    auto& s = state();
    bool reading = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
    if (f || errno != ENOENT || !reading || s.supplied_path[0] == 0 || upper(host) != upper(s.supplied_path)) return f;
    // Read from the region's own copy: the text stays put for as long as the machine runs.
    return fmemopen(s.supplied_text, s.supplied_size, mode);
}

bool supply_file(const std::string& dos_path, const std::string& text) {
    auto& s = state();
    s.supplied_path[0] = 0;
    s.supplied_size = 0;
    if (text.empty()) return true;
    std::string host = host_path(dos_path);
    if (host.empty() || host.size() >= sizeof s.supplied_path || text.size() > sizeof s.supplied_text) return false;
    std::memcpy(s.supplied_text, text.data(), text.size());
    s.supplied_size = uint32_t(text.size());
    std::memcpy(s.supplied_path, host.c_str(), host.size() + 1);
    return true;
}

}  // namespace pc::dos

// ---------------------------------------------------------------------------------------------
// Find first and next by file control block, over the disk transfer area.
//
// The search keeps its place in the FCB's reserved bytes, as DOS does: the next directory
// entry to look at (0Ch) under a mark (0Eh) that tells a search in progress from stale bytes.
// Directory entries are taken in name order so that a search gives the same order every time.

#include <algorithm>
#include <unistd.h>

namespace pc::dos {
namespace {

constexpr uint16_t FCB_NAME = 1;          // 8 name and 3 extension characters, blank-padded
constexpr uint16_t FCB_SEARCH_NEXT = 0x0C;
constexpr uint16_t FCB_SEARCH_MARK = 0x0E;
constexpr uint16_t SEARCH_MARK = 0x4653;  // "SF"
constexpr uint8_t FOUND = 0x00;
constexpr uint8_t NOT_FOUND = 0xFF;
constexpr uint8_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint8_t ATTRIBUTE_READ_ONLY = 0x01;

FarPtr g_dta{0x0080, 0x0060};

// The 11-character FCB form of a host name, or false when the name is not an 8.3 name.
bool fcb_form(const std::string& name, char out[11]) {
    std::memset(out, ' ', 11);
    size_t dot = name.find('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
    for (char c : base + ext) {
        if (c == ' ' || static_cast<unsigned char>(c) < 0x21 || c == '?' || c == '*') return false;
    }
    for (size_t i = 0; i < base.size(); ++i) out[i] = char(std::toupper(static_cast<unsigned char>(base[i])));
    for (size_t i = 0; i < ext.size(); ++i) out[8 + i] = char(std::toupper(static_cast<unsigned char>(ext[i])));
    return true;
}

bool fcb_matches(const char pattern[11], const char name[11]) {
    for (int i = 0; i < 11; ++i) {
        char p = char(std::toupper(static_cast<unsigned char>(pattern[i])));
        if (p != '?' && p != name[i]) return false;
    }
    return true;
}

// From entry number `from` on, the first plain file of the search's directory that matches.
uint8_t fcb_search(FarPtr fcb, uint16_t from) {
    uint8_t drive_byte = peek8(fcb);
    int drive = drive_byte == 0 ? state().current_drive : drive_byte - 1;
    if (drive < 0 || drive >= MAX_DRIVES || state().root[drive][0] == 0) return NOT_FOUND;
    Resolved r;
    r.drive = drive;
    r.dos_parts = split(state().directory[drive]);
    std::string dir;
    if (!host_directories(r, r.dos_parts.size(), dir)) return NOT_FOUND;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    char pattern[11];
    read_bytes(fcb + FCB_NAME, pattern, 11);
    for (size_t i = from; i < names.size(); ++i) {
        char form[11];
        if (!fcb_form(names[i], form) || !fcb_matches(pattern, form)) continue;
        struct stat st {};
        std::string host = dir + "/" + names[i];
        if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        poke16(fcb + FCB_SEARCH_NEXT, uint16_t(i + 1));
        poke16(fcb + FCB_SEARCH_MARK, SEARCH_MARK);
        fill_bytes(g_dta, 0, 37);
        poke8(g_dta, uint8_t(drive + 1));
        write_bytes(g_dta + FCB_NAME, form, 11);
        uint8_t attribute = ATTRIBUTE_ARCHIVE;
        if (access(host.c_str(), W_OK) != 0) attribute |= ATTRIBUTE_READ_ONLY;
        poke8(g_dta + 0x0C, attribute);
        poke32(g_dta + 0x1D, uint32_t(st.st_size));
        return FOUND;
    }
    poke16(fcb + FCB_SEARCH_MARK, 0);
    return NOT_FOUND;
}

}  // namespace

void set_disk_transfer_area(FarPtr dta) { g_dta = dta; }
FarPtr disk_transfer_area() { return g_dta; }

uint8_t find_first_fcb(FarPtr fcb) { return fcb_search(fcb, 0); }

uint8_t find_next_fcb(FarPtr fcb) {
    if (peek16(fcb + FCB_SEARCH_MARK) != SEARCH_MARK) return NOT_FOUND;
    return fcb_search(fcb, peek16(fcb + FCB_SEARCH_NEXT));
}

}  // namespace pc::dos
