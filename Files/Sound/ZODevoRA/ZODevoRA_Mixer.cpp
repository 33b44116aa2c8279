/*
 * Turns the playing sources of the current context into blocks of output frames. For each block,
 * Mixer_MixBlock collects the audible sources, resamples each one into a scratch buffer with a
 * fetch function picked by sample format, adds the result to the source's bus with ramped gains,
 * then has the buses processed and converts their mix to the device's sample type. Fetching leaves
 * a source's play position alone: Mixer_AdvanceSources moves it afterwards, with the same step
 * arithmetic, and handles loops, queue changes and stopping. Positions are fixed point, a whole
 * frame index plus a fraction in 1/16384ths.
 */
#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"

#include "Files/Code/Code_Console.h"
#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Effects/AudioVector.h"
#include "Files/Support/Support_DebugPen.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"
#include "Compat/System/System.h"
#include "Platform/Timing.h"

#include <bit>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace {

// Microseconds, stamped at the end of each mixed block. 0 means no block has been mixed yet, and
// Mixer_MixBlock then places no start inside a block, since a difference from 0 would mean
// nothing.
int64_t g_lastBlockTime = 0;

// Sample conversions to float: Get converts one sample; Raw reads one as a lane of a vector and
// Convert turns four such lanes into the floats Get gives.
struct S8 {
    // Unsigned 8-bit with silence at 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
    static float Get(const uint8_t* p) { return (float(*p) - 128.0f) * (1.0f / 128.0f); }
    static int32_t Raw(const uint8_t* p) { return *p; }
    static AudioV4f Convert(AudioV4i v) { return (__builtin_convertvector(v, AudioV4f) - 128.0f) * (1.0f / 128.0f); }
    static constexpr int kBytes = 1;
};
struct S16 {
    static float Get(const uint8_t* p)
    {
        // Copied out bytewise, since the caller's data carries no promise of alignment for a
        // 16-bit read.
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) * (1.0f / 32768.0f);
    }
    static int32_t Raw(const uint8_t* p)
    {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static AudioV4f Convert(AudioV4i v) { return __builtin_convertvector(v, AudioV4f) * (1.0f / 32768.0f); }
    static constexpr int kBytes = 2;
};
struct SF32 {
    static float Get(const uint8_t* p)
    {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // Returns float where the other formats return int32_t; InterpolateRun picks its lane type
    // from this return type, so float samples never pass through integer lanes.
    static float Raw(const uint8_t* p) { return Get(p); }
    static AudioV4f Convert(AudioV4f v) { return v; }
    static constexpr int kBytes = 4;
};

// Interpolates the frames of a run whose every frame has its neighbour in the same buffer, four
// output samples at a time (four mono frames, or two stereo ones): the position after q steps is
// (fraction + q * step) past index in 1/16384ths, so the lanes need no step-by-step carry. Returns
// how many frames it did (a multiple of 4 / CH); index and fraction move past them.
template <typename S, int CH>
int InterpolateRun(float* __restrict out, int run, const uint8_t* __restrict data, uint32_t& index, uint32_t& fraction,
                   uint32_t step)
{
    constexpr int frameBytes = S::kBytes * CH;
    // The vector holds four samples, so one pass covers four mono frames or two stereo frames.
    constexpr int kFrames = 4 / CH;
    constexpr uint32_t kMask = MIXER_FRACTION_ONE - 1;
    using RawLanes = std::conditional_t<std::is_same_v<decltype(S::Raw(nullptr)), float>, AudioV4f, AudioV4i>;
    int k = 0;
    for (; k + kFrames <= run; k += kFrames) {
        // step <= 2^28 and fraction < 2^14, so fraction + 4 * step stays within 32 bits. The lanes
        // are written out one by one: arrays here would go through memory.
        const uint32_t t0 = fraction, t1 = t0 + step, t2 = t1 + step, t3 = t2 + step;
        // Whole frames are the bits above the fraction. With index 10 and t = 40960 (2.5 frames),
        // the lane reads frame 12, and the low bits give the weight 0.5 for frame 13.
        auto at = [&](uint32_t t) { return data + size_t(index + (t >> MIXER_FRACTION_BITS)) * frameBytes; };
        RawLanes x, y;
        AudioV4i fr;
        if constexpr (CH == 1) {
            const uint8_t *a0 = at(t0), *a1 = at(t1), *a2 = at(t2), *a3 = at(t3);
            if constexpr (std::is_same_v<S, S16>) {
                // A frame and its neighbour are one 32-bit word, the frame in its low half.
                static_assert(std::endian::native == std::endian::little);
                // Each four-byte read covers the frame and the one after it. It stays inside the
                // buffer only because the caller limits the run to frames that have a neighbour
                // there.
                int32_t w0, w1, w2, w3;
                std::memcpy(&w0, a0, 4), std::memcpy(&w1, a1, 4), std::memcpy(&w2, a2, 4), std::memcpy(&w3, a3, 4);
                const AudioV4i words{w0, w1, w2, w3};
                // Shifting up and back down spreads the low half's sign bit over the lane, so a
                // stored -1 stays -1 and does not become 65535. The neighbour in the high half
                // needs only the arithmetic shift down.
                x = (words << 16) >> 16;
                y = words >> 16;
            } else {
                x = RawLanes{S::Raw(a0), S::Raw(a1), S::Raw(a2), S::Raw(a3)};
                y = RawLanes{S::Raw(a0 + frameBytes), S::Raw(a1 + frameBytes), S::Raw(a2 + frameBytes), S::Raw(a3 + frameBytes)};
            }
            fr = AudioV4i{int32_t(t0 & kMask), int32_t(t1 & kMask), int32_t(t2 & kMask), int32_t(t3 & kMask)};
        } else {
            constexpr int c1 = S::kBytes;
            const uint8_t *a0 = at(t0), *a1 = at(t1);
            x = RawLanes{S::Raw(a0), S::Raw(a0 + c1), S::Raw(a1), S::Raw(a1 + c1)};
            y = RawLanes{S::Raw(a0 + frameBytes), S::Raw(a0 + frameBytes + c1), S::Raw(a1 + frameBytes), S::Raw(a1 + frameBytes + c1)};
            // Both channels of a stereo frame share one position, so each fraction appears twice.
            fr = AudioV4i{int32_t(t0 & kMask), int32_t(t0 & kMask), int32_t(t1 & kMask), int32_t(t1 & kMask)};
        }
        const AudioV4f f = __builtin_convertvector(fr, AudioV4f) * (1.0f / MIXER_FRACTION_ONE);
        // The same weighting, in the same order, as the one-frame loop in Fetch. A change to one
        // needs the same change in the other, or the sound would depend on how a run happens to be
        // split.
        AudioV4f_Store(out + k * CH, (1.0f - f) * S::Convert(x) + f * S::Convert(y));
        // Carrying the whole part into index after every pass keeps fraction below 16384, which
        // the 32-bit bound above relies on.
        const uint32_t total = fraction + uint32_t(kFrames) * step;
        index += total >> MIXER_FRACTION_BITS;
        fraction = total & kMask;
    }
    // Frames that do not fill a vector are left to the caller, which continues from the updated
    // index and fraction.
    return k;
}

#if defined(__x86_64__)
// Where the processor has AVX2 (the test switch Mixer_SetWideVectors can turn it off).
bool g_wideVectors = System_CpuHasAvx2();

// InterpolateRun for 16-bit mono, eight frames at a time: each lane's frame and its neighbour
// are one 32-bit word. The same lane arithmetic as the four-lane loop, in the same
// order and without fused multiply-adds, so the samples are equal bit for bit. Returns how many
// frames it did (a multiple of 8).
__attribute__((target("avx2"))) int InterpolateRunMono16x8(float* __restrict out, int run, const uint8_t* __restrict data,
                                                           uint32_t& index, uint32_t& fraction, uint32_t step)
{
    constexpr uint32_t kMask = MIXER_FRACTION_ONE - 1;
    // step <= 2^28 and fraction < 2^14, so fraction + 8 * step stays within 32 bits.
    const __m256i lanes = _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(step)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i mask = _mm256_set1_epi32(int32_t(kMask));
    const __m256 toFraction = _mm256_set1_ps(1.0f / MIXER_FRACTION_ONE), toSample = _mm256_set1_ps(1.0f / 32768.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    int k = 0;
    for (; k + 8 <= run; k += 8) {
        // Only the fraction bits of these sums are used, for the weights; the whole-frame parts
        // are worked out again in scalar code for the loads.
        const __m256i t = _mm256_add_epi32(_mm256_set1_epi32(int32_t(fraction)), lanes);
        // The words are loaded one by one: a gather is slower on some processors.
        const uint32_t s1 = step, s2 = 2 * step, s3 = 3 * step, s4 = 4 * step;
        const uint32_t f0 = fraction, f4 = fraction + s4;
        const auto word = [&](uint32_t t) {
            int32_t v;
            std::memcpy(&v, data + size_t(index + (t >> MIXER_FRACTION_BITS)) * 2, 4);
            return v;
        };
        const __m128i lo = _mm_setr_epi32(word(f0), word(f0 + s1), word(f0 + s2), word(f0 + s3));
        const __m128i hi = _mm_setr_epi32(word(f4), word(f4 + s1), word(f4 + s2), word(f4 + s3));
        const __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        // The low half is sign-extended to give the frame itself; the high half on the next line
        // gives its neighbour.
        const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16)), toSample);
        const __m256 y = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16)), toSample);
        const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(t, mask)), toFraction);
        _mm256_storeu_ps(out + k, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), x), _mm256_mul_ps(f, y)));
        const uint32_t total = fraction + 8u * step;
        index += total >> MIXER_FRACTION_BITS;
        fraction = total & kMask;
    }
    return k;
}
#endif

// A frame position in a buffer chain; valid() when it names a stored frame.
struct FramePos {
    // Wrap and NextOf read through this pointer without a check, so it must not be null; Fetch
    // tests its buffer before building a position.
    const ALbuffer* buffer;
    uint32_t index;
};

// Covers a null buffer, a buffer without data and an index past the end, so one test is enough
// before reading a frame.
bool Holds(const ALbuffer* b, uint32_t index) { return b && b->data && index < b->sampleCount; }

// Moves pos past the end of its buffer onto the loop start (looping) or the queue successor.
// false when the data has ended.
bool Wrap(FramePos& pos, bool looping)
{
    // Repeats because the frames left over may pass a whole short buffer in the queue. With 100
    // frames, index 103 and a next buffer of 2 frames starting at 0, the position becomes 3 there,
    // is still too far, and moves on to index 1 of the buffer after it.
    while (pos.index >= pos.buffer->sampleCount) {
        const uint32_t overflow = pos.index - pos.buffer->sampleCount;
        if (looping) {
            // An empty looping buffer has nothing to return to, and the remainder below would
            // divide by zero.
            if (pos.buffer->sampleCount == 0) return false;
            // With 100 frames, a loop start of 20 and index 103, the overflow is 3 and play goes
            // on at frame 23.
            pos.index = pos.buffer->loopStart + overflow % pos.buffer->sampleCount;
            if (pos.index >= pos.buffer->sampleCount) pos.index = overflow % pos.buffer->sampleCount;
            return pos.buffer->data != nullptr;
        }
        const ALbuffer* next = pos.buffer->queueNext;
        if (!next || !next->data) return false;
        pos.buffer = next;
        pos.index = next->loopStart + overflow;
    }
    return pos.buffer->data != nullptr;
}

// The frame after cur, for interpolation: cur itself when the data ends there.
FramePos NextOf(const FramePos& cur, bool looping)
{
    // Fetch calls this only when cur is the last frame of its buffer, so beyond is 0 and the
    // neighbour is the loop start frame itself, of this buffer or of the next in the queue.
    const uint32_t n = cur.index + 1;
    if (n < cur.buffer->sampleCount) return {cur.buffer, n};
    const uint32_t beyond = n - cur.buffer->sampleCount;
    if (looping) {
        const uint32_t i = cur.buffer->loopStart + beyond;
        return Holds(cur.buffer, i) ? FramePos{cur.buffer, i} : cur;
    }
    const ALbuffer* succ = cur.buffer->queueNext;
    if (succ && Holds(succ, succ->loopStart + beyond)) return {succ, succ->loopStart + beyond};
    // With cur as its own neighbour, the two weights blend equal samples, so the last frame is
    // held and no read goes past the data.
    return cur;
}

// Resamples up to count frames into out, interleaved, blending each frame linearly with its
// neighbour. It walks loops and queued buffers through a local position and leaves the source
// unchanged. The return value is the number of frames to mix: less than count when the data ends,
// 0 when there is nothing to read.
template <typename S, int CH>
int Fetch(float* out, int count, const ALbuffer* buffer, const ALsource* source, const ALCdevice* device)
{
    if (!buffer || !buffer->data || count <= 0) return 0;
    constexpr int frameBytes = S::kBytes * CH;
    // Taken from the first buffer and kept for the whole call, also across queued buffers.
    // Mixer_AdvanceSources likewise takes one step from the current buffer for the whole block, so
    // the two cover the same distance.
    const int32_t step = Mixer_Step(source, buffer, device);
    const bool looping = source->looping != 0;
    uint32_t fraction = static_cast<uint32_t>(source->fraction) & (MIXER_FRACTION_ONE - 1);
    FramePos cur{buffer, source->samplePosition};
    if (!Wrap(cur, looping)) return 0;      // positioned at (or beyond) the end already
    const uint8_t* data = cur.buffer->data;
    uint32_t frames = cur.buffer->sampleCount;
    for (int i = 0; i < count; ++i) {
        if (cur.index + 1 < frames) {
            // A run of frames whose neighbour is in this buffer too: no end or wrap to look for.
            const uint64_t room = (uint64_t(frames - 1 - cur.index) << MIXER_FRACTION_BITS) - fraction;
            // Rounded up to count the positions before the last frame. With 10 frames, position 0
            // and a step of 1.5 frames, room is 9 * 16384 and fit is 6: positions 0 to 7.5 are
            // read, and the next, 9, has no neighbour. A step of 0 never leaves the frame, so the
            // whole request fits and the division is avoided.
            const uint64_t fit = step > 0 ? (room + uint64_t(step) - 1) / uint64_t(step) : uint64_t(count);
            const int run = fit < uint64_t(count - i) ? int(fit) : count - i;
            uint32_t index = cur.index;
            float* __restrict o = out + i * CH;
            int wide = 0;
#if defined(__x86_64__)
            if constexpr (std::is_same_v<S, S16> && CH == 1)
                if (g_wideVectors) wide = InterpolateRunMono16x8(o, run, data, index, fraction, uint32_t(step));
#endif
            // The wide loop goes first, then the four-lane loop, then single frames for the rest.
            // All three move the same index and fraction, so each starts where the one before it
            // stopped; k starts at the number of frames already done.
            for (int k = wide + InterpolateRun<S, CH>(o + wide * CH, run - wide, data, index, fraction, uint32_t(step)); k < run; ++k) {
                const float f = float(fraction) * (1.0f / MIXER_FRACTION_ONE);
                const uint8_t* a = data + size_t(index) * frameBytes;
                for (int c = 0; c < CH; ++c) o[k * CH + c] = (1.0f - f) * S::Get(a + c * S::kBytes) + f * S::Get(a + frameBytes + c * S::kBytes);
                const uint32_t total = fraction + static_cast<uint32_t>(step);
                index += total >> MIXER_FRACTION_BITS;
                fraction = total & (MIXER_FRACTION_ONE - 1);
            }
            cur.index = index;
            // The loop's own increment adds the last frame of the run.
            i += run - 1;
            if (cur.index >= frames) {
                if (!Wrap(cur, looping)) return i;      // see the end check below
                data = cur.buffer->data;
                frames = cur.buffer->sampleCount;
            }
            continue;
        }
        const float f = float(fraction) * (1.0f / MIXER_FRACTION_ONE);
        const uint8_t* a = data + size_t(cur.index) * frameBytes;
        const uint8_t* b;
        if (cur.index + 1 < frames) {
            b = a + frameBytes;         // both frames inside this buffer: the usual case
        } else {
            // The last frame of a buffer: its neighbour may lie at the loop start or in the next
            // queued buffer, so the blend runs across the join without a jump.
            const FramePos next = NextOf(cur, looping);
            b = next.buffer->data + size_t(next.index) * frameBytes;
        }
        for (int c = 0; c < CH; ++c) {
            out[i * CH + c] = (1.0f - f) * S::Get(a + c * S::kBytes) + f * S::Get(b + c * S::kBytes);
        }
        const uint32_t total = fraction + static_cast<uint32_t>(step);
        cur.index += total >> MIXER_FRACTION_BITS;
        fraction = total & (MIXER_FRACTION_ONE - 1);
        // Stepping past the last frame with nothing to continue on ends the data: the frame written
        // in this step is not counted, so the mix takes the i frames before it.
        if (cur.index >= frames) {
            if (!Wrap(cur, looping)) return i;
            data = cur.buffer->data;
            frames = cur.buffer->sampleCount;
        }
    }
    return count;
}

} // namespace

int Fetch_Mono8(float* o, int n, const ALbuffer* b, const ALsource* s, const ALCdevice* d) { return Fetch<S8, 1>(o, n, b, s, d); }
int Fetch_Mono16(float* o, int n, const ALbuffer* b, const ALsource* s, const ALCdevice* d) { return Fetch<S16, 1>(o, n, b, s, d); }
int Fetch_MonoFloat(float* o, int n, const ALbuffer* b, const ALsource* s, const ALCdevice* d) { return Fetch<SF32, 1>(o, n, b, s, d); }
int Fetch_Stereo8(float* o, int n, const ALbuffer* b, const ALsource* s, const ALCdevice* d) { return Fetch<S8, 2>(o, n, b, s, d); }
int Fetch_Stereo16(float* o, int n, const ALbuffer* b, const ALsource* s, const ALCdevice* d) { return Fetch<S16, 2>(o, n, b, s, d); }
int Fetch_StereoFloat(float* o, int n, const ALbuffer* b, const ALsource* s, const ALCdevice* d) { return Fetch<SF32, 2>(o, n, b, s, d); }

// Chooses the fetch for mono or stereo in 1, 2 or 4 bytes per sample, where 4 bytes means float.
// Other layouts give null, and Mixer_MixBlock then reports the source and leaves it out of the
// block.
MixerFetchFn Mixer_FindFetch(int channels, int bytes)
{
    static const MixerFetchFn table[2][3] = {{Fetch_Mono8, Fetch_Mono16, Fetch_MonoFloat},
                                             {Fetch_Stereo8, Fetch_Stereo16, Fetch_StereoFloat}};
    const int col = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : -1;
    if (channels < 1 || channels > 2 || col < 0) return nullptr;
    return table[channels - 1][col];
}

// Source frames to move per output frame, in 1/16384ths. A 44100 Hz buffer on a 48000 Hz device at
// pitch 1 and Doppler ratio 1 gives 0.91875 * 16384 = 15052.8, cut to 15052. It reads pitchRatio
// from the source, so that must be set before fetching. Without a device frequency it assumes
// 48000.
int32_t Mixer_Step(const ALsource* source, const ALbuffer* buffer, const ALCdevice* device)
{
    const float devFreq = device && device->frequency ? float(device->frequency) : 48000.0f;
    float step = source->pitchRatio * source->pitch * float(buffer->frequency) / devFreq * float(MIXER_FRACTION_ONE);
    // Extreme pitches are limited so the fixed-point position never overflows.
    if (!(step >= 0.0f)) step = 0.0f;
    // 2^28 is 16384 source frames per output frame. The interpolation loops count on this limit:
    // eight such steps plus a fraction still fit in 32 unsigned bits.
    if (step > float(1 << 28)) step = float(1 << 28);
    return static_cast<int32_t>(step);
}

// Weight of source channel j in output channel k, applied on top of the gains of channel k. A mono
// source goes to every channel in full. For stereo into six channels, left (j = 0) goes to 0 and 4
// in full and to 2 and 3 at half, while right goes to 1 and 5 and the same two halves. Source
// layouts other than mono and stereo get 0 and add nothing.
float Mixer_StereoChannelGain(int inChannels, int outChannels, int j, int k)
{
    if (inChannels == 1) return 1.0f;
    if (inChannels != 2) return 0.0f;
    switch (outChannels) {
    // Half of each side, so equal left and right samples sum to their own level and not to double.
    case 1: return k == 0 ? 0.5f : 0.0f;
    case 2: return k == j ? 1.0f : 0.0f;
    case 4: return (k == j || k == j + 2) ? 1.0f : 0.0f;
    case 6: if (k == 2 || k == 3) return 0.5f; return (k == j || k == j + 4) ? 1.0f : 0.0f;
    case 7:
        // 6.1: left and right to the front and side pairs, half to centre and LFE, half of each
        // to the back centre.
        if (k == 2 || k == 3 || k == 6) return 0.5f;
        return (k == j || k == j + 4) ? 1.0f : 0.0f;
    case 8: if (k == 2 || k == 3) return 0.5f; return (k == j || k == j + 4 || k == j + 6) ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

namespace {

// Mono into stereo in one pass, four frames at a time: frame f adds gain × x[f] to each channel,
// the gain being g + f × step for a ramping channel and g for a steady one (the forms of the
// per-channel loops, so the sums are theirs bit for bit).
template <bool RampLeft, bool RampRight>
void MixMonoIntoStereo(float* __restrict d, const float* __restrict x, int count, float gl, float sl, float gr, float sr)
{
    const AudioV4f vgl = AudioV4f_Splat(gl), vsl = AudioV4f_Splat(sl), vgr = AudioV4f_Splat(gr), vsr = AudioV4f_Splat(sr);
    int f = 0;
    for (; f + 4 <= count; f += 4) {
        const AudioV4f xs = AudioV4f_Load(x + f);
        // The gain is computed from the frame number and not by adding the step repeatedly, so
        // rounding errors do not build up and the vector and single-frame loops agree.
        const AudioV4f frame{float(f), float(f + 1), float(f + 2), float(f + 3)};
        const AudioV4f l = (RampLeft ? vgl + frame * vsl : vgl) * xs;
        const AudioV4f r = (RampRight ? vgr + frame * vsr : vgr) * xs;
        // The left and right products interleaved into two vectors of frames.
        AudioV4f_Store(d + 2 * f, AudioV4f_Load(d + 2 * f) + __builtin_shufflevector(l, r, 0, 4, 1, 5));
        AudioV4f_Store(d + 2 * f + 4, AudioV4f_Load(d + 2 * f + 4) + __builtin_shufflevector(l, r, 2, 6, 3, 7));
    }
    for (; f < count; ++f) {
        d[2 * f] += (RampLeft ? gl + float(f) * sl : gl) * x[f];
        d[2 * f + 1] += (RampRight ? gr + float(f) * sr : gr) * x[f];
    }
}

} // namespace

// Adds count frames of in to dest, starting offset frames in. Gains run in a line from startGains
// towards endGains over rampLength frames; from 0 to 1 over 4 frames they are 0, 0.25, 0.5 and
// 0.75, and the end value is where the next block begins. A rampLength below 1 holds startGains
// throughout. dest is added to and never cleared, because many sources share a bus.
void Mixer_MixRamped(int inChannels, const float* in, int outChannels, float* dest, const float* startGains,
                     const float* endGains, int rampLength, int offset, int count)
{
    constexpr float kMinStep = 1.1920929e-7f;
    if (inChannels == 1 && outChannels == 2 && count > 0) {
        float* d = dest + size_t(offset) * 2;
        // Mono into stereo at steady gains, the common case.
        const float r = rampLength < 1 ? 0.0f : 1.0f / float(rampLength);
        const bool steady = std::fabs((endGains[0] - startGains[0]) * r) <= kMinStep &&
                            std::fabs((endGains[1] - startGains[1]) * r) <= kMinStep && rampLength >= 1;
        if (steady || rampLength < 1) {
            // Gains of 0.001 or less count as silent, the same limit as in the general loops, so
            // both paths drop the same quiet sources.
            const float g0 = std::fabs(startGains[0]) > 0.001f ? startGains[0] : 0.0f;
            const float g1 = std::fabs(startGains[1]) > 0.001f ? startGains[1] : 0.0f;
            if (g0 == 0.0f && g1 == 0.0f) return;
            MixMonoIntoStereo<false, false>(d, in, count, g0, 0.0f, g1, 0.0f);
            return;
        }
        // Ramping: both channels in one pass when each adds something (a silent channel is skipped
        // by the loops below, which leave its samples untouched).
        const float l0 = startGains[0], r0 = startGains[1];
        const float ls = (endGains[0] - l0) / float(rampLength), rs = (endGains[1] - r0) / float(rampLength);
        const bool rampL = std::fabs(ls) > kMinStep, rampR = std::fabs(rs) > kMinStep;
        // A channel is worth mixing if its gain is moving, even from 0, or is already audible.
        if ((rampL || std::fabs(l0) > 0.001f) && (rampR || std::fabs(r0) > 0.001f)) {
            if (rampL && rampR) MixMonoIntoStereo<true, true>(d, in, count, l0, ls, r0, rs);
            else if (rampL) MixMonoIntoStereo<true, false>(d, in, count, l0, ls, r0, rs);
            else MixMonoIntoStereo<false, true>(d, in, count, l0, ls, r0, rs);
            return;
        }
    }
    for (int j = 0; j < inChannels; ++j) {
        for (int k = 0; k < outChannels; ++k) {
            const float w = Mixer_StereoChannelGain(inChannels, outChannels, j, k);
            // Gains are indexed by output channel; the source channel enters only through the
            // weight.
            const float g0 = w * startGains[k];
            const float g1 = w * endGains[k];
            const float step = rampLength < 1 ? 0.0f : (g1 - g0) / float(rampLength);
            float* d = dest + size_t(offset) * outChannels + k;
            const float* s = in + j;
            // A change too small to matter per frame is treated as steady, at the start gain.
            if (std::fabs(step) > kMinStep) {
                for (int f = 0; f < count; ++f) d[size_t(f) * outChannels] += (g0 + float(f) * step) * s[size_t(f) * inChannels];
            } else if (std::fabs(g0) > 0.001f) {
                for (int f = 0; f < count; ++f) d[size_t(f) * outChannels] += g0 * s[size_t(f) * inChannels];
            }
        }
    }
}

int64_t Mixer_GetLastBlockTime() { return g_lastBlockTime; }

void Mixer_SetWideVectors(bool on)
{
#if defined(__x86_64__)
    // Asking for wide vectors on a processor without AVX2 leaves them off, since running those
    // instructions there would fault.
    g_wideVectors = on && System_CpuHasAvx2();
#else
    (void)on;
#endif
}
void Mixer_SetLastBlockTime(int64_t micros) { g_lastBlockTime = micros; }

// Mixes one block of frames into out. It changes gains and flags on the sources but not their
// positions, so Mixer_AdvanceSources has to follow with the same frame count or the next block
// repeats this one. With panning false the gains do not ramp.
void Mixer_MixBlock(ALCdevice* device, void* out, int frames, bool panning)
{
    ALCcontext* ctx = alcGetCurrentContext();
    if (!ctx || !device || !out || frames <= 0) return;
    AudioBusManager* buses = g_pAudioBusManager;
    if (!buses || !buses->GetMainBus()) return;
    // The bus lock is taken before the context lock; code that needs both must keep this order or
    // two threads can block each other. They are released by hand at the end, so a return added in
    // between would leave both held.
    buses->Lock();
    ctx->lock->Lock();

    // 1. Collect.
    static thread_local std::vector<ALsource*> mixed;
    mixed.clear();
    // The widest source decides the scratch size, since each fetch writes all of its source's
    // channels there.
    int maxCh = 1;
    for (ALsource* s = ctx->sourceHead; s; s = s->next) {
        if (s->state != AL_PLAYING || !s->currentBuffer || (s->listenerMask & device->listenerMask) == 0) continue;
        mixed.push_back(s);
        const int ch = ALFormat_Channels(s->currentBuffer->format);
        if (ch > maxCh) maxCh = ch;
    }
    const int outCh = ALFormat_Channels(device->outputFormat) > 0 ? ALFormat_Channels(device->outputFormat) : 2;
    const int outBytes = ALFormat_Bytes(device->outputFormat);
    const int gainCh = outCh;       // device formats have at most eight channels
    buses->ResizeBuffers(maxCh, outCh, frames);
    // Taken after the resize, so that it points at storage of the new size.
    float* scratch = buses->GetScratchBuffer().Data();

    // 2. Mix each source into its bus.
    for (ALsource* s : mixed) {
        if (!s->bus) s->bus = buses->GetMainBus();
        float* dest = s->bus->GetBuffer().Data();
        if (!dest || s->bus->GetBuffer().Frames() < frames) {
            // The main bus is stored in the source, so later blocks use it too.
            s->bus = buses->GetMainBus();        // a bus that was never sized this block
            dest = s->bus->GetBuffer().Data();
        }
        int n = frames;
        const ALbuffer* b = s->currentBuffer;
        s->delayedFrames = 0;
        // Lets a sound begin inside the block, as far in as its start came after the previous
        // block. At 48000 Hz a start 5000 microseconds later gives d = 240: in a block of 1024
        // frames, 240 are skipped and 784 played. A looping source that is back at frame 0 was
        // started before the last block, so d is not positive and it plays the whole block.
        if (s->samplePosition == 0 && g_lastBlockTime > 0) {
            const int64_t d = (s->playTime - g_lastBlockTime) * int64_t(b->frequency) / 1000000;
            if (d > 0 && d < frames) {
                // Kept for Mixer_AdvanceSources, which moves the source by this count in place of
                // the full block.
                s->delayedFrames = static_cast<int32_t>(frames - d);
                dest += d * outCh;
                n = frames - static_cast<int>(d);
            }
        }
        bool restarted = false;
        // A newly started source takes its target gains at once. Ramping from the gains left by
        // its previous sound would blur the attack or let a burst of the old level through.
        if (s->restart) {
            s->appliedGain = s->gain;
            ALsourceParams initial;
            Mixer_CalcSourceParams(s, ctx, device, s->gain, &initial, panning);
            std::memcpy(s->currentGains, initial.gains, sizeof s->currentGains);
            s->currentPitchRatio = initial.pitchRatio;
            s->restart = 0;
            restarted = true;
        }
        ALsourceParams P;
        Mixer_CalcSourceParams(s, ctx, device, s->gain, &P, panning);
        const int bch = ALFormat_Channels(b->format);
        const MixerFetchFn fetch = Mixer_FindFetch(bch, ALFormat_Bytes(b->format));
        if (!fetch) {
            g_ErrorConsole.Output("no mixing function for %d source channels %d source bytes\n", bch, ALFormat_Bytes(b->format));
            continue;
        }
        // Must come before the fetch, because Mixer_Step reads the ratio from the source;
        // Mixer_AdvanceSources uses it again later.
        s->pitchRatio = P.pitchRatio;
        const int m = fetch(scratch, n, b, s, device);
        // The ramp spans the frames this source plays in the block, so it meets the target just as
        // the next block begins. 0 after a restart means steady gains.
        const int R = restarted ? 0 : n;
        const float* start = panning ? s->currentGains : P.gains;
        Mixer_MixRamped(bch, scratch, gainCh, dest, start, P.gains, R, 0, m < n ? m : n);
        // These become the start gains of the next block, which keeps the level continuous from
        // block to block.
        std::memcpy(s->currentGains, P.gains, sizeof s->currentGains);
        s->currentPitchRatio = P.pitchRatio;
        s->appliedGain = s->gain;
    }

    // 3. Buses, then conversion.
    buses->GetScratchBuffer().Resize(outCh, frames);
    scratch = buses->GetScratchBuffer().Data();
    buses->ProcessBuses(scratch, outCh, frames);
    const size_t count = size_t(outCh) * size_t(frames);
    if (scratch) {
        if (outBytes == 2) {
            auto* o = static_cast<int16_t*>(out);
            for (size_t i = 0; i < count; ++i) {
                float v = scratch[i] * 32768.0f;
                // Full scale 1.0 becomes 32768, one more than an int16_t can hold. Clamping also
                // covers sums of loud sources, whose conversion would otherwise be undefined.
                v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
                o[i] = static_cast<int16_t>(v);
            }
        } else if (outBytes == 4) {
            // Float output is passed on without clamping, so values beyond 1 reach the device as
            // they are.
            std::memcpy(out, scratch, count * sizeof(float));
        } else if (outBytes == 1) {
            // Unsigned 8-bit, centred on 128.
            auto* o = static_cast<uint8_t*>(out);
            for (size_t i = 0; i < count; ++i) {
                float v = scratch[i] * 128.0f;
                // After clamping and the shift by 128, -1.0 is stored as 0, silence as 128 and 1.0
                // as 255.
                v = v < -128.0f ? -128.0f : (v > 127.0f ? 127.0f : v);
                o[i] = static_cast<uint8_t>(static_cast<int>(v) + 128);
            }
        }
    }
    g_lastBlockTime = Timing_Time();
    buses->Unlock();
    ctx->lock->Unlock();
}

// Moves every playing source on by the block just mixed and performs the state changes the fetch
// only looked ahead to: looping, stepping along the queue, stopping at the end.
void Mixer_AdvanceSources(ALCdevice* device, int frames)
{
    ALCcontext* ctx = alcGetCurrentContext();
    if (!ctx || !device) return;
    std::lock_guard<Mutex> hold(*ctx->lock);
    for (ALsource* s = ctx->sourceHead; s; s = s->next) {
        ALbuffer* b = s->currentBuffer;
        // The listener mask is not tested here, so a source this device leaves out of the mix
        // still moves through its sound.
        if (s->state != AL_PLAYING || !b) continue;
        const int64_t k = s->delayedFrames > 0 ? s->delayedFrames : frames;
        const int64_t step = Mixer_Step(s, b, device);
        // In 64 bits, because a block of large steps overflows 32. With fraction 0, 480 frames at
        // step 15052 make 7224960: 440 whole frames and a new fraction of 16000.
        const int64_t total = int64_t(static_cast<uint32_t>(s->fraction) & (MIXER_FRACTION_ONE - 1)) + k * step;
        uint64_t position = uint64_t(s->samplePosition) + uint64_t(total >> MIXER_FRACTION_BITS);
        s->fraction = static_cast<int32_t>(total & (MIXER_FRACTION_ONE - 1));
        // One block can use up several short buffers, so this repeats until the position lies
        // inside the current one or the sound ends.
        while (b && position >= b->sampleCount) {
            position -= b->sampleCount;
            if (s->looping) {
                if (b->sampleCount == 0) {          // nothing to loop over
                    s->state = AL_STOPPED;
                    position = 0;
                    break;
                }
                position = b->loopStart + position % b->sampleCount;
            } else if (s->queueHead) {
                ALbuffer* next = b->queueNext;
                // The finished buffer stays linked in the queue and is only counted as processed;
                // taking it out is left to alSourceUnqueueBuffers.
                ++s->buffersProcessed;
                if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
                // Goes through this function and not a plain assignment, so the in-use counts of
                // the old and new buffer stay right.
                ZODevoRA_SetCurrentBuffer(s, next);
                b = next;
                // End of the queue: the source stops with no current buffer, and the null b ends
                // the loop.
                if (!next) {
                    s->state = AL_STOPPED;
                    position = 0;
                } else {
                    // The same start offset as in Wrap, so the next block goes on from where this
                    // one's fetch stopped reading.
                    position += next->loopStart;
                }
            } else {
                // A source without a queue stops but keeps its buffer attached, so the buffer
                // still counts as in use.
                s->state = AL_STOPPED;
                position = 0;
                break;
            }
        }
        s->samplePosition = static_cast<uint32_t>(position);
    }
}

// Draws one row per source that is playing, paused or stopped: ids, queue counts, gain, buffer
// name and position, then a bar for each queued buffer. It holds the context lock while drawing,
// so the mixer waits meanwhile.
void Mixer_DrawDebug(const DebugPen& pen)
{
    ALCcontext* ctx = alcGetCurrentContext();
    if (!ctx) return;
    std::lock_guard<Mutex> hold(*ctx->lock);
    // Columns advance by the width of a run of M's and not by their own text, so they line up
    // between rows.
    const float w3 = float(pen.textWidth("MMM", 3)), w5 = float(pen.textWidth("MMMMM", 5));
    const float w8 = float(pen.textWidth("MMMMMMMM", 8)), h = pen.lineHeight();
    constexpr uint32_t kOutline = 0x0FF00000;
    pen.shadowed(10, 100, kOutline, 0xFFFFFFFF, "Audio Debug!");
    pen.shadowed(10, 100 + h, kOutline, 0xFFFFFFFF, "Active Sources");
    const std::vector<CNoise*>& voices = Audio_VoicePool();
    float y = 100 + 2 * h;
    char text[64];
    for (const ALsource* s = ctx->sourceHead; s; s = s->next) {
        uint32_t colour;
        if (s->state == AL_PLAYING) colour = 0xFFFFFFFF;
        else if (s->state == AL_PAUSED) colour = 0xFF00FFFF;
        else if (s->state == AL_STOPPED) colour = 0xFF0000FF;
        else continue;
        // Source id n is matched to voice n - 1. The subtraction is unsigned, so id 0 turns into a
        // huge index and fails the bounds test. A source whose voice is missing or inactive shows
        // -1 and "none".
        const size_t voice = size_t(s->id) - 1;
        const bool shown = voice < voices.size() && voices[voice]->active;
        const ALbuffer* b = shown ? s->currentBuffer : nullptr;
        float x = 10;
        auto column = [&](const char* t, float advance) {
            pen.shadowed(x, y, kOutline, colour, t);
            x += advance;
        };
        std::snprintf(text, sizeof text, "%d", int(s->id));
        column(text, w3);
        std::snprintf(text, sizeof text, "%d", b ? int(b->id) : -1);
        column(text, w3);
        std::snprintf(text, sizeof text, "%d", s->buffersProcessed);
        column(text, w3);
        std::snprintf(text, sizeof text, "%d", s->buffersQueued);
        column(text, w3);
        // Gain as a whole number with 65536 for 1.0, so 0.5 shows as 32768.
        std::snprintf(text, sizeof text, "%d", int(s->appliedGain * 65536.0f));
        column(text, w5);
        std::snprintf(text, sizeof text, "%-10s", b && b->name ? b->name : "none");
        column(text, 2 * w8);
        std::snprintf(text, sizeof text, "%08x", s->samplePosition);
        column(text, w8);
        for (const ALbuffer* q = s->queueHead; q; q = q->queueNext) {
            pen.rect(x, y, 100, h, colour);
            std::snprintf(text, sizeof text, "%d", int(q->id));
            pen.shadowed(x + 40, y, 0, 0xFFFF0000, text);
            if (q == s->currentBuffer && q->sampleCount > 0) {
                // The bar is 100 units wide: frame 11025 of 44100 puts the mark 25 units in. The
                // sampleCount test keeps an empty buffer from dividing by zero.
                const float mark = x + float(s->samplePosition) * 100.0f / float(q->sampleCount);
                pen.rect(mark, y, 1, h, 0xFFFF0000);
            }
            // The bar's width plus a gap of 5.
            x += 105;
        }
        y += h;
    }
}
