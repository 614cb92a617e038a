// Q30 multiplication, composition of transforms and the point transforms of the scene, on the
// worked values of the arithmetic and against exact products.
#include <gtest/gtest.h>

#include <random>

#include "host/core/host.h"
#include "spacefill/fixed_point.h"
#include "spacefill/render.h"

namespace {

constexpr int32_t ONE = 0x40000000;
constexpr int32_t MINUS_ONE = int32_t(0xC0000000);

rec::PC_TRANSFORM zero_transform() { return rec::PC_TRANSFORM{}; }

TEST(FixedPoint, ProductsOfTheWorkedValues) {
    struct Case {
        int32_t a, b, product;
    } cases[] = {
        {ONE, ONE, ONE},
        {ONE, MINUS_ONE, MINUS_ONE},          // magnitude 3FFFFFFFh, m 0FFFFFFFh, complement, shift
        {MINUS_ONE, ONE, MINUS_ONE},
        {MINUS_ONE, MINUS_ONE, 0x3FFFFFF8},   // not 1.0
        {MINUS_ONE, 0, int32_t(0xFFFFFFFC)},  // -4 units, not 0
        {0, MINUS_ONE, int32_t(0xFFFFFFFC)},
        {0xFFFF, 0xFFFF, 0},                  // only the dropped low x low product would count
        {0x12345, 0x10000, 0x4},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " x " << c.b);
        EXPECT_EQ(fx_mul(c.a, c.b), c.product);
    }
}

// Over the whole Q30 range the product stays within a few units of the exact one and keeps its
// two lowest bits clear.
TEST(FixedPoint, ProductsStayNearTheExactProduct) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 200000; ++i) {
        int32_t a = any(gen), b = any(gen);
        int64_t exact = (int64_t(a) * b) >> 30;  // floor
        int32_t got = fx_mul(a, b);
        ASSERT_EQ(got & 3, 0);
        // Only results that fit 32 bits can be compared; products beyond 2.0 wrap.
        if (exact < INT32_MIN / 2 || exact > INT32_MAX / 2) continue;
        ASSERT_LE(std::abs(int64_t(got) - exact), 16) << std::hex << a << " x " << b;
    }
}

TEST(FixedPoint, SideTurnAfterIdentity) {
    rec::PC_TRANSFORM r = zero_transform();
    fx_compose(side_turn, host::identity_transform(), r);
    EXPECT_EQ(stored_element(r, 0, 2), MINUS_ONE);
    EXPECT_EQ(stored_element(r, 1, 1), ONE);
    EXPECT_EQ(stored_element(r, 2, 0), ONE);
    EXPECT_EQ(stored_element(r, 1, 2), -4);
    EXPECT_EQ(stored_element(r, 2, 2), -4);
    EXPECT_EQ(stored_element(r, 0, 0), 0);

    to_native_order(r);
    const int16_t p[3] = {1000, 0, 0};
    int16_t q[3];
    transform_point(r, p, q);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], -1000);
}

TEST(FixedPoint, TranslationIsPushedThroughTheFirstRecord) {
    rec::PC_TRANSFORM a = zero_transform(), b = host::identity_transform(), r = zero_transform();
    set_stored_element(a, 0, 1, ONE);
    set_stored_element(a, 1, 0, ONE);
    set_stored_element(a, 2, 2, ONE);
    a.translation[0] = 7;
    a.translation[1] = -3;
    a.translation[2] = 11;
    b.translation[0] = 400;
    for (int i = 0; i < 6; ++i) r.unused[i] = uint8_t(0xA0 + i);
    fx_compose(a, b, r);
    EXPECT_EQ(r.translation[0], 0 + 7);
    EXPECT_EQ(r.translation[1], 400 - 3);
    EXPECT_EQ(r.translation[2], 0 + 11);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.unused[i], 0xA0 + i) << "bytes 42-47 are not written";
}

// fx_point_hi rounds each term down on its own, transform_point rounds the sum once.
TEST(FixedPoint, TheTwoPointTransformsRoundDifferently) {
    rec::PC_TRANSFORM t = zero_transform();
    for (int k = 0; k < 3; ++k) set_stored_element(t, k, 0, 0x20000000);  // 0.5 in every row of column 0
    const int16_t p[3] = {1, 1, 1};
    int16_t hi[3], native[3];
    fx_point_hi(t, p, hi);
    rec::PC_TRANSFORM n = t;
    to_native_order(n);
    transform_point(n, p, native);
    EXPECT_EQ(hi[0], 0);      // 0 + 0 + 0
    EXPECT_EQ(native[0], 1);  // floor(1.5)
}

TEST(FixedPoint, NativeOrderSwapsTheWordsOfEachElement) {
    rec::PC_TRANSFORM t = zero_transform();
    t.matrix_words[0] = 0x4000;  // stored bytes 00 40 00 00: 1.0
    t.matrix_words[1] = 0x0000;
    t.translation[2] = -5;
    EXPECT_EQ(stored_element(t, 0, 0), ONE);
    to_native_order(t);
    EXPECT_EQ(native_element(t, 0, 0), ONE);
    EXPECT_EQ(t.translation[2], -5);
}

TEST(FixedPoint, StereoTurnsAreThreeDegreesEachWay) {
    rec::PC_TRANSFORM one = stereo_turn_1, two = stereo_turn_2;
    to_native_order(one);
    to_native_order(two);
    const int16_t p[3] = {0, 0, 4000};
    int16_t a[3], b[3];
    transform_point(one, p, a);
    transform_point(two, p, b);
    // sin 3 x 4000 = 209.3, cos 3 x 4000 = 3994.5
    EXPECT_EQ(a[0], 209);
    EXPECT_EQ(b[0], -210);
    EXPECT_EQ(a[2], 3994);
    EXPECT_EQ(b[2], 3994);
}

}  // namespace
