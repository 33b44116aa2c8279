// 32-bit pixel arrays: the run-time frames of sprites.
//
// A CBitmap32 is width x height 32-bit words, rows top first, no padding. Its bytes keep the order
// they were given; everywhere in the runtime that is red, green, blue, alpha in memory, so a word
// reads 0xAABBGGRR and alpha is always the top byte. Invariants:
//   1. valid == (pixels != null); an invalid bitmap has size 0 x 0 and byte size 0.
//   2. byteSize == width x height x 4 and fits in 32 bits (larger requests give an invalid bitmap).
// Background removal keys on the bottom-left pixel's colour, clears that colour's alpha, bleeds the
// neighbours' colours into the cleared pixels (so filtering never shows the key colour) and, with
// smoothing, fades the opaque pixels around every cleared one.
#pragma once

#include <cstdint>

struct IBitmap;
class TBitmap;

struct BitmapRect {
    float left, top, right, bottom;
};

struct CBitmap32Data {
    int32_t byteSize;    // width x height x 4
    uint32_t* pixels;    // owned by the bitmap
};

class CBitmap32 {
public:
    // Filled with a script colour (0xBBGGRR) as opaque pixels; sizes below 1 become 1.
    CBitmap32(int width, int height, uint32_t colour);
    CBitmap32(const CBitmap32& other);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    // Conversions from a frame bitmap (new objects the caller deletes; invalid for other formats).
    static CBitmap32* FromBitmapOpaque(IBitmap* bitmap, bool removeBackground, bool smooth);  // format 6, 7
    static CBitmap32* FromBitmapAlpha(IBitmap* bitmap, bool removeBackground, bool smooth);   // format 7
    static CBitmap32* FromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    // A copy of a rectangle; invalid when the source is invalid or the rectangle leaves it.
    static CBitmap32* FromRect(const CBitmap32& source, int x, int y, int width, int height);

    void Assign(const CBitmap32& other);            // size and a copy of the pixels
    BitmapRect GetOpaqueBounds() const;             // box of the pixels with alpha != 0 (see .cpp)
    TBitmap* ToTBitmap() const;                     // new format-7 copy, null when invalid
    const CBitmap32Data* GetData() const { return &m_data; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool IsValid() const { return m_valid; }
    uint32_t* Pixels() { return m_data.pixels; }
    const uint32_t* Pixels() const { return m_data.pixels; }

    void SetAlphaFrom(const CBitmap32* other);      // alpha = min(alpha, grey of other) over the overlap
    void Resize(int width, int height);             // nearest neighbour

    // Background removal and smoothing as applied by the conversions (exposed for tests).
    void RemoveBackground(bool smooth);

private:
    CBitmap32() = default;
    bool Allocate(int width, int height);           // invalid and empty on failure

    bool m_valid = false;
    int m_width = 0;
    int m_height = 0;
    CBitmap32Data m_data{0, nullptr};
};
