/*
 * Decodes a JPEG held in memory to four-byte pixels, one scanline at a time. ReadJPEG keeps the
 * state in its own frame and Decode drives libjpeg, which calls back into the source functions for
 * bytes and into OnFatal and OnMessage for trouble. A fatal error jumps over the library's frames
 * to the setjmp in Decode, so whatever must be freed hangs on the shared JPEGDecode, and each exit
 * of Decode goes through Release.
 */
#include "Files/Image/Image_JPEG.h"

#include "Files/Code/Code_Console.h"
#include "Files/Image/Image_Decode.h"
#include "Platform/MemoryManager.h"

#include <cstdio>   // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

namespace {

constexpr long kLibraryMemoryCap = 512L << 20;   // libjpeg's working memory (progressive images)

struct JPEGSource {
    // Must stay the first member: the callbacks get a pointer to it and cast that to the whole
    // JPEGSource. JPEGError relies on the same layout.
    jpeg_source_mgr pub;
    const JOCTET* data;
    size_t size;
    bool ranOut;   // the data ended and a fake end-of-image marker was supplied
};

struct JPEGError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool dataEnded;   // the entropy decoder met the end of the data before the image ended
};

// Everything the decode touches after its setjmp lives here, in the caller's frame.
struct JPEGDecode {
    jpeg_decompress_struct cinfo;
    JPEGError error;
    JPEGSource source;
    // Tells Release whether cinfo is set up and has to be destroyed.
    bool created;
    JSAMPLE* row;
    uint8_t* pixels;
    // Rows that pixels has room for, which may be fewer than height while decoding.
    size_t capacityRows;
    int width;
    int height;
};

// Does nothing on purpose: the library calls it whenever it starts on a header, and the read
// position has to carry over from a tables-only stream to the image behind it.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo)
{
    // Static because the library goes on reading from this buffer after the function has returned.
    static const JOCTET kEOI[2] = {0xFF, JPEG_EOI};
    auto* src = reinterpret_cast<JPEGSource*>(cinfo->src);
    src->ranOut = true;
    src->pub.next_input_byte = kEOI;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    auto* src = reinterpret_cast<JPEGSource*>(cinfo->src);
    // A skip past the end drops what is left instead of moving the pointer outside the data.
    if (size_t(count) > src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += src->pub.bytes_in_buffer;
        src->pub.bytes_in_buffer = 0;   // the next read reports the end
        return;
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

[[noreturn]] void OnFatal(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    g_ErrorConsole.Output("ReadJPEG :: a JPEG error occured: %s\n", message);
    longjmp(reinterpret_cast<JPEGError*>(cinfo->err)->jump, 1);
}

// Warnings are counted and otherwise kept quiet, except that a premature end of the compressed
// data (the library would fill the rest of the image with grey) marks the decode as failed.
void OnMessage(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings; zero and above are trace messages, which are dropped.
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    if (cinfo->err->msg_code == JWRN_HIT_MARKER) reinterpret_cast<JPEGError*>(cinfo->err)->dataEnded = true;
}

// (The source running dry is no sign: the bit reader reads ahead of what it needs.)
bool EndedEarly(const JPEGDecode& d) { return d.error.dataEnded; }

void Release(JPEGDecode& d, bool keepPixels)
{
    // Clearing the flag and the pointers after freeing keeps a second call from releasing the same
    // things again.
    if (d.created) jpeg_destroy_decompress(&d.cinfo);
    d.created = false;
    MemoryManager::Free(d.row);
    d.row = nullptr;
    if (!keepPixels) {
        MemoryManager::Free(d.pixels);
        d.pixels = nullptr;
    }
}

bool EnsureRows(JPEGDecode& d, size_t rows)
{
    if (rows <= d.capacityRows) return true;
    // Doubling keeps the number of reallocations low, and the height caps it. With room for 1689
    // rows of a 3000-row image, asking for row 1690 gives 3000, not 3378.
    size_t wanted = d.capacityRows ? d.capacityRows * 2 : 64;
    if (wanted < rows) wanted = rows;
    if (wanted > size_t(d.height)) wanted = size_t(d.height);
    void* grown = MemoryManager::Realloc(d.pixels, uint64_t(wanted) * d.width * 4, __FILE__, __LINE__);
    // d.pixels still holds the old block here, and the caller's Release frees it.
    if (!grown) return false;
    d.pixels = static_cast<uint8_t*>(grown);
    d.capacityRows = wanted;
    return true;
}

bool Decode(JPEGDecode& d, const void* data, size_t size)
{
    // jpeg_std_error fills in the whole table, so the two own hooks have to be set after it.
    d.cinfo.err = jpeg_std_error(&d.error.pub);
    d.error.pub.error_exit = OnFatal;
    d.error.pub.emit_message = OnMessage;
    // Set before the decompressor is created, since creation can already raise a fatal error. The
    // handler uses only d, because locals changed after setjmp are not dependable after the jump.
    if (setjmp(d.error.jump)) {
        Release(d, false);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    // The memory manager exists only once the decompressor has been created, so the cap cannot be
    // set earlier.
    d.cinfo.mem->max_memory_to_use = kLibraryMemoryCap;

    d.source.pub.init_source = InitSource;
    d.source.pub.fill_input_buffer = FillInput;
    d.source.pub.skip_input_data = SkipInput;
    d.source.pub.resync_to_restart = jpeg_resync_to_restart;
    d.source.pub.term_source = TermSource;
    d.source.pub.next_input_byte = static_cast<const JOCTET*>(data);
    d.source.pub.bytes_in_buffer = size;
    d.cinfo.src = &d.source.pub;

    int header;
    // A stream may hold only tables, with the image in a following stream, so headers are read
    // until an image turns up or the data runs out.
    while ((header = jpeg_read_header(&d.cinfo, FALSE)) == JPEG_HEADER_TABLES_ONLY && !d.source.ranOut) {}
    if (header != JPEG_HEADER_OK || d.source.ranOut) {
        g_ErrorConsole.Output("ReadJPEG :: JPEG data ends early\n");
        Release(d, false);
        return false;
    }
    if (!Image_SizeAllowed(d.cinfo.image_width, d.cinfo.image_height)) {
        g_ErrorConsole.Output("ReadJPEG :: image size %ux%u out of range\n", d.cinfo.image_width, d.cinfo.image_height);
        Release(d, false);
        return false;
    }
    jpeg_start_decompress(&d.cinfo);
    // For a progressive image the library reads the scans during the start call, so a premature
    // end can show before any row is asked for.
    if (EndedEarly(d)) {
        g_ErrorConsole.Output("ReadJPEG :: JPEG data ends early\n");
        Release(d, false);
        return false;
    }
    d.width = int(d.cinfo.output_width);
    d.height = int(d.cinfo.output_height);
    const int components = d.cinfo.output_components;
    if (!Image_SizeAllowed(d.width, d.height) || components < 1 || components > 4) {
        g_ErrorConsole.Output("ReadJPEG :: unsupported JPEG layout\n");
        Release(d, false);
        return false;
    }
    d.row = static_cast<JSAMPLE*>(MemoryManager::Alloc(size_t(d.width) * components, __FILE__, __LINE__, false));
    // Start with room for what data of this size plausibly holds; grow as rows arrive.
    size_t rowBytes = size_t(d.width) * 4;
    // For 10,000 bytes and a width of 1000 this gives (2,560,000 + 4,194,304) / 4000 + 1 = 1689
    // rows. It is only a first guess, as EnsureRows adds more when rows really arrive.
    size_t plausibleRows = (uint64_t(size) * 256 + (4u << 20)) / rowBytes + 1;
    if (!d.row || !EnsureRows(d, plausibleRows < size_t(d.height) ? plausibleRows : size_t(d.height))) {
        g_ErrorConsole.Output("ReadJPEG :: out of memory\n");
        Release(d, false);
        return false;
    }
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        size_t y = d.cinfo.output_scanline;
        JSAMPROW rows[1] = {d.row};
        // The warning flag is checked after each row because the library itself carries on with
        // filler after a premature end.
        if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1 || EndedEarly(d)) {
            g_ErrorConsole.Output("ReadJPEG :: JPEG data ends early\n");
            Release(d, false);
            return false;
        }
        if (!EnsureRows(d, y + 1)) {
            g_ErrorConsole.Output("ReadJPEG :: out of memory\n");
            Release(d, false);
            return false;
        }
        uint8_t* out = d.pixels + y * rowBytes;
        const JSAMPLE* in = d.row;
        switch (components) {
        case 1:
            for (int x = 0; x < d.width; ++x, out += 4) out[0] = out[1] = out[2] = in[x], out[3] = 255;
            break;
        case 3:
            for (int x = 0; x < d.width; ++x, out += 4, in += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
            break;
        case 4:
            // Four components already fill rowBytes, so the row is copied without any colour
            // conversion.
            std::memcpy(out, in, rowBytes);
            break;
        default:
            std::memset(out, 0, rowBytes);
            break;
        }
    }
    // Runs while Decode is still active, so a fatal error here still lands in its setjmp and frees
    // the pixels. A file that lacks only its end marker passes, since FillInput supplies one.
    jpeg_finish_decompress(&d.cinfo);
    Release(d, true);
    return true;
}

} // namespace

void* ReadJPEG(const void* data, size_t size, int* outWidth, int* outHeight)
{
    if (!data || size == 0) return nullptr;
    JPEGDecode d;
    // Release depends on zeroed fields if the decode fails early: created false, row and pixels
    // null.
    std::memset(&d, 0, sizeof d);
    if (!Decode(d, data, size)) return nullptr;
    if (outWidth) *outWidth = d.width;
    if (outHeight) *outHeight = d.height;
    // The block now belongs to the caller. On failure the two size outputs are left untouched.
    return d.pixels;
}
