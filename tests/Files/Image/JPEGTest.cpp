/*
 * Compresses generated samples with MakeJPEG and checks what ReadJPEG makes of them. Intact images
 * are compared with their source colours through ExpectAll, within a small tolerance. Damaged ones
 * are derived from a single good file by cutting it or patching its header, and must give a null
 * result with a message on stdout. Pixels that come back are released with MemoryManager::Free.
 */
#include "Files/Image/Image_JPEG.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/Image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using fixtures::Bytes;

namespace {

// Every pixel within `tolerance` of the expected RGBA (JPEG is lossy even at quality 100).
void ExpectAll(const uint8_t* pixels, int count, const uint8_t (&rgba)[4], int tolerance)
{
    // The assertion leaves this helper at the first bad channel, which gives one report instead of
    // thousands; the calling test carries on and still frees the pixels.
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_LE(std::abs(int(pixels[i * 4 + c]) - int(rgba[c])), tolerance) << "pixel " << i << " channel " << c;
}

} // namespace

TEST(ReadJPEG, DecodesGreyRGBAndFourComponentImages)
{
    struct Case {
        const char* name;
        int components;
        Bytes sample;
        uint8_t expected[4];
        bool progressive;
    } cases[] = {
        {"grey", 1, {77}, {77, 77, 77, 255}, false},
        {"rgb", 3, {200, 40, 90}, {200, 40, 90, 255}, false},
        {"rgb progressive", 3, {10, 220, 130}, {10, 220, 130, 255}, true},
        {"cmyk as is", 4, {30, 60, 90, 120}, {30, 60, 90, 120}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither side is a multiple of 8, so the blocks at the right and bottom edges are partly
        // filled.
        const int w = 19, h = 11;
        Bytes samples;
        for (int i = 0; i < w * h; ++i) samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        Bytes jpeg = fixtures::MakeJPEG(w, h, c.components, samples, c.progressive);
        int width = 0, height = 0;
        auto* pixels = static_cast<uint8_t*>(ReadJPEG(jpeg.data(), jpeg.size(), &width, &height));
        // Stops the test here, since ExpectAll reads through the pointer.
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        ExpectAll(pixels, w * h, c.expected, 3);
        MemoryManager::Free(pixels);
    }
}

TEST(ReadJPEG, LargerImageKeepsRowsInPlace)
{
    // Tall enough that the output grows while rows arrive; top and bottom halves differ.
    const int w = 64, h = 1500;
    Bytes samples;
    // The halves meet at row 750, inside the block row 744 to 751, where both shades mix. The
    // checks therefore look at the first and last 8 rows, far from the edge.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples.push_back(y < h / 2 ? 20 : 230);
    Bytes jpeg = fixtures::MakeJPEG(w, h, 1, samples);
    int width = 0, height = 0;
    auto* pixels = static_cast<uint8_t*>(ReadJPEG(jpeg.data(), jpeg.size(), &width, &height));
    ASSERT_NE(pixels, nullptr);
    const uint8_t dark[4] = {20, 20, 20, 255}, light[4] = {230, 230, 230, 255};
    ExpectAll(pixels, w * 8, dark, 3);
    ExpectAll(pixels + size_t(h - 8) * w * 4, w * 8, light, 3);
    MemoryManager::Free(pixels);
}

TEST(ReadJPEG, DamagedInputFailsWithAMessage)
{
    Bytes noise;
    // The unsigned product wraps and bits 13 to 20 are kept: noise compresses badly, which leaves
    // plenty of scan data to cut.
    for (int i = 0; i < 64 * 64 * 3; ++i) noise.push_back(uint8_t(i * 2654435761u >> 13));
    Bytes good = fixtures::MakeJPEG(64, 64, 3, noise);
    auto withSize = [&](int w, int h) {
        // SOF0 marker: FF C0, length, precision, height, width.
        Bytes b = good;
        // Stopping 8 bytes short keeps the highest offset used, i + 8, inside the file.
        for (size_t i = 0; i + 8 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                // Both sides are stored high byte first, with the height ahead of the width.
                b[i + 5] = uint8_t(h >> 8), b[i + 6] = uint8_t(h);
                b[i + 7] = uint8_t(w >> 8), b[i + 8] = uint8_t(w);
                break;
            }
        return b;
    };
    struct Case { const char* name; Bytes data; const char* message; } cases[] = {
        {"not a jpeg", Bytes{'P', 'N', 'G', 0, 1, 2, 3, 4}, "ReadJPEG :: a JPEG error occured"},
        {"marker only", Bytes{0xFF, 0xD8}, "ReadJPEG ::"},
        {"header cut", Bytes(good.begin(), good.begin() + 100), "ReadJPEG ::"},
        {"scan cut", Bytes(good.begin(), good.end() - good.size() / 3), "ReadJPEG :: JPEG data ends early"},
        {"huge size, little data", withSize(65000, 65000), "out of range"},
        {"large size, little data", withSize(8000, 8000), "ReadJPEG :: JPEG data ends early"},
        {"more pixels than any image", withSize(16000, 16000), "ReadJPEG :: image size 16000x16000 out of range"},
        {"zero size", withSize(0, 32), "ReadJPEG :: a JPEG error occured"},
    };
    // 8000 x 8000 is 64,000,000 pixels, below the cap of 8192 x 8192 = 67,108,864, so it fails for
    // lack of data; 16000 x 16000 is refused by its size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        testing::internal::CaptureStdout();
        void* pixels = ReadJPEG(c.data.data(), c.data.size(), &w, &h);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(pixels, nullptr);
        // A substring match, so several cases pin just the prefix of the message.
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        MemoryManager::Free(pixels);
    }
    // The length is not zero, so the null pointer itself has to be noticed; the size outputs are
    // null as well.
    EXPECT_EQ(ReadJPEG(nullptr, 10, nullptr, nullptr), nullptr);

    // Only the end-of-image marker missing: every row is there, so the image decodes.
    Bytes noEnd(good.begin(), good.end() - 2);
    int w = 0, h = 0;
    void* pixels = ReadJPEG(noEnd.data(), noEnd.size(), &w, &h);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(w, 64);
    MemoryManager::Free(pixels);
}
