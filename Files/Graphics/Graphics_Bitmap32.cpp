/*
 * Makes, copies, scales and masks 32-bit RGBA pixel arrays taken from frame bitmaps. Allocate
 * gives each new object its pixels; Resize alone swaps in a buffer it has filled itself. The
 * conversions and FromRect hand back a new object whether or not they succeed, so callers learn of
 * a failure from IsValid, not from a null pointer. FromBitmap picks the opaque or the alpha
 * conversion; both lock the source, copy its rows, unlock it and then, if asked, run
 * RemoveBackground on the copy.
 */
#include "Files/Graphics/Graphics_Bitmap32.h"

#include "Files/Graphics/TBitmap.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr uint32_t kColourMask = 0x00FFFFFFu;

} // namespace

// Frees the old pixels and resets every member before testing the request, so each early return
// leaves the invalid, empty state. The old content is lost even when the call fails.
bool CBitmap32::Allocate(int width, int height)
{
    MemoryManager::Free(m_data.pixels);
    m_data = {0, nullptr};
    m_valid = false;
    m_width = m_height = 0;
    if (width <= 0 || height <= 0) return false;
    // Multiplied in 64 bits so the limit test sees the true size: 23170 x 23170 needs
    // 2,147,395,600 bytes and passes, 23171 x 23171 is over INT32_MAX and fails.
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (bytes > static_cast<uint64_t>(INT32_MAX)) return false;
    auto* pixels = static_cast<uint32_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!pixels) return false;
    m_data = {static_cast<int32_t>(bytes), pixels};
    m_width = width;
    m_height = height;
    m_valid = true;
    return true;
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour)
{
    // Script colours hold red in the low byte, which is where red sits in an RGBA word.
    if (!Allocate(std::max(width, 1), std::max(height, 1))) return;
    // The top byte of the script colour is dropped and alpha forced to 255: 0x000000FF (red) is
    // stored as 0xFF0000FF.
    std::fill_n(m_data.pixels, static_cast<size_t>(m_width) * m_height, kAlphaMask | (colour & kColourMask));
}

CBitmap32::CBitmap32(const CBitmap32& other) { Assign(other); }

CBitmap32::~CBitmap32() { MemoryManager::Free(m_data.pixels); }

void CBitmap32::Assign(const CBitmap32& other)
{
    // Without this test Allocate would free the very pixels that are about to be copied.
    if (&other == this) return;
    if (!other.m_valid || !Allocate(other.m_width, other.m_height)) {
        // Needed when the source is invalid: Allocate was then not reached above, and this object
        // still holds its old pixels.
        Allocate(0, 0);
        return;
    }
    std::memcpy(m_data.pixels, other.m_data.pixels, static_cast<size_t>(m_data.byteSize));
}

// Takes 24- and 32-bit bitmaps; a fourth source byte is skipped and every pixel starts with alpha
// 255.
CBitmap32* CBitmap32::FromBitmapOpaque(IBitmap* bitmap, bool removeBackground, bool smooth)
{
    auto* result = new CBitmap32;
    int format = bitmap ? bitmap->GetFormat() : 0;
    if (format != kBitmap24 && format != kBitmap32) return result;
    int width = bitmap->GetWidth(), height = bitmap->GetHeight();
    void* row0 = nullptr;
    int stride = 0;
    const auto* source = static_cast<const uint8_t*>(bitmap->Lock(0, &row0, &stride));
    // The bitmap is unlocked on this path too, whether the lock or the allocation failed.
    if (!source || !result->Allocate(width, height)) {
        bitmap->Unlock();
        return result;
    }
    int step = format == kBitmap24 ? 3 : 4;
    for (int y = 0; y < height; ++y) {
        // Source rows are found through the stride in bytes, which can exceed width x step; the
        // destination has no padding.
        const uint8_t* in = source + static_cast<size_t>(y) * stride;
        uint32_t* out = result->m_data.pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x, in += step)
            out[x] = kAlphaMask | uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
    }
    bitmap->Unlock();
    if (removeBackground) result->RemoveBackground(smooth);
    return result;
}

// Takes only 32-bit bitmaps and keeps their alpha. Rows are copied one by one because the source
// stride need not equal width x 4.
CBitmap32* CBitmap32::FromBitmapAlpha(IBitmap* bitmap, bool removeBackground, bool smooth)
{
    auto* result = new CBitmap32;
    if (!bitmap || bitmap->GetFormat() != kBitmap32) return result;
    int width = bitmap->GetWidth(), height = bitmap->GetHeight();
    void* row0 = nullptr;
    int stride = 0;
    const auto* source = static_cast<const uint8_t*>(bitmap->Lock(0, &row0, &stride));
    if (!source || !result->Allocate(width, height)) {
        bitmap->Unlock();
        return result;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(result->m_data.pixels + static_cast<size_t>(y) * width,
                    source + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
    bitmap->Unlock();
    if (removeBackground) result->RemoveBackground(smooth);
    return result;
}

// With keepAlpha a 24-bit bitmap yields an invalid result; there is no fall back to the opaque
// conversion.
CBitmap32* CBitmap32::FromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha)
{
    return keepAlpha ? FromBitmapAlpha(bitmap, removeBackground, smooth)
                     : FromBitmapOpaque(bitmap, removeBackground, smooth);
}

CBitmap32* CBitmap32::FromRect(const CBitmap32& source, int x, int y, int width, int height)
{
    auto* result = new CBitmap32;
    if (!source.m_valid || x < 0 || y < 0 || width <= 0 || height <= 0) return result;
    // Summed in 64 bits: x and width of 2,000,000,000 each would overflow an int and could slip
    // past the test. A rectangle ending exactly at the edge is accepted.
    if (int64_t(x) + width > source.m_width || int64_t(y) + height > source.m_height) return result;
    if (!result->Allocate(width, height)) return result;
    for (int row = 0; row < height; ++row)
        std::memcpy(result->m_data.pixels + static_cast<size_t>(row) * width,
                    source.m_data.pixels + static_cast<size_t>(y + row) * source.m_width + x,
                    static_cast<size_t>(width) * 4);
    return result;
}

// Starts at (width - 1, height - 1, 0, 0) and grows over every pixel with alpha != 0, so a bitmap
// without such pixels yields left > right; all zero for an invalid bitmap.
BitmapRect CBitmap32::GetOpaqueBounds() const
{
    BitmapRect rect{0, 0, 0, 0};
    if (!m_valid) return rect;
    rect = {float(m_width - 1), float(m_height - 1), 0, 0};
    for (int y = 0; y < m_height; ++y) {
        const uint32_t* row = m_data.pixels + static_cast<size_t>(y) * m_width;
        for (int x = 0; x < m_width; ++x) {
            // The bounds are inclusive: a single visible pixel at (3, 2) gives left = right = 3
            // and top = bottom = 2, so the box is right - left + 1 wide.
            if (!(row[x] & kAlphaMask)) continue;
            rect.left = std::min(rect.left, float(x));
            rect.right = std::max(rect.right, float(x));
            rect.top = std::min(rect.top, float(y));
            rect.bottom = std::max(rect.bottom, float(y));
        }
    }
    return rect;
}

// The caller owns the returned bitmap.
TBitmap* CBitmap32::ToTBitmap() const
{
    if (!m_valid) return nullptr;
    auto* bitmap = new TBitmap;
    bitmap->SetFormat(kBitmap32);
    bitmap->SetWidth(m_width);
    bitmap->SetHeight(m_height);
    void* row0 = nullptr;
    int stride = 0;
    auto* pixels = static_cast<uint8_t*>(bitmap->Lock(0, &row0, &stride));
    if (!pixels) {
        delete bitmap;
        return nullptr;
    }
    // One block copy for all rows: it relies on the locked rows lying top first and exactly width
    // x 4 bytes apart, as they do in m_data.
    std::memcpy(pixels, m_data.pixels, static_cast<size_t>(m_data.byteSize));
    bitmap->Unlock();
    return bitmap;
}

void CBitmap32::SetAlphaFrom(const CBitmap32* other)
{
    if (!m_valid || !other || !other->m_valid) return;
    int width = std::min(m_width, other->m_width), height = std::min(m_height, other->m_height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = m_data.pixels + static_cast<size_t>(y) * m_width;
        const uint32_t* from = other->m_data.pixels + static_cast<size_t>(y) * other->m_width;
        for (int x = 0; x < width; ++x) {
            uint32_t c = from[x];
            // Plain average of the three colour bytes; other's own alpha plays no part. For
            // 0x00FF8000 it is (0 + 128 + 255) / 3 = 127, so a pixel of alpha 200 drops to 127 and
            // one of alpha 50 keeps 50.
            uint32_t grey = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
            uint32_t alpha = std::min(row[x] >> 24, grey);
            row[x] = (row[x] & kColourMask) | alpha << 24;
        }
    }
}

// A bad size or a failed allocation leaves the bitmap as it was, unlike Allocate, which would
// empty it.
void CBitmap32::Resize(int width, int height)
{
    if (!m_valid || (width == m_width && height == m_height)) return;
    if (width <= 0 || height <= 0) return;
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (bytes > static_cast<uint64_t>(INT32_MAX)) return;
    auto* pixels = static_cast<uint32_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!pixels) return;
    for (int y = 0; y < height; ++y) {
        // Rounds down, so the source row stays below m_height: growing 2 rows to 5 reads rows 0,
        // 0, 0, 1, 1. The 64-bit product cannot overflow.
        const uint32_t* from = m_data.pixels + static_cast<size_t>(int64_t(y) * m_height / height) * m_width;
        uint32_t* to = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) to[x] = from[int64_t(x) * m_width / width];
    }
    // The old pixels are the source of the loop above and can go only now.
    MemoryManager::Free(m_data.pixels);
    m_data = {static_cast<int32_t>(bytes), pixels};
    m_width = width;
    m_height = height;
}

void CBitmap32::RemoveBackground(bool smooth)
{
    if (!m_valid) return;
    const int w = m_width, h = m_height;
    uint32_t* p = m_data.pixels;
    auto at = [&](int x, int y) -> uint32_t& { return p[static_cast<size_t>(y) * w + x]; };

    // 1-2. Every pixel of the bottom-left pixel's colour becomes transparent.
    const uint32_t key = at(0, h - 1) & kColourMask;
    // Alpha is ignored in the comparison, and only alpha is cleared: the key colour stays in the
    // pixel until step 3 replaces it.
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i)
        if ((p[i] & kColourMask) == key) p[i] &= kColourMask;

    // 3. Transparent pixels take the colour of their first opaque neighbour (left, right, up, down).
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t& pixel = at(x, y);
            if (pixel & kAlphaMask) continue;
            const uint32_t* from = nullptr;
            if (x > 0 && (at(x - 1, y) & kAlphaMask)) from = &at(x - 1, y);
            else if (x + 1 < w && (at(x + 1, y) & kAlphaMask)) from = &at(x + 1, y);
            else if (y > 0 && (at(x, y - 1) & kAlphaMask)) from = &at(x, y - 1);
            else if (y + 1 < h && (at(x, y + 1) & kAlphaMask)) from = &at(x, y + 1);
            // Alpha stays 0, so a pixel filled here is no source for the next one and the colours
            // spread just one pixel into the cleared area.
            if (from) pixel = *from & kColourMask;
        }
    }

    // 4. Each transparent pixel takes 32 of alpha from every pixel of its 3 x 3 block that has it.
    if (!smooth) return;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (at(x, y) & kAlphaMask) continue;
            for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy) {
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx) {
                    uint32_t& n = at(xx, yy);
                    uint32_t alpha = n >> 24;
                    // The test keeps the subtraction from wrapping. A pixel of alpha 255 with
                    // three transparent neighbours ends at 255 - 96 = 159, and with all eight at
                    // 31, never 0. One that starts at 64 does reach 0 after two, and then fades
                    // others if the scan has yet to reach it.
                    if (alpha >= 32) n = (n & kColourMask) | (alpha - 32) << 24;
                }
            }
        }
    }
}
