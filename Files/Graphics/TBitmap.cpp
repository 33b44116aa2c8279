/*
 * Keeps a bitmap's size fields, its block and the pointer into that block in step while blocks are
 * allocated, adopted, copied and freed. BitmapLoader_FromPixels writes a header and pixels into
 * one block, GetFrame duplicates that block, and SetData takes the duplicate over once PixelOffset
 * has compared its header with its size. CopyFrom makes the same comparison on the source's block
 * before duplicating it. The setters change fields and leave the block alone, so size and format
 * have to be set before the first Lock, which allocates for the values of that moment.
 */
#include "Files/Graphics/TBitmap.h"

#include "Platform/MemoryManager.h"

#include <cstring>
#include <new>

namespace {

// Going through memcpy avoids alignment and aliasing rules on a plain byte block; the values are
// in the machine's own byte order.
uint32_t ReadU32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
uint16_t ReadU16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void WriteU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Bytes 0 to 7 and 32 to 51 are not written here, so they keep what the allocation put there.
void WriteHeader(uint8_t* block, int width, int height, int bits)
{
    WriteU32(block + 8, kBitmapBlockHeader);
    WriteU32(block + 12, 40);
    WriteU32(block + 16, static_cast<uint32_t>(width));
    WriteU32(block + 20, static_cast<uint32_t>(height));
    WriteU16(block + 24, 1);
    WriteU16(block + 26, static_cast<uint16_t>(bits));
    WriteU32(block + 28, 0);
}

int FormatFromBits(int bits)
{
    switch (bits) {
    case 1: return kBitmap1;
    case 4: return kBitmap4;
    case 8: return kBitmap8;
    case 15: return kBitmap15;
    case 16: return kBitmap16;
    case 24: return kBitmap24;
    default: return kBitmap32;
    }
}

// Where the pixels of a block start, or -1 when its header does not describe rows that fit in it.
int64_t PixelOffset(const uint8_t* block, uint64_t size, int format, int& width, int& height)
{
    if (!block || size < kBitmapBlockHeader) return -1;
    uint32_t offset = ReadU32(block + 8);
    int32_t w = static_cast<int32_t>(ReadU32(block + 16));
    int32_t h = static_cast<int32_t>(ReadU32(block + 20));
    // Testing the offset against the size here keeps size - offset below from wrapping around
    // zero.
    if (w < 0 || h < 0 || offset > size) return -1;
    // The product is taken in 64 bits so that it cannot wrap. A 32-bit block of 100 x 50 has rows
    // of 400 bytes, so it needs 20000 bytes after its offset.
    uint64_t rows = static_cast<uint64_t>(Bitmap_Stride(format, w)) * static_cast<uint64_t>(h);
    if (rows > size - offset) return -1;
    // The outputs are written on success alone; after -1 the caller still has its own starting
    // values.
    width = w;
    height = h;
    return offset;
}

} // namespace

int Bitmap_Stride(int format, int width)
{
    if (width <= 0) return 0;
    // Widened so that the products below cannot overflow: 600000000 pixels of 4 bytes are
    // 2400000000 bytes, too many for an int, and give 0.
    int64_t w = width;
    switch (format) {
    // Rounds up to whole bytes: 9 pixels of 1 bit take (9 + 7) / 8 = 2 bytes, and 5 pixels of 4
    // bits take 3.
    case kBitmap1: return static_cast<int>((w + 7) / 8);
    case kBitmap4: return static_cast<int>((w + 1) / 2);
    case kBitmap8: return width;
    case kBitmap15:
    case kBitmap16: return static_cast<int>(w * 2 > INT32_MAX ? 0 : w * 2);
    case kBitmap24: return static_cast<int>(w * 3 > INT32_MAX ? 0 : w * 3);
    default: return static_cast<int>(w * 4 > INT32_MAX ? 0 : w * 4);
    }
}

// ---- TBitmap ------------------------------------------------------------------------------------

TBitmap::~TBitmap() { MemoryManager::Free(m_block); }

void TBitmap::SetWidth(int width)
{
    m_width = width;
    m_stride = Bitmap_Stride(m_format, m_width);
    ++m_changes;
}

void TBitmap::SetHeight(int height)
{
    m_height = height;
    m_stride = Bitmap_Stride(m_format, m_width);
    ++m_changes;
}

void TBitmap::SetFormat(int format)
{
    m_format = format;
    m_stride = Bitmap_Stride(m_format, m_width);
    ++m_changes;
}

void* TBitmap::Lock(int row, void** outRow, int* outStride)
{
    if (!m_block) {
        uint64_t rows = static_cast<uint64_t>(m_stride) * static_cast<uint64_t>(m_height > 0 ? m_height : 0);
        // A 32-bit bitmap of 4 x 2 has a stride of 16, so 32 bytes of rows and 84 in all. With a
        // height of 0 or less the block is the bare header.
        uint64_t size = rows + kBitmapBlockHeader;
        m_block = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, true));
        if (!m_block) return nullptr;
        WriteU32(m_block + 8, kBitmapBlockHeader);
        m_blockSize = size;
        m_pixels = m_block + kBitmapBlockHeader;
    }
    if (!m_pixels || row < 0 || row > m_height) return nullptr;
    uint8_t* address = m_pixels + static_cast<uint64_t>(row) * static_cast<uint64_t>(m_stride);
    if (outRow) *outRow = address;
    if (outStride) *outStride = m_stride;
    // The result is the start of the pixels whichever row was asked for; the address of that row
    // goes out through outRow.
    return m_pixels;
}

void TBitmap::CopyFrom(IBitmap* other)
{
    FreeData();
    if (!other || other == this) return;
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    auto* source = dynamic_cast<TBitmap*>(other);
    // Without a block to copy, this bitmap takes over the other's size but keeps its own format
    // and stays without pixels until Lock.
    if (!source || !source->m_block) {
        m_stride = Bitmap_Stride(m_format, m_width);
        ++m_changes;
        return;
    }
    // Format and size are taken from the block's header, not from the source's fields, since the
    // header describes the bytes being copied.
    int bits = ReadU16(source->m_block + 26);
    int format = FormatFromBits(bits);
    int width = 0, height = 0;
    int64_t offset = PixelOffset(source->m_block, source->m_blockSize, format, width, height);
    // A header that does not fit its block leaves an empty 0 x 0 bitmap.
    if (offset < 0) {
        m_width = m_height = 0;
        m_stride = Bitmap_Stride(m_format, 0);
        ++m_changes;
        return;
    }
    m_block = static_cast<uint8_t*>(MemoryManager::Alloc(source->m_blockSize, __FILE__, __LINE__, false));
    if (!m_block) {
        m_width = m_height = 0;
        ++m_changes;
        return;
    }
    std::memcpy(m_block, source->m_block, source->m_blockSize);
    m_blockSize = source->m_blockSize;
    // The pointer is formed again from the new block with the same offset; the source's pointer
    // would dangle once the source is freed.
    m_pixels = m_block + offset;
    m_width = width;
    m_height = height;
    m_format = format;
    m_stride = Bitmap_Stride(format, width);
    ++m_changes;
}

void TBitmap::FreeData()
{
    MemoryManager::Free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
    ++m_changes;
}

void TBitmap::SetData(void* block, uint64_t size)
{
    // The old block goes before the new one is checked, so a refused block leaves the bitmap empty
    // rather than unchanged.
    FreeData();
    auto* bytes = static_cast<uint8_t*>(block);
    int width = 0, height = 0;
    // The block is read as 32 bits per pixel whatever its bits field says.
    int64_t offset = PixelOffset(bytes, size, kBitmap32, width, height);
    if (offset < 0) {
        // A block whose header does not match its size is refused (and released: it was handed over).
        MemoryManager::Free(block);
        m_width = m_height = 0;
        m_format = kBitmap32;
        m_stride = 0;
        return;
    }
    m_block = bytes;
    m_blockSize = size;
    m_pixels = bytes + offset;
    m_width = width;
    m_height = height;
    m_format = kBitmap32;
    m_stride = Bitmap_Stride(kBitmap32, width);
}

// ---- BitmapLoader -------------------------------------------------------------------------------

BitmapLoader* BitmapLoader_FromPixels(const void* pixels, int width, int height)
{
    if (width < 0 || height < 0 || (!pixels && width > 0 && height > 0)) return nullptr;
    // Even two largest ints give 2^64 - 2^34 + 4, which still fits, so the limit of 2^34 bytes
    // below is tested on the true value.
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (bytes > (uint64_t(1) << 34)) return nullptr;
    uint64_t size = bytes + kBitmapBlockHeader;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, true));
    if (!block) return nullptr;
    WriteHeader(block, width, height, 32);
    if (bytes) std::memcpy(block + kBitmapBlockHeader, pixels, bytes);
    // The non-throwing form lets the block be freed when the loader cannot be made.
    auto* loader = new (std::nothrow) BitmapLoader;
    if (!loader) {
        MemoryManager::Free(block);
        return nullptr;
    }
    loader->m_block = block;
    loader->m_blockSize = size;
    loader->m_frameCount = 1;
    return loader;
}

BitmapLoader::~BitmapLoader() { MemoryManager::Free(m_block); }

IBitmap* BitmapLoader::GetFrame(int index)
{
    if (index < 0 || index >= m_frameCount || !m_block) return nullptr;
    // The bitmap gets a copy of its own, so it can be changed freely and can outlive the loader.
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(m_blockSize, __FILE__, __LINE__, false));
    if (!copy) return nullptr;
    std::memcpy(copy, m_block, m_blockSize);
    auto* bitmap = new TBitmap;
    bitmap->SetData(copy, m_blockSize);
    return bitmap;
}
