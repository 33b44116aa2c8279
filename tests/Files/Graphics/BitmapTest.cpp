/*
 * Exercises two bitmap classes: TBitmap, which holds rows in several pixel formats behind a Lock
 * call, and CBitmap32, which holds 32-bit words only. Most conversion tests build a source with
 * the Bitmap32 helper, pass it to a CBitmap32 factory and compare the result through Words. Pixel
 * words carry alpha in the top byte and red in the lowest. Objects returned by the factories and
 * the loader are owned by the test. A refused CBitmap32 conversion still returns an object, whose
 * IsValid is false, while a refused loader is null.
 */
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/TBitmap.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A format-7 TBitmap holding the given words.
std::unique_ptr<TBitmap> Bitmap32(int w, int h, const std::vector<uint32_t>& words)
{
    auto b = std::make_unique<TBitmap>();
    // Format and size have to be set before Lock, which makes the pixel block from them.
    b->SetFormat(kBitmap32);
    b->SetWidth(w);
    b->SetHeight(h);
    void* row = nullptr;
    int stride = 0;
    void* pixels = b->Lock(0, &row, &stride);
    // One copy fills all rows because 32-bit rows have no padding. The words must number exactly w
    // * h, as nothing here checks it.
    std::memcpy(pixels, words.data(), words.size() * 4);
    b->Unlock();
    return b;
}

std::vector<uint32_t> Words(const CBitmap32& b)
{
    return std::vector<uint32_t>(b.Pixels(), b.Pixels() + size_t(b.GetWidth()) * b.GetHeight());
}

constexpr uint32_t kMagenta = 0xFFFF00FF;

} // namespace

TEST(TBitmap, StridesFollowFormatAndWidth)
{
    // Rows round up to whole bytes and no further: 10 one-bit pixels take 2 bytes, 3 four-bit
    // pixels take 12 bits and so 2 bytes, and 10 pixels of 24 bits take 30, not 32.
    struct Case { int format, width, stride; } cases[] = {
        {kBitmap1, 16, 2}, {kBitmap1, 10, 2}, {kBitmap4, 10, 5}, {kBitmap4, 3, 2}, {kBitmap8, 10, 10},
        {kBitmap15, 10, 20}, {kBitmap16, 10, 20}, {kBitmap24, 10, 30}, {kBitmap32, 10, 40},
    };
    for (const auto& c : cases) {
        TBitmap b;
        // Width comes before format here, the reverse of Bitmap32, so the stride has to follow a
        // later format change too.
        b.SetWidth(c.width);
        b.SetFormat(c.format);
        EXPECT_EQ(b.Stride(), c.stride) << c.format << " " << c.width;
    }
    TBitmap fresh;
    EXPECT_EQ(fresh.GetFormat(), kBitmap32);
    EXPECT_EQ(fresh.GetWidth(), 0);
    // The count starts at -1 and each of the two setters below adds one, giving 1.
    EXPECT_EQ(fresh.ChangeCount(), -1);
    fresh.SetWidth(3);
    fresh.SetHeight(2);
    EXPECT_EQ(fresh.ChangeCount(), 1);
}

TEST(TBitmap, LockCopyAndLoaderFrames)
{
    auto source = Bitmap32(3, 2, {1, 2, 3, 4, 5, 6});
    void* row = nullptr;
    int stride = 0;
    // Lock returns the start of the block whichever row is asked for; the row's own address comes
    // back through the second argument, here 3 words further on.
    auto* pixels = static_cast<uint32_t*>(source->Lock(1, &row, &stride));
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(static_cast<uint32_t*>(row), pixels + 3);
    EXPECT_EQ(source->Lock(3, &row, &stride), nullptr);   // past the last row

    TBitmap copy;
    copy.CopyFrom(source.get());
    EXPECT_EQ(copy.GetWidth(), 0);   // a block made by Lock has no size in its header ...
    auto loader = std::unique_ptr<BitmapLoader>(BitmapLoader_FromPixels(pixels, 3, 2));
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->IsMultiFrame());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->GetFrame(1), nullptr);
    auto frame = std::unique_ptr<IBitmap>(loader->GetFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetWidth(), 3);
    EXPECT_EQ(frame->GetHeight(), 2);
    EXPECT_EQ(frame->GetFormat(), kBitmap32);
    copy.CopyFrom(frame.get());   // ... a loader's block has: the copy takes its size and pixels
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_EQ(copy.GetHeight(), 2);
    EXPECT_EQ(std::memcmp(copy.Pixels(), pixels, 24), 0);
    EXPECT_EQ(copy.GetAuxPointer(), nullptr);

    EXPECT_EQ(BitmapLoader_FromPixels(nullptr, 2, 2), nullptr);
    EXPECT_EQ(BitmapLoader_FromPixels(pixels, -1, 2), nullptr);
}

TEST(TBitmap, SetDataRefusesABlockThatDoesNotHoldItsRows)
{
    // A header claiming 1000 x 1000 in a block of 68 bytes.
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(68, __FILE__, __LINE__, true));
    // At 32 bits per pixel the claimed size would need 4,000,000 bytes, so trusting the header
    // would read far past the block.
    uint32_t header[] = {52, 40, 1000, 1000};
    std::memcpy(block + 8, header, sizeof header);
    TBitmap b;
    b.SetData(block, 68);   // adopted and released
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.Pixels(), nullptr);
}

TEST(CBitmap32, FilledBitmapsUseRGBAWords)
{
    CBitmap32 b(2, 1, 0x3366CC);   // script colour: red 0xCC, green 0x66, blue 0x33
    const auto* bytes = reinterpret_cast<const uint8_t*>(b.Pixels());
    EXPECT_EQ(bytes[0], 0xCC);
    EXPECT_EQ(bytes[1], 0x66);
    EXPECT_EQ(bytes[2], 0x33);
    EXPECT_EQ(bytes[3], 0xFF);
    CBitmap32 tiny(0, 0, 0);
    EXPECT_EQ(tiny.GetWidth(), 1);
    EXPECT_EQ(tiny.GetHeight(), 1);
    EXPECT_EQ(tiny.GetData()->byteSize, 4);
    // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count, so the bitmap must come
    // out invalid rather than small.
    CBitmap32 huge(70000, 70000, 0);
    EXPECT_FALSE(huge.IsValid());
}

TEST(CBitmap32, ConversionsFromFrameBitmaps)
{
    auto rgba = Bitmap32(2, 1, {0x80112233, 0x00445566});
    // The last argument keeps the source alpha; without it each pixel becomes opaque, even the
    // second one, whose alpha is 0.
    std::unique_ptr<CBitmap32> alpha(CBitmap32::FromBitmap(rgba.get(), false, false, true));
    EXPECT_EQ(Words(*alpha), (std::vector<uint32_t>{0x80112233, 0x00445566}));
    std::unique_ptr<CBitmap32> opaque(CBitmap32::FromBitmap(rgba.get(), false, false, false));
    EXPECT_EQ(Words(*opaque), (std::vector<uint32_t>{0xFF112233, 0xFF445566}));

    // 24-bit rows: three bytes per pixel.
    TBitmap rgb;
    rgb.SetFormat(kBitmap24);
    rgb.SetWidth(2);
    rgb.SetHeight(1);
    void* row = nullptr;
    int stride = 0;
    auto* p = static_cast<uint8_t*>(rgb.Lock(0, &row, &stride));
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(p, bytes, 6);
    std::unique_ptr<CBitmap32> fromRGB(CBitmap32::FromBitmapOpaque(&rgb, false, false));
    // The first byte of each triple lands in the lowest byte of the word: 1, 2, 3 becomes
    // 0xFF030201.
    EXPECT_EQ(Words(*fromRGB), (std::vector<uint32_t>{0xFF030201, 0xFF060504}));
    // A 24-bit source has no alpha to take, so the alpha conversion refuses it.
    std::unique_ptr<CBitmap32> refused(CBitmap32::FromBitmapAlpha(&rgb, false, false));
    EXPECT_FALSE(refused->IsValid());

    TBitmap eight;
    eight.SetFormat(kBitmap8);
    eight.SetWidth(2);
    eight.SetHeight(2);
    std::unique_ptr<CBitmap32> none(CBitmap32::FromBitmap(&eight, false, false, false));
    EXPECT_FALSE(none->IsValid());

    std::unique_ptr<TBitmap> back(alpha->ToTBitmap());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetFormat(), kBitmap32);
    EXPECT_EQ(std::memcmp(back->Pixels(), alpha->Pixels(), 8), 0);
}

TEST(CBitmap32, BackgroundRemovalBleedsAndSmooths)
{
    const uint32_t red = 0xFF0000FF;
    // Bottom-left pixel is magenta: every magenta pixel clears and takes an opaque neighbour's colour.
    auto b = Bitmap32(3, 2, {kMagenta, red, kMagenta, kMagenta, kMagenta, kMagenta});
    std::unique_ptr<CBitmap32> cleared(CBitmap32::FromBitmap(b.get(), true, false, false));
    // Only side, upper and lower neighbours lend their colour. Pixels 0, 2 and 4 touch the red one
    // and turn red with alpha 0; 3 and 5 meet it only diagonally and keep magenta with alpha 0.
    EXPECT_EQ(Words(*cleared), (std::vector<uint32_t>{0x000000FF, red, 0x000000FF, kMagenta & 0xFFFFFF,
                                                      0x000000FF, kMagenta & 0xFFFFFF}));

    // An opaque pixel between two transparent ones in a row loses 32 for each of them.
    auto line = Bitmap32(3, 1, {kMagenta, red, kMagenta});
    std::unique_ptr<CBitmap32> smooth(CBitmap32::FromBitmap(line.get(), true, true, false));
    EXPECT_EQ(smooth->Pixels()[1] >> 24, 255u - 64u);
    std::unique_ptr<CBitmap32> sharp(CBitmap32::FromBitmap(line.get(), false, true, false));
    EXPECT_EQ(sharp->Pixels()[1] >> 24, 255u);   // no smoothing without background removal
}

TEST(CBitmap32, RectsBoundsAlphaAndResize)
{
    auto b = Bitmap32(3, 2, {0x00000000, 0xFF000010, 0x00000000, 0x00000000, 0x80000020, 0x40000030});
    std::unique_ptr<CBitmap32> bitmap(CBitmap32::FromBitmap(b.get(), false, false, true));

    // The edges are inclusive, and partly transparent pixels count: the one at (2, 1) with alpha
    // 0x40 sets right to 2 and bottom to 1.
    BitmapRect r = bitmap->GetOpaqueBounds();
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 1);
    CBitmap32 clear(2, 2, 0);
    // The constructor fills with alpha 0xFF, so the 16 bytes are zeroed by hand to get a fully
    // transparent bitmap.
    std::memset(clear.Pixels(), 0, 16);
    BitmapRect none = clear.GetOpaqueBounds();
    // With no visible pixel the bounds come back inverted, left greater than right, which is how a
    // caller recognises an empty result.
    EXPECT_GT(none.left, none.right);

    std::unique_ptr<CBitmap32> part(CBitmap32::FromRect(*bitmap, 1, 1, 2, 1));
    EXPECT_EQ(Words(*part), (std::vector<uint32_t>{0x80000020, 0x40000030}));
    // A rectangle reaching outside the source is refused whole, not clipped: 4 columns are asked
    // of 3.
    std::unique_ptr<CBitmap32> outside(CBitmap32::FromRect(*bitmap, 0, 0, 4, 1));
    EXPECT_FALSE(outside->IsValid());
    std::unique_ptr<CBitmap32> negative(CBitmap32::FromRect(*bitmap, -1, 0, 1, 1));
    EXPECT_FALSE(negative->IsValid());

    // Alpha from another bitmap's grey level (byte mean), never raised.
    CBitmap32 mask(2, 1, 0);
    mask.Pixels()[0] = 0xFFFFFFFF;   // grey 0xFF: alpha 0 stays 0
    mask.Pixels()[1] = 0xFF204030;   // grey (0x30 + 0x40 + 0x20) / 3 = 0x30
    CBitmap32 copy(*bitmap);
    copy.SetAlphaFrom(&mask);
    EXPECT_EQ(copy.Pixels()[0] >> 24, 0u);
    // Alpha drops from 0xFF to the grey 0x30 while the colour 0x10 stays.
    EXPECT_EQ(copy.Pixels()[1], 0x30000010u);
    EXPECT_EQ(copy.Pixels()[4], 0x80000020u);   // outside the common area

    copy.Resize(6, 4);
    EXPECT_EQ(copy.GetWidth(), 6);
    EXPECT_EQ(copy.GetData()->byteSize, 6 * 4 * 4);
    // Doubling both sides repeats source pixels without blending, so target (x, y) reads (x / 2, y
    // / 2); the last one, (5, 3), reads (2, 1).
    EXPECT_EQ(copy.Pixels()[2], 0x30000010u);   // (2, 0) <- (1, 0)
    EXPECT_EQ(copy.Pixels()[3 * 6 + 5], 0x40000030u);
}
