// DOS drives, directories and paths over host directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/pc.h"

namespace fs = std::filesystem;

namespace {

class Dos : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pc::region_ready()) pc::create_region();
        pc::reset_machine();
        pc::reset_program_memory();
        char tmpl[] = "/tmp/molsuite-dos-XXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ / "Mols" / "Plots");
        fs::create_directories(root_ / "b");
        std::ofstream(root_ / "Mols" / "Caffeine.PDB") << "x";
        for (int d = 0; d < pc::dos::MAX_DRIVES; ++d) pc::dos::map_drive(d, "");
        pc::dos::map_drive(2, root_.string());
        pc::dos::map_drive(1, (root_ / "b").string());
        pc::dos::select_drive(2);
    }
    void TearDown() override { fs::remove_all(root_); }

    uint16_t cd(const std::string& path) {
        pc::StackFrame f;
        pc::FarPtr p = f.push(128);
        pc::write_string(p, path, 128);
        return pc::dos::change_directory(p);
    }
    std::string cwd(uint8_t drive) {
        pc::StackFrame f;
        pc::FarPtr p = f.push(64);
        EXPECT_EQ(pc::dos::get_current_directory(drive, p), 0);
        return pc::read_string(p, 64);
    }

    fs::path root_;
};

TEST_F(Dos, ChangeDirectoryMatchesNamesWithoutRegardToCase) {
    EXPECT_EQ(cd("\\MOLS\\plots"), 0);
    EXPECT_EQ(cwd(0), "MOLS\\PLOTS");
    EXPECT_EQ(cd(".."), 0);
    EXPECT_EQ(cwd(3), "MOLS");  // drive 3 = C
    EXPECT_EQ(cd("PLOTS"), 0);  // relative to the current directory
    EXPECT_EQ(cwd(0), "MOLS\\PLOTS");
    EXPECT_EQ(cd("\\"), 0);
    EXPECT_EQ(cwd(0), "");
}

TEST_F(Dos, RefusalsGiveDosErrorCodesAndChangeNothing) {
    ASSERT_EQ(cd("\\MOLS"), 0);
    struct Case { const char* path; uint16_t error; };
    const Case cases[] = {
        {"\\NOWHERE", pc::dos::ERROR_PATH_NOT_FOUND},
        {"\\MOLS\\CAFFEINE.PDB", pc::dos::ERROR_PATH_NOT_FOUND},  // a file, not a directory
        {"Q:\\", pc::dos::ERROR_PATH_NOT_FOUND},                  // a drive with no directory behind it
        {"", pc::dos::ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cd(c.path), c.error);
        EXPECT_EQ(cwd(0), "MOLS");
    }
    pc::StackFrame f;
    EXPECT_EQ(pc::dos::get_current_directory(17, f.push(64)), pc::dos::ERROR_INVALID_DRIVE);
}

TEST_F(Dos, ADriveLetterInThePathChangesThatDrivesDirectoryOnly) {
    fs::create_directories(root_ / "b" / "Sub");
    EXPECT_EQ(cd("b:\\sub"), 0);
    EXPECT_EQ(pc::dos::get_current_drive(), 2);
    EXPECT_EQ(cwd(2), "SUB");  // drive 2 = B
    EXPECT_EQ(cwd(0), "");
    pc::dos::select_drive(1);
    EXPECT_EQ(pc::dos::get_current_drive(), 1);
    pc::dos::select_drive(9);  // J: not mapped, nothing changes
    EXPECT_EQ(pc::dos::get_current_drive(), 1);
}

TEST_F(Dos, DirectoryTooLongForDosFormIsRefused) {
    fs::path deep = root_;
    std::string dos;
    for (int i = 0; i < 8; ++i) {
        deep /= "ABCDEFGH";
        dos += "\\ABCDEFGH";
    }
    fs::create_directories(deep);
    EXPECT_EQ(cd(dos.substr(0, 9 * 7)), 0);  // 62 characters fit
    EXPECT_EQ(cd(dos), pc::dos::ERROR_PATH_NOT_FOUND);  // 71 do not
}

TEST_F(Dos, StreamsOpenByDosPathAndNewFilesKeepTheirCase) {
    ASSERT_EQ(cd("\\mols"), 0);
    EXPECT_EQ(pc::dos::host_path("caffeine.pdb"), (root_ / "Mols" / "Caffeine.PDB").string());
    std::FILE* f = pc::dos::open_stream("New.PLT", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(root_ / "Mols" / "New.PLT"));
    EXPECT_EQ(pc::dos::open_stream("\\NOWHERE\\X.PLT", "wb"), nullptr);
    // A directory is no file to open, for reading or writing.
    fs::create_directories(root_ / "Mols" / "PLOT.TAB");
    for (const char* mode : {"r", "rb", "wb", "r+b"}) {
        SCOPED_TRACE(mode);
        errno = 0;
        EXPECT_EQ(pc::dos::open_stream("PLOT.TAB", mode), nullptr);
        EXPECT_EQ(errno, EISDIR);
    }
    // ".." stops at the root of the drive: no path leaves the directory behind it.
    EXPECT_EQ(pc::dos::host_path("C:..\\..\\..\\..\\MOLS\\CAFFEINE.PDB"), (root_ / "Mols" / "Caffeine.PDB").string());
    EXPECT_EQ(pc::dos::host_path("C:\\..\\..\\etc\\passwd"), "");
}

// A file the host supplies (the built-in pen table) is read where the directory has none of
// its name, and only there, only for reading, and only until the directory has one.
TEST_F(Dos, ASuppliedFileIsReadWhereTheDirectoryHasNone) {
    auto read_all = [](const std::string& dos_path, const char* mode = "r") -> std::string {
        std::FILE* f = pc::dos::open_stream(dos_path, mode);
        if (!f) return "<none>";
        std::string text;
        for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
        std::fclose(f);
        return text;
    };
    ASSERT_TRUE(pc::dos::supply_file("C:\\MOLS\\PLOT.TAB", "BLUE 2 7\n"));
    ASSERT_EQ(cd("\\mols"), 0);
    struct Case {
        const char* path;
        const char* mode;
        std::string text;
    } cases[] = {
        {"PLOT.TAB", "r", "BLUE 2 7\n"},
        {"plot.tab", "r", "BLUE 2 7\n"},         // DOS names have no case
        {"C:\\MOLS\\PLOT.TAB", "rb", "BLUE 2 7\n"},
        {"\\PLOT.TAB", "r", "<none>"},           // another directory
        {"PLOTS\\PLOT.TAB", "r", "<none>"},
        {"PLOT.TAB", "r+", "<none>"},             // never for writing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.mode);
        EXPECT_EQ(read_all(c.path, c.mode), c.text);
    }
    // The user's own file comes first.
    std::ofstream(root_ / "Mols" / "Plot.Tab") << "RED 5 7\n";
    EXPECT_EQ(read_all("PLOT.TAB"), "RED 5 7\n");
    fs::remove(root_ / "Mols" / "Plot.Tab");
    // Too long a text, a place on no drive, and a machine reset supply nothing.
    EXPECT_FALSE(pc::dos::supply_file("C:\\MOLS\\PLOT.TAB", std::string(pc::dos::MAX_SUPPLIED_TEXT + 1, 'x')));
    EXPECT_EQ(read_all("PLOT.TAB"), "<none>");
    EXPECT_FALSE(pc::dos::supply_file("Q:\\PLOT.TAB", "BLUE 2 7\n"));
    ASSERT_TRUE(pc::dos::supply_file("C:\\MOLS\\PLOT.TAB", "BLUE 2 7\n"));
    pc::reset_machine();
    pc::dos::map_drive(2, root_.string());
    ASSERT_EQ(cd("\\mols"), 0);
    EXPECT_EQ(read_all("PLOT.TAB"), "<none>");
}

}  // namespace
