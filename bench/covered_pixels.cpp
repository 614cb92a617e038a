// Prints how many pixels of a picture are not black, and where they lie: a PNG (as molhost
// writes) or a binary PPM (as the peer renderer writes). The side-by-side script zooms the peer
// until its molecule spans as many lines as ours, and checks that nothing of it is cut at the
// picture's edges.
// usage: bench_covered_pixels PICTURE
// prints: COVERED FIRST_LINE LAST_LINE FIRST_COLUMN LAST_COLUMN WIDTH HEIGHT (lines and columns
// from 0, top and left; -1 for all four when nothing is covered)
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool read_png(const std::string& path, std::vector<uint8_t>& rgb, long& width, long& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    width = long(image.width);
    height = long(image.height);
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// P6: magic, width, height, maximum value, one white-space byte, then the samples.
bool read_ppm(const std::string& path, std::vector<uint8_t>& rgb, long& width, long& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    long maximum = 0;
    auto skip_comments = [&] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string line;
            std::getline(in, line);
            in >> std::ws;
        }
    };
    in >> magic;
    skip_comments();
    in >> width;
    skip_comments();
    in >> height;
    skip_comments();
    in >> maximum;
    if (!in || magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return false;
    in.get();
    rgb.resize(size_t(width) * size_t(height) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return bool(in);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bench_covered_pixels PICTURE.png|PICTURE.ppm\n";
        return 2;
    }
    const std::string path = argv[1];
    std::vector<uint8_t> rgb;
    long width = 0, height = 0;
    const bool ok = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0 ? read_ppm(path, rgb, width, height)
                                                                                   : read_png(path, rgb, width, height);
    if (!ok) {
        std::cerr << "bench_covered_pixels: " << path << ": not a PNG or binary PPM picture\n";
        return 1;
    }
    long covered = 0, first_line = -1, last_line = -1, first_column = -1, last_column = -1;
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[3 * size_t(y * width + x)];
            if ((p[0] | p[1] | p[2]) == 0) continue;
            ++covered;
            if (first_line < 0) first_line = y;
            last_line = y;
            if (first_column < 0 || x < first_column) first_column = x;
            if (x > last_column) last_column = x;
        }
    }
    std::cout << covered << " " << first_line << " " << last_line << " " << first_column << " " << last_column << " "
              << width << " " << height << "\n";
    return 0;
}
