// The window on the desktop: the EGA page as the programs and the host leave it, scaled to the
// monitor's aspect, the message area below it and the side panel beside it; and a screenshot
// of all of it.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "host/window/bridge.h"
#include "host/window/panel.h"

namespace host::window {

constexpr int PAGE_W = 640, PAGE_H = 350, ASPECT_H = 465;
constexpr int GLYPH_SCALE = 2;                  // panel and message text: glyphs twice their size
constexpr int CELL_W = 6 * GLYPH_SCALE;         // one column of text
constexpr int LINE_H = 18;                      // one line of the panel
constexpr int PANEL_W = 36 * CELL_W;            // the side panel: 36 columns
constexpr int PANEL_TOP = 8;                    // the panel's first line from the window's top
constexpr int MESSAGE_LINE_H = 20;              // one line of the message area and the results pane
constexpr int MESSAGE_H = 5 * MESSAGE_LINE_H + 12;
constexpr int PANE_ROWS = 7;                    // the results pane below the message area
constexpr int PANE_H = PANE_ROWS * MESSAGE_LINE_H + 12;
constexpr int PANE_X = 6;                       // the pane's left margin

// Where the parts lie in the window, in pixels.
struct Layout {
    SDL_Rect ega{0, 0, PAGE_W, ASPECT_H};  // the EGA screen
    int width = 0, height = 0;             // the whole window
    int area_w = PAGE_W, area_h = ASPECT_H;  // left of the panel and above the message area
    int pane_y = ASPECT_H + MESSAGE_H;       // the results pane's top
    bool in_ega(int x, int y) const { return x >= ega.x && y >= ega.y && x < ega.x + ega.w && y < ega.y + ega.h; }
};

class Screen {
public:
    Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen();

    // Opens the window for a screen of this scale (1: 640 x 465 pixels); false with SDL's error.
    bool open(double scale, std::string& error);
    // The layout for the window's present size.
    Layout layout() const;
    // Draws one frame: the EGA page, the message area (with typed, when it is not empty, at
    // the program's prompt), the results pane and the panel; writes a screenshot to shot_path
    // first when it is not empty.
    void draw(const Snapshot& s, const std::vector<PanelLine>& panel, const std::vector<PanelLine>& pane,
              const std::string* typed, const std::string& shot_path);

private:
    // cell_w: the columns' width in pixels (narrower than CELL_W to fit a long row; the glyphs
    // keep their height).
    void text(int x, int y, const std::string& t, uint8_t c, int max_columns = 1000, int cell_w = CELL_W);
    void update_page(int page);
    void screenshot(const std::string& path, const Layout& l);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* page_ = nullptr;
    SDL_Texture* font_ = nullptr;
};

}  // namespace host::window
