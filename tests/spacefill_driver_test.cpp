// spacefill's start-up, menu loop and ending, and the molecule directory routines, run in this
// process against the real host code over temporary directories that stand for DOS drives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "host/core/host.h"
#include "pc/pc.h"
#include "plotter/internal.h"  // the room's internals, beyond its door plotter/plotter.h
#include "spacefill/spacefill.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

constexpr int DRIVE_B = 1, DRIVE_C = 2, DRIVE_I = 8, DRIVE_M = 12;

std::string make_temp_dir() {
    std::string templ = (fs::temp_directory_path() / "spacefill-driver-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    EXPECT_NE(made, nullptr);
    return templ;
}

std::string dos_place() {
    int d = pc::dos::get_current_drive();
    return std::string(1, char('A' + d)) + ":\\" + pc::dos::current_directory(d);
}

int count_code(const host::Host& h, uint16_t code) {
    int n = 0;
    for (auto c : h.request_codes()) n += c == code;
    return n;
}

// Drive C over a fresh directory holding WORK and MOLS; DOS starts in C:\WORK.
class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        spacefill_reset();
        root_ = make_temp_dir();
        fs::create_directories(root_ + "/WORK/SUB");
        fs::create_directories(root_ + "/MOLS");
        for (int d = 0; d < pc::dos::MAX_DRIVES; ++d) pc::dos::map_drive(d, "");
        pc::dos::map_drive(DRIVE_C, root_);
        ASSERT_TRUE(pc::dos::set_current(DRIVE_C, "WORK"));
    }
    void TearDown() override {
        pc::set_direct_host(nullptr);
        fs::remove_all(root_);
        for (const auto& d : extra_dirs_) fs::remove_all(d);
    }

    host::Host& start_host(host::HostState state, host::Session session = {}) {
        host_ = std::make_unique<host::Host>(std::move(state));
        host_->set_session(std::move(session));
        host_->write_records();
        host_->attach_direct();
        return *host_;
    }
    static host::HostState molecules(const std::string& mol_path) {
        host::HostState s = testkit::one_molecule({testkit::atom_at(0, 0, 0)});
        s.mol_path = mol_path;
        return s;
    }
    std::string another_dir() {
        extra_dirs_.push_back(make_temp_dir());
        return extra_dirs_.back();
    }
    // A path text in the program's stack area, as DOS takes it.
    pc::FarPtr text(pc::StackFrame& frame, const std::string& s) {
        pc::FarPtr p = frame.push(uint16_t(s.size() + 1));
        pc::write_string(p, s, s.size() + 1);
        return p;
    }

    std::string root_;
    std::vector<std::string> extra_dirs_;
    std::unique_ptr<host::Host> host_;
};

host::Step input(int16_t choice, int16_t r7 = 0) {
    host::Step s;
    s.choice = choice;
    s.r7 = r7;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(Driver, NoCommunicationAreaReportsAndEndsWithoutTouchingTheDirectory) {
    host::HostState s = molecules("");
    s.has_comm_area = false;
    host::Host& h = start_host(s);
    EXPECT_EQ(spacefill_main(), 1);
    ASSERT_GE(h.request_codes().size(), 2u);
    EXPECT_EQ(h.request_codes()[0], rec::CLEAR_MESSAGES);
    EXPECT_EQ(h.request_codes()[1], rec::QUERY_COMM_AREA);
    bool reported = false;
    for (const auto& t : h.shown_texts()) reported |= t.find("PC-GENERIC-F-NO_COMMPTR") != std::string::npos;
    EXPECT_TRUE(reported) << h.transcript_text();
    EXPECT_EQ(count_code(h, rec::GET_MOL_PATH), 0);
    EXPECT_EQ(count_code(h, rec::GET_INPUT), 0);
    EXPECT_EQ(dos_place(), "C:\\WORK");
}

TEST_F(Driver, NoMoleculesShowsOneLineAndEndsNormally) {
    host::HostState s = molecules("C:\\MOLS");
    s.molecules.clear();
    host::Host& h = start_host(s);
    EXPECT_EQ(spacefill_main(), 0);
    EXPECT_EQ(h.request_codes(), (std::vector<uint16_t>{rec::CLEAR_MESSAGES, rec::QUERY_COMM_AREA, rec::SHOW_TEXT}));
    EXPECT_EQ(h.shown_texts(), std::vector<std::string>{"No molecules available"});
    EXPECT_EQ(h.message_row(23), "     No molecules available");
}

TEST_F(Driver, BadMoleculePathShowsTheSettingErrorThenBothLines) {
    host::Host& h = start_host(molecules("C:\\NOPE"));
    EXPECT_EQ(spacefill_main(), 1);
    EXPECT_EQ(h.shown_texts(), (std::vector<std::string>{"*** ERROR SETTING PATH ***",
                                                         "*** ERROR: Path to molecules is bad ***",
                                                         "Use CONFIGURE SYSTEM to change it"}));
    EXPECT_EQ(h.message_row(23), "     *** ERROR: Path to molecules is bad ***");
    EXPECT_EQ(h.message_row(16), "     Use CONFIGURE SYSTEM to change it");
    EXPECT_EQ(count_code(h, rec::GET_INPUT), 0);
    EXPECT_EQ(dos_place(), "C:\\WORK");
}

TEST_F(Driver, GoodMoleculePathIsTestedAndLeftAgain) {
    host::Host& h = start_host(molecules("C:\\MOLS"));
    EXPECT_EQ(spacefill_main(), 0);
    EXPECT_EQ(pc::read_string(molecule_path, PATH_LIMIT), "C:\\MOLS");
    EXPECT_EQ(pc::read_string(saved_path, PATH_LIMIT), "C:\\WORK");
    EXPECT_TRUE(h.shown_texts().empty()) << h.transcript_text();
    EXPECT_EQ(count_code(h, rec::GET_INPUT), 1);  // the session is empty: the host answers "leave"
    EXPECT_EQ(dos_place(), "C:\\WORK");
}

TEST_F(Driver, StartUpSavesTheDirectoryBeforeAskingForTheMoleculePath) {
    // The host moves DOS while it answers the molecule path request: the directory saved is
    // the one current before the request, and that is where the program ends. A choice of -1
    // leaves the menu even with result 7 set.
    host::Session session;
    session.steps = {input(-1, 1)};
    host::Host& h = start_host(molecules("C:\\MOLS"), session);
    pc::set_direct_host([&h](pc::FarPtr block) {
        h.serve(block);
        if (pc::peek16(block) == rec::GET_MOL_PATH) {
            ASSERT_TRUE(pc::dos::set_current(DRIVE_C, "WORK\\SUB"));
        }
    });
    EXPECT_EQ(spacefill_main(), 0);
    EXPECT_EQ(h.request_codes(),
              (std::vector<uint16_t>{rec::CLEAR_MESSAGES, rec::QUERY_COMM_AREA, rec::GET_MOL_PATH, rec::GET_INPUT}));
    EXPECT_EQ(pc::read_string(saved_path, PATH_LIMIT), "C:\\WORK");
    EXPECT_EQ(dos_place(), "C:\\WORK");
}

TEST_F(Driver, EmptyMoleculePathTakesTheStartDirectory) {
    start_host(molecules(""));
    EXPECT_EQ(spacefill_main(), 0);
    EXPECT_EQ(pc::read_string(molecule_path, PATH_LIMIT), "C:\\WORK");
}

// A host that answers the molecule path request with more than DOS takes. The program must
// neither cut such a path (a cut path names another directory) nor read past its buffer.
TEST_F(Driver, MoleculePathLongerThanDosTakesIsBadAndNeverCut) {
    struct Case {
        const char* what;
        std::string answer;  // bytes the host writes, without a NUL
    };
    const Case cases[] = {
        {"64 characters", "C:\\" + std::string(61, 'M')},
        {"a whole buffer without a NUL", std::string(PATH_BUFFER_SIZE, 'M')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::fresh_machine();
        spacefill_reset();
        for (int d = 0; d < pc::dos::MAX_DRIVES; ++d) pc::dos::map_drive(d, "");
        pc::dos::map_drive(DRIVE_C, root_);
        ASSERT_TRUE(pc::dos::set_current(DRIVE_C, "WORK"));
        // The first 63 characters name a directory that exists, so only the length is wrong.
        fs::create_directories(root_ + "/" + c.answer.substr(3, 60));
        host::Host& h = start_host(molecules(""));
        pc::set_direct_host([&h, &c](pc::FarPtr block) {
            if (pc::peek16(block) == rec::GET_MOL_PATH) {
                h.serve(block);
                pc::write_bytes(pc::peek_far(block + rec::slot_offset(1)), c.answer.data(), c.answer.size());
            } else {
                h.serve(block);
            }
        });
        driver_paths_alloc();
        pc::FarPtr after = pc::data_alloc(4);  // the bytes right after the molecule path
        pc::poke32(after, 0x5A5A5A5A);
        EXPECT_EQ(spacefill_main(), 1);
        EXPECT_EQ(pc::peek32(after), 0x5A5A5A5Au);
        EXPECT_EQ(h.shown_texts(), (std::vector<std::string>{"*** ERROR: Path to molecules is bad ***",
                                                             "Use CONFIGURE SYSTEM to change it"}));
        EXPECT_EQ(pc::peek8(molecule_path + PATH_LIMIT), 0);
        EXPECT_EQ(dos_place(), "C:\\WORK");
    }
}

TEST_F(Driver, StartDirectoryThatCannotBeSavedEndsBeforeAnythingChanges) {
    // The current drive stands for nothing any more: DOS cannot give its directory.
    std::string other = another_dir();
    fs::create_directories(other + "/MOLS");
    pc::dos::map_drive(DRIVE_B, other);
    pc::dos::map_drive(DRIVE_C, "");
    host::Host& h = start_host(molecules("B:\\MOLS"));
    EXPECT_EQ(spacefill_main(), 1);
    EXPECT_EQ(h.shown_texts(), std::vector<std::string>{"*** ERROR RESTORING PATH ***"});
    EXPECT_EQ(count_code(h, rec::ERROR_NOTICE), 1);
    EXPECT_EQ(count_code(h, rec::GET_MOL_PATH), 0);
    EXPECT_EQ(pc::dos::get_current_drive(), DRIVE_C);
    EXPECT_EQ(pc::dos::current_directory(DRIVE_B), "");
}

// ---------------------------------------------------------------------------------------------
// Menu loop and ending

TEST_F(Driver, MenuActsOnlyOnChoicesWithResultSevenZeroAndIgnoresUnknownOnes) {
    host::Session session;
    session.steps = {input(0), input(1, 1), input(5), input(-2), input(-1)};
    host::Host& h = start_host(molecules("C:\\MOLS"), session);
    EXPECT_EQ(spacefill_main(), 0);
    std::vector<uint16_t> after_start;
    bool started = false;
    for (auto c : h.request_codes()) {
        started |= c == rec::GET_INPUT;
        if (started) after_start.push_back(c);
    }
    // Every choice that reaches the dispatch clears the message area first; 0 and a choice
    // with result 7 set never reach it, 5 and -2 reach it and do nothing more.
    EXPECT_EQ(after_start, (std::vector<uint16_t>{rec::GET_INPUT, rec::GET_INPUT, rec::GET_INPUT,
                                                  rec::CLEAR_MESSAGES, rec::GET_INPUT, rec::CLEAR_MESSAGES,
                                                  rec::GET_INPUT}));
    for (const auto& r : h.requests()) {
        if (r.code == rec::GET_INPUT) {
            EXPECT_EQ(pc::peek16(r.slot(10)), 12) << "input mode";
        }
    }
    EXPECT_EQ(h.blocks_in_use(), 0u);
}

TEST_F(Driver, LeavingTheMenuPutsTheStartDirectoryBack) {
    host::Session session;
    session.steps = {input(-1)};
    host::Host& h = start_host(molecules("C:\\MOLS"), session);
    // Something moved DOS elsewhere while the menu was served (on another drive, even).
    std::string other = another_dir();
    fs::create_directories(other + "/ELSE");
    pc::dos::map_drive(DRIVE_B, other);
    pc::set_direct_host([&h](pc::FarPtr block) {
        if (pc::peek16(block) == rec::GET_INPUT) {
            ASSERT_TRUE(pc::dos::set_current(DRIVE_C, "MOLS"));
            ASSERT_TRUE(pc::dos::set_current(DRIVE_B, "ELSE"));
        }
        h.serve(block);
    });
    EXPECT_EQ(spacefill_main(), 0);
    EXPECT_EQ(dos_place(), "C:\\WORK");
    EXPECT_TRUE(h.shown_texts().empty()) << h.transcript_text();
}

TEST_F(Driver, AnOptionOutsideTheMenuNumbersGivesTrueAfterClearing) {
    host::Host& h = start_host(molecules("C:\\MOLS"));
    for (int16_t choice : {int16_t(5), int16_t(-2), int16_t(32767), int16_t(-32768)}) {
        h.clear_requests();
        EXPECT_EQ(spacefill_option(choice), 1) << choice;
        EXPECT_EQ(h.request_codes(), std::vector<uint16_t>{rec::CLEAR_MESSAGES}) << choice;
    }
}

// ---------------------------------------------------------------------------------------------
// The file options: the plot file is named and created in the molecule directory, and the
// program is back in the start directory for the plot run and afterwards.

host::Step typed(const std::string& text) {
    host::Step s;
    s.kind = host::Step::TEXT;
    s.text = text;
    return s;
}

host::Step ctrl_z() {
    host::Step s;
    s.kind = host::Step::TEXT;
    s.cancelled = true;
    return s;
}

bool shown(const host::Host& h, const std::string& text) {
    for (const auto& t : h.shown_texts()) {
        if (t.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_F(Driver, FileOptionLeftAtTheNamePromptCreatesNothing) {
    host::Session session;
    session.steps = {ctrl_z()};
    host::Host& h = start_host(molecules("C:\\MOLS"), session);
    driver_paths_alloc();
    ASSERT_EQ(get_current_path(saved_path), 0);
    pc::write_string(molecule_path, "C:\\MOLS", PATH_BUFFER_SIZE);
    EXPECT_EQ(spacefill_option(3), 1);
    EXPECT_EQ(output_mode, OUTPUT_FILE);
    EXPECT_TRUE(fs::is_empty(root_ + "/MOLS"));
    EXPECT_EQ(dos_place(), "C:\\WORK");
    EXPECT_EQ(plot_file, nullptr);
    EXPECT_EQ(count_code(h, rec::ALLOC_MEMORY), 0);
}

TEST_F(Driver, BothOutputsWithoutPlotterLeaveAnEmptyFileInTheMoleculeDirectory) {
    host::Session session;
    session.steps = {input(4), typed("EMPTY"), input(-1)};
    host::Host& h = start_host(molecules("C:\\MOLS"), session);
    EXPECT_EQ(spacefill_main(), 0);
    EXPECT_EQ(output_mode, OUTPUT_PLOTTER_AND_FILE);
    ASSERT_TRUE(fs::exists(root_ + "/MOLS/EMPTY.PLT")) << h.transcript_text();
    EXPECT_EQ(fs::file_size(root_ + "/MOLS/EMPTY.PLT"), 0u);
    EXPECT_TRUE(shown(h, "** Plotter not connected **"));
    EXPECT_EQ(dos_place(), "C:\\WORK");
    // The file's stream buffer was host memory, given back when the file was closed.
    EXPECT_EQ(count_code(h, rec::ALLOC_MEMORY), 1);
    EXPECT_EQ(count_code(h, rec::FREE_MEMORY), 1);
    EXPECT_EQ(h.blocks_in_use(), 0u);
    EXPECT_EQ(h.pool_errors(), 0);
}

TEST_F(Driver, EmptyMoleculePathPutsPlotFilesInTheStartDirectory) {
    host::Session session;
    session.steps = {input(4), typed("HERE"), input(-1)};
    start_host(molecules(""), session);
    EXPECT_EQ(spacefill_main(), 0);
    EXPECT_TRUE(fs::exists(root_ + "/WORK/HERE.PLT"));
    EXPECT_TRUE(fs::is_empty(root_ + "/MOLS"));
}

TEST_F(Driver, PlotFileThatCannotBeCreatedEndsTheProgramInTheStartDirectory) {
    // A directory stands where the file would go.
    fs::create_directories(root_ + "/MOLS/BUSY.PLT");
    host::Session session;
    session.steps = {input(3), typed("busy"), typed("Y"), input(-1)};
    host::Host& h = start_host(molecules("C:\\MOLS"), session);
    EXPECT_EQ(spacefill_main(), 1);
    EXPECT_TRUE(shown(h, "PC-EFILE-F-FILE_OPEN_ERROR")) << h.transcript_text();
    EXPECT_TRUE(shown(h, "spacefill_option"));
    EXPECT_EQ(count_code(h, rec::ALLOC_MEMORY), 0);
    EXPECT_EQ(dos_place(), "C:\\WORK");
}

// A plot file whose bytes cannot all be written is no finished plot: the option fails with the
// condition of what went wrong, whether the loss shows at a write or only when the buffer is
// written out at the close.
TEST_F(Driver, PlotFileThatCannotBeWrittenIsAFailureNotASuccess) {
    struct Case {
        const char* what;
        bool refuse_stream_buffer;
        const char* condition;
    };
    const Case cases[] = {
        {"buffered: the loss shows at the close", false, "PC-EFILE-F-FILE_CLOSE_ERROR"},
        {"unbuffered: the loss shows at the first write", true, "PC-EFILE-F-FILE_WRITE_ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::fresh_machine();
        spacefill_reset();
        for (int d = 0; d < pc::dos::MAX_DRIVES; ++d) pc::dos::map_drive(d, "");
        pc::dos::map_drive(DRIVE_C, root_);
        ASSERT_TRUE(pc::dos::set_current(DRIVE_C, "WORK"));
        fs::remove(root_ + "/MOLS/FULL.PLT");
        fs::create_symlink("/dev/full", root_ + "/MOLS/FULL.PLT");
        std::ofstream(root_ + "/WORK/PLOT.TAB") << "BLUE 1 7 GREEN 2 7 CYAN 3 7 RED 4 7 PURPLE 5 7 BROWN 6 7 WHITE 1 7 "
                                                   "DGRAY 2 7 LBLUE 3 7 LGREEN 4 7 LCYAN 5 7 LRED 6 7 MAGENTA 1 7 "
                                                   "YELLOW 2 7 BWHITE 3 7\n";
        host::Session session;
        session.steps = {typed("full"), typed("Y"), typed("a title")};
        host::Host& h = start_host(molecules("C:\\MOLS"), session);
        if (c.refuse_stream_buffer) h.fail_allocation(1);
        driver_paths_alloc();
        ASSERT_EQ(get_current_path(saved_path), 0);
        pc::write_string(molecule_path, "C:\\MOLS", PATH_BUFFER_SIZE);
        EXPECT_EQ(spacefill_option(3), 0) << h.transcript_text();
        ASSERT_EQ(UTL_ERROR_PENDING(), 1);
        int16_t code = error_stack[error_level].code;
        EXPECT_EQ(std::string("PC-EFILE-F-") + UTL_MSG_CODE_NAME(code), c.condition) << h.transcript_text();
        EXPECT_EQ(error_stack[error_level].facility, FAC_EFILE);
        EXPECT_EQ(plot_file, nullptr);
        EXPECT_EQ(dos_place(), "C:\\WORK");
        EXPECT_EQ(h.blocks_in_use(), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Directory routines

TEST_F(Driver, SetPathDrivesDirectoriesAndRefusals) {
    std::string b_root = another_dir();
    fs::create_directories(b_root + "/PLOTS");
    pc::dos::map_drive(DRIVE_B, b_root);
    pc::dos::map_drive(DRIVE_I, another_dir());
    struct Case {
        const char* path;
        int16_t result;
        const char* place_after;
        bool message;
    };
    const Case cases[] = {
        {"i:\\", -1, "C:\\WORK", false},            // I to L are refused silently
        {"L:\\X", -1, "C:\\WORK", false},
        {"b:\\NOPE", 3, "B:\\", true},              // drive B stays selected
        {"SUB", 0, "C:\\WORK\\SUB", false},         // relative to the current directory
        {"..\\MOLS", 0, "C:\\MOLS", false},
        {"b:\\plots", 0, "B:\\PLOTS", false},
        {"C:\\MOLS", 0, "C:\\MOLS", false},
        {"NOPE", 3, "C:\\WORK", true},
    };
    host::Host& h = start_host(molecules(""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(pc::dos::set_current(DRIVE_B, ""));
        ASSERT_TRUE(pc::dos::set_current(DRIVE_C, "WORK"));
        h.clear_requests();
        size_t shown_before = h.shown_texts().size();
        pc::StackFrame frame;
        EXPECT_EQ(set_path(text(frame, c.path)), c.result);
        EXPECT_EQ(dos_place(), c.place_after);
        if (c.message) {
            ASSERT_EQ(h.shown_texts().size(), shown_before + 1);
            EXPECT_EQ(h.shown_texts().back(), "*** ERROR SETTING PATH ***");
            EXPECT_EQ(h.message_row(16), "     *** ERROR SETTING PATH ***");
            EXPECT_EQ(h.request_codes(), (std::vector<uint16_t>{rec::SHOW_TEXT, rec::ERROR_NOTICE}));
        } else {
            EXPECT_TRUE(h.request_codes().empty());
        }
    }
}

TEST_F(Driver, GetCurrentPathWritesTheSavedForm) {
    pc::dos::map_drive(DRIVE_M, another_dir());
    fs::create_directories(root_ + "/WORK/SUB/" + std::string(54, 'D'));
    struct Case {
        int drive;
        std::string directory;
        std::string saved;
    };
    const Case cases[] = {
        {DRIVE_C, "WORK", "C:\\WORK"},
        {DRIVE_C, "", "C:\\"},
        {DRIVE_M, "", "M:\\"},  // past the twelve letters of the usual table
        // The longest directory DOS holds: 63 characters, 66 with the drive in front.
        {DRIVE_C, "WORK\\SUB\\" + std::string(54, 'D'), "C:\\WORK\\SUB\\" + std::string(54, 'D')},
    };
    start_host(molecules(""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        ASSERT_TRUE(pc::dos::set_current(c.drive, c.directory));
        pc::StackFrame frame;
        pc::FarPtr buffer = frame.push(PATH_BUFFER_SIZE);
        pc::fill_bytes(buffer, 0xEE, PATH_BUFFER_SIZE);
        EXPECT_EQ(get_current_path(buffer), 0);
        EXPECT_EQ(pc::read_string(buffer, PATH_BUFFER_SIZE), c.saved);
        for (uint16_t i = uint16_t(c.saved.size()); i < PATH_BUFFER_SIZE; ++i) EXPECT_EQ(pc::peek8(buffer + i), 0) << i;
    }
}

TEST_F(Driver, TestPathComesBackOrSaysItCannot) {
    std::string i_root = another_dir();
    fs::create_directories(i_root + "/HOME");
    pc::dos::map_drive(DRIVE_I, i_root);
    struct Case {
        const char* what;
        int drive;
        const char* start;
        const char* path;
        int16_t result;
        std::vector<std::string> shown;
        const char* place_after;
        bool start_vanishes = false;  // the start directory is removed once DOS stands in it
    };
    const Case cases[] = {
        {"good path", DRIVE_C, "WORK", "C:\\MOLS", 0, {}, "C:\\WORK"},
        {"bad path", DRIVE_C, "WORK", "C:\\NOPE", 3, {"*** ERROR SETTING PATH ***"}, "C:\\WORK"},
        // From drive I the saved form cannot be set again: the test moves DOS for good.
        {"from drive I", DRIVE_I, "HOME", "C:\\MOLS", 0, {"*** ERROR RESTORING PATH ***"}, "C:\\MOLS"},
        {"bad path from drive I", DRIVE_I, "HOME", "C:\\NOPE", 3,
         {"*** ERROR SETTING PATH ***", "*** ERROR RESTORING PATH ***"}, "C:\\WORK"},
        // All three messages: the path, then the saved form, cannot be set, and the test says so.
        {"bad path from a start directory that is gone", DRIVE_C, "GONE", "C:\\NOPE", 3,
         {"*** ERROR SETTING PATH ***", "*** ERROR SETTING PATH ***", "*** ERROR RESTORING PATH ***"}, "C:\\GONE",
         true},
    };
    host::Host& h = start_host(molecules(""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(pc::dos::set_current(DRIVE_C, "WORK"));
        if (c.start_vanishes) fs::create_directories(root_ + "/" + c.start);
        ASSERT_TRUE(pc::dos::set_current(c.drive, c.start));
        if (c.start_vanishes) fs::remove(root_ + "/" + c.start);
        size_t before = h.shown_texts().size();
        int notices = count_code(h, rec::ERROR_NOTICE);
        pc::StackFrame frame;
        EXPECT_EQ(test_path(text(frame, c.path)), c.result);
        std::vector<std::string> shown(h.shown_texts().begin() + long(before), h.shown_texts().end());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(count_code(h, rec::ERROR_NOTICE) - notices, int(c.shown.size()));
        EXPECT_EQ(dos_place(), c.place_after);
    }
}

}  // namespace
