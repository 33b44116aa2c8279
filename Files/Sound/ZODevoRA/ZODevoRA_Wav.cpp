// WAV images: RIFF/WAVE in memory turned into a mixer buffer that points at the image's samples.
//
// The image is outside input, so every chunk size is checked against the bytes that remain
// before anything is read; a damaged image gives 0 and leaves no buffer behind.
#include "Files/Sound/ZODevoRA/ZODevoRA.h"

#include <cstring>

namespace {

// Assembles little-endian bytes one at a time, so neither the host's byte order nor the alignment
// of p matters. The casts keep the top byte's shift unsigned.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

ALuint alCreateBufferFromPCM(const void* data, uint32_t size, int channels, int bits, float frequency)
{
    ALenum format = 0;
    if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
    else if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
    else if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
    else if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
    // The size must fit a signed ALsizei. The frequency test is written as a negated range so that
    // a NaN is refused too.
    if (format == 0 || size > 0x7FFFFFFFu || !(frequency >= 1.0f && frequency < 2147483648.0f)) return 0;
    ALuint id = 0;
    alGenBuffers(1, &id);
    if (alGetError() != AL_NO_ERROR || id == 0) return 0;
    alBufferData(id, format, data, static_cast<ALsizei>(size), static_cast<ALsizei>(frequency));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &id);        // a refused buffer is not left allocated
        return 0;
    }
    return id;
}

ALuint alCreateBufferFromWavImage(const void* image, uint32_t size) { return alCreateBufferFromWavImage(image, size, nullptr); }

ALuint alCreateBufferFromWavImage(const void* image, uint32_t size, const char** fault)
{
    const char* unused = nullptr;
    // Binding to a local when the caller passes no fault pointer lets each exit assign a reason
    // without a null test. On success it stays null.
    const char*& why = fault ? *fault : unused;
    why = nullptr;
    const auto* p = static_cast<const uint8_t*>(image);
    // The size test has to come first, since the comparisons read up to byte 11.
    if (!p || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return why = "not a RIFF/WAVE image", 0;
    bool haveFormat = false;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    // Held in 64 bits so that adding a chunk size near 4 GiB cannot wrap round and send the loop
    // backwards.
    uint64_t at = 12;
    // Requiring a whole 8-byte chunk header also keeps the subtraction for remaining from going
    // below zero.
    while (at + 8 <= size) {
        const uint8_t* chunk = p + at;
        const uint32_t chunkSize = Read32(chunk + 4);
        const uint64_t body = at + 8;
        const uint64_t remaining = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            haveFormat = true;
            if (chunkSize < 16 || chunkSize > remaining) return why = "the format chunk is cut short", 0;
            if (Read16(p + body) != 1) return why = "the samples are not integer PCM", 0;
            channels = Read16(p + body + 2);
            rate = Read32(p + body + 4);
            bits = Read16(p + body + 14);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return why = "the data chunk comes before the format chunk", 0;
            if (chunkSize > remaining) return why = "the data chunk runs past the end of the image", 0;
            if (!((channels == 1 || channels == 2) && (bits == 8 || bits == 16)))
                return why = "only 8- or 16-bit mono or stereo samples play", 0;
            // Tested after conversion because rounding can reach the limit: 2147483647 becomes
            // 2147483648.0f, which no longer fits the signed frequency.
            if (rate == 0 || static_cast<float>(rate) >= 2147483648.0f) return why = "the sample rate is out of range", 0;
            // The first data chunk decides the result, and chunks after it are not examined.
            const ALuint id = alCreateBufferFromPCM(p + body, chunkSize, channels, bits, static_cast<float>(rate));
            if (!id) why = "the mixer refuses the samples (none, or not a whole number of frames)";
            return id;
        } else if (chunkSize > remaining) {
            return why = "a chunk runs past the end of the image", 0;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte body at
        // 44 puts the next header at 50.
        at = body + chunkSize + (chunkSize & 1u);
    }
    return why = "the image has no data chunk", 0;
}
