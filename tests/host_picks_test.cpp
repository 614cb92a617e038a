// Picks of `molhost measure`: atom numbers in the order held, serial numbers of the file, names
// within a residue and a chain, and the choices of an ambiguous name.
#include <gtest/gtest.h>

#include "host/cli/picks.h"
#include "tests/host_files_fixture.h"
#include "host/readers/readers.h"

namespace {

// pymol-data's 1hpv.pdb: two chains A and B of residues PRO1-PHE99 (atoms 1-758 and 759-1516)
// and the ligand and waters without a chain. Its TER records take serial numbers, so chain B's
// first atom, N of PRO1, is atom 759 and serial 760.
const host::HostState& protease() {
    static const host::HostState s = [] {
        host::HostState st = hostfiles::empty_state();
        std::string error;
        EXPECT_TRUE(host::load_molecule_file("/usr/share/pymol/data/tut/1hpv.pdb", st, error)) << error;
        return st;
    }();
    return s;
}

TEST(HostPicks, NumbersSerialsNamesResiduesAndChains) {
    struct Case {
        const char* pick;
        int atom;  // 0: refused
        const char* says;
    } cases[] = {
        {"1:1", 1, ""},
        {"1:759", 759, ""},
        {"1:#760", 759, ""},
        {"1:#1", 1, ""},
        {"1:#760:B", 759, ""},
        {"1:#760:A", 0, "no atom with serial number 760 in molecule 1, chain A"},
        {"1:#99999", 0, "no atom with serial number 99999"},
        {"1:CA:PRO1:A", 2, ""},
        {"1:CA:PRO1:B", 760, ""},
        {"1:ca:pro1:B", 760, ""},           // names and residues in any case
        {"1:CA:PRO1:b", 760, ""},           // chains too, where one chain has the name in any case
        {"1:N:PRO1:B", 759, ""},
        {"1:CA:PRO1", 0, "2 atoms named CA in molecule 1, residue PRO1: 1:2 (CA PRO1, chain A, #2), "
                         "1:760 (CA PRO1, chain B, #761); pick by number or add the chain"},
        {"1:CA::B", 0, "99 atoms named CA in molecule 1, chain B: 1:760 (CA PRO1, chain B, #761), "},
        {"1:CA", 0, "add the residue"},
        {"1:CA:PRO100:A", 0, "no atom named CA in molecule 1, residue PRO100, chain A"},
        {"1:#", 0, "malformed pick"},
        {"1:#7a", 0, "malformed pick"},
        {"1:CA:PRO1:A:X", 0, "malformed pick"},
        {"1:CA:", 0, "malformed pick"},
        {"1:CA:PRO1:", 0, "malformed pick"},
        {"2:CA", 0, "there is no molecule 2"},
        {"1:1632", 0, "molecule 1 has 1631 atoms; there is no atom 1632"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        host::Step step;
        std::string error;
        bool ok = host::resolve_pick(protease(), c.pick, step, error);
        if (c.atom == 0) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_EQ(error.rfind(std::string("pick '") + c.pick + "'", 0) == 0 ||
                          error.rfind(std::string("malformed pick '") + c.pick + "'", 0) == 0,
                      true)
                << error;
        } else {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(step.pick_molecule, 1);
            EXPECT_EQ(step.pick_atom, c.atom);
        }
    }
    // The atoms picked are who the picks say.
    const auto& atoms = protease().molecules[0].atoms;
    EXPECT_EQ(atoms[758].serial, 760);
    EXPECT_EQ(atoms[758].name, "N");
    EXPECT_EQ(atoms[758].chain, "B");
    EXPECT_EQ(atoms[759].residue, "PRO1");
}

}  // namespace
