// Vector geometry. The results must match the measurements single precision gives, digit for
// digit, so every value is rounded to float32 exactly where the routine rounds it (each
// static_cast<float> below) and kept in double everywhere else. This relies on SSE arithmetic
// (x86-64) without -ffast-math: no extended intermediate precision, no contraction.
#include "foundation/geometry.h"

#include <cmath>

#include "foundation/error_stack.h"
#include "foundation/messages.h"

using pc::FarPtr;

namespace {

struct Vec {
    float x, y, z;
};

Vec load(FarPtr p) { return {pc::peek_f32(p), pc::peek_f32(p + 4), pc::peek_f32(p + 8)}; }

void store(FarPtr p, const Vec& v) {
    pc::poke_f32(p, v.x);
    pc::poke_f32(p + 4, v.y);
    pc::poke_f32(p + 8, v.z);
}

float diff(float a, float b) { return static_cast<float>(double(a) - double(b)); }
float product(double a, double b) { return static_cast<float>(a * b); }

// Strictly between 0.9999 and 1.0001 in magnitude, on either side: the vectors are parallel or
// antiparallel for all practical purposes.
bool near_plus_one(float c) { return c > COS_LIMIT_LOW && c < COS_LIMIT_HIGH; }
bool near_minus_one(float c) { return c > -COS_LIMIT_HIGH && c < -COS_LIMIT_LOW; }
bool near_parallel(float c) { return near_plus_one(c) || near_minus_one(c); }

}  // namespace

double UTL_GEOM_DIST2(FarPtr p, FarPtr q) {
    Vec a = load(p), b = load(q);
    float dx = diff(a.x, b.x), dy = diff(a.y, b.y), dz = diff(a.z, b.z);
    float sx = product(dx, dx), sy = product(dy, dy), sz = product(dz, dz);
    return static_cast<float>((double(sx) + double(sy)) + double(sz));
}

double UTL_GEOM_DIST(FarPtr p, FarPtr q) {
    float s = static_cast<float>(UTL_GEOM_DIST2(p, q));
    return static_cast<float>(std::sqrt(double(s)));
}

double UTL_GEOM_DOT(FarPtr p, FarPtr q) {
    Vec a = load(p), b = load(q);
    float px = product(a.x, b.x), py = product(a.y, b.y), pz = product(a.z, b.z);
    return static_cast<float>((double(px) + double(py)) + double(pz));
}

double UTL_GEOM_CROSS(FarPtr p, FarPtr q, FarPtr out) {
    Vec a = load(p), b = load(q);  // both read before out is written: out may be p or q
    Vec c;
    c.x = diff(product(a.y, b.z), product(a.z, b.y));
    c.y = diff(product(a.z, b.x), product(a.x, b.z));
    c.z = diff(product(a.x, b.y), product(a.y, b.x));
    store(out, c);
    return UTL_GEOM_LENGTH(out);
}

double UTL_GEOM_LENGTH(FarPtr w) {
    Vec v = load(w);
    double x = v.x, y = v.y, z = v.z;
    return std::sqrt((y * y + z * z) + x * x);
}

double UTL_GEOM_VNORM(FarPtr w, FarPtr out) {
    float len = static_cast<float>(UTL_GEOM_LENGTH(w));
    Vec v = load(w);
    Vec n{0, 0, 0};
    if (len > 0.0f) {
        n.x = static_cast<float>(double(v.x) / double(len));
        n.y = static_cast<float>(double(v.y) / double(len));
        n.z = static_cast<float>(double(v.z) / double(len));
    } else {
        UTL_ERROR_RAISE(LIB_PC, FAC_UTL, SEV_FATAL, ZERO_LENGTH_VECTOR, "UTL_GEOM_VNORM");
    }
    store(out, n);
    return len;
}

double UTL_GEOM_VUNIT(FarPtr p, FarPtr q, FarPtr out) {
    float d = static_cast<float>(UTL_GEOM_DIST(p, q));
    Vec a = load(p), b = load(q);
    Vec u{0, 0, 0};
    if (d != 0.0f) {
        u.x = static_cast<float>(double(diff(b.x, a.x)) / double(d));
        u.y = static_cast<float>(double(diff(b.y, a.y)) / double(d));
        u.z = static_cast<float>(double(diff(b.z, a.z)) / double(d));
    } else {
        UTL_ERROR_RAISE(LIB_PC, FAC_UTL, SEV_FATAL, ZERO_LENGTH_VECTOR, "UTL_GEOM_VUNIT");
    }
    store(out, u);
    return d;
}

double UTL_GEOM_THETA(FarPtr p1, FarPtr p2, FarPtr p3) {
    float d1 = static_cast<float>(UTL_GEOM_DIST(p2, p1));
    float d2 = static_cast<float>(UTL_GEOM_DIST(p2, p3));
    if (d1 < THETA_MIN_DIST || d2 < THETA_MIN_DIST) {
        UTL_ERROR_RAISE(LIB_PC, FAC_UTL, SEV_WARNING, SMALL_DIST, "UTL_GEOM_THETA");
        return 0.0;
    }
    Vec a = load(p1), b = load(p2), c = load(p3);
    const float arm1[3] = {diff(a.x, b.x), diff(a.y, b.y), diff(a.z, b.z)};
    const float arm2[3] = {diff(c.x, b.x), diff(c.y, b.y), diff(c.z, b.z)};
    float s = 0.0f;
    for (int i = 0; i < 3; ++i) s = static_cast<float>(double(s) + double(product(arm1[i], arm2[i])));
    float cosine = static_cast<float>(double(s) / (double(d1) * double(d2)));
    // Three atoms on a straight line can round the cosine just past 1 or -1, where the arc
    // cosine has no value; the nearest bound gives the straight angle it stands for.
    if (cosine > 1.0f) cosine = 1.0f;
    if (cosine < -1.0f) cosine = -1.0f;
    return std::acos(double(cosine)) * DEG_PER_RAD;
}

double UTL_GEOM_TAU(FarPtr p1, FarPtr p2, FarPtr p3, FarPtr p4) {
    pc::StackFrame frame;
    FarPtr u1 = frame.push(12), u2 = frame.push(12), u3 = frame.push(12);
    FarPtr na = frame.push(12), nb = frame.push(12), m = frame.push(12);

    const FarPtr from[3] = {p1, p2, p3}, to[3] = {p2, p3, p4}, unit[3] = {u1, u2, u3};
    for (int i = 0; i < 3; ++i) {
        float r = static_cast<float>(UTL_GEOM_VUNIT(from[i], to[i], unit[i]));
        if (!(r > TAU_MIN_DIST)) {
            UTL_ERROR_RAISE(LIB_PC, FAC_UTL, SEV_WARNING, SMALL_DIST, "UTL_GEOM_TAU");
            return 0.0;
        }
    }

    float c1 = static_cast<float>(UTL_GEOM_DOT(u1, u2));
    float c2 = static_cast<float>(UTL_GEOM_DOT(u2, u3));
    if (near_parallel(c1) || near_parallel(c2)) {
        UTL_ERROR_RAISE(LIB_PC, FAC_UTL, SEV_FATAL, COLINEAR, "UTL_GEOM_TAU");
        return 0.0;
    }

    UTL_GEOM_CROSS(u1, u2, na);
    UTL_GEOM_CROSS(u2, u3, nb);
    UTL_GEOM_VNORM(na, na);
    UTL_GEOM_VNORM(nb, nb);

    // The planes are parallel: cis or trans, with no sine to give a sign.
    float ct = static_cast<float>(UTL_GEOM_DOT(na, nb));
    if (near_minus_one(ct)) return 180.0;
    if (near_plus_one(ct)) return 0.0;

    // m lies along the middle bond; its direction against u2 gives the sine its sign.
    UTL_GEOM_CROSS(na, nb, m);
    float st = static_cast<float>(UTL_GEOM_VNORM(m, m));
    st = static_cast<float>(UTL_GEOM_DOT(m, u2) * double(st));

    float t = static_cast<float>(std::atan2(double(st), double(ct)));
    return static_cast<float>(double(DEG_PER_RAD_F) * double(t));
}
