// Scene preparation against the real host: projection, the two-image windows, the order of the
// requests, the memory failure and the refusal of an oversized scene, atoms the blocks do not
// hold, atom types that have no record, pen marks, and the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "spacefill_render_fixture.h"

using render_test::atom;
using render_test::count_code;
using render_test::entry;
using render_test::set_window;
using render_test::Sphere;

namespace {

host::HostState one_atom_scene(float radius, int32_t scale, int16_t mode = 1, int16_t offset = 0) {
    host::HostState s = testkit::one_molecule({atom(0, 0, 0)}, radius);
    set_window(s, 0, 640, 0, 350, scale, mode, offset);
    return s;
}

// Several molecules of n atoms each, spread on a line, one atom type.
host::HostState molecules(int count, int atoms_each, int16_t mode = 1) {
    // The state is made for its atom type of radius 1.5; its own molecule list is then emptied, so
    // that the atoms counted are the ones added below.
    host::HostState s = testkit::one_molecule({}, 1.5f);
    s.molecules.clear();
    for (int m = 0; m < count; ++m) {
        host::Molecule mol;
        mol.title = "m" + std::to_string(m);
        mol.transform = host::identity_transform();
        // Atoms fill a grid 40 wide: atom 85 gets x = 85 % 40 - 20 = -15 and y = 2 - 20 = -18.
        // After 1600 atoms the positions repeat, so large scenes hold spheres at the same place.
        for (int a = 0; a < atoms_each; ++a) mol.atoms.push_back(atom(float(a % 40) - 20.0f, float(a / 40 % 40) - 20.0f, 0, 4));
        s.molecules.push_back(mol);
    }
    set_window(s, 0, 640, 0, 350, 100, mode, 100);
    return s;
}

TEST_F(RenderTest, ARadiusOfOnePointSevenAtScaleThousandIs544Pixels) {
    start(one_atom_scene(1.7f, 1000));
    ASSERT_EQ(init_spacefill(), 1);
    // World units are 1/400 angstrom: 1.7 x 400 = 680. The two factors below are the window scale
    // times 210 across and times 158 up.
    EXPECT_EQ(to_world(1.7f), 680);
    EXPECT_EQ(x_scale, 210000);
    EXPECT_EQ(y_scale, 158000);
    EXPECT_EQ(centre_x, 320);
    EXPECT_EQ(centre_y, 175);
    ASSERT_EQ(sphere_count, 1);
    EXPECT_EQ(entry(0), (Sphere{320, 175, 0, 544, 4}));  // 680 x 210 000 = 142 800 000, >> 18
}

TEST_F(RenderTest, ScaleWrapsItsProductAndItsSum) {
    // The scale functions read their factor and centre from these globals, so the test sets them
    // directly and needs neither a host nor a scene.
    x_scale = 0x7FFFFFFF;
    centre_x = 32767;
    // 2 x 7FFFFFFFh wraps to -2, >> 18 is -1, and 32767 + -1 stays; 3 x gives 7FFFFFFDh.
    EXPECT_EQ(scale_x(2), 32766);
    // 7FFFFFFDh >> 18 is 8191, and 8191 + 32767 = 40958, which wraps to -24578 in 16 bits.
    EXPECT_EQ(scale_x(3), int16_t(uint16_t((0x7FFFFFFD >> 18) + 32767)));
    y_scale = 158000;
    centre_y = 10;
    // Adding 2^18 - 1 before the division rounds the magnitude up, and the minus sign makes that a
    // floor: 107 440 000 / 262 144 = 409.85 becomes -410, and with the centre of 10 the result is
    // -400.
    EXPECT_EQ(scale_y(-680), -(680 * 158000 + (1 << 18) - 1) / (1 << 18) + 10);  // rounds toward minus infinity
    EXPECT_EQ(to_world(-1.7f), -680);
    // 100 x 400 = 40000 does not fit a signed 16-bit word and reads back as -25536.
    EXPECT_EQ(to_world(100.0f), int16_t(40000 - 65536));  // out of range keeps the low 16 bits
}

// The float is multiplied in double and truncated toward zero: 0.0025f is 0.00249999994 and
// gives 0.99999998 (a float product would round it up to 1.0), and negative values truncate
// up.
TEST_F(RenderTest, WorldUnitsTruncateTheDoubleProductTowardZero) {
    // Large values come in both signs because the wrapped words differ: 2 000 000 000 leaves 37
    // 888, read as -27 648, while its negative leaves 27 648.
    struct Case {
        float angstrom;
        int16_t world;
    } cases[] = {
        {0.0025f, 0}, {-0.0025f, 0}, {0.0049f, 1}, {-0.0049f, -1}, {1.7f, 680}, {-1.7f, -680},
        {81.9175f, 32767}, {-81.92f, -32767},  // -81.9199982 x 400 = -32767.9993
        {163.84f, -1},                          // 65535.998: out of range, the low 16 bits of 65535
        {-100.0f, int16_t(65536 - 40000)},
        {5.0e6f, int16_t(37888 - 65536)},  // 2 000 000 000 = 30 517 x 65536 + 37 888: within 32 bits
        {-5.0e6f, 27648},
        {1.0e7f, 10240},                   // 4 000 000 000 = 61 035 x 65536 + 10 240: past 32 bits
        {-1.0e7f, -10240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angstrom);
        EXPECT_EQ(to_world(c.angstrom), c.world);
    }
}

TEST_F(RenderTest, PairModesMoveTheTwoImagesApart) {
    // The shifts are those expected of the first and second image. A host image order of 0 swaps
    // their signs; it does not change which view comes first.
    struct Case {
        int16_t mode, host_order;
        int first_shift, second_shift;
    } cases[] = {
        {2, 1, +100, -100},
        {2, 0, -100, +100},
        {4, 1, +100, -100},
        {4, 0, -100, +100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "image mode " << c.mode << ", host image order " << c.host_order);
        // The framework calls SetUp once per test, so each case calls it again to start from a
        // fresh machine and cleared rendering state.
        SetUp();
        // Colours 3 and 5 serve as labels, so that each atom's images can be picked out of the
        // list after the sort.
        host::HostState s = testkit::one_molecule({atom(0, 0, 0, 3), atom(0, 0, 10, 5)}, 1.7f);
        set_window(s, 0, 640, 0, 350, 1000, c.mode, 100);
        s.image_order = c.host_order;
        start(s);
        ASSERT_EQ(init_spacefill(), 1);
        ASSERT_EQ(sphere_count, 4);
        // The atom at the origin stays at the centre in both views; its two images follow each other.
        std::vector<Sphere> got = scene();
        std::vector<Sphere> centre_images;
        for (const Sphere& e : got) {
            if (e.colour == 3) centre_images.push_back(e);
        }
        ASSERT_EQ(centre_images.size(), 2u);
        // The two images are compared as a sorted pair, since this check asks only that they lie
        // 100 pixels to either side of the centre, not which one is which.
        std::vector<int> xs = {centre_images[0].x - 320, centre_images[1].x - 320};
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, (std::vector<int>{-100, 100}));
        // The atom 10 A in front: turned by 3 degrees one way and the other (stereo), or put on
        // its side (side view: z becomes x).
        std::vector<Sphere> front;
        // Here the order matters: front[0] is taken as the first image. Both images have one
        // radius and, while the turns keep y, one sort key, and the sort leaves equal keys as they
        // were entered.
        for (const Sphere& e : got) {
            if (e.colour == 5) front.push_back(e);
        }
        ASSERT_EQ(front.size(), 2u);
        // 4000 world units: sin 3 x 4000 = 209.3 -> 209 x 210 000 >> 18 = 167 pixels.
        if (c.mode == 2) {
            // The first view moves the atom right and the second moves it left under either image
            // order; only the shift changes sign. To the left the floor gives -168, since -209 x
            // 210 000 / 2^18 = -167.4. The tolerance of 1 covers a coordinate floored to -210,
            // which gives -169.
            EXPECT_NEAR(front[0].x - 320, c.first_shift == 100 ? 100 + 167 : -100 + 167, 1);
            EXPECT_NEAR(front[1].x - 320, c.second_shift == 100 ? 100 - 168 : -100 - 168, 1);
        } else {
            // The first side-view image is not turned, so an atom straight in front stays on the
            // centre line plus the shift. In the second its depth of 4000 units becomes x: 840 000
            // 000 >> 18 = 3204.
            EXPECT_EQ(front[0].x - 320, c.first_shift);
            EXPECT_NEAR(front[1].x - 320, c.second_shift + 3204, 1);  // 4000 x 210 000 >> 18
        }
    }
}

// The requests of a scene, in the order of its steps, with the window transform before the
// molecule transform for each molecule.
TEST_F(RenderTest, InitMakesItsRequestsInTheOrderOfItsSteps) {
    host::Host& h = start(molecules(2, 3));
    ASSERT_EQ(init_spacefill(), 1);
    EXPECT_EQ(h.request_codes(),
              (std::vector<uint16_t>{rec::CLEAR_MESSAGES, rec::GET_WINDOW, rec::GET_IMAGE_ORDER, rec::ALLOC_MEMORY,
                                     rec::ALLOC_MEMORY, rec::ALLOC_MEMORY, rec::GET_WINDOW_TRANSFORM, rec::GET_MOL_TRANSFORM,
                                     rec::GET_WINDOW_TRANSFORM, rec::GET_MOL_TRANSFORM, rec::SHOW_TEXT, rec::GET_DISPLAY_PAGE}));
    EXPECT_EQ(h.shown_texts().back(), "Type Q to cancel");
    // The text stands on message row 23 from offset 5, and 16 is its length.
    EXPECT_EQ(h.message_row(23).substr(5, 16), "Type Q to cancel");
    EXPECT_EQ(sphere_count, 6);
}

TEST_F(RenderTest, ListSizesAreSixTwoAndOneBytesPerSphere) {
    // A pair mode enters every atom twice, so 7 atoms make 14 spheres and the lists take 84, 28
    // and 14 bytes, asked for in the order table, radius, colour.
    start(molecules(1, 7, 4));
    ASSERT_EQ(init_spacefill(), 1);
    EXPECT_EQ(asked, (std::vector<uint16_t>{6 * 14, 2 * 14, 14}));
    EXPECT_EQ(sphere_count, 14);
}

TEST_F(RenderTest, NoAtomsMeansNoScene) {
    host::HostState s = testkit::one_molecule({});
    set_window(s, 0, 640, 0, 350, 100);
    host::Host& h = start(s);
    // A result of 0 is kept for a molecule set without atoms. A scene that is refused for lack of
    // memory still returns 1, with a sphere count of 0.
    EXPECT_EQ(init_spacefill(), 0);
    EXPECT_EQ(sphere_count, 0);
    EXPECT_TRUE(sphere_table.is_null());
    EXPECT_TRUE(h.requests().empty()) << "no message, no window, no lists";
    // ega_plot gives 0 for a point that is clipped away and -1 for one it plots.
    EXPECT_EQ(ega_plot(1, 1), 0) << "no clip window was set";
}

// Whichever list the host refuses, the ones obtained go back in list order, the message shows,
// and the run has no scene.
TEST_F(RenderTest, AListTheHostRefusesReleasesTheOthers) {
    // Each list in turn is the one refused. The requests stop there: with the third refused, given
    // holds two blocks and a null, and freed must hold the same two blocks in that order.
    for (int refused = 1; refused <= 3; ++refused) {
        SCOPED_TRACE(testing::Message() << "allocation " << refused << " refused");
        SetUp();
        host::Host& h = start(molecules(1, 5));
        h.fail_allocation(refused);
        EXPECT_EQ(init_spacefill(), 1);
        EXPECT_EQ(sphere_count, 0);
        EXPECT_TRUE(sphere_table.is_null() && sphere_radius.is_null() && sphere_colour.is_null());
        EXPECT_EQ(h.blocks_in_use(), 0u);
        ASSERT_EQ(given.size(), size_t(refused));
        EXPECT_TRUE(given.back().is_null());
        // The null answer of the refused request is no block to give back, so it is taken off
        // before the comparison.
        given.pop_back();
        EXPECT_EQ(freed, given);
        // After a refusal the molecules are not walked at all, as no transform is asked for.
        EXPECT_EQ(count_code(h, rec::GET_MOL_TRANSFORM), 0);
        const auto& shown = h.shown_texts();
        ASSERT_GE(shown.size(), 2u);
        // The cancel prompt still follows the failure message, so the message is the last text but
        // one.
        EXPECT_EQ(shown[shown.size() - 2], "NOT ENOUGH MEMORY - SORRY!");
        EXPECT_EQ(shown.back(), "Type Q to cancel");
        EXPECT_EQ(h.pool_errors(), 0);
    }
}

TEST_F(RenderTest, AScenePastTheSixteenBitSizesIsRefusedWithoutAsking) {
    // The sphere table needs 6 bytes each and its size is a 16-bit word: 10922 spheres take 65 532
    // bytes and fit, 10923 would take 65 538. Pair modes double the atoms, so 5461 atoms reach the
    // limit exactly and 5462 pass it.
    struct Case {
        int atoms;
        int16_t mode;
        int spheres;  // 0: refused
    } cases[] = {{5462, 2, 0}, {5461, 4, 10922}, {10923, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.atoms << " atoms, image mode " << c.mode);
        SetUp();
        host::Host& h = start(molecules(1, c.atoms, c.mode));
        EXPECT_EQ(init_spacefill(), 1);
        EXPECT_EQ(sphere_count, c.spheres);
        EXPECT_EQ(count_code(h, rec::ALLOC_MEMORY), c.spheres ? 3 : 0);
        if (!c.spheres) {
            EXPECT_EQ(h.shown_texts().front(), "NOT ENOUGH MEMORY - SORRY!");
            EXPECT_TRUE(sphere_table.is_null());
        }
        // This runs for the refused cases too, so releasing must also work when there are no
        // lists.
        release_sphere_lists();
        EXPECT_EQ(h.blocks_in_use(), 0u);
    }
}

// The atom total counts in 32 bits: molecules whose counts sum past 16 bits are still a scene
// (and refused as too large), and a negative count counts as no atoms.
TEST_F(RenderTest, AtomCountsAreSummedWide) {
    host::Host& h = start(molecules(3, 2));
    for (int m = 0; m < 3; ++m) {
        // The counts are changed in the host's records after they are written, so the headers no
        // longer agree with the atom blocks behind them. The sum is 30000 + 0 + 30000.
        pc::poke16(h.molecule_header(size_t(m)) + offsetof(rec::PC_MOL_HEADER, n_atoms), uint16_t(m == 1 ? -3 : 30000));
    }
    // Held in a signed 16-bit word, 60 000 would be -5536 and look like a scene without atoms;
    // init would then return 0 instead of refusing the scene.
    EXPECT_GT(count_atoms(), 0);
    EXPECT_EQ(init_spacefill(), 1);
    EXPECT_EQ(sphere_count, 0);
    EXPECT_EQ(count_code(h, rec::ALLOC_MEMORY), 0);

    SetUp();
    host::Host& h2 = start(molecules(2, 2));
    // With -1 in the second header, just the two atoms of the first molecule count. Adding the -1
    // would give 1 and make the lists too short for the two spheres.
    pc::poke16(h2.molecule_header(1) + offsetof(rec::PC_MOL_HEADER, n_atoms), uint16_t(-1));
    EXPECT_EQ(count_atoms(), 2);
    EXPECT_EQ(init_spacefill(), 1);
    EXPECT_EQ(sphere_count, 2) << "the molecule with a negative count adds nothing";
}

TEST_F(RenderTest, OnlyTheAtomsTheBlocksHoldAreEntered) {
    // A block holds 30 records, so 33 atoms fill one block and 3 places of the next.
    host::Host& h = start(molecules(1, 33));
    pc::poke16(h.molecule_header(0) + offsetof(rec::PC_MOL_HEADER, n_atoms), 70);  // two blocks hold 60 records
    ASSERT_EQ(init_spacefill(), 1);
    EXPECT_EQ(sphere_count, 60) << "the 27 records after the 33 atoms of the last block are taken too";
    // The lists are sized from the header's count of 70, not from the 60 records found. The sphere
    // count ends at what was entered, so the tail of each list is unused.
    EXPECT_EQ(asked, (std::vector<uint16_t>{420, 140, 70}));
}

TEST_F(RenderTest, AnAtomWithoutATypeRecordKeepsItsPlace) {
    // The middle atom names type 9, which has no record; its colour 6 marks it for the search
    // below.
    host::HostState s = testkit::one_molecule({atom(0, 0, 0, 2), atom(2, 0, 0, 6, 9), atom(4, 0, 0, 2)}, 1.0f);
    set_window(s, 0, 640, 0, 350, 1000);
    host::Host& h = start(s);
    ASSERT_EQ(init_spacefill(), 1);
    ASSERT_EQ(sphere_count, 3);
    std::vector<Sphere> got = scene();
    // The entry is searched for because the sort moves it: with radius 0 its key is 175, while its
    // neighbours of radius 320 have 175 - 320 = -145.
    auto untyped = std::find_if(got.begin(), got.end(), [](const Sphere& e) { return e.colour == 6; });
    ASSERT_NE(untyped, got.end());
    EXPECT_EQ(untyped->radius, 0);
    EXPECT_EQ(pen_table[6].used, 1);
    EXPECT_EQ(UTL_ERROR_PENDING(), 1) << "BAD_ATYPE stays pending";
    std::vector<std::string> shown = h.shown_texts();
    auto warning = std::find(shown.begin(), shown.end(), "PCATYPE PTR RETURNS NULL");
    ASSERT_NE(warning, shown.end());
    // The text after the warning is 24 blanks, the length of the warning, which wipes it from the
    // message row.
    EXPECT_EQ(*(warning + 1), std::string(24, ' '));
    EXPECT_NE(h.transcript_text().find("[key wait: Enter]"), std::string::npos);
}

TEST_F(RenderTest, EveryAtomMarksItsColour) {
    host::HostState s = testkit::one_molecule({atom(0, 0, 0, 4), atom(1, 0, 0, 2), atom(2, 0, 0, 4), atom(3, 0, 0, 16),
                                               atom(4, 0, 0, -1)});
    set_window(s, 0, 640, 0, 350, 100);
    start(s);
    ASSERT_EQ(init_spacefill(), 1);
    // Colours 16 and -1 mark no pen slot, yet their atoms are still entered, which is why the
    // count below is 5.
    for (int c = 0; c < PEN_SLOTS; ++c) EXPECT_EQ(pen_table[c].used, c == 2 || c == 4) << c;
    EXPECT_EQ(sphere_count, 5);
}

TEST_F(RenderTest, InitSetsTheClipWindowAndTheHostsPage) {
    host::HostState s = one_atom_scene(1.7f, 10);
    set_window(s, 100, 200, 50, 60, 10);
    s.display_page = 3;
    start(s);
    ASSERT_EQ(init_spacefill(), 1);
    EXPECT_EQ(display_page, 3);
    ega_set_color(9);
    EXPECT_EQ(ega_plot(100, 55), 0);
    EXPECT_EQ(ega_plot(101, 50), 0);
    EXPECT_EQ(ega_plot(199, 59), -1);
    // The host's page number 3 is kept whole in display_page, but the drawing goes to page 1, its
    // low bit.
    EXPECT_EQ(render_test::pixel(1, 199, 59), 9);
}

TEST_F(RenderTest, AMissingWindowKeepsTheParametersOfTheLastRun) {
    host::HostState s = one_atom_scene(1.7f, 1000);
    set_window(s, 10, 600, 20, 300, 1000);
    start(s);
    ASSERT_EQ(init_spacefill(), 1);
    // The first run's lists are given back before the second init asks for its own, or the block
    // count at the end could not come to 0.
    release_sphere_lists();
    host_->state().has_window = false;
    // Changing the state alone does not reach the host's records; they must be written again for
    // the missing window to be seen.
    host_->write_records();
    ASSERT_EQ(init_spacefill(), 1);
    EXPECT_EQ(clip_left, 10);
    EXPECT_EQ(clip_right, 600);
    EXPECT_EQ(end_line, 300);
    // Still (10 + 600) / 2 from the first run, and the radius of 544 shows that the old scale is
    // used too.
    EXPECT_EQ(centre_x, 305);
    EXPECT_EQ(entry(0).radius, 544);
    release_sphere_lists();
    EXPECT_EQ(host_->blocks_in_use(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The sort

class SortTest : public RenderTest {
protected:
    // Lists in host memory holding the given spheres, as build_sphere_table leaves them.
    void hold(const std::vector<Sphere>& spheres) {
        // A state without atoms is enough here: the lists are asked of the host directly, without
        // init_spacefill.
        host::HostState s = testkit::one_molecule({});
        start(s);
        // The byte sizes are 16-bit words, so 6 x n must stay below 65 536; a longer input would
        // get a block too small for the writes below.
        uint16_t n = uint16_t(spheres.size());
        sphere_table = PC_ALLOC_MEMORY(uint16_t(6 * n));
        sphere_radius = PC_ALLOC_MEMORY(uint16_t(2 * n));
        sphere_colour = PC_ALLOC_MEMORY(n);
        // The layout is the one entry() reads: three words x, y, z at 6k in the table, a word at
        // 2k for the radius and a byte at k for the colour.
        for (size_t k = 0; k < spheres.size(); ++k) {
            pc::poke16(sphere_table + uint32_t(6 * k), uint16_t(spheres[k].x));
            pc::poke16(sphere_table + uint32_t(6 * k + 2), uint16_t(spheres[k].y));
            pc::poke16(sphere_table + uint32_t(6 * k + 4), uint16_t(spheres[k].z));
            pc::poke16(sphere_radius + uint32_t(2 * k), uint16_t(spheres[k].radius));
            pc::poke8(sphere_colour + uint32_t(k), uint8_t(spheres[k].colour));
        }
        sphere_count = int16_t(n);
    }
};

// First lines 3, 1, 3, 2, 1 (spheres A to E): the partition steps order the ties E B D C A.
TEST_F(SortTest, TiesFollowThePartitionSteps) {
    // The first pivot is max(3, 1) = 3. A and E swap, then C and D, giving E B D | C A. On the
    // left the pivot is 2 and nothing moves; the pair C A has equal keys and stays.
    hold({{1, 13, 0, 10, 'A'}, {2, 6, 0, 5, 'B'}, {3, 5, 0, 2, 'C'}, {4, 4, 0, 2, 'D'}, {5, 2, 0, 1, 'E'}});
    sort_spheres();
    std::string order;
    for (const Sphere& e : scene()) order += char(e.colour);
    EXPECT_EQ(order, "EBDCA");
    EXPECT_EQ(entry(4), (Sphere{1, 13, 0, 10, 'A'})) << "each y gets its radius back";
}

TEST_F(SortTest, EqualKeysLeaveTheListsAsTheyAre) {
    std::vector<Sphere> spheres;
    // Every key is (20 + k) - (10 + k) = 10, while the entries all differ, so any swap would show.
    for (int k = 0; k < 9; ++k) spheres.push_back({int16_t(k), int16_t(20 + k), int16_t(-k), int16_t(10 + k), int8_t(k)});
    hold(spheres);
    sort_spheres();
    EXPECT_EQ(scene(), spheres);
}

// The largest scene, already in order and in reverse order: sorted by first line, whole.
TEST_F(SortTest, TheLargestSceneSortsInEitherOrder) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "in order");
        SetUp();
        std::vector<Sphere> spheres;
        for (int k = 0; k < MAX_SPHERES; ++k) {
            // With y = key + 7 and radius 7 the first line is the key itself. In order, the keys
            // come in runs of three; reversed, they fall by one each time. Both are hard on the
            // partition: each step splits off just one run or one sphere, so the number of nested
            // parts grows with the scene.
            int16_t key = int16_t(reversed ? MAX_SPHERES - k : k / 3);
            spheres.push_back({int16_t(k), int16_t(key + 7), 0, 7, int8_t(k & 15)});
        }
        hold(spheres);
        sort_spheres();
        std::vector<Sphere> got = scene();
        ASSERT_EQ(got.size(), spheres.size());
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const Sphere& a, const Sphere& b) {
            return a.y - a.radius < b.y - b.radius;
        }));
        // The x values are the original indices, so sorting them must give 0, 1, 2 and so on; a
        // sphere lost or entered twice would break the sequence.
        std::vector<int> xs;
        for (const Sphere& e : got) xs.push_back(e.x);
        std::sort(xs.begin(), xs.end());
        for (int k = 0; k < MAX_SPHERES; ++k) ASSERT_EQ(xs[size_t(k)], k);
    }
}

// The quicksort as its steps read, recursing on the left part and then the right part; keys
// compared as signed 16-bit values. Each entry carries its index so the order of ties shows.
void literal_quicksort(std::vector<std::pair<int16_t, int>>& v, size_t from, size_t m) {
    auto key = [&](size_t i) { return v[from + i].first; };
    // Looks for the first key unlike key 0. If there is none, the part has equal keys or fewer
    // than two entries, and it is left untouched.
    size_t second = 1;
    while (second < m && key(second) == key(0)) ++second;
    if (second >= m) return;
    // The larger of two different keys leaves at least one key below the pivot and one not below
    // it. This keeps both scans inside the part and makes both halves non-empty, so the recursion
    // ends.
    const int16_t pivot = std::max(key(0), key(second));
    long l = 0, r = long(m) - 1;
    while (l <= r) {
        while (key(size_t(l)) < pivot) ++l;
        while (key(size_t(r)) >= pivot) --r;
        // After the scans the left index stands on a key not below the pivot and the right one on
        // a key below it. They are swapped unless the indices have crossed, which ends the loop.
        if (l < r) {
            std::swap(v[from + size_t(l)], v[from + size_t(r)]);
            ++l;
            --r;
        }
    }
    // The first l entries are now below the pivot and the rest are not. The two parts do not
    // overlap.
    literal_quicksort(v, from, size_t(l));
    literal_quicksort(v, from + size_t(l), m - size_t(l));
}

// Random scenes with many equal first lines (and keys that wrap): the lists end in exactly the
// order the partition steps give, each sphere's entries kept together.
TEST_F(SortTest, RandomKeysEndInTheOrderOfTheLiteralSteps) {
    // The fixed seed makes each run test the same scenes.
    std::mt19937 gen(2024);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        SetUp();
        const int n = round < 150 ? pick(2, 60) : pick(500, 3000);
        const int spread = pick(1, 12);
        std::vector<Sphere> spheres;
        std::vector<std::pair<int16_t, int>> keys;
        for (int k = 0; k < n; ++k) {
            int16_t r = int16_t(pick(0, 3) == 0 ? pick(0, 40) : 5);
            // Adding r to y makes the key a multiple of 3 from 0 to 3 x spread, so at most 13
            // values and many ties. The rare y near -32768 makes some keys wrap: -32768 - 5
            // becomes 32763.
            int16_t y = pick(0, 20) == 0 ? int16_t(pick(-32768, -32760)) : int16_t(pick(0, spread) * 3 + r);
            spheres.push_back({int16_t(k), y, int16_t(k / 7), r, int8_t(k & 15)});
            keys.push_back({int16_t(uint16_t(uint16_t(y) - uint16_t(r))), k});
        }
        literal_quicksort(keys, 0, keys.size());
        hold(spheres);
        sort_spheres();
        std::vector<Sphere> got = scene();
        ASSERT_EQ(got.size(), keys.size());
        // The second member of each pair is the sphere's original index, so whole entries are
        // compared and the order of ties is checked too.
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], spheres[size_t(keys[i].second)]) << "position " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// The projection against a literal reading of its arithmetic, written with 16-bit words and
// floor divisions: random molecules, transforms with any Q30 elements, windows and image modes.

namespace literal {

// The narrowing helpers keep the low bits, so a sum made in 64 bits and cut once at the end equals
// one that wraps at every addition.
int16_t w16(int64_t v) { return int16_t(uint16_t(uint64_t(v))); }
int32_t w32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// The double quotient is exact for the uses here: the divisors are powers of two and the dividends
// are far below 2^53. The floor matters for negatives, where integer division would round toward
// zero.
int64_t floor_div(int64_t a, int64_t b) { return int64_t(std::floor(double(a) / double(b))); }

// A product of two Q30 numbers, where 40000000h is 1.0. Negative factors are complemented, not
// negated, which leaves a magnitude one too small; complementing the result makes up for it. For
// -1.0 x 1.0, m is 0FFFFFFFh, its complement F0000000h, and shifted by 2 that is C0000000h,
// exactly -1.0.
int32_t fx_mul(int32_t a, int32_t b) {
    uint16_t ah = uint16_t(uint32_t(a) >> 16), al = uint16_t(a), bh = uint16_t(uint32_t(b) >> 16), bl = uint16_t(b);
    bool negative = false;
    if (ah & 0x8000) {
        negative = !negative;
        ah = uint16_t(~ah);
        al = uint16_t(~al);
    }
    if (bh & 0x8000) {
        negative = !negative;
        bh = uint16_t(~bh);
        bl = uint16_t(~bl);
    }
    // Three 16 x 16 products; the cross products added word by word with their carries.
    uint32_t hh = uint32_t(ah) * bh, hl = uint32_t(ah) * bl, lh = uint32_t(al) * bh;
    // The low halves are added apart so that their carry, 0 or 1, reaches the high word. The
    // product of the two low words is left out, so the result can differ in its last bits from a
    // full 64-bit product.
    uint32_t low_words = (hl & 0xFFFF) + (lh & 0xFFFF);
    uint32_t m = hh + (hl >> 16) + (lh >> 16) + (low_words >> 16);
    if (negative) m = ~m;
    // m is the high half of a Q60 product, thus Q28. The shift brings it back to Q30 and leaves
    // the two lowest bits zero.
    return int32_t(m << 2);
}

// The first index is the source axis and the second the result axis: out[j] is the sum over k of
// m[k][j] x p[k], plus t[j]. compose and apply both depend on this order.
struct Matrix {
    int32_t m[3][3];
    int16_t t[3];
};

Matrix of(const rec::PC_TRANSFORM& r) {
    Matrix x;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) x.m[i][j] = host::transform_element(r, i, j);
    for (int j = 0; j < 3; ++j) x.t[j] = r.translation[j];
    return x;
}

// B followed by A.
Matrix compose(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            int64_t sum = 0;
            for (int k = 0; k < 3; ++k) sum += fx_mul(a.m[k][j], b.m[i][k]);
            r.m[i][j] = w32(sum);
        }
    for (int j = 0; j < 3; ++j) {
        int64_t sum = a.t[j];
        // B's translation goes through A using just the high word of each element, which is Q14:
        // for 1.0 that is 4000h, and 4000h x 4000 / 2^14 = 4000. Each term is floored and cut to
        // 16 bits by itself before it is added.
        for (int k = 0; k < 3; ++k) sum += w16(floor_div(int64_t(int16_t(uint32_t(a.m[k][j]) >> 16)) * b.t[k], 1 << 14));
        r.t[j] = w16(sum);
    }
    return r;
}

void apply(const Matrix& t, const int16_t p[3], int16_t out[3]) {
    for (int j = 0; j < 3; ++j) {
        int64_t sum = 0;
        // Each element is first floored from Q30 to Q16, then multiplied. The sum wraps at 32 bits
        // before its division by 2^16, so large elements overflow here by the same rule. For 1.0
        // and 680: 65 536 x 680 / 65 536 = 680.
        for (int k = 0; k < 3; ++k) sum += floor_div(t.m[k][j], 1 << 14) * p[k];
        out[j] = w16(floor_div(w32(sum), 1 << 16) + t.t[j]);
    }
}

int16_t to_world(float a) { return w16(int64_t(std::trunc(double(a) * 400.0))); }

// The product wraps at 32 bits, is floored by 2^18 and cut to 16 bits, and the sum with the centre
// wraps again: 680 with factor 210 000 and centre 320 gives 544 + 320 = 864.
int16_t scale(int16_t a, int32_t factor, int16_t centre) { return w16(w16(floor_div(w32(int64_t(a) * factor), 1 << 18)) + centre); }

}  // namespace literal

TEST_F(RenderTest, RandomScenesProjectAsTheLiteralArithmeticDoes) {
    std::mt19937 gen(77);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    auto any_q30 = [&] {
        // One element in four is any 32-bit word, one in four a multiple of 0.5 from -1.0 to 1.0,
        // and the rest lie between -1.0 and 1.0. The matrices need not be rotations, so the
        // overflow rules are tested as well.
        switch (pick(0, 3)) {
        case 0: return int32_t(uint32_t(std::uniform_int_distribution<uint32_t>()(gen)));
        case 1: return int32_t(pick(-2, 2)) << 29;
        default: return int32_t(pick(-(1 << 30), 1 << 30));
        }
    };
    auto any_transform = [&] {
        rec::PC_TRANSFORM t = host::identity_transform();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) host::set_transform_element(t, i, j, any_q30());
        for (int j = 0; j < 3; ++j) t.translation[j] = int16_t(pick(-4000, 4000));
        return t;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        SetUp();
        host::HostState s = testkit::one_molecule({});
        // The second type's radius truncates to 0 world units and gives spheres of radius 0; the
        // third is random up to 3.0.
        s.atom_types = {{"C", 1.7f}, {"N", 0.0025f}, {"O", float(pick(1, 3000)) / 1000.0f}};
        s.molecules.clear();
        const int n_molecules = pick(1, 3);
        for (int m = 0; m < n_molecules; ++m) {
            host::Molecule mol;
            mol.title = "m" + std::to_string(m);
            mol.transform = pick(0, 3) == 0 ? host::identity_transform() : any_transform();
            // Up to 45 atoms, so some molecules run past the 30 records of one atom block.
            const int n_atoms = pick(1, 45);
            for (int a = 0; a < n_atoms; ++a) {
                auto coordinate = [&] { return float(pick(-20000, 20000)) / 997.0f; };
                mol.atoms.push_back(atom(coordinate(), coordinate(), coordinate(), int8_t(pick(0, 15)), int16_t(pick(1, 3))));
            }
            s.molecules.push_back(mol);
        }
        s.window_transform = pick(0, 3) == 0 ? host::identity_transform() : any_transform();
        // Mode 3 is no pair mode: one image per atom is expected of it, without a shift.
        const int16_t modes[] = {1, 2, 4, 3};
        set_window(s, int16_t(pick(-1, 300)), int16_t(pick(300, 640)), int16_t(pick(-1, 170)), int16_t(pick(170, 350)),
                   pick(0, 4) == 0 ? int32_t(std::uniform_int_distribution<uint32_t>()(gen)) : pick(1, 3000),
                   modes[pick(0, 3)], int16_t(pick(-200, 200)));
        s.image_order = int16_t(pick(0, 2));
        start(s);
        ASSERT_EQ(init_spacefill(), 1);

        // The scene as the steps make it.
        const rec::PC_WINDOW& w = s.window;
        // start() took a copy of the state, so s still holds what the host was given, and the
        // expected scene is worked out from it.
        const int16_t cx = int16_t((w.left_x + w.right_x) / 2), cy = int16_t((w.end_line + w.first_line) / 2);
        const int32_t xs = literal::w32(int64_t(w.scale) * 210), ys = literal::w32(int64_t(w.scale) * 158);
        const bool pair = w.image_mode == 2 || w.image_mode == 4;
        // An order of 0 negates the offset; 1 and 2 both leave it as it is.
        const int16_t shift = s.image_order == 0 ? int16_t(-w.image_offset) : w.image_offset;
        std::vector<Sphere> want;
        for (const host::Molecule& mol : s.molecules) {
            literal::Matrix v = literal::compose(literal::of(s.window_transform), literal::of(mol.transform)), first = v,
                            second = v;
            if (w.image_mode == 2) {
                // The turn is the first argument, so it acts after the whole view of window and
                // molecule. In mode 4 the first image keeps the plain view.
                first = literal::compose(literal::of(stereo_turn_1), v);
                second = literal::compose(literal::of(stereo_turn_2), v);
            } else if (w.image_mode == 4) {
                second = literal::compose(literal::of(side_turn), v);
            }
            for (const host::Atom& a : mol.atoms) {
                const float radius = s.atom_types[size_t(a.type - 1)].radius;
                // The radius is scaled with the x factor and the centre is taken off again, 864 -
                // 320 = 544; the depth of each image is scaled in the same way.
                const int16_t r = literal::w16(literal::scale(literal::to_world(radius), xs, cx) - cx);
                const int16_t p[3] = {literal::to_world(a.x), literal::to_world(a.y), literal::to_world(a.z)};
                int16_t q[3];
                literal::apply(first, p, q);
                // The two images of an atom are entered one after the other. This order must match
                // the scene's own, because it decides how spheres with equal keys end up.
                want.push_back({literal::w16(literal::scale(q[0], xs, cx) + (pair ? shift : 0)), literal::scale(q[1], ys, cy),
                                literal::w16(literal::scale(q[2], xs, cx) - cx), r, a.colour});
                if (pair) {
                    literal::apply(second, p, q);
                    want.push_back({literal::w16(literal::scale(q[0], xs, cx) - shift), literal::scale(q[1], ys, cy),
                                    literal::w16(literal::scale(q[2], xs, cx) - cx), r, a.colour});
                }
            }
        }
        std::vector<std::pair<int16_t, int>> keys;
        // The expected list is not sorted itself; the pairs of key and index are, and the index
        // then finds each sphere.
        for (size_t k = 0; k < want.size(); ++k) keys.push_back({literal::w16(int64_t(want[k].y) - want[k].radius), int(k)});
        literal_quicksort(keys, 0, keys.size());

        std::vector<Sphere> got = scene();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[size_t(keys[i].second)]) << "position " << i;
    }
}

// Keys are y - r in 16 bits: a sphere whose first line wraps below -32768 sorts as a high key.
TEST_F(SortTest, KeysWrapAtSixteenBits) {
    // The keys are -5, 32766 and 95: -32760 - 10 = -32770 wraps to 32766, which puts sphere 2
    // last.
    hold({{1, 0, 0, 5, 1}, {2, -32760, 0, 10, 2}, {3, 100, 0, 5, 3}});
    sort_spheres();
    std::string order;
    for (const Sphere& e : scene()) order += char('0' + e.colour);
    EXPECT_EQ(order, "132");
}

}  // namespace
