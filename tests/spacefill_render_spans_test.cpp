// Span building: the worked lines of one and two spheres, the window's edges, the active range,
// and every line of random scenes against a slow, literal reading of the span rules written here.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "spacefill/render_internal.h"  // spans_use_merge
#include "spacefill_render_fixture.h"

using render_test::Sphere;

namespace {

// ---------------------------------------------------------------------------------------------
// The literal rules, column arrays -1..640, no shortcuts.

int16_t w16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }
int16_t scaled(int16_t a) { return int16_t(int32_t(a) * 158 / 210); }

struct Reference {
    std::array<int16_t, 642> sphere_depth, line_depth;
    std::array<uint8_t, 642> sphere_colour{}, colour{};
    int16_t min_x = 0, max_x = 0;
    int16_t left = 0, right = 0;  // raw window
    int16_t first = 0, last = 0;
    Reference() {
        sphere_depth.fill(EMPTY_DEPTH);
        line_depth.fill(EMPTY_DEPTH);
    }
    int16_t cl() const { return std::clamp<int16_t>(left, -1, 640); }
    int16_t cr() const { return std::clamp<int16_t>(right, -1, 640); }

    void put(int16_t column, int16_t depth, uint8_t col) {
        if (column < cl() || column > cr()) return;
        sphere_colour[size_t(column + 1)] = col;
        sphere_depth[size_t(column + 1)] = depth;
    }
    void depth_chord(const Sphere& s, int16_t h, uint8_t col) {
        int16_t i = 0, j = h, d = w16(3 - 2 * h);
        while (i < j) {
            put(w16(s.x + i), w16(s.z + j), col);
            put(w16(s.x + j), w16(s.z + i), col);
            put(w16(s.x - i), w16(s.z + j), col);
            put(w16(s.x - j), w16(s.z + i), col);
            if (d < 0) {
                d = w16(d + 2 * i + 6);
                i = w16(i + 1);
            } else {
                d = w16(d + 4 * (i - j) + 10);
                i = w16(i + 1);
                j = w16(j - 1);
            }
        }
        if (i == j) {
            put(w16(s.x + i), w16(s.z + j), col);
            put(w16(s.x - i), w16(s.z + j), col);
        }
    }
    void merge() {
        bool first_col = true, left_found = false, right_found = false;
        int16_t left_edge = 0, right_edge = 0, touched = 640;
        for (int16_t x = cl(); x < cr(); ++x) {
            size_t i = size_t(x + 1);
            if (sphere_depth[i] == EMPTY_DEPTH) continue;
            if (sphere_depth[i] > line_depth[i]) {
                colour[i] = sphere_colour[i];
                line_depth[i] = sphere_depth[i];
                touched = std::min(touched, x);
                if (first_col && x - 1 >= cl()) {
                    colour[i - 1] = OUTLINE_MARK;
                    left_edge = int16_t(x - 1);
                    left_found = true;
                    first_col = false;
                    touched = std::min(touched, left_edge);
                }
                right_edge = x;
                right_found = true;
            } else if (sphere_depth[i] == line_depth[i]) {
                colour[i] = OUTLINE_MARK;
                touched = std::min(touched, x);
                right_edge = x;
                right_found = true;
            }
            sphere_depth[i] = EMPTY_DEPTH;
        }
        if (right_found) {
            colour[size_t(right_edge + 1)] = OUTLINE_MARK;
            max_x = std::max(max_x, right_edge);
        }
        if (left_found) min_x = std::min(min_x, left_edge);
        min_x = std::min(min_x, touched);
        sphere_depth[size_t(cr() + 1)] = EMPTY_DEPTH;  // the column the merge never visits
    }
    void rasterise(int16_t y, const std::vector<Sphere>& s, int from, int n) {
        int count = std::clamp(right - left, 0, 641);
        for (int c = 0; c < count; ++c) line_depth[size_t(c + 1)] = EMPTY_DEPTH;
        max_x = 0;
        min_x = 640;
        for (int q = from; q < from + n; ++q) {
            const Sphere& sp = s[size_t(q)];
            int16_t r = sp.radius;
            if (w16(sp.y - r) > y || w16(sp.y + r) < y || w16(sp.x + r) <= left || w16(sp.x - r) > right) continue;
            uint8_t col = uint8_t(sp.colour);
            int16_t k = 0, j = r, f = scaled(r), g = -999, l = 0, m = -999, d = w16(3 - 2 * r);
            auto chord_at = [&](int16_t e, int16_t h) {
                if (w16(sp.y + e) == y) depth_chord(sp, h, col);
                else if (e != 0 && w16(sp.y - e) == y) depth_chord(sp, h, col);
            };
            while (k < j) {
                if (l != m) chord_at(l, j);
                m = l;
                if (d < 0) {
                    d = w16(d + 4 * k + 6);
                    k = w16(k + 1);
                    l = scaled(k);
                } else {
                    if (f != g) chord_at(f, k);
                    g = f;
                    d = w16(d + 4 * (k - j) + 10);
                    k = w16(k + 1);
                    j = w16(j - 1);
                    l = scaled(k);
                    f = scaled(j);
                }
            }
            if (k == j) chord_at(f, k);
            merge();
        }
    }
    bool update(int16_t y, const std::vector<Sphere>& s) {
        int count = int(s.size());
        if (count == 0) return true;
        auto start = [&](int k) { return w16(s[size_t(k)].y - s[size_t(k)].radius); };
        auto stop = [&](int k) { return w16(s[size_t(k)].y + s[size_t(k)].radius); };
        if (stop(first) < y) {
            int k = first + 1;
            while (k < count && !(start(k) > y || stop(k) > y)) ++k;
            if (k >= count) return true;
            first = int16_t(k);
        }
        for (int k = last; k < count && start(k) <= y; ++k) last = int16_t(k);
        return false;
    }
    void clear_line() {
        for (int x = std::max<int>(min_x, -1); x <= std::min<int>(max_x, 639); ++x) {
            colour[size_t(x + 1)] = 0;
            line_depth[size_t(x + 1)] = EMPTY_DEPTH;
        }
    }
};

// ---------------------------------------------------------------------------------------------

class SpansTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        start(testkit::one_molecule({}));
    }
    // The spheres as scene lists in host memory, in the given order, and the window.
    void hold(const std::vector<Sphere>& spheres, int16_t left = 0, int16_t right = 639) {
        release_sphere_lists();
        uint16_t n = uint16_t(std::max<size_t>(spheres.size(), 1));
        sphere_table = PC_ALLOC_MEMORY(uint16_t(6 * n));
        sphere_radius = PC_ALLOC_MEMORY(uint16_t(2 * n));
        sphere_colour = PC_ALLOC_MEMORY(n);
        for (size_t k = 0; k < spheres.size(); ++k) {
            pc::poke16(sphere_table + uint32_t(6 * k), uint16_t(spheres[k].x));
            pc::poke16(sphere_table + uint32_t(6 * k + 2), uint16_t(spheres[k].y));
            pc::poke16(sphere_table + uint32_t(6 * k + 4), uint16_t(spheres[k].z));
            pc::poke16(sphere_radius + uint32_t(2 * k), uint16_t(spheres[k].radius));
            pc::poke8(sphere_colour + uint32_t(k), uint8_t(spheres[k].colour));
        }
        sphere_count = int16_t(spheres.size());
        clip_left = left;
        clip_right = right;
    }
    // One line of the spheres held, from a fresh active range.
    void line(int16_t y) {
        reset_active_range();
        int16_t done = 0;
        for (int16_t v = -100; v <= y; ++v) {
            update_active_range(v, &done);
            if (done) break;
        }
        rasterise_active(y);
    }
public:
    void fresh() { SetUp(); }
    void hold_lists(const std::vector<Sphere>& spheres, int16_t left, int16_t right) { hold(spheres, left, right); }
    std::vector<Sphere> held_scene() const { return scene(); }

protected:
    static std::string marks(int from, int to) {
        std::string s;
        for (int x = from; x <= to; ++x) {
            uint8_t c = line_colour[x];
            s += c == OUTLINE_MARK ? '|' : c == 0 ? '.' : char(c < 10 ? '0' + c : 'a' + c - 10);
        }
        return s;
    }
};

TEST_F(SpansTest, OneSphereCoversFifteenLines) {
    hold({{100, 100, 0, 10, 4}});
    for (int16_t y = 90; y <= 110; ++y) {
        SCOPED_TRACE(y);
        line(y);
        bool covered = line_max_x != 0;
        EXPECT_EQ(covered, y >= 93 && y <= 107);  // 10 x 158 / 210 = 7 rows each way
        paint_screen = 0;
        output_line(y);
    }
    line(100);
    EXPECT_EQ(marks(88, 111), ".|44444444444444444444|.");
    EXPECT_EQ(line_min_x, 89);
    EXPECT_EQ(line_max_x, 110);
}

// The depth profile of a chord of half-width 10: 10 over the middle seven columns, then
// 9, 9, 8, 8, 7, 5, 3 toward each edge.
TEST_F(SpansTest, TheChordDepthProfileIsFlatterThanACircle) {
    hold({{100, 100, 50, 10, 4}});
    line(100);
    const int expected[] = {10, 10, 10, 10, 9, 9, 8, 8, 7, 5, 3};
    for (int dx = 0; dx <= 10; ++dx) {
        EXPECT_EQ(line_depth_at(100 + dx) - 50, expected[dx]) << dx;
        EXPECT_EQ(line_depth_at(100 - dx) - 50, expected[dx]) << -dx;
    }
}

TEST_F(SpansTest, TheNearerSphereMarksTheBoundary) {
    const Sphere a{100, 100, 0, 10, 4}, b{105, 100, 20, 10, 2};
    for (bool a_first : {true, false}) {
        SCOPED_TRACE(a_first ? "A first" : "B first");
        hold(a_first ? std::vector<Sphere>{a, b} : std::vector<Sphere>{b, a});
        line(100);
        EXPECT_EQ(marks(89, 115), "|4444|22222222222222222222|");
        EXPECT_EQ(line_min_x, 89);
        EXPECT_EQ(line_max_x, 115);
        paint_screen = 0;
        output_line(100);
    }
}

TEST_F(SpansTest, AWindowFromColumn95PutsTheLeftMarkOnItsFirstColumn) {
    hold({{100, 100, 0, 10, 4}}, 95, 639);
    line(100);
    EXPECT_EQ(marks(94, 111), ".|44444444444444|.");
    EXPECT_EQ(line_min_x, 95);
}

// A sphere that shows only in the window's first column has no mark left of it; the line
// still reaches that column, so the output clears it and no colour or depth is left behind.
// (The top line of a sphere of radius 10 is a chord of half-width 3: columns 89..95 here.)
TEST_F(SpansTest, ASphereSeenOnlyInTheFirstColumnIsClearedWithTheLine) {
    hold({{92, 100, 0, 10, 4}}, 95, 639);
    line(107);
    EXPECT_EQ(marks(94, 96), ".|.");
    EXPECT_EQ(line_min_x, 95);
    EXPECT_EQ(line_max_x, 95);
    paint_screen = 0;
    output_line(107);
    EXPECT_EQ(line_colour[95], 0);
    EXPECT_EQ(line_depth_at(95), EMPTY_DEPTH);
}

// A window from column 0: a sphere at the left edge still gets its edges, and the output
// clears every column it touched.
TEST_F(SpansTest, AWindowFromColumnZeroClearsTheLeftEdge) {
    hold({{5, 100, 0, 10, 4}}, 0, 639);
    line(100);
    EXPECT_EQ(marks(0, 16), "|44444444444444|.");
    EXPECT_EQ(line_min_x, 0);
    EXPECT_EQ(line_max_x, 15);
    paint_screen = 0;
    output_line(100);
    for (int x = 0; x <= 640; ++x) ASSERT_EQ(line_colour[x], 0) << x;
    for (int x = -1; x <= 640; ++x) ASSERT_EQ(line_depth_at(x), EMPTY_DEPTH) << x;
}

// A window one column past each edge of the screen: the guard columns take the overflow.
TEST_F(SpansTest, AWindowPastTheScreenEdgesStaysInTheLine) {
    hold({{0, 100, 0, 10, 4}, {639, 100, 0, 10, 2}}, -1, 640);
    line(100);
    EXPECT_EQ(marks(0, 11), "4444444444|.");  // column -1 took the colour first, then the mark
    EXPECT_EQ(marks(627, 639), ".|2222222222|");
    EXPECT_EQ(line_colour[640], 0) << "the right neighbour of column 639 stays 0";
    EXPECT_EQ(line_min_x, -1);
    EXPECT_EQ(line_max_x, 639);
}

TEST_F(SpansTest, SpheresRightOfTheWindowAreSkippedOrNeverMerged) {
    // x - r = clip_right + 1: skipped. x - r = clip_right: traced, but its only column is the
    // one the merge never visits.
    for (int16_t x : {311, 310}) {
        SCOPED_TRACE(x);
        hold({{x, 100, 0, 10, 4}}, 0, 300);
        line(100);
        EXPECT_EQ(line_max_x, 0);
        EXPECT_EQ(line_min_x, 640);
        for (int c = 0; c <= 640; ++c) ASSERT_EQ(line_colour[c], 0) << c;
    }
    // The depth left at column 300 does not show in a later, wider window.
    hold({{200, 100, -500, 10, 7}}, 0, 639);
    line(100);
    EXPECT_EQ(line_colour[300], 0);
    EXPECT_EQ(line_depth_at(300), EMPTY_DEPTH);
}

TEST_F(SpansTest, NoSpheresMeansTheFirstLineIsTheLast) {
    hold({});
    reset_active_range();
    int16_t done = 0;
    update_active_range(0, &done);
    EXPECT_EQ(done, 1);
}

// A sphere that is not the first active one is dropped once the first has ended, unless it
// reaches past the line: its own last line is not drawn.
TEST_F(SpansTest, TheActiveRangeHasTwoStopTests) {
    hold({{100, 10, 0, 2, 4}, {200, 14, 0, 4, 2}, {300, 20, 0, 5, 3}});  // lines 8..12, 10..18, 15..25
    reset_active_range();
    int16_t done = 0;
    update_active_range(10, &done);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(first_active, 0);
    EXPECT_EQ(last_active, 1);
    update_active_range(18, &done);  // sphere 0 ended; sphere 1 stops at 18, not past it
    EXPECT_EQ(first_active, 2);
    EXPECT_EQ(last_active, 2);
    update_active_range(26, &done);
    EXPECT_EQ(done, 1);
}

// At program start every depth is empty: a sphere behind the picture plane shows on the first
// line the program ever builds.
TEST_F(SpansTest, DepthsAreEmptyFromProgramStart) {
    render_reset();
    for (int x = -1; x <= 640; ++x) ASSERT_EQ(line_depth_at(x), EMPTY_DEPTH) << x;
    hold({{100, 100, -400, 10, 4}}, 0, 639);
    clip_left = 0;
    clip_right = 300;  // step 1 resets only columns 0..299 of the line depths
    line(100);
    EXPECT_EQ(marks(89, 111), "|44444444444444444444|.");
}

// The ways the program can merge a span: one column at a time, the portable definition, and
// 8 or 16 at a time where the compiler and the processor offer them.
struct MergeWay {
    int width;
    const char* name;
};
std::vector<MergeWay> merge_ways() {
    std::vector<MergeWay> ways;
    for (MergeWay w : {MergeWay{1, "columns one at a time"}, MergeWay{8, "8 columns at a time"},
                       MergeWay{16, "16 columns at a time"}}) {
        if (spans_merge_available(w.width)) ways.push_back(w);
    }
    return ways;
}

// Every line of random scenes, built through the scene copy and through lists the program does
// not own, against the literal rules, by each way of merging. make_sphere draws one sphere; the
// windows are drawn from the given edges.
template <class Pick, class MakeSphere>
void compare_random_scenes(SpansTest& t, Pick& pick, MakeSphere make_sphere, const std::vector<int16_t>& lefts,
                           const std::vector<int16_t>& rights, int scenes, int32_t from_line, int32_t to_line) {
    const std::vector<MergeWay> ways = merge_ways();
    for (int scene_no = 0; scene_no < scenes * int(ways.size()); ++scene_no) {
        const MergeWay& way = ways[size_t(scene_no) % ways.size()];
        SCOPED_TRACE(testing::Message() << "scene " << scene_no << ", " << way.name);
        t.fresh();
        spans_use_merge(way.width);
        std::vector<Sphere> spheres;
        int n = pick(1, 80);
        for (int k = 0; k < n; ++k) spheres.push_back(make_sphere());
        t.hold_lists(spheres, lefts[size_t(pick(0, int(lefts.size()) - 1))], rights[size_t(pick(0, int(rights.size()) - 1))]);
        sort_spheres();
        std::vector<Sphere> sorted = t.held_scene();
        // The same lists at a place the program does not own: built from memory, not the copy.
        pc::FarPtr other{0, 0x9000};
        pc::write_bytes(other, pc::host_view(sphere_table, 6 * sorted.size()), 6 * sorted.size());
        pc::write_bytes(other + uint32_t(6 * n), pc::host_view(sphere_radius, 2 * sorted.size()), 2 * sorted.size());
        pc::write_bytes(other + uint32_t(8 * n), pc::host_view(sphere_colour, sorted.size()), sorted.size());
        const bool from_memory = (scene_no / int(ways.size())) % 2 == 1;

        Reference ref;
        ref.left = clip_left;
        ref.right = clip_right;
        reset_active_range();
        paint_screen = 0;
        for (int32_t line = from_line; line < to_line; ++line) {
            const int16_t y = int16_t(line);
            SCOPED_TRACE(testing::Message() << "line " << y);
            int16_t done = 0;
            update_active_range(y, &done);
            bool ref_done = ref.update(y, sorted);
            ASSERT_EQ(bool(done), ref_done);
            if (done) break;
            ASSERT_EQ(first_active, ref.first);
            ASSERT_EQ(last_active, ref.last);
            int16_t count = int16_t(last_active - first_active + 1);
            if (from_memory) {
                rasterise_line(y, count, other + uint32_t(6 * first_active), other + uint32_t(6 * n + 2 * first_active),
                               other + uint32_t(8 * n + first_active));
            } else {
                rasterise_active(y);
            }
            ref.rasterise(y, sorted, first_active, count);
            ASSERT_EQ(line_min_x, ref.min_x);
            ASSERT_EQ(line_max_x, ref.max_x);
            for (int x = 0; x <= 640; ++x) ASSERT_EQ(line_colour[x], ref.colour[size_t(x + 1)]) << "column " << x;
            for (int x = -1; x < 640; ++x) ASSERT_EQ(line_depth_at(x), ref.line_depth[size_t(x + 1)]) << "column " << x;
            output_line(y);
            ref.clear_line();
        }
    }
}

TEST_F(SpansTest, RandomScenesMatchTheLiteralRules) {
    std::mt19937 gen(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    auto sphere = [&] {
        int16_t r = int16_t(pick(0, 100) < 3 ? pick(1025, 1300) : pick(0, 45));
        return Sphere{int16_t(pick(-80, 720)), int16_t(pick(-50, 400)), int16_t(pick(-30, 30) * 10), r,
                      int8_t(pick(0, 15))};
    };
    compare_random_scenes(*this, pick, sphere, {-1, 0, 1, 37, 95}, {640, 639, 600, 300}, 60, -20, 360);
}

// Values at the ends of 16 bits: depths that wrap past 32767 (and onto EMPTY_DEPTH), centres
// whose chords wrap past a column of +-32767, radii whose walks wrap their 16-bit decision
// values, negative radii, first and last lines that wrap, and windows with their edges
// anywhere.
TEST_F(SpansTest, ScenesAtTheEndsOfSixteenBitsMatchTheLiteralRules) {
    std::mt19937 gen(4321);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    auto sphere = [&] {
        int16_t r;
        switch (pick(0, 5)) {
        case 0: r = int16_t(pick(-40, -1)); break;
        case 1: r = int16_t(pick(16000, 32767)); break;
        case 2: r = int16_t(pick(1000, 1100)); break;
        default: r = int16_t(pick(0, 60)); break;
        }
        int16_t x;
        switch (pick(0, 3)) {
        case 0: x = int16_t(pick(32700, 32767)); break;
        case 1: x = int16_t(pick(-32768, -32700)); break;
        default: x = int16_t(pick(-100, 740)); break;
        }
        int16_t z = pick(0, 2) == 0 ? int16_t(pick(0, 1) ? pick(32700, 32767) : pick(-32768, -32700))
                                    : int16_t(pick(-50, 50));
        int16_t y = int16_t(pick(0, 1) ? pick(32690, 32767) : pick(-32768, -32690));
        return Sphere{x, y, z, r, int8_t(pick(-128, 127))};
    };
    compare_random_scenes(*this, pick, sphere, {-3, -1, 0, 5, 320, 639, 700}, {-2, 0, 300, 639, 640, 900}, 150, 32680, 32860);
}

}  // namespace
