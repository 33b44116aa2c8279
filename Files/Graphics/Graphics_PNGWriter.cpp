/*
 * Encodes RGBA pixels as a PNG with libpng and puts the file in place only when every step has
 * succeeded. write_png_file owns all resources: it opens the temporary file, lets EncodePNG fill a
 * growing memory buffer through the WriteToMemory callback, then writes, closes and renames.
 * libpng reports errors by longjmp, so whatever needs freeing sits in plain structs of the caller,
 * where it outlives the jump.
 */
#include "Files/Graphics/Graphics_PNGWriter.h"

#include "Files/Code/Code_Console.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/Support_FileM.h"
#include "Platform/MemoryManager.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The encoded file, grown as libpng writes. Plain data: libpng may longjmp past its users.
struct PNGOutput {
    uint8_t* bytes;
    size_t size;
    size_t capacity;
};

// Doubles the capacity until the block fits: from an empty buffer, 10000 bytes take 4096 to 8192
// to 16384. The comparisons subtract size from capacity, so they cannot overflow.
void WriteToMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<PNGOutput*>(png_get_io_ptr(png));
    if (length > out->capacity - out->size) {
        size_t capacity = out->capacity ? out->capacity : 4096;
        while (capacity - out->size < length) capacity *= 2;
        void* grown = MemoryManager::Realloc(out->bytes, capacity, __FILE__, __LINE__);
        // png_error does not return. out->bytes still points at the old block, which
        // write_png_file frees.
        if (!grown) png_error(png, "out of memory");
        out->bytes = static_cast<uint8_t*>(grown);
        out->capacity = capacity;
    }
    std::memcpy(out->bytes + out->size, data, length);
    out->size += length;
}

void FlushNothing(png_structp) {}
// libpng requires that an error handler never returns; the jump lands at the setjmp in EncodePNG.
[[noreturn]] void OnPNGError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPNGWarning(png_structp, png_const_charp) {}

struct EncodeState {
    png_structp png;
    png_infop info;
    png_bytep* rows;
    const char* stage;   // message written when libpng fails in the current stage
};

// Encodes into out; 1 on success, 0 after writing at most one message. Holds no C++ objects, as
// libpng leaves it by longjmp.
int EncodePNG(EncodeState& s, PNGOutput& out, const uint8_t* pixels, int width, int height)
{
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPNGError, OnPNGWarning);
    if (!s.png) {
        g_ErrorConsole.Output("[write_png_file] png_create_write_struct failed\n");
        return 0;
    }
    s.info = png_create_info_struct(s.png);
    if (!s.info) {
        g_ErrorConsole.Output("[write_png_file] png_create_info_struct failed\n");
        return 0;
    }
    s.stage = "[write_png_file] Error during init_io\n";
    // Returns 0 at first and non-zero when a later libpng call fails, so this one block reports
    // every failure with the stage set last.
    if (setjmp(png_jmpbuf(s.png))) {
        g_ErrorConsole.Output("%s", s.stage);
        return 0;
    }
    png_set_write_fn(s.png, &out, WriteToMemory, FlushNothing);

    s.stage = "[write_png_file] Error during writing header\n";
    png_set_IHDR(s.png, s.info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s.png, s.info);

    s.stage = "[write_png_file] Error during writing bytes";
    if (!pixels) png_error(s.png, "no pixels");
    s.rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * size_t(height), __FILE__, __LINE__, false));
    if (!s.rows) png_error(s.png, "out of memory");
    // The rows point straight into the caller's pixels, with no copy. At width 100, row 2 starts
    // at byte 800. libpng takes non-const pointers, hence the cast.
    for (int y = 0; y < height; ++y) s.rows[y] = const_cast<uint8_t*>(pixels) + size_t(y) * size_t(width) * 4;
    png_write_image(s.png, s.rows);

    s.stage = "[write_png_file] Error during end of write";
    png_write_end(s.png, s.info);
    return 1;
}

bool WriteWholeFile(FILE* file, const PNGOutput& out)
{
    bool ok = std::fwrite(out.bytes, 1, out.size, file) == out.size;
    // fflush stands on the left of && so that it runs even after a short write.
    ok = std::fflush(file) == 0 && ok;
    return ok;
}

} // namespace

int write_png_file(const char* path, const void* pixels, int width, int height)
{
    char mapped[2048];
    if (!path || LoadSave_MapSavePath(mapped, sizeof mapped, path) != 0 || !mapped[0]) return 0;
    File_CreateDirectoriesForPath(mapped);

    const std::string temporary = std::string(mapped) + ".partial";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return 0;

    EncodeState state{nullptr, nullptr, nullptr, nullptr};
    PNGOutput out{nullptr, 0, 0};
    // Sizes that are not positive get no buffer and are left for libpng to reject when the header
    // is set.
    if (width > 0 && height > 0) {
        // Room for a poorly compressible image up front: growing the buffer is the writer's main cost.
        size_t guess = size_t(width) * size_t(height) * 2 + 4096;
        out.bytes = static_cast<uint8_t*>(MemoryManager::Alloc(guess, __FILE__, __LINE__, false));
        // A failed allocation is not fatal here: with capacity 0, WriteToMemory starts its own
        // buffer.
        out.capacity = out.bytes ? guess : 0;
    }
    int result = EncodePNG(state, out, static_cast<const uint8_t*>(pixels), width, height);
    // Reached after success and failure alike; members that were never set are still null from the
    // initialiser.
    MemoryManager::Free(state.rows);
    if (state.png) png_destroy_write_struct(&state.png, state.info ? &state.info : nullptr);

    if (result && !WriteWholeFile(file, out)) {
        g_ErrorConsole.Output("[write_png_file] Error writing %s\n", mapped);
        result = 0;
    }
    // Closing can reveal a late write error, so it is checked before the rename. fclose comes
    // first in the condition so the file is closed in every case.
    if (std::fclose(file) != 0 && result) {
        g_ErrorConsole.Output("[write_png_file] Error writing %s\n", mapped);
        result = 0;
    }
    MemoryManager::Free(out.bytes);
    if (result && std::rename(temporary.c_str(), mapped) != 0) {
        g_ErrorConsole.Output("[write_png_file] Error writing %s\n", mapped);
        result = 0;
    }
    if (!result) std::remove(temporary.c_str());
    return result;
}
