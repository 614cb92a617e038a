// The host's own display: the molecules as small discs and bond lines through the window
// transform, drawn with a depth buffer into an EGA page; marks as rings with their numbers;
// picking the atom under a point; turning the view.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "host/window/window.h"

namespace host::window {
namespace {

constexpr int COLUMNS = 640, ROWS = 350;
constexpr double Q30_ONE = 1073741824.0;
// Lines per column of the EGA screen: a vertical distance covers fewer lines than the same
// horizontal distance covers columns (the programs' two scales).
constexpr double LINES_PER_COLUMN = 158.0 / 210.0;
// A disc is this part of the atom's sphere, so that the atoms behind stay in sight.
constexpr double DISC_PART = 0.3;
constexpr uint8_t MARK_COLOUR = 14, LABEL_COLOUR = 15;

double to_world(float v) { return std::trunc(double(v) * 400.0); }

void apply(const rec::PC_TRANSFORM& t, const double p[3], double out[3]) {
    for (int c = 0; c < 3; ++c) {
        double s = t.translation[c];
        for (int r = 0; r < 3; ++r) s += p[r] * transform_element(t, r, c) / Q30_ONE;
        out[c] = s;
    }
}

// The page being drawn: colours and the depth of what is shown at each pixel.
struct Canvas {
    std::vector<uint8_t> colour = std::vector<uint8_t>(size_t(COLUMNS) * ROWS, 0);
    std::vector<double> depth = std::vector<double>(size_t(COLUMNS) * ROWS, -std::numeric_limits<double>::infinity());

    void put(int x, int row, double z, uint8_t c) {
        if (x < 0 || x >= COLUMNS || row < 0 || row >= ROWS) return;
        size_t i = size_t(row) * COLUMNS + size_t(x);
        if (z <= depth[i]) return;
        depth[i] = z;
        colour[i] = c;
    }
    void paint(int x, int row, uint8_t c) {
        if (x < 0 || x >= COLUMNS || row < 0 || row >= ROWS) return;
        colour[size_t(row) * COLUMNS + size_t(x)] = c;
    }
};

uint8_t shown_colour(int8_t c) {
    uint8_t v = uint8_t(c) & 15;
    return v == 0 ? 8 : v;  // an atom of colour 0 would vanish in the black background
}

// A filled ellipse with a rounded depth profile; its outermost pixels are left black so that
// touching discs of one colour stay apart.
void fill_disc(Canvas& canvas, double cx, double crow, double rx, double ry, double z, uint8_t c, bool rim) {
    int x0 = int(std::floor(cx - rx)), x1 = int(std::ceil(cx + rx));
    int r0 = int(std::floor(crow - ry)), r1 = int(std::ceil(crow + ry));
    double edge = rim && rx > 2.5 ? std::pow(1.0 - 1.2 / rx, 2) : 2.0;
    for (int row = std::max(r0, 0); row <= std::min(r1, ROWS - 1); ++row) {
        double dy = (row + 0.5 - crow) / ry;
        for (int x = std::max(x0, 0); x <= std::min(x1, COLUMNS - 1); ++x) {
            double dx = (x + 0.5 - cx) / rx;
            double d2 = dx * dx + dy * dy;
            if (d2 > 1.0) continue;
            canvas.put(x, row, z + rx * std::sqrt(1.0 - d2), d2 > edge ? 0 : c);
        }
    }
}

void draw_bond(Canvas& canvas, const Disc& a, const Disc& b) {
    double half = std::max(1.0, std::min(a.rx, b.rx) * 0.3);
    double dx = b.x - a.x, dr = b.row - a.row;
    int steps = std::max(1, int(std::ceil(std::hypot(dx, dr))));
    for (int s = 0; s <= steps; ++s) {
        double t = double(s) / steps;
        fill_disc(canvas, a.x + t * dx, a.row + t * dr, half, std::max(0.6, half * LINES_PER_COLUMN),
                  a.z + t * (b.z - a.z), shown_colour(t < 0.5 ? a.colour : b.colour), false);
    }
}

void draw_mark(Canvas& canvas, const Disc& d, int16_t mark) {
    for (double grow : {3.0, 4.0}) {
        double rx = d.rx + grow, ry = d.ry + grow * LINES_PER_COLUMN;
        int n = int(std::ceil(2 * M_PI * rx)) * 2;
        for (int k = 0; k < n; ++k) {
            double a = 2 * M_PI * k / n;
            canvas.paint(int(std::floor(d.x + rx * std::cos(a))), int(std::floor(d.row + ry * std::sin(a))), MARK_COLOUR);
        }
    }
    // Marks 10 to 13 are the first to fourth atom of a measurement.
    std::string label = std::to_string(mark >= 10 && mark <= 13 ? mark - 9 : mark);
    int lx = int(d.x + d.rx * 0.75) + 4, ly = int(d.row - d.ry * 0.75) - GLYPH_HEIGHT - 3;
    lx = std::clamp(lx, 1, COLUMNS - 6 * int(label.size()) - 1);
    ly = std::clamp(ly, 1, ROWS - GLYPH_HEIGHT - 1);
    for (int r = ly - 1; r <= ly + GLYPH_HEIGHT; ++r)
        for (int x = lx - 1; x <= lx + 6 * int(label.size()); ++x) canvas.paint(x, r, 0);
    draw_text(canvas.colour, COLUMNS, ROWS, lx, ly, label, LABEL_COLOUR);
}

uint32_t page_offset(int page) { return page & 1 ? 0x8000u : 0u; }

}  // namespace

std::vector<Disc> project_atoms(const HostState& state) {
    const rec::PC_WINDOW& w = state.window;
    double cx = (w.left_x + w.right_x) / 2;  // integer halves, as the programs place the centre
    double cy = (w.end_line + w.first_line) / 2;
    double kx = double(w.scale) * 210.0 / 262144.0, ky = double(w.scale) * 158.0 / 262144.0;
    std::vector<Disc> discs;
    for (size_t m = 0; m < state.molecules.size(); ++m) {
        const Molecule& mol = state.molecules[m];
        for (size_t i = 0; i < mol.atoms.size(); ++i) {
            const Atom& a = mol.atoms[i];
            double p[3] = {to_world(a.x), to_world(a.y), to_world(a.z)}, q[3], v[3];
            apply(mol.transform, p, q);
            apply(state.window_transform, q, v);
            double radius = 0;
            if (a.type >= 1 && size_t(a.type) <= state.atom_types.size()) radius = to_world(state.atom_types[a.type - 1].radius);
            Disc d;
            d.molecule = int(m + 1);
            d.mol_seg = mol.mol_seg;
            d.atom_index = int32_t(i);
            d.x = v[0] * kx + cx;
            d.row = (ROWS - 1) - (v[1] * ky + cy);
            d.z = v[2] * kx;
            d.rx = std::max(2.0, radius * kx * DISC_PART);
            d.ry = std::max(1.5, d.rx * LINES_PER_COLUMN);
            d.colour = a.colour;
            discs.push_back(d);
        }
    }
    return discs;
}

std::vector<std::pair<int, int>> find_bonds(const HostState& state, size_t molecule) {
    std::vector<std::pair<int, int>> bonds;
    if (molecule >= state.molecules.size()) return bonds;
    const std::vector<Atom>& atoms = state.molecules[molecule].atoms;
    auto radius = [&](const Atom& a) {
        return a.type >= 1 && size_t(a.type) <= state.atom_types.size() ? double(state.atom_types[a.type - 1].radius) : 0.0;
    };
    double largest = 0;
    for (const Atom& a : atoms) largest = std::max(largest, radius(a));
    if (largest <= 0) return bonds;
    // Bonded atoms lie closer than about half the sum of their (van der Waals) radii.
    const double part = 0.55, cell = 2 * part * largest;
    auto key = [](long x, long y, long z) { return (x & 0x1FFFFF) << 42 | (y & 0x1FFFFF) << 21 | (z & 0x1FFFFF); };
    auto cell_of = [&](float v) { return long(std::floor(v / cell)); };
    std::unordered_map<long, std::vector<int>> grid;
    for (size_t i = 0; i < atoms.size(); ++i) grid[key(cell_of(atoms[i].x), cell_of(atoms[i].y), cell_of(atoms[i].z))].push_back(int(i));
    for (size_t i = 0; i < atoms.size(); ++i) {
        const Atom& a = atoms[i];
        long cx = cell_of(a.x), cy = cell_of(a.y), cz = cell_of(a.z);
        for (long dx = -1; dx <= 1; ++dx)
            for (long dy = -1; dy <= 1; ++dy)
                for (long dz = -1; dz <= 1; ++dz) {
                    auto it = grid.find(key(cx + dx, cy + dy, cz + dz));
                    if (it == grid.end()) continue;
                    for (int j : it->second) {
                        if (j <= int(i)) continue;
                        const Atom& b = atoms[size_t(j)];
                        double d = std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                                             double(a.z - b.z) * (a.z - b.z));
                        if (d > 0.1 && d < part * (radius(a) + radius(b))) bonds.push_back({int(i), j});
                    }
                }
    }
    std::sort(bonds.begin(), bonds.end());
    return bonds;
}

void clear_page(int page) {
    for (int plane = 0; plane < 4; ++plane)
        for (uint32_t i = 0; i < uint32_t(ROWS) * 80; ++i) pc::set_ega_plane_byte(plane, page_offset(page) + i, 0);
}

void draw_host_display(int page, const std::vector<Disc>& discs,
                       const std::vector<std::vector<std::pair<int, int>>>& bonds, const std::vector<Mark>& marks) {
    Canvas canvas;
    // Discs are in molecule order; where each molecule's discs begin.
    std::vector<size_t> first;
    for (size_t i = 0; i < discs.size(); ++i) {
        if (first.size() < size_t(discs[i].molecule)) first.resize(size_t(discs[i].molecule), i);
    }
    for (size_t m = 0; m < bonds.size() && m < first.size(); ++m) {
        for (const auto& [a, b] : bonds[m]) {
            size_t ia = first[m] + size_t(a), ib = first[m] + size_t(b);
            if (ia < discs.size() && ib < discs.size()) draw_bond(canvas, discs[ia], discs[ib]);
        }
    }
    for (const Disc& d : discs) fill_disc(canvas, d.x, d.row, d.rx, d.ry, d.z, shown_colour(d.colour), true);
    for (const Mark& mk : marks) {
        for (const Disc& d : discs) {
            if (d.mol_seg == mk.mol_seg && d.atom_index == mk.atom_index) draw_mark(canvas, d, mk.mark);
        }
    }
    uint32_t base = page_offset(page);
    for (int row = 0; row < ROWS; ++row) {
        for (int byte = 0; byte < COLUMNS / 8; ++byte) {
            uint8_t planes[4] = {0, 0, 0, 0};
            for (int bit = 0; bit < 8; ++bit) {
                uint8_t c = canvas.colour[size_t(row) * COLUMNS + size_t(byte * 8 + bit)];
                for (int p = 0; p < 4; ++p)
                    if (c >> p & 1) planes[p] |= uint8_t(0x80 >> bit);
            }
            for (int p = 0; p < 4; ++p) pc::set_ega_plane_byte(p, base + uint32_t(row) * 80 + uint32_t(byte), planes[p]);
        }
    }
}

int pick_disc(const std::vector<Disc>& discs, double x, double row) {
    int best = -1;
    for (size_t i = 0; i < discs.size(); ++i) {
        const Disc& d = discs[i];
        double dx = (x - d.x) / d.rx, dy = (row - d.row) / d.ry;
        if (dx * dx + dy * dy > 1.0) continue;
        if (best < 0 || d.z > discs[size_t(best)].z) best = int(i);
    }
    if (best >= 0) return best;
    // Nothing under the point: the disc whose edge is nearest, within a few columns.
    constexpr double NEAR = 4.0;
    double nearest = NEAR;
    for (size_t i = 0; i < discs.size(); ++i) {
        double dx = x - discs[i].x, dy = (row - discs[i].row) / LINES_PER_COLUMN;
        double gap = std::hypot(dx, dy) - discs[i].rx;
        if (gap <= nearest) {
            nearest = gap;
            best = int(i);
        }
    }
    return best;
}

View view_of(const HostState& state) {
    View v;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) v.m[r][c] = transform_element(state.window_transform, r, c) / Q30_ONE;
    for (int k = 0; k < 3; ++k) v.base[k] = state.window_transform.translation[k];
    return v;
}

namespace {

int16_t clamp16(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

// The window transform and scale of the view: the scale fitted to the molecules as loaded at
// the centre (a shift must not shrink them), times the zoom; then the shift in the translation.
void set_view(const View& view, HostState& state) {
    state.window_transform = make_transform(view.m, view.base);
    fit_window(state);
    state.window.scale = int32_t(std::clamp(std::floor(double(state.window.scale) * view.zoom), 1.0, 2147483647.0));
    state.window_transform.translation[0] = clamp16(view.base[0] + view.shift[0]);
    state.window_transform.translation[1] = clamp16(view.base[1] + view.shift[1]);
}

}  // namespace

void zoom_view(View& view, double factor, HostState& state) {
    view.zoom = std::clamp(view.zoom * factor, MIN_ZOOM, MAX_ZOOM);
    set_view(view, state);
}

void shift_view(View& view, double columns, double rows, HostState& state) {
    set_view(view, state);
    // Columns and lines per world unit at the present scale (the programs' two scales).
    double kx = double(state.window.scale) * 210.0 / 262144.0, ky = double(state.window.scale) * 158.0 / 262144.0;
    if (kx <= 0 || ky <= 0) return;
    double reach_x = COLUMNS / kx, reach_y = ROWS / ky;
    view.shift[0] = std::clamp(view.shift[0] + columns / kx, -reach_x, reach_x);
    view.shift[1] = std::clamp(view.shift[1] - rows / ky, -reach_y, reach_y);
    set_view(view, state);
}

void turn_view(View& view, double yaw, double pitch, HostState& state) {
    // Points are row vectors (p' = p M): a turn of the screen follows the view, M := M R.
    double a = yaw * M_PI / 180.0, b = pitch * M_PI / 180.0;
    const double ry[3][3] = {{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}};
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(b), std::sin(b)}, {0, -std::sin(b), std::cos(b)}};
    double r[3][3] = {}, m[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += ry[i][k] * rx[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += view.m[i][k] * r[k][j];
    // Keep the rows orthonormal (Gram-Schmidt), so that many turns do not stretch the view.
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < i; ++k) {
            double dot = m[i][0] * m[k][0] + m[i][1] * m[k][1] + m[i][2] * m[k][2];
            for (int j = 0; j < 3; ++j) m[i][j] -= dot * m[k][j];
        }
        double len = std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
        for (int j = 0; j < 3; ++j) m[i][j] /= len;
    }
    std::copy(&m[0][0], &m[0][0] + 9, &view.m[0][0]);
    set_view(view, state);
}

void reset_view(View& view, HostState& state) {
    int16_t base[3] = {view.base[0], view.base[1], view.base[2]};
    view = View{};
    std::copy(base, base + 3, view.base);
    set_view(view, state);
}

}  // namespace host::window
