/*
 * Checks the QOI texture-page decoder in both its forms, plain "fioq" and bzip2-wrapped "2zoq".
 * Page and Wrap build encoded input byte by byte, so a test can state exact op bytes or wrong
 * header fields, and Decode copies the decoder's result into a Bytes and frees the original. The
 * tests go from single ops with known pixels, through encoder output that has to decode to its
 * source, to damaged pages that must give no pixels. The last two also send their data through
 * QOI_QueueJob, whose callback takes over the pixels and frees them.
 */
#include "Files/Image/Image_QOI.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/Image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <string>

using fixtures::Bytes;
using fixtures::RGBA;

namespace {

// Builds a 12-byte header and appends the ops: 4 bytes of magic, 16-bit width, 16-bit height and
// the 32-bit byte count of the ops, all low byte first. A width of 300 (0x012C) is stored as 0x2C,
// 0x01. Nothing is checked, so a test can pass a zero size or too few ops.
Bytes Page(const char* magic, int w, int h, Bytes ops)
{
    Bytes b(magic, magic + 4);
    b.push_back(uint8_t(w)), b.push_back(uint8_t(w >> 8));
    b.push_back(uint8_t(h)), b.push_back(uint8_t(h >> 8));
    uint32_t n = uint32_t(ops.size());
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(n >> (8 * i)));
    b.insert(b.end(), ops.begin(), ops.end());
    return b;
}

// "2zoq" around an inner image, with the declared unwrapped length (default: the real one).
Bytes Wrap(const Bytes& inner, int w, int h, int64_t declared = -1)
{
    // bzip2 can make small input larger; its documented bound is the input plus 1% plus 600 bytes,
    // which this stays above. The call then replaces capacity with the real packed length.
    unsigned capacity = unsigned(inner.size() * 2 + 600);
    Bytes packed(capacity);
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &capacity,
                                       const_cast<char*>(reinterpret_cast<const char*>(inner.data())),
                                       unsigned(inner.size()), 9, 0, 30), BZ_OK);
    packed.resize(capacity);
    Bytes b = Page("2zoq", w, h, packed);
    // Page has put the packed length at offset 8; the wrapped form keeps the unpacked length
    // there, so it is overwritten. declared is 64 bits wide so that 0xFFFFFFFF stays a positive
    // value and is not taken for the default of -1.
    uint32_t n = uint32_t(declared < 0 ? inner.size() : declared);
    for (int i = 0; i < 4; ++i) b[8 + i] = uint8_t(n >> (8 * i));
    return b;
}

// Returns the pixels as bytes, empty when the decoder gave null. Both sizes start at -1, so a
// caller's own initial values can't pass for a decoded size.
Bytes Decode(const Bytes& data, int& w, int& h)
{
    w = h = -1;
    auto* p = static_cast<uint8_t*>(QOI_Decode(data.data(), data.size(), &w, &h));
    Bytes out;
    if (p) out.assign(p, p + size_t(w) * h * 4);
    MemoryManager::Free(p);
    return out;
}

// Gives n copies of one pixel, the word read as red, green, blue, alpha from its top byte down.
Bytes Repeat(uint32_t word, int n)
{
    Bytes out;
    for (int i = 0; i < n; ++i) {
        Bytes px = RGBA({word});
        out.insert(out.end(), px.begin(), px.end());
    }
    return out;
}

} // namespace

TEST(QOIDecode, OpCodes)
{
    // Each case starts from the pixel (0, 0, 0, 255). Differences wrap within a byte: in "diff 24
    // positive" alpha 255 + 1 becomes 0. Short runs store the length less 1, so 0x5F holds 31 and
    // gives 32 pixels; long runs store it less 33, so 0x60 0x00 gives 33, and 0x7F 0xFF would give
    // 8224 but is cut to 3. In "index reads the table" slot 63 must still hold the first colour
    // after the second has been stored.
    struct Case { const char* name; int w, h; Bytes ops; Bytes expected; } cases[] = {
        {"colour then run of 1", 2, 1, {0xFE, 10, 20, 30, 0x40}, RGBA({0x0A141EFF, 0x0A141EFF})},
        {"every colour flag", 1, 1, {0xFF, 1, 2, 3, 4}, RGBA({0x01020304})},
        {"alpha flag only", 1, 1, {0xF1, 9}, RGBA({0x00000009})},
        // 0x80 changes nothing but stores the start pixel (0, 0, 0, 255) in slot 63.
        {"diff 8 of zero stores the pixel", 2, 1, {0x80, 0x3F}, RGBA({0x000000FF, 0x000000FF})},
        {"diff 8 subtracts 2 from red", 2, 1, {0xF8, 5, 0xA0}, RGBA({0x050000FF, 0x030000FF})},
        {"diff 8 all fields -1", 1, 1, {0xBF}, RGBA({0xFFFFFFFF})},
        // 0xDF: red -1; 0x7F: green +7, blue -1.
        {"diff 16", 2, 1, {0xFE, 100, 100, 100, 0xDF, 0x7F}, RGBA({0x646464FF, 0x636B63FF})},
        // 0xEFFFFF: every 5-bit field is -1, alpha included.
        {"diff 24 with alpha", 1, 1, {0xEF, 0xFF, 0xFF}, RGBA({0xFFFFFFFE})},
        // 0xE0 0x80 0x01: red bits 19-15 = 1, green 0, blue 0, alpha 1.
        {"diff 24 positive", 1, 1, {0xE0, 0x80, 0x01}, RGBA({0x01000000})},
        {"index reads the table", 3, 1, {0xFE, 1, 2, 3, 0xFE, 4, 5, 6, 0x3F},
         RGBA({0x010203FF, 0x040506FF, 0x010203FF})},
        {"index of an empty slot is zero", 1, 1, {0x07}, RGBA({0x00000000})},
        {"run 8 of 32", 32, 1, {0x5F}, Repeat(0x000000FF, 32)},
        {"run 16 of 33", 33, 1, {0x60, 0x00}, Repeat(0x000000FF, 33)},
        {"run cut at the pixel count", 3, 1, {0x7F, 0xFF}, Repeat(0x000000FF, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        EXPECT_EQ(Decode(Page("fioq", c.w, c.h, c.ops), w, h), c.expected);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(QOIDecode, RoundTripsBothForms)
{
    // Runs, repeats, small and large steps, alpha changes: every op kind is exercised.
    const int w = 67, h = 41;
    Bytes pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red stays at 40 for the first 20 columns and then climbs by 7 a pixel, wrapping at
            // 256; green changes only between rows; blue moves in steps of at least 16.
            uint8_t r = uint8_t(x < 20 ? 40 : x * 7), g = uint8_t(y * 3), b = uint8_t((x ^ y) & 0xF0);
            uint8_t a = uint8_t(y > 30 ? 255 : (x * y) & 0xFF);
            // Blocks of five transparent black pixels recur every 35 columns and shift from row to
            // row: x 0-4 and 35-39 in row 0, x 30-34 and 65-66 in row 1. A colour seen earlier
            // thus keeps coming back after others.
            if ((x / 5 + y) % 7 == 0) r = g = b = a = 0;
            pixels.insert(pixels.end(), {r, g, b, a});
        }
    for (bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "2zoq" : "fioq");
        size_t size = 0;
        auto* encoded = static_cast<uint8_t*>(wrapped ? QOI_EncodeBZ2(pixels.data(), w, h, &size)
                                                      : QOI_Encode(pixels.data(), w, h, &size));
        ASSERT_NE(encoded, nullptr);
        // Copied before the free, because the later calls still read the encoded bytes.
        Bytes data(encoded, encoded + size);
        MemoryManager::Free(encoded);
        int dw = 0, dh = 0;
        EXPECT_EQ(Decode(data, dw, dh), pixels);
        EXPECT_EQ(dw, w);
        EXPECT_EQ(dh, h);
        int sw = 0, sh = 0;
        // Takes no length: the size comes from the outer header, which has the same layout in both
        // forms.
        EXPECT_TRUE(QOI_GetSize(data.data(), &sw, &sh));
        EXPECT_EQ(sw, w);
        EXPECT_EQ(sh, h);

        struct Result { Bytes pixels; bool allow = false; } result;
        // The lambda captures nothing and reaches its Result through the user pointer. The result
        // is checked right after the call, so the test relies on the callback having run by the
        // time QOI_QueueJob returns.
        ASSERT_TRUE(QOI_QueueJob(data.data(), data.size(), [](void* p, int cw, int ch, void* user, bool allow) {
            auto* r = static_cast<Result*>(user);
            if (p) r->pixels.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size_t(cw) * ch * 4);
            r->allow = allow;
            MemoryManager::Free(p);
        }, &result, true));
        EXPECT_EQ(result.pixels, pixels);
        EXPECT_TRUE(result.allow);
    }
}

TEST(QOIDecode, DamagedPagesFailCleanly)
{
    // One colour and a run: 0x4E holds 14, a run of 15, which makes the 16 pixels of 4 x 4. In the
    // next page 0x46 gives 7 more, the 8 pixels of 4 x 2.
    Bytes inner = Page("fioq", 4, 4, {0xFE, 1, 2, 3, 0x4E});
    Bytes innerOther = Page("fioq", 4, 2, {0xFE, 1, 2, 3, 0x46});
    Bytes wrappedGood = Wrap(inner, 4, 4);
    Bytes brokenStream = wrappedGood;
    // Offset 20 is byte 8 of the bzip2 stream behind the 12-byte header, inside the marker that
    // opens its first block.
    brokenStream[20] ^= 0xFF;
    // The message flag is false only where the data is too short for a header or has an unknown
    // magic; those two fail silently, while the others must log a bad texture page. The inner page
    // is 12 + 5 = 17 bytes, so a declared length of 14 cuts it within its ops.
    struct Case { const char* name; Bytes data; bool message; } cases[] = {
        {"11 bytes", Bytes{'f', 'i', 'o', 'q', 1, 0, 1, 0, 1, 0, 0}, false},
        {"bad magic", Page("fiox", 1, 1, {0x40}), false},
        {"zero width", Page("fioq", 0, 1, {0x40}), true},
        {"no ops", Page("fioq", 1, 1, {}), true},
        {"ops end early", Page("fioq", 4, 4, {0x40}), true},
        {"colour op cut", Page("fioq", 1, 1, {0xFF, 1, 2}), true},
        {"run 16 cut", Page("fioq", 40, 1, {0x60}), true},
        {"diff 24 cut", Page("fioq", 1, 1, {0xE0, 1}), true},
        {"huge size little data", Page("fioq", 65535, 65535, {0x7F, 0xFF}), true},
        {"wrapped: damaged stream", brokenStream, true},
        {"wrapped: not bzip2", Page("2zoq", 4, 4, {1, 2, 3, 4, 5, 6, 7, 8}), true},
        {"wrapped: inner size differs", Wrap(innerOther, 4, 4), true},
        {"wrapped: inner not fioq", Wrap(Page("2zoq", 4, 4, {0}), 4, 4), true},
        {"wrapped: declared length too short", Wrap(inner, 4, 4, 14), true},
        {"wrapped: declared length absurd", Wrap(inner, 4, 4, 0xFFFFFFFF), true},
        {"wrapped: header only", Bytes(wrappedGood.begin(), wrappedGood.begin() + 12), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(Decode(c.data, w, h), Bytes());
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find("QOI_Decode :: bad texture page") != std::string::npos, c.message) << log;
        EXPECT_EQ(w, -1);
        bool called = false;
        testing::internal::CaptureStdout();
        // A damaged page is still accepted as a job; the failure reaches the callback as null
        // pixels and -1 for both sizes. called turns true only if all three hold.
        ASSERT_TRUE(QOI_QueueJob(c.data.data(), c.data.size(), [](void* p, int cw, int ch, void* user, bool) {
            *static_cast<bool*>(user) = !p && cw == -1 && ch == -1;
        }, &called, false));
        // Ends the capture even though the text isn't needed: gtest allows one stdout capture at a
        // time, and the next case starts another.
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(called);
    }
    int w = 0, h = 0;
    // The untouched wrapped page decodes, so the failures above come from the damage and not from
    // Wrap.
    EXPECT_EQ(Decode(wrappedGood, w, h), Repeat(0x010203FF, 16));
    EXPECT_FALSE(QOI_QueueJob(nullptr, 1, [](void*, int, int, void*, bool) {}, nullptr, false));
}
