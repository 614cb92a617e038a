// molhost without Open Babel: its element table, written at build time from Open Babel's
// element data, is the library's own (every symbol and van der Waals radius, bit for bit, and
// nothing past its last element), and only the reader programs link the library.
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openbabel/elements.h>

#include "host/readers/readers.h"
#include "tests/host_files_fixture.h"
#include "tests/testkit.h"

namespace {

TEST(HostElementTable, IsTheLibrarysElementTable) {
    unsigned named = 0;
    for (unsigned z = 0; z <= 1000; ++z) {
        SCOPED_TRACE("atomic number " + std::to_string(z));
        // Atomic number 0, a dummy atom, is "Xx" to the host ("*" to the library).
        EXPECT_EQ(host::element_symbol(z), z == 0 ? std::string("Xx") : OpenBabel::OBElements::GetSymbol(z));
        const double ours = host::element_vdw_radius(z), theirs = OpenBabel::OBElements::GetVdwRad(z);
        EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << ours << " against " << theirs;
        named += !host::element_symbol(z).empty();
    }
    EXPECT_EQ(named, 119u);  // the dummy atom and the elements up to Og
    for (unsigned z : {1000000u, UINT_MAX}) {
        EXPECT_EQ(host::element_symbol(z), OpenBabel::OBElements::GetSymbol(z));
        EXPECT_EQ(host::element_vdw_radius(z), OpenBabel::OBElements::GetVdwRad(z));
    }
    EXPECT_EQ(host::element_symbol(6), "C");
    EXPECT_EQ(host::element_vdw_radius(6), 1.7);
}

// molhost itself does not load the library: its reader does, as the program molhost-read and as
// the module molhost-openbabel.so that a forked copy of molhost loads.
TEST(HostReaderPrograms, OnlyTheReaderLinksTheLibrary) {
    auto links_library = [](const char* program) {
        testkit::Outcome o = testkit::run("/usr/bin/ldd", {testkit::binary_path(std::string("bin/") + program)});
        EXPECT_EQ(o.status, 0) << program << ": " << o.err;
        EXPECT_NE(o.out.find("libc.so"), std::string::npos) << o.out;
        return o.out.find("libopenbabel") != std::string::npos;
    };
    EXPECT_FALSE(links_library("molhost"));
    EXPECT_FALSE(links_library("molhost-window"));
    EXPECT_TRUE(links_library("molhost-read"));
    EXPECT_TRUE(links_library("molhost-openbabel.so"));
}

// A single-threaded molhost reads in a forked copy of itself that loads the reading module, and
// starts molhost-read when there is no module, or one it cannot load: each reads alone, from a
// file and from standard input (the bytes the host holds), molhost beside only one of them.
TEST(HostReaderPrograms, TheCopyReadsWithTheModuleAndWithoutItTheProgramReads) {
    namespace fs = std::filesystem;
    const std::string dir = hostfiles::scratch_dir();
    const fs::path bin = testkit::binary_path("bin");
    const std::string sdf = hostfiles::fixture("three.sdf");
    const std::string cml = "/usr/share/chemical-structures/amino_acids/glycine.cml";
    struct Read {
        std::vector<std::string> args;
        std::string input;
    };
    std::vector<Read> reads = {{{"summary", sdf}, "/dev/null"}, {{"summary", "-", "--format", "sdf"}, sdf}};
    if (fs::exists(cml)) reads.push_back({{"summary", cml}, "/dev/null"});
    struct Beside {
        const char* name;
        std::vector<const char*> readers;
        bool broken_module;
    } besides[] = {{"module", {"molhost-openbabel.so"}, false},
                   {"program", {"molhost-read"}, false},
                   {"broken-module", {"molhost-read"}, true}};
    for (const Beside& b : besides) {
        const fs::path beside = fs::path(dir) / b.name;
        fs::create_directories(beside);
        for (const char* program : {"molhost", "molhost-formats"})
            fs::copy(bin / program, beside / program, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const char* reader : b.readers) fs::copy(bin / reader, beside / reader);
        // A file of that name that is no module: the copy cannot load it.
        if (b.broken_module) hostfiles::write_file((beside / "molhost-openbabel.so").string(), "not a module\n");
    }
    for (const Read& read : reads) {
        SCOPED_TRACE(read.args[1] + " < " + read.input);
        const testkit::Outcome expected = testkit::run(testkit::binary_path("bin/molhost"), read.args, ".", read.input);
        ASSERT_EQ(expected.status, 0) << expected.err;
        ASSERT_NE(expected.out.find(" atoms"), std::string::npos) << expected.out;
        for (const Beside& b : besides) {
            SCOPED_TRACE(b.name);
            const testkit::Outcome o =
                testkit::run((fs::path(dir) / b.name / "molhost").string(), read.args, ".", read.input);
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(o.out, expected.out);
        }
    }
    // Neither beside it: the file is not read, and molhost says why.
    const fs::path alone = fs::path(dir) / "alone";
    fs::create_directories(alone);
    fs::copy(bin / "molhost", alone / "molhost");
    const testkit::Outcome o = testkit::run((alone / "molhost").string(), {"summary", sdf});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("could not be started; nothing was loaded"), std::string::npos) << o.err;
}

}  // namespace
