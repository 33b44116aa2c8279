/*
 * Checks the PNG reader along its three ways in: the global-state read, the queued job with a
 * callback, and the size query. FormatCases pairs generated files with the RGBA bytes they must
 * decode to, and each pair goes through all three. Further tests cover how long the global image
 * is held, downscaling, damaged input and the size limits. The global image is shared by the whole
 * program, so a test that reads through it must release it before other data can be read.
 */
#include "Files/Image/Image_PNG.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/Image/ImageFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

using fixtures::Bytes;
using fixtures::Decode;
using fixtures::PNGSpec;
using fixtures::RGBA;

namespace {

struct FormatCase {
    const char* name;
    PNGSpec spec;
    Bytes expected;
};

// Fills in the fields the cases have in common; palette, transparency, colour key and interlacing
// keep their defaults until the caller sets them.
PNGSpec Spec(int w, int h, int type, int depth, std::vector<uint16_t> samples)
{
    PNGSpec s;
    s.width = w;
    s.height = h;
    s.colourType = type;
    s.depth = depth;
    s.samples = std::move(samples);
    return s;
}

std::vector<FormatCase> FormatCases()
{
    std::vector<FormatCase> cases;
    cases.push_back({"rgba8", Spec(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 250, 251, 252, 0}),
                     RGBA({0x01020304, 0xFAFBFC00})});
    cases.push_back({"rgb8", Spec(2, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 40, 50, 60}),
                     RGBA({0x0A141EFF, 0x28323CFF})});
    cases.push_back({"grey8", Spec(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}), RGBA({0x000000FF, 0xC8C8C8FF})});
    cases.push_back({"greyalpha8", Spec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 7}), RGBA({0x5A5A5A07})});
    // Depths under 8 are stretched to the full range: a 1-bit 1 becomes FF, 2-bit values are
    // multiplied by 0x55 (2 gives AA) and 4-bit values by 0x11.
    cases.push_back({"grey1", Spec(3, 1, PNG_COLOR_TYPE_GRAY, 1, {1, 0, 1}),
                     RGBA({0xFFFFFFFF, 0x000000FF, 0xFFFFFFFF})});
    cases.push_back({"grey2", Spec(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}),
                     RGBA({0x000000FF, 0x555555FF, 0xAAAAAAFF, 0xFFFFFFFF})});
    cases.push_back({"grey4", Spec(2, 1, PNG_COLOR_TYPE_GRAY, 4, {1, 15}), RGBA({0x111111FF, 0xFFFFFFFF})});
    // 16-bit samples keep their high byte. 0xAB12 tells this from rounding: 43794 / 257 is about
    // 170.4, which would give AA instead of AB.
    cases.push_back({"grey16", Spec(1, 1, PNG_COLOR_TYPE_GRAY, 16, {0xAB12}), RGBA({0xABABABFF})});
    cases.push_back({"rgb16", Spec(2, 1, PNG_COLOR_TYPE_RGB, 16, {0x1234, 0x5678, 0x9ABC, 0xFFFF, 0, 0x8000}),
                     RGBA({0x12569AFF, 0xFF0080FF})});
    cases.push_back({"rgba16", Spec(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x0100, 0x0200, 0x0300, 0x4000}),
                     RGBA({0x01020340})});
    cases.push_back({"greyalpha16", Spec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x7000, 0x2000}), RGBA({0x70707020})});

    PNGSpec palette = Spec(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    cases.push_back({"palette8", palette, RGBA({0xFF0000FF, 0x00FF00FF, 0x0000FFFF})});
    // The case above holds its own copy of the spec, so it stays without transparency.
    palette.paletteAlpha = {0, 128};   // entry 2 has no alpha entry: opaque
    cases.push_back({"palette8_trns", palette, RGBA({0xFF000000, 0x00FF0080, 0x0000FFFF})});
    // Indices must be looked up and not stretched like grey samples: index 3 gives the fourth
    // colour, 04 04 04, not FF.
    PNGSpec palette2 = Spec(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {3, 2, 1, 0});
    palette2.palette = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    cases.push_back({"palette2", palette2, RGBA({0x040404FF, 0x030303FF, 0x020202FF, 0x010101FF})});

    PNGSpec key = Spec(2, 1, PNG_COLOR_TYPE_RGB, 8, {5, 6, 7, 8, 9, 10});
    key.colourKey = true;
    // A pixel matching the key in all three channels gets alpha 0 and keeps its colour; the second
    // pixel differs and stays opaque.
    key.key.red = 5, key.key.green = 6, key.key.blue = 7;
    cases.push_back({"rgb8_colour_key", key, RGBA({0x05060700, 0x08090AFF})});
    PNGSpec greyKey = Spec(2, 1, PNG_COLOR_TYPE_GRAY, 4, {3, 4});
    greyKey.colourKey = true;
    // The key is compared with the stored 4-bit sample, before 4 is expanded to 0x44.
    greyKey.key.gray = 4;
    cases.push_back({"grey4_colour_key", greyKey, RGBA({0x333333FF, 0x44444400})});

    // Interlaced: every Adam7 pass holds pixels.
    PNGSpec laced = Spec(9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, {});
    Bytes lacedExpected;
    for (int i = 0; i < 81; ++i) {
        // Each channel follows its own formula, so swapped channels or misplaced pixels show up.
        // For i up to 80 the values stay below 256 and fit the 8-bit samples.
        uint16_t v[4] = {uint16_t(i), uint16_t(255 - i), uint16_t(i * 3 % 256), uint16_t(100 + i)};
        for (uint16_t c : v) {
            laced.samples.push_back(c);
            lacedExpected.push_back(uint8_t(c));
        }
    }
    laced.interlace = true;
    cases.push_back({"interlaced_rgba8", laced, lacedExpected});
    return cases;
}

} // namespace

TEST(ReadPNG, EveryColourTypeAndDepthDecodesToRGBA8)
{
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        Bytes png = fixtures::MakePNG(c.spec);
        int width = 0, height = 0;
        Bytes pixels = Decode(png, width, height);
        EXPECT_EQ(width, c.spec.width);
        EXPECT_EQ(height, c.spec.height);
        EXPECT_EQ(pixels, c.expected);

        // The job path decodes the same pixels into a block of exactly width x height x 4.
        struct Result { Bytes pixels; int width = 0, height = 0; bool called = false; } result;
        // The callback writes to a local through the user pointer, and that local is checked right
        // after the call, so the job has to have run by the time this returns.
        ASSERT_TRUE(ReadPNG_QueueJob(png.data(), png.size(), [](void* p, int w, int h, void* user) {
            auto* r = static_cast<Result*>(user);
            r->called = true;
            r->width = w;
            r->height = h;
            if (p) r->pixels.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size_t(w) * h * 4);
            // On this path the block belongs to the callback, which frees it; ReadPNG_Free is for
            // the global image.
            MemoryManager::Free(p);
        }, &result, false));
        EXPECT_TRUE(result.called);
        EXPECT_EQ(result.pixels, c.expected);

        // Fresh variables, so sizes left by the decode above cannot satisfy the checks.
        int hw = 0, hh = 0;
        EXPECT_TRUE(ReadPNG_GetSize(png.data(), png.size(), &hw, &hh));
        EXPECT_EQ(hw, c.spec.width);
        EXPECT_EQ(hh, c.spec.height);
    }
}

TEST(ReadPNG, GlobalStateIsReusedUntilFreed)
{
    Bytes a = fixtures::MakePNG(Spec(1, 1, PNG_COLOR_TYPE_GRAY, 8, {10}));
    Bytes b = fixtures::MakePNG(Spec(2, 1, PNG_COLOR_TYPE_GRAY, 8, {20, 30}));
    int w = 0, h = 0;
    void* first = ReadPNG_FromMemory(a.data(), a.size(), &w, &h, false);
    ASSERT_NE(first, nullptr);
    // Asking again for the image being held returns the same block.
    EXPECT_EQ(ReadPNG_FromMemory(a.data(), a.size(), &w, &h, false), first);
    EXPECT_EQ(w, 1);
    // Other data while the first image is held: refused, the first pixels stay intact.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadPNG_FromMemory(b.data(), b.size(), &w, &h, false), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("previous image not released"), std::string::npos);
    // A refused read sets the size to -1, even though an image is still held.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(static_cast<uint8_t*>(first)[0], 10);
    ReadPNG_Free();
    void* second = ReadPNG_FromMemory(b.data(), b.size(), &w, &h, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(w, 2);
    // Byte 4 is the red channel of the second pixel, whose grey value is 30.
    EXPECT_EQ(static_cast<uint8_t*>(second)[4], 30);
    ReadPNG_Free();
}

TEST(ReadPNG, DownscalesByTheGlobalTextureScale)
{
    PNGSpec spec = Spec(100, 50, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint16_t>(5000, 80));
    Bytes png = fixtures::MakePNG(spec);
    // Dividing by 4 turns 100 x 50 into 25 x 12; the 12.5 is truncated. Averaging a flat image
    // leaves its grey at 80.
    g_TextureGlobalScale = 4;
    int w = 0, h = 0;
    auto* pixels = static_cast<uint8_t*>(ReadPNG_FromMemory(png.data(), png.size(), &w, &h, true));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 25);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(pixels[0], 80);
    EXPECT_EQ(pixels[3], 255);
    // Without this release the next read could hand back the reduced image.
    ReadPNG_Free();
    pixels = static_cast<uint8_t*>(ReadPNG_FromMemory(png.data(), png.size(), &w, &h, false));
    EXPECT_EQ(w, 100);   // not allowed: full size
    ReadPNG_Free();
    // The scale is a global, so it is put back for whatever runs later in the same process.
    g_TextureGlobalScale = 1;
}

TEST(ImageHalveBox, AveragesTwoByTwoBlocksInPlace)
{
    // 4 x 2 -> 2 x 1: each output channel is the truncated mean of a 2 x 2 block.
    Bytes px = RGBA({0x00000000, 0x04040404, 0x10101010, 0x11111111,
                     0x08080808, 0x0D0D0D0D, 0x12121212, 0x13131313});
    // The same buffer is source and destination, so output must not overwrite pixels that are
    // still to be read.
    Image_HalveBox(2, 1, px.data(), 4, 2, px.data());
    // The first block is (0 + 4 + 8 + 13) / 4 = 6.25, giving 06, and the second (16 + 17 + 18 +
    // 19) / 4 = 17.5, giving 0x11, where rounding would give 0x12. Bytes past the 2 x 1 result are
    // not compared.
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 8), RGBA({0x06060606, 0x11111111}));
}

TEST(ReadPNG, DamagedInputFailsCleanly)
{
    Bytes good = fixtures::MakePNG(Spec(16, 16, PNG_COLOR_TYPE_RGB, 8, std::vector<uint16_t>(16 * 16 * 3, 7)));
    auto truncated = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
    auto withIHDR = [&](uint32_t w, uint32_t h) {
        Bytes b = good;
        // The 8-byte signature and the chunk's length and type put the width at byte 16 and the
        // height at byte 20, both high byte first.
        for (int i = 0; i < 4; ++i) b[16 + i] = uint8_t(w >> (24 - 8 * i)), b[20 + i] = uint8_t(h >> (24 - 8 * i));
        // The CRC covers 17 bytes from offset 12, the type and 13 bytes of header data. It is
        // recomputed so that the new size is what gets rejected, not a checksum mismatch.
        uint32_t crc = uint32_t(crc32(0, b.data() + 12, 17));
        for (int i = 0; i < 4; ++i) b[29 + i] = uint8_t(crc >> (24 - 8 * i));
        return b;
    };
    Bytes badCRC = good;
    // IHDR ends at byte 33 and the IDAT data starts at 41, so this flips bits inside the
    // compressed data and its chunk CRC no longer matches.
    badCRC[45] ^= 0x55;
    struct Case { const char* name; Bytes data; } cases[] = {
        {"empty", {}},
        {"not a png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
        {"signature only", truncated(8)},
        {"inside IHDR", truncated(20)},
        {"inside IDAT", truncated(good.size() - 20)},
        {"damaged IDAT", badCRC},
        {"zero width", withIHDR(0, 16)},
        {"huge size", withIHDR(100000, 100000)},
        {"larger than its data", withIHDR(8192, 8192)},
    };
    // 8192 x 8192 is exactly at the pixel limit, so that case passes the size check and must fail
    // because the data runs out. Cutting 20 bytes removes IEND (12), the IDAT CRC (4) and the last
    // 4 bytes of data.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ReadPNG_FromMemory(c.data.data(), c.data.size(), &w, &h, false), nullptr);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("ReadPNG :: a PNG error occured\n"), std::string::npos);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        ReadPNG_Free();
        bool called = false;
        testing::internal::CaptureStdout();
        // An empty input is left out because the job call refuses a zero length outright.
        if (!c.data.empty()) {
            // Damaged data is still accepted as a job: the call returns true, and the failure
            // reaches the callback as a null pointer with both sides -1.
            EXPECT_TRUE(ReadPNG_QueueJob(c.data.data(), c.data.size(), [](void* p, int cw, int ch, void* user) {
                *static_cast<bool*>(user) = p == nullptr && cw == -1 && ch == -1;
            }, &called, false));
            EXPECT_TRUE(called);
        }
        // Ends the capture and drops the text; gtest allows one stdout capture at a time, so the
        // next one could not start otherwise.
        testing::internal::GetCapturedStdout();
    }
    testing::internal::CaptureStdout();
    int w = 0, h = 0;
    EXPECT_FALSE(ReadPNG_GetSize(cases[1].data.data(), cases[1].data.size(), &w, &h));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not a PNG\nReadPNG :: a PNG error occured\n");
    EXPECT_EQ(w, -1);
    // These three calls each break one rule, null data, zero length and null callback, with the
    // remaining required arguments valid; they are refused by the return value.
    EXPECT_FALSE(ReadPNG_QueueJob(nullptr, 10, [](void*, int, int, void*) {}, nullptr, false));
    EXPECT_FALSE(ReadPNG_QueueJob(good.data(), 0, [](void*, int, int, void*) {}, nullptr, false));
    EXPECT_FALSE(ReadPNG_QueueJob(good.data(), good.size(), nullptr, nullptr, false));
}

// Every reader shares one size check: a side up to the largest texture, pixels up to 8192 x 8192.
TEST(ImageSize, SidesAndTotalPixelsAreCapped)
{
    // 64-bit sides let the check see negative and oversized values as they are. 16384 x 4096
    // equals the limit of 67,108,864 pixels, while 8193 x 8192 exceeds it although both sides are
    // allowed.
    struct Case { int64_t w, h; bool allowed; } cases[] = {
        {1, 1, true}, {16384, 4096, true}, {4096, 16384, true}, {8192, 8192, true},
        {0, 5, false}, {5, -1, false}, {16385, 1, false}, {1, 16385, false}, {8193, 8192, false}, {16384, 16384, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Image_SizeAllowed(c.w, c.h), c.allowed) << c.w << " x " << c.h;
}

// A small file whose deflate data really inflates to a 16384 x 16384 image is refused from its
// header, with the reason, before any pixels are allocated; a flat image within the limits decodes.
TEST(ReadPNG, DecompressionBombIsRefusedFromItsHeader)
{
    const Bytes bomb = fixtures::MakeFlatGreyPNG(16384, 16384);
    // Guards the fixture: the case is about a small file that claims a very large image.
    EXPECT_LT(bomb.size(), 300000u);
    int w = 0, h = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadPNG_GetSize(bomb.data(), bomb.size(), &w, &h));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "ReadPNG :: a PNG error occured\nReadPNG :: image size 16384x16384 out of range\n");
    // An assertion that ends the test, so the full read below is not tried when the header check
    // has let the size through: 16384 x 16384 x 4 bytes is 1 GiB.
    ASSERT_EQ(w, -1) << "the header was taken: decoding it would allocate 1 GiB";
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadPNG_FromMemory(bomb.data(), bomb.size(), &w, &h, false), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("out of range"), std::string::npos);
    ReadPNG_Free();

    // Comes from the same builder as the refused file, which shows that its hand-written chunks
    // are valid PNG and that the size alone caused the refusal.
    const Bytes flat = fixtures::MakeFlatGreyPNG(4096, 64);
    const Bytes pixels = Decode(flat, w, h);
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 64);
    // Must hold before the last four bytes are taken below. The final pixel shows that the image
    // was decoded to its end: grey 0 with full alpha.
    ASSERT_EQ(pixels.size(), size_t(4096) * 64 * 4);
    EXPECT_EQ(Bytes(pixels.end() - 4, pixels.end()), RGBA({0x000000FF}));
}
