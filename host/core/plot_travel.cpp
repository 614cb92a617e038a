// The pen-up travel of a plotter SVG, and its shortening within each layer: the strokes taken
// nearest first from where the pen stands (either end, the stroke turned when its far end is
// the nearer), then 2-opt moves that turn a run of strokes around where that shortens the way
// between them. A layer's strokes may come in any order and either way round: the pen draws
// the same lines, and the layers (the pens) keep their order.
#include <algorithm>
#include <cmath>

#include "host/core/svg.h"

namespace host {

namespace {

// Plotter coordinates are far from overflowing a square; hypot's care costs four times more.
double distance(PlotPoint a, PlotPoint b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The ends of a layer's strokes in a grid of cells, for the nearest end of the strokes not
// taken yet.
class EndGrid {
public:
    explicit EndGrid(const std::vector<Stroke>& strokes) : strokes_(strokes) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool first = true;
        for (const Stroke& s : strokes)
            for (const PlotPoint& p : {s.points.front(), s.points.back()}) {
                if (first) x0 = x1 = p.x, y0 = y1 = p.y, first = false;
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
        // About one stroke a cell.
        const double n = double(std::max<size_t>(strokes.size(), 1));
        cell_ = std::max(1.0, std::sqrt(std::max(1.0, (x1 - x0) * (y1 - y0)) / n));
        x0_ = x0, y0_ = y0;
        columns_ = std::min(4096, int((x1 - x0) / cell_) + 1);
        rows_ = std::min(4096, int((y1 - y0) / cell_) + 1);
        cells_.resize(size_t(columns_) * size_t(rows_));
        taken_.assign(strokes.size(), false);
        for (size_t k = 0; k < strokes.size(); ++k) {
            cells_[cell_of(strokes[k].points.front())].push_back(2 * k);
            cells_[cell_of(strokes[k].points.back())].push_back(2 * k + 1);
        }
    }

    // The stroke whose end is nearest p, and whether that end is its last point.
    bool take_nearest(PlotPoint p, size_t& stroke, bool& from_last) {
        const int cx = std::clamp(int((p.x - x0_) / cell_), 0, columns_ - 1);
        const int cy = std::clamp(int((p.y - y0_) / cell_), 0, rows_ - 1);
        double best = INFINITY;
        size_t found = SIZE_MAX;
        for (int r = 0; r <= std::max(columns_, rows_); ++r) {
            // An end in ring r lies at least (r - 1) cells away.
            if (found != SIZE_MAX && best <= (r - 1) * cell_) break;
            for (int y = cy - r; y <= cy + r; ++y) {
                if (y < 0 || y >= rows_) continue;
                const bool edge_row = y == cy - r || y == cy + r;
                for (int x = cx - r; x <= cx + r; x += edge_row ? 1 : 2 * r) {
                    if (x >= 0 && x < columns_) look(cells_[size_t(y) * size_t(columns_) + size_t(x)], p, best, found);
                    if (r == 0) break;
                }
            }
        }
        if (found == SIZE_MAX) return false;
        stroke = found / 2;
        from_last = found % 2 == 1;
        taken_[stroke] = true;
        return true;
    }

private:
    size_t cell_of(PlotPoint p) const {
        const int x = std::clamp(int((p.x - x0_) / cell_), 0, columns_ - 1);
        const int y = std::clamp(int((p.y - y0_) / cell_), 0, rows_ - 1);
        return size_t(y) * size_t(columns_) + size_t(x);
    }
    void look(std::vector<size_t>& cell, PlotPoint p, double& best, size_t& found) {
        // Ends of strokes already taken leave the cell as it is looked at.
        cell.erase(std::remove_if(cell.begin(), cell.end(), [&](size_t e) { return taken_[e / 2]; }), cell.end());
        for (size_t e : cell) {
            const Stroke& s = strokes_[e / 2];
            const double d = distance(p, e % 2 ? s.points.back() : s.points.front());
            if (d < best || (d == best && e < found)) best = d, found = e;
        }
    }

    const std::vector<Stroke>& strokes_;
    double cell_ = 1, x0_ = 0, y0_ = 0;
    int columns_ = 1, rows_ = 1;
    std::vector<std::vector<size_t>> cells_;
    std::vector<bool> taken_;
};

void reverse_stroke(Stroke& s) { std::reverse(s.points.begin(), s.points.end()); }

// 2-opt over the order: a run of strokes taken the other way (each stroke turned as well)
// where that makes the way into and out of the run shorter. Runs of up to WINDOW strokes.
void improve(std::vector<Stroke>& order, PlotPoint from) {
    constexpr size_t WINDOW = 48;
    constexpr int SWEEPS = 16;
    const size_t n = order.size();
    for (int sweep = 0; sweep < SWEEPS; ++sweep) {
        bool better = false;
        for (size_t i = 0; i < n; ++i) {
            // The run order[i..j] is entered from a and left to the start of order[j + 1].
            const PlotPoint a = i == 0 ? from : order[i - 1].points.back();
            for (size_t j = i + 1; j < n && j < i + WINDOW; ++j) {
                const PlotPoint b = order[i].points.front(), c = order[j].points.back();
                double change = distance(a, c) - distance(a, b);
                if (j + 1 < n) {
                    const PlotPoint d = order[j + 1].points.front();
                    change += distance(b, d) - distance(c, d);
                }
                if (change < -1e-9) {
                    std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j) + 1);
                    for (size_t k = i; k <= j; ++k) reverse_stroke(order[k]);
                    better = true;
                }
            }
        }
        if (!better) break;
    }
}

}  // namespace

double pen_up_travel(const std::vector<PlotLayer>& layers) {
    PlotPoint at;
    double travel = 0;
    for (const PlotLayer& l : layers)
        for (const Stroke& s : l.strokes) {
            travel += distance(at, s.points.front());
            at = s.points.back();
        }
    return travel;
}

void shorten_travel(std::vector<PlotLayer>& layers) {
    PlotPoint at;
    for (PlotLayer& l : layers) {
        if (l.strokes.empty()) continue;
        std::vector<Stroke> order;
        order.reserve(l.strokes.size());
        {
            EndGrid grid(l.strokes);
            PlotPoint p = at;
            size_t k;
            bool from_last;
            while (grid.take_nearest(p, k, from_last)) {
                order.push_back(l.strokes[k]);
                if (from_last) reverse_stroke(order.back());
                p = order.back().points.back();
            }
        }
        improve(order, at);
        l.strokes = std::move(order);
        at = l.strokes.back().points.back();
    }
}

}  // namespace host
