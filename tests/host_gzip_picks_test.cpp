// Gzipped files of every format are unpacked by the host (within the bound of every file) and
// read as their inner name says; picks name atoms in any case where that names one atom.
// Molecules: the host fixtures made from chemical-structures (aspartame in four formats,
// three.sdf), chemical-structures' water.cml, pymol-data's 1hpv.pdb (chains A and B).
#include <gtest/gtest.h>

#include <zlib.h>

#include "host/cli/picks.h"
#include "host/readers/readers.h"
#include "tests/host_files_fixture.h"

namespace {

std::string gzipped(const std::string& from, const std::string& to) {
    const std::string text = testkit::slurp(from);
    gzFile f = gzopen(to.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(gzwrite(f, text.data(), unsigned(text.size())), int(text.size()));
    EXPECT_EQ(gzclose(f), Z_OK);
    return to;
}

host::HostState loaded(const std::string& path, std::string& error) {
    host::HostState s = hostfiles::empty_state();
    std::vector<std::string> warnings;
    host::load_molecule_file(path, s, error, &warnings);
    return s;
}

TEST(HostGzip, EveryFormatReadsTheSameAtomsGzipped) {
    const std::string dir = hostfiles::scratch_dir();
    for (const std::string name : {"aspartame.sdf", "aspartame.mol2", "aspartame.xyz", "three.sdf"}) {
        SCOPED_TRACE(name);
        std::string error;
        host::HostState plain = loaded(hostfiles::fixture(name), error);
        ASSERT_EQ(error, "");
        host::HostState packed = loaded(gzipped(hostfiles::fixture(name), dir + "/" + name + ".gz"), error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(packed.molecules.size(), plain.molecules.size());
        for (size_t m = 0; m < plain.molecules.size(); ++m) {
            const auto& a = plain.molecules[m].atoms;
            const auto& b = packed.molecules[m].atoms;
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].element, b[i].element);
                EXPECT_EQ(a[i].x, b[i].x);
                EXPECT_EQ(a[i].y, b[i].y);
                EXPECT_EQ(a[i].z, b[i].z);
            }
        }
    }
    // A CML file through molhost, as a user gives it; and gzipped bytes under a name without .gz
    // with --format, as standard input is read.
    const std::string water = gzipped(hostfiles::package_file("water/water.cml"), dir + "/water.cml.gz");
    testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"), {"summary", water});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("1 molecule, 3 atoms", 0), 0u) << r.out;
    testkit::Outcome in = testkit::run(testkit::binary_path("bin/molhost"), {"summary", "-", "--format", "sdf"}, ".",
                                       gzipped(hostfiles::fixture("three.sdf"), dir + "/packed"));
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.out.rfind("3 molecules, 48 atoms", 0), 0u) << in.out;
    EXPECT_EQ(in.err, "");
    // The same packed file by its name: its first bytes say it is packed, whatever the name says.
    testkit::Outcome named = testkit::run(testkit::binary_path("bin/molhost"), {"summary", dir + "/packed", "--format", "sdf"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out.rfind("3 molecules, 48 atoms", 0), 0u) << named.out;
}

TEST(HostGzip, ABrokenOrOversizedPackIsRefusedWithNothingLeft) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string tmp = dir + "/tmp";
    std::filesystem::create_directories(tmp);
    const std::string whole = testkit::slurp(gzipped(hostfiles::fixture("aspartame.mol2"), dir + "/a.mol2.gz"));
    const std::string cut = hostfiles::write_file(dir + "/cut.mol2.gz", whole.substr(0, whole.size() / 2));
    // 513 MiB of blanks packed: more text than any molecule file the host holds.
    const std::string big = dir + "/big.sdf.gz";
    {
        gzFile f = gzopen(big.c_str(), "wb1");
        ASSERT_NE(f, nullptr);
        const std::string block(1 << 20, ' ');
        for (int i = 0; i < 513; ++i) ASSERT_EQ(gzwrite(f, block.data(), unsigned(block.size())), int(block.size()));
        ASSERT_EQ(gzclose(f), Z_OK);
    }
    struct Case {
        std::string file, err;
    } cases[] = {
        {cut, cut + ": a compressed file that cannot be unpacked (unexpected end of file)"},
        {big, big + ": more than 512 MiB of text: not a molecule the host can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testkit::Outcome r = testkit::run("/usr/bin/env", {"TMPDIR=" + tmp, testkit::binary_path("bin/molhost"), "summary", c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "molhost: " + c.err + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
    }
}

TEST(HostPicks, NamesResiduesAndChainsMatchInAnyCaseWhereThatNamesOneAtom) {
    const std::string hpv = "/usr/share/pymol/data/tut/1hpv.pdb";
    if (!std::filesystem::exists(hpv)) GTEST_SKIP() << hpv << " is missing (pymol-data)";
    std::string error;
    host::HostState s = loaded(hpv, error);
    ASSERT_EQ(error, "");
    // Chains "A" and "a" both, as an mmCIF file may have them: the case written picks one.
    host::HostState both = s;
    for (host::Atom& a : both.molecules[0].atoms)
        if (a.chain == "B") a.chain = "a";
    struct Case {
        const host::HostState* state;
        std::string pick;
        int atom;  // 0: refused
    } cases[] = {
        {&s, "1:CA:PRO1:B", 760},
        {&s, "1:ca:pro1:b", 760},
        {&s, "1:Ca:Pro1:b", 760},
        {&s, "1:#761:b", 760},
        {&s, "1:ca::a", 0},  // every CA of chain A: still ambiguous
        {&both, "1:ca:pro1:a", 760},
        {&both, "1:ca:pro1:A", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        host::Step step;
        std::string why;
        bool ok = host::resolve_pick(*c.state, c.pick, step, why);
        EXPECT_EQ(ok, c.atom != 0) << why;
        if (ok) {
            EXPECT_EQ(step.pick_atom, c.atom);
        }
    }
}

}  // namespace
