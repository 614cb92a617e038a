// Transforms in the records' form (Q30, high word first), the default window, and the choice
// of a window scale that makes the molecules fill the window.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/core/host.h"

namespace host {

constexpr double Q30_ONE = 1073741824.0;

int32_t transform_element(const rec::PC_TRANSFORM& t, int row, int col) {
    int i = 3 * row + col;
    uint32_t stored = uint32_t(t.matrix_words[2 * i]) | uint32_t(t.matrix_words[2 * i + 1]) << 16;
    return int32_t(rec::swap_words(stored));
}

void set_transform_element(rec::PC_TRANSFORM& t, int row, int col, int32_t q30) {
    int i = 3 * row + col;
    uint32_t v = uint32_t(q30);
    t.matrix_words[2 * i] = uint16_t(v >> 16);  // high word first
    t.matrix_words[2 * i + 1] = uint16_t(v);
}

rec::PC_TRANSFORM make_transform(const double m[3][3], const int16_t t[3]) {
    rec::PC_TRANSFORM out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double q = std::nearbyint(m[r][c] * Q30_ONE);
            // Callers refuse angles that are not numbers; none may reach the integer conversion.
            if (std::isnan(q)) throw std::domain_error("a transform element is not a number");
            q = std::clamp(q, -2.0 * Q30_ONE, 2.0 * Q30_ONE - 1.0);
            set_transform_element(out, r, c, int32_t(q));
        }
    }
    for (int k = 0; k < 3; ++k) out.translation[k] = t[k];
    return out;
}

rec::PC_TRANSFORM identity_transform() {
    const double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int16_t t[3] = {0, 0, 0};
    return make_transform(m, t);
}

rec::PC_WINDOW default_window() {
    rec::PC_WINDOW w{};
    w.first_line = 0;
    w.end_line = 350;
    w.left_x = 0;
    w.right_x = 639;
    w.frame_flag = 1;
    w.visible = 1;
    w.image_mode = 1;
    w.image_offset = 0;
    w.scale = 0;
    return w;
}

namespace {

// Point through a transform in floating point (p' = p M + T), world units.
void apply(const rec::PC_TRANSFORM& t, const double p[3], double out[3]) {
    for (int c = 0; c < 3; ++c) {
        double s = t.translation[c];
        for (int r = 0; r < 3; ++r) s += p[r] * transform_element(t, r, c) / Q30_ONE;
        out[c] = s;
    }
}

}  // namespace

void fit_window(HostState& state) {
    auto& w = state.window;
    bool pair = w.image_mode == 2 || w.image_mode == 4;
    double half_width = (w.right_x - w.left_x) / 2.0 - 2.0;
    double half_height = (w.end_line - w.first_line) / 2.0 - 2.0;
    if (pair) {
        if (w.image_offset == 0) w.image_offset = int16_t((w.right_x - w.left_x) / 4);
        half_width = std::min(half_width / 2.0, double(w.image_offset)) - 2.0;
    }
    if (half_width < 1 || half_height < 1) return;

    // The views of the two images: the window's own, and the turn of the second image.
    const double c3 = std::cos(3.0 * M_PI / 180.0), s3 = std::sin(3.0 * M_PI / 180.0);
    double extent_x = 1.0, extent_y = 1.0;  // world units from the window centre
    for (const auto& m : state.molecules) {
        for (const auto& a : m.atoms) {
            double p[3] = {a.x * 400.0, a.y * 400.0, a.z * 400.0}, q[3], v[3];
            apply(m.transform, p, q);
            apply(state.window_transform, q, v);
            double r = 0;
            if (a.type >= 1 && size_t(a.type) <= state.atom_types.size()) r = state.atom_types[a.type - 1].radius * 400.0;
            double xs[2] = {v[0], v[0]};
            if (w.image_mode == 2) {
                xs[0] = c3 * v[0] + s3 * v[2];
                xs[1] = c3 * v[0] - s3 * v[2];
            } else if (w.image_mode == 4) {
                xs[1] = v[2];
            }
            extent_x = std::max({extent_x, std::fabs(xs[0]) + r, std::fabs(xs[1]) + r});
            extent_y = std::max(extent_y, std::fabs(v[1]) + r);
        }
    }
    // pixels = world x scale x 210 / 2^18 across, lines = world x scale x 158 / 2^18 up.
    double by_x = half_width * 262144.0 / (210.0 * extent_x);
    double by_y = half_height * 262144.0 / (158.0 * extent_y);
    w.scale = int32_t(std::max(1.0, std::floor(std::min(by_x, by_y))));
}

}  // namespace host
