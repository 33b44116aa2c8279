/*
 * Feeds hand-built RIFF/WAVE images to the loader and checks the buffer it makes or the fault it
 * names. A small builder appends chunks in call order, so a test can misorder, shorten or mislabel
 * them. The loader puts buffers into the current context, whose buffer list is counted at the end
 * to show that refused images leave nothing there.
 */
#include "Files/Sound/ZODevoRA/ZODevoRA.h"

#include "Files/Sound/ZODevoRA/ALCdevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds RIFF/WAVE images chunk by chunk.
struct Wav {
    std::vector<uint8_t> bytes;
    Wav()
    {
        bytes.reserve(64);
        // The RIFF size stays 0 and is not patched later; images that load successfully show that
        // the loader doesn't depend on it.
        Text("RIFF").U32(0).Text("WAVE");
    }
    // Writes exactly four characters without a terminator, so shorter tags need their trailing
    // space, as in "fmt ".
    Wav& Text(const char* t)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(t[i]));
        return *this;
    }
    // Low byte first, as RIFF requires; bits above 16 are dropped. U32 sends the low half first,
    // so 0x11223344 becomes 44 33 22 11.
    Wav& U16(uint32_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    Wav& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // A non-negative extra appends the two-byte extension length and declares 18 bytes instead of
    // 16. For 44100 Hz 16-bit stereo the byte rate is 176400 and the frame size 4.
    Wav& Fmt(int tag, int channels, uint32_t rate, int bits, int extra = -1)
    {
        Text("fmt ").U32(extra < 0 ? 16 : 18).U16(tag).U16(channels).U32(rate).U32(rate * channels * bits / 8);
        U16(channels * bits / 8).U16(bits);
        if (extra >= 0) U16(extra);
        return *this;
    }
    // The declared size leaves out the pad byte: size 5 with padding writes 6 zero bytes but still
    // says 5.
    Wav& Chunk(const char* id, uint32_t size, bool pad)
    {
        Text(id).U32(size);
        bytes.insert(bytes.end(), size + (pad ? size & 1 : 0), 0);
        return *this;
    }
    // UINT32_MAX stands for "declare the real size"; another value makes the header disagree with
    // the bytes present.
    Wav& Data(uint32_t size, uint32_t declared = UINT32_MAX)
    {
        Text("data").U32(declared == UINT32_MAX ? size : declared);
        bytes.insert(bytes.end(), size, 0);
        return *this;
    }
};

struct WavFixture : ::testing::Test {
    ALCdevice_struct device;
    ALCcontext* context = nullptr;
    void SetUp() override
    {
        context = alcCreateContext(&device, nullptr);
        alcMakeContextCurrent(context);
    }
    void TearDown() override
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    int BufferCount()
    {
        int n = 0;
        for (ALbuffer* b = context->bufferHead; b; b = b->next) ++n;
        return n;
    }
};

using WavLoader = WavFixture;

TEST_F(WavLoader, CanonicalStereoImage)
{
    Wav w;
    // At 4 bytes per frame, 176400 bytes are 44100 frames.
    w.Fmt(1, 2, 44100, 16).Data(176400);
    const ALuint id = alCreateBufferFromWavImage(w.bytes.data(), uint32_t(w.bytes.size()));
    ASSERT_NE(id, 0u);
    ALbuffer* b = ZODevoRA_FindBuffer(context, id);
    EXPECT_EQ(b->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(b->frequency, 44100u);
    EXPECT_EQ(b->sampleCount, 44100u);
    // The samples start after 12 bytes of RIFF header, 24 of format chunk and 8 of data header.
    // Because the buffer points into the image, the image must stay alive and unmoved while the
    // buffer is in use.
    EXPECT_EQ(b->data, w.bytes.data() + 44);        // referenced, not copied
}

TEST_F(WavLoader, SkipsOtherChunksWithTheirPadding)
{
    Wav w;
    // The 5-byte chunk occupies 6 bytes; without skipping the pad, the loader would look for the
    // data header one byte too early.
    w.Chunk("LIST", 4, true).Fmt(1, 1, 8000, 8, 0).Chunk("fact", 5, true).Data(10);
    const ALuint id = alCreateBufferFromWavImage(w.bytes.data(), uint32_t(w.bytes.size()));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(ZODevoRA_FindBuffer(context, id)->format, AL_FORMAT_MONO8);
    EXPECT_EQ(ZODevoRA_FindBuffer(context, id)->sampleCount, 10u);
}

TEST_F(WavLoader, RejectsUnsupportedAndDamagedImages)
{
    std::vector<std::pair<std::string, Wav>> cases;
    cases.emplace_back("float", Wav().Fmt(3, 1, 8000, 32).Data(8));
    cases.emplace_back("24-bit", Wav().Fmt(1, 1, 8000, 24).Data(6));
    cases.emplace_back("3 channels", Wav().Fmt(1, 3, 8000, 16).Data(12));
    cases.emplace_back("data first", Wav().Data(4).Fmt(1, 1, 8000, 16));
    // Six bytes are one and a half stereo frames of 4 bytes.
    cases.emplace_back("odd stereo data", Wav().Fmt(1, 2, 8000, 16).Data(6));
    cases.emplace_back("no data chunk", Wav().Fmt(1, 1, 8000, 16));
    cases.emplace_back("data past the end", Wav().Fmt(1, 1, 8000, 16).Data(4, 400));
    cases.emplace_back("chunk past the end", Wav().Chunk("LIST", 0, false).Fmt(1, 1, 8000, 16));
    // Offset 16 is the low byte of the size, after the 12-byte header and the 4-byte tag. It now
    // claims 255 bytes where only 24 follow.
    cases.back().second.bytes[16] = 0xFF;       // the LIST chunk's size
    cases.emplace_back("short fmt", Wav().Chunk("fmt ", 8, false).Data(4));
    cases.emplace_back("empty data", Wav().Fmt(1, 1, 8000, 16).Data(0));
    Wav notWave;
    std::memcpy(notWave.bytes.data() + 8, "AVI ", 4);
    notWave.Fmt(1, 1, 8000, 16).Data(4);
    cases.emplace_back("not WAVE", notWave);
    // What the loader names for each (the console line of a refused sound).
    const std::map<std::string, std::string> faults = {
        {"float", "the samples are not integer PCM"},
        {"24-bit", "only 8- or 16-bit mono or stereo samples play"},
        {"3 channels", "only 8- or 16-bit mono or stereo samples play"},
        {"data first", "the data chunk comes before the format chunk"},
        {"odd stereo data", "the mixer refuses the samples (none, or not a whole number of frames)"},
        {"no data chunk", "the image has no data chunk"},
        {"data past the end", "the data chunk runs past the end of the image"},
        {"chunk past the end", "a chunk runs past the end of the image"},
        {"short fmt", "the format chunk is cut short"},
        {"empty data", "the mixer refuses the samples (none, or not a whole number of frames)"},
        {"not WAVE", "not a RIFF/WAVE image"},
    };
    for (auto& [name, w] : cases) {
        EXPECT_EQ(alCreateBufferFromWavImage(w.bytes.data(), uint32_t(w.bytes.size())), 0u) << name;
        // Starts as null so that the comparison below proves the loader set it. The call before it
        // covers the form without a fault pointer.
        const char* fault = nullptr;
        EXPECT_EQ(alCreateBufferFromWavImage(w.bytes.data(), uint32_t(w.bytes.size()), &fault), 0u) << name;
        EXPECT_STREQ(fault, faults.at(name).c_str()) << name;
        // Every truncation of the image fails cleanly too.
        for (size_t n = 0; n < w.bytes.size(); ++n) {
            // Copying the prefix into its own vector makes the end of the data the end of the
            // allocation too, so a memory checker can notice an overread. The returned id is
            // ignored here; the buffer count at the end shows that no prefix was accepted.
            std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + long(n));
            alCreateBufferFromWavImage(cut.data(), uint32_t(cut.size()));
        }
    }
    EXPECT_EQ(alCreateBufferFromWavImage("RIF", 3), 0u);
    const char* fault = nullptr;
    EXPECT_EQ(alCreateBufferFromWavImage("RIF", 3, &fault), 0u);
    EXPECT_STREQ(fault, "not a RIFF/WAVE image");
    EXPECT_EQ(alCreateBufferFromWavImage(nullptr, 0), 0u);
    EXPECT_EQ(BufferCount(), 0);        // no refused image leaves a buffer behind
}

} // namespace
