// Frame bitmaps in BMP-block form.
//
// A TBitmap holds one frame as a block laid out like a BMP file without its two-byte signature:
// a 52-byte header (pixel offset at 8, info header size at 12, width at 16, height at 20, planes
// at 24, bits per pixel at 26, compression at 28) followed by the rows, top row first, with no
// padding beyond the stride of the format. It is how decoders, surfaces, textures and sprites hand
// pixels to each other. Invariants:
//   1. pixels == null or pixels == block + the block's pixel offset, and the block holds
//      stride x height bytes from there (checked whenever a block is adopted or copied).
//   2. stride is always the stride of (format, width); changing either recomputes it.
//   3. changeCount goes up by one on every change of size, format or data.
// A BitmapLoader owns one such block and hands out copies of it as TBitmaps.
#pragma once

#include <cstdint>

constexpr int kBitmapBlockHeader = 52;   // bytes before the pixels in a block made here

// Pixel formats of a TBitmap.
enum BitmapFormat : int {
    kBitmap1  = 1,   // 1 bit per pixel
    kBitmap4  = 2,   // 4 bits
    kBitmap8  = 3,   // 8 bits
    kBitmap15 = 4,   // 15 bits (2 bytes)
    kBitmap16 = 5,   // 16 bits
    kBitmap24 = 6,   // 24 bits, 3 bytes per pixel
    kBitmap32 = 7,   // 32 bits, 4 bytes per pixel in memory order red, green, blue, alpha
};

int Bitmap_Stride(int format, int width);   // bytes per row of a format (rounded up to whole bytes)

struct IBitmap {
    virtual ~IBitmap() = default;
    virtual void SetWidth(int width) = 0;
    virtual int GetWidth() = 0;
    virtual void SetHeight(int height) = 0;
    virtual int GetHeight() = 0;
    virtual void SetFormat(int format) = 0;
    virtual int GetFormat() = 0;
    // Address of row `row` (allocating a zeroed block when there is none); stride through outStride.
    virtual void* Lock(int row, void** outRow, int* outStride) = 0;
    virtual void Unlock() = 0;
    virtual void CopyFrom(IBitmap* other) = 0;   // deep copy of another bitmap's block
    virtual void FreeData() = 0;
    virtual void* GetAuxPointer() = 0;
    virtual void SetData(void* block, uint64_t size) = 0;   // adopts a block from MemoryManager
};

class TBitmap : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetWidth(int width) override;
    int GetWidth() override { return m_width; }
    void SetHeight(int height) override;
    int GetHeight() override { return m_height; }
    void SetFormat(int format) override;
    int GetFormat() override { return m_format; }
    void* Lock(int row, void** outRow, int* outStride) override;
    void Unlock() override {}
    void CopyFrom(IBitmap* other) override;
    void FreeData() override;
    void* GetAuxPointer() override { return m_aux; }
    void SetData(void* block, uint64_t size) override;

    const uint8_t* Pixels() const { return m_pixels; }   // null without a block
    int Stride() const { return m_stride; }
    uint64_t BlockSize() const { return m_blockSize; }
    int ChangeCount() const { return m_changes; }

private:
    uint8_t* m_block = nullptr;   // owned
    void* m_aux = nullptr;        // never set by bitmaps made here
    uint8_t* m_pixels = nullptr;  // into m_block
    uint64_t m_blockSize = 0;
    int m_format = kBitmap32;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    int m_changes = -1;
};

struct IBitmapLoader {
    virtual ~IBitmapLoader() = default;
    virtual bool IsMultiFrame() = 0;
    virtual int GetFrameCount() = 0;
    virtual IBitmap* GetFrame(int index) = 0;   // a new bitmap the caller deletes, or null
};

class BitmapLoader : public IBitmapLoader {
public:
    ~BitmapLoader() override;
    bool IsMultiFrame() override { return false; }
    int GetFrameCount() override { return m_frameCount; }
    IBitmap* GetFrame(int index) override;

private:
    friend BitmapLoader* BitmapLoader_FromPixels(const void*, int, int);
    BitmapLoader() = default;
    uint8_t* m_block = nullptr;   // owned: header + width x height x 4 bytes
    uint64_t m_blockSize = 0;
    int m_frameCount = 0;
};

// A one-frame loader over a copy of 32-bit pixels; null for a bad size or a failed allocation.
BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height);
