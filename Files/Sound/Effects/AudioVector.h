// Four-lane float and integer vectors for the mixer's and the effects' inner loops.
//
// These are the compiler's vector extensions (SSE2 on x86-64, NEON on ARM, scalar code where the
// target has neither), so the loops vectorise at the release build's -O2, where the compiler
// leaves loops of unknown length scalar. Each lane operation is the scalar IEEE operation on
// that lane, in the same order as the scalar loop it replaces, so a vector loop gives that loop's
// results bit for bit; a loop keeps its scalar form for the frames left over after the last
// whole vector.
#pragma once

#include <cstdint>
#include <cstring>

typedef float AudioV4f __attribute__((vector_size(16)));
typedef int32_t AudioV4i __attribute__((vector_size(16)));

inline AudioV4f AudioV4f_Load(const float* p)
{
    AudioV4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void AudioV4f_Store(float* p, AudioV4f v) { std::memcpy(p, &v, sizeof v); }

inline AudioV4f AudioV4f_Splat(float x) { return AudioV4f{x, x, x, x}; }

// dest[i] += src[i] for i < n.
inline void Audio_AddInto(float* __restrict dest, const float* __restrict src, int64_t n)
{
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) AudioV4f_Store(dest + i, AudioV4f_Load(dest + i) + AudioV4f_Load(src + i));
    for (; i < n; ++i) dest[i] += src[i];
}

// x[i] *= g for i < n.
inline void Audio_Scale(float* __restrict x, float g, int64_t n)
{
    const AudioV4f gv = AudioV4f_Splat(g);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) AudioV4f_Store(x + i, AudioV4f_Load(x + i) * gv);
    for (; i < n; ++i) x[i] *= g;
}
