// The README's pictures are what make screenshots makes now: each committed
// picture's pixels (decoded, as the bytes of a PNG depend on the library
// that wrote it) equal those of a fresh one, and no picture is missing or
// left over.
#include <png.h>

#include <cstdlib>

#include "kit.h"

using namespace kit;

namespace {

// The picture at path as RGBA pixels, with its size; false when it cannot
// be read.
bool decode(const std::string &path, std::vector<uint8_t> &px, unsigned *w, unsigned *h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return false;
    img.format = PNG_FORMAT_RGBA;
    px.assign(PNG_IMAGE_SIZE(img), 0);
    *w = img.width, *h = img.height;
    return png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) != 0;
}

TEST(Screenshots, TheReadmesPicturesAreWhatTheScriptMakesNow) {
    Scratch s;
    std::string committed = std::string(KIT_SOURCE_DIR) + "/docs/screens";
    std::string build = std::string(KIT_BIN_DIR) + "/..";
    Result r = run(
        {"/bin/sh", std::string(KIT_SOURCE_DIR) + "/tools/screenshots.sh", build, s.path("fresh")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names = listdir(s.path("fresh"));
    EXPECT_EQ(listdir(committed), names) << "docs/screens and what make screenshots makes";
    for (const std::string &name : names) {
        std::vector<uint8_t> old, now;
        unsigned ow = 0, oh = 0, nw = 0, nh = 0;
        ASSERT_TRUE(decode(committed + "/" + name, old, &ow, &oh)) << name;
        ASSERT_TRUE(decode(s.path("fresh/" + name), now, &nw, &nh)) << name;
        EXPECT_EQ(ow, nw) << name;
        EXPECT_EQ(oh, nh) << name;
        EXPECT_TRUE(old == now) << "docs/screens/" << name
                                << " is not what make screenshots makes now: run it and commit";
    }
}

} // namespace
