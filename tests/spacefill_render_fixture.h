// A fresh stand-in PC, a host serving in this process, and spacefill's rendering state back at
// load, for the rendering and EGA tests; with helpers that read the scene lists and the screen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ega/ega.h"
#include "foundation/foundation.h"
#include "host/core/host.h"
#include "pc/pc.h"
#include "plotter/pen_table.h"
#include "spacefill/render.h"
#include "tests/testkit.h"

namespace render_test {

struct Sphere {
    int16_t x, y, z, radius;
    int8_t colour;
    bool operator==(const Sphere&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Sphere& s) {
    return os << "{" << s.x << ", " << s.y << ", " << s.z << ", r " << s.radius << ", c " << int(s.colour) << "}";
}

// Entry k of the scene lists, read from the host blocks.
inline Sphere entry(int k) {
    return {int16_t(pc::peek16(sphere_table + uint32_t(6 * k))), int16_t(pc::peek16(sphere_table + uint32_t(6 * k + 2))),
            int16_t(pc::peek16(sphere_table + uint32_t(6 * k + 4))), int16_t(pc::peek16(sphere_radius + uint32_t(2 * k))),
            int8_t(pc::peek8(sphere_colour + uint32_t(k)))};
}

// A window over columns left..right and lines first..end, one image unless mode says otherwise.
inline void set_window(host::HostState& s, int16_t left, int16_t right, int16_t first, int16_t end, int32_t scale,
                       int16_t mode = 1, int16_t offset = 0) {
    s.window.left_x = left;
    s.window.right_x = right;
    s.window.first_line = first;
    s.window.end_line = end;
    s.window.scale = scale;
    s.window.image_mode = mode;
    s.window.image_offset = offset;
}

inline host::Atom atom(float x, float y, float z, int8_t colour = 4, int16_t type = 1) {
    host::Atom a;
    a.x = x;
    a.y = y;
    a.z = z;
    a.colour = colour;
    a.type = type;
    a.element = "C";
    return a;
}

// The colour of picture pixel (x, y) on a page (y upward, as the driver counts).
inline int pixel(int page, int x, int y) { return pc::ega_pixel(page, x, 349 - y); }

inline int count_code(const host::Host& h, uint16_t code) {
    int n = 0;
    for (auto c : h.request_codes()) n += c == code;
    return n;
}

}  // namespace render_test

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        render_reset();
        pen_table_reset();
        foundation_reset();
        // The colour map as a loaded, sorted pen table leaves it: slot c stands for colour c.
        for (int c = 0; c < PEN_SLOTS; ++c) {
            pen_table[c].colour = int16_t(c);
            colour_slot_map[c] = int16_t(c);
        }
    }
    void TearDown() override {
        pc::set_direct_host(nullptr);
        pc::set_key_wait(nullptr);
    }

    // Writes the host's records for the state, serves requests here, and points comm_ptr at them.
    host::Host& start(host::HostState state, host::Session session = {}) {
        host_ = std::make_unique<host::Host>(std::move(state));
        host_->set_session(std::move(session));
        host_->write_records();
        host_->attach_direct();
        // Memory requests are watched as they are served: the sizes asked for, the blocks given
        // (null when refused) and the blocks given back.
        pc::set_direct_host([this](pc::FarPtr block) {
            uint16_t code = pc::peek16(block);
            pc::FarPtr arg1 = pc::peek_far(block + rec::slot_offset(1));
            if (code == rec::ALLOC_MEMORY) asked.push_back(pc::peek16(arg1));
            if (code == rec::FREE_MEMORY) freed.push_back(arg1);
            host_->serve(block);
            if (code == rec::ALLOC_MEMORY) given.push_back(pc::peek_far(block + rec::slot_offset(0)));
        });
        EXPECT_EQ(PC_GET_COMM_PTR(&comm_ptr), 1);
        host_->clear_requests();
        asked.clear();
        given.clear();
        freed.clear();
        return *host_;
    }

    std::vector<render_test::Sphere> scene() const {
        std::vector<render_test::Sphere> s;
        for (int k = 0; k < sphere_count; ++k) s.push_back(render_test::entry(k));
        return s;
    }

    std::unique_ptr<host::Host> host_;
    std::vector<uint16_t> asked;
    std::vector<pc::FarPtr> given, freed;
};
