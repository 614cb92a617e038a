// Q30 arithmetic with the rounding of the 16-bit original: ones' complement magnitudes, three
// partial products, and terms dropped to 16 bits where the routines say so. All sums wrap.
#include "spacefill/fixed_point.h"

#include <cstring>

namespace {

uint16_t high_word(int32_t v) { return uint16_t(uint32_t(v) >> 16); }

int16_t wrap16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

}  // namespace

int32_t stored_element(const rec::PC_TRANSFORM& t, int row, int col) {
    int e = 3 * row + col;
    return int32_t(uint32_t(t.matrix_words[2 * e]) << 16 | t.matrix_words[2 * e + 1]);
}

void set_stored_element(rec::PC_TRANSFORM& t, int row, int col, int32_t value) {
    int e = 3 * row + col;
    t.matrix_words[2 * e] = high_word(value);
    t.matrix_words[2 * e + 1] = uint16_t(uint32_t(value));
}

int32_t native_element(const rec::PC_TRANSFORM& t, int row, int col) {
    int e = 3 * row + col;
    return int32_t(uint32_t(t.matrix_words[2 * e + 1]) << 16 | t.matrix_words[2 * e]);
}

int32_t fx_mul(int32_t a, int32_t b) {
    bool negative = false;
    uint32_t ua = uint32_t(a), ub = uint32_t(b);
    // The ones' complement takes a magnitude one unit smaller than the exact one.
    if (ua & 0x80000000u) {
        negative = !negative;
        ua = ~ua;
    }
    if (ub & 0x80000000u) {
        negative = !negative;
        ub = ~ub;
    }
    uint32_t ah = ua >> 16, al = ua & 0xFFFF;
    uint32_t bh = ub >> 16, bl = ub & 0xFFFF;
    uint32_t m = ah * bh + ((ah * bl + al * bh) >> 16);
    if (negative) m = ~m;
    return int32_t(m << 2);
}

void fx_point_hi(const rec::PC_TRANSFORM& A, const int16_t p[3], int16_t out[3]) {
    for (int j = 0; j < 3; ++j) {
        uint16_t sum = uint16_t(A.translation[j]);
        for (int k = 0; k < 3; ++k) {
            int32_t h = int16_t(high_word(stored_element(A, k, j)));  // a Q14 value
            uint32_t product = uint32_t(h * int32_t(p[k]));
            sum = uint16_t(sum + uint16_t((product << 2) >> 16));
        }
        out[j] = int16_t(sum);
    }
}

void fx_compose(const rec::PC_TRANSFORM& A, const rec::PC_TRANSFORM& B, rec::PC_TRANSFORM& R) {
    // The work area: R may be A or B, so the product is built apart and copied in at the end.
    rec::PC_TRANSFORM work;
    std::memcpy(&work, &R, sizeof work);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            uint32_t sum = 0;
            for (int k = 0; k < 3; ++k) sum += uint32_t(fx_mul(stored_element(A, k, j), stored_element(B, i, k)));
            set_stored_element(work, i, j, int32_t(sum));
        }
    }
    fx_point_hi(A, B.translation, work.translation);
    std::memcpy(&R, &work, 42);  // bytes 42-47 of R stay as they were
}

void to_native_order(rec::PC_TRANSFORM& t) {
    for (int e = 0; e < 9; ++e) {
        uint16_t w = t.matrix_words[2 * e];
        t.matrix_words[2 * e] = t.matrix_words[2 * e + 1];
        t.matrix_words[2 * e + 1] = w;
    }
}

void copy_transform(const rec::PC_TRANSFORM& from, rec::PC_TRANSFORM& to) { std::memcpy(&to, &from, sizeof to); }

void transform_point(const rec::PC_TRANSFORM& native, const int16_t p[3], int16_t out[3]) {
    for (int j = 0; j < 3; ++j) {
        uint32_t sum = 0;
        for (int k = 0; k < 3; ++k) {
            int32_t e = native_element(native, k, j) >> 14;  // Q16, rounded toward minus infinity
            sum += uint32_t(int64_t(e) * p[k]);              // low 32 bits of the product
        }
        out[j] = wrap16(int32_t(uint16_t(sum >> 16)) + native.translation[j]);
    }
}
