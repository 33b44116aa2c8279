/*
 * Decodes PNG data in two steps that work on one PNGState: ReadPNGHeader checks the data and sets
 * up the conversion to RGBA, ReadPNGImage then reads the pixels. The direct path keeps its state
 * in a global and lends the pixels out until ReadPNG_Free, while a queued job has a state of its
 * own and hands the pixels to its completion. A size query stops after the header. Errors inside
 * libpng jump to the setjmp of the step that is running, which cleans up through Fail.
 */
#include "Files/Image/Image_PNG.h"

#include "Files/Code/Code_Console.h"
#include "Platform/MemoryManager.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// One decode: libpng structures, the input cursor and the pixels. Everything libpng may unwind
// past with longjmp lives here (in memory, not in locals), so an error leaves a consistent state.
struct PNGState {
    bool error = false;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t cursor = 0;
    int width = -1;
    int height = -1;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    char reason[160] = "";      // what libpng or the size checks gave as the cause of a failure
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<PNGState*>(png_get_io_ptr(png));
    // The cursor never passes size, so the subtraction cannot wrap. png_error does not return, so
    // the copy is reached only when enough bytes are left.
    if (length > s->size - s->cursor) png_error(png, "PNG data ends early");
    std::memcpy(out, s->data + s->cursor, length);
    s->cursor += length;
}

[[noreturn]] void OnPNGError(png_structp png, png_const_charp message)
{
    auto* s = static_cast<PNGState*>(png_get_error_ptr(png));
    // Only the first cause is kept. This also matters when ReadPNGHeader passes s.reason itself as
    // the message, as the buffer is then not printed into itself.
    if (s && !s->reason[0]) std::snprintf(s->reason, sizeof s->reason, "%s", message ? message : "");
    png_longjmp(png, 1);
}
void OnPNGWarning(png_structp, png_const_charp) {}

// Leaves the pixels alone, since they may outlive the libpng structures. The pointers are cleared,
// so calling it again after Fail is harmless.
void DestroyStructs(PNGState& s)
{
    if (s.png) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, s.endInfo ? &s.endInfo : nullptr);
    s.png = nullptr;
    s.info = s.endInfo = nullptr;
    MemoryManager::Free(s.rows);
    s.rows = nullptr;
}

// Does not free pixels: whoever allocated the block has to do that.
void Fail(PNGState& s)
{
    DestroyStructs(s);
    s.error = true;
    s.width = s.height = -1;
    g_ErrorConsole.Output("ReadPNG :: a PNG error occured\n");
    if (s.reason[0]) g_ErrorConsole.Output("ReadPNG :: %s\n", s.reason);
}

// Most bytes of pixel data (filter bytes included) that size bytes of deflate data can hold.
uint64_t MaxInflated(size_t size) { return uint64_t(size) * 1032 + 4096; }

// Signature, structures, header, transformations. False (state cleaned, messages written) on error.
bool ReadPNGHeader(PNGState& s)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!s.data || s.size < 8 || std::memcmp(s.data, kSignature, 8) != 0) {
        g_ErrorConsole.Output("Not a PNG\n");
        Fail(s);
        return false;
    }
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPNGError, OnPNGWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (s.info) s.endInfo = png_create_info_struct(s.png);
    // endInfo is created last and only if the others succeeded, so this one test covers all three.
    if (!s.endInfo) {
        Fail(s);
        return false;
    }
    if (setjmp(png_jmpbuf(s.png))) {
        Fail(s);
        return false;
    }
    png_set_user_limits(s.png, kImageMaxSide, kImageMaxSide);
    // The signature was compared above, so the cursor starts behind it and libpng is told that
    // those 8 bytes are gone. The two values must agree.
    s.cursor = 8;
    png_set_read_fn(s.png, &s, ReadFromMemory);
    png_set_sig_bytes(s.png, 8);
    png_read_info(s.png, s.info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (!Image_SizeAllowed(width, height)) {
        std::snprintf(s.reason, sizeof s.reason, "image size %ux%u out of range", unsigned(width), unsigned(height));
        png_error(s.png, s.reason);
    }
    // Pixel data before the transformations: one filter byte per row plus the packed samples.
    uint64_t raw = uint64_t(height) * (png_get_rowbytes(s.png, s.info) + 1);
    // An 8-bit RGBA image of 1000 x 1000 needs 1000 * 4001 = 4,001,000 raw bytes, so a file under
    // 3873 bytes is refused before any pixels are allocated.
    if (raw > MaxInflated(s.size)) png_error(s.png, "image larger than its data");

    const bool hasTRNS = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    // Every layout has to end up as four 8-bit channels. A 2-bit grey image without tRNS is
    // widened to 8 bits, spread to three channels and given a filler alpha of 255.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
    if (hasTRNS) png_set_tRNS_to_alpha(s.png);
    if (depth == 16) png_set_strip_16(s.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);
    // The filler is only for images with no alpha source; with tRNS the alpha comes from that
    // chunk.
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !hasTRNS) png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(s.png);
    // Must follow the transformation calls, because the row size checked next is the one after
    // conversion.
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != size_t(width) * 4) png_error(s.png, "unexpected row size");
    s.width = int(width);
    s.height = int(height);
    return true;
}

// Reads the image into block (width x height x 4 bytes) or, without one, into a new block.
bool ReadPNGImage(PNGState& s, uint8_t* block)
{
    const size_t rowBytes = size_t(s.width) * 4;
    // A block passed in stays the caller's on failure too; only a block allocated here is freed
    // here.
    s.pixels = block ? block
                     : static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * s.height, __FILE__, __LINE__, false));
    s.rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * s.height, __FILE__, __LINE__, false));
    if (!s.pixels || !s.rows) {
        if (!block) MemoryManager::Free(s.pixels);
        s.pixels = nullptr;
        Fail(s);
        return false;
    }
    for (int y = 0; y < s.height; ++y) s.rows[y] = s.pixels + rowBytes * y;
    // Set again because the frame of ReadPNGHeader is gone, and jumping back into a function that
    // has returned is undefined.
    if (setjmp(png_jmpbuf(s.png))) {
        if (!block) MemoryManager::Free(s.pixels);
        s.pixels = nullptr;
        Fail(s);
        return false;
    }
    png_read_image(s.png, s.rows);
    MemoryManager::Free(s.rows);
    // Cleared so that the later DestroyStructs does not free the table twice.
    s.rows = nullptr;
    return true;
}

PNGState g_PNGState;        // the synchronous decoder's state (main thread only)
// True from a successful ReadPNG_FromMemory until ReadPNG_Free, the time in which a caller may be
// using the pixels.
bool g_PNGStateLive = false;

struct PNGJob {
    // Borrowed, not copied: the bytes must stay valid until the job has decoded them.
    const void* data;
    size_t size;
    bool allowDownscale;
    ImageJobDone completion;
    void* user;
};

// Calls the completion exactly once, with null and -1 x -1 on failure, and then deletes the job.
void ReadPNG_Job(void* argument)
{
    auto* job = static_cast<PNGJob*>(argument);
    PNGState s;
    s.data = static_cast<const uint8_t*>(job->data);
    s.size = job->size;
    uint8_t* pixels = nullptr;
    int width = -1, height = -1;
    if (ReadPNGHeader(s)) {
        auto* block = static_cast<uint8_t*>(
            MemoryManager::Alloc(uint64_t(s.width) * s.height * 4, __FILE__, __LINE__, true));
        if (!block) {
            Fail(s);
        } else if (ReadPNGImage(s, block)) {
            width = s.width;
            height = s.height;
            Image_DownscaleByGlobalScale(block, width, height, job->allowDownscale);
            pixels = block;
            DestroyStructs(s);
        } else {
            // ReadPNGImage has already cleaned up its state and reported the error; only the block
            // is left to free.
            MemoryManager::Free(block);
        }
    }
    job->completion(pixels, width, height, job->user);
    delete job;
}

} // namespace

void* ReadPNG_FromMemory(const void* data, size_t size, int* outWidth, int* outHeight, bool allowDownscale)
{
    PNGState& s = g_PNGState;
    if (g_PNGStateLive) {
        // The same address and length count as the same image, so the pixels come back as first
        // decoded, whatever allowDownscale now says.
        if (s.data == data && s.size == size) {
            if (outWidth) *outWidth = s.width;
            if (outHeight) *outHeight = s.height;
            return s.pixels;
        }
        // Decoding other data would either hand back the wrong image or free pixels still in use.
        g_ErrorConsole.Output("ReadPNG :: previous image not released\n");
        if (outWidth) *outWidth = -1;
        if (outHeight) *outHeight = -1;
        return nullptr;
    }
    s = PNGState{};
    s.data = static_cast<const uint8_t*>(data);
    s.size = size;
    // A failed decode leaves g_PNGStateLive false, so the next call can start afresh without
    // ReadPNG_Free.
    if (!ReadPNGHeader(s) || !ReadPNGImage(s, nullptr)) {
        if (outWidth) *outWidth = -1;
        if (outHeight) *outHeight = -1;
        return nullptr;
    }
    DestroyStructs(s);   // only the pixels need to outlive the call
    Image_DownscaleByGlobalScale(s.pixels, s.width, s.height, allowDownscale);
    g_PNGStateLive = true;
    if (outWidth) *outWidth = s.width;
    if (outHeight) *outHeight = s.height;
    return s.pixels;
}

// Ends the loan: pointers returned by ReadPNG_FromMemory are invalid from here on.
void ReadPNG_Free()
{
    PNGState& s = g_PNGState;
    DestroyStructs(s);
    MemoryManager::Free(s.pixels);
    s = PNGState{};
    g_PNGStateLive = false;
}

// Uses a local state, so it can be called while a decoded image is still held. The size is the one
// in the header, before any downscaling.
bool ReadPNG_GetSize(const void* data, size_t size, int* outWidth, int* outHeight)
{
    PNGState s;
    s.data = static_cast<const uint8_t*>(data);
    s.size = size;
    bool ok = ReadPNGHeader(s);
    if (outWidth) *outWidth = ok ? s.width : -1;
    if (outHeight) *outHeight = ok ? s.height : -1;
    DestroyStructs(s);
    return ok;
}

bool ReadPNG_QueueJob(const void* data, size_t size, ImageJobDone completion, void* user, bool allowDownscale)
{
    if (!data || size == 0 || !completion) return false;
    auto* job = new (std::nothrow) PNGJob{data, size, allowDownscale, completion, user};
    if (!job) return false;
    // Once posted, the job deletes itself and must not be touched here. Without a job pool, the
    // completion has already run when this returns.
    if (!Image_PostJob(ReadPNG_Job, job)) {
        delete job;
        return false;
    }
    return true;
}
