#include "Files/Image/Image_GIF.h"

#include "Files/Code/Code_Console.h"
#include "Files/Image/Image_Decode.h"
#include "Platform/MemoryManager.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstring>

namespace {

// Most pixels `size` bytes of GIF data can stand for: LZW codes grow one pixel longer at a time,
// so even a flat image needs about the square root of twice its pixel count in codes.
uint64_t MaxPixels(size_t size) { return uint64_t(size) * 16384 + (uint64_t(4) << 20); }

struct GIFInput {
    const uint8_t* data;
    size_t size;
    size_t cursor;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length)
{
    auto* in = static_cast<GIFInput*>(gif->UserData);
    if (length < 0 || size_t(length) > in->size - in->cursor) return 0;
    std::memcpy(out, in->data + in->cursor, size_t(length));
    in->cursor += size_t(length);
    return length;
}

// Skips the rest of the current image's compressed blocks.
bool SkipImageData(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// Reads the first image's raster row by row (undoing interlacing) into the screen-sized output.
bool ReadFirstImage(GifFileType* gif, uint8_t* out, int screenWidth, int screenHeight, int transparent,
                    GifByteType* line)
{
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : desc.ColorMap;
    static const int kOffsets[4] = {0, 4, 2, 1}, kSteps[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int first = desc.Interlace ? kOffsets[pass] : 0, step = desc.Interlace ? kSteps[pass] : 1;
        for (int y = first; y < desc.Height; y += step) {
            if (DGifGetLine(gif, line, desc.Width) == GIF_ERROR) return false;
            const int sy = desc.Top + y;
            if (!map || sy < 0 || sy >= screenHeight) continue;
            for (int x = 0; x < desc.Width; ++x) {
                const int sx = desc.Left + x;
                if (sx >= screenWidth) break;
                const int index = line[x];
                if (index >= map->ColorCount) continue;   // outside the colour map: stays zero
                uint8_t* p = out + (size_t(sy) * screenWidth + sx) * 4;
                const GifColorType& c = map->Colors[index];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
                p[3] = index == transparent ? 0 : 255;
            }
        }
    }
    return true;
}

struct GIFDecode {
    GifFileType* gif = nullptr;
    uint8_t* pixels = nullptr;
    GifByteType* line = nullptr;
    int width = 0;
    int height = 0;
    char reason[96] = "";   // a refused size; otherwise giflib's own error names the cause
};

// False with the refused size noted as the reason, unless width x height fits the pixel limits.
bool SizeFits(GIFDecode& d, int64_t width, int64_t height, size_t size)
{
    if (Image_SizeAllowed(width, height) && uint64_t(width) * uint64_t(height) <= MaxPixels(size)) return true;
    std::snprintf(d.reason, sizeof d.reason, "image size %lldx%lld out of range", (long long)width, (long long)height);
    return false;
}

// Walks the records; false on any damage (the output is then released by the caller).
bool Decode(GIFDecode& d, size_t size)
{
    GifFileType* gif = d.gif;
    int transparent = -1;
    bool haveFirst = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return haveFirst || d.pixels;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            if (!haveFirst && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 && (block[1] & 1))
                transparent = block[4];
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
        const GifImageDesc& desc = gif->Image;
        if (haveFirst || desc.Width <= 0 || desc.Height <= 0) {
            if (!SkipImageData(gif)) return false;
            continue;
        }
        haveFirst = true;
        if (desc.Left < 0 || desc.Top < 0 || !SizeFits(d, desc.Width, desc.Height, size)) return false;
        // A screen of size 0 (written by some encoders) takes the first image's extent.
        d.width = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
        d.height = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
        if (!SizeFits(d, d.width, d.height, size)) return false;
        d.pixels = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(d.width) * d.height * 4, __FILE__, __LINE__, true));
        d.line = static_cast<GifByteType*>(MemoryManager::Alloc(size_t(desc.Width), __FILE__, __LINE__, false));
        if (!d.pixels || !d.line) {
            std::snprintf(d.reason, sizeof d.reason, "out of memory");
            return false;
        }
        if (!ReadFirstImage(gif, d.pixels, d.width, d.height, transparent, d.line)) return false;
    }
}

} // namespace

void* ReadGIF(const void* data, size_t size, int* outWidth, int* outHeight)
{
    if (!data) return nullptr;
    GIFInput input{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GIFDecode d;
    d.gif = DGifOpen(&input, ReadFromMemory, &error);
    if (!d.gif) return nullptr;
    bool ok = Decode(d, size);
    const int failure = d.gif->Error;
    DGifCloseFile(d.gif, &error);
    MemoryManager::Free(d.line);
    if (!ok || !d.pixels) {
        MemoryManager::Free(d.pixels);
        g_ErrorConsole.Output("ReadGIF :: a GIF error occured\n");
        const char* library = failure != 0 ? GifErrorString(failure) : nullptr;
        const char* reason = d.reason[0] ? d.reason : library ? library : "no image in the data";
        g_ErrorConsole.Output("ReadGIF :: %s\n", reason);
        return nullptr;
    }
    if (outWidth) *outWidth = d.width;
    if (outHeight) *outHeight = d.height;
    return d.pixels;
}
