// Rooms and doors: every include line of every file of the product, against the table of which
// room may use which. A room's files include their own headers and the doors of the rooms they
// may use (the doors each room names in its CMakeLists.txt, gathered in the build's doors.txt);
// tests/ (also a room's own tests/ folder), bench/ and fuzz/ may include anything. The programs and the stand-in PC include
// nothing of the host's libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Who may use whom, by door. A room's own headers are always its own to include.
const std::map<std::string, std::set<std::string>> MAY_USE = {
    {"pc", {}},
    {"foundation", {"pc"}},
    {"ega", {"pc"}},
    {"spacefill", {"foundation", "records", "ega", "plotter", "pen_table", "pc"}},
    {"plotter", {"foundation", "records", "pc", "render"}},
    {"measure", {"foundation", "records", "pc"}},
    {"host/core", {"pc", "records"}},
    {"host/readers", {"core", "pc", "records"}},
    {"host/run", {"readers", "core", "pc", "records"}},
    {"host/cli", {"run", "core", "pc", "records", "window"}},  // window: molhost-window's main
    {"host/window", {"run", "core", "pc", "records"}},
};
// Folders that may use everything.
const std::set<std::string> OPEN_FOLDERS = {"tests", "bench", "fuzz"};
// The programs and the stand-in PC use the C++ standard library and POSIX only.
const std::set<std::string> PROGRAM_ROOMS = {"pc", "foundation", "ega", "spacefill", "plotter", "measure"};
const char* const HOST_LIBRARIES[] = {"openbabel/", "gemmi/", "CLI/", "SDL", "png.h", "gtest/", "gmock/", "benchmark/", "zlib.h"};

struct Door {
    std::string room;
    std::set<std::string> headers;
};
using Doors = std::map<std::string, Door>;

Doors read_doors(const std::string& path) {
    Doors doors;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name, room, header;
        if (!(words >> name >> room)) continue;
        Door& d = doors[name];
        d.room = room;
        while (words >> header) d.headers.insert(header);
    }
    return doors;
}

// The room of a file named from the top of the tree: its folder ("spacefill/scene.cpp" is in
// spacefill), or for a room inside a folder the two ("host/window/window.h" is in host/window).
std::string room_of(const std::string& file) {
    const std::string top = file.substr(0, file.find('/'));
    const size_t second = file.find('/', top.size() + 1);
    if (second != std::string::npos && MAY_USE.count(file.substr(0, second))) return file.substr(0, second);
    return top;
}

// Why file may not include target (quoted), or "" when it may. Own headers must exist.
std::string verdict(const std::string& file, const std::string& target, const Doors& doors, const fs::path& root,
                    bool angle) {
    const std::string room = room_of(file);
    if (OPEN_FOLDERS.count(room) || file.find("/tests/") != std::string::npos) return "";  // tests see all
    if (angle) {
        if (PROGRAM_ROOMS.count(room))
            for (const char* lib : HOST_LIBRARIES)
                if (target.rfind(lib, 0) == 0) return "a library of the host in the programs";
        if (target.rfind("CLI/", 0) == 0 && room != "host/cli") return "CLI11 outside the command line's room";
        if (MAY_USE.count(room_of(target)) && target.find('/') != std::string::npos)
            return "a room's header by <...>";
        return "";
    }
    if (target.find("..") != std::string::npos || target.find('/') == std::string::npos)
        return "not named from the top of the tree (ROOM/NAME.h)";
    const std::string to_room = room_of(target);
    if (to_room == room) return fs::exists(root / target) ? "" : "no such header";
    const auto uses = MAY_USE.find(room);
    if (uses == MAY_USE.end()) return "a folder outside the table";
    if (to_room.size() >= target.size()) return "not a door of " + to_room;
    const std::string header = target.substr(to_room.size() + 1);
    bool is_door = false;
    for (const auto& [name, door] : doors) {
        if (door.room != to_room || !door.headers.count(header)) continue;
        is_door = true;
        if (uses->second.count(name)) return "";
    }
    return is_door ? room + " may not use this door" : "not a door of " + to_room;
}

struct Include {
    std::string file;
    int line;
    std::string target;
    bool angle;
};

std::vector<Include> includes_of(const fs::path& root, const std::string& file) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> out;
    std::ifstream in(root / file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch m;
        if (std::regex_search(line, m, include)) out.push_back({file, number, m[2], m[1] == "<"});
    }
    return out;
}

TEST(Doors, TheJudgeOfOneLine) {
    struct Case {
        const char* file;
        const char* target;
        bool angle;
        bool allowed;
    };
    const Case cases[] = {
        {"host/core/summary.cpp", "host/core/host.h", false, true},
        {"host/core/summary.cpp", "foundation/records.h", false, true},
        {"host/core/summary.cpp", "pc/pc.h", false, true},
        {"host/core/summary.cpp", "foundation/messages.h", false, false},  // program code
        {"host/core/summary.cpp", "spacefill/render.h", false, false},
        {"host/core/summary.cpp", "pc/internal.h", false, false},
        {"host/window/window.cpp", "host/window/window.h", false, true},
        {"host/core/summary.cpp", "host/core/no_such_header.h", false, false},
        // The host's rooms: the core uses no other room; each room only the doors of its table.
        {"host/core/state_file.cpp", "host/readers/readers.h", false, false},
        {"host/core/host.cpp", "host/run/job.h", false, false},
        {"host/readers/read_wall.cpp", "host/core/host.h", false, true},
        {"host/readers/read_wall.cpp", "host/run/job.h", false, false},
        {"host/run/job.cpp", "host/readers/readers.h", false, true},
        {"host/run/job.cpp", "host/readers/reading.h", false, false},  // the readers' own
        {"host/run/job.cpp", "host/cli/commands.h", false, false},
        {"host/cli/cmd_plot.cpp", "host/run/job.h", false, true},
        {"host/cli/cmd_plot.cpp", "host/readers/readers.h", false, false},
        {"host/window/worker.cpp", "host/run/job.h", false, true},
        {"host/window/worker.cpp", "host/readers/reading.h", false, false},
        {"host/window/worker.cpp", "host/cli/input_options.h", false, false},
        {"host/run/job.cpp", "host/host.h", false, false},
        {"host/cli/commands.cpp", "CLI/CLI.hpp", true, true},
        {"host/run/job.h", "CLI/CLI.hpp", true, false},
        {"host/window/main.cpp", "CLI/CLI.hpp", true, false},
        {"plotter/plot_run.cpp", "spacefill/render.h", false, true},
        {"plotter/plot_run.cpp", "spacefill/render_internal.h", false, false},
        {"plotter/plot_run.cpp", "spacefill/spacefill.h", false, false},
        {"spacefill/driver.cpp", "plotter/plotter.h", false, true},
        {"spacefill/driver.cpp", "plotter/internal.h", false, false},
        {"spacefill/scene.cpp", "plotter/pen_table.h", false, true},
        {"measure/driver.cpp", "spacefill/render.h", false, false},
        {"measure/driver.cpp", "plotter/pen_table.h", false, false},
        {"pc/dos.cpp", "foundation/records.h", false, false},
        {"ega/ega.cpp", "foundation/foundation.h", false, false},
        {"spacefill/output.cpp", "../plotter/internal.h", false, false},
        {"spacefill/output.cpp", "render_internal.h", false, false},
        {"spacefill/output.cpp", "openbabel/mol.h", true, false},
        {"spacefill/output.cpp", "spacefill/render.h", true, false},
        {"spacefill/output.cpp", "sys/mman.h", true, true},
        {"host/readers/molecule_files.cpp", "openbabel/mol.h", true, true},
        {"tests/plotter_fixture.h", "plotter/internal.h", false, true},
        {"bench/scenes.h", "spacefill/render_internal.h", false, true},
        {"host/window/tests/window_display_test.cpp", "plotter/internal.h", false, true},
    };
    const Doors doors = read_doors(MOLSUITE_BINARY_DIR "/doors.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.target);
        EXPECT_EQ(verdict(c.file, c.target, doors, MOLSUITE_SOURCE_DIR, c.angle).empty(), c.allowed);
    }
}

TEST(Doors, EveryIncludeOfTheTreeGoesThroughADoor) {
    const fs::path root = MOLSUITE_SOURCE_DIR;
    const Doors doors = read_doors(MOLSUITE_BINARY_DIR "/doors.txt");
    ASSERT_FALSE(doors.empty()) << "no doors in " MOLSUITE_BINARY_DIR "/doors.txt";
    // Every room of the table names at least one door, and every door is of a room of the table.
    std::set<std::string> rooms_with_doors;
    for (const auto& [name, door] : doors) {
        EXPECT_TRUE(MAY_USE.count(door.room)) << "door " << name << " of " << door.room;
        rooms_with_doors.insert(door.room);
        for (const auto& h : door.headers) EXPECT_TRUE(fs::exists(root / door.room / h)) << door.room << "/" << h;
    }
    for (const auto& [room, uses] : MAY_USE) {
        EXPECT_TRUE(rooms_with_doors.count(room)) << room << " names no door";
        for (const auto& d : uses) EXPECT_TRUE(doors.count(d)) << room << " uses " << d << ", which no room names";
    }

    int files = 0, lines = 0;
    for (const auto& [room, uses] : MAY_USE) {
        for (const auto& entry : fs::recursive_directory_iterator(root / room)) {
            const std::string ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string file = fs::relative(entry.path(), root).string();
            ++files;
            for (const Include& inc : includes_of(root, file)) {
                ++lines;
                std::string why = verdict(inc.file, inc.target, doors, root, inc.angle);
                EXPECT_EQ(why, "") << inc.file << ":" << inc.line << ": " << inc.target;
            }
        }
    }
    // Every file of the host lives in one of its rooms.
    for (const auto& entry : fs::directory_iterator(root / "host")) {
        const std::string ext = entry.path().extension();
        EXPECT_FALSE(ext == ".cpp" || ext == ".h") << entry.path() << " is in no room of the host";
    }
    EXPECT_GT(files, 50);
    EXPECT_GT(lines, 200);
}

}  // namespace
