// The window on the desktop (screen.h): SDL textures for the EGA page and the pixel font, the
// message area and the panel drawn as text, screenshots through libpng.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <iterator>

#include "host/run/job.h"  // write_file_staged
#include "host/window/screen.h"

namespace host::window {
namespace {

// The message lines from the top: line 1, line 2, the warning spot, line 3, line 4.
constexpr int MESSAGE_ROWS[] = {23, 16, 12, 9, 2};

// Indexed by the 4-bit colour that update_page builds from the planes and that text takes from its
// callers; 14, the warning row's colour, gives FF FF 55.
constexpr uint8_t EGA_RGB[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

}  // namespace

// Textures go before the renderer that made them, and the renderer before its window. Each pointer
// is tested because open can stop halfway and leave the later ones null.
Screen::~Screen() {
    if (font_) SDL_DestroyTexture(font_);
    if (page_) SDL_DestroyTexture(page_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

// On failure the objects made so far stay in the members for the destructor to release. layout and
// draw need the renderer made here, so they may run only after this has returned true.
bool Screen::open(double scale, std::string& error) {
    // Adding 0.5 rounds to the nearest pixel. Scale 1 gives 640 + 432 = 1072 wide and 465 + 112 +
    // 152 = 729 high.
    int w = int(PAGE_W * scale + 0.5) + PANEL_W, h = int(ASPECT_H * scale + 0.5) + MESSAGE_H + PANE_H;
    window_ = SDL_CreateWindow("molhost window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE);
    if (!window_) {
        error = SDL_GetError();
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error = SDL_GetError();
        return false;
    }
    // SDL reads this hint when a texture is created, so it has to come before both textures; "0"
    // picks nearest-pixel scaling, which keeps enlarged pixels and glyphs sharp.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    page_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, PAGE_W, PAGE_H);
    // One strip of 96 cells, each 6 x 8 pixels, for the characters from 0x20 on; text finds a
    // glyph by its cell's offset in the strip.
    SDL_Surface* glyphs = SDL_CreateRGBSurfaceWithFormat(0, 96 * 6, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!page_ || !glyphs) {
        error = SDL_GetError();
        return false;
    }
    // Ink is opaque white, so the colour modulation in text can turn it into any palette colour;
    // the rest has zero alpha. The pitch is in bytes, hence the division by 4 to step in pixels.
    auto* px = static_cast<uint32_t*>(glyphs->pixels);
    for (int g = 0; g < 96; ++g)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 6; ++c)
                px[r * (glyphs->pitch / 4) + g * 6 + c] = glyph_pixel(char(0x20 + g), c, r) ? 0xFFFFFFFFu : 0u;
    font_ = SDL_CreateTextureFromSurface(renderer_, glyphs);
    SDL_FreeSurface(glyphs);
    if (!font_) {
        error = SDL_GetError();
        return false;
    }
    // With blending, the zero-alpha pixels of a glyph leave the background as it is, such as the
    // bar behind a lit panel line.
    SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
    SDL_StartTextInput();
    return true;
}

// Worked out afresh from the renderer's output size, so a resized window needs no stored state. At
// 1272 x 729 the area is 840 x 465, the screen keeps 640 x 465, and its left edge is at (840 -
// 640) / 2 = 100.
Layout Screen::layout() const {
    Layout l;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    l.width = w;
    l.height = h;
    // The lower bounds keep the sizes positive when the window is smaller than the panel and the
    // text areas.
    int avail_w = std::max(64, w - PANEL_W), avail_h = std::max(48, h - MESSAGE_H - PANE_H);
    // The width is the smaller of what the area offers and what its height allows at 640:465; the
    // height then follows from that width, so the shape holds.
    int ew = std::min(avail_w, avail_h * PAGE_W / ASPECT_H);
    int eh = ew * ASPECT_H / PAGE_W;
    l.ega = {(avail_w - ew) / 2, (avail_h - eh) / 2, ew, eh};
    l.area_w = avail_w;
    l.area_h = avail_h;
    l.pane_y = avail_h + MESSAGE_H;
    return l;
}

// Works on bytes: each takes one column, and those past max_columns are dropped. A two-byte UTF-8
// character therefore shows as two question marks.
void Screen::text(int x, int y, const std::string& t, uint8_t c, int max_columns, int cell_w) {
    SDL_SetTextureColorMod(font_, EGA_RGB[c & 15][0], EGA_RGB[c & 15][1], EGA_RGB[c & 15][2]);
    for (size_t i = 0; i < t.size() && int(i) < max_columns; ++i) {
        unsigned char ch = static_cast<unsigned char>(t[i]);
        if (ch == ' ') continue;
        if (ch < 0x20 || ch > 0x7E) ch = '?';
        SDL_Rect src{(ch - 0x20) * 6, 0, 6, 8};
        // In a cell narrower than 12 pixels the glyph is squeezed to the cell's width, so
        // neighbours don't overlap; its height stays 16.
        SDL_Rect dst{x + int(i) * cell_w, y, std::min(6 * GLYPH_SCALE, cell_w), 8 * GLYPH_SCALE};
        SDL_RenderCopy(renderer_, font_, &src, &dst);
    }
}

// Turns the four bit planes into ARGB pixels. If the texture can't be locked, it is left alone and
// the frame goes on without an update.
void Screen::update_page(int page) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(page_, nullptr, &pixels, &pitch) != 0) return;
    static uint32_t argb[16];
    for (int c = 0; c < 16; ++c)
        argb[c] = 0xFF000000u | uint32_t(EGA_RGB[c][0]) << 16 | uint32_t(EGA_RGB[c][1]) << 8 | EGA_RGB[c][2];
    // An odd page number selects the second page, 0x8000 bytes into each plane. A page takes 350
    // rows of 80 bytes, 28000 in all, so the two don't overlap.
    uint32_t base = page & 1 ? 0x8000u : 0u;
    for (int row = 0; row < PAGE_H; ++row) {
        // Rows are stepped by the pitch SDL returns, which may be more than 640 * 4 bytes.
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + row * pitch);
        for (int byte = 0; byte < PAGE_W / 8; ++byte) {
            uint32_t off = base + uint32_t(row) * 80 + uint32_t(byte);
            uint8_t p[4];
            for (int k = 0; k < 4; ++k) p[k] = pc::ega_plane_byte(k, off);
            for (int bit = 0; bit < 8; ++bit) {
                // The top bit is the leftmost pixel. Each plane gives one bit of the colour: set
                // in planes 0 and 2 only, the pixel is 1 + 4 = 5.
                uint8_t m = uint8_t(0x80 >> bit);
                int c = (p[0] & m ? 1 : 0) | (p[1] & m ? 2 : 0) | (p[2] & m ? 4 : 0) | (p[3] & m ? 8 : 0);
                out[byte * 8 + bit] = argb[c];
            }
        }
    }
    SDL_UnlockTexture(page_);
}

// Repaints everything from back to front, since the frame starts with a clear. A null typed means
// no text is being entered; an empty one still shows the "_" cursor.
void Screen::draw(const Snapshot& s, const std::vector<PanelLine>& panel, const std::vector<PanelLine>& pane,
                  const std::string* typed, const std::string& shot_path) {
    Layout l = layout();
    SDL_SetRenderDrawColor(renderer_, 0x10, 0x10, 0x18, 255);
    SDL_RenderClear(renderer_);
    update_page(s.page);
    SDL_RenderCopy(renderer_, page_, nullptr, &l.ega);

    // The message area below the screen.
    SDL_Rect msg{0, l.area_h, l.area_w, MESSAGE_H};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderFillRect(renderer_, &msg);
    // A rule between the screen and the message area, both black.
    SDL_SetRenderDrawColor(renderer_, 0x30, 0x30, 0x40, 255);
    SDL_RenderDrawLine(renderer_, 0, l.area_h, l.area_w - 1, l.area_h);
    for (size_t i = 0; i < std::size(MESSAGE_ROWS); ++i) {
        int y = MESSAGE_ROWS[i];
        int top = l.area_h + 6 + int(i) * MESSAGE_LINE_H;
        const std::string& row = s.rows[size_t(y)];
        // A row longer than the area is drawn in narrower columns, never cut (a program's row
        // holds up to 80 characters).
        int cell = std::max(1, std::min(CELL_W, l.area_w / std::max<int>(1, int(row.size()))));
        int columns = std::max(1, l.area_w / cell);
        text(0, top, row, y == 12 ? 14 : 7, columns, cell);
        if (typed && y == s.prompt_y) {
            // What the user types for the program, where the program's prompt ends; the end of
            // a long text stays in sight.
            std::string shown = *typed + "_";
            // At least one column is left for the typed text. With 53 columns and the prompt at
            // 20, 33 remain, so only the last 33 characters are shown, cursor included.
            int at = std::min(s.prompt_x, columns - 1);
            if (at + int(shown.size()) > columns) shown = shown.substr(shown.size() - size_t(columns - at));
            text(at * cell, top, shown, 15, columns - at, cell);
        }
    }

    // The results pane below the message area.
    SDL_Rect results{0, l.pane_y, l.area_w, l.height - l.pane_y};
    SDL_SetRenderDrawColor(renderer_, 0x08, 0x08, 0x10, 255);
    SDL_RenderFillRect(renderer_, &results);
    for (size_t i = 0; i < pane.size(); ++i)
        text(PANE_X, l.pane_y + 6 + int(i) * MESSAGE_LINE_H, pane[i].text, pane[i].colour, (l.area_w - PANE_X) / CELL_W);

    // The side panel.
    SDL_Rect area{l.area_w, 0, l.width - l.area_w, l.height};
    SDL_SetRenderDrawColor(renderer_, 0x18, 0x18, 0x28, 255);
    SDL_RenderFillRect(renderer_, &area);
    for (size_t i = 0; i < panel.size(); ++i) {
        int y = PANEL_TOP + int(i) * LINE_H;
        // The bar is filled before the text is drawn, or it would cover it.
        if (panel[i].lit) {
            SDL_Rect r{l.area_w + 4, y - 1, PANEL_W - 8, LINE_H - 1};
            SDL_SetRenderDrawColor(renderer_, 0x28, 0x30, 0x50, 255);
            SDL_RenderFillRect(renderer_, &r);
        }
        text(l.area_w + 6, y, panel[i].text, panel[i].colour, (PANEL_W - 12) / CELL_W);
    }
    // The pixels are read before the present, because SDL doesn't keep the back buffer's contents
    // valid after it.
    if (!shot_path.empty()) screenshot(shot_path, l);
    SDL_RenderPresent(renderer_);
}

// l must match the renderer's present output size: the buffer is sized from it, while SDL reads
// the whole target. Failures are only reported on stderr, so the session goes on.
void Screen::screenshot(const std::string& path, const Layout& l) {
    std::vector<uint8_t> rgb(size_t(l.width) * size_t(l.height) * 3);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), l.width * 3) != 0) {
        std::cerr << "molhost: cannot read the window: " << SDL_GetError() << "\n";
        return;
    }
    // Written beside its target and renamed over it when whole, as every output of the host.
    std::string error;
    // Writes to the staged name it is given, but its error names path, the file that was asked
    // for.
    auto write = [&](const std::string& temp, std::string& err) {
        png_image image;
        // libpng's simplified interface wants the structure zeroed and the version set before any
        // call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(l.width);
        image.height = png_uint_32(l.height);
        image.format = PNG_FORMAT_RGB;
        bool written = png_image_write_to_file(&image, temp.c_str(), 0, rgb.data(), l.width * 3, nullptr) != 0;
        if (!written) err = path + ": cannot write the screenshot: " + image.message;
        png_image_free(&image);
        return written;
    };
    if (!write_file_staged(path, write, error)) {
        std::cerr << "molhost: " << error << "\n";
        return;
    }
    // std::endl flushes, so a program reading the output through a pipe sees the line at once.
    std::cout << "screenshot: " << path << std::endl;
}

}  // namespace host::window
