// Vector geometry: values where single-precision rounding shows, and the conditions that
// degenerate input leaves pending.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/foundation_fixture.h"

using pc::FarPtr;
using testkit::vec3;

namespace {

// Holds a vector copied out of PC memory, so a test can compare its components after later calls
// have overwritten the source.
struct V {
    float x, y, z;
};

// A vector in PC memory is three consecutive 4-byte floats, so x, y and z lie at offsets 0, 4 and
// 8.
V read(FarPtr p) { return {pc::peek_f32(p), pc::peek_f32(p + 4), pc::peek_f32(p + 8)}; }

// The conditions pending, as "FACILITY-S-CODE trace names...".
std::vector<std::string> pending() {
    std::vector<std::string> out;
    // trace_total decides whether anything is pending. error_level can't show it alone, because it
    // is 0 when exactly one condition is on the stack.
    if (trace_total == 0) return out;
    // error_level is the index of the newest entry, not a count, so the loop includes it. Entries
    // come out oldest first, the order the expectations rely on.
    for (int i = 0; i <= error_level; ++i) {
        std::string s = std::string(UTL_MSG_FACILITY_NAME(error_stack[i].facility)) + "-" +
                        UTL_ERROR_SEVERITY_NAME(error_stack[i].severity) + "-" + UTL_MSG_CODE_NAME(error_stack[i].code);
        // The names of all conditions share one trace_table. Each entry owns the slice of
        // trace_count names that begins at its trace_start.
        for (int k = 0; k < error_stack[i].trace_count; ++k) s += std::string(" ") + trace_table[error_stack[i].trace_start + k];
        out.push_back(s);
    }
    return out;
}

using Conditions = std::vector<std::string>;

}  // namespace

class GeometryTest : public FoundationTest {
protected:
    // The frame is a member, so it lasts as long as the test and the vectors that v() places on it
    // can be used across several calls.
    pc::StackFrame frame;
    FarPtr v(float x, float y, float z) { return vec3(frame, x, y, z); }
};

// 1.7320507764816284 is the float32 nearest to the root of 3, widened to double. The double root,
// 1.7320508075688772, would fail the exact comparison.
TEST_F(GeometryTest, DistanceIsTheFloat32Root) {
    EXPECT_EQ(UTL_GEOM_DIST(v(0, 0, 0), v(1, 1, 1)), 1.7320507764816284);
    EXPECT_EQ(UTL_GEOM_DIST2(v(0, 0, 0), v(1, 1, 1)), 3.0);
    // 0.1 - 0.4 is rounded to float32 before it is squared.
    float d = 0.1f - 0.4f;
    // d * d is a product of two floats, so the square is rounded to float32 before double() widens
    // it. Writing double(d) * d would expect the unrounded square.
    EXPECT_EQ(UTL_GEOM_DIST2(v(0.1f, 0, 0), v(0.4f, 0, 0)), double(d * d));
    // The coordinates are read in place, so measuring a distance sends nothing to the host.
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(GeometryTest, ProductsRoundEachAndTheSumRoundsOnce) {
    // The square of 2^-12 is 2^-24, half the float32 step above 1. Added to 1 by itself it is a
    // tie that rounds back to 1, but two of them together make 2^-23, a whole step.
    const float e12 = std::ldexp(1.0f, -12);
    // Three float32 sums would lose both small terms; one rounding of the exact sum keeps them.
    EXPECT_EQ(UTL_GEOM_DOT(v(1, e12, e12), v(1, e12, e12)), 1.0 + std::ldexp(1.0, -23));
    // With the origin as second point the differences are the coordinates themselves, so the sum
    // of squares meets the same rounding as the dot product above.
    EXPECT_EQ(UTL_GEOM_DIST2(v(1, e12, e12), v(0, 0, 0)), 1.0 + std::ldexp(1.0, -23));
    // (1 + 2^-12)^2 rounds to 1 + 2^-11 before 2^-24 is added, and the tie then stays even.
    EXPECT_EQ(UTL_GEOM_DOT(v(1 + e12, e12, 0), v(1 + e12, e12, 0)), 1.0 + std::ldexp(1.0, -11));
}

TEST_F(GeometryTest, CrossAndLength) {
    // The output starts at 9, 9, 9 so that a component the routine failed to write would show.
    FarPtr out = v(9, 9, 9);
    // The return value is the length of the product, while the product itself goes to the third
    // argument.
    EXPECT_EQ(UTL_GEOM_CROSS(v(1, 0, 0), v(0, 1, 0), out), 1.0);
    V c = read(out);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);

    // The output may be one of the inputs, so no component may be stored while a later one still
    // needs the old values. Here x becomes 3*7 - 4*6 = -3. If that were stored early, y would come
    // out as 4*5 - (-3)*7 = 41 instead of 4*5 - 2*7 = 6.
    FarPtr p = v(2, 3, 4);
    EXPECT_EQ(UTL_GEOM_CROSS(p, v(5, 6, 7), p), std::sqrt(54.0));  // (-3, 6, -3) over its own input
    c = read(p);
    EXPECT_EQ(c.x, -3.0f);
    EXPECT_EQ(c.y, 6.0f);
    EXPECT_EQ(c.z, -3.0f);

    // The length is not rounded to float32.
    EXPECT_EQ(UTL_GEOM_LENGTH(v(1, 1, 0)), std::sqrt(2.0));
}

TEST_F(GeometryTest, NormaliseInPlaceAndTheZeroVector) {
    // The returned 5 is the length before scaling, the root of 9 + 16, and the components become
    // 3/5, 4/5 and 0 in the same place.
    FarPtr w = v(3, 4, 0);
    EXPECT_EQ(UTL_GEOM_VNORM(w, w), 5.0);
    V n = read(w);
    EXPECT_EQ(n.x, 0.6f);
    EXPECT_EQ(n.y, 0.8f);
    EXPECT_EQ(n.z, 0.0f);
    EXPECT_EQ(trace_total, 0);

    // A zero vector has no direction. The routine writes zeros over the 7s, where dividing by the
    // length would give NaN, returns 0 and leaves a condition pending for the caller to report.
    FarPtr out = v(7, 7, 7);
    EXPECT_EQ(UTL_GEOM_VNORM(v(0, 0, 0), out), 0.0);
    n = read(out);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
    EXPECT_EQ(pending(), (Conditions{"UTL-F-ZERO_LENGTH_VECTOR UTL_GEOM_VNORM"}));
}

TEST_F(GeometryTest, UnitVector) {
    FarPtr out = v(7, 7, 7);
    // The vector runs from the first point to the second: (1,4,5) - (1,1,1) = (0,3,4), of length
    // 5. The positive 0.6 and 0.8 fix that direction, since the opposite one would give negative
    // values.
    EXPECT_EQ(UTL_GEOM_VUNIT(v(1, 1, 1), v(1, 4, 5), out), 5.0);
    V u = read(out);
    EXPECT_EQ(u.x, 0.0f);
    EXPECT_EQ(u.y, 0.6f);
    EXPECT_EQ(u.z, 0.8f);
    EXPECT_EQ(trace_total, 0);

    // Coincident points are handled like the zero vector in UTL_GEOM_VNORM, but the trace names
    // UTL_GEOM_VUNIT, the routine that was called.
    out = v(7, 7, 7);
    EXPECT_EQ(UTL_GEOM_VUNIT(v(2, 2, 2), v(2, 2, 2), out), 0.0);
    u = read(out);
    EXPECT_EQ(u.x, 0.0f);
    EXPECT_EQ(u.y, 0.0f);
    EXPECT_EQ(u.z, 0.0f);
    EXPECT_EQ(pending(), (Conditions{"UTL-F-ZERO_LENGTH_VECTOR UTL_GEOM_VUNIT"}));
}

TEST_F(GeometryTest, BondAngles) {
    // The vertex is the second point. The excess over 90 comes from the factor 57.29578, slightly
    // larger than 180/pi, and the tolerance of 1e-10 is tight enough to see it.
    EXPECT_NEAR(UTL_GEOM_THETA(v(1, 0, 0), v(0, 0, 0), v(0, 1, 0)), 90.0000007648, 1e-10);
    EXPECT_EQ(UTL_GEOM_THETA(v(1, 0, 0), v(0, 0, 0), v(0, 1, 0)), std::acos(0.0) * 57.29578);
    // The same factor puts 120 degrees about 0.000001 too high. The tolerance of 5e-7 still
    // excludes a plain 120.
    EXPECT_NEAR(UTL_GEOM_THETA(v(1, 0, 0), v(0, 0, 0), v(-0.5f, 0.8660254f, 0)), 120.000001, 5e-7);
    // An arm of exactly 0.001 passes.
    EXPECT_NEAR(UTL_GEOM_THETA(v(0.001f, 0, 0), v(0, 0, 0), v(0, 2, 0)), 90.0, 1e-5);
    EXPECT_EQ(trace_total, 0);
}

// The returned 0 is also the angle of two arms pointing the same way, so the pending warning is
// what tells a refused measurement from a real one.
TEST_F(GeometryTest, BondAngleWithAShortArmIsZeroAndAWarning) {
    struct Case {
        const char* what;
        V p1, p2, p3;
    } cases[] = {
        {"p1 on p2", {1, 2, 3}, {1, 2, 3}, {0, 0, 0}},
        {"p3 on p2", {0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
        {"an arm just short of 0.001", {0.0009f, 0, 0}, {0, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Conditions pile up until they are cleared. Without this reset the second case would find
        // two warnings pending.
        utl_error_reset();
        EXPECT_EQ(UTL_GEOM_THETA(v(c.p1.x, c.p1.y, c.p1.z), v(c.p2.x, c.p2.y, c.p2.z), v(c.p3.x, c.p3.y, c.p3.z)), 0.0);
        EXPECT_EQ(pending(), (Conditions{"UTL-W-SMALL_DIST UTL_GEOM_THETA"}));
    }
}

TEST_F(GeometryTest, StraightBondAnglesWhoseCosineRoundsPastOne) {
    // Three atoms on a line, placed so that the rounded cosine comes out as 1.00000012 and
    // -1.00000012: the straight angle shows, never "nan".
    struct Case {
        // In the first case p1 and p3 lie on the same side of p2, giving 0. In the second p2 lies
        // between them, giving pi * 57.29578.
        V p1, p2, p3;
        double angle;
    } cases[] = {
        {{-1.43993759f, -2.15321779f, 2.81099796f},
         {-3.13739777f, -1.12089252f, -1.54439259f},
         {-1.94917572f, -1.84352016f, 1.5043807f},
         0.0},
        {{4.10780001f, 3.72195673f, 2.87356377f},
         {2.50144291f, 1.24030018f, 4.88861084f},
         {1.37699294f, -0.496859431f, 6.29914379f},
         std::acos(-1.0) * 57.29578},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        double theta = UTL_GEOM_THETA(v(c.p1.x, c.p1.y, c.p1.z), v(c.p2.x, c.p2.y, c.p2.z), v(c.p3.x, c.p3.y, c.p3.z));
        // acos of a value past 1 is NaN, and NaN is unequal to everything, so this exact
        // comparison also proves that the cosine was limited before the call.
        EXPECT_EQ(theta, c.angle);
    }
    EXPECT_EQ(trace_total, 0);
}

TEST_F(GeometryTest, TorsionAngles) {
    struct Case {
        // The other three points stay fixed: p1 on the x axis and the middle bond along z. The
        // torsion is then the direction of p4 in the xy plane, so (0,1) gives 90, (0,-1) gives -90
        // and (1,1) gives 45.
        V p4;
        double angle;
    } cases[] = {
        {{0, 1, 1.5f}, 90.0}, {{0, -1, 1.5f}, -90.0}, {{1, 1, 1.5f}, 45.0}, {{-1, 0, 1.5f}, 180.0}, {{1, 0, 1.5f}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        double tau = UTL_GEOM_TAU(v(1, 0, 0), v(0, 0, 0), v(0, 0, 1.5f), v(c.p4.x, c.p4.y, c.p4.z));
        EXPECT_EQ(tau, c.angle);
        // The torsion comes back already rounded to float32. UTL_GEOM_THETA differs here, as its
        // 90.0000007648 is no float32 value.
        EXPECT_EQ(double(float(tau)), tau);
        EXPECT_EQ(pending(), Conditions{});
    }
}

TEST_F(GeometryTest, TorsionSignFollowsTheTurnAboutTheMiddleBond) {
    // A general dihedral against an independent double-precision reference.
    const V p[4] = {{1.2f, -0.3f, 0.4f}, {0.1f, 0.2f, -0.1f}, {-0.4f, 1.5f, 0.3f}, {0.3f, 2.1f, 1.4f}};
    // Each coordinate is widened before the subtraction, so the reference carries none of the
    // float32 rounding that the routine under test has.
    auto sub = [](V a, V b) { return std::vector<double>{double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; };
    auto cross = [](const std::vector<double>& a, const std::vector<double>& b) {
        return std::vector<double>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](const std::vector<double>& a, const std::vector<double>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto b1 = sub(p[1], p[0]), b2 = sub(p[2], p[1]), b3 = sub(p[3], p[2]);
    auto n1 = cross(b1, b2), n2 = cross(b2, b3);
    double len2 = std::sqrt(dot(b2, b2));
    // The dot product of the normals is proportional to the cosine, and b1 times n2 to the sine
    // divided by the length of b2. Multiplying by len2 puts both on one scale, and atan2 then
    // keeps the sign.
    double reference = std::atan2(len2 * dot(b1, n2), dot(n1, n2)) * 180.0 / M_PI;

    FarPtr a = v(p[0].x, p[0].y, p[0].z), b = v(p[1].x, p[1].y, p[1].z);
    FarPtr c = v(p[2].x, p[2].y, p[2].z), d = v(p[3].x, p[3].y, p[3].z);
    double tau = UTL_GEOM_TAU(a, b, c, d);
    EXPECT_NEAR(tau, reference, 1e-3);
    // A torsion of 0 would equal its own negative, and the mirror check below would prove nothing.
    EXPECT_NE(reference, 0.0);
    // Mirrored through the plane z = 0, the torsion changes sign.
    FarPtr am = v(p[0].x, p[0].y, -p[0].z), bm = v(p[1].x, p[1].y, -p[1].z);
    FarPtr cm = v(p[2].x, p[2].y, -p[2].z), dm = v(p[3].x, p[3].y, -p[3].z);
    EXPECT_NEAR(UTL_GEOM_TAU(am, bm, cm, dm), -tau, 1e-4);
    EXPECT_EQ(trace_total, 0);
}

TEST_F(GeometryTest, DegenerateTorsions) {
    // A case may leave several conditions, listed oldest first. With p3 equal to p4,
    // UTL_GEOM_VUNIT raises its own condition before UTL_GEOM_TAU adds the warning, so two entries
    // are expected.
    struct Case {
        const char* what;
        V p1, p2, p3, p4;
        Conditions conditions;
    } cases[] = {
        {"p2 on the line p1-p3", {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {"UTL-F-COLINEAR UTL_GEOM_TAU"}},
        {"p3 on the line p2-p4", {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {"UTL-F-COLINEAR UTL_GEOM_TAU"}},
        {"p3 equal to p4",
         {1, 0, 0},
         {0, 0, 0},
         {0, 0, 1.5f},
         {0, 0, 1.5f},
         {"UTL-F-ZERO_LENGTH_VECTOR UTL_GEOM_VUNIT", "UTL-W-SMALL_DIST UTL_GEOM_TAU"}},
        {"a first bond of 0.01", {0.01f, 0, 0}, {0, 0, 0}, {0, 0, 1.5f}, {0, 1, 1.5f}, {"UTL-W-SMALL_DIST UTL_GEOM_TAU"}},
        {"a middle bond of 0.01", {1, 0, 0}, {0, 0, 0}, {0, 0, 0.01f}, {0, 1, 0.01f}, {"UTL-W-SMALL_DIST UTL_GEOM_TAU"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        utl_error_reset();
        double tau = UTL_GEOM_TAU(v(c.p1.x, c.p1.y, c.p1.z), v(c.p2.x, c.p2.y, c.p2.z), v(c.p3.x, c.p3.y, c.p3.z),
                                  v(c.p4.x, c.p4.y, c.p4.z));
        // 0 is also a valid torsion, that of p1 and p4 on the same side of the middle bond, so
        // callers have to look at the pending conditions as well.
        EXPECT_EQ(tau, 0.0);
        EXPECT_EQ(pending(), c.conditions);
    }

    // A bond a little longer than 0.01 is measured.
    utl_error_reset();
    // The middle bond is 0.0101 here against 0.01 in the last case above, which places the limit
    // between the two.
    EXPECT_EQ(UTL_GEOM_TAU(v(1, 0, 0), v(0, 0, 0), v(0, 0, 0.0101f), v(0, 1, 0.0101f)), 90.0);
    EXPECT_EQ(trace_total, 0);
}

TEST_F(GeometryTest, WarningsStayPendingUntilTheNextReport) {
    EXPECT_EQ(UTL_GEOM_THETA(v(1, 1, 1), v(1, 1, 1), v(0, 0, 0)), 0.0);
    EXPECT_EQ(UTL_GEOM_DIST(v(0, 0, 0), v(0, 3, 4)), 5.0);  // successful work between
    // Taking the communication area away makes the next query fail, which puts a second condition
    // on top of the warning that survived the successful distance.
    host.state().has_comm_area = false;
    host.write_records();
    EXPECT_EQ(PC_GET_COMM_PTR(&comm_ptr), 0);
    // The name joins the newest condition only, so MEASURE appears under NO_COMMPTR and not under
    // SMALL_DIST.
    UTL_ERROR_ADD_TRACE("MEASURE");
    UTL_ERROR_REPORT();
    // Conditions print oldest first. The "Traceback:" heading stands before the first name of the
    // whole report, and later names are indented twelve spaces to line up beneath it.
    EXPECT_EQ(host.shown_texts(), (std::vector<std::string>{
                                      "\nPC-UTL-W-SMALL_DIST\n",
                                      "ANGLE DEFINED WITH NEAR ZERO LENGTH VECTOR.",
                                      "\n",
                                      "Traceback:  UTL_GEOM_THETA\n",
                                      "\nPC-GENERIC-F-NO_COMMPTR\n",
                                      "UNABLE TO ACCESS APPLICATION AREA OF MEMORY",
                                      "\n",
                                      "            PC_GET_COMM_PTR\n",
                                      "            MEASURE\n",
                                  }));
}

// Each rounding point shows in the printed result: these coordinates (four decimals, as a
// molecule file gives them) print the digits below only when that one value is rounded to
// float32 where the routine rounds it; the same sum, product or constant kept in double
// prints the other digits. Found by a search over random points of a reference with each
// rounding point switchable.
TEST_F(GeometryTest, EveryRoundingPointShowsInThePrintedDigits) {
    struct Case {
        const char* what;
        int points;  // 2: distance, 3: bond angle, 4: torsion
        // Each set of points puts the result almost halfway between two printed values. The first
        // distance is close to 4.7575, so a tiny rounding difference decides between 4.757 and
        // 4.758.
        V p[4];
        const char* printed;
        const char* unrounded;  // printed when that one value is kept in double
    } cases[] = {
        {"squares of the differences in the distance", 2,
         {{-0.2326f, -0.8065f, 2.3958f}, {1.5870f, 0.8732f, -1.6664f}}, "4.757", "4.758"},
        {"products of the arms in the bond angle", 3,
         {{0.8858f, 2.4879f, -1.8505f}, {-0.4414f, -2.0531f, 2.5996f}, {2.1089f, 0.0177f, 2.3263f}}, "49.2", "49.1"},
        {"cosine of the bond angle", 3,
         {{-1.8235f, -1.9272f, -2.9847f}, {1.1941f, 0.3486f, 2.9350f}, {-1.1085f, -1.4979f, -1.7343f}}, "0.9", "1.0"},
        {"float constant of the torsion", 4,
         {{-1.6275f, 0.6470f, 2.1045f}, {0.7924f, -1.4526f, -1.6463f}, {1.3239f, 2.3162f, 2.6781f},
          {-2.4000f, -0.0726f, -0.8857f}},
         "-26.8", "-26.7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FarPtr p[4];
        // Only the first c.points entries are placed in PC memory. The rest of p stays unset, and
        // the routine chosen below does not receive it.
        for (int i = 0; i < c.points; ++i) p[i] = v(c.p[i].x, c.p[i].y, c.p[i].z);
        double value = c.points == 2   ? UTL_GEOM_DIST(p[0], p[1])
                       : c.points == 3 ? UTL_GEOM_THETA(p[0], p[1], p[2])
                                       : UTL_GEOM_TAU(p[0], p[1], p[2], p[3]);
        // As the measurement report prints it: rounded to float32, then to its decimals.
        char printed[32];
        // Distances print with three decimals and angles with one. The step through float is part
        // of what is checked, since it can itself move a value across a printing boundary.
        std::snprintf(printed, sizeof printed, c.points == 2 ? "%.3f" : "%.1f", double(float(value)));
        EXPECT_STREQ(printed, c.printed) << "kept in double it would print " << c.unrounded;
    }
    EXPECT_EQ(trace_total, 0);
}
