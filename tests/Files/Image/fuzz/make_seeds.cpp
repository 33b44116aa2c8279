// Writes the fuzzers' seed files (run once by hand; the seeds are kept under data/fuzz/).
#include "Files/Image/Image_QOI.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/Image/ImageFixtures.h"

#include <cstdio>
#include <string>

using namespace fixtures;

// Overwrites an existing file. The folder has to exist, since fopen creates only the file.
static void Save(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Takes the target folder as its first argument, or uses the current one; the png, jpeg, gif and
// qoi folders must already be in it.
int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : ".";
    PNGSpec rgba;
    rgba.width = 3, rgba.height = 2;
    // 3 x 2 pixels of 4 channels make 24 samples.
    rgba.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    Save(dir + "/png/rgba8.png", MakePNG(rgba));
    PNGSpec pal;
    pal.width = 4, pal.height = 2, pal.colourType = PNG_COLOR_TYPE_PALETTE, pal.depth = 2;
    pal.samples = {0, 1, 2, 3, 3, 2, 1, 0};
    pal.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // Two alphas for four colours: in PNG, palette entries past the end of the alpha list are
    // opaque.
    pal.paletteAlpha = {0, 100};
    Save(dir + "/png/palette2_trns.png", MakePNG(pal));
    PNGSpec grey16;
    grey16.width = 3, grey16.height = 3, grey16.colourType = PNG_COLOR_TYPE_GRAY, grey16.depth = 16, grey16.interlace = true;
    grey16.samples = {0, 100, 200, 300, 400, 500, 600, 700, 65535};
    Save(dir + "/png/grey16_interlaced.png", MakePNG(grey16));

    Bytes rgb;
    for (int i = 0; i < 16 * 8 * 3; ++i) rgb.push_back(uint8_t(i * 37));
    Save(dir + "/jpeg/rgb.jpg", MakeJPEG(16, 8, 3, rgb));
    // The first 128 bytes of the colour data serve as 16 x 8 grey samples.
    Save(dir + "/jpeg/grey_progressive.jpg", MakeJPEG(16, 8, 1, Bytes(rgb.begin(), rgb.begin() + 128), true));

    GIFSpec gif;
    gif.screenWidth = gif.width = 4, gif.screenHeight = gif.height = 2;
    for (int i = 0; i < 4; ++i) gif.colours.push_back({uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
    gif.transparent = 2;
    gif.indices = {0, 1, 2, 3, 3, 2, 1, 0};
    gif.secondImage = true;
    Save(dir + "/gif/two_frames.gif", MakeGIF(gif));
    // Reuses the same spec, so size, colours, transparent index and pixels match the first GIF.
    gif.interlace = true;
    gif.secondImage = false;
    Save(dir + "/gif/interlaced.gif", MakeGIF(gif));

    Bytes px;
    // Green changes every third pixel and red is 0 for the first ten, which leaves short runs of
    // equal pixels; alpha alternates between 255 and 247 every eight.
    for (int i = 0; i < 8 * 4; ++i) px.insert(px.end(), {uint8_t(i < 10 ? 0 : i * 9), uint8_t(i / 3), 7, uint8_t(255 - (i & 8))});
    for (bool wrapped : {false, true}) {
        size_t n = 0;
        auto* p = static_cast<uint8_t*>(wrapped ? QOI_EncodeBZ2(px.data(), 8, 4, &n) : QOI_Encode(px.data(), 8, 4, &n));
        Save(dir + (wrapped ? "/qoi/page.2zoq" : "/qoi/page.fioq"), Bytes(p, p + n));
        MemoryManager::Free(p);
    }
    return 0;
}
