// The window's input without a display: SDL events made in the test go to the input, and the
// commands it posts for the worker are read back from the bridge. The session's state is a
// snapshot made here, as the worker would publish it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <vector>

#include "host/window/input.h"

namespace {

using namespace host::window;

class WindowInput : public ::testing::Test {
protected:
    void press(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        input_.handle(e, snap_, layout_, panel_);
    }
    void text(const char* t) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
        input_.handle(e, snap_, layout_, panel_);
    }
    // A key as the desktop gives it: the key, then its text.
    void type(char c) {
        press(SDL_Keycode(c));
        char t[2] = {c, 0};
        text(t);
    }
    void mouse(Uint32 type, Uint8 button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = button;
            e.button.x = x;
            e.button.y = y;
        }
        input_.handle(e, snap_, layout_, panel_);
    }
    std::vector<Command> posted() {
        std::vector<Command> all;
        while (auto c = bridge_.poll()) all.push_back(*c);
        return all;
    }

    Bridge bridge_;
    Input input_{bridge_};
    Snapshot snap_;
    Layout layout_;  // scale 1: the screen at the top left, 640 x 465
    std::vector<PanelLine> panel_;
};

// The snapshot is the worker's, and lags behind: quick presses still step one by one.
TEST_F(WindowInput, QuickSettingsKeysEachMakeTheirStep) {
    snap_.settings.pen_speed = 10;
    for (int i = 0; i < 3; ++i) press(SDLK_F6);
    std::vector<Command> c = posted();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].settings.pen_speed, 11);
    EXPECT_EQ(c[2].settings.pen_speed, 13);
    press(SDLK_F3);  // the port too builds on the speed asked for
    c = posted();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].settings.pen_speed, 13);
    EXPECT_EQ(c[0].settings.plotter_port, 1);
    // Once the worker shows a change of its own, that is where the next one starts.
    snap_.settings.plotter_port = 1;
    snap_.settings.pen_speed = 13;
    press(SDLK_F5);
    c = posted();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].settings.pen_speed, 12);
    // F7 steps the colours through the four schemes and back to element.
    snap_.settings.pen_speed = 12;
    for (int i = 0; i < 4; ++i) press(SDLK_F7);
    c = posted();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].settings.colour, host::ColourScheme::CHAIN);
    EXPECT_EQ(c[1].settings.colour, host::ColourScheme::RESIDUE);
    EXPECT_EQ(c[2].settings.colour, host::ColourScheme::HETERO);
    EXPECT_EQ(c[3].settings.colour, host::ColourScheme::ELEMENT);
    EXPECT_EQ(c[3].settings.pen_speed, 12);
}

TEST_F(WindowInput, TheKeyThatOpensAFieldStaysOutOfIt) {
    struct Case {
        char key;
        Entry entry;
        const char* initial;
    };
    snap_.molecules = {"1 water (3)", "2 caffeine (24)"};
    auto results = std::make_shared<std::vector<Result>>();
    results->push_back({"DISTANCE = 1.000 ANGSTROMS", {"1:1 O", "1:2 H"}, {"1:1 O", "1:2 H"}});
    snap_.results = results;
    const Case cases[] = {{'l', Entry::LOAD, ""}, {'u', Entry::UNLOAD, "2"}, {'w', Entry::SAVE, "molhost-results.csv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        type(c.key);
        EXPECT_EQ(input_.entry(), c.entry);
        EXPECT_EQ(input_.field(), c.initial);
        // The same letter typed next is text like any other.
        type(c.key);
        EXPECT_EQ(input_.field(), std::string(c.initial) + c.key);
        press(SDLK_ESCAPE);
        EXPECT_EQ(input_.entry(), Entry::NONE);
    }
    EXPECT_TRUE(posted().empty());
}

TEST_F(WindowInput, APlotIntoNoLineWaitsForYes) {
    snap_.program = "spacefill";
    snap_.wait = Wait::MENU;
    snap_.settings.plotter_port = 1;
    snap_.settings.plotter_device = "none";
    struct Case {
        SDL_Keycode choice, answer;
        bool posted;
    };
    const Case cases[] = {{SDLK_2, SDLK_n, false}, {SDLK_4, SDLK_ESCAPE, false}, {SDLK_2, SDLK_y, true}, {SDLK_4, SDLK_y, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.choice - SDLK_0));
        press(c.choice);
        EXPECT_EQ(input_.confirming(), int16_t(c.choice - SDLK_0));
        EXPECT_TRUE(posted().empty()) << "nothing reaches the program before the answer";
        press(c.answer);
        EXPECT_EQ(input_.confirming(), 0);
        std::vector<Command> sent = posted();
        ASSERT_EQ(sent.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(sent[0].step.choice, int16_t(c.choice - SDLK_0));
        }
    }
    // A line set, or a choice that plots nothing: no question.
    press(SDLK_1);
    EXPECT_EQ(posted().size(), 1u);
    snap_.settings.plotter_device = "pty";
    press(SDLK_2);
    EXPECT_EQ(input_.confirming(), 0);
    EXPECT_EQ(posted().size(), 1u);
}

TEST_F(WindowInput, WheelPlusMinusAndARightDragZoomAndMoveTheDisplay) {
    snap_.host_display = true;  // between runs
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    input_.handle(wheel, snap_, layout_, panel_);
    press(SDLK_MINUS);
    input_.flush_turn();
    std::vector<Command> c = posted();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, Command::ZOOM);
    EXPECT_NEAR(c[0].yaw, 1.25, 1e-12);  // two notches in, one step out

    // Right drag by 64 window pixels right and 93 down on a screen drawn twice its size.
    layout_.ega = {0, 0, 1280, 930};
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 100);
    mouse(SDL_MOUSEMOTION, 0, 164, 193);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 164, 193);
    input_.flush_turn();
    c = posted();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, Command::SHIFT);
    EXPECT_NEAR(c[0].yaw, 32, 1e-9);  // EGA columns
    EXPECT_NEAR(c[0].pitch, 35, 1e-9);  // EGA lines: 93 x 350 / 930

    // While a program draws its picture, the display is not the host's: nothing zooms.
    snap_.program = "spacefill";
    snap_.host_display = false;
    input_.handle(wheel, snap_, layout_, panel_);
    input_.flush_turn();
    EXPECT_TRUE(posted().empty());
}

TEST_F(WindowInput, AClickOnNoAtomSaysSoAndAnswersNothing) {
    snap_.program = "measure";
    snap_.wait = Wait::PICK;
    Disc d;
    d.mol_seg = 0x3100;
    d.atom_index = 4;
    d.x = 320;
    d.row = 175;
    d.rx = 10;
    d.ry = 7.5;
    snap_.discs = std::make_shared<std::vector<Disc>>(std::vector<Disc>{d});
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5);
    std::vector<Command> c = posted();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, Command::NOTE);
    EXPECT_TRUE(c[0].error);
    EXPECT_NE(c[0].text.find("no atom there"), std::string::npos);
    // On the atom (the page's row 175 is 232 of the window's 465): its pick.
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 320, 232);
    c = posted();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, Command::ANSWER);
    EXPECT_EQ(c[0].step.mol_seg, 0x3100);
    EXPECT_EQ(c[0].step.atom_index, 4);
}

// The molecule directory typed at F2 is a DOS path as every command takes one: 63 characters
// are one; a longer path is refused whole, never cut to one that could name another directory,
// and the setting stays as it was.
TEST_F(WindowInput, AMolDirLongerThanADosPathIsRefusedNotCut) {
    snap_.settings.mol_dir = "C:\\MOLS";
    struct Case {
        size_t length;
        bool taken;
    };
    const Case cases[] = {{63, true}, {64, false}, {200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        press(SDLK_F2);
        ASSERT_EQ(input_.entry(), Entry::MOL_DIR);
        while (!input_.field().empty()) press(SDLK_BACKSPACE);
        const std::string dir = "C:\\" + std::string(c.length - 3, 'M');
        for (size_t at = 0; at < dir.size(); at += 16) text(dir.substr(at, 16).c_str());
        ASSERT_EQ(input_.field(), dir);
        press(SDLK_RETURN);
        std::vector<Command> sent = posted();
        ASSERT_EQ(sent.size(), 1u);
        if (c.taken) {
            EXPECT_EQ(sent[0].kind, Command::SETTINGS);
            EXPECT_EQ(sent[0].settings.mol_dir, dir);
        } else {
            EXPECT_EQ(sent[0].kind, Command::NOTE);
            EXPECT_TRUE(sent[0].error);
            EXPECT_EQ(sent[0].text, "mol dir '" + dir + "': a DOS path has at most 63 characters");
        }
    }
}

}  // namespace
