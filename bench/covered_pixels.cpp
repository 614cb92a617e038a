// Prints how many pixels of a picture are not black: a PNG (as molhost writes) or a binary PPM
// (as the peer renderer writes). The side-by-side script zooms the peer until its picture
// covers as many pixels as ours.
// usage: bench_covered_pixels PICTURE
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

bool read_png(const std::string& path, std::vector<uint8_t>& rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// P6: magic, width, height, maximum value, one white-space byte, then the samples.
bool read_ppm(const std::string& path, std::vector<uint8_t>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    long width = 0, height = 0, maximum = 0;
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
    const bool ok = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0 ? read_ppm(path, rgb) : read_png(path, rgb);
    if (!ok) {
        std::cerr << "bench_covered_pixels: " << path << ": not a PNG or binary PPM picture\n";
        return 1;
    }
    long covered = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) covered += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0;
    std::cout << covered << "\n";
    return 0;
}
