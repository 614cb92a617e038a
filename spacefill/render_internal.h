// State the rendering files share: the line arrays with their guard entries, and the native
// copy of the scene that the line loop reads once the lists are built and sorted.
#pragma once

#include <array>
#include <cstdint>

#include "spacefill/render.h"

// Line arrays cover columns -1 to 640: column c is entry c + 1. The guards take the columns of
// a window that reaches one column past either edge of the screen.
constexpr int ROW_ENTRIES = LINE_WIDTH + 2;
constexpr int row_index(int column) { return column + 1; }
// Storage of a line array: the entries and fifteen more, so that the merge can take sixteen
// columns at a time up to the last one. Entries past column 640 are never columns.
constexpr int ROW_STORAGE = ROW_ENTRIES + 15;

template <class T, size_t N>
constexpr std::array<T, N> filled_row(T value) {
    std::array<T, N> row{};
    for (T& v : row) v = value;
    return row;
}

// Depths hold EMPTY_DEPTH from program start: the span building relies on it from its first line.
extern std::array<int16_t, ROW_STORAGE> line_depth_row;
extern std::array<uint8_t, ROW_STORAGE> line_colour_row;
extern std::array<int16_t, LINE_WIDTH> empty_depth_row;

// The scene lists as built, one record per sphere, in list order. The line loop reads this copy
// instead of the host blocks; the program rewrites it whenever it writes the lists, so it holds
// what the blocks hold.
struct scene_sphere {
    int16_t x, y, z;
    int16_t radius;
    int8_t colour;
};
extern scene_sphere scene_copy[MAX_SPHERES];
extern int16_t scene_copy_count;  // entries of scene_copy that match the lists; 0 = none

// Makes the kept circle walks of every radius in the scene, so that the line loop allocates
// nothing (scene preparation calls it once the lists are sorted).
void prepare_walks(const scene_sphere* spheres, int n);

// The span merge takes 16 columns at a time where the processor can, 8 where the compiler has
// vector extensions, and 1 at a time otherwise; every width gives the same lines. The program
// takes the widest; tests switch between them.
bool spans_merge_available(int width);
void spans_use_merge(int width);

// Window columns clamped to the line arrays (indexing only; the raw values serve everything else).
int16_t index_clip_left();
int16_t index_clip_right();

// Puts the line arrays to their state at program load (depths EMPTY_DEPTH, colours 0).
void spans_reset();
