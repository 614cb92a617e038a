// Screen pictures of whole runs compared with golden pictures that a person has looked at:
// every pixel of the drawing page, and nothing written anywhere else in the planes.
//
// The goldens are raw 640 x 350 PNG pages in tests/golden/. To make them again on purpose, run
// this suite with MOLSUITE_UPDATE_GOLDEN=1 and look at every picture before committing it.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "spacefill_render_fixture.h"
#include "host/readers/readers.h"

using render_test::atom;
using render_test::set_window;

namespace {

bool updating() {
    const char* v = std::getenv("MOLSUITE_UPDATE_GOLDEN");
    return v && std::strcmp(v, "1") == 0;
}

bool read_rgb(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    out.assign(PNG_IMAGE_SIZE(image), 0);
    if (image.width != 640 || image.height != 350 ||
        !png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        error = path + ": not a 640 x 350 page";
        png_image_free(&image);
        return false;
    }
    return true;
}

class GoldenPictures : public RenderTest {
protected:
    // Runs the screen picture and compares the page with the golden of that name.
    void run_and_compare(host::HostState state, const std::string& name) {
        const int page = state.display_page & 1;
        start(std::move(state));
        ASSERT_EQ(spacefill_screen(), 1);
        ASSERT_GT(drawn(page), 0) << "an empty picture is no golden";
        const std::string golden = testkit::source_path("tests/golden/" + name + ".png");
        std::string error;
        if (updating()) {
            ASSERT_TRUE(host::write_page_png(golden, page, true, error)) << error;
            std::printf("wrote %s\n", golden.c_str());
            return;
        }
        const std::string made = testing::TempDir() + name + ".png";
        ASSERT_TRUE(host::write_page_png(made, page, true, error)) << error;
        std::vector<uint8_t> want, got;
        ASSERT_TRUE(read_rgb(golden, want, error)) << error;
        ASSERT_TRUE(read_rgb(made, got, error)) << error;
        ASSERT_EQ(got.size(), want.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < got.size(); i += 3) {
            if (std::memcmp(&got[i], &want[i], 3) == 0) continue;
            if (differ++ == 0) first = i / 3;
        }
        EXPECT_EQ(differ, 0u) << "first difference at column " << first % 640 << ", row " << first / 640
                              << "; the picture made is " << made;
        // Nothing outside the page's 350 rows, and nothing on the other page.
        for (int p = 0; p < 4; ++p) {
            for (uint32_t o = 0; o < pc::EGA_PLANE_SIZE; ++o) {
                bool on_page = (o & 0x8000) == (page ? 0x8000u : 0u) && (o & 0x7FFF) < 350 * 80;
                if (on_page) continue;
                ASSERT_EQ(pc::ega_plane_byte(p, o), 0) << "plane " << p << " offset " << o;
            }
        }
    }
    static int drawn(int page) {
        int n = 0;
        for (int row = 0; row < 350; ++row)
            for (int x = 0; x < 640; ++x) n += pc::ega_pixel(page, x, row) != 0;
        return n;
    }
    static host::HostState molecule_file(const std::string& path, int16_t mode) {
        host::HostState s;
        std::string error;
        EXPECT_TRUE(host::load_molecule_file(path, s, error)) << error;
        s.window = host::default_window();
        s.window.image_mode = mode;
        s.window_transform = host::identity_transform();
        host::fit_window(s);
        return s;
    }
};

TEST_F(GoldenPictures, OneSphere) {
    host::HostState s = testkit::one_molecule({atom(0, 0, 0, 12)}, 1.7f);
    set_window(s, 20, 620, 10, 340, 200);
    run_and_compare(s, "spacefill_one_sphere");
}

TEST_F(GoldenPictures, TwoOverlappingSpheresOnPageOne) {
    host::HostState s = testkit::one_molecule({atom(-1.0f, 0, 0, 4), atom(1.0f, 0.5f, 1.0f, 2)}, 1.7f);
    set_window(s, 20, 620, 10, 340, 200);
    s.display_page = 1;
    run_and_compare(s, "spacefill_two_spheres");
}

// A molecule from the chemical-structures package, in each of the three image modes.
TEST_F(GoldenPictures, CaffeineInEachImageMode) {
    const std::string path = "/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    struct Case {
        int16_t mode;
        const char* name;
    } cases[] = {{1, "spacefill_caffeine"}, {2, "spacefill_caffeine_stereo"}, {4, "spacefill_caffeine_side_view"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        run_and_compare(molecule_file(path, c.mode), c.name);
    }
}

}  // namespace
