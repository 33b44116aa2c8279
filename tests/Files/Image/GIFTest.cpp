/*
 * Encodes small GIFs in memory, runs them through ReadGIF and compares the RGBA bytes, the
 * reported size and the text printed to stdout. Well-formed images go through Decode, which turns
 * the reader's buffer into a vector and releases it. The damaged ones call ReadGIF directly, since
 * there the null return and the exact log are what is checked. Expected colours follow from the
 * formula in Colours, so a palette index can be read off a pixel.
 */
#include "Files/Image/Image_GIF.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/Image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <string>

using fixtures::Bytes;
using fixtures::GIFSpec;
using fixtures::RGBA;

namespace {

// Entry i is (10i, 10i+1, 10i+2), so index 3 shows up as 1E 1F 20; from i = 26 on the bytes wrap
// modulo 256.
std::vector<GifColorType> Colours(int count)
{
    std::vector<GifColorType> colours;
    for (int i = 0; i < count; ++i) colours.push_back({uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2)});
    return colours;
}

Bytes Decode(const Bytes& gif, int& w, int& h)
{
    auto* p = static_cast<uint8_t*>(ReadGIF(gif.data(), gif.size(), &w, &h));
    Bytes out;
    // A null result leaves the vector empty, which differs from the expected pixels of a good
    // image. The copy has to come before the release below.
    if (p) out.assign(p, p + size_t(w) * h * 4);
    MemoryManager::Free(p);
    return out;
}

} // namespace

TEST(ReadGIF, DecodesTheFirstImage)
{
    struct Case { const char* name; GIFSpec spec; int w, h; Bytes expected; };
    GIFSpec plain;
    plain.screenWidth = plain.width = 3;
    plain.screenHeight = plain.height = 2;
    plain.colours = Colours(8);
    plain.indices = {0, 1, 2, 3, 4, 5};
    plain.secondImage = true;

    GIFSpec transparent = plain;
    transparent.transparent = 5;
    // Transparent pixels keep their palette colour and lose just the alpha: entry 5 is 32 33 34,
    // hence 0x32333400.
    transparent.indices = {5, 1, 5, 3, 5, 5};

    GIFSpec offset;   // a 2 x 1 image at (1, 1) on a 4 x 3 screen
    offset.screenWidth = 4;
    offset.screenHeight = 3;
    offset.left = 1;
    offset.top = 1;
    offset.width = 2;
    offset.height = 1;
    offset.colours = Colours(2);
    // The two pixels land at elements 1 * 4 + 1 = 5 and 6 of the expected screen; what the image
    // does not cover is 0, alpha included.
    offset.indices = {1, 0};

    GIFSpec laced;   // interlaced rows come back in order
    laced.screenWidth = laced.width = 1;
    laced.screenHeight = laced.height = 9;
    laced.interlace = true;
    laced.colours = Colours(16);
    laced.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    Bytes lacedExpected;
    for (int i = 0; i < 9; ++i) {
        Bytes px = RGBA({uint32_t(i * 10) << 24 | uint32_t(i * 10 + 1) << 16 | uint32_t(i * 10 + 2) << 8 | 0xFF});
        lacedExpected.insert(lacedExpected.end(), px.begin(), px.end());
    }

    Case cases[] = {
        {"plain with a second frame", plain, 3, 2,
         RGBA({0x000102FF, 0x0A0B0CFF, 0x141516FF, 0x1E1F20FF, 0x28292AFF, 0x323334FF})},
        {"transparent index 5", transparent, 3, 2,
         RGBA({0x32333400, 0x0A0B0CFF, 0x32333400, 0x1E1F20FF, 0x32333400, 0x32333400})},
        {"offset image", offset, 4, 3,
         RGBA({0, 0, 0, 0, 0, 0x0A0B0CFF, 0x000102FF, 0, 0, 0, 0, 0})},
        {"interlaced", laced, 1, 9, lacedExpected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        EXPECT_EQ(Decode(fixtures::MakeGIF(c.spec), w, h), c.expected);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(ReadGIF, IndexOutsideTheColourMapStaysTransparent)
{
    // Written with a 256-entry map, then the map is cut to 4 entries: the raster still uses
    // 8-bit codes, so index 200 lies outside the map.
    GIFSpec spec;
    spec.screenWidth = spec.width = 2;
    spec.colours = Colours(256);
    spec.indices = {200, 3};
    Bytes gif = fixtures::MakeGIF(spec);
    // The low three bits n of this byte give the map size as 2^(n+1), so 1 declares 4 entries.
    gif[10] = uint8_t((gif[10] & ~7) | 1);
    // 13 is the 6-byte signature plus the 7-byte screen descriptor; dropping entries 4 to 255 puts
    // the image descriptor right behind the shortened map.
    gif.erase(gif.begin() + 13 + 4 * 3, gif.begin() + 13 + 256 * 3);
    int w = 0, h = 0;
    EXPECT_EQ(Decode(gif, w, h), RGBA({0, 0x1E1F20FF}));
}

TEST(ReadGIF, DamagedInputFailsCleanly)
{
    GIFSpec spec;
    spec.screenWidth = spec.width = 8;
    spec.screenHeight = spec.height = 8;
    spec.colours = Colours(4);
    spec.indices.assign(64, 0);
    for (int i = 0; i < 64; ++i) spec.indices[i] = uint8_t(i % 4);
    spec.secondImage = true;
    Bytes good = fixtures::MakeGIF(spec);
    auto withScreen = [&](int w, int h) {
        Bytes b = good;
        // Bytes 6 to 9 hold the screen size, low byte first (16000 is 80 3E); the 8 x 8 image
        // inside stays as it was.
        b[6] = uint8_t(w), b[7] = uint8_t(w >> 8), b[8] = uint8_t(h), b[9] = uint8_t(h >> 8);
        return b;
    };
    // The error line, then one naming the cause; a file that does not open is silent.
    struct Case { const char* name; Bytes data; const char* reason; } cases[] = {
        {"not a gif", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9}, nullptr},
        {"cut in the colour map", Bytes(good.begin(), good.begin() + 16), nullptr},
        {"header and colour map only", Bytes(good.begin(), good.begin() + 13 + 12), "Failed to read from given file"},
        {"inside the raster", Bytes(good.begin(), good.begin() + 40), "Failed to read from given file"},
        {"inside the second frame", Bytes(good.begin(), good.end() - 4), "Failed to read from given file"},
        {"huge screen", withScreen(65535, 65535), "image size 65535x65535 out of range"},
        {"large screen, little data", withScreen(16000, 16000), "image size 16000x16000 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ReadGIF(c.data.data(), c.data.size(), &w, &h), nullptr);
        std::string log = testing::internal::GetCapturedStdout();
        // The whole log is compared, so an extra line fails as well; a null reason demands no
        // output.
        EXPECT_EQ(log, c.reason ? std::string("ReadGIF :: a GIF error occured\nReadGIF :: ") + c.reason + "\n" : "");
    }
    EXPECT_EQ(ReadGIF(nullptr, 0, nullptr, nullptr), nullptr);
}
