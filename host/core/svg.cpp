// The screen picture as SVG: every run of one colour on a line is a rectangle in the picture's
// own pixels, and a rectangle grows downward while the next lines have the same run, so that a
// protein's picture is a few thousand rectangles, not one element a pixel. The rectangles of
// one colour are the sub-paths of one path; they never overlap, so each pixel is either inside
// exactly one or on the black page, and with whole-pixel corners and crisp edges a rasteriser
// fills exactly the PNG's pixels.
#include "host/core/svg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <tuple>

#include "host/core/host.h"

namespace host {

namespace {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_LINES = 350;
constexpr int ASPECT_ROWS = 465;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

}  // namespace

std::string ega_colour_hex(int colour) {
    char hex[8];
    const uint8_t* c = EGA_PALETTE[colour & 15];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", c[0], c[1], c[2]);
    return hex;
}

std::string page_svg(int page, bool raw, int scale) {
    if (scale < 1) scale = 1;
    const int rows = raw ? SCREEN_LINES : ASPECT_ROWS;
    // The picture rows each screen line shows, as write_page_png picks them: row r shows line
    // r x 350 / 465, so a line is one row or two, and first[y]..first[y + 1] are its rows.
    std::vector<int> first(SCREEN_LINES + 1, rows);
    for (int r = rows - 1; r >= 0; --r) first[size_t(raw ? r : r * SCREEN_LINES / ASPECT_ROWS)] = r;

    // Open rectangles by (left, right, colour): those the previous line ended with.
    using Key = std::tuple<int, int, int>;
    std::vector<Rect> rects[16];
    std::map<Key, size_t> open, next;
    for (int y = 0; y < SCREEN_LINES; ++y) {
        next.clear();
        for (int x = 0; x < SCREEN_WIDTH;) {
            const int colour = pc::ega_pixel(page, x, y);
            int end = x + 1;
            while (end < SCREEN_WIDTH && pc::ega_pixel(page, end, y) == colour) ++end;
            if (colour != 0) {
                const Key key{x, end, colour};
                auto at = open.find(key);
                size_t index;
                if (at != open.end()) {
                    index = at->second;
                    rects[colour][index].h = first[size_t(y) + 1] - rects[colour][index].y;
                } else {
                    index = rects[colour].size();
                    rects[colour].push_back({x, first[size_t(y)], end - x, first[size_t(y) + 1] - first[size_t(y)]});
                }
                next.emplace(key, index);
            }
            x = end;
        }
        open.swap(next);
    }

    const int width = SCREEN_WIDTH * scale, height = rows * scale;
    std::string out;
    out.reserve(1 << 16);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" shape-rendering=\"crispEdges\">\n";
    out += "<rect width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"#000000\"/>\n";
    char piece[80];
    for (int colour = 1; colour < 16; ++colour) {
        if (rects[colour].empty()) continue;
        out += "<path fill=\"" + ega_colour_hex(colour) + "\" d=\"";
        for (const Rect& r : rects[colour]) {
            std::snprintf(piece, sizeof piece, "M%d %dh%dv%dh-%dz", r.x * scale, r.y * scale, r.w * scale, r.h * scale,
                          r.w * scale);
            out += piece;
        }
        out += "\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

bool write_text_file(const std::string& path, const std::string& text, const std::string& what, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": cannot write " + what + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    int saved = errno;
    struct stat st {};
    const bool regular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    if (std::fclose(file) != 0 && ok) {
        saved = errno;
        ok = false;
    }
    if (!ok) {
        // A cut file is worse than none: it would pass for the whole one.
        if (regular) std::remove(path.c_str());
        error = path + ": cannot write " + what + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

bool write_page_svg(const std::string& path, int page, bool raw, std::string& error, int scale) {
    return write_text_file(path, page_svg(page, raw, scale), "the picture", error);
}

}  // namespace host
