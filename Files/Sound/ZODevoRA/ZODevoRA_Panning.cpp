/*
 * Works out how loud one source is on each output channel and how far motion shifts its pitch.
 * Panning_Init has to come first for a device: it picks a speaker layout from the output format,
 * fills speakerToChannel and builds the direction table that Mixer_CalcSourceParams then only
 * reads. That function brings the source into listener space, combines distance, cone and gain
 * limits into one level, and spreads it with the table row chosen by Panning_LutIndex. The index
 * formula and the angle formulas in Panning_Init are inverses, so changing one means changing the
 * other.
 */
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"

#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

struct Speaker {
    int channel;
    // Zero is straight ahead and positive angles turn to the right, the same sense as theta in
    // Panning_Init.
    float degrees;
};

// Speaker layouts: panned speakers in ascending angle, then whether an LFE follows, then the
// output channel order once the table is built (empty: the panned order).
struct Layout {
    int channels;
    int panned;
    Speaker speakers[8];
    int order[8];       // used when orderCount > 0
    int orderCount;
};

const Layout kMono = {1, 1, {{PAN_FRONT_CENTER, 0}}, {}, 0};
const Layout kStereo = {2, 2, {{PAN_FRONT_LEFT, -90}, {PAN_FRONT_RIGHT, 90}}, {}, 0};
const Layout kQuad = {4, 4, {{PAN_BACK_LEFT, -135}, {PAN_FRONT_LEFT, -45}, {PAN_FRONT_RIGHT, 45}, {PAN_BACK_RIGHT, 135}}, {}, 0};
const Layout k51 = {6, 5,
    {{PAN_BACK_LEFT, -110}, {PAN_FRONT_LEFT, -30}, {PAN_FRONT_CENTER, 0}, {PAN_FRONT_RIGHT, 30}, {PAN_BACK_RIGHT, 110}},
    {PAN_FRONT_LEFT, PAN_FRONT_RIGHT, PAN_FRONT_CENTER, PAN_LFE, PAN_BACK_LEFT, PAN_BACK_RIGHT}, 6};
const Layout k61 = {7, 6,
    {{PAN_SIDE_LEFT, -90}, {PAN_FRONT_LEFT, -30}, {PAN_FRONT_CENTER, 0}, {PAN_FRONT_RIGHT, 30}, {PAN_SIDE_RIGHT, 90},
     {PAN_BACK_CENTER, 180}},
    {PAN_FRONT_LEFT, PAN_FRONT_RIGHT, PAN_FRONT_CENTER, PAN_LFE, PAN_SIDE_LEFT, PAN_SIDE_RIGHT, PAN_BACK_CENTER}, 7};
const Layout k71 = {8, 7,
    {{PAN_BACK_LEFT, -150}, {PAN_SIDE_LEFT, -90}, {PAN_FRONT_LEFT, -30}, {PAN_FRONT_CENTER, 0}, {PAN_FRONT_RIGHT, 30},
     {PAN_SIDE_RIGHT, 90}, {PAN_BACK_RIGHT, 150}},
    {PAN_FRONT_LEFT, PAN_FRONT_RIGHT, PAN_FRONT_CENTER, PAN_LFE, PAN_SIDE_LEFT, PAN_SIDE_RIGHT, PAN_BACK_LEFT, PAN_BACK_RIGHT}, 8};

const Layout& LayoutOf(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: return kMono;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: return kQuad;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return k51;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return k61;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return k71;
    // Stereo formats arrive here too, along with anything not listed above.
    default: return kStereo;
    }
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Length(const float* v) { return static_cast<float>(std::sqrt(double(Dot(v, v)))); }

float PowF(float base, float exponent) { return static_cast<float>(std::pow(double(base), double(exponent))); }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Distance attenuation by the source's own model.
float Attenuation(ALenum model, float dist, float ref, float max, float rolloff)
{
    // With ref 2, rolloff 1 and d 8, q is 8 and the gain 0.25. A ref or q that is not positive
    // gives full gain instead of a division by zero or a negative gain.
    auto inverse = [&](float d) {
        const float q = (d - ref) * rolloff + ref;
        return ref > 0.0f && q > 0.0f ? ref / q : 1.0f;
    };
    // Distance is capped at max but not raised to ref, so the unclamped model gives more than 1
    // closer than ref when rolloff is positive. With ref 1, max 11 and rolloff 1, a distance of 6
    // gives 0.5.
    auto linear = [&](float d) {
        if (max == ref) return 1.0f;
        return 1.0f - (std::fmin(d, max) - ref) * rolloff / (max - ref);
    };
    auto exponent = [&](float d) { return d > 0.0f && ref > 0.0f ? PowF(d / ref, -rolloff) : 1.0f; };
    auto clamp = [&](float d) { return std::fmin(std::fmax(d, ref), max); };
    // Falls from 1 at ref to 0 at max, so the scaled models end in silence at max. With ref 1, max
    // 10 and d 5.5 it is 0.5 to the power 0.55, about 0.68. It needs ref below max and d already
    // clamped between them, or the base could be negative.
    auto fade = [&](float d) { return PowF((max - d) / (max - ref), d / max); };

    switch (model) {
    case AL_INVERSE_DISTANCE: return inverse(dist);
    case AL_INVERSE_DISTANCE_CLAMPED: return ref > max ? 1.0f : inverse(clamp(dist));
    case AL_LINEAR_DISTANCE: return linear(dist);
    case AL_LINEAR_DISTANCE_CLAMPED: return ref > max ? 1.0f : linear(clamp(dist));
    case AL_EXPONENT_DISTANCE: return exponent(dist);
    case AL_EXPONENT_DISTANCE_CLAMPED: return ref > max ? 1.0f : exponent(clamp(dist));
    case AL_INVERSE_DISTANCE_SCALED: {
        if (ref >= max || ref <= 0.0f) return 1.0f;
        const float d = clamp(dist);
        const float q = (d - ref) * rolloff + ref;
        return q > 0.0f ? fade(d) * ref / q : 1.0f;
    }
    case AL_EXPONENT_DISTANCE_SCALED: {
        if (ref >= max || ref <= 0.0f) return 1.0f;
        const float d = clamp(dist);
        return fade(d) * PowF(d / ref, -rolloff);
    }
    default: return 1.0f;
    }
}

} // namespace

// A zero vector is left as it is, so a source exactly at the listener yields a zero direction and
// not NaNs. Squaring in double keeps large float components from overflowing.
void Vec3_Normalise(float* v)
{
    const double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (len == 0.0) return;
    v[0] = static_cast<float>(v[0] / len);
    v[1] = static_cast<float>(v[1] / len);
    v[2] = static_cast<float>(v[2] / len);
}

// Maps a direction to a table row by its share of |forward| + |right|, which avoids an arctangent
// for each source. Forward 1 and right -1 give k = 64, and the negative right turns that into 448,
// halfway between left and ahead. A zero vector gives row 0.
int Panning_LutIndex(float forward, float right)
{
    const float s = std::fabs(forward) + std::fabs(right);
    int k = s > 0.0f ? static_cast<int>(128.0f * std::fabs(right) / s + 0.5f) : 0;
    if (forward < 0.0f) k = 256 - k;
    if (right < 0.0f) k = 512 - k;
    // A tiny negative right with k at 0 produces 512, which must wrap to row 0.
    return ((k % PAN_LUT_SIZE) + PAN_LUT_SIZE) % PAN_LUT_SIZE;
}

void Panning_Init(ALCdevice* device)
{
    const Layout& layout = LayoutOf(device->outputFormat);
    device->outputChannels = layout.channels;
    std::memset(device->speakerToChannel, 0, sizeof device->speakerToChannel);
    for (int i = 0; i < layout.panned; ++i) device->speakerToChannel[i] = layout.speakers[i].channel;
    // The LFE has no angle, so it takes the output slot after the panned speakers.
    if (layout.panned < layout.channels) device->speakerToChannel[layout.panned] = PAN_LFE;

    // An existing table is refilled in place, so calling this again for the device does not
    // allocate twice.
    if (!device->panningTable) {
        device->panningTable = static_cast<float(*)[AL_MAX_CHANNELS]>(MemoryManager::Alloc(
            sizeof(float) * AL_MAX_CHANNELS * PAN_LUT_SIZE, "Files/Sound/ZODevoRA/ZODevoRA_Panning", __LINE__, true));
        if (!device->panningTable) return;
    }
    float (*table)[AL_MAX_CHANNELS] = device->panningTable;
    const int n = layout.panned;
    float a[8];
    int s[8];
    for (int i = 0; i < n; ++i) {
        a[i] = static_cast<float>(layout.speakers[i].degrees) * kPi / 180.0f;
        s[i] = layout.speakers[i].channel;
    }
    for (int k = 0; k < PAN_LUT_SIZE; ++k) {
        float* entry = table[k];
        std::memset(entry, 0, sizeof(float) * AL_MAX_CHANNELS);
        if (n == 1) {
            entry[s[0]] = 1.0f;
            continue;
        }
        float theta;
        // Recovers the angle of row k in radians, from -pi up to just below pi. Row 64 gives
        // atan(1), 45 degrees; row 448 gives 45 - 90 = -45 degrees. Each divisor stays above zero
        // because its branch ends before the next multiple of 128.
        if (k < 128) theta = std::atan(float(k) / float(128 - k));
        else if (k < 256) theta = std::atan(float(k - 128) / float(256 - k)) + kHalfPi;
        else if (k < 384) theta = std::atan(float(k - 256) / float(384 - k)) - kPi;
        else theta = std::atan(float(k - 384) / float(512 - k)) - kHalfPi;
        bool placed = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (a[i] <= theta && theta < a[i + 1]) {
                // t runs from 0 at the left speaker of the pair to a quarter turn at the right
                // one, so the squares of the two weights sum to 1.
                const float t = (theta - a[i]) * kHalfPi / (a[i + 1] - a[i]);
                entry[s[i]] = static_cast<float>(std::cos(double(t)));
                entry[s[i + 1]] = static_cast<float>(std::sin(double(t)));
                placed = true;
                break;
            }
        }
        // No ascending pair holds the angle, so it lies in the gap behind the listener, between
        // the last speaker and the first. Adding a full turn makes that gap continuous: in stereo,
        // -180 becomes 180, t is 45 degrees and both speakers get about 0.707.
        if (!placed) {
            const float th = theta < a[0] ? theta + kTwoPi : theta;
            const float t = (th - a[n - 1]) * kHalfPi / (a[0] + kTwoPi - a[n - 1]);
            entry[s[n - 1]] = static_cast<float>(std::cos(double(t)));
            entry[s[0]] = static_cast<float>(std::sin(double(t)));
        }
    }
    // The table is indexed by internal channel, not output position, so reordering the outputs
    // leaves its weights valid.
    if (layout.orderCount > 0) {
        for (int i = 0; i < layout.orderCount; ++i) device->speakerToChannel[i] = layout.order[i];
    }
}

void Panning_Free(ALCdevice* device)
{
    MemoryManager::Free(device->panningTable);
    device->panningTable = nullptr;
}

void Mixer_CalcSourceParams(const ALsource* src, const ALCcontext* ctx, const ALCdevice* device, float gain,
                            ALsourceParams* out, bool panning)
{
    const float ref = src->referenceDistance, max = src->maxDistance, rolloff = src->rolloffFactor;
    const float c = ctx->speedOfSound;
    const float D = src->dopplerFactor * ctx->dopplerFactor;

    // Listener space.
    float p[3], dir[3], vs[3], vl[3];
    // A relative source is already in listener space, and its listener velocity counts as zero.
    if (src->relative) {
        std::memcpy(p, src->position, sizeof p);
        std::memcpy(dir, src->direction, sizeof dir);
        std::memcpy(vs, src->velocity, sizeof vs);
        vl[0] = vl[1] = vl[2] = 0.0f;
    } else {
        float at[3], up[3], right[3];
        std::memcpy(at, ctx->listenerAt, sizeof at);
        std::memcpy(up, ctx->listenerUp, sizeof up);
        Vec3_Normalise(at);
        Vec3_Normalise(up);
        right[0] = at[1] * up[2] - at[2] * up[1];
        right[1] = at[2] * up[0] - at[0] * up[2];
        right[2] = at[0] * up[1] - at[1] * up[0];
        Vec3_Normalise(right);
        auto turn = [&](const float* v, float* o) {
            o[0] = Dot(right, v);
            o[1] = Dot(up, v);
            // Ahead is negative z in listener space, which is why the panning below passes -p[2]
            // as forward.
            o[2] = -Dot(at, v);
        };
        const float d[3] = {src->position[0] - ctx->listenerPosition[0], src->position[1] - ctx->listenerPosition[1],
                            src->position[2] - ctx->listenerPosition[2]};
        turn(d, p);
        turn(src->direction, dir);
        turn(src->velocity, vs);
        turn(ctx->listenerVelocity, vl);
    }
    float toListener[3] = {-p[0], -p[1], -p[2]};
    Vec3_Normalise(toListener);
    Vec3_Normalise(dir);
    const float dist = Length(p);

    float A = Attenuation(src->distanceModel, dist, ref, max, rolloff) * gain;

    // Cone.
    const float cosine = Clamp(Dot(toListener, dir), -1.0f, 1.0f);
    const float angle = static_cast<float>(std::acos(double(cosine))) * 180.0f / kPi;
    const float inner = src->coneInnerAngle, outer = src->coneOuterAngle, og = src->coneOuterGain;
    float W = 1.0f;
    // With inner 30, outer 90 and outer gain 0.2, an angle of 60 is halfway through the fade and
    // gives W = 0.6.
    if (angle >= inner && angle <= outer) {
        // Equal angles leave no fade zone: the boundary itself counts as inside the inner cone.
        W = outer > inner ? (angle - inner) / (outer - inner) * (og - 1.0f) + 1.0f : 1.0f;
    } else if (angle > outer) {
        W = (og - 1.0f) + 1.0f;
    }
    float G = W * A;
    if (G > src->maxGain) G = src->maxGain;
    // Tested after the maximum, so the minimum wins if the two conflict. The listener gain comes
    // later and can still take the result below it.
    if (G < src->minGain) G = src->minGain;
    if (!(G == G)) G = 0.0f;        // a NaN from degenerate settings never reaches the mix
    G *= ctx->listenerGain;

    std::memset(out->gains, 0, sizeof out->gains);
    const int outCh = device->outputChannels < AL_MAX_CHANNELS ? device->outputChannels : AL_MAX_CHANNELS;
    // Such a source skips Doppler and panning, but distance and cone have already shaped G.
    if (src->nonPositional) {
        out->pitchRatio = 1.0f;
        for (int i = 0; i < outCh; ++i) out->gains[i] = G;
        return;
    }

    // Doppler.
    if (D == 0.0f) {
        out->pitchRatio = 1.0f;
    } else {
        const float SS = c * ctx->dopplerVelocity;
        const float limit = SS / D;
        // Keeps a speed that reaches the limit from making the divisor below zero: at the limit it
        // becomes limit - 1, which leaves a divisor of D.
        auto clampV = [&](float v) { return v >= limit ? limit - 1.0f : (v <= -limit ? 1.0f - limit : v); };
        const float vls = clampV(Dot(toListener, vl));
        const float vss = clampV(Dot(toListener, vs));
        // Both speeds are measured along the line from source to listener, so an approaching
        // source raises the ratio. With SS 340, D 1, a still listener and a source closing at 34,
        // it is 340 / 306, about 1.11.
        out->pitchRatio = (SS - D * vls) / (SS - D * vss);
    }

    // Panning.
    const float len = std::fmax(dist, ref);
    if (len > 0.0f) {
        p[0] /= len;
        p[2] /= len;
    }
    const int k = Panning_LutIndex(-p[2], p[0]);
    const float dirGain = static_cast<float>(std::sqrt(double(p[0] * p[0] + p[2] * p[2])));
    const float ambient = (1.0f - dirGain) / static_cast<float>(std::sqrt(double(outCh > 0 ? outCh : 1)));
    for (int i = 0; i < outCh; ++i) {
        const int ch = device->speakerToChannel[i];
        // The table holds no weight for the LFE, so it takes the full level, as does every output
        // when panning is off or the table is absent.
        if (ch == PAN_LFE || !panning || !device->panningTable) out->gains[i] = G;
        else out->gains[i] = (dirGain * device->panningTable[k][ch] + ambient) * G;
    }
}
