// Small images built in the tests with the codec libraries themselves, and decoded back with the
// runtime's reader.
#pragma once

#include "Files/Image/Image_PNG.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// The runtime's reading of a PNG as 8-bit RGBA (empty when it fails).
inline Bytes Decode(const Bytes& png, int& width, int& height)
{
    // The last argument forbids downscaling, so the pixels come back at the size stored in the
    // file.
    void* pixels = ReadPNG_FromMemory(png.data(), png.size(), &width, &height, false);
    Bytes out;
    if (pixels) out.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size_t(width) * height * 4);
    // The reader keeps the image in global state and refuses other data until it is released, so
    // this runs after a failure too, and after the copy, which reads that memory.
    ReadPNG_Free();
    return out;
}

// Describes one PNG for MakePNG; the defaults give a 1 x 1 RGBA image of depth 8. The samples must
// number width x height x Channels(colourType), because MakePNG indexes them without looking at
// the vector's size.
struct PNGSpec {
    int width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    std::vector<uint16_t> samples;          // channels per pixel, row-major, values of `depth` bits
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;      // tRNS for palette images
    bool colourKey = false;                 // tRNS for grey / RGB images
    // Given in the image's own depth: for a 4-bit grey image the key 4 means sample value 4, not
    // its 8-bit expansion. Grey images use the gray field, RGB images red, green and blue.
    png_color_16 key{};
    bool interlace = false;
};

// Samples stored per pixel, which for a palette image is the single index and not the colour it
// stands for.
inline int Channels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

// Write callback for libpng: the io pointer is the output vector handed to png_set_write_fn, and
// appending keeps the chunks in the order they are emitted.
inline void AppendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline Bytes MakePNG(const PNGSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where it becomes an exception that
    // fails the calling test.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("fixture PNG failed");
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes the chunks that
    // precede the pixels.
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    if (spec.colourKey) png_set_tRNS(png, info, nullptr, 0, &spec.key);
    png_write_info(png, info);
    const int channels = Channels(spec.colourType);
    // Rounded up to whole bytes: three 1-bit samples need (3 + 7) / 8 = 1 byte. The zero fill
    // below matters, since samples under 8 bits are OR-ed into place.
    const size_t rowBytes = (size_t(spec.width) * channels * spec.depth + 7) / 8;
    std::vector<Bytes> rows(spec.height, Bytes(rowBytes, 0));
    for (int y = 0; y < spec.height; ++y) {
        for (int i = 0; i < spec.width * channels; ++i) {
            uint16_t v = spec.samples[size_t(y) * spec.width * channels + i];
            Bytes& row = rows[y];
            if (spec.depth == 16) {
                // PNG stores 16-bit samples high byte first: 0xAB12 becomes AB 12.
                row[i * 2] = uint8_t(v >> 8);
                row[i * 2 + 1] = uint8_t(v);
            } else if (spec.depth == 8) {
                row[i] = uint8_t(v);
            } else {
                int bit = i * spec.depth;
                // The first sample takes the highest bits of its byte. At depth 2 the values 3, 2,
                // 1, 0 are shifted by 6, 4, 2 and 0 and give 0xE4.
                row[bit / 8] |= uint8_t(v << (8 - spec.depth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // Takes the whole image as row pointers because with Adam7 libpng goes over the rows once per
    // pass; this call runs the passes itself.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Quality-100 JPEG of width x height pixels with `components` bytes each (1 grey, 3 RGB, 4 CMYK).
inline Bytes MakeJPEG(int width, int height, int components, const Bytes& samples, bool progressive = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler must be in place before the compressor is created, as creation can already
    // report through it. The standard handler ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the output with malloc and stores its address and
    // size when compression finishes, so both are read after jpeg_finish_compress and the buffer
    // goes to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Derives the stored colour space from in_color_space, which must therefore be set already;
    // the quality and progressive calls then adjust these defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(samples.data()) + size_t(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// The screen is the whole canvas; left, top, width and height place the first image on it. A
// negative transparent index leaves the graphics-control block out.
struct GIFSpec {
    int screenWidth = 1, screenHeight = 1;
    std::vector<GifColorType> colours;   // power-of-two count
    int transparent = -1;                // graphics-control block before the first image
    int left = 0, top = 0, width = 1, height = 1;
    bool interlace = false;
    Bytes indices;                       // width x height, row-major (interlacing done here)
    bool secondImage = false;            // append a second 1 x 1 frame
};

inline int AppendGif(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    // giflib treats a count other than the requested length as a write error.
    return length;
}

inline Bytes MakeGIF(const GIFSpec& spec)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    ColorMapObject* map = GifMakeMapObject(int(spec.colours.size()), spec.colours.data());
    // Selects GIF89a, the version that defines the graphics-control block, and has to precede the
    // screen descriptor, with which the signature is written.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, spec.screenWidth, spec.screenHeight, 8, 0, map);
    if (spec.transparent >= 0) {
        // Flags with the transparency bit set, two bytes of delay, then the transparent index. The
        // block applies to the image that follows it, hence its place before the descriptor.
        uint8_t gcb[4] = {1, 0, 0, uint8_t(spec.transparent)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gcb);
    }
    EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, spec.interlace, nullptr);
    std::vector<int> order;
    if (spec.interlace) {
        // giflib merely records the interlace flag and expects rows in pass order: a height of 9
        // gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7.
        const int offsets[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = offsets[p]; y < spec.height; y += steps[p]) order.push_back(y);
    } else {
        for (int y = 0; y < spec.height; ++y) order.push_back(y);
    }
    for (int y : order) {
        Bytes line(spec.indices.begin() + size_t(y) * spec.width, spec.indices.begin() + size_t(y + 1) * spec.width);
        EGifPutLine(gif, line.data(), spec.width);
    }
    if (spec.secondImage) {
        EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr);
        GifPixelType pixel = 0;
        EGifPutLine(gif, &pixel, 1);
    }
    // Closing writes the trailer, so the output is complete after this call. The map is freed
    // separately because giflib works on its own copy.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A PNG of width x height 8-bit grey pixels, all 0, deflated as tightly as zlib can: the shape of
// a decompression bomb (16384 x 16384 takes about 261 KB). The rows are deflated as they are made.
inline Bytes MakeFlatGreyPNG(uint32_t width, uint32_t height)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const Bytes& data) {
        const uint32_t n = uint32_t(data.size());
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (24 - 8 * i)));
        // Taken after the length field: a PNG chunk's CRC covers its type and data but not the
        // length.
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        const uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (24 - 8 * i)));
    };
    Bytes ihdr;
    for (uint32_t v : {width, height})
        for (int i = 0; i < 4; ++i) ihdr.push_back(uint8_t(v >> (24 - 8 * i)));
    ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_GRAY, 0, 0, 0});
    chunk("IHDR", ihdr);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    const Bytes row(size_t(width) + 1, 0);   // filter byte 0, then the samples
    Bytes idat;
    uint8_t buffer[65536];
    // Runs one round more than there are rows; the extra round feeds no input and finishes the
    // stream.
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        // A completely filled buffer means deflate may have more output waiting, so it is called
        // again until some room is left.
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.insert(idat.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return out;
}

// Each word reads 0xRRGGBBAA and is split by shifts, so 0x01020304 gives the bytes 1, 2, 3, 4 on
// any host byte order.
inline Bytes RGBA(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words) {
        out.push_back(uint8_t(w >> 24));
        out.push_back(uint8_t(w >> 16));
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

} // namespace fixtures
