// Where a file's molecules stand in the common frame: centred together on the origin, each
// sphere whole, and to the right of the molecules already held, the row of files centred, all
// inside the programs' 16-bit world units.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "host/core/host.h"
#include "host/core/placement.h"

namespace host {

namespace {

// One world unit is 1/400 Angstrom in a signed 16-bit number.
constexpr double WORLD_LIMIT = 32767.0 / 400.0;
// Room left between the groups of two files placed side by side.
constexpr double GROUP_GAP = 2.0;

struct Extent {
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                    -std::numeric_limits<double>::max()};
    bool empty = true;

    void add(const double p[3], double r) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c] - r);
            hi[c] = std::max(hi[c], p[c] + r);
        }
        empty = false;
    }
};

float radius_of(const HostState& state, int16_t type) {
    if (type < 1 || size_t(type) > state.atom_types.size()) return 0;
    return state.atom_types[size_t(type - 1)].radius;
}

// Where the first `count` molecules stand in the common frame, spheres included.
Extent common_extent(const HostState& state, size_t count) {
    Extent e;
    for (size_t i = 0; i < count; ++i) {
        const Molecule& m = state.molecules[i];
        double q[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) q[r][c] = transform_element(m.transform, r, c) / double(1 << 30);
        for (const Atom& a : m.atoms) {
            double p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = a.x * q[0][c] + a.y * q[1][c] + a.z * q[2][c] + m.transform.translation[c] / 400.0;
            e.add(p, radius_of(state, a.type));
        }
    }
    return e;
}

// Where a new group of half-width w stands along x, and by how much the groups held move:
// the files' groups stand side by side in the order loaded, left to right, and the row of them
// is centred on the origin, which the window shows in its centre. Molecules that a host-state
// file placed do not move; the new group then goes beside them, right where it fits, else left.
// When the world units hold no room beside the others, the group stays at the origin.
struct GroupPlace {
    double x = 0;       // Angstrom: where the new group's centre goes
    int16_t shift = 0;  // world units added to the x translation of every group held
};

GroupPlace group_place(const Extent& held, double w, bool held_movable) {
    GroupPlace place;
    if (held.empty) return place;
    const double right = held.hi[0] + GROUP_GAP + w;
    if (held_movable) {
        // One world unit of room for the rounding of each of the two translations.
        const double lo = held.lo[0], hi = right + w;
        if (!std::isfinite(lo) || !std::isfinite(hi) || (hi - lo) / 2 + 2.0 / 400.0 > WORLD_LIMIT) return place;
        const long shift = std::lround(-(lo + hi) / 2 * 400.0);
        place.x = right + shift / 400.0;
        place.shift = int16_t(shift);
        return place;
    }
    // A side fits when the whole group lies within the world units there: held atoms far outside
    // them leave no side that fits.
    const double left = held.lo[0] - GROUP_GAP - w;
    auto fits = [w](double x) { return x - w >= -WORLD_LIMIT && x + w <= WORLD_LIMIT; };
    if (fits(right)) place.x = right;
    else if (fits(left)) place.x = left;
    return place;
}

// The group of molecules [first, end), centred on its own origin and half wide along x, goes
// beside the molecules before it (which move so that the row stays centred), by the
// translation of its molecules.
void place_group(HostState& state, size_t first, size_t end, double half) {
    bool held_movable = true;
    for (size_t i = 0; i < first; ++i) held_movable = held_movable && state.molecules[i].placed_by_host;
    GroupPlace place = group_place(common_extent(state, first), half, held_movable);
    for (size_t i = 0; i < first; ++i) state.molecules[i].transform.translation[0] += place.shift;
    // Rounded toward the origin, so that the far side stays inside the world units.
    const double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double x = place.x;
    const int16_t t[3] = {int16_t(x > 0 ? std::floor(x * 400) : std::ceil(x * 400)), 0, 0};
    for (size_t i = first; i < end; ++i) {
        state.molecules[i].transform = make_transform(m, t);
        state.molecules[i].placed_by_host = true;
    }
}

}  // namespace

bool place_new_molecules(HostState& next, size_t first_new, std::string& error) {
    auto fail = [&](const std::string& what) {
        error = what;
        return false;
    };
    // Centre the file's molecules together on the origin, each sphere whole.
    Extent group;
    for (size_t i = first_new; i < next.molecules.size(); ++i)
        for (const Atom& a : next.molecules[i].atoms) {
            double p[3] = {a.x, a.y, a.z};
            group.add(p, radius_of(next, a.type));
        }
    double centre[3], half[3];
    for (int c = 0; c < 3; ++c) {
        centre[c] = (group.lo[c] + group.hi[c]) / 2;
        half[c] = (group.hi[c] - group.lo[c]) / 2;
    }
    for (int c = 0; c < 3; ++c) {
        if (half[c] > WORLD_LIMIT) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the molecules are %.1f Angstrom across in %c, more than the %.1f Angstrom "
                          "the world units hold",
                          2 * half[c], "xyz"[c], 2 * WORLD_LIMIT);
            return fail(text);
        }
    }
    for (size_t i = first_new; i < next.molecules.size(); ++i)
        for (Atom& a : next.molecules[i].atoms) {
            a.x = float(a.x - centre[0]);
            a.y = float(a.y - centre[1]);
            a.z = float(a.z - centre[2]);
        }

    place_group(next, first_new, next.molecules.size(), half[0]);
    return true;
}

void relay_molecules(HostState& state) {
    // The groups: runs of molecules with one transform, each file's as it was placed.
    std::vector<std::pair<size_t, size_t>> groups;  // molecules [first, end)
    for (size_t i = 0; i < state.molecules.size(); ++i) {
        const Molecule& m = state.molecules[i];
        if (!m.placed_by_host) return;
        const bool same = !groups.empty() &&
                          std::memcmp(&state.molecules[groups.back().first].transform, &m.transform, sizeof m.transform) == 0;
        if (!same) groups.push_back({i, i});
        groups.back().second = i + 1;
    }
    // Each group again as it was loaded: alone, then beside the ones before it.
    for (const auto& [first, end] : groups) {
        Extent e;
        for (size_t i = first; i < end; ++i)
            for (const Atom& a : state.molecules[i].atoms) {
                double p[3] = {a.x, a.y, a.z};
                e.add(p, radius_of(state, a.type));
            }
        place_group(state, first, end, e.empty ? 0 : (e.hi[0] - e.lo[0]) / 2);
    }
}

}  // namespace host
