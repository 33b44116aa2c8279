/*
 * Encodes an RGBA buffer through libpng into a sibling temporary file and renames that over the
 * target only once encoding and closing have succeeded.
 */
#include "tools/e2e/E2E_Png.h"

#include <png.h>

#include <cstdio>

namespace {
// libpng reports failures by longjmp; nothing here changes after setjmp.
bool Encode(png_structp png, png_infop info, FILE* f, const uint8_t* rgba, int width, int height, int pitch)
{
    // An error in a call below returns here with a nonzero value; the caller still releases png,
    // info and f.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows may carry padding: with width 3 and pitch 16, row 2 starts at byte 32 and 4 bytes per
    // row are skipped.
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * size_t(pitch)));
    png_write_end(png, nullptr);
    return true;
}
} // namespace

bool E2E_WritePng(const std::string& path, const uint8_t* rgba, int width, int height, int pitch)
{
    if (!rgba || width <= 0 || height <= 0 || pitch < width * 4) return false;
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && Encode(png, info, f, rgba, width, height, pitch);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose stands first so that it runs even after a failed encode; its final flush can fail
    // too, as on a full disk.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}
