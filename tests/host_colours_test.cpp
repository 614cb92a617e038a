// Colour schemes: the host gives every atom its colour by element (as loaded), by chain, by
// residue class or as polymer, ligand and water; summary names each chain's colour, and the
// pictures of spacefill show the scheme's colours and nothing else. Molecules: pymol-data's
// 1tii.pdb (chains A, C to H, waters) and 1hpv.pdb (the protease, its ligand 478 and waters).
#include <gtest/gtest.h>

#include <png.h>

#include <map>

#include "tests/host_summary_fixture.h"
#include "tests/host_files_fixture.h"

namespace {

const std::string TII = "/usr/share/pymol/data/demo/1tii.pdb";
const std::string HPV = "/usr/share/pymol/data/tut/1hpv.pdb";

enum : int8_t { DGRAY = 8, LGREY = 7, LBLUE = 9, LGREEN = 10, LCYAN = 11, LRED = 12, LMAGENTA = 13, YELLOW = 14 };

host::Atom residue_atom(const std::string& residue_name, const std::string& chain, int8_t element_colour) {
    host::Atom a;
    a.type = 1;
    a.element = "C";
    a.residue_name = residue_name;
    a.chain = chain;
    a.colour = a.loaded_colour = element_colour;
    return a;
}

// Two molecules of a chemistry file and one of a host-state file.
host::HostState three_molecules() {
    host::HostState s = testkit::one_molecule({residue_atom("ALA", "A", DGRAY), residue_atom("ASP", "A", DGRAY),
                                               residue_atom("LYS", "B", DGRAY), residue_atom("SER", "B", 4),
                                               residue_atom("HOH", "B", 4), residue_atom("478", "B", DGRAY),
                                               residue_atom("DA", "C", DGRAY), residue_atom("G", "C", DGRAY),
                                               residue_atom("DC", "C", DGRAY), residue_atom("U", "C", DGRAY)});
    s.molecules[0].placed_by_host = true;
    host::Molecule second = s.molecules[0];
    second.atoms = {residue_atom("", "", 1), residue_atom("", "", 2)};  // no chains: a small molecule
    s.molecules.push_back(second);
    host::Molecule given = s.molecules[0];
    given.placed_by_host = false;  // as a host-state file's
    s.molecules.push_back(given);
    return s;
}

std::vector<int> colours_of(const host::Molecule& m) {
    std::vector<int> out;
    for (const host::Atom& a : m.atoms) out.push_back(a.colour);
    return out;
}

TEST(HostColours, EachSchemeColoursTheChemistryFilesMoleculesAndKeepsAStateFilesOwn) {
    struct Case {
        host::ColourScheme scheme;
        std::vector<int> first, second;
    } cases[] = {
        {host::ColourScheme::CHAIN,
         {LGREEN, LGREEN, LRED, LRED, LRED, LRED, LCYAN, LCYAN, LCYAN, LCYAN},
         {YELLOW, YELLOW}},  // the next molecule's atoms without a chain are its one chain
        {host::ColourScheme::RESIDUE,
         {LGREY, LRED, LBLUE, LGREEN, 4, DGRAY, YELLOW, LMAGENTA, LCYAN, 6},  // water and ligand by element
         {1, 2}},
        {host::ColourScheme::HETERO,
         {LGREY, LGREY, LGREY, LGREY, LRED, YELLOW, LGREY, LGREY, LGREY, LGREY},
         {YELLOW, YELLOW}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(host::colour_scheme_name(c.scheme));
        host::HostState s = three_molecules();
        const std::vector<int> given = colours_of(s.molecules[2]);
        host::colour_atoms(s, c.scheme);
        EXPECT_EQ(colours_of(s.molecules[0]), c.first);
        EXPECT_EQ(colours_of(s.molecules[1]), c.second);
        EXPECT_EQ(colours_of(s.molecules[2]), given);
        // Element brings back the colours as loaded.
        host::colour_atoms(s, host::ColourScheme::ELEMENT);
        EXPECT_EQ(colours_of(s.molecules[0]), (std::vector<int>{DGRAY, DGRAY, DGRAY, 4, 4, DGRAY, DGRAY, DGRAY, DGRAY, DGRAY}));
        EXPECT_EQ(colours_of(s.molecules[1]), (std::vector<int>{1, 2}));
    }
}

TEST(HostColours, TheChainSequenceStartsAgainAfterItsThirteenColours) {
    std::vector<host::Atom> atoms;
    for (int k = 0; k < 15; ++k) atoms.push_back(residue_atom("GLY", std::string(1, char('A' + k)), DGRAY));
    host::HostState s = testkit::one_molecule(atoms);
    s.molecules[0].placed_by_host = true;
    host::colour_atoms(s, host::ColourScheme::CHAIN);
    std::vector<int> got = colours_of(s.molecules[0]);
    // Black, blue and dark grey do not stand out on the black screen.
    for (int c : got) EXPECT_TRUE(c != 0 && c != 1 && c != DGRAY) << c;
    EXPECT_EQ(std::set<int>(got.begin(), got.begin() + 13).size(), 13u);
    EXPECT_EQ(got[13], got[0]);
    EXPECT_EQ(got[14], got[1]);
}

TEST(HostColours, SchemeNamesAndColourNamesReadBack) {
    for (host::ColourScheme s : {host::ColourScheme::ELEMENT, host::ColourScheme::CHAIN, host::ColourScheme::RESIDUE,
                                 host::ColourScheme::HETERO}) {
        host::ColourScheme back = host::ColourScheme::ELEMENT;
        ASSERT_TRUE(host::parse_colour_scheme(host::colour_scheme_name(s), back));
        EXPECT_EQ(back, s);
    }
    host::ColourScheme none;
    EXPECT_FALSE(host::parse_colour_scheme("rainbow", none));
    EXPECT_EQ(host::colour_name(10), "LGREEN");  // as the pen table names it
    EXPECT_EQ(host::colour_name(5), "PURPLE");
    EXPECT_EQ(host::colour_name(15), "BWHITE");
}

TEST(HostColours, SummarySaysTheColourOfEachChain) {
    if (!std::filesystem::exists(TII)) GTEST_SKIP() << TII << " is missing (pymol-data)";
    CommandRun r = run_summary({TII, hostfiles::fixture("aspartame.sdf"), "--colour", "chain"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Chains in the order of their first atom; the waters of no chain are one too.
    for (const char* line : {"  chain D: GLY1-ALA98, 98 residues, 740 atoms, colour LGREEN\n",
                             "  chain E: GLY1-ALA98, 98 residues, 740 atoms, colour LRED\n",
                             "  chain A: ASN1-PRO187, 186 residues, 1479 atoms, colour LBLUE\n",
                             "  chain C: THR195-ASN230, 36 residues, 290 atoms, colour BWHITE\n",
                             "  no chain: HOH1-HOH307, 215 residues, 215 atoms, colour GREEN\n",
                             // aspartame: a molecule without chains is one
                             "  one chain: colour RED\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
    // Without chain colours, the lines are as they always were.
    CommandRun plain = run_summary({TII});
    EXPECT_NE(plain.out.find("  chain A: ASN1-PRO187, 186 residues, 1479 atoms\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("colour"), std::string::npos);
}

// The EGA colours of a raw picture and how many pixels each has.
std::map<int, size_t> picture_colours(const std::string& path) {
    static const uint8_t PALETTE[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    };
    std::map<int, size_t> count;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return count;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return count;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        int c = -1;
        for (int k = 0; k < 16; ++k)
            if (std::equal(rgb.begin() + long(i), rgb.begin() + long(i) + 3, PALETTE[k])) c = k;
        ++count[c];
    }
    count.erase(0);
    return count;
}

TEST(HostColours, APictureByHeteroShowsThePolymerTheLigandAndTheWatersEachInItsColour) {
    if (!std::filesystem::exists(HPV)) GTEST_SKIP() << HPV << " is missing (pymol-data)";
    const std::string dir = hostfiles::scratch_dir();
    auto picture = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"spacefill", HPV, "--raw", "--png", dir + "/p.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"), args);
        EXPECT_EQ(r.status, 0) << r.err;
        return picture_colours(dir + "/p.png");
    };
    std::map<int, size_t> by_element = picture(std::vector<std::string>{});
    EXPECT_GT(by_element[DGRAY], 1000u);  // carbon
    EXPECT_EQ(picture({"--colour", "element"}), by_element);
    std::map<int, size_t> hetero = picture({"--colour", "hetero"});
    EXPECT_EQ(hetero.size(), 3u);
    EXPECT_GT(hetero[LGREY], 1000u);  // the protease
    EXPECT_GT(hetero[YELLOW], 0u);    // its ligand
    EXPECT_GT(hetero[LRED], 0u);      // waters
}

TEST(HostColours, AnUnknownSchemeIsRefusedBeforeAnythingRuns) {
    testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"),
                                      {"spacefill", hostfiles::fixture("aspartame.sdf"), "--colour", "rainbow"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--colour"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
