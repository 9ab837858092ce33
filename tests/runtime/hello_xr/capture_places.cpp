// Checks hello_xr's captures by where its cubes are. hello_xr draws a cube
// (0.25 m) in front of the view ("ViewFront", 2 m ahead) and cubes at fixed
// stage poses, among them StageLeft/StageRight at (-/+2, 0, -2) and
// StageLeftRotated/StageRightRotated at (-/+2, 0.5, -2). Seen from the
// scripted runtime's default head (1.6 m up, 90 degree fields of view),
// the first sits at the picture's centre and the others at its left and
// right edges, 1.1 m and 1.6 m below the eye: in the lower half of the
// picture and nowhere in the upper half, so an upside-down capture fails.
//
//   capture_places FILE...   exit 0 when every picture holds the cubes in place
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgba;

    const unsigned char* at(unsigned x, unsigned y) const { return rgba.data() + (size_t{y} * width + x) * 4; }
};

bool read_png(const char* path, picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// The clear colour is the pixel at the top centre; a cube is anything else.
bool is_cube(const picture& p, unsigned x, unsigned y) {
    return std::memcmp(p.at(x, y), p.at(p.width / 2, 0), 3) != 0;
}

// Some pixel of the window (fractions of the picture's size) is a cube.
bool cube_within(const picture& p, double left, double top, double right, double bottom) {
    for (unsigned y = unsigned(top * p.height); y < unsigned(bottom * p.height); ++y) {
        for (unsigned x = unsigned(left * p.width); x < unsigned(right * p.width); ++x) {
            if (is_cube(p, x, y)) return true;
        }
    }
    return false;
}

bool check(const char* path) {
    picture p;
    if (!read_png(path, p) || p.width < 64 || p.height < 64) {
        std::printf("%s: not a readable picture of at least 64x64\n", path);
        return false;
    }
    struct place {
        const char* what;
        double left, top, right, bottom;
        bool cube;
    };
    // Fractions of the picture: the centre cube spans about 1/16 of the
    // width; the edge cubes' centres lie 0.55 and 0.8 of the half-height
    // below the centre (1.1 m and 1.6 m down at 2 m ahead).
    const place places[] = {
        {"the cube in front of the view, at the centre", 0.48, 0.47, 0.52, 0.53, true},
        {"nothing just beside the centre cube", 0.40, 0.40, 0.44, 0.60, false},
        {"the rotated stage cube at the left edge", 0.0, 0.74, 0.04, 0.81, true},
        {"the rotated stage cube at the right edge", 0.96, 0.74, 1.0, 0.81, true},
        {"the stage cube on the floor at the left edge", 0.0, 0.86, 0.04, 0.94, true},
        {"the stage cube on the floor at the right edge", 0.96, 0.86, 1.0, 0.94, true},
        {"nothing in the upper part (the picture is the right way up)", 0.0, 0.0, 1.0, 0.42, false},
    };
    bool ok = true;
    for (const place& pl : places) {
        if (cube_within(p, pl.left, pl.top, pl.right, pl.bottom) != pl.cube) {
            std::printf("%s: expected %s\n", path, pl.what);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: capture_places FILE...\n");
        return 2;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) ok = check(argv[i]) && ok;
    return ok ? 0 : 1;
}
