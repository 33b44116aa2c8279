/*
 * Turns op-code images into RGBA blocks and back, with an optional bzip2 layer in either
 * direction. QOI_Decode checks the header, unwraps if needed, rejects pixel counts the input could
 * not encode, and only then allocates the pixels and runs DecodeOps. QOI_QueueJob sends the same
 * decoder to a job worker. The encoder repeats the decoder's state step by step: both start from
 * the same pixel and a zeroed table, and both update the table after the same ops. A change to one
 * side must therefore be matched in the other.
 */
#include "Files/Image/Image_QOI.h"

#include "Files/Code/Code_Console.h"
#include "Platform/MemoryManager.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kHeader = 12;
constexpr uint64_t kMaxPixelsPerByte = 4112;   // a 2-byte run-16 op emits at most 8224 pixels
constexpr uint64_t kMaxBytesPerPixel = 5;      // a colour op with every flag set

struct Pixel {
    uint8_t c[4];
    bool operator==(const Pixel& o) const { return std::memcmp(c, o.c, 4) == 0; }
};

int Hash(const Pixel& p) { return (p.c[0] ^ p.c[1] ^ p.c[2] ^ p.c[3]) & 63; }

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void WriteU16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void WriteU32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Two's complement value of a field of `bits` bits.
int Signed(uint32_t field, int bits)
{
    // The mask drops the higher bits, so callers can pass a shifted op without masking it first.
    // With 2 bits, the fields 0, 1, 2, 3 become 0, 1, -2, -1.
    int v = int(field & ((1u << bits) - 1));
    return v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}

bool Fail(const char* why)
{
    g_ErrorConsole.Output("QOI_Decode :: bad texture page (%s)\n", why);
    return false;
}

// Decodes the op codes of ops[0..length) into count pixels. False when the data ends first.
bool DecodeOps(const uint8_t* ops, size_t length, uint8_t* out, uint64_t count)
{
    Pixel p{{0, 0, 0, 255}};
    Pixel table[64];
    // The zeroed table is part of the format: an index op for a slot not yet written yields 0, 0,
    // 0, 0, and the encoder relies on that for transparent black.
    std::memset(table, 0, sizeof table);
    size_t i = 0;
    uint64_t produced = 0;
    auto emit = [&](uint64_t n) {
        // A run may reach past the last pixel; clamping keeps the writes inside the count x 4
        // bytes of out.
        if (n > count - produced) n = count - produced;
        for (uint64_t k = 0; k < n; ++k, out += 4) std::memcpy(out, p.c, 4);
        produced += n;
    };
    while (produced < count) {
        if (i >= length) return Fail("data ends early");
        const uint8_t b = ops[i++];
        if (b < 0x40) {
            p = table[b];
            emit(1);
            continue;
        }
        if (b < 0x60) {
            emit((b & 0x1F) + 1);
            continue;
        }
        if (b < 0x80) {
            if (i >= length) return Fail("data ends early");
            // A long run holds 13 bits plus 33, because runs of 1 to 32 fit the one-byte op. The
            // bytes 0x60 0x07 give 40 pixels, 0x7F 0xFF give 8224.
            emit((uint64_t((b & 0x1F)) << 8 | ops[i++]) + 33);
            continue;
        }
        if (b < 0xC0) {
            // Deltas are added modulo 256, so 255 plus 1 gives 0. Op 0x9C, for example, adds 1 to
            // red, subtracts 1 from green and leaves blue.
            p.c[0] = uint8_t(p.c[0] + Signed(b >> 4, 2));
            p.c[1] = uint8_t(p.c[1] + Signed(b >> 2, 2));
            p.c[2] = uint8_t(p.c[2] + Signed(b, 2));
        } else if (b < 0xE0) {
            if (i >= length) return Fail("data ends early");
            const uint8_t x = ops[i++];
            p.c[0] = uint8_t(p.c[0] + Signed(b, 5));
            p.c[1] = uint8_t(p.c[1] + Signed(x >> 4, 4));
            p.c[2] = uint8_t(p.c[2] + Signed(x, 4));
        } else if (b < 0xF0) {
            if (length - i < 2) return Fail("data ends early");
            // The op is 24 bits long: four tag bits, then 5-bit deltas for red, green, blue and
            // alpha from bit 19 down. No other delta op changes alpha.
            const uint32_t w = uint32_t(b) << 16 | uint32_t(ops[i]) << 8 | ops[i + 1];
            i += 2;
            p.c[0] = uint8_t(p.c[0] + Signed(w >> 15, 5));
            p.c[1] = uint8_t(p.c[1] + Signed(w >> 10, 5));
            p.c[2] = uint8_t(p.c[2] + Signed(w >> 5, 5));
            p.c[3] = uint8_t(p.c[3] + Signed(w, 5));
        } else {
            // Flag bits 3 to 0 stand for channels 0 to 3, and the new values follow in channel
            // order. The bytes 0xF1 0x80 set only alpha, to 128.
            for (int bit = 3; bit >= 0; --bit) {
                if (!(b & (1 << bit))) continue;
                if (i >= length) return Fail("data ends early");
                p.c[3 - bit] = ops[i++];
            }
        }
        table[Hash(p)] = p;
        emit(1);
    }
    return true;
}

// Unwraps a bzip2 stream into at most `limit` bytes (the declared length). Grows the output as
// the data actually decompresses, so a false length costs no more memory than the stream yields.
uint8_t* Unwrap(const uint8_t* data, size_t size, uint64_t limit, size_t* outLength)
{
    bz_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (BZ2_bzDecompressInit(&stream, 0, 1) != BZ_OK) return nullptr;
    size_t capacity = size_t(std::min<uint64_t>(limit, uint64_t(size) * 8 + 4096));
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    stream.avail_in = unsigned(size);
    size_t produced = 0;
    int status = BZ_OK;
    while (out) {
        if (produced == capacity) {
            if (capacity >= limit) break;   // more data than declared
            size_t grown = size_t(std::min<uint64_t>(limit, uint64_t(capacity) * 2));
            auto* bigger = static_cast<uint8_t*>(MemoryManager::Realloc(out, grown, __FILE__, __LINE__));
            if (!bigger) break;
            out = bigger;
            capacity = grown;
        }
        // avail_out is a 32-bit count, so a large buffer is offered in pieces of at most 1 GiB.
        size_t room = std::min<size_t>(capacity - produced, 1u << 30);
        stream.next_out = reinterpret_cast<char*>(out + produced);
        stream.avail_out = unsigned(room);
        status = BZ2_bzDecompress(&stream);
        produced += room - stream.avail_out;
        if (status != BZ_OK) break;
        // bzlib keeps returning BZ_OK when it has no input left; without this test a cut-off
        // stream would loop forever.
        if (stream.avail_in == 0 && stream.avail_out != 0) break;   // input used up without an end
    }
    BZ2_bzDecompressEnd(&stream);
    // Only BZ_STREAM_END is success: a reached limit, failed growth, damage and truncation all
    // leave another status. A stream shorter than the limit passes, and its real length is
    // returned.
    if (status != BZ_STREAM_END) {
        MemoryManager::Free(out);
        return nullptr;
    }
    *outLength = produced;
    return out;
}

// The encoded data is referenced, not copied, so it must outlive the job. QOI_Job deletes the
// record after an accepted post; after a refused one QOI_QueueJob does.
struct QOIJob {
    const void* data;
    size_t size;
    bool allowDownscale;
    ImageJobDoneQOI completion;
    void* user;
};

void QOI_Job(void* argument)
{
    auto* job = static_cast<QOIJob*>(argument);
    int width = -1, height = -1;
    // QOI_Decode writes the size only on success, so a failure reaches the completion as null with
    // -1 x -1.
    void* pixels = QOI_Decode(job->data, job->size, &width, &height);
    job->completion(pixels, width, height, job->user, job->allowDownscale);
    delete job;
}

// ---- Encoder ------------------------------------------------------------------------------------

struct Writer {
    uint8_t* bytes;
    size_t size;
};

// Writes the pending run as ops and leaves it at zero. Up to 32 pixels take one byte; a longer run
// goes out in pieces of at most 8224, so 8225 becomes 0x7F 0xFF and then 0x40.
void FlushRun(Writer& w, uint64_t& run)
{
    while (run > 0) {
        if (run <= 32) {
            w.bytes[w.size++] = uint8_t(0x40 | (run - 1));
            run = 0;
        } else {
            uint64_t n = run > 8224 ? 8224 : run;
            uint64_t v = n - 33;
            w.bytes[w.size++] = uint8_t(0x60 | (v >> 8));
            w.bytes[w.size++] = uint8_t(v);
            run -= n;
        }
    }
}

} // namespace

void* QOI_Decode(const void* data, size_t size, int* outWidth, int* outHeight)
{
    const auto* in = static_cast<const uint8_t*>(data);
    if (!in || size < kHeader) return nullptr;
    const bool wrapped = std::memcmp(in, "2zoq", 4) == 0;
    if (!wrapped && std::memcmp(in, "fioq", 4) != 0) return nullptr;
    const int width = ReadU16(in + 4), height = ReadU16(in + 6);
    if (!Image_SizeAllowed(width, height)) {
        Fail("size out of range");
        return nullptr;
    }
    const uint64_t count = uint64_t(width) * uint64_t(height);

    uint8_t* unwrapped = nullptr;
    const uint8_t* image = in;
    size_t length = size;
    if (wrapped) {
        uint64_t declared = ReadU32(in + 8);
        // For a 2 x 2 image the largest accepted length is 12 + 4 x 5 = 32. The value becomes
        // Unwrap's limit, so memory is bounded before bzip2 runs.
        if (declared < kHeader || declared > kHeader + count * kMaxBytesPerPixel) {
            Fail("bad unwrapped length");
            return nullptr;
        }
        unwrapped = Unwrap(in + kHeader, size - kHeader, declared, &length);
        if (!unwrapped) {
            Fail("bzip2 data is damaged");
            return nullptr;
        }
        image = unwrapped;
        if (length < kHeader || std::memcmp(image, "fioq", 4) != 0 || ReadU16(image + 4) != width ||
            ReadU16(image + 6) != height) {
            MemoryManager::Free(unwrapped);
            Fail("inner image does not match");
            return nullptr;
        }
    }
    // A 4096 x 4096 image has 16777216 pixels and so needs at least 4081 op bytes; with fewer, no
    // pixel block is allocated. Both paths have already checked that length is at least kHeader,
    // so the subtraction cannot wrap.
    if (count > uint64_t(length - kHeader) * kMaxPixelsPerByte) {
        MemoryManager::Free(unwrapped);
        Fail("data ends early");
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(MemoryManager::Alloc(count * 4, __FILE__, __LINE__, true));
    if (!pixels || !DecodeOps(image + kHeader, length - kHeader, pixels, count)) {
        MemoryManager::Free(pixels);
        MemoryManager::Free(unwrapped);
        return nullptr;
    }
    MemoryManager::Free(unwrapped);
    if (outWidth) *outWidth = width;
    if (outHeight) *outHeight = height;
    return pixels;
}

bool QOI_GetSize(const void* data, int* outWidth, int* outHeight)
{
    if (!data) return false;
    const auto* in = static_cast<const uint8_t*>(data);
    // Both forms keep the size at these offsets, so nothing has to be unwrapped. The magic is not
    // examined here; the caller must know that the data is such an image.
    if (outWidth) *outWidth = ReadU16(in + 4);
    if (outHeight) *outHeight = ReadU16(in + 6);
    return true;
}

bool QOI_QueueJob(const void* data, size_t size, ImageJobDoneQOI completion, void* user, bool allowDownscale)
{
    if (!data || size == 0 || !completion) return false;
    auto* job = new (std::nothrow) QOIJob{data, size, allowDownscale, completion, user};
    if (!job) return false;
    if (!Image_PostJob(QOI_Job, job)) {
        delete job;
        return false;
    }
    return true;
}

void* QOI_Encode(const void* pixels, int width, int height, size_t* outSize)
{
    if (!pixels || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return nullptr;
    const uint64_t count = uint64_t(width) * uint64_t(height);
    // The worst case is reserved up front because the writes through w have no bounds test. A
    // colour op takes at most 5 bytes for its pixel, and a run never takes more bytes than it has
    // pixels.
    Writer w{static_cast<uint8_t*>(MemoryManager::Alloc(kHeader + count * kMaxBytesPerPixel, __FILE__, __LINE__, false)), kHeader};
    if (!w.bytes) return nullptr;
    std::memcpy(w.bytes, "fioq", 4);
    WriteU16(w.bytes + 4, uint32_t(width));
    WriteU16(w.bytes + 6, uint32_t(height));

    const auto* in = static_cast<const uint8_t*>(pixels);
    Pixel p{{0, 0, 0, 255}};
    Pixel table[64];
    std::memset(table, 0, sizeof table);
    uint64_t run = 0;
    for (uint64_t i = 0; i < count; ++i, in += 4) {
        Pixel q;
        std::memcpy(q.c, in, 4);
        if (q == p) {
            ++run;
            continue;
        }
        // The pending run repeats the previous pixel, so it must be written before the op that
        // changes it.
        FlushRun(w, run);
        const int h = Hash(q);
        if (table[h] == q) {
            w.bytes[w.size++] = uint8_t(h);
            p = q;
            continue;
        }
        // Differences wrap like the decoder's additions: from 254 to 2 is -252, which int8_t turns
        // into 4, and 254 + 4 wraps to 2 again.
        const int d0 = int8_t(q.c[0] - p.c[0]), d1 = int8_t(q.c[1] - p.c[1]);
        const int d2 = int8_t(q.c[2] - p.c[2]), d3 = int8_t(q.c[3] - p.c[3]);
        auto fits = [](int d, int bits) { return d >= -(1 << (bits - 1)) && d < (1 << (bits - 1)); };
        // The delta ops are tried from one byte up to three. Two bits hold -2 to 1, four bits -8
        // to 7, five bits -16 to 15. The first two ops carry no alpha, hence the test of d3.
        if (d3 == 0 && fits(d0, 2) && fits(d1, 2) && fits(d2, 2)) {
            w.bytes[w.size++] = uint8_t(0x80 | (d0 & 3) << 4 | (d1 & 3) << 2 | (d2 & 3));
        } else if (d3 == 0 && fits(d0, 5) && fits(d1, 4) && fits(d2, 4)) {
            w.bytes[w.size++] = uint8_t(0xC0 | (d0 & 0x1F));
            w.bytes[w.size++] = uint8_t((d1 & 0xF) << 4 | (d2 & 0xF));
        } else if (fits(d0, 5) && fits(d1, 5) && fits(d2, 5) && fits(d3, 5)) {
            uint32_t v = 0xE0u << 16 | uint32_t(d0 & 0x1F) << 15 | uint32_t(d1 & 0x1F) << 10 |
                         uint32_t(d2 & 0x1F) << 5 | uint32_t(d3 & 0x1F);
            w.bytes[w.size++] = uint8_t(v >> 16);
            w.bytes[w.size++] = uint8_t(v >> 8);
            w.bytes[w.size++] = uint8_t(v);
        } else {
            size_t at = w.size++;
            uint8_t op = 0xF0;
            for (int c = 0; c < 4; ++c) {
                if (q.c[c] == p.c[c]) continue;
                op |= uint8_t(1 << (3 - c));
                w.bytes[w.size++] = q.c[c];
            }
            w.bytes[at] = op;
        }
        p = q;
        table[h] = p;
    }
    FlushRun(w, run);
    WriteU32(w.bytes + 8, uint32_t(w.size - kHeader));
    if (outSize) *outSize = w.size;
    return w.bytes;
}

void* QOI_EncodeBZ2(const void* pixels, int width, int height, size_t* outSize)
{
    size_t rawSize = 0;
    auto* raw = static_cast<uint8_t*>(QOI_Encode(pixels, width, height, &rawSize));
    if (!raw || rawSize > 0xFFFFFFFFu) {
        MemoryManager::Free(raw);
        return nullptr;
    }
    unsigned capacity = unsigned(rawSize + rawSize / 100 + 600);
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(kHeader + capacity, __FILE__, __LINE__, false));
    // capacity goes in as the room after the header and comes back as the compressed length, which
    // is why the result size is computed from it afterwards.
    if (!out || BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out + kHeader), &capacity,
                                         reinterpret_cast<char*>(raw), unsigned(rawSize), 9, 0, 30) != BZ_OK) {
        MemoryManager::Free(raw);
        MemoryManager::Free(out);
        return nullptr;
    }
    MemoryManager::Free(raw);
    std::memcpy(out, "2zoq", 4);
    WriteU16(out + 4, uint32_t(width));
    WriteU16(out + 6, uint32_t(height));
    WriteU32(out + 8, uint32_t(rawSize));
    if (outSize) *outSize = kHeader + capacity;
    return out;
}
