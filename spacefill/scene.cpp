// Scene preparation: the host's window and atoms become the three sphere lists (centre, depth,
// radius in pixels, colour), sorted by the scan line on which each sphere begins; the screen
// side of a run (clip window, drawing page, "Type Q to cancel") is prepared here too.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ega/ega.h"
#include "foundation/error_stack.h"
#include "foundation/host_requests.h"
#include "foundation/molecules.h"
#include "plotter/pen_table.h"
#include "spacefill/fixed_point.h"
#include "spacefill/render.h"
#include "spacefill/render_internal.h"

using pc::FarPtr;

int16_t clip_left, clip_right, first_line, end_line, centre_x, centre_y;
int32_t window_scale, x_scale, y_scale;
int16_t stereo_pair, side_view_pair, image_offset, image_order, display_page;

FarPtr sphere_table, sphere_radius, sphere_colour;
int16_t sphere_count;

scene_sphere scene_copy[MAX_SPHERES];
int16_t scene_copy_count;

namespace {

constexpr rec::PC_TRANSFORM turn(uint32_t m00, uint32_t m01, uint32_t m02, uint32_t m10, uint32_t m11, uint32_t m12,
                                 uint32_t m20, uint32_t m21, uint32_t m22) {
    rec::PC_TRANSFORM t{};
    const uint32_t m[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    for (int e = 0; e < 9; ++e) {
        t.matrix_words[2 * e] = uint16_t(m[e] >> 16);
        t.matrix_words[2 * e + 1] = uint16_t(m[e]);
    }
    return t;
}

// cos 3 degrees and sin 3 degrees in Q30; FCA68716h is the negative of the sine as the
// constants have always been stored, one less than its exact two's complement.
constexpr uint32_t COS_3 = 0x3FE98BDA;
constexpr uint32_t SIN_3 = 0x035978E9;
constexpr uint32_t NEG_SIN_3 = 0xFCA68716;
constexpr uint32_t ONE = 0x40000000;
constexpr uint32_t MINUS_ONE = 0xC0000000;

constexpr int16_t IMAGE_MODE_STEREO = 2;
constexpr int16_t IMAGE_MODE_SIDE_VIEW = 4;
constexpr int16_t WINDOW_ONE = 1;
constexpr int16_t X_PIXEL_SCALE = 210;
constexpr int16_t Y_PIXEL_SCALE = 158;

const char* const NO_MEMORY_TEXT = "NOT ENOUGH MEMORY - SORRY!";
const char* const NO_ATYPE_TEXT = "PCATYPE PTR RETURNS NULL";
const char* const NO_ATYPE_BLANK = "                        ";  // 24 spaces over the warning
const char* const CANCEL_HINT = "Type Q to cancel";

int16_t wrap16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

// Calls visit(header) for every molecule header of the table, block by block, slot by slot.
template <class Visit>
void for_each_molecule(Visit visit) {
    if (comm_ptr.is_null()) return;
    for (FarPtr block = comm_mol_table(comm_ptr); !block.is_null();
         block = pc::peek_far(block + offsetof(rec::PC_MOL_TABLE_BLOCK, next))) {
        for (int j = 0; j < rec::MOL_SLOTS; ++j) {
            FarPtr header = pc::peek_far(block + uint32_t(offsetof(rec::PC_MOL_TABLE_BLOCK, slot) + 4 * j));
            if (!header.is_null()) visit(header);
        }
    }
}

// The atom total in 32 bits; a negative n_atoms counts as none.
int32_t total_atoms() {
    int32_t total = 0;
    for_each_molecule([&](FarPtr header) {
        int16_t n = mol_n_atoms(header);
        if (n > 0) total += n;
    });
    return total;
}

// Entries are kept in scene_copy while they are made and written to the host blocks before
// the next host request, so the blocks always hold the entries made so far when the host runs.
void write_entries(int from, int to) {
    if (to <= from) return;
    uint8_t bytes[6 * 64];
    for (int k = from; k < to;) {
        int m = std::min(64, to - k);
        for (int i = 0; i < m; ++i) {
            const scene_sphere& s = scene_copy[k + i];
            const int16_t v[3] = {s.x, s.y, s.z};
            for (int c = 0; c < 3; ++c) {
                bytes[6 * i + 2 * c] = uint8_t(v[c]);
                bytes[6 * i + 2 * c + 1] = uint8_t(uint16_t(v[c]) >> 8);
            }
        }
        pc::write_bytes(sphere_table + uint32_t(6 * k), bytes, size_t(6 * m));
        for (int i = 0; i < m; ++i) {
            bytes[2 * i] = uint8_t(scene_copy[k + i].radius);
            bytes[2 * i + 1] = uint8_t(uint16_t(scene_copy[k + i].radius) >> 8);
        }
        pc::write_bytes(sphere_radius + uint32_t(2 * k), bytes, size_t(2 * m));
        for (int i = 0; i < m; ++i) bytes[i] = uint8_t(scene_copy[k + i].colour);
        pc::write_bytes(sphere_colour + uint32_t(k), bytes, size_t(m));
        k += m;
    }
}

void read_entries(int count) {
    static uint8_t table[6 * MAX_SPHERES], radii[2 * MAX_SPHERES], colours[MAX_SPHERES];
    pc::read_bytes(sphere_table, table, size_t(6 * count));
    pc::read_bytes(sphere_radius, radii, size_t(2 * count));
    pc::read_bytes(sphere_colour, colours, size_t(count));
    auto word = [](const uint8_t* b) { return int16_t(uint16_t(b[0] | b[1] << 8)); };
    for (int k = 0; k < count; ++k) {
        scene_copy[k] = {word(table + 6 * k), word(table + 6 * k + 2), word(table + 6 * k + 4), word(radii + 2 * k),
                         int8_t(colours[k])};
    }
}

// The quicksort of the scene on the first scan line of each sphere. Ties are ordered by the
// partition steps alone. The smaller part is sorted by recursion and the larger by the loop,
// so the depth stays logarithmic even on sorted input.
void sort_range(scene_sphere* s, int16_t* key, int m) {
    while (m > 1) {
        int i = 1;
        while (i < m && key[i] == key[0]) ++i;
        if (i == m) return;
        int16_t pivot = std::max(key[0], key[i]);
        int l = 0, r = m - 1;
        while (l <= r) {
            while (l < m && key[l] < pivot) ++l;
            while (r >= 0 && key[r] >= pivot) --r;
            if (l < r) {
                std::swap(s[l], s[r]);
                std::swap(key[l], key[r]);
                ++l;
                --r;
            }
        }
        int left = l, right = m - l;
        if (left < right) {
            sort_range(s, key, left);
            s += left;
            key += left;
            m = right;
        } else {
            sort_range(s + left, key + left, right);
            m = left;
        }
    }
}

void show_memory_failure() { PC_SHOW_TEXT(rec::MESSAGE_X, rec::LINE_Y[1], NO_MEMORY_TEXT); }

}  // namespace

const rec::PC_TRANSFORM stereo_turn_1 = turn(COS_3, 0, NEG_SIN_3, 0, ONE, 0, SIN_3, 0, COS_3);
const rec::PC_TRANSFORM stereo_turn_2 = turn(COS_3, 0, SIN_3, 0, ONE, 0, NEG_SIN_3, 0, COS_3);
const rec::PC_TRANSFORM side_turn = turn(0, 0, MINUS_ONE, 0, ONE, 0, ONE, 0, 0);

int16_t to_world(float angstrom) {
    double v = std::trunc(double(angstrom) * 400.0);
    if (!std::isfinite(v)) return 0;
    // Out of range the value keeps its low 16 bits, as the 16-bit conversion did. Within 32
    // bits the integer has them already (v and its remainder differ by a multiple of 65536).
    if (v > -2147483648.0 && v < 2147483648.0) return int16_t(uint16_t(int32_t(v)));
    double low = std::fmod(v, 65536.0);
    return int16_t(uint16_t(int32_t(low)));
}

int16_t scale_x(int16_t a) {
    int32_t product = int32_t(uint32_t(int32_t(a)) * uint32_t(x_scale));
    return wrap16(int32_t(wrap16(product >> 18)) + centre_x);
}

int16_t scale_y(int16_t a) {
    int32_t product = int32_t(uint32_t(int32_t(a)) * uint32_t(y_scale));
    return wrap16(int32_t(wrap16(product >> 18)) + centre_y);
}

int16_t count_atoms() {
    int32_t total = total_atoms();
    return int16_t(std::min<int32_t>(total, INT16_MAX));  // a total past 16 bits is still not 0
}

void set_projection() {
    FarPtr w = PC_GET_WINDOW(WINDOW_ONE);
    if (w.is_null()) return;
    auto field16 = [&](size_t offset) { return int16_t(pc::peek16(w + uint32_t(offset))); };
    window_scale = int32_t(pc::peek32(w + offsetof(rec::PC_WINDOW, scale)));
    clip_left = field16(offsetof(rec::PC_WINDOW, left_x));
    clip_right = field16(offsetof(rec::PC_WINDOW, right_x));
    end_line = field16(offsetof(rec::PC_WINDOW, end_line));
    first_line = field16(offsetof(rec::PC_WINDOW, first_line));
    image_offset = field16(offsetof(rec::PC_WINDOW, image_offset));
    int16_t mode = field16(offsetof(rec::PC_WINDOW, image_mode));
    stereo_pair = mode == IMAGE_MODE_STEREO;
    side_view_pair = mode == IMAGE_MODE_SIDE_VIEW;
    image_order = PC_GET_IMAGE_ORDER() == 0 ? 1 : 0;
    centre_x = int16_t(wrap16(int32_t(clip_left) + clip_right) / 2);
    centre_y = int16_t(wrap16(int32_t(end_line) + first_line) / 2);
    x_scale = int32_t(uint32_t(window_scale) * uint32_t(X_PIXEL_SCALE));
    y_scale = int32_t(uint32_t(window_scale) * uint32_t(Y_PIXEL_SCALE));
}

void get_molecule_transforms(int16_t mol_seg, rec::PC_TRANSFORM& first, rec::PC_TRANSFORM& second) {
    rec::PC_TRANSFORM W{}, M{}, V{};
    {
        pc::StackFrame frame;
        FarPtr w_buffer = frame.push(sizeof(rec::PC_TRANSFORM));
        FarPtr m_buffer = frame.push(sizeof(rec::PC_TRANSFORM));
        PC_GET_WINDOW_TRANSFORM(WINDOW_ONE, w_buffer);
        PC_GET_MOL_TRANSFORM(mol_seg, m_buffer);
        pc::read_bytes(w_buffer, &W, sizeof W);
        pc::read_bytes(m_buffer, &M, sizeof M);
    }
    fx_compose(W, M, V);  // the molecule's own transform, then the window's
    if (stereo_pair) {
        fx_compose(stereo_turn_1, V, first);
        fx_compose(stereo_turn_2, V, second);
    } else if (side_view_pair) {
        copy_transform(V, first);
        fx_compose(side_turn, V, second);
    } else {
        copy_transform(V, first);
    }
    to_native_order(first);
    to_native_order(second);
}

void release_sphere_lists() {
    for (FarPtr* list : {&sphere_table, &sphere_radius, &sphere_colour}) {
        if (!list->is_null()) PC_FREE_MEMORY(*list);
        *list = FarPtr{};
    }
    sphere_count = 0;
    scene_copy_count = 0;
}

int16_t build_sphere_table() {
    scene_copy_count = 0;
    int32_t n = total_atoms();
    const bool pair = stereo_pair || side_view_pair;
    if (pair) n *= 2;
    // 6 x n bytes must fit the 16-bit size of a request: a larger scene is refused as if
    // the host had no memory for it.
    if (n > MAX_SPHERES) {
        show_memory_failure();
        return 0;
    }
    sphere_table = PC_ALLOC_MEMORY(uint16_t(6 * n));
    if (!sphere_table.is_null()) sphere_radius = PC_ALLOC_MEMORY(uint16_t(2 * n));
    if (!sphere_radius.is_null()) sphere_colour = PC_ALLOC_MEMORY(uint16_t(n));
    if (sphere_colour.is_null()) {
        release_sphere_lists();
        show_memory_failure();
        return 0;
    }

    int k = 0, written = 0;
    for_each_molecule([&](FarPtr header) {
        write_entries(written, k);  // the host may run at the next request
        written = k;
        rec::PC_TRANSFORM first{}, second{};
        get_molecule_transforms(mol_seg_of(header), first, second);
        int16_t first_offset = 0, second_offset = 0;
        if (pair) {
            first_offset = image_order ? int16_t(-image_offset) : image_offset;
            second_offset = image_order ? image_offset : int16_t(-image_offset);
        }
        int16_t n_atoms = mol_n_atoms(header);
        int taken = 0;
        for (FarPtr block = mol_atom_blocks(header); !block.is_null() && taken < n_atoms;
             block = pc::peek_far(block + offsetof(rec::PC_ATOM_BLOCK, next))) {
            for (int a = 0; a < rec::ATOMS_PER_BLOCK && taken < n_atoms; ++a, ++taken) {
                if (k + (pair ? 2 : 1) > n) return;  // never past the lists obtained
                uint8_t atom[sizeof(rec::PC_ATOM)];
                pc::read_bytes(block + uint32_t(offsetof(rec::PC_ATOM_BLOCK, atom) + sizeof(rec::PC_ATOM) * a), atom,
                               sizeof atom);
                float xyz[3];
                std::memcpy(xyz, atom, sizeof xyz);
                int16_t atom_type = int16_t(atom[0x0C] | atom[0x0D] << 8);
                int8_t colour = int8_t(atom[0x0E]);

                int16_t radius = 0;  // an atom without a type record keeps its place, with no size
                FarPtr type = find_atype(atom_type);
                if (type.is_null()) {
                    write_entries(written, k);
                    written = k;
                    PC_SHOW_TEXT(rec::WARNING_X, rec::WARNING_Y, NO_ATYPE_TEXT);
                    ega_read_key();
                    PC_SHOW_TEXT(rec::WARNING_X, rec::WARNING_Y, NO_ATYPE_BLANK);
                } else {
                    radius = wrap16(int32_t(scale_x(to_world(pc::peek_f32(type)))) - centre_x);
                }
                mark_colour_used(colour);

                const int16_t p[3] = {to_world(xyz[0]), to_world(xyz[1]), to_world(xyz[2])};
                int16_t q[3];
                transform_point(first, p, q);
                scene_copy[k] = {wrap16(int32_t(scale_x(q[0])) + first_offset), scale_y(q[1]),
                                 wrap16(int32_t(scale_x(q[2])) - centre_x), radius, colour};
                if (pair) {
                    transform_point(second, p, q);
                    scene_copy[k + 1] = {wrap16(int32_t(scale_x(q[0])) + second_offset), scale_y(q[1]),
                                         wrap16(int32_t(scale_x(q[2])) - centre_x), radius, colour};
                    ++k;
                }
                ++k;
            }
        }
    });
    write_entries(written, k);
    scene_copy_count = int16_t(k);
    return int16_t(k);
}

void sort_spheres() {
    int m = sphere_count;
    if (m <= 0 || sphere_table.is_null() || sphere_radius.is_null() || sphere_colour.is_null()) return;
    read_entries(m);  // the blocks are the scene; the copy follows them
    static int16_t key[MAX_SPHERES];
    for (int k = 0; k < m; ++k) key[k] = wrap16(int32_t(scene_copy[k].y) - scene_copy[k].radius);
    sort_range(scene_copy, key, m);
    write_entries(0, m);
    scene_copy_count = int16_t(m);
    prepare_walks(scene_copy, m);
}

int16_t init_spacefill() {
    // A run starts with no scene of its own: nothing of an earlier run is read or released.
    sphere_count = 0;
    sphere_table = sphere_radius = sphere_colour = FarPtr{};
    scene_copy_count = 0;
    for (int16_t& d : empty_depth_row) d = EMPTY_DEPTH;
    if (count_atoms() == 0) return 0;
    PC_CLEAR_MESSAGES();
    set_projection();
    sphere_count = build_sphere_table();
    sort_spheres();
    ega_set_clip(end_line, first_line, clip_left, clip_right);
    std::memset(line_colour_row.data(), 0, line_colour_row.size());
    // Keys pressed before the run must not cancel it. The 0 byte of a special key ends the
    // drain, so its scan code is read by the first poll of the line loop.
    while (pc::dos::direct_console_input() > 0) {
    }
    PC_SHOW_TEXT(rec::MESSAGE_X, rec::LINE_Y[1], CANCEL_HINT);
    display_page = PC_GET_DISPLAY_PAGE();
    ega_select_page(display_page);
    return 1;
}
