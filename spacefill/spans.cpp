// Scan-line span building: the spheres that cross a line are traced with integer circle walks
// (an outline walk finds the chords on the line, a depth walk gives the front surface along
// each chord) and merged by depth into line_colour, with outline marks where visible parts of
// a sphere begin and end.
//
// The outline walk of a radius and the depth walk of a half-width do not depend on where the
// sphere stands, so both are kept once per value: the chords that a walk offers for each row
// offset, in the order the walk offers them, and the depths those chords leave together at
// each column. A line then costs only the columns its chords cover, merged several at a time.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "spacefill/render.h"
#include "spacefill/render_internal.h"

namespace {

constexpr int16_t ROW_SENTINEL = -999;
constexpr int32_t VERTICAL_SCALE = 158;
constexpr int32_t HORIZONTAL_SCALE = 210;
// Radii and half-widths from this value up are walked afresh each time instead of being kept.
constexpr int KEPT_WALKS = 1024;

std::array<int16_t, ROW_STORAGE> sphere_depth_row = filled_row<int16_t, ROW_STORAGE>(EMPTY_DEPTH);

int16_t wrap16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

// A horizontal distance in scan lines: the 210 : 158 pixel ratio of the projection.
int16_t scaled(int16_t a) { return int16_t(int32_t(a) * VERTICAL_SCALE / HORIZONTAL_SCALE); }

// The midpoint walk of a sphere's outline. chord(e, h) is called for each chord the walk
// offers, in order: e is the row offset (0 or more; the chord stands at +e and, unless e is 0,
// at -e), h its half-width.
template <class Chord>
void outline_walk(int16_t r, Chord chord) {
    int16_t k = 0, j = r;
    int16_t f = scaled(r), g = ROW_SENTINEL;
    int16_t l = 0, m = ROW_SENTINEL;
    int16_t d = wrap16(3 - 2 * int32_t(r));
    while (k < j) {
        if (l != m) chord(l, j);  // the widest chord of a new scaled row
        m = l;
        if (d < 0) {
            d = wrap16(d + 4 * int32_t(k) + 6);
            k = wrap16(k + 1);
            l = scaled(k);
        } else {
            if (f != g) chord(f, k);  // the k reached on this j, once per scaled value
            g = f;
            d = wrap16(d + 4 * (int32_t(k) - j) + 10);
            k = wrap16(k + 1);
            j = wrap16(j - 1);
            l = scaled(k);
            f = scaled(j);
        }
    }
    if (k == j) chord(f, k);
}

// The depth walk of a chord of half-width h: put(dx, dz) in the order of the walk. Its
// d < 0 step adds 2i + 6, which gives the chord its flatter-than-circular profile.
template <class Put>
void depth_walk(int16_t h, Put put) {
    int16_t i = 0, j = h;
    int16_t d = wrap16(3 - 2 * int32_t(h));
    while (i < j) {
        put(i, j);
        put(j, i);
        put(wrap16(-i), j);
        put(wrap16(-j), i);
        if (d < 0) {
            d = wrap16(d + 2 * int32_t(i) + 6);
            i = wrap16(i + 1);
        } else {
            d = wrap16(d + 4 * (int32_t(i) - j) + 10);
            i = wrap16(i + 1);
            j = wrap16(j - 1);
        }
    }
    if (i == j) {
        put(i, j);
        put(wrap16(-i), j);
    }
}

// The depth each column of a chord is left with: dz[h + dx] for dx = -h .. h (and fifteen
// entries after it that the merge may read but never uses).
struct chord_profile {
    bool made = false;
    std::vector<int16_t> dz;
};

// The chords of one radius, grouped by row offset, each group in walk order. Each row offset
// also has the depths its chords leave together: the chords all stand on the sphere's centre,
// so the widest covers every column of the others, and a later chord overwrites an earlier
// one where they overlap. A row of one chord shares that chord's profile.
struct outline_row {
    uint32_t first, end;           // the row's chords: widths[first .. end)
    int16_t width;                 // the widest of them
    const int16_t* profile;        // dz[width + dx] for dx = -width .. width, as for one chord
    std::vector<int16_t> own;      // the profile of a row of several chords
};

struct outline_chords {
    bool made = false;
    int16_t max_offset = -1;
    std::vector<outline_row> rows;  // by row offset 0 .. max_offset
    std::vector<int16_t> widths;
};

std::vector<outline_chords> kept_outlines(KEPT_WALKS);
std::vector<chord_profile> kept_profiles(KEPT_WALKS);

[[gnu::noinline]] void make_profile(chord_profile& p, int16_t h) {
    p.dz.assign(size_t(2 * h + 1 + 15), 0);  // fifteen more for the sixteen-column merge
    depth_walk(h, [&](int16_t dx, int16_t dz) { p.dz[size_t(h + dx)] = dz; });  // the last put wins
    p.made = true;
}

inline const chord_profile& profile_of(int16_t h) {
    chord_profile& p = kept_profiles[size_t(h)];
    if (!p.made) make_profile(p, h);
    return p;
}

[[gnu::noinline]] void make_outline(outline_chords& o, int16_t r) {
    std::vector<std::pair<int16_t, int16_t>> offered;
    outline_walk(r, [&](int16_t e, int16_t h) { offered.emplace_back(e, h); });
    for (auto& c : offered) o.max_offset = std::max(o.max_offset, c.first);
    std::vector<uint32_t> first(size_t(o.max_offset + 2), 0);
    for (auto& c : offered) ++first[size_t(c.first) + 1];
    for (size_t e = 1; e < first.size(); ++e) first[e] += first[e - 1];
    o.widths.resize(offered.size());
    std::vector<uint32_t> at(first.begin(), first.end() - 1);
    for (auto& c : offered) o.widths[at[size_t(c.first)]++] = c.second;  // stable: walk order kept
    o.rows.resize(size_t(o.max_offset + 1));
    for (size_t e = 0; e < o.rows.size(); ++e) {
        outline_row& row = o.rows[e];
        row.first = first[e];
        row.end = first[e + 1];
        row.width = 0;
        row.profile = nullptr;
        if (row.end == row.first) continue;  // no chord on this row offset
        for (uint32_t c = row.first; c < row.end; ++c) row.width = std::max(row.width, o.widths[c]);  // 0 .. r
        if (row.end == row.first + 1) {
            row.profile = profile_of(row.width).dz.data();
            continue;
        }
        // The chords' puts in walk order, the last one at a column winning, as they land in
        // sphere_depth one after another.
        const int16_t w = row.width;
        row.own.assign(size_t(2 * w + 1 + 15), 0);  // fifteen more for the sixteen-column merge
        for (uint32_t c = row.first; c < row.end; ++c) {
            depth_walk(o.widths[c], [&](int16_t dx, int16_t dz) { row.own[size_t(w + dx)] = dz; });
        }
        row.profile = row.own.data();
    }
    o.made = true;
}

inline const outline_chords& outline_of(int16_t r) {
    outline_chords& o = kept_outlines[size_t(r)];
    if (!o.made) make_outline(o, r);
    return o;
}

// The sphere being traced on the current line: its centre and the columns its chords wrote.
struct traced_sphere {
    int16_t x, z;
    int16_t left, right;  // clamped window columns, inclusive: where a put may land
    int16_t lowest, highest;  // columns written so far; lowest > highest when none
};

inline void put(traced_sphere& s, int16_t column, int16_t depth) {
    if (column < s.left || column > s.right) return;
    sphere_depth_row[size_t(row_index(column))] = depth;
    s.lowest = std::min(s.lowest, column);
    s.highest = std::max(s.highest, column);
}

// depth_chord: one chord of the sphere into sphere_depth; a later chord overwrites an earlier
// one where they overlap.
void depth_chord(traced_sphere& s, int16_t h) {
    if (h < 0 || h >= KEPT_WALKS || int32_t(s.x) - h < INT16_MIN || int32_t(s.x) + h > INT16_MAX) {
        depth_walk(h, [&](int16_t dx, int16_t dz) { put(s, wrap16(s.x + dx), wrap16(s.z + dz)); });
        return;
    }
    const chord_profile& p = profile_of(h);
    int32_t from = std::max<int32_t>(s.x - h, s.left), to = std::min<int32_t>(s.x + h, s.right);
    if (from > to) return;
    const int16_t* dz = p.dz.data() + (from - (s.x - h));
    int16_t* depth = sphere_depth_row.data() + row_index(from);
    for (int32_t c = from; c <= to; ++c) *depth++ = wrap16(s.z + *dz++);
    s.lowest = std::min<int16_t>(s.lowest, int16_t(from));
    s.highest = std::max<int16_t>(s.highest, int16_t(to));
}

// merge_sphere_line: every column where the traced sphere is nearer than the line takes its
// colour; the column left of its first visible column and its last visible (or tied) column
// become marks. The sphere's depth at column c is src[c - from] + add (16-bit), EMPTY_DEPTH
// where it has none; the columns from..to hold all the columns it has.
//
// The left mark goes on the column before the first nearer column that has a window column
// left of it; that column lies before the nearer one and nothing after it writes there, so the
// mark can be put once the pass is done. A pass gives three columns: the first it changed
// (nearer or tied), the first nearer one with a window column left of it, the last it changed.
constexpr int32_t NO_COLUMN = INT32_MAX;
constexpr int32_t NO_LAST_COLUMN = INT32_MIN;

inline void put_marks(int32_t first_shown, int32_t marked_after, int32_t last_shown) {
    if (last_shown == NO_LAST_COLUMN) return;
    uint8_t* colour = line_colour_row.data() + 1;
    int32_t touched = first_shown;  // the leftmost column of the line this sphere changed
    if (marked_after != NO_COLUMN) {
        const int16_t left_edge = int16_t(marked_after - 1);
        colour[left_edge] = OUTLINE_MARK;
        line_min_x = std::min(line_min_x, left_edge);
        touched = std::min<int32_t>(touched, left_edge);
    }
    colour[last_shown] = OUTLINE_MARK;
    line_max_x = std::max(line_max_x, int16_t(last_shown));
    // A sphere whose first visible column is the window's left column has no mark left of it;
    // the line still reaches down to that column, so that the output clears it.
    line_min_x = std::min(line_min_x, int16_t(touched));
}

// The columns one at a time, as the rules read. This is the merge's definition; the lanes
// below must give exactly what it gives.
void merge_columns_scalar(int16_t from, int16_t to, int16_t left, uint8_t col, const int16_t* src, int16_t add) {
    int16_t* line_depth = line_depth_row.data() + 1;  // column c at [c], c from -1
    uint8_t* colour = line_colour_row.data() + 1;
    int32_t first_shown = NO_COLUMN, marked_after = NO_COLUMN, last_shown = NO_LAST_COLUMN;
    for (int32_t c = from; c <= to; ++c) {
        const int16_t depth = wrap16(int32_t(src[c - from]) + add);
        if (depth == EMPTY_DEPTH) continue;
        if (depth > line_depth[c]) {
            colour[c] = col;
            line_depth[c] = depth;
            if (marked_after == NO_COLUMN && c != left) marked_after = c;  // c - 1 is a window column
        } else if (depth == line_depth[c]) {
            colour[c] = OUTLINE_MARK;
        } else {
            continue;
        }
        if (first_shown == NO_COLUMN) first_shown = c;
        last_shown = c;
    }
    put_marks(first_shown, marked_after, last_shown);
}

#if defined(__GNUC__)
// W columns at a time without branches, in the vector extensions of GCC and clang: eight in
// any x86-64 or other processor's 128-bit registers, sixteen where the processor has AVX2.
#define SPANS_HAVE_LANES 1

inline int lane_of_first(uint64_t bits, int lane_bits) { return std::countr_zero(bits) / lane_bits; }
inline int lane_of_last(uint64_t bits, int lane_bits) { return (63 - std::countl_zero(bits)) / lane_bits; }

// The vector types of W lanes (the extensions take sizes only as constants, not as template
// arguments).
template <int W>
struct lanes_of;
template <>
struct lanes_of<8> {
    using depth = int16_t __attribute__((vector_size(16)));
    using word = uint16_t __attribute__((vector_size(16)));
    using byte = int8_t __attribute__((vector_size(8)));
};
template <>
struct lanes_of<16> {
    using depth = int16_t __attribute__((vector_size(32)));
    using word = uint16_t __attribute__((vector_size(32)));
    using byte = int8_t __attribute__((vector_size(16)));
    using half = uint16_t __attribute__((vector_size(16)));
};
using mask_lanes = uint8_t __attribute__((vector_size(8)));

#if defined(__x86_64__)
// The top bit of each byte of W lanes of 16 bits (pmovmskb, eight lanes at a time): lane i in
// bits 2i and 2i + 1.
using sixteen_bytes = char __attribute__((vector_size(16)));
template <int W, class Lanes>
[[gnu::always_inline]] inline uint64_t byte_signs(const Lanes& v) {
    sixteen_bytes part[W / 8];
    std::memcpy(part, &v, sizeof v);
    uint64_t bits = 0;
    for (int i = 0; i < W / 8; ++i) bits |= uint64_t(uint32_t(__builtin_ia32_pmovmskb128(part[i]))) << (16 * i);
    return bits;
}
#endif

// Without Empty, no depth of the source can be EMPTY_DEPTH and that test is left out.
template <int W, bool Empty>
[[gnu::always_inline]] inline void merge_columns_lanes(int16_t from, int16_t to, int16_t left, uint8_t col,
                                                       const int16_t* src, int16_t add) {
    using depth_lanes = typename lanes_of<W>::depth;
    using word_lanes = typename lanes_of<W>::word;
    using byte_lanes = typename lanes_of<W>::byte;
    // The masks of one step as one 64-bit word, lane i in bits i x B .. i x B + B - 1: on x86-64
    // one bit for each byte of the masks read (B = 1 from the sixteen byte masks, 2 from the
    // eight 16-bit ones), elsewhere B = 64 / W.
#if defined(__x86_64__)
    constexpr int B = W == 16 ? 1 : 2;
#else
    constexpr int B = 64 / W;
#endif

    int16_t* line_depth = line_depth_row.data() + 1;  // column c at [c], c from -1
    uint8_t* colour = line_colour_row.data() + 1;
    int32_t first_shown = NO_COLUMN, marked_after = NO_COLUMN, last_shown = NO_LAST_COLUMN;
    const word_lanes add_lanes = word_lanes{} + uint16_t(add);
    const depth_lanes empty_lanes = depth_lanes{} + EMPTY_DEPTH;
    const byte_lanes col_lanes = byte_lanes{} + int8_t(col);
    depth_lanes lane;
    for (int i = 0; i < W; ++i) lane[i] = int16_t(i);
    for (int32_t c = from; c <= to; c += W) {
        word_lanes raw;
        depth_lanes held;
        byte_lanes old;
        std::memcpy(&raw, src + (c - from), sizeof raw);
        std::memcpy(&held, line_depth + c, sizeof held);
        std::memcpy(&old, colour + c, sizeof old);
        const depth_lanes depth = depth_lanes(raw + add_lanes);  // wraps as the 16-bit sum does
        // The last step may reach past the sphere's columns: those lanes take no part.
        depth_lanes present = lane <= int16_t(to - c);
        if (Empty) present &= depth != empty_lanes;
        const depth_lanes nearer = present & (depth > held);
        const depth_lanes tie = present & (depth == held);
        const depth_lanes kept = (depth & nearer) | (held & ~nearer);
        const byte_lanes nearer8 = __builtin_convertvector(nearer, byte_lanes);
        const byte_lanes tie8 = __builtin_convertvector(tie, byte_lanes);  // the mark is all ones
        const byte_lanes now = (col_lanes & nearer8) | tie8 | (old & ~(nearer8 | tie8));
        std::memcpy(line_depth + c, &kept, sizeof kept);
        std::memcpy(colour + c, &now, sizeof now);

        uint64_t shown_bits, nearer_bits;
#if defined(__x86_64__)
        // The top bit of every byte of the masks, in order (pmovmskb): of the sixteen byte masks
        // the colours were blended with, or of the eight 16-bit ones.
        if constexpr (W == 16) {
            const byte_lanes shown8 = nearer8 | tie8;
            shown_bits = uint32_t(__builtin_ia32_pmovmskb128(sixteen_bytes(shown8)));
            nearer_bits = uint32_t(__builtin_ia32_pmovmskb128(sixteen_bytes(nearer8)));
        } else {
            const depth_lanes shown = nearer | tie;
            shown_bits = byte_signs<W>(shown);
            nearer_bits = byte_signs<W>(nearer);
        }
#else
        // Lane i is byte (or nibble) i of the masks read as one word: little-endian order.
        if constexpr (W == 8) {
            const byte_lanes shown8 = nearer8 | tie8;
            std::memcpy(&shown_bits, &shown8, 8);
            std::memcpy(&nearer_bits, &nearer8, 8);
        } else {
            // Sixteen lanes: each lane's byte of the masks narrowed to a nibble.
            using half_lanes = typename lanes_of<W>::half;
            half_lanes shown_h, nearer_h;
            const byte_lanes shown8 = nearer8 | tie8;
            std::memcpy(&shown_h, &shown8, sizeof shown_h);
            std::memcpy(&nearer_h, &nearer8, sizeof nearer_h);
            // Two lanes a 16-bit word (lane 2i low, 2i + 1 high), each all ones or zeros: their
            // nibbles (low one of lane 2i, high one of lane 2i + 1) make one byte.
            const mask_lanes s4 = __builtin_convertvector((shown_h & 0x0F) | ((shown_h >> 8) & 0xF0), mask_lanes);
            const mask_lanes n4 = __builtin_convertvector((nearer_h & 0x0F) | ((nearer_h >> 8) & 0xF0), mask_lanes);
            std::memcpy(&shown_bits, &s4, 8);
            std::memcpy(&nearer_bits, &n4, 8);
        }
#endif
        // The three columns kept without branches (selects), since whether a step shows
        // anything is as likely as not.
        const int32_t first_here = c + lane_of_first(shown_bits, B), last_here = c + lane_of_last(shown_bits, B);
        first_shown = first_shown == NO_COLUMN && shown_bits ? first_here : first_shown;
        last_shown = shown_bits ? last_here : last_shown;
        // The window's first column has no left neighbour in it.
        nearer_bits &= c == left ? ~uint64_t((1u << B) - 1) : ~uint64_t(0);
        const int32_t nearer_here = c + lane_of_first(nearer_bits, B);
        marked_after = marked_after == NO_COLUMN && nearer_bits ? nearer_here : marked_after;
    }
    put_marks(first_shown, marked_after, last_shown);
}

void merge_8_lanes(int16_t from, int16_t to, int16_t left, uint8_t col, const int16_t* src, int16_t add, bool empty) {
    if (empty) merge_columns_lanes<8, true>(from, to, left, col, src, add);
    else merge_columns_lanes<8, false>(from, to, left, col, src, add);
}

#if defined(__x86_64__)
#define SPANS_HAVE_16_LANES 1
__attribute__((target("avx2"))) void merge_16_lanes(int16_t from, int16_t to, int16_t left, uint8_t col,
                                                    const int16_t* src, int16_t add, bool empty) {
    if (empty) merge_columns_lanes<16, true>(from, to, left, col, src, add);
    else merge_columns_lanes<16, false>(from, to, left, col, src, add);
}
bool have_16_lanes() { return __builtin_cpu_supports("avx2"); }
#endif
#endif

#ifndef SPANS_HAVE_LANES
#define SPANS_HAVE_LANES 0
#endif
#ifndef SPANS_HAVE_16_LANES
#define SPANS_HAVE_16_LANES 0
#endif

bool merge_available(int width) {
    if (std::endian::native != std::endian::little) return width == 1;
    switch (width) {
    case 1: return true;
    case 8: return SPANS_HAVE_LANES;
#if SPANS_HAVE_16_LANES
    case 16: return have_16_lanes();
#endif
    default: return false;
    }
}

int widest_merge() { return merge_available(16) ? 16 : merge_available(8) ? 8 : 1; }

int merge_width = widest_merge();

// The merge of columns from..to (from <= to). `may_be_empty`: whether some depth of the
// source can be EMPTY_DEPTH (a column no chord wrote, or a sum that wraps onto it).
inline void merge_columns(int16_t from, int16_t to, int16_t left, uint8_t col, const int16_t* src, int16_t add,
                          bool may_be_empty) {
#if SPANS_HAVE_16_LANES
    if (merge_width == 16) {
        merge_16_lanes(from, to, left, col, src, add, may_be_empty);
        return;
    }
#endif
#if SPANS_HAVE_LANES
    if (merge_width == 8) {
        merge_8_lanes(from, to, left, col, src, add, may_be_empty);
        return;
    }
#endif
    merge_columns_scalar(from, to, left, col, src, add);
}

// The merge of what the chords put into sphere_depth. Every column written is cleared, the
// window's right column included, so no depth of this line is left for a later run with a
// wider window to find.
void merge_sphere_line(traced_sphere& s, int16_t left, int16_t right, uint8_t col) {
    if (s.lowest > s.highest) return;
    int16_t* sphere_depth = sphere_depth_row.data() + 1;
    const int16_t from = std::max(s.lowest, left), to = std::min<int16_t>(s.highest, int16_t(right - 1));
    if (from <= to) merge_columns(from, to, left, col, sphere_depth + from, 0, true);
    std::fill(sphere_depth + s.lowest, sphere_depth + s.highest + 1, EMPTY_DEPTH);
}

// The merge of a row's profile, W columns at a time (1: one at a time, as the rules read).
template <int W>
[[gnu::always_inline]] inline void merge_profile(int16_t from, int16_t to, int16_t left, uint8_t col, const int16_t* src,
                                                 int16_t add, bool may_be_empty) {
#if SPANS_HAVE_LANES
    if constexpr (W > 1) {
        if (may_be_empty) merge_columns_lanes<W, true>(from, to, left, col, src, add);
        else merge_columns_lanes<W, false>(from, to, left, col, src, add);
        return;
    }
#endif
    (void)may_be_empty;
    merge_columns_scalar(from, to, left, col, src, add);
}

template <int W>
[[gnu::always_inline]] inline void trace_sphere(int16_t y, const scene_sphere& sp, int16_t left, int16_t right) {
    const int16_t r = sp.radius;
    if (r >= 0 && r < KEPT_WALKS) {
        // The chords on this line are those the walk offers at row offset |offset|.
        const int16_t offset = wrap16(int32_t(y) - sp.y);  // y = y_s + offset
        if (offset == INT16_MIN) return;
        const int32_t e = offset < 0 ? -int32_t(offset) : offset;
        const outline_chords& o = outline_of(r);
        if (e > o.max_offset) return;
        const outline_row& row = o.rows[size_t(e)];
        if (!row.profile) return;  // no chord on this row offset
        // The merge reads the row's depths straight from its profile.
        const int32_t h = row.width;
        const int32_t base = int32_t(sp.x) - h;  // the first column of the row's chords
        if (base >= INT16_MIN && int32_t(sp.x) + h <= INT16_MAX) {
            const int32_t from = std::max<int32_t>(base, left), to = std::min<int32_t>(sp.x + h, right - 1);
            if (from > to) return;
            // The row's depths are z + 0 .. z + h: one can be EMPTY_DEPTH only by reaching it or
            // by wrapping past 16 bits.
            const bool may_be_empty = int32_t(sp.z) <= EMPTY_DEPTH || int32_t(sp.z) + h > INT16_MAX;
            merge_profile<W>(int16_t(from), int16_t(to), left, uint8_t(sp.colour), row.profile + (from - base), sp.z,
                             may_be_empty);
            return;
        }
        traced_sphere s{sp.x, sp.z, left, right, INT16_MAX, INT16_MIN};
        for (uint32_t c = row.first; c < row.end; ++c) depth_chord(s, o.widths[c]);
        merge_sphere_line(s, left, right, uint8_t(sp.colour));
        return;
    }
    traced_sphere s{sp.x, sp.z, left, right, INT16_MAX, INT16_MIN};
    outline_walk(r, [&](int16_t e, int16_t h) {
        if (wrap16(int32_t(sp.y) + e) == y || (e != 0 && wrap16(int32_t(sp.y) - e) == y)) depth_chord(s, h);
    });
    merge_sphere_line(s, left, right, uint8_t(sp.colour));
}

// The spheres of one line, merged W columns at a time; each width is made once, where its
// merge is inlined into the loop over the spheres (for 16, in code for AVX2).
template <int W>
[[gnu::always_inline]] inline void rasterise_spheres_by(int16_t y, int16_t n, const scene_sphere* spheres) {
    const int16_t left = index_clip_left(), right = index_clip_right();
    const int16_t window_left = clip_left, window_right = clip_right;  // the raw values, for the tests
    const int32_t reset = std::clamp<int32_t>(int32_t(clip_right) - clip_left, 0, LINE_WIDTH + 1);
    // Columns 0 .. reset - 1 from empty_depth_row (which has LINE_WIDTH entries; the one more
    // a window past both screen edges asks for is EMPTY_DEPTH as well).
    const int32_t copied = std::min<int32_t>(reset, LINE_WIDTH);
    std::memcpy(line_depth_row.data() + row_index(0), empty_depth_row.data(), size_t(copied) * sizeof(int16_t));
    if (reset > copied) line_depth_row[size_t(row_index(LINE_WIDTH))] = EMPTY_DEPTH;
    line_max_x = 0;
    line_min_x = LINE_WIDTH;
    for (int16_t i = 0; i < n; ++i) {
        const scene_sphere& s = spheres[i];
        if (wrap16(int32_t(s.y) - s.radius) > y || wrap16(int32_t(s.y) + s.radius) < y ||
            wrap16(int32_t(s.x) + s.radius) <= window_left || wrap16(int32_t(s.x) - s.radius) > window_right)
            continue;
        trace_sphere<W>(y, s, left, right);
    }
}

#if SPANS_HAVE_16_LANES
__attribute__((target("avx2"))) void rasterise_spheres_16(int16_t y, int16_t n, const scene_sphere* spheres) {
    rasterise_spheres_by<16>(y, n, spheres);
}
#endif
#if SPANS_HAVE_LANES
void rasterise_spheres_8(int16_t y, int16_t n, const scene_sphere* spheres) { rasterise_spheres_by<8>(y, n, spheres); }
#endif
void rasterise_spheres_1(int16_t y, int16_t n, const scene_sphere* spheres) { rasterise_spheres_by<1>(y, n, spheres); }

void rasterise_spheres(int16_t y, int16_t n, const scene_sphere* spheres) {
#if SPANS_HAVE_16_LANES
    if (merge_width == 16) return rasterise_spheres_16(y, n, spheres);
#endif
#if SPANS_HAVE_LANES
    if (merge_width == 8) return rasterise_spheres_8(y, n, spheres);
#endif
    rasterise_spheres_1(y, n, spheres);
}

// Sphere k of the scene (its centre line and radius), from the copy when it matches the lists.
scene_sphere scene_entry(int16_t k) {
    if (scene_copy_count == sphere_count && k < scene_copy_count) return scene_copy[k];
    return {0, int16_t(pc::peek16(sphere_table + uint32_t(6 * k + 2))), 0, int16_t(pc::peek16(sphere_radius + uint32_t(2 * k))),
            0};
}

}  // namespace

std::array<int16_t, ROW_STORAGE> line_depth_row = filled_row<int16_t, ROW_STORAGE>(EMPTY_DEPTH);
std::array<uint8_t, ROW_STORAGE> line_colour_row{};
std::array<int16_t, LINE_WIDTH> empty_depth_row = filled_row<int16_t, LINE_WIDTH>(EMPTY_DEPTH);
uint8_t (&line_colour)[LINE_WIDTH + 1] = *reinterpret_cast<uint8_t (*)[LINE_WIDTH + 1]>(line_colour_row.data() + 1);
int16_t line_min_x, line_max_x;
int16_t first_active, last_active;

bool spans_merge_available(int width) { return merge_available(width); }

void spans_use_merge(int width) { merge_width = merge_available(width) ? width : 1; }

void prepare_walks(const scene_sphere* spheres, int n) {
    std::vector<bool> seen(KEPT_WALKS);
    for (int k = 0; k < n; ++k) {
        const int16_t r = spheres[k].radius;
        if (r < 0 || r >= KEPT_WALKS || seen[size_t(r)]) continue;
        seen[size_t(r)] = true;
        for (int16_t h : outline_of(r).widths) {
            if (h < KEPT_WALKS) profile_of(h);
        }
    }
}

int16_t index_clip_left() { return std::clamp<int16_t>(clip_left, -1, LINE_WIDTH); }
int16_t index_clip_right() { return std::clamp<int16_t>(clip_right, -1, LINE_WIDTH); }

int16_t line_depth_at(int x) { return line_depth_row[size_t(row_index(std::clamp(x, -1, LINE_WIDTH)))]; }

void spans_reset() {
    merge_width = widest_merge();
    sphere_depth_row.fill(EMPTY_DEPTH);
    line_depth_row.fill(EMPTY_DEPTH);
    line_colour_row.fill(0);
    empty_depth_row.fill(EMPTY_DEPTH);
    line_min_x = line_max_x = 0;
    first_active = last_active = 0;
}

void reset_active_range() {
    first_active = 0;
    last_active = 0;
}

void update_active_range(int16_t y, int16_t* done) {
    if (sphere_count <= 0) {
        *done = 1;
        return;
    }
    auto start = [](const scene_sphere& s) { return wrap16(int32_t(s.y) - s.radius); };
    auto stop = [](const scene_sphere& s) { return wrap16(int32_t(s.y) + s.radius); };
    if (stop(scene_entry(first_active)) < y) {
        // The first active sphere has ended: the next one that has not begun or reaches past y.
        int16_t k = int16_t(first_active + 1);
        for (; k < sphere_count; ++k) {
            scene_sphere s = scene_entry(k);
            if (start(s) > y || stop(s) > y) break;
        }
        if (k >= sphere_count) {
            *done = 1;
            return;
        }
        first_active = k;
    }
    *done = 0;
    for (int16_t k = last_active; k < sphere_count && start(scene_entry(k)) <= y; ++k) last_active = k;
}

void rasterise_line(int16_t y, int16_t n, pc::FarPtr spheres, pc::FarPtr radii, pc::FarPtr colours) {
    if (n <= 0) {
        rasterise_spheres(y, 0, nullptr);
        return;
    }
    // The lists the line loop passes are the scene itself: its copy serves.
    if (scene_copy_count == sphere_count && spheres == sphere_table + uint32_t(6 * first_active) &&
        radii == sphere_radius + uint32_t(2 * first_active) && colours == sphere_colour + uint32_t(first_active) &&
        first_active + n <= scene_copy_count) {
        rasterise_spheres(y, n, scene_copy + first_active);
        return;
    }
    std::vector<scene_sphere> given(static_cast<size_t>(n));
    for (int16_t k = 0; k < n; ++k) {
        given[size_t(k)] = {int16_t(pc::peek16(spheres + uint32_t(6 * k))), int16_t(pc::peek16(spheres + uint32_t(6 * k + 2))),
                            int16_t(pc::peek16(spheres + uint32_t(6 * k + 4))), int16_t(pc::peek16(radii + uint32_t(2 * k))),
                            int8_t(pc::peek8(colours + uint32_t(k)))};
    }
    rasterise_spheres(y, n, given.data());
}

void rasterise_active(int16_t y) {
    int16_t n = int16_t(last_active - first_active + 1);
    rasterise_line(y, n, sphere_table + uint32_t(6 * first_active), sphere_radius + uint32_t(2 * first_active),
                   sphere_colour + uint32_t(first_active));
}
