// The draw pipeline: vertex fetch, vertex programs, primitive assembly, clipping, rasterisation,
// pixel programs, depth-stencil and blending.
//
// Conventions (those of the hardware interface the device layer was written for):
//   - Clip-space input; after the divide by w, x and y in -1..1 map onto the viewport with +y at the
//     top row; z in 0..1 maps onto MinDepth..MaxDepth. Pixel centres sit at .5.
//   - Triangles: vertex positions snap to 1/256 pixel; a pixel is covered when its centre is inside
//     all three edges, or on an edge that is a top or a left edge (top-left fill rule), so triangles
//     sharing an edge never draw a pixel twice and never leave a gap. Clockwise on screen is the
//     front face unless the rasteriser state says otherwise.
//   - Attributes are perspective-correct; depth is linear in screen space.
//   - Lines cover the pixels whose centres their major axis passes, the last one excluded; points
//     cover the one pixel whose area holds them.
//   - The pixel program's colour is quantised to 8 bits per channel; blending is then exact integer
//     arithmetic (x / 255 rounded to nearest), so every result is reproducible bit for bit.
//
// Speed: rows are walked as spans (each edge bounds the row by one division, no per-pixel edge
// tests); two triangles forming an axis-aligned rectangle with w = 1 and no depth or stencil work are
// drawn as a rectangle: texel columns and rows come from tables (point or bilinear) or, for 1:1 and
// doubled point sampling, straight from the texel row; shading and normal blending then run on 4
// pixels per step (8 where the processor has 256-bit integer vectors). Every vector form does the
// scalar arithmetic exactly, so the bytes never depend on the processor.
#include "Compat/Graphics/Gfx_Device.h"
#include "Compat/Graphics/Gfx_GL.h"
#include "Compat/Graphics/Gfx_Raster.h"
#include "Compat/Graphics/Gfx_UserShaders.h"
#include "Compat/System/System.h"

#include "Platform/MemoryManager_JobPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// ---- Small helpers -----------------------------------------------------------------------------
inline int Load32(const uint8_t* p) {
    int v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether the 24 bytes at a and at b are alike.
inline bool Equal24(const uint8_t* a, const uint8_t* b) {
    uint64_t x[3], y[3];
    std::memcpy(x, a, 24);
    std::memcpy(y, b, 24);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
}

inline uint32_t Div255(uint32_t x) { return (x + 127) / 255; }

// round(x / 255) for x <= 65025 on two 8-bit lanes held 16 bits apart.
inline uint32_t Div255Lanes(uint32_t x) {
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Channel-wise product of two colours, each channel rounded (t * c / 255).
inline uint32_t Modulate(uint32_t t, uint32_t c) {
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) out |= Div255(((t >> sh) & 0xFF) * ((c >> sh) & 0xFF)) << sh;
    return out;
}

// Branch-free: alpha 255 gives s and alpha 0 gives d exactly, so no early outs are needed (they
// would mispredict on pixel art, where opaque and clear texels alternate).
inline uint32_t BlendNormal(uint32_t s, uint32_t d) {
    const uint32_t a = s >> 24, ia = 255 - a;
    const uint32_t rb = Div255Lanes((s & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * ia);
    const uint32_t ag = Div255Lanes(((s >> 8) & 0x00FF00FFu) * a + ((d >> 8) & 0x00FF00FFu) * ia);
    return rb | (ag << 8);
}

#if defined(__SSE2__)
// Four pixels at a time, bit for bit the same arithmetic as the scalar forms.
inline __m128i Div255x8(__m128i x) {   // eight 16-bit lanes, each <= 65025
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}
inline __m128i AlphaWords(__m128i px16) {   // broadcast word 3 (and 7) of each pixel
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
}
#endif

// dst[i] = normal-blend(modulate(src[i], colour), dst[i]); `white` skips the modulation;
// `blend` false copies.
#if defined(__x86_64__)
// The same arithmetic eight pixels at a time where the processor has 256-bit integer vectors.
__attribute__((target("avx2"))) inline __m256i Div255x16(__m256i x) {
    x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}
__attribute__((target("avx2"))) inline __m256i AlphaWords16(__m256i p) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, 0xFF), 0xFF);
}
// Eight pixels: dst[k] = normal-blend(modulate(s[k], colour), dst[k]) (`blend` false: a copy).
// With `white` texels, eight opaque ones are stored as they are and eight clear ones leave the
// destination alone: the arithmetic gives exactly those results, so only the work is skipped.
struct Shade8Consts {
    __m256i zero, c16, k255, alpha;
};
__attribute__((target("avx2"))) inline Shade8Consts MakeShade8(uint32_t colour) {
    const __m256i zero = _mm256_setzero_si256();
    return {zero, _mm256_unpacklo_epi8(_mm256_set1_epi32(int(colour)), zero), _mm256_set1_epi16(255),
            _mm256_set1_epi32(int(0xFF000000u))};
}
// `kTail`: only the lanes of `lanes` (all bits set) are read and written.
template <bool kTail = false>
__attribute__((target("avx2"))) inline void Shade8(uint32_t* dst, __m256i s, const Shade8Consts& k, bool white, bool blend,
                                                   __m256i lanes = __m256i{}) {
    if (white && blend) {
        // Every texel opaque or clear (pixel art): the blend gives the texel or keeps the pixel.
        const __m256i a = _mm256_and_si256(s, k.alpha);
        const __m256i opaque = _mm256_cmpeq_epi32(a, k.alpha);
        const int opaqueLanes = _mm256_movemask_ps(_mm256_castsi256_ps(opaque));
        const int clearLanes = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, k.zero)));
        if ((opaqueLanes | clearLanes) == 0xFF) {
            if (opaqueLanes == 0) return;   // all clear
            if (kTail) {   // lanes past the tail read as clear
                _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), _mm256_and_si256(opaque, lanes), s);
            } else if (opaqueLanes == 0xFF) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), s);
            } else {
                const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(d, s, opaque));
            }
            return;
        }
    }
    if (white && !blend) {   // a copy: unpacking and packing again gives the texels back
        if (kTail) _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), lanes, s);
        else _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), s);
        return;
    }
    __m256i slo = _mm256_unpacklo_epi8(s, k.zero), shi = _mm256_unpackhi_epi8(s, k.zero);
    if (!white) {
        slo = Div255x16(_mm256_mullo_epi16(slo, k.c16));
        shi = Div255x16(_mm256_mullo_epi16(shi, k.c16));
    }
    if (blend) {
        const __m256i d = kTail ? _mm256_maskload_epi32(reinterpret_cast<const int*>(dst), lanes)
                                : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
        const __m256i dlo = _mm256_unpacklo_epi8(d, k.zero), dhi = _mm256_unpackhi_epi8(d, k.zero);
        const __m256i alo = AlphaWords16(slo), ahi = AlphaWords16(shi);
        slo = Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(slo, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(k.k255, alo))));
        shi = Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(shi, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(k.k255, ahi))));
    }
    if (kTail) _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), lanes, _mm256_packus_epi16(slo, shi));
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_packus_epi16(slo, shi));
}
// The first n < 8 pixels, texels[0..n), through the same eight-pixel arithmetic.
__attribute__((target("avx2"))) inline void Shade8Tail(uint32_t* dst, const uint32_t* texels, int n, const Shade8Consts& k,
                                                       bool white, bool blend) {
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    Shade8<true>(dst, _mm256_maskload_epi32(reinterpret_cast<const int*>(texels), lanes), k, white, blend, lanes);
}

// Where a span's texels come from: src[idx[i]] (gathered), src[i], or src[i / 2] (each texel twice,
// the zoomed pixel-art case).
enum class SpanSource { Gather, Direct, Double };

// `dst2` non-null: a second row drawn from the same texels (a magnified row's repeat), which
// shares the texel fetches and, for blocks opaque or clear throughout, the tests.
template <SpanSource kSource>
__attribute__((target("avx2"))) inline void ShadeSpanAvx2(uint32_t* dst, const uint32_t* src, const int* idx, int n,
                                                          const Shade8Consts& k, bool white, bool blend,
                                                          uint32_t* dst2 = nullptr) {
    const __m256i dup = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i s;
        if constexpr (kSource == SpanSource::Gather)
            s = _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx + i)), 4);
        else if constexpr (kSource == SpanSource::Direct)
            s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        else
            s = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i / 2))), dup);
        if (!dst2) {
            Shade8(dst + i, s, k, white, blend);
            continue;
        }
        if (white && blend) {
            const __m256i a = _mm256_and_si256(s, k.alpha);
            if (_mm256_testz_si256(a, a)) continue;   // all clear: both rows stay
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, k.alpha)) == -1) {   // all opaque
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst2 + i), s);
                continue;
            }
        }
        Shade8(dst + i, s, k, white, blend);
        if (blend) Shade8(dst2 + i, s, k, white, blend);
        else _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst2 + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i)));
    }
    if (i == n) return;
    for (uint32_t* d : {dst, dst2}) {
        if (!d) continue;
        if constexpr (kSource == SpanSource::Direct) {
            Shade8Tail(d + i, src + i, n - i, k, white, blend);
        } else {
            alignas(32) uint32_t tail[8] = {};
            for (int t = 0; t < n - i; ++t) tail[t] = kSource == SpanSource::Gather ? src[idx[i + t]] : src[(i + t) / 2];
            Shade8Tail(d + i, tail, n - i, k, white, blend);
        }
    }
}

// `idx` non-null: the source pixels are src[idx[i]] (gathered), else src[i]. The whole span.
__attribute__((target("avx2"))) void ShadeSpan8(uint32_t* dst, const uint32_t* src, const int* idx, int n, uint32_t colour,
                                               bool white, bool blend) {
    const Shade8Consts k = MakeShade8(colour);
    if (idx) ShadeSpanAvx2<SpanSource::Gather>(dst, src, idx, n, k, white, blend);
    else ShadeSpanAvx2<SpanSource::Direct>(dst, src, nullptr, n, k, white, blend);
}

// The rows and the columns of a rectangle: texel first + ((i + phase) >> shift) when `table` is
// null (1:1 or doubled), else table[i * stride].
struct TexelAxis {
    const int* table = nullptr;
    int stride = 1;
    int first = 0, shift = 0, phase = 0;
    int operator[](int i) const { return table ? table[size_t(i) * size_t(stride)] : first + ((i + phase) >> shift); }
    // The same axis from entry n on.
    TexelAxis From(int n) const {
        TexelAxis a = *this;
        if (a.table) {
            a.table += size_t(n) * size_t(stride);
        } else {
            const int p = phase + n;
            a.first += p >> shift;
            a.phase = p - ((p >> shift) << shift);
        }
        return a;
    }
};

// A whole point-sampled rectangle.
template <SpanSource kSource>
__attribute__((target("avx2"))) void ShadeRectAvx2(uint32_t* dst, size_t dstPitch, const uint32_t* tex, size_t texPitch,
                                                   const TexelAxis& rows, const TexelAxis& cols, int nx, int ny,
                                                   const Shade8Consts& k, bool white, bool blend) {
    // A doubled axis starting on a texel's second pixel: that pixel alone, then whole pairs.
    const int lead = kSource == SpanSource::Double ? cols.phase : 0;
    // Small rectangles (sprites) touch a few pixels of many rows: asking for every row's first and
    // last line at once lets the memory system fetch them together.
    if (blend && ny <= 64 && nx <= 64)
        for (int j = 0; j < ny; ++j) {
            _mm_prefetch(reinterpret_cast<const char*>(dst + size_t(j) * dstPitch), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(dst + size_t(j) * dstPitch + size_t(nx - 1)), _MM_HINT_T0);
        }
    for (int j = 0; j < ny;) {
        const int r = rows[j];
        const uint32_t* row = tex + size_t(r) * texPitch;
        // Two rows from one texel row (magnified) go together.
        uint32_t* second = j + 1 < ny && rows[j + 1] == r ? dst + dstPitch : nullptr;
        if (lead) {
            Shade8Tail(dst, row + cols.first, 1, k, white, blend);
            if (second) Shade8Tail(second, row + cols.first, 1, k, white, blend);
        }
        ShadeSpanAvx2<kSource>(dst + lead, row + cols.first + lead, cols.table, nx - lead, k, white, blend,
                               second ? second + lead : nullptr);
        const int step = second ? 2 : 1;
        j += step;
        dst += size_t(step) * dstPitch;
    }
}
// An unscaled white sprite eight pixels wide under the normal blend, `ny` rows: when every
// texel is opaque or clear (pixel art), each row is the texel where opaque and the pixel where
// clear, which is what Shade8 gives; the texels are tested first, all rows at once, so the rows
// are then one select each with no test between them. False (nothing written) when a texel is
// neither.
// `fetched`: the rows were asked for already. kRows, when not 0, is ny (then the loops are unrolled).
template <int kRows>
__attribute__((target("avx2"))) inline bool BinaryAlphaRowsN(uint32_t* dst, size_t dstPitch, const uint32_t* row,
                                                             size_t texPitch, int ny, bool fetched) {
    if (kRows) ny = kRows;
    // The pixels' rows (each in lines of its own, as a rule far apart) asked for at once, before
    // the texels are tested.
    for (int j = 0; !fetched && j < std::min(ny, 64); ++j) {
        const char* p = reinterpret_cast<const char*>(dst + size_t(j) * dstPitch);
        _mm_prefetch(p, _MM_HINT_T0);
        _mm_prefetch(p + 31, _MM_HINT_T0);
    }
    // Alpha a + 1 is 1 or 256 for clear and opaque texels and 2..255 for the others: its bits
    // 1..7 are set for those alone.
    __m256i partial = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
#pragma GCC unroll 8
    for (int j = 0; j < ny; ++j) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(j) * texPitch));
        partial = _mm256_or_si256(partial, _mm256_add_epi32(_mm256_srli_epi32(s, 24), one));
    }
    partial = _mm256_and_si256(partial, _mm256_set1_epi32(0xFE));
    if (!_mm256_testz_si256(partial, partial)) return false;
    // Every alpha 0 or 255: its top bit tells opaque texels, which the select takes.
#pragma GCC unroll 8
    for (int j = 0; j < ny; ++j, dst += dstPitch, row += texPitch) {
        const __m256 s = _mm256_loadu_ps(reinterpret_cast<const float*>(row));
        float* p = reinterpret_cast<float*>(dst);
        _mm256_storeu_ps(p, _mm256_blendv_ps(_mm256_loadu_ps(p), s, s));
    }
    return true;
}
// The common sprite of eight rows with its loops unrolled.
__attribute__((target("avx2"))) inline bool BinaryAlphaRows8(uint32_t* dst, size_t dstPitch, const uint32_t* row,
                                                             size_t texPitch, int ny, bool fetched = false) {
    return ny == 8 ? BinaryAlphaRowsN<8>(dst, dstPitch, row, texPitch, ny, fetched)
                   : BinaryAlphaRowsN<0>(dst, dstPitch, row, texPitch, ny, fetched);
}

__attribute__((target("avx2"))) void ShadeRect8(uint32_t* dst, size_t dstPitch, const uint32_t* tex, size_t texPitch,
                                                const TexelAxis& rows, const TexelAxis& cols, int nx, int ny,
                                                uint32_t colour, bool white, bool blend) {
    const Shade8Consts k = MakeShade8(colour);
    if (!cols.table && !cols.shift && !rows.table && !rows.shift) {
        // 1:1 both ways (sprites drawn unscaled): each row from the next texel row, none repeated.
        const uint32_t* row = tex + size_t(rows.first) * texPitch + size_t(cols.first);
        if (blend && ny <= 64 && nx <= 64)
            for (int j = 0; j < ny; ++j) {
                _mm_prefetch(reinterpret_cast<const char*>(dst + size_t(j) * dstPitch), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(dst + size_t(j) * dstPitch + size_t(nx - 1)), _MM_HINT_T0);
            }
        if (nx == 8) {   // the common sprite width: one step a row
            if (white && blend && BinaryAlphaRows8(dst, dstPitch, row, texPitch, ny)) return;
            for (int j = 0; j < ny; ++j, dst += dstPitch, row += texPitch)
                Shade8(dst, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), k, white, blend);
            return;
        }
        for (int j = 0; j < ny; ++j, dst += dstPitch, row += texPitch)
            ShadeSpanAvx2<SpanSource::Direct>(dst, row, nullptr, nx, k, white, blend);
        return;
    }
    if (cols.table) ShadeRectAvx2<SpanSource::Gather>(dst, dstPitch, tex, texPitch, rows, cols, nx, ny, k, white, blend);
    else if (cols.shift) ShadeRectAvx2<SpanSource::Double>(dst, dstPitch, tex, texPitch, rows, cols, nx, ny, k, white, blend);
    else ShadeRectAvx2<SpanSource::Direct>(dst, dstPitch, tex, texPitch, rows, cols, nx, ny, k, white, blend);
}
bool g_hasAvx2 = System_CpuHasAvx2();
#endif

void ShadeSpan(uint32_t* dst, const uint32_t* src, int n, uint32_t colour, bool white, bool blend) {
    int i = 0;
#if defined(__x86_64__)
    if (g_hasAvx2) {
        ShadeSpan8(dst, src, nullptr, n, colour, white, blend);
        return;
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), zero);
    const __m128i k255 = _mm_set1_epi16(255);
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
        if (!white) {
            slo = Div255x8(_mm_mullo_epi16(slo, c16));
            shi = Div255x8(_mm_mullo_epi16(shi, c16));
        }
        if (blend) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
            const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
            const __m128i alo = AlphaWords(slo), ahi = AlphaWords(shi);
            slo = Div255x8(_mm_add_epi16(_mm_mullo_epi16(slo, alo), _mm_mullo_epi16(dlo, _mm_sub_epi16(k255, alo))));
            shi = Div255x8(_mm_add_epi16(_mm_mullo_epi16(shi, ahi), _mm_mullo_epi16(dhi, _mm_sub_epi16(k255, ahi))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(slo, shi));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t c = white ? src[i] : Modulate(src[i], colour);
        dst[i] = blend ? BlendNormal(c, dst[i]) : c;
    }
}

inline int FloorToInt(float x) {
    if (!(x > -16777216.0f)) return -16777216;   // also NaN
    if (x > 16777216.0f) return 16777216;
    return int(std::floor(x));
}

// Round to nearest, ties to even (the default rounding of std::lrint), without a library call.
inline int64_t RoundToInt64(double x) {
#if defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(x));
#else
    return std::lrint(x);
#endif
}

inline int64_t FloorDiv(int64_t a, int64_t b) {   // b > 0
    int64_t q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    return q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }
inline int64_t Floor256(int64_t a) { return a >> 8; }   // arithmetic shift: floor division
inline int64_t Ceil256(int64_t a) { return -((-a) >> 8); }

inline bool Compare(uint32_t func, uint32_t a, uint32_t b) {
    switch (func) {
    case GFX_COMPARISON_NEVER: return false;
    case GFX_COMPARISON_LESS: return a < b;
    case GFX_COMPARISON_EQUAL: return a == b;
    case GFX_COMPARISON_LESS_EQUAL: return a <= b;
    case GFX_COMPARISON_GREATER: return a > b;
    case GFX_COMPARISON_NOT_EQUAL: return a != b;
    case GFX_COMPARISON_GREATER_EQUAL: return a >= b;
    default: return true;
    }
}

inline uint32_t StencilOp(uint32_t op, uint32_t s, uint32_t ref) {
    switch (op) {
    case GFX_STENCIL_OP_ZERO: return 0;
    case GFX_STENCIL_OP_REPLACE: return ref & 0xFF;
    case GFX_STENCIL_OP_INCR_SAT: return s < 255 ? s + 1 : 255;
    case GFX_STENCIL_OP_DECR_SAT: return s > 0 ? s - 1 : 0;
    case GFX_STENCIL_OP_INVERT: return ~s & 0xFF;
    case GFX_STENCIL_OP_INCR: return (s + 1) & 0xFF;
    case GFX_STENCIL_OP_DECR: return (s - 1) & 0xFF;
    default: return s;
    }
}

// ---- Sampling ----------------------------------------------------------------------------------
struct SamplerSetup {
    const GfxLevel* levels = nullptr;   // first level of the view, null = no texture (samples 0)
    int levelCount = 0;
    bool magLinear = true, minLinear = true, mipLinear = true;
    bool wrapU = false, wrapV = false;
    float bias = 0, minLod = 0, maxLod = GFX_FLOAT32_MAX;
    bool needLod = false;               // the filter or level depends on the level of detail
};

inline int Address(int i, int n, bool wrap) {
    if (wrap) {
        i %= n;
        return i < 0 ? i + n : i;
    }
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

inline float WrapCoord(float u, bool wrap) { return wrap ? u - std::floor(u) : u; }

inline uint32_t SamplePoint(const GfxLevel& l, float u, float v, bool wrapU, bool wrapV) {
    const int x = Address(FloorToInt(WrapCoord(u, wrapU) * float(l.width)), l.width, wrapU);
    const int y = Address(FloorToInt(WrapCoord(v, wrapV) * float(l.height)), l.height, wrapV);
    return l.texels[size_t(y) * size_t(l.width) + size_t(x)];
}

inline uint32_t Lerp2(uint32_t a, uint32_t b, uint32_t w) {   // w in 0..256, exact per channel
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// Texel position x = u * size - 0.5 split into a texel index and an 8-bit weight of the next one.
inline void LinearTap(float u, int n, bool wrap, int& i0, int& i1, uint32_t& w) {
    const float x = WrapCoord(u, wrap) * float(n) - 0.5f;
    const int fx = FloorToInt(x);
    w = uint32_t(std::min(255.0f, std::max(0.0f, (x - float(fx)) * 256.0f)));
    i0 = Address(fx, n, wrap);
    i1 = Address(fx + 1, n, wrap);
}

inline uint32_t SampleLinear(const GfxLevel& l, float u, float v, bool wrapU, bool wrapV) {
    int x0, x1, y0, y1;
    uint32_t wx, wy;
    LinearTap(u, l.width, wrapU, x0, x1, wx);
    LinearTap(v, l.height, wrapV, y0, y1, wy);
    const uint32_t* r0 = &l.texels[size_t(y0) * size_t(l.width)];
    const uint32_t* r1 = &l.texels[size_t(y1) * size_t(l.width)];
    return Lerp2(Lerp2(r0[x0], r0[x1], wx), Lerp2(r1[x0], r1[x1], wx), wy);
}

inline uint32_t SampleLevel(const SamplerSetup& s, int level, bool linear, float u, float v) {
    const GfxLevel& l = s.levels[level];
    return linear ? SampleLinear(l, u, v, s.wrapU, s.wrapV) : SamplePoint(l, u, v, s.wrapU, s.wrapV);
}

// lod: log2 of the texel footprint on level 0 (already biased and clamped).
uint32_t Sample(const SamplerSetup& s, float u, float v, float lod) {
    if (!s.levels) return 0;
    if (!s.needLod) return SampleLevel(s, 0, s.magLinear, u, v);
    if (!(lod > 0.0f)) return SampleLevel(s, 0, s.magLinear, u, v);
    const int last = s.levelCount - 1;
    if (!s.mipLinear || last == 0) {
        const int level = std::min(last, FloorToInt(lod + 0.5f));
        return SampleLevel(s, level, s.minLinear, u, v);
    }
    const int l0 = std::min(last, FloorToInt(lod));
    const int l1 = std::min(last, l0 + 1);
    const uint32_t w = uint32_t(std::min(255.0f, (lod - float(FloorToInt(lod))) * 256.0f));
    const uint32_t a = SampleLevel(s, l0, s.minLinear, u, v);
    if (l1 == l0 || w == 0) return a;
    return Lerp2(a, SampleLevel(s, l1, s.minLinear, u, v), w);
}

inline float ComputeLod(const SamplerSetup& s, float dudx, float dvdx, float dudy, float dvdy) {
    const float w = float(s.levels[0].width), h = float(s.levels[0].height);
    const float ax = dudx * w, bx = dvdx * h, ay = dudy * w, by = dvdy * h;
    const float rho2 = std::max(ax * ax + bx * bx, ay * ay + by * by);
    float lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) : -100.0f;
    lod += s.bias;
    if (lod < s.minLod) lod = s.minLod;
    if (lod > s.maxLod) lod = s.maxLod;
    return lod;
}

// ---- Draw set-up -------------------------------------------------------------------------------
enum class BlendMode { Copy, Normal, Generic, NoColour };

struct Setup {
    // Targets.
    uint32_t* colour = nullptr;
    int colourPitch = 0;
    uint32_t* depth = nullptr;
    int depthPitch = 0;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;   // pixel rectangle drawn, exclusive end
    // The rows of the whole draw: a band of it (clipY0..clipY1) lays rectangles' texel rows out
    // from these, so that a band draws each of its rows exactly as the whole draw does.
    int fullY0 = 0, fullY1 = 0;
    // Viewport.
    float vpX = 0, vpY = 0, vpW = 0, vpH = 0, vpMinZ = 0, vpMaxZ = 1;
    float guard = 1;   // clip-space x, y limit (in units of w) that keeps fixed point in range
    // Rasteriser.
    GfxCullMode cull = GFX_CULL_BACK;
    bool frontCCW = false;
    bool wireframe = false;
    // Programs.
    int vsProgram = 0;
    bool textured = false;
    GfxProgramConstants k;
    SamplerSetup sampler;
    // User programs (null: the built-in ones) with what they read.
    const GfxUserProgram* userVS = nullptr;
    const GfxUserProgram* userPS = nullptr;
    GfxUserContext vsContext, psContext;
    SamplerSetup samplers[GFX_SHADER_SLOTS];
    // Output merger.
    BlendMode blendMode = BlendMode::Copy;
    GfxRenderTargetBlendDesc blend;
    uint32_t blendFactor = 0;
    uint32_t writeMask = 0xFFFFFFFFu;   // bits of a texel the draw may change
    bool depthTest = false, depthWrite = false, stencil = false;
    uint32_t depthFunc = GFX_COMPARISON_LESS;
    uint32_t stencilRef = 0, stencilRead = 0xFF, stencilWrite = 0xFF;
    GfxDepthStencilOpDesc front, back;
    bool depthStencilWork() const { return depthTest || stencil; }
};

// Whether triangle t of a banded list (rows from its row bounds) lies wholly outside the band.
inline bool Outside(const int32_t* rows, uint32_t t, const Setup& st) {
    return rows[2 * t + 1] < st.clipY0 || rows[2 * t] >= st.clipY1;
}

uint32_t PackColour(const float c[4]) {
    uint32_t p = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = c[i];
        const uint32_t b = !(x > 0.0f) ? 0u : (x >= 1.0f ? 255u : uint32_t(RoundToInt64(double(x * 255.0f))));
        p |= b << (8 * i);
    }
    return p;
}

// Per-channel factor (0..255) of one blend factor code.
inline uint32_t Factor(uint32_t f, int ch, uint32_t s, uint32_t d, uint32_t k) {
    const uint32_t sc = (s >> (8 * ch)) & 0xFF, dc = (d >> (8 * ch)) & 0xFF;
    const uint32_t sa = s >> 24, da = d >> 24, kc = (k >> (8 * ch)) & 0xFF;
    switch (f) {
    case GFX_BLEND_ZERO: return 0;
    case GFX_BLEND_ONE: return 255;
    case GFX_BLEND_SRC_COLOR: return sc;
    case GFX_BLEND_INV_SRC_COLOR: return 255 - sc;
    case GFX_BLEND_SRC_ALPHA: return sa;
    case GFX_BLEND_INV_SRC_ALPHA: return 255 - sa;
    case GFX_BLEND_DEST_ALPHA: return da;
    case GFX_BLEND_INV_DEST_ALPHA: return 255 - da;
    case GFX_BLEND_DEST_COLOR: return dc;
    case GFX_BLEND_INV_DEST_COLOR: return 255 - dc;
    case GFX_BLEND_SRC_ALPHA_SAT: return ch == 3 ? 255 : std::min(sa, 255 - da);
    case GFX_BLEND_BLEND_FACTOR: return kc;
    case GFX_BLEND_INV_BLEND_FACTOR: return 255 - kc;
    default: return 0;
    }
}

inline uint32_t BlendChannel(uint32_t op, uint32_t s, uint32_t fs, uint32_t d, uint32_t fd) {
    switch (op) {
    case GFX_BLEND_OP_SUBTRACT: return s * fs > d * fd ? Div255(s * fs - d * fd) : 0;
    case GFX_BLEND_OP_REV_SUBTRACT: return d * fd > s * fs ? Div255(d * fd - s * fs) : 0;
    case GFX_BLEND_OP_MIN: return std::min(s, d);
    case GFX_BLEND_OP_MAX: return std::max(s, d);
    default: return std::min(255u, Div255(s * fs + d * fd));
    }
}

uint32_t BlendGeneric(const Setup& st, uint32_t s, uint32_t d) {
    const GfxRenderTargetBlendDesc& b = st.blend;
    uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch) {
        const bool alpha = ch == 3;
        const uint32_t fs = Factor(alpha ? b.SrcBlendAlpha : b.SrcBlend, ch, s, d, st.blendFactor);
        const uint32_t fd = Factor(alpha ? b.DestBlendAlpha : b.DestBlend, ch, s, d, st.blendFactor);
        out |= BlendChannel(alpha ? b.BlendOpAlpha : b.BlendOp, (s >> (8 * ch)) & 0xFF, fs, (d >> (8 * ch)) & 0xFF, fd)
               << (8 * ch);
    }
    return out;
}

inline void WriteColour(const Setup& st, uint32_t* dst, uint32_t c) {
    uint32_t out;
    switch (st.blendMode) {
    case BlendMode::NoColour: return;
    case BlendMode::Copy: out = c; break;
    case BlendMode::Normal: out = BlendNormal(c, *dst); break;
    default: out = BlendGeneric(st, c, *dst); break;
    }
    *dst = (*dst & ~st.writeMask) | (out & st.writeMask);
}

// Depth and stencil for one pixel; true when the colour is to be written.
inline bool DepthStencil(const Setup& st, uint32_t* ds, uint32_t z24, bool frontFace) {
    const uint32_t cur = *ds;
    uint32_t s = cur >> 24;
    const GfxDepthStencilOpDesc& f = frontFace ? st.front : st.back;
    bool pass = true;
    uint32_t next = cur;
    if (st.stencil && !Compare(f.StencilFunc, st.stencilRef & st.stencilRead, s & st.stencilRead)) {
        s = StencilOp(f.StencilFailOp, s, st.stencilRef);
        pass = false;
    } else {
        const bool depthPass = !st.depthTest || Compare(st.depthFunc, z24, cur & 0xFFFFFFu);
        if (st.stencil) s = StencilOp(depthPass ? f.StencilPassOp : f.StencilDepthFailOp, s, st.stencilRef);
        pass = depthPass;
        if (depthPass && st.depthWrite) next = (next & 0xFF000000u) | z24;
    }
    if (st.stencil) {
        const uint32_t old = cur >> 24;
        const uint32_t ns = (old & ~st.stencilWrite & 0xFF) | (s & st.stencilWrite);
        next = (next & 0x00FFFFFFu) | (ns << 24);
    }
    *ds = next;
    return pass;
}

// The pixel programs: colour (or texture x colour), fog, alpha test. False = discarded.
inline bool PixelProgram(const Setup& st, const float* v, float lod, uint32_t& out) {
    float c[4] = {v[0], v[1], v[2], v[3]};
    if (st.userPS) {
        if (!st.userPS->pixel(st.psContext, v, c)) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const float x = c[i];
            const uint32_t b = !(x > 0.0f) ? 0u : (x >= 255.0f ? 255u : uint32_t(x + 0.5f));
            out |= b << (8 * i);
        }
        return true;
    }
    if (st.textured) {
        const uint32_t t = Sample(st.sampler, v[4], v[5], lod);
        for (int i = 0; i < 4; ++i) c[i] = float((t >> (8 * i)) & 0xFF) * c[i] / 255.0f;
    }
    if (st.k.pmat.fogenable) {
        const float f = v[6];
        for (int i = 0; i < 3; ++i) c[i] = c[i] * (1.0f - f) + st.k.fogColour255[i] * f;
    }
    uint32_t p = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = c[i];
        const uint32_t b = !(x > 0.0f) ? 0u : (x >= 255.0f ? 255u : uint32_t(x + 0.5f));
        p |= b << (8 * i);
    }
    if (st.k.pmat.alphatestenable && int(p >> 24) <= st.k.alphaRef255) return false;
    out = p;
    return true;
}

// Shades and writes one pixel (lines, points and the general triangle path).
inline void Fragment(const Setup& st, int px, int py, const float* v, double z, float lod, bool frontFace) {
    uint32_t* ds = st.depth ? st.depth + size_t(py) * size_t(st.depthPitch) + size_t(px) : nullptr;
    const bool dsWork = ds && st.depthStencilWork();
    uint32_t c = 0;
    if (st.k.pmat.alphatestenable || st.userPS) {
        if (!PixelProgram(st, v, lod, c)) return;
        if (dsWork && !DepthStencil(st, ds, GfxDepthTo24(z), frontFace)) return;
    } else {
        if (dsWork && !DepthStencil(st, ds, GfxDepthTo24(z), frontFace)) return;
        if (st.colour && st.blendMode != BlendMode::NoColour) PixelProgram(st, v, lod, c);
    }
    if (st.colour) WriteColour(st, st.colour + size_t(py) * size_t(st.colourPitch) + size_t(px), c);
}

// ---- Screen-space vertices ---------------------------------------------------------------------
struct ScreenVertex {
    int64_t X = 0, Y = 0;   // 1/256 pixel
    float x = 0, y = 0;     // the snapped position in pixels
    double z = 0;
    float q = 1;            // 1 / w
    float v[GFX_VARYINGS];  // varyings (divided by w when perspective)
};

[[gnu::always_inline]] inline bool ToScreen(const Setup& st, const GfxVertexOut& in, ScreenVertex& out) {
    const float w = in.clip[3];
    if (!(w > 0.0f) || !std::isfinite(w)) return false;
    const float iw = w == 1.0f ? 1.0f : 1.0f / w;   // 2D: no division
    const float nx = in.clip[0] * iw, ny = in.clip[1] * iw, nz = in.clip[2] * iw;
    const float sx = st.vpX + (nx + 1.0f) * 0.5f * st.vpW;
    const float sy = st.vpY + (1.0f - ny) * 0.5f * st.vpH;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(nz) || std::fabs(sx) > 65536.0f ||
        std::fabs(sy) > 65536.0f)
        return false;
    out.X = RoundToInt64(double(sx) * 256.0);
    out.Y = RoundToInt64(double(sy) * 256.0);
    out.x = float(double(out.X) / 256.0);
    out.y = float(double(out.Y) / 256.0);
    out.z = double(st.vpMinZ) + double(nz) * double(st.vpMaxZ - st.vpMinZ);
    out.q = iw;
    std::memcpy(out.v, in.v, sizeof out.v);
    return true;
}

// ---- Clipping (homogeneous space) --------------------------------------------------------------
// Planes: z >= 0, z <= w, and |x|, |y| <= guard * w. Returns the distance (inside >= 0).
inline float PlaneDistance(const Setup& st, int plane, const GfxVertexOut& v) {
    switch (plane) {
    case 0: return v.clip[2];
    case 1: return v.clip[3] - v.clip[2];
    case 2: return st.guard * v.clip[3] - v.clip[0];
    case 3: return st.guard * v.clip[3] + v.clip[0];
    case 4: return st.guard * v.clip[3] - v.clip[1];
    default: return st.guard * v.clip[3] + v.clip[1];
    }
}

inline GfxVertexOut LerpVertex(const GfxVertexOut& a, const GfxVertexOut& b, float t) {
    GfxVertexOut r;
    for (int i = 0; i < 4; ++i) r.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
    for (int i = 0; i < GFX_VARYINGS; ++i) r.v[i] = a.v[i] + (b.v[i] - a.v[i]) * t;
    return r;
}

inline bool Inside(const Setup& st, const GfxVertexOut& v) {
    for (int p = 0; p < 6; ++p)
        if (!(PlaneDistance(st, p, v) >= 0.0f)) return false;
    return true;
}

// Clips a convex polygon in place; returns the new vertex count (0 when nothing is left).
int ClipPolygon(const Setup& st, GfxVertexOut* poly, int n) {
    GfxVertexOut tmp[12];
    for (int p = 0; p < 6 && n > 0; ++p) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const GfxVertexOut& a = poly[i];
            const GfxVertexOut& b = poly[(i + 1) % n];
            const float da = PlaneDistance(st, p, a), db = PlaneDistance(st, p, b);
            const bool ia = da >= 0.0f, ib = db >= 0.0f;
            if (ia && m < 12) tmp[m++] = a;
            if (ia != ib && m < 12 && std::isfinite(da) && std::isfinite(db)) tmp[m++] = LerpVertex(a, b, da / (da - db));
        }
        n = m;
        std::copy(tmp, tmp + m, poly);
    }
    return n;
}

// ---- Triangles ---------------------------------------------------------------------------------
struct Plane {
    float a0 = 0, dx = 0, dy = 0;   // value at the reference vertex, gradients per pixel
};

struct Rasterizer {
    const Setup& st;
    GfxRaster& scratch;

    void Triangle(const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c, bool perspective);
    void Line(const ScreenVertex& a, const ScreenVertex& b, bool perspective);
    void Point(const ScreenVertex& a);
};

void Rasterizer::Triangle(const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2, bool perspective) {
    int64_t area = (v1->X - v0->X) * (v2->Y - v0->Y) - (v2->X - v0->X) * (v1->Y - v0->Y);
    if (area == 0) return;
    const bool clockwise = area > 0;   // y grows downwards
    const bool front = st.frontCCW ? !clockwise : clockwise;
    if ((st.cull == GFX_CULL_BACK && !front) || (st.cull == GFX_CULL_FRONT && front)) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    if (st.wireframe) {
        Line(*v0, *v1, perspective);
        Line(*v1, *v2, perspective);
        Line(*v2, *v0, perspective);
        return;
    }
    const ScreenVertex* v[3] = {v0, v1, v2};

    // Pixel bounds: centres within the bounding box, within the clip rectangle.
    const int64_t minX = std::min({v0->X, v1->X, v2->X}), maxX = std::max({v0->X, v1->X, v2->X});
    const int64_t minY = std::min({v0->Y, v1->Y, v2->Y}), maxY = std::max({v0->Y, v1->Y, v2->Y});
    const int px0 = int(std::max<int64_t>(st.clipX0, Ceil256(minX - 128)));
    const int px1 = int(std::min<int64_t>(st.clipX1 - 1, Floor256(maxX - 128)));
    const int py0 = int(std::max<int64_t>(st.clipY0, Ceil256(minY - 128)));
    const int py1 = int(std::min<int64_t>(st.clipY1 - 1, Floor256(maxY - 128)));
    if (px0 > px1 || py0 > py1) return;

    // Edges: E(X, Y) = dx (Y - ay) - dy (X - ax) + bias >= 0 inside.
    int64_t edx[3], edy[3], eax[3], eay[3], ebias[3];
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex* a = v[i];
        const ScreenVertex* b = v[(i + 1) % 3];
        edx[i] = b->X - a->X;
        edy[i] = b->Y - a->Y;
        eax[i] = a->X;
        eay[i] = a->Y;
        const bool topLeft = edy[i] < 0 || (edy[i] == 0 && edx[i] > 0);
        ebias[i] = topLeft ? 0 : -1;
    }

    // Attribute planes relative to v0.
    const double det = double(area) / 65536.0;
    const double dx1 = v1->x - v0->x, dy1 = v1->y - v0->y, dx2 = v2->x - v0->x, dy2 = v2->y - v0->y;
    auto makePlane = [&](double a0, double a1, double a2) {
        const double d1 = a1 - a0, d2 = a2 - a0;
        Plane p;
        p.a0 = float(a0);
        p.dx = float((d1 * dy2 - d2 * dy1) / det);
        p.dy = float((d2 * dx1 - d1 * dx2) / det);
        return p;
    };
    Plane pv[GFX_VARYINGS];
    bool flat[GFX_VARYINGS];
    for (int i = 0; i < GFX_VARYINGS; ++i) {
        if (perspective)
            pv[i] = makePlane(double(v0->v[i]) * v0->q, double(v1->v[i]) * v1->q, double(v2->v[i]) * v2->q);
        else
            pv[i] = makePlane(v0->v[i], v1->v[i], v2->v[i]);
        flat[i] = !perspective && pv[i].dx == 0.0f && pv[i].dy == 0.0f;
    }
    const Plane pq = makePlane(v0->q, v1->q, v2->q);
    const double zdx = ((v1->z - v0->z) * dy2 - (v2->z - v0->z) * dy1) / det;
    const double zdy = ((v2->z - v0->z) * dx1 - (v1->z - v0->z) * dx2) / det;
    const bool needZ = st.depth && st.depthStencilWork();
    const bool needUV = st.textured || st.userPS;
    const bool needFog = st.k.pmat.fogenable != 0 || st.userPS;
    const bool needLod = st.textured && st.sampler.levels && st.sampler.needLod;
    float constLod = 0.0f;
    if (needLod && !perspective) constLod = ComputeLod(st.sampler, pv[4].dx, pv[5].dx, pv[4].dy, pv[5].dy);

    float vals[GFX_VARYINGS];
    for (int i = 0; i < GFX_VARYINGS; ++i) vals[i] = pv[i].a0;

    for (int py = py0; py <= py1; ++py) {
        const int64_t Y = int64_t(py) * 256 + 128;
        int64_t lo = px0, hi = px1;
        for (int e = 0; e < 3 && lo <= hi; ++e) {
            const int64_t C = edx[e] * (Y - eay[e]) - edy[e] * (128 - eax[e]) + ebias[e];
            if (edy[e] == 0) {
                if (C < 0) lo = hi + 1;
            } else if (edy[e] > 0) {
                hi = std::min(hi, FloorDiv(C, 256 * edy[e]));
            } else {
                lo = std::max(lo, CeilDiv(-C, -256 * edy[e]));
            }
        }
        if (lo > hi) continue;
        const float cy = float(py) + 0.5f - v0->y;
        const float cx0 = float(lo) + 0.5f - v0->x;
        float rowBase[GFX_VARYINGS];
        for (int i = 0; i < GFX_VARYINGS; ++i) rowBase[i] = pv[i].a0 + pv[i].dx * cx0 + pv[i].dy * cy;
        const float qBase = pq.a0 + pq.dx * cx0 + pq.dy * cy;
        const double zBase = v0->z + zdx * (double(lo) + 0.5 - double(v0->x)) + zdy * (double(py) + 0.5 - double(v0->y));
        for (int64_t px = lo; px <= hi; ++px) {
            const float fi = float(px - lo);
            float lod = constLod;
            if (perspective) {
                const float q = qBase + pq.dx * fi;
                const float w = 1.0f / q;
                for (int i = 0; i < 4; ++i) vals[i] = (rowBase[i] + pv[i].dx * fi) * w;
                if (needUV) {
                    vals[4] = (rowBase[4] + pv[4].dx * fi) * w;
                    vals[5] = (rowBase[5] + pv[5].dx * fi) * w;
                    if (needLod) {
                        const float dudx = (pv[4].dx - vals[4] * pq.dx) * w, dvdx = (pv[5].dx - vals[5] * pq.dx) * w;
                        const float dudy = (pv[4].dy - vals[4] * pq.dy) * w, dvdy = (pv[5].dy - vals[5] * pq.dy) * w;
                        lod = ComputeLod(st.sampler, dudx, dvdx, dudy, dvdy);
                    }
                }
                if (needFog) vals[6] = (rowBase[6] + pv[6].dx * fi) * w;
            } else {
                for (int i = 0; i < 4; ++i) vals[i] = flat[i] ? pv[i].a0 : rowBase[i] + pv[i].dx * fi;
                if (needUV) {
                    vals[4] = rowBase[4] + pv[4].dx * fi;
                    vals[5] = rowBase[5] + pv[5].dx * fi;
                }
                if (needFog) vals[6] = flat[6] ? pv[6].a0 : rowBase[6] + pv[6].dx * fi;
            }
            const double z = needZ ? zBase + zdx * double(fi) : 0.0;
            Fragment(st, int(px), py, vals, z, lod, front);
        }
    }
}

void Rasterizer::Line(const ScreenVertex& a, const ScreenVertex& b, bool perspective) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float len = xMajor ? dx : dy;
    if (len == 0.0f) return;
    // Centres c = i + 0.5 along the major axis from the start (inclusive) to the end (exclusive).
    const float s = xMajor ? a.x : a.y, e = xMajor ? b.x : b.y;
    int first, last;
    if (s < e) {
        first = FloorToInt(std::ceil(s - 0.5f));
        last = FloorToInt(std::ceil(e - 0.5f)) - 1;
    } else {
        first = FloorToInt(e - 0.5f) + 1;
        last = FloorToInt(s - 0.5f);
    }
    const int lim0 = xMajor ? st.clipX0 : st.clipY0, lim1 = xMajor ? st.clipX1 : st.clipY1;
    first = std::max(first, lim0);
    last = std::min(last, lim1 - 1);
    float vals[GFX_VARYINGS];
    for (int i = first; i <= last; ++i) {
        const float t = (float(i) + 0.5f - s) / len;
        const float minor = xMajor ? a.y + dy * t : a.x + dx * t;
        const int m = FloorToInt(minor);
        const int px = xMajor ? i : m, py = xMajor ? m : i;
        if (px < st.clipX0 || px >= st.clipX1 || py < st.clipY0 || py >= st.clipY1) continue;
        if (perspective) {
            const float q = a.q + (b.q - a.q) * t;
            for (int k = 0; k < GFX_VARYINGS; ++k) vals[k] = (a.v[k] * a.q + (b.v[k] * b.q - a.v[k] * a.q) * t) / q;
        } else {
            for (int k = 0; k < GFX_VARYINGS; ++k) vals[k] = a.v[k] + (b.v[k] - a.v[k]) * t;
        }
        Fragment(st, px, py, vals, a.z + (b.z - a.z) * double(t), 0.0f, true);
    }
}

void Rasterizer::Point(const ScreenVertex& a) {
    // The pixel whose centre lies in [x - 0.5, x + 0.5) on both axes.
    const int px = int(Ceil256(a.X - 256));
    const int py = int(Ceil256(a.Y - 256));
    if (px < st.clipX0 || px >= st.clipX1 || py < st.clipY0 || py >= st.clipY1) return;
    Fragment(st, px, py, a.v, a.z, 0.0f, true);
}

// ---- Quad fast path ----------------------------------------------------------------------------
// Texel indices of point sampling at coordinates start + step * i, written out[i * stride]:
// floor(coordinate * size), wrapped or clamped; branch-free so the loop vectorises. Non-finite and
// huge coordinates land on an edge texel.
void PointTable(float start, float step, int n, int size, bool wrap, int* out, int stride) {
    const float fsize = float(size);
    int tmp[256];
    for (int i0 = 0; i0 < n; i0 += 256) {
        const int m = std::min(256, n - i0);
        if (!wrap) {
            for (int i = 0; i < m; ++i) {
                const float c = start + step * float(i0 + i);
                const float x = std::min(fsize, std::max(-1.0f, c * fsize));   // NaN becomes -1
                const int t = int(x) - (float(int(x)) > x ? 1 : 0);
                tmp[i] = std::min(size - 1, std::max(0, t));
            }
        } else {
            for (int i = 0; i < m; ++i) {
                float c = start + step * float(i0 + i);
                c = std::min(8388608.0f, std::max(-8388608.0f, c));
                const int f = int(c) - (float(int(c)) > c ? 1 : 0);
                const float x = (c - float(f)) * fsize;   // fraction in [0, 1) times the size
                int t = int(x);
                t = t >= size ? t - size : t;
                tmp[i] = std::min(size - 1, std::max(0, t));
            }
        }
        for (int i = 0; i < m; ++i) out[size_t(i0 + i) * size_t(stride)] = tmp[i];
    }
}

// Point sampling at texel positions a + s * i (i < n) on an axis of `size` texels is 1:1 (s = 1) or
// doubled (s = 1/2) with every position well away from a texel boundary and inside the texture:
// then the texel of i is first + (i >> shift), the same as the table would give.
[[gnu::always_inline]] inline bool AnalyticAxis(float a, float s, int n, int size, TexelAxis& out) {
    if (!(s == 1.0f || s == 0.5f) || !(a >= 0.0f) || !(a < 8388608.0f)) return false;
    const int first = int(a);
    const float f = a - float(first);
    const int shift = s == 1.0f ? 0 : 1;
    if (!(f >= 0.01f && f <= (shift ? 0.49f : 0.99f))) return false;
    if (first + ((n - 1) >> shift) >= size) return false;
    out = TexelAxis{nullptr, 1, first, shift};
    return true;
}

// Two triangles that together form an axis-aligned rectangle, all six vertices at w = 1 with equal
// varyings except u along x and v along y, drawn with no depth or stencil work.
struct QuadFast {
    const Setup& st;
    GfxRaster& scratch;

    bool Try(const ScreenVertex* t0[3], const ScreenVertex* t1[3]);
    // The batcher's rectangle, corners in drawing order (its triangles sv0, sv1, sv2 and sv2, sv3,
    // sv0): the outcome of Try for those triangles.
    bool TryBatched(const ScreenVertex sv[4]);

private:
    bool Fill(const ScreenVertex* t0[3], const ScreenVertex* t1[3], const ScreenVertex* corner[4], const int64_t xs[2],
              const int64_t ys[2]);
};

// Colour and fog equal bit for bit (a -0 / +0 difference merely takes the general path).
inline bool SameFlat(const ScreenVertex& p, const ScreenVertex& q) {
    uint64_t a[2], b[2];
    uint32_t fa, fb;
    std::memcpy(a, p.v, 16);
    std::memcpy(b, q.v, 16);
    std::memcpy(&fa, &p.v[6], 4);
    std::memcpy(&fb, &q.v[6], 4);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (fa ^ fb)) == 0;
}

bool QuadFast::TryBatched(const ScreenVertex sv[4]) {
    const ScreenVertex* t0[3] = {&sv[0], &sv[1], &sv[2]};
    const ScreenVertex* t1[3] = {&sv[2], &sv[3], &sv[0]};
    // Axis-aligned with sv0-sv1 and sv2-sv3 horizontal, sv1-sv2 and sv3-sv0 vertical, and not
    // degenerate: each corner then lies on its own corner of the bounds, as Try would find.
    if (sv[0].Y != sv[1].Y || sv[2].Y != sv[3].Y || sv[1].X != sv[2].X || sv[3].X != sv[0].X || sv[0].X == sv[1].X ||
        sv[0].Y == sv[3].Y)
        return Try(t0, t1);
    if (st.wireframe || (st.depth && st.depthStencilWork())) return false;
    for (int k = 0; k < 4; ++k)
        if (sv[k].q != 1.0f || !SameFlat(sv[k], sv[0])) return false;
    const int right0 = sv[0].X > sv[1].X, bottom0 = sv[0].Y > sv[3].Y;   // where sv0 lies
    const int64_t xs[2] = {std::min(sv[0].X, sv[1].X), std::max(sv[0].X, sv[1].X)};
    const int64_t ys[2] = {std::min(sv[0].Y, sv[3].Y), std::max(sv[0].Y, sv[3].Y)};
    const ScreenVertex* corner[4];   // bit0 = right, bit1 = bottom
    corner[right0 | bottom0 << 1] = &sv[0];
    corner[(right0 ^ 1) | bottom0 << 1] = &sv[1];
    corner[(right0 ^ 1) | (bottom0 ^ 1) << 1] = &sv[2];
    corner[right0 | (bottom0 ^ 1) << 1] = &sv[3];
    return Fill(t0, t1, corner, xs, ys);
}

bool QuadFast::Try(const ScreenVertex* t0[3], const ScreenVertex* t1[3]) {
    if (st.wireframe || (st.depth && st.depthStencilWork())) return false;
    // The batcher's rectangles share two corners between their triangles (TL, TR, BR and BR, BL,
    // TL, the shared ones the same objects): four distinct vertices to test instead of six, with
    // the same outcome as the general test below.
    const bool sharedCorners = t1[0] == t0[2] && t1[2] == t0[0];
    const ScreenVertex* all[6] = {t0[0], t0[1], t0[2], t1[1], t1[0], t1[2]};
    const int distinct = sharedCorners ? 4 : 6;
    int64_t xs[2] = {all[0]->X, all[0]->X}, ys[2] = {all[0]->Y, all[0]->Y};
    for (int k = 0; k < distinct; ++k) {
        const ScreenVertex* p = all[k];
        if (p->q != 1.0f) return false;
        xs[0] = std::min(xs[0], p->X); xs[1] = std::max(xs[1], p->X);
        ys[0] = std::min(ys[0], p->Y); ys[1] = std::max(ys[1], p->Y);
        if (!SameFlat(*p, *all[0])) return false;
    }
    if (xs[0] == xs[1] || ys[0] == ys[1]) return false;
    const ScreenVertex* corner[4] = {nullptr, nullptr, nullptr, nullptr};   // bit0 = right, bit1 = bottom
    if (sharedCorners) {
        // Each of the four on a corner; the shared pair and the other pair on the diagonals, the
        // two triangles' third corners apart: then all four corners are distinct.
        int c[4];
        for (int k = 0; k < 4; ++k) {
            const ScreenVertex* p = all[k];
            if ((p->X != xs[0] && p->X != xs[1]) || (p->Y != ys[0] && p->Y != ys[1])) return false;
            c[k] = (p->X == xs[1] ? 1 : 0) | (p->Y == ys[1] ? 2 : 0);
        }
        if ((c[0] ^ c[2]) != 3 || (c[1] ^ c[3]) != 3 || c[1] == c[0] || c[1] == c[2]) return false;
        for (int k = 0; k < 4; ++k) corner[c[k]] = all[k];
    } else {
        // Every vertex on a corner; each triangle three distinct corners; shared pair on a diagonal.
        int mask0 = 0, mask1 = 0;
        for (int t = 0; t < 2; ++t) {
            for (int i = 0; i < 3; ++i) {
                const ScreenVertex* p = t ? t1[i] : t0[i];
                if ((p->X != xs[0] && p->X != xs[1]) || (p->Y != ys[0] && p->Y != ys[1])) return false;
                const int c = (p->X == xs[1] ? 1 : 0) | (p->Y == ys[1] ? 2 : 0);
                int& m = t ? mask1 : mask0;
                if (m & (1 << c)) return false;
                m |= 1 << c;
                if (corner[c] && (corner[c]->v[4] != p->v[4] || corner[c]->v[5] != p->v[5])) return false;
                corner[c] = p;
            }
        }
        if ((mask0 | mask1) != 15) return false;
        const int shared = mask0 & mask1;
        if (shared != (1 | 8) && shared != (2 | 4)) return false;
    }
    return Fill(t0, t1, corner, xs, ys);
}

bool QuadFast::Fill(const ScreenVertex* t0[3], const ScreenVertex* t1[3], const ScreenVertex* corner[4],
                    const int64_t xs[2], const int64_t ys[2]) {
    // Both triangles must survive culling.
    for (const ScreenVertex* const* t : {t0, t1}) {
        const int64_t area = (t[1]->X - t[0]->X) * (t[2]->Y - t[0]->Y) - (t[2]->X - t[0]->X) * (t[1]->Y - t[0]->Y);
        const bool front = st.frontCCW ? area < 0 : area > 0;
        if ((st.cull == GFX_CULL_BACK && !front) || (st.cull == GFX_CULL_FRONT && front)) return false;
    }
    // u may vary only along x and v only along y.
    if (st.textured) {
        if (corner[0]->v[4] != corner[2]->v[4] || corner[1]->v[4] != corner[3]->v[4]) return false;
        if (corner[0]->v[5] != corner[1]->v[5] || corner[2]->v[5] != corner[3]->v[5]) return false;
    }
    const SamplerSetup& smp = st.sampler;
    bool linear = false;
    if (st.textured && smp.levels) {
        const float fx = float(xs[1] - xs[0]) / 256.0f, fy = float(ys[1] - ys[0]) / 256.0f;
        const float dudx = (corner[1]->v[4] - corner[0]->v[4]) / fx, dvdy = (corner[2]->v[5] - corner[0]->v[5]) / fy;
        bool useMag = true;
        if (smp.needLod) {
            const float lod = ComputeLod(smp, dudx, 0.0f, 0.0f, dvdy);
            if (lod > 0.0f) {
                if (smp.levelCount > 1) return false;
                useMag = false;
            }
        }
        linear = useMag ? smp.magLinear : smp.minLinear;
    }

    // Pixels: centres in [left, right) x [top, bottom) of the snapped rectangle.
    const int px0 = int(std::max<int64_t>(st.clipX0, Ceil256(xs[0] - 128)));
    const int px1 = int(std::min<int64_t>(st.clipX1 - 1, Ceil256(xs[1] - 128) - 1));
    const int py0 = int(std::max<int64_t>(st.fullY0, Ceil256(ys[0] - 128)));
    const int py1 = int(std::min<int64_t>(st.fullY1 - 1, Ceil256(ys[1] - 128) - 1));
    if (px0 > px1 || py0 > py1) return true;   // handled: nothing visible
    const int j0 = std::max(0, st.clipY0 - py0), j1 = std::min(py1, st.clipY1 - 1) - py0 + 1;   // the band's rows
    if (j0 >= j1) return true;

    const ScreenVertex& c0 = *corner[0];
    uint32_t flatColour = 0;
    float fvals[GFX_VARYINGS];
    std::memcpy(fvals, c0.v, sizeof fvals);
    const bool white = c0.v[0] == 255.0f && c0.v[1] == 255.0f && c0.v[2] == 255.0f && c0.v[3] == 255.0f &&
                       !st.k.pmat.fogenable;
    const int nx = px1 - px0 + 1, ny = py1 - py0 + 1;
    std::vector<int>& cols = scratch.columns;
    std::vector<int>& rows = scratch.rows;
    bool fractional = false;
    bool analytic = false;
    TexelAxis colAxis, rowAxis;
    const GfxLevel* lv = (st.textured && smp.levels) ? &smp.levels[0] : nullptr;
    struct { bool pending; float ustart, ustep, vstart, vstep; } tables = {false, 0, 0, 0, 0};
    auto sizeTables = [&] {
        cols.resize(size_t(nx) * 3);
        rows.resize(size_t(ny) * 3);
        scratch.pointColumns.resize(size_t(nx));
    };
    auto buildTables = [&] {   // point tables, built only when a path needs them
        if (!tables.pending) return;
        tables.pending = false;
        sizeTables();
        PointTable(tables.ustart, tables.ustep, nx, lv->width, smp.wrapU, scratch.pointColumns.data(), 1);
        PointTable(tables.vstart, tables.vstep, ny, lv->height, smp.wrapV, rows.data(), 3);
        for (int i = 0; i < nx; ++i) cols[3 * i] = scratch.pointColumns[size_t(i)];
    };
    if (lv) {
        // Texel tables: point → index; linear → index, next index and weight (3 ints per entry).
        const float x0f = c0.x, y0f = c0.y;
        const float fxw = float(xs[1] - xs[0]) / 256.0f, fyh = float(ys[1] - ys[0]) / 256.0f;
        const float u0 = c0.v[4], du = corner[1]->v[4] - u0, v0 = c0.v[5], dv = corner[2]->v[5] - v0;
        // Coordinates step linearly from pixel centre to pixel centre.
        const float ustep = du / fxw, ustart = u0 + (float(px0) + 0.5f - x0f) * ustep;
        const float vstep = dv / fyh, vstart = v0 + (float(py0) + 0.5f - y0f) * vstep;
        if (linear) {
            sizeTables();
            for (int i = 0; i < nx; ++i) {
                uint32_t w;
                LinearTap(ustart + ustep * float(i), lv->width, smp.wrapU, cols[3 * i], cols[3 * i + 1], w);
                cols[3 * i + 2] = int(w);
                fractional |= w != 0;
            }
            for (int j = 0; j < ny; ++j) {
                uint32_t w;
                LinearTap(vstart + vstep * float(j), lv->height, smp.wrapV, rows[3 * j], rows[3 * j + 1], w);
                rows[3 * j + 2] = int(w);
                fractional |= w != 0;
            }
            if (!fractional)   // every centre on a texel centre: the same as point sampling
                for (int i = 0; i < nx; ++i) scratch.pointColumns[size_t(i)] = cols[3 * i];
        } else {
            const float fw = float(lv->width), fh = float(lv->height);
            analytic = AnalyticAxis(ustart * fw, ustep * fw, nx, lv->width, colAxis) &&
                       AnalyticAxis(vstart * fh, vstep * fh, ny, lv->height, rowAxis);
            tables = {true, ustart, ustep, vstart, vstep};
        }
    } else if (!PixelProgram(st, fvals, 0.0f, flatColour)) {
        return true;   // the whole quad fails the alpha test
    }
    const bool bilinear = linear && fractional;
    std::vector<int>& pointCols = scratch.pointColumns;
    uint32_t modulate = 0xFFFFFFFFu;   // white: every channel 255 / 255 = 1
    bool exactModulate = true;
    if (!white) {
        const float unit[4] = {c0.v[0] / 255.0f, c0.v[1] / 255.0f, c0.v[2] / 255.0f, c0.v[3] / 255.0f};
        modulate = PackColour(unit);
        exactModulate = c0.v[0] == float(modulate & 0xFF) && c0.v[1] == float((modulate >> 8) & 0xFF) &&
                        c0.v[2] == float((modulate >> 16) & 0xFF) && c0.v[3] == float(modulate >> 24);
    }
    const bool simpleShade = !st.k.pmat.fogenable && !st.k.pmat.alphatestenable && exactModulate;
    if (!st.colour || st.blendMode == BlendMode::NoColour) return true;

    const bool fullNormal = st.blendMode == BlendMode::Normal && st.writeMask == 0xFFFFFFFFu;
    const bool fullCopy = st.blendMode == BlendMode::Copy && st.writeMask == 0xFFFFFFFFu;
#if defined(__x86_64__)
    if (g_hasAvx2 && lv && !bilinear && simpleShade && (fullNormal || fullCopy)) {
        if (!analytic) {
            buildTables();
            rowAxis = TexelAxis{rows.data(), 3, 0, 0};
            colAxis = TexelAxis{pointCols.data(), 1, 0, 0};
            // Tables that step one texel per pixel, or one per two pixels (a zoom that is 2 only
            // to within rounding), read the texel row directly.
            const int* pc = pointCols.data();
            bool consecutive = true;
            for (int i = 1; consecutive && i < nx; ++i) consecutive = pc[i] == pc[i - 1] + 1;
            if (consecutive) {
                colAxis = TexelAxis{nullptr, 1, pc[0], 0, 0};
            } else if (nx >= 2 && pc[1] - pc[0] <= 1) {
                const int phase = pc[1] - pc[0];
                bool doubled = true;
                for (int i = 0; doubled && i < nx; ++i) doubled = pc[i] == pc[0] + ((i + phase) >> 1);
                if (doubled) colAxis = TexelAxis{nullptr, 1, pc[0], 1, phase};
            }
        }
        ShadeRect8(st.colour + size_t(py0 + j0) * size_t(st.colourPitch) + size_t(px0), size_t(st.colourPitch),
                   lv->texels.data(), size_t(lv->width), rowAxis.From(j0), colAxis, nx, j1 - j0, modulate, white,
                   fullNormal);
        return true;
    }
#endif
    buildTables();
    bool consecutive = lv != nullptr && !bilinear;
    for (int i = 1; consecutive && i < nx; ++i) consecutive = cols[3 * i] == cols[3 * (i - 1)] + 1;
    uint32_t gathered[256];
    for (int j = j0; j < j1; ++j) {
        uint32_t* dst = st.colour + size_t(py0 + j) * size_t(st.colourPitch) + size_t(px0);
        if (!lv) {
            if (st.blendMode == BlendMode::Copy && st.writeMask == 0xFFFFFFFFu) {
                std::fill(dst, dst + nx, flatColour);
            } else {
                for (int i = 0; i < nx; ++i) WriteColour(st, dst + i, flatColour);
            }
            continue;
        }
        const uint32_t* row0 = &lv->texels[size_t(rows[3 * j]) * size_t(lv->width)];
        const uint32_t* row1 = bilinear ? &lv->texels[size_t(rows[3 * j + 1]) * size_t(lv->width)] : row0;
        const uint32_t wy = bilinear ? uint32_t(rows[3 * j + 2]) : 0;
        const bool fastNormal = st.blendMode == BlendMode::Normal && st.writeMask == 0xFFFFFFFFu;
        const bool fastCopy = st.blendMode == BlendMode::Copy && st.writeMask == 0xFFFFFFFFu;
        if (simpleShade && (fastNormal || fastCopy)) {
            // Gather a chunk of texels, then shade and blend it four pixels at a time.
#if defined(__x86_64__)
            if (g_hasAvx2 && !bilinear && !consecutive) {
                ShadeSpan8(dst, row0, pointCols.data(), nx, modulate, white, fastNormal);
                continue;
            }
#endif
            for (int i0 = 0; i0 < nx; i0 += 256) {
                const int m = std::min(256, nx - i0);
                uint32_t* texels = gathered;
                const uint32_t* src = texels;
                // Magnified rows repeat the row above: its texels are still gathered.
                const bool reuse = nx <= 256 && j > j0 && !bilinear && rows[3 * j] == rows[3 * (j - 1)];
                if (!bilinear && consecutive) {
                    src = row0 + cols[3 * i0];
                } else if (reuse) {
                } else if (!bilinear) {
                    for (int i = 0; i < m; ++i) texels[i] = row0[cols[3 * (i0 + i)]];
                } else {
                    for (int i = 0; i < m; ++i) {
                        const int a = cols[3 * (i0 + i)], b = cols[3 * (i0 + i) + 1];
                        const uint32_t wx = uint32_t(cols[3 * (i0 + i) + 2]);
                        texels[i] = Lerp2(Lerp2(row0[a], row0[b], wx), Lerp2(row1[a], row1[b], wx), wy);
                    }
                }
                ShadeSpan(dst + i0, src, m, modulate, white, fastNormal);
            }
            continue;
        }
        for (int i = 0; i < nx; ++i) {
            uint32_t t;
            if (bilinear) {
                const int a = cols[3 * i], b = cols[3 * i + 1];
                const uint32_t wx = uint32_t(cols[3 * i + 2]);
                t = Lerp2(Lerp2(row0[a], row0[b], wx), Lerp2(row1[a], row1[b], wx), wy);
            } else {
                t = row0[cols[3 * i]];
            }
            uint32_t c;
            if (simpleShade) {
                c = white ? t : Modulate(t, modulate);
            } else {
                // Fog or alpha test: run the pixel program on the fetched texel.
                float cc[4];
                for (int k = 0; k < 4; ++k) cc[k] = float((t >> (8 * k)) & 0xFF) * fvals[k] / 255.0f;
                if (st.k.pmat.fogenable)
                    for (int k = 0; k < 3; ++k) cc[k] = cc[k] * (1.0f - fvals[6]) + st.k.fogColour255[k] * fvals[6];
                c = 0;
                for (int k = 0; k < 4; ++k) {
                    const float x = cc[k];
                    c |= (!(x > 0.0f) ? 0u : (x >= 255.0f ? 255u : uint32_t(x + 0.5f))) << (8 * k);
                }
                if (st.k.pmat.alphatestenable && int(c >> 24) <= st.k.alphaRef255) continue;
            }
            if (fastNormal) dst[i] = BlendNormal(c, dst[i]);
            else WriteColour(st, dst + i, c);
        }
    }
    return true;
}

// ---- Vertex fetch ------------------------------------------------------------------------------
// The built-in 2D vertex program without lighting and fog on one default-format vertex (texture
// coordinates, colour bytes, position): the transform (row vector p x M) and copies.
inline void Plain2DVertex(const uint8_t* base, const float* M, GfxVertexOut& o) {
    float uv[2], p[3];
    std::memcpy(uv, base, 8);
    std::memcpy(p, base + 12, 12);
#if defined(__SSE2__)
    // Lane c of each step is the scalar p0 * M[c] + p1 * M[4 + c] + p2 * M[8 + c] + M[12 + c],
    // evaluated in the same order.
    __m128 clip = _mm_mul_ps(_mm_set1_ps(p[0]), _mm_loadu_ps(M));
    clip = _mm_add_ps(clip, _mm_mul_ps(_mm_set1_ps(p[1]), _mm_loadu_ps(M + 4)));
    clip = _mm_add_ps(clip, _mm_mul_ps(_mm_set1_ps(p[2]), _mm_loadu_ps(M + 8)));
    _mm_storeu_ps(o.clip, _mm_add_ps(clip, _mm_loadu_ps(M + 12)));
    int rgba;
    std::memcpy(&rgba, base + 8, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i c32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(rgba), zero), zero);
    _mm_storeu_ps(o.v, _mm_cvtepi32_ps(c32));
#else
    for (int c = 0; c < 4; ++c) o.clip[c] = p[0] * M[c] + p[1] * M[4 + c] + p[2] * M[8 + c] + M[12 + c];
    for (int c = 0; c < 4; ++c) o.v[c] = float(base[8 + c]);
#endif
    o.v[4] = uv[0];
    o.v[5] = uv[1];
    o.v[6] = 0.0f;
}

// The four corners of the batcher's rectangle at b (vertices 0, 1, 2 and 4) through the built-in
// 2D program and onto the screen: what Plain2DVertex, the depth and w tests of the rectangle path
// and ToScreen give for each, computed for the four at once (each lane the scalar arithmetic in
// its order). False when a corner fails those tests. The rectangle's six vertices are in the buffer.
#if defined(__x86_64__)
// The snapped screen positions and clip depths of the four corners vtx[0..3] (see BatchedCorners);
// false when a corner fails those tests.
// The transform's and the viewport's values each in all four lanes, made once a draw.
struct PositionConsts {
    __m128 m[16];
    __m128 vpX, vpY, vpW, vpH;
    PositionConsts(const Setup& st, const float* M) {
        for (int i = 0; i < 16; ++i) m[i] = _mm_set1_ps(M[i]);
        vpX = _mm_set1_ps(st.vpX);
        vpY = _mm_set1_ps(st.vpY);
        vpW = _mm_set1_ps(st.vpW);
        vpH = _mm_set1_ps(st.vpH);
    }
};

[[gnu::always_inline]] inline bool BatchedPositions(const PositionConsts& pc, const uint8_t* const vtx[4], int32_t X[4], int32_t Y[4],
                             float z[4]) {
    // Positions x, y, z (and the next four bytes, within the vertex that follows) of the four,
    // transposed into one vector per coordinate.
    __m128 px = _mm_loadu_ps(reinterpret_cast<const float*>(vtx[0] + 12));
    __m128 py = _mm_loadu_ps(reinterpret_cast<const float*>(vtx[1] + 12));
    __m128 pz = _mm_loadu_ps(reinterpret_cast<const float*>(vtx[2] + 12));
    __m128 pw = _mm_loadu_ps(reinterpret_cast<const float*>(vtx[3] + 12));
    _MM_TRANSPOSE4_PS(px, py, pz, pw);
    const auto row = [&](int c) {
        __m128 v = _mm_mul_ps(px, pc.m[c]);
        v = _mm_add_ps(v, _mm_mul_ps(py, pc.m[4 + c]));
        v = _mm_add_ps(v, _mm_mul_ps(pz, pc.m[8 + c]));
        return _mm_add_ps(v, pc.m[12 + c]);
    };
    const __m128 clip[4] = {row(0), row(1), row(2), row(3)};
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), limit = _mm_set1_ps(65536.0f);
    // w = 1 (so no division) and depth inside 0..1; NaN fails every comparison.
    __m128 ok = _mm_and_ps(_mm_cmpeq_ps(clip[3], one),
                           _mm_and_ps(_mm_cmpge_ps(clip[2], _mm_setzero_ps()), _mm_cmple_ps(clip[2], one)));
    const __m128 sx = _mm_add_ps(pc.vpX, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(clip[0], one), half), pc.vpW));
    const __m128 sy = _mm_add_ps(pc.vpY, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, clip[1]), half), pc.vpH));
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmple_ps(_mm_and_ps(sx, absMask), limit), _mm_cmple_ps(_mm_and_ps(sy, absMask), limit)));
    if (_mm_movemask_ps(ok) != 15) return false;
    // |s| <= 65536: s * 256 fits 32 bits, and the snapped position (24 bits at most) is exact as a float.
    // The product by 256 is exact in single precision as in double, so rounding it to an integer
    // (to nearest even, as the double route does) gives the same snapped position.
    const __m128 k256 = _mm_set1_ps(256.0f);
    const __m128i xi = _mm_cvtps_epi32(_mm_mul_ps(sx, k256));
    const __m128i yi = _mm_cvtps_epi32(_mm_mul_ps(sy, k256));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X), xi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Y), yi);
    _mm_storeu_ps(z, clip[2]);
    return true;
}
#endif

#if !defined(__x86_64__)
struct PositionConsts {
    PositionConsts(const Setup&, const float*) {}
};
#endif

inline bool BatchedCorners(const Setup& st, const uint8_t* b, size_t stride, const float* M, const PositionConsts& pc,
                           ScreenVertex sv[4]) {
    const uint8_t* vtx[4] = {b, b + stride, b + 2 * stride, b + 4 * stride};
#if defined(__x86_64__)
    (void)M;
    int32_t X[4], Y[4];
    float z[4];
    if (!BatchedPositions(pc, vtx, X, Y, z)) return false;
    for (int k = 0; k < 4; ++k) {
        ScreenVertex& o = sv[k];
        o.X = X[k];
        o.Y = Y[k];
        o.x = float(double(X[k]) / 256.0);
        o.y = float(double(Y[k]) / 256.0);
        o.z = double(st.vpMinZ) + double(z[k]) * double(st.vpMaxZ - st.vpMinZ);
        o.q = 1.0f;
        int rgba;
        std::memcpy(&rgba, vtx[k] + 8, 4);
        const __m128i c32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(rgba), _mm_setzero_si128()), _mm_setzero_si128());
        _mm_storeu_ps(o.v, _mm_cvtepi32_ps(c32));
        std::memcpy(&o.v[4], vtx[k], 8);
        o.v[6] = 0.0f;
    }
    return true;
#else
    GfxVertexOut o[4];
    for (int k = 0; k < 4; ++k) {
        Plain2DVertex(vtx[k], M, o[k]);
        if (!(o[k].clip[3] == 1.0f && o[k].clip[2] >= 0.0f && o[k].clip[2] <= 1.0f)) return false;
    }
    for (int k = 0; k < 4; ++k)
        if (!ToScreen(st, o[k], sv[k])) return false;
    return true;
#endif
}

#if defined(__x86_64__)
// True when every batcher's rectangle of the draw may go through LeanRect: point sampling of one
// level with the built-in 2D program, no fog, alpha test, depth or stencil work, and all channels
// written by a normal blend or a copy, on the 256-bit spans.
bool LeanRectsApply(const Setup& st) {
    const SamplerSetup& smp = st.sampler;
    return g_hasAvx2 && st.textured && smp.levels && !smp.needLod && !smp.magLinear && !st.wireframe &&
           !(st.depth && st.depthStencilWork()) && !st.k.pmat.fogenable && !st.k.pmat.alphatestenable && st.colour &&
           st.writeMask == 0xFFFFFFFFu && (st.blendMode == BlendMode::Normal || st.blendMode == BlendMode::Copy);
}

// The draw's values the lean route reads for every rectangle, taken once a draw (as wide integers
// and pointers, which the pixels written cannot alias, they stay in registers across a run).
struct LeanConsts {
    int64_t clipX0 = 0, clipX1 = 0, fullY0 = 0, fullY1 = 0;   // the last column and row, inclusive
    int64_t clipY0 = 0, clipY1 = 0;
    int64_t texW = 0, texH = 0;
    float fw = 0, fh = 0;
    const uint32_t* texels = nullptr;
    uint32_t* colour = nullptr;
    size_t pitch = 0;
    bool cull = false, blend = false;
    LeanConsts() = default;
    explicit LeanConsts(const Setup& st)
        : clipX0(st.clipX0), clipX1(int64_t(st.clipX1) - 1), fullY0(st.fullY0), fullY1(int64_t(st.fullY1) - 1),
          clipY0(st.clipY0), clipY1(int64_t(st.clipY1) - 1), colour(st.colour), pitch(size_t(st.colourPitch)),
          cull(st.cull == GFX_CULL_BACK || st.cull == GFX_CULL_FRONT), blend(st.blendMode == BlendMode::Normal) {
        if (!st.sampler.levels) return;
        const GfxLevel& lv = st.sampler.levels[0];
        texW = lv.width;
        texH = lv.height;
        fw = float(lv.width);
        fh = float(lv.height);
        texels = lv.texels.data();
    }
};

// Asks for the lines of `rows` rows of nx pixels from dst (kRows, when not 0, is rows: then the
// loop is unrolled).
template <int kRows>
[[gnu::always_inline]] inline void AskRows(const uint32_t* dst, size_t pitch, int nx, int rows) {
    if (kRows) rows = kRows;
    const char* r = reinterpret_cast<const char*>(dst);
    const size_t last = size_t(nx - 1) * 4, step = pitch * 4;
#pragma GCC unroll 8
    for (int j = 0; j < rows; ++j, r += step) {
        _mm_prefetch(r, _MM_HINT_T0);
        _mm_prefetch(r + last, _MM_HINT_T0);
    }
}

// Equal24 on 128-bit lanes.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) bool Equal24x(const uint8_t* a, const uint8_t* b) {
    const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const __m128i y = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 16)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 16)));
    const __m128i d = _mm_or_si128(x, y);
    return _mm_testz_si128(d, d);
}

// What drawing one of the batcher's rectangles on the lean route takes, worked out from its bytes
// before the rectangle ahead of it is drawn (so that its rows are fetched meanwhile).
struct LeanPlan {
    uint32_t* dst;           // its first pixel in the band
    int nx, rows;            // pixels a row, rows in the band
    TexelAxis cols, texRows; // texel rows from the band's first
    uint32_t modulate;
    bool white;
    bool pixelArt;           // white, eight pixels wide and unscaled: BinaryAlphaRows8 may draw it
};

// The batcher's rectangle at b (vertices 0, 1, 2 and 4 its corners) under LeanRectsApply: what
// BatchedCorners, QuadFast::TryBatched and QuadFast::Fill give for it, the same tests and the same
// arithmetic in the same order, computed from the corners' bytes without the screen vertices.
// 2 planned (p filled, its rows asked for), 1 drawn (nothing of it is visible), 0 not drawable
// as a rectangle, -2 a case for the general rectangle route (sheared or magnified by other than
// 1 or 2 on some axis, or a colour that does not modulate exactly). Reads no texel or pixel.
// (Compiled for the 256-bit processors it runs on alone; their three-operand forms of the same
// arithmetic give the same results.)
[[gnu::always_inline]] inline __attribute__((target("avx2"))) int PlanLeanRect(const Setup& st, const LeanConsts& k,
                                                                               const uint8_t* b, size_t stride,
                                                                               const PositionConsts& pc, LeanPlan& p) {
    const uint8_t* vtx[4] = {b, b + stride, b + 2 * stride, b + 4 * stride};
    int32_t X[4], Y[4];
    float z[4];
    if (!BatchedPositions(pc, vtx, X, Y, z)) return 0;
    // An axis-aligned rectangle: vertices 0 and 1 on one row, 2 and 3 on the other, 1 and 2 on one
    // column, 3 and 0 on the other, and neither side of no length.
    const __m128i xv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(X));
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Y));
    const __m128i sides = _mm_and_si128(_mm_cmpeq_epi32(yv, _mm_shuffle_epi32(yv, 0xB1)),
                                        _mm_cmpeq_epi32(xv, _mm_shuffle_epi32(xv, 0x1B)));
    if (_mm_movemask_ps(_mm_castsi128_ps(sides)) != 15 || X[0] == X[1] || Y[0] == Y[3]) return -2;
    // The colour bytes are the colour varyings exactly (fog is 0 throughout): all four alike.
    const __m128i rgba = _mm_set_epi32(Load32(vtx[3] + 8), Load32(vtx[2] + 8), Load32(vtx[1] + 8), Load32(vtx[0] + 8));
    const uint32_t colour = uint32_t(_mm_cvtsi128_si32(rgba));
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(rgba, _mm_set1_epi32(int(colour))))) != 15) return 0;
    const bool right0 = X[0] > X[1], bottom0 = Y[0] > Y[3];
    const int64_t xs[2] = {std::min(X[0], X[1]), std::max(X[0], X[1])};
    const int64_t ys[2] = {std::min(Y[0], Y[3]), std::max(Y[0], Y[3])};
    // Both triangles (0, 1, 2 and 2, 3, 0) must survive culling.
    if (k.cull) {
        const auto area = [&](int a, int b, int c) {
            return (int64_t(X[b]) - X[a]) * (int64_t(Y[c]) - Y[a]) - (int64_t(X[c]) - X[a]) * (int64_t(Y[b]) - Y[a]);
        };
        for (const int64_t a : {area(0, 1, 2), area(2, 3, 0)}) {
            const bool front = st.frontCCW ? a < 0 : a > 0;
            if ((st.cull == GFX_CULL_BACK && !front) || (st.cull == GFX_CULL_FRONT && front)) return 0;
        }
    }
    // Texture coordinates: u alike down each side (vertices 0 and 3, 1 and 2), v alike along top
    // and bottom (0 and 1, 2 and 3); a coordinate that is not a number fails.
    const __m128 uv01 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(vtx[0]))),
                                     reinterpret_cast<const __m64*>(vtx[1]));
    const __m128 uv23 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(vtx[2]))),
                                     reinterpret_cast<const __m64*>(vtx[3]));
    const __m128 us = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(2, 0, 2, 0));   // u0 u1 u2 u3
    const __m128 vs = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(3, 1, 3, 1));   // v0 v1 v2 v3
    const __m128 alike = _mm_and_ps(_mm_cmpeq_ps(us, _mm_shuffle_ps(us, us, 0x1B)), _mm_cmpeq_ps(vs, _mm_shuffle_ps(vs, vs, 0xB1)));
    if (_mm_movemask_ps(alike) != 15) return 0;
    const float u0s = _mm_cvtss_f32(us), u1s = _mm_cvtss_f32(_mm_shuffle_ps(us, us, 1));
    const float v0s = _mm_cvtss_f32(vs), v2s = _mm_cvtss_f32(_mm_shuffle_ps(vs, vs, 2));
    const int px0 = int(std::max<int64_t>(k.clipX0, Ceil256(xs[0] - 128)));
    const int px1 = int(std::min<int64_t>(k.clipX1, Ceil256(xs[1] - 128) - 1));
    const int py0 = int(std::max<int64_t>(k.fullY0, Ceil256(ys[0] - 128)));
    const int py1 = int(std::min<int64_t>(k.fullY1, Ceil256(ys[1] - 128) - 1));
    if (px0 > px1 || py0 > py1) return 1;   // nothing visible
    const bool white = colour == 0xFFFFFFFFu;
    const int nx = px1 - px0 + 1, ny = py1 - py0 + 1;
    // The top-left corner's position and coordinates (the vertex there: 0, or the one across from
    // it in x when 0 is on the right, in y when 0 is at the bottom).
    const float x0f = float(double(xs[0]) / 256.0), y0f = float(double(ys[0]) / 256.0);
    const float fxw = float(xs[1] - xs[0]) / 256.0f, fyh = float(ys[1] - ys[0]) / 256.0f;
    const float u0 = right0 ? u1s : u0s, du = (right0 ? u0s : u1s) - u0;
    const float v0 = bottom0 ? v2s : v0s, dv = (bottom0 ? v0s : v2s) - v0;
    const float ustep = du / fxw, ustart = u0 + (float(px0) + 0.5f - x0f) * ustep;
    const float vstep = dv / fyh, vstart = v0 + (float(py0) + 0.5f - y0f) * vstep;
    TexelAxis colAxis, rowAxis;
    if (!AnalyticAxis(ustart * k.fw, ustep * k.fw, nx, int(k.texW), colAxis) ||
        !AnalyticAxis(vstart * k.fh, vstep * k.fh, ny, int(k.texH), rowAxis))
        return -2;
    uint32_t modulate = 0xFFFFFFFFu;
    if (!white) {
        float c[4];
        for (int i = 0; i < 4; ++i) c[i] = float((colour >> (8 * i)) & 0xFF);
        const float unit[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
        modulate = PackColour(unit);
        for (int i = 0; i < 4; ++i)
            if (c[i] != float((modulate >> (8 * i)) & 0xFF)) return -2;
    }
    const int j0 = int(std::max<int64_t>(0, k.clipY0 - py0)), j1 = int(std::min<int64_t>(py1, k.clipY1) - py0 + 1);   // the band's rows
    if (j0 >= j1) return 1;
    p.dst = k.colour + size_t(py0 + j0) * k.pitch + size_t(px0);
    p.nx = nx;
    p.rows = j1 - j0;
    p.cols = colAxis;
    p.texRows = j0 ? rowAxis.From(j0) : rowAxis;
    p.modulate = modulate;
    p.white = white;
    p.pixelArt = white && nx == 8 && !colAxis.shift && !rowAxis.shift;
    // Its rows, each in lines of its own as a rule, asked for at once.
    if (p.rows <= 64 && nx <= 64) {
        if (p.rows == 8) AskRows<8>(p.dst, k.pitch, nx, 8);
        else AskRows<0>(p.dst, k.pitch, nx, p.rows);
    }
    return 2;
}

// Draws a planned rectangle.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void DrawLeanRect(const LeanConsts& k, const LeanPlan& p) {
    if (p.pixelArt && k.blend) {
        // The unscaled pixel-art sprite: its rows straight from the texel rows.
        const uint32_t* row = k.texels + size_t(p.texRows.first) * size_t(k.texW) + size_t(p.cols.first);
        if (BinaryAlphaRows8(p.dst, k.pitch, row, size_t(k.texW), p.rows, p.rows <= 64)) return;
    }
    ShadeRect8(p.dst, k.pitch, k.texels, size_t(k.texW), p.texRows, p.cols, p.nx, p.rows, p.modulate, p.white, k.blend);
}

// One of the batcher's rectangles on the lean route: 1 drawn, else PlanLeanRect's verdict.
__attribute__((target("avx2"))) int LeanRect(const Setup& st, const LeanConsts& k, const uint8_t* b, size_t stride,
                                             const PositionConsts& pc) {
    LeanPlan p;
    const int r = PlanLeanRect(st, k, b, stride, pc, p);
    if (r != 2) return r;
    DrawLeanRect(k, p);
    return 1;
}

// The batcher's rectangles (TL, TR, BR, BR, BL, TL) of the six-vertex units first .. (first + n) at
// b, drawn on the lean route one after another for as long as each is of that pattern and drawable
// there; each one's set-up is worked out (and its rows asked for) before the one ahead of it is
// drawn. Returns the units drawn; `verdict` is then LeanRect's for the next unit (-1 when it is
// not of the pattern), unless all n were drawn.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) int PlanLeanUnit(const Setup& st, const LeanConsts& k,
                                                                               const uint8_t* at, size_t stride,
                                                                               const PositionConsts& pc, LeanPlan& p) {
    if (!Equal24x(at + 3 * stride, at + 2 * stride) || !Equal24x(at + 5 * stride, at)) return -1;
    return PlanLeanRect(st, k, at, stride, pc, p);
}
__attribute__((target("avx2"))) uint32_t LeanRects(const Setup& st, const LeanConsts& consts, const uint8_t* b, size_t stride,
                                                   uint32_t n, const PositionConsts& pc, int& verdict) {
    const LeanConsts k = consts;   // a copy of its own, which no pixel written can alias
    const size_t unit = 6 * stride;
    LeanPlan plans[2];
    uint32_t u = 0;
    int r = n ? PlanLeanUnit(st, k, b, stride, pc, plans[0]) : 1;
    while (u < n) {
        if (r == 2) {
            // The next one's set-up first, then this one drawn.
            const int next = u + 1 < n ? PlanLeanUnit(st, k, b + (u + 1) * unit, stride, pc, plans[(u + 1) & 1]) : 1;
            DrawLeanRect(k, plans[u & 1]);
            r = next;
        } else if (r == 1) {
            r = u + 1 < n ? PlanLeanUnit(st, k, b + (u + 1) * unit, stride, pc, plans[(u + 1) & 1]) : 1;
        } else {
            break;
        }
        ++u;
    }
    verdict = r;
    return u;
}
#endif

inline void FetchFloats(const uint8_t* base, size_t avail, const GfxFetch& f, float* out, int want, float fill3) {
    for (int i = 0; i < want; ++i) out[i] = (i == 3) ? fill3 : 0.0f;
    if (f.offset < 0) return;
    int n = 0;
    switch (f.format) {
    case GFX_FORMAT_R32_FLOAT: n = 1; break;
    case GFX_FORMAT_R32G32_FLOAT: n = 2; break;
    case GFX_FORMAT_R32G32B32_FLOAT: n = 3; break;
    case GFX_FORMAT_R32G32B32A32_FLOAT: n = 4; break;
    case GFX_FORMAT_R8G8B8A8_UNORM:
    case GFX_FORMAT_R8G8B8A8_UINT:
        if (size_t(f.offset) + 4 > avail) return;
        for (int i = 0; i < want && i < 4; ++i) out[i] = float(base[f.offset + i]);
        if (f.format == GFX_FORMAT_R8G8B8A8_UNORM) for (int i = 0; i < want && i < 4; ++i) out[i] /= 255.0f;
        return;
    default: return;
    }
    if (size_t(f.offset) + size_t(n) * 4 > avail) return;
    for (int i = 0; i < n && i < want; ++i) std::memcpy(&out[i], base + f.offset + 4 * i, 4);
}

void DecodeConstants(GfxDeviceContext& ctx, GfxProgramConstants& k) {
    std::memset(&k, 0, sizeof k);
    auto read = [](GfxBuffer* b, void* dst, size_t size) {
        if (b) std::memcpy(dst, b->m_bytes.data(), std::min(size, b->m_bytes.size()));
    };
    if (GfxBuffer* b = ctx.m_vsConstants[0].Get()) {
        read(b, &k.transform, sizeof k.transform);
    } else {
        for (float* m : {k.transform.worldmat, k.transform.worldviewmat, k.transform.worldviewprojmat})
            m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
    read(ctx.m_vsConstants[1].Get(), &k.vmat, sizeof k.vmat);
    read(ctx.m_vsConstants[2].Get(), &k.lights, sizeof k.lights);
    read(ctx.m_psConstants[0].Get(), &k.pmat, sizeof k.pmat);
    if (ctx.m_ps && GfxUserProgramById(ctx.m_ps->m_program)) std::memset(&k.pmat, 0, sizeof k.pmat);
    const float ref = k.pmat.alpharef * 255.0f;
    k.alphaRef255 = !(ref > -1.0f) ? -1 : (ref > 255.0f ? 255 : int(std::lrint(ref)));
    for (int i = 0; i < 3; ++i) {
        const float c = k.pmat.fogcol[i];
        k.fogColour255[i] = !(c > 0.0f) ? 0.0f : (c > 1.0f ? 255.0f : c * 255.0f);
    }
}

void SetUpSampler(GfxDeviceContext& ctx, int slot, SamplerSetup& s) {
    if (GfxShaderResourceView* srv = ctx.m_psViews[slot].Get()) {
        s.levels = &srv->m_texture->m_levels[size_t(srv->m_firstMip)];
        s.levelCount = srv->m_mipCount;
    }
    const GfxSamplerDesc sd = ctx.m_psSamplers[slot] ? ctx.m_psSamplers[slot]->m_desc : GfxSamplerDesc{};
    const uint32_t f = sd.Filter == GFX_FILTER_ANISOTROPIC ? 0x15u : uint32_t(sd.Filter);
    s.mipLinear = (f & 0x1) != 0;
    s.magLinear = (f & 0x4) != 0;
    s.minLinear = (f & 0x10) != 0;
    s.wrapU = sd.AddressU == GFX_TEXTURE_ADDRESS_WRAP;
    s.wrapV = sd.AddressV == GFX_TEXTURE_ADDRESS_WRAP;
    s.bias = sd.MipLODBias;
    s.minLod = sd.MinLOD;
    s.maxLod = sd.MaxLOD;
    s.needLod = s.levelCount > 1 || s.magLinear != s.minLinear;
}

// User pixel programs sample level 0 of each slot's texture with the slot's filter and addressing.
uint32_t UserSample(const void* raster, int slot, float u, float v) {
    const Setup& st = *static_cast<const Setup*>(raster);
    if (slot < 0 || slot >= GFX_SHADER_SLOTS) return 0;
    return Sample(st.samplers[slot], u, v, 0.0f);
}

void BindUserConstants(GfxRef<GfxBuffer>* buffers, GfxUserContext& c) {
    for (int i = 0; i < GFX_CONSTANT_SLOTS; ++i) {
        GfxBuffer* b = buffers[i].Get();
        c.constants[i] = b ? b->m_bytes.data() : nullptr;
        c.sizes[i] = b ? uint32_t(b->m_bytes.size()) : 0u;
    }
}

}  // namespace

// ---- Draw execution ------------------------------------------------------------------------------
namespace {
// The batcher's rectangle at b through the general rectangle route: 1 drawn, 0 not drawable as a
// rectangle. Out of line, so that the caller's lean route keeps a small frame.
[[gnu::noinline]] int GeneralBatchedRect(const Setup& st, QuadFast& quad, const uint8_t* b, size_t stride, const float* M,
                                         const PositionConsts& positions) {
    ScreenVertex sv[4];
    if (!BatchedCorners(st, b, stride, M, positions, sv)) return 0;
    return quad.TryBatched(sv) ? 1 : 0;
}

// What a draw reads besides its set-up: the vertex buffer's bytes and how they are laid out (the
// count already cut to the vertices the buffer holds).
struct DrawInput {
    struct Bytes {
        const uint8_t* p = nullptr;
        size_t n = 0;
        const uint8_t* data() const { return p; }
        size_t size() const { return n; }
    };
    Bytes vb;   // the storage at the draw (a later discarding map leaves it to the draw)
    uint32_t vbOffset = 0, stride = 0, start = 0, count = 0;
    const GfxInputLayout* layout = nullptr;
    GfxPrimitiveTopology topology = GFX_TOPOLOGY_UNDEFINED;
    bool fastPaths = true;
};

// The screen rows spanned by the six vertices from i (a pair of triangles) under the built-in 2D
// program's transform M, from the buffer's bytes; false when they are not all in the buffer or a
// row is not a number.
inline bool UnitRows(const DrawInput& in, const Setup& st, const float* M, uint32_t i, float& lo, float& hi) {
    const size_t stride = in.stride, at0 = size_t(in.vbOffset) + (size_t(in.start) + i) * stride;
    if (at0 + 5 * stride + 24 > in.vb.size()) return false;
    lo = 1e30f;
    hi = -1e30f;
    for (int k = 0; k < 6; ++k) {
        float p[3];
        std::memcpy(p, in.vb.data() + at0 + size_t(k) * stride + 12, 12);
        const float sy = st.vpY + (1.0f - (p[0] * M[1] + p[1] * M[5] + p[2] * M[9] + M[13])) * 0.5f * st.vpH;
        if (!(sy == sy)) return false;
        lo = std::min(lo, sy);
        hi = std::max(hi, sy);
    }
    return true;
}

// Without lighting and fog the built-in vertex programs are the transform (row vectors, p x M)
// and copies of colour and texture coordinates: done by Plain2DVertex, with the same arithmetic, on
// the default 2D layout. Any other program runs as itself, and so does every program with the fast
// paths off (the tests' reference).
inline bool Plain2D(const DrawInput& in, const Setup& st) {
    const int vsp = st.vsProgram;
    const bool builtinVS = !st.userVS && (vsp == GFX_SHADER_COLOUR_VS || vsp == GFX_SHADER_TEXTURED_VS || vsp == GFX_SHADER_UNLIT3D_VS ||
                           (vsp == GFX_SHADER_LIT3D_VS && !st.k.vmat.lightingenable));
    return in.fastPaths && in.layout->m_default2D && !st.k.vmat.fogenable && builtinVS;
}

// Whether a triangle list's pairs may be sorted into bands by the rows their bytes give (the
// built-in 2D program, its transform leaving w at 1).
inline bool BinnableRows(const DrawInput& in, const Setup& st) {
    const float* M = st.k.transform.worldviewprojmat;
    return in.topology == GFX_TOPOLOGY_TRIANGLELIST && in.stride >= 24 && Plain2D(in, st) && M[3] == 0.0f &&
           M[7] == 0.0f && M[11] == 0.0f && M[15] == 1.0f;
}

// The draw's vertex work and primitives over st's clip rectangle, with `scratch` its tables.
// `band`: the clip rectangle is one band's rows of the draw's (fullY0..fullY1), and the pairs of
// triangles of a list that lie wholly above or below it are passed over, their vertices not fetched;
// `units` (a band of a triangle list): only the pairs of vertices 6u .. 6u + 5 for the u listed are
// drawn (the others lie outside the band).
void RunDraw(const DrawInput& in, const Setup& st, GfxRaster& scratch, bool band, const std::vector<uint32_t>* units = nullptr) {
    // Vertex fetch and vertex programs.
    const uint32_t count = in.count, start = in.start;
    std::vector<GfxVertexOut>& out = scratch.vertices;
    try {
        if (out.size() < count) out.resize(count);   // grows only: no clearing per draw
    } catch (const std::bad_alloc&) {
        return;
    }
    const GfxInputLayout& L = *in.layout;
    const DrawInput::Bytes& vb = in.vb;
    const size_t stride = in.stride;
    // A vertex whose bytes repeat the one before or the one five before (the corners two triangles
    // of a rectangle share) has that vertex's outputs: `same` names the first of its kind, whose
    // outputs the primitives read (the repeat's own are not computed; with the fast paths on).
    std::vector<int>& same = scratch.same;
    try {
        if (same.size() < count) same.resize(count);
    } catch (const std::bad_alloc&) {
        return;
    }
    const bool repeats = in.fastPaths && L.m_default2D && stride >= 24;
    const bool plain2D = Plain2D(in, st);
    const float* M = st.k.transform.worldviewprojmat;
    // `floor`: the first vertex a repeat may name (a run fetched apart from the ones before it
    // computes a repeat of an earlier run's vertex itself: the same bytes, the same outputs).
    auto fetch = [&](uint32_t from, uint32_t to, uint32_t floor) {
        for (uint32_t i = from; i < to; ++i) {
            const size_t at = size_t(in.vbOffset) + (size_t(start) + i) * stride;
            const uint8_t* base = at < vb.size() ? vb.data() + at : nullptr;
            const size_t avail = base ? vb.size() - at : 0;
            same[i] = int(i);
            if (repeats && avail >= 24) {
                const uint32_t back = i >= floor + 1 && Equal24(base, base - stride)       ? 1
                                      : i >= floor + 5 && Equal24(base, base - 5 * stride) ? 5
                                                                                   : 0;
                if (back) {
                    same[i] = same[i - back];
                    continue;
                }
            }
            if (plain2D && avail >= 24) {
                Plain2DVertex(base, M, out[i]);
                continue;
            }
            GfxVertexIn in;
            if (L.m_default2D && avail >= 24) {
                std::memcpy(in.texcoord, base, 8);
                for (int c = 0; c < 4; ++c) in.colour[c] = float(base[8 + c]);
                std::memcpy(in.position, base + 12, 12);
                in.normal[0] = in.normal[1] = in.normal[2] = 0.0f;
            } else {
                float tmp[4];
                FetchFloats(base, avail, L.m_position, tmp, 3, 1.0f);
                std::memcpy(in.position, tmp, 12);
                FetchFloats(base, avail, L.m_normal, tmp, 3, 1.0f);
                std::memcpy(in.normal, tmp, 12);
                FetchFloats(base, avail, L.m_colour, in.colour, 4, 1.0f);
                if (L.m_colour.offset >= 0 && (L.m_colour.format == GFX_FORMAT_R8G8B8A8_UNORM) && base &&
                    size_t(L.m_colour.offset) + 4 <= avail) {
                    for (int c = 0; c < 4; ++c) in.colour[c] = float(base[L.m_colour.offset + c]);
                } else {
                    for (float& c : in.colour) c *= 255.0f;
                }
                FetchFloats(base, avail, L.m_texcoord, tmp, 2, 0.0f);
                std::memcpy(in.texcoord, tmp, 8);
            }
            if (st.userVS) st.userVS->vertex(st.vsContext, in, out[i]);
            else GfxRunVertexProgram(st.vsProgram, st.k, in, out[i]);
        }
    };
    // Vertices are processed a run at a time just ahead of the primitives that use them, so their
    // outputs are read while still in the nearest cache (each vertex's outputs depend on its own
    // input alone, so the order changes nothing).
    uint32_t ready = 0;
    auto need = [&](uint32_t end) {
        if (end <= ready) return;
        const uint32_t to = std::min(count, std::max(end, ready + 96));
        fetch(ready, to, 0);
        ready = to;
    };

    // Primitive assembly.
    Rasterizer rz{st, scratch};
    QuadFast quad{st, scratch};
    const bool fast = in.fastPaths && !st.userPS;   // user programs run per pixel
    auto screenTri = [&](const GfxVertexOut& a, const GfxVertexOut& b, const GfxVertexOut& c) {
        GfxVertexOut poly[12] = {a, b, c};
        int n = 3;
        if (!Inside(st, a) || !Inside(st, b) || !Inside(st, c)) n = ClipPolygon(st, poly, 3);
        if (n < 3) return;
        ScreenVertex sv[12];
        bool persp = false;
        for (int i = 0; i < n; ++i) {
            if (!ToScreen(st, poly[i], sv[i])) return;
            persp |= sv[i].q != sv[0].q;
        }
        for (int i = 1; i + 1 < n; ++i) rz.Triangle(&sv[0], &sv[i], &sv[i + 1], persp);
    };
    auto tryQuad = [&](const GfxVertexOut* a[3], const GfxVertexOut* b[3]) {
        ScreenVertex sv[6];
        const GfxVertexOut* all[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
        // Rectangles need no clipping in x and y (they are cut to the clip rectangle); only depth
        // must lie inside 0..w, and w must be 1 (checked by the fast path).
        for (const GfxVertexOut* p : all)
            if (!(p->clip[3] == 1.0f && p->clip[2] >= 0.0f && p->clip[2] <= 1.0f)) return false;
        const ScreenVertex* at6[6];
        for (int i = 0; i < 6; ++i) {
            int k = 0;
            while (k < i && all[k] != all[i]) ++k;
            if (k < i) at6[i] = at6[k];   // the same vertex: the same screen position
            else if (!ToScreen(st, *all[i], sv[i])) return false;
            else at6[i] = &sv[i];
        }
        const ScreenVertex* t0[3] = {at6[0], at6[1], at6[2]};
        const ScreenVertex* t1[3] = {at6[3], at6[4], at6[5]};
        return quad.Try(t0, t1);
    };
    auto screenLine = [&](const GfxVertexOut& a0, const GfxVertexOut& b0) {
        GfxVertexOut a = a0, b = b0;
        float t0 = 0.0f, t1 = 1.0f;
        for (int p = 0; p < 6; ++p) {
            const float da = PlaneDistance(st, p, a0), db = PlaneDistance(st, p, b0);
            if (!(da >= 0.0f) && !(db >= 0.0f)) return;
            if (da < 0.0f) t0 = std::max(t0, da / (da - db));
            else if (db < 0.0f) t1 = std::min(t1, da / (da - db));
        }
        if (t0 >= t1) return;
        if (t0 > 0.0f) a = LerpVertex(a0, b0, t0);
        if (t1 < 1.0f) b = LerpVertex(a0, b0, t1);
        ScreenVertex sa, sb;
        if (!ToScreen(st, a, sa) || !ToScreen(st, b, sb)) return;
        rz.Line(sa, sb, sa.q != sb.q);
    };

    const auto at = [&](uint32_t i) -> const GfxVertexOut& { return out[size_t(same[i])]; };
    // The batcher's rectangles (TL, TR, BR, BR, BL, TL: the third and sixth vertices repeat the
    // bytes of the third and the first) straight from the buffer: the four corners' outputs and
    // screen positions and the fast path, with the outcome tryQuad gives for them (whose only test
    // of identity, the shared corners, holds for this pattern whenever the rectangle is not
    // degenerate, and a degenerate one fails either way). 1 drawn, 0 not drawable as a rectangle
    // (the general triangles follow), -1 not of this pattern. The general path's vertices are then
    // fetched when it needs them.
#if defined(__x86_64__)
    const bool leanRects = fast && plain2D && repeats && LeanRectsApply(st);
    const LeanConsts lean = leanRects ? LeanConsts(st) : LeanConsts();
#endif
    const PositionConsts positions(st, M);
    auto batchedRect = [&](uint32_t i) -> int {
        const size_t at0 = size_t(in.vbOffset) + (size_t(start) + i) * stride;
        if (at0 + 5 * stride + 24 > vb.size()) return -1;
        const uint8_t* b = vb.data() + at0;
        if (!Equal24(b + 3 * stride, b + 2 * stride) || !Equal24(b + 5 * stride, b)) return -1;
#if defined(__x86_64__)
        if (leanRects)
            if (const int r = LeanRect(st, lean, b, stride, positions); r != -2) return r;
#endif
        return GeneralBatchedRect(st, quad, b, stride, M, positions);
    };
    // The rows a band's pair of triangles may reach: a margin of two rows past its vertices' (w is
    // 1, so clipping keeps every point between them); no verdict for values too large or not numbers.
    const float bandLo = float(st.clipY0) - 2.0f, bandHi = float(st.clipY1) + 2.0f;
    const auto outsideRows = [&](float lo, float hi) {
        return (hi < bandLo || lo > bandHi) && lo > -1e6f && hi < 1e6f;
    };
    // From the buffer's bytes, when the built-in 2D program's transform leaves w at 1.
    const bool ortho = plain2D && M[3] == 0.0f && M[7] == 0.0f && M[11] == 0.0f && M[15] == 1.0f;
    auto bytesOutside = [&](uint32_t i) {
        float lo, hi;
        return ortho && UnitRows(in, st, M, i, lo, hi) && outsideRows(lo, hi);
    };
    // From the fetched outputs of vertices i .. i + 5.
    auto fetchedOutside = [&](uint32_t i) {
        float lo = 1e30f, hi = -1e30f;
        for (uint32_t k = i; k < i + 6; ++k) {
            const GfxVertexOut& v = at(k);
            const float sy = st.vpY + (1.0f - v.clip[1]) * 0.5f * st.vpH;
            if (!(v.clip[3] == 1.0f) || !(sy == sy)) return false;
            lo = std::min(lo, sy);
            hi = std::max(hi, sy);
        }
        return outsideRows(lo, hi);
    };
    if (in.topology != GFX_TOPOLOGY_TRIANGLELIST) need(count);
    switch (in.topology) {
    case GFX_TOPOLOGY_POINTLIST:
        for (uint32_t i = 0; i < count; ++i) {
            ScreenVertex s;
            if (Inside(st, at(i)) && ToScreen(st, at(i), s)) rz.Point(s);
        }
        break;
    case GFX_TOPOLOGY_LINELIST:
        for (uint32_t i = 0; i + 1 < count; i += 2) screenLine(at(i), at(i + 1));
        break;
    case GFX_TOPOLOGY_LINESTRIP:
        for (uint32_t i = 0; i + 1 < count; ++i) screenLine(at(i), at(i + 1));
        break;
    case GFX_TOPOLOGY_TRIANGLELIST:
        // A band's listed pairs: each pair as the loop below takes it, its triangles apart when they
        // are not one rectangle (the fast and the general paths give the same pixels).
        for (size_t n = 0; units && n < units->size(); ++n) {
            const uint32_t i = (*units)[n] * 6;
            if (i + 5 >= count) {
                fetch(i, count, i);
                if (i + 2 < count) screenTri(at(i), at(i + 1), at(i + 2));
                continue;
            }
            int rect = -1;
            if (fast && plain2D && repeats) {
                rect = batchedRect(i);
                if (rect == 1) continue;
            }
            fetch(i, i + 6, i);
            if (rect != 0 && fast) {
                const GfxVertexOut* a[3] = {&at(i), &at(i + 1), &at(i + 2)};
                const GfxVertexOut* b[3] = {&at(i + 3), &at(i + 4), &at(i + 5)};
                if (tryQuad(a, b)) continue;
            }
            screenTri(at(i), at(i + 1), at(i + 2));
            screenTri(at(i + 3), at(i + 4), at(i + 5));
        }
        for (uint32_t i = 0; !units && i + 2 < count; i += 3) {
            // A band passes over pairs of triangles that lie wholly above or below it (the fast and
            // the general paths give the same pixels, so how the rest pair up does not matter).
            if (band && i + 5 < count && bytesOutside(i)) {
                i += 3;
                continue;
            }
            int rect = -1;
            if (fast && plain2D && repeats && i + 5 < count) {
#if defined(__x86_64__)
                const size_t at0 = size_t(in.vbOffset) + (size_t(start) + i) * stride;
                if (leanRects && !band && at0 + 5 * stride + 24 <= vb.size()) {
                    // A run of them on the lean route; the one that stops it (if any) goes on below.
                    const uint32_t n = uint32_t(std::min<size_t>((count - i) / 6, (vb.size() - at0 - 5 * stride - 24) / (6 * stride) + 1));
                    int verdict = -1;
                    const uint32_t done = LeanRects(st, lean, vb.data() + at0, stride, n, positions, verdict);
                    if (done == n) {
                        i += 6 * done - 3;
                        continue;
                    }
                    i += 6 * done;
                    rect = verdict == -2 ? GeneralBatchedRect(st, quad, vb.data() + at0 + size_t(6 * done) * stride, stride, M, positions)
                                         : verdict;
                } else {
                    rect = batchedRect(i);
                }
#else
                rect = batchedRect(i);
#endif
                if (rect == 1) { i += 3; continue; }
            }
            if (!band) {
                need(std::min(count, i + 6));
            } else {   // only the pairs that reach the band are fetched
                fetch(i, std::min(count, i + 6), i);
                if (i + 5 < count && fetchedOutside(i)) {
                    i += 3;
                    continue;
                }
            }
            if (rect == 0) {   // the batcher's rectangle, not one for the fast path
                screenTri(at(i), at(i + 1), at(i + 2));
                continue;
            }
            if (fast && i + 5 < count) {
                const GfxVertexOut* a[3] = {&at(i), &at(i + 1), &at(i + 2)};
                const GfxVertexOut* b[3] = {&at(i + 3), &at(i + 4), &at(i + 5)};
                if (tryQuad(a, b)) { i += 3; continue; }
            }
            screenTri(at(i), at(i + 1), at(i + 2));
        }
        break;
    case GFX_TOPOLOGY_TRIANGLESTRIP:
        for (uint32_t i = 0; i + 2 < count; ++i) {
            // Odd triangles swap their first two vertices to keep the strip's winding.
            const GfxVertexOut* a[3] = {&at(i + (i & 1)), &at(i + 1 - (i & 1)), &at(i + 2)};
            if (fast && i + 3 < count) {
                const uint32_t j = i + 1;
                const GfxVertexOut* b[3] = {&at(j + (j & 1)), &at(j + 1 - (j & 1)), &at(j + 2)};
                if (tryQuad(a, b)) { ++i; continue; }
            }
            screenTri(*a[0], *a[1], *a[2]);
        }
        break;
    default: break;
    }
}
}  // namespace

// ---- The workers' queue ----------------------------------------------------------------------------
// With job workers, draws, clears and row-aligned copies are recorded rather than done at the call,
// as a device's command buffer is: each worker takes a band of target rows and does every recorded
// command, in order, on the rows of its band, while this thread goes on with its own work. Every
// texel belongs to one band (by its row alone, the same for every target), so each is written in
// the order of the calls, by the arithmetic of one thread: the bytes are those of one thread.
// Operations outside the queue wait for the commands that use what they touch (maps, uploads,
// other copies, user programs); a command waits for the earlier ones whose rows it cannot keep to
// its band: a draw that samples a texture waits for the commands that write it, and one that
// writes a texture for the draws that sample it (copies read by rows, in order, so nothing waits
// for them). The queue runs on across the caller's frames (one frame behind at most, see
// GfxRasterFrameStart) until a present, a flush or a change of the workers finishes it.
namespace {
// KK_RASTER_WORKERS in the environment sets the start value (1: one thread).
int g_rasterWorkers = [] {
    const char* e = std::getenv("KK_RASTER_WORKERS");
    return e ? std::max(0, std::atoi(e)) : 0;
}();
std::atomic<int64_t> g_bandedDraws{0};
std::atomic<bool> g_helpersResting{false};

struct Bins;
struct Command {
    enum class Kind { Draw, Fill, Copy } kind = Kind::Draw;
    // Draw.
    Setup st;
    DrawInput in;
    GfxRef<GfxBuffer> vb;   // what the command reads and writes, kept until it is done
    GfxRef<GfxInputLayout> layout;
    GfxRef<GfxTexture2D> textures[3];
    // Fill (rows of `width` texels from `dst`) and copy (rows y0..y1 of width `width` from `src` at
    // the same rows of `dst`; the pointers at column 0 of row 0).
    uint32_t* dst = nullptr;
    const uint32_t* src = nullptr;
    int dstPitch = 0, srcPitch = 0, width = 0, y0 = 0, y1 = 0;
    uint32_t value = 0;
    // A long triangle list of the built-in 2D program: its pairs sorted into the bands they reach
    // (see Bins); null for other draws. The storage stays with the slot.
    Bins* bins = nullptr;
    std::unique_ptr<Bins> binStore;
};

// A triangle list's pairs of triangles sorted by the bands they reach, so that a band passes over
// only its own: the list is cut into one chunk per band, and each chunk is sorted by the first
// band that needs it (each band sorts its own chunk first, so the sorting is shared out too); a band
// that needs a chunk another is sorting picks its own pairs of it out rather than wait.
struct Bins {
    std::atomic<int> state[16];            // per chunk: 0 not sorted, 1 being sorted, 2 sorted
    std::vector<uint32_t> units[16][16];   // [chunk][band]: the pairs (vertices 6u .. 6u + 5) that reach it
};
constexpr uint32_t kBinnedPairs = 64;   // the fewest pairs a draw has for its pairs to be sorted

// One run of the queue shared with the workers, from its first command to its finish. A band is
// held by one thread at a time (`taken`); a worker that has caught up with its band and sees no new
// command for a while lets it go and returns to the pool (no worker waits on the queue for long, so
// other jobs are not held up), and publishing wakes workers again for the bands let go. The record
// lives until this thread and every helper given it have let it go.
struct alignas(64) Band {
    std::atomic<bool> taken{false};
    std::atomic<int64_t> cursor{0};   // commands done (written by the holder)
    bool complete = false;
};
struct Batch {
    std::atomic<uint64_t> state{0};   // commands published << 1 | finished
    std::atomic<int> active{0};       // helpers woken and not yet gone back to the pool
    std::atomic<int> bandsDone{0}, refs{0}, toWake{0};
    int bands = 1, workers = 1;
    int rows = 1;   // rows per band; the last band also takes every row past the others
    Band band[16];
};

// The commands' slots, used in turn: command i of the run is in slot i % kSlots, taken again once
// every band has done it.
constexpr int kSlots = 1024;
std::vector<std::unique_ptr<Command>> g_commands;
int64_t g_count = 0;    // commands recorded in the open run
uint64_t g_base = 0;    // commands of the runs before: command i of this run is number g_base + i + 1
uint64_t g_frameMark = 0;   // the commands recorded before the caller's current frame
Batch* g_batch = nullptr;
std::vector<GfxRaster> g_bandScratch;

Command& Slot(int64_t i) { return *g_commands[size_t(i % kSlots)]; }

void LetGo(Batch* j) {
    if (j->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete j;
}

inline void Pause() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// Rows from..to of the targets are band b's.
inline void BandRows(const Batch& j, int b, int& from, int& to) {
    from = b * j.rows;
    to = b + 1 == j.bands ? INT32_MAX : (b + 1) * j.rows;
}

// The rows of c's draw that band b may take, widened by the margin RunDraw's bands pass pairs over
// by; lo > hi when the band has none of them.
inline void BandLimits(const Command& c, const Batch& j, int b, float& lo, float& hi) {
    int from, to;
    BandRows(j, b, from, to);
    from = std::max(from, c.st.clipY0);
    to = std::min(to, c.st.clipY1);
    lo = from < to ? float(from) - 2.0f : 1e30f;
    hi = from < to ? float(to) + 2.0f : -1e30f;
}

// The pairs of chunk k of c's pairs (vertices 6u .. 6u + 5).
inline void ChunkPairs(const Command& c, const Batch& j, int k, uint32_t& u0, uint32_t& u1) {
    const uint32_t pairs = (c.in.count + 5) / 6;
    u0 = uint32_t(uint64_t(pairs) * uint32_t(k) / uint32_t(j.bands));
    u1 = uint32_t(uint64_t(pairs) * uint32_t(k + 1) / uint32_t(j.bands));
}

// The rows pair u of c spans; false when they are unknown (then it may reach every band).
inline bool PairRows(const Command& c, uint32_t u, float& top, float& bottom) {
    return u * 6 + 5 < c.in.count && UnitRows(c.in, c.st, c.st.k.transform.worldviewprojmat, u * 6, top, bottom) &&
           top > -1e6f && bottom < 1e6f;
}

// Sorts chunk k of c's pairs into the bands whose rows of the draw they may reach.
void SortChunk(const Command& c, const Batch& j, int k) {
    Bins& bins = *c.bins;
    uint32_t u0, u1;
    ChunkPairs(c, j, k, u0, u1);
    float lo[16], hi[16];
    for (int b = 0; b < j.bands; ++b) {
        bins.units[k][b].clear();
        BandLimits(c, j, b, lo[b], hi[b]);
    }
    for (uint32_t u = u0; u < u1; ++u) {
        float top, bottom;
        const bool known = PairRows(c, u, top, bottom);
        for (int b = 0; b < j.bands; ++b)
            if (lo[b] <= hi[b] && (!known || !(bottom < lo[b] || top > hi[b]))) bins.units[k][b].push_back(u);
    }
}

// Sorts chunk k of c's pairs unless another thread has begun to; true when it is sorted.
bool TrySort(const Command& c, const Batch& j, int k) {
    std::atomic<int>& state = c.bins->state[k];
    int s = state.load(std::memory_order_acquire);
    if (s == 0 && state.compare_exchange_strong(s, 1, std::memory_order_acq_rel)) {
        SortChunk(c, j, k);
        state.store(2, std::memory_order_release);
        return true;
    }
    return s == 2 || state.load(std::memory_order_acquire) == 2;
}

// Band b's pairs of chunk k of c: the sorted ones, or, while another thread sorts the chunk (one
// the scheduler may have stopped), the same pairs picked out by this band alone into `own`, so that
// no band waits for another.
const std::vector<uint32_t>& ChunkUnits(const Command& c, const Batch& j, int k, int b, std::vector<uint32_t>& own) {
    if (TrySort(c, j, k)) return c.bins->units[k][b];
    own.clear();
    float lo, hi;
    BandLimits(c, j, b, lo, hi);
    if (lo > hi) return own;
    uint32_t u0, u1;
    ChunkPairs(c, j, k, u0, u1);
    for (uint32_t u = u0; u < u1; ++u) {
        float top, bottom;
        if (!PairRows(c, u, top, bottom) || !(bottom < lo || top > hi)) own.push_back(u);
    }
    return own;
}

void Execute(const Command& c, const Batch& j, int b) {
    int from, to;
    BandRows(j, b, from, to);
    switch (c.kind) {
    case Command::Kind::Draw: {
        Setup part = c.st;
        part.clipY0 = std::max(part.clipY0, from);
        part.clipY1 = std::min(part.clipY1, to);
        if (part.clipY0 >= part.clipY1) break;
        if (!c.bins) {
            RunDraw(c.in, part, g_bandScratch[size_t(b)], true);
            break;
        }
        GfxRaster& scratch = g_bandScratch[size_t(b)];
        TrySort(c, j, b);   // its own chunk first
        for (int k = 0; k < j.bands; ++k) {
            const std::vector<uint32_t>& units = ChunkUnits(c, j, k, b, scratch.units);
            if (!units.empty()) RunDraw(c.in, part, scratch, true, &units);
        }
        break;
    }
    case Command::Kind::Fill: {
        const int y0 = std::max(c.y0, from), y1 = std::min(c.y1, to);
        if (y0 < y1) GfxFillTexels(c.dst + size_t(y0) * size_t(c.dstPitch), size_t(y1 - y0) * size_t(c.dstPitch), c.value);
        break;
    }
    case Command::Kind::Copy:
        for (int y = std::max(c.y0, from), y1 = std::min(c.y1, to); y < y1; ++y)
            std::memcpy(c.dst + size_t(y) * size_t(c.dstPitch), c.src + size_t(y) * size_t(c.srcPitch), size_t(c.width) * 4);
        break;
    }
}

// Band b, held by this thread: the commands published, then (`linger`) a short spin for the next
// (the draws of a pass follow one another closely); false when it was let go, true when the batch
// is finished and the band complete.
bool RunBand(Batch& j, int b, bool linger = true) {
    Band& band = j.band[b];
    int64_t i = band.cursor.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t s = j.state.load(std::memory_order_acquire);
        for (const int64_t n = int64_t(s >> 1); i < n; ++i) Execute(Slot(i), j, b);
        band.cursor.store(i, std::memory_order_release);
        if (s & 1) {
            band.complete = true;
            if (j.bandsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == j.bands) j.bandsDone.notify_all();
            return true;
        }
        for (int spins = 0; linger && spins < 512 && j.state.load(std::memory_order_acquire) == s; ++spins) Pause();
        if (j.state.load(std::memory_order_acquire) != s) continue;
        band.taken.store(false, std::memory_order_seq_cst);
        // A command published meanwhile is this thread's to draw when no one took the band.
        if (j.state.load(std::memory_order_seq_cst) == s) return false;
        bool expected = false;
        if (!band.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return false;
    }
}

// The bands no one holds that have work to do.
int ClaimableBands(const Batch& j) {
    const uint64_t s = j.state.load(std::memory_order_seq_cst);
    int n = 0;
    for (int b = 0; b < j.bands; ++b) {
        const Band& band = j.band[b];
        n += !band.taken.load(std::memory_order_relaxed) && band.cursor.load(std::memory_order_relaxed) < int64_t(s >> 1);
    }
    return n;
}

// A band no one holds with work to do, taken; -1 when there is none.
int ClaimBand(Batch& j) {
    const uint64_t s = j.state.load(std::memory_order_seq_cst);
    for (int b = 0; b < j.bands; ++b) {
        Band& band = j.band[b];
        if (band.taken.load(std::memory_order_relaxed)) continue;
        if (band.cursor.load(std::memory_order_relaxed) >= int64_t(s >> 1) && !(s & 1)) continue;
        bool expected = false;
        if (band.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            if (!band.complete) return b;
            band.taken.store(false, std::memory_order_release);   // finished before: never taken again
        }
    }
    return -1;
}

void BandHelper(void* p);

// Gives the batch to a sleeping worker (one with nothing queued); false when none sleeps.
bool WakeHelper(Batch* j) {
    CJobManager* jobs = g_pJobManager;
    for (int i = 0; jobs && i < jobs->Count(); ++i) {
        CJobWorker* w = jobs->Worker(i);
        if (w && w->State() == kJobWorker_Idle && w->Pending() == 0) return w->AddJob(BandHelper, nullptr, j) >= 0;
    }
    return false;
}

// Wakes one more helper while wakes are left; each woken helper wakes two more (a tree, so the last
// of seven starts after three wake-ups, not seven in a row), and the thread that publishes pays for
// one. The references of the wakes not made are given back.
void WakeNext(Batch* j) {
    int t = j->toWake.load(std::memory_order_relaxed);
    while (t > 0 && !j->toWake.compare_exchange_weak(t, t - 1, std::memory_order_relaxed)) {}
    if (t <= 0) return;
    if (WakeHelper(j)) return;
    const int unused = 1 + j->toWake.exchange(0, std::memory_order_relaxed);
    j->active.fetch_sub(unused, std::memory_order_seq_cst);
    if (j->refs.fetch_sub(unused, std::memory_order_acq_rel) == unused) delete j;
}

// Asks for helpers up to the workers the batch may use, counted as active from now on.
void Wake(Batch* j) {
    const int want = std::min(j->workers, j->bands) - j->active.load(std::memory_order_seq_cst);
    if (want <= 0) return;
    j->active.fetch_add(want, std::memory_order_seq_cst);
    j->refs.fetch_add(want, std::memory_order_relaxed);
    j->toWake.fetch_add(want, std::memory_order_relaxed);
    WakeNext(j);
}

void BandHelper(void* p) {
    auto* j = static_cast<Batch*>(p);
    WakeNext(j);
    WakeNext(j);
    for (;;) {
        int b;
        while ((b = ClaimBand(*j)) >= 0) RunBand(*j, b);
        j->active.fetch_sub(1, std::memory_order_seq_cst);
        // Work published after the last look, with no helper counted to take it.
        if ((b = ClaimBand(*j)) < 0) break;
        j->active.fetch_add(1, std::memory_order_seq_cst);
        RunBand(*j, b);
    }
    LetGo(j);
}

int RasterThreads() {
    if (g_helpersResting.load(std::memory_order_relaxed)) return 1;
    CJobManager* jobs = g_pJobManager;
    const int available = jobs ? jobs->Count() + 1 : 1;
    return g_rasterWorkers > 0 ? std::min(g_rasterWorkers, available) : available;
}

// Makes the commands recorded so far visible to the bands; `wake`: asks for helpers too. Clears
// and copies do not: they are soon followed by a draw that wakes them (a wake costs this thread a
// system call), and whatever still waits for a band is drawn at the next wait or finish.
void Publish(bool wake = true) {
    g_batch->state.store(uint64_t(g_count) << 1, std::memory_order_seq_cst);
    if (wake) Wake(g_batch);
}

// Band b, held by this thread: its commands up to the k-th, then let go; the later ones are left
// to the helpers (woken for them), so that this thread draws no more than it waits for.
void RunBandTo(Batch& j, int b, int64_t k) {
    Band& band = j.band[b];
    int64_t i = band.cursor.load(std::memory_order_relaxed);
    for (; i < k; ++i) Execute(Slot(i), j, b);
    band.cursor.store(i, std::memory_order_release);
    band.taken.store(false, std::memory_order_seq_cst);
    if (int64_t(j.state.load(std::memory_order_seq_cst) >> 1) > i) Wake(&j);
}

// Waits until every band has done the commands before number `mark` + 1 (0: none), drawing the
// bands no one holds on this thread meanwhile (only as far as the mark).
void WaitFor(uint64_t mark) {
    Batch* j = g_batch;
    if (!j || mark <= g_base) return;
    const int64_t k = int64_t(mark - g_base);
    for (int spins = 0;; ++spins) {
        bool done = true;
        for (int b = 0; b < j->bands; ++b) {
            Band& band = j->band[b];
            if (band.cursor.load(std::memory_order_acquire) >= k) continue;
            done = false;
            bool expected = false;
            if (band.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) RunBandTo(*j, b, k);
        }
        if (done) return;
        if (spins < 256) Pause();
        else std::this_thread::yield();
    }
}

// A command slot of the open batch (opened for a target of `height` rows when none is open); null
// when there are no workers to draw on.
Command* Record(int height) {
    if (g_batch && height > g_batch->rows * g_batch->bands) {
        // A target taller than the bands were made for: they are made again for it (the last
        // band would draw every row past the others).
        GfxRasterFinish();
    }
    if (!g_batch) {
        CJobManager* jobs = g_pJobManager;
        const int workers = jobs ? std::min(jobs->Count(), RasterThreads() - 1) : 0;
        if (workers <= 0) return nullptr;
        // This thread records while the workers draw, and takes the bands no worker has claimed
        // when it waits: with one or two workers a band of its own shares the frame's drawing
        // out better than waiting; with more, the workers' bands end sooner than a band it starts
        // only then.
        // Bands are sized by the work, not by the workers: a band of fewer than kMinBandRows rows
        // pays its share of every command's set-up (each draw's chunks sorted, clipped and walked
        // per band) for few pixels, and each helper more is one more thread to wake and to wait
        // for, whose core the scheduler may be giving to another program meanwhile.
        constexpr int kMinBandRows = 128;
        auto* j = new Batch;
        j->workers = std::min({workers, 15, std::max(1, height / kMinBandRows)});
        j->bands = j->workers <= 2 ? j->workers + 1 : j->workers;
        j->rows = std::max(1, (height + j->bands - 1) / j->bands);
        j->refs.store(1, std::memory_order_relaxed);   // this thread's; each helper woken takes one
        if (g_bandScratch.size() < size_t(j->bands)) g_bandScratch.resize(size_t(j->bands));
        if (g_commands.empty()) {
            g_commands.resize(kSlots);
            for (std::unique_ptr<Command>& c : g_commands) c = std::make_unique<Command>();
        }
        g_batch = j;
    } else if (g_count >= kSlots) {
        // The slot's command done by every band: its references go.
        WaitFor(g_base + uint64_t(g_count - kSlots) + 1);
        Command& c = Slot(g_count);
        c.vb.Reset();
        c.layout.Reset();
        for (GfxRef<GfxTexture2D>& t : c.textures) t.Reset();
    }
    return &Slot(g_count);
}

// The number the command being recorded will have.
uint64_t Next() { return g_base + uint64_t(g_count) + 1; }
void MarkUse(GfxResource* r) {
    if (r) r->m_queueUse = Next();
}
void MarkSampled(GfxResource* r) {
    if (r) r->m_queueSampled = r->m_queueUse = Next();
}
void MarkWritten(GfxResource* r) {
    if (r) r->m_queueWrite = r->m_queueUse = Next();
}

bool QueueDraw(const Setup& st, const DrawInput& in, GfxBuffer* vb, GfxInputLayout* layout, GfxTexture2D* sampled,
               GfxTexture2D* colour, GfxTexture2D* depth, int height) {
    if (RasterThreads() <= 1) return false;
    // A texture drawn into and sampled by the same draw: the draws are done in call order here.
    if (sampled && (sampled == colour || sampled == depth)) return false;
    if (sampled) WaitFor(sampled->m_queueWrite);
    if (colour) WaitFor(colour->m_queueSampled);
    if (depth) WaitFor(depth->m_queueSampled);
    Command* c = Record(height);
    if (!c) return false;
    c->kind = Command::Kind::Draw;
    c->st = st;
    c->in = in;
    c->bins = nullptr;
    if (g_batch->bands > 1 && in.count / 6 >= kBinnedPairs && BinnableRows(in, st)) {
        if (!c->binStore) c->binStore = std::make_unique<Bins>();
        c->bins = c->binStore.get();
        for (std::atomic<int>& k : c->bins->state) k.store(0, std::memory_order_relaxed);
    }
    c->vb.Reset(vb);
    c->layout.Reset(layout);
    c->textures[0].Reset(sampled);
    c->textures[1].Reset(colour);
    c->textures[2].Reset(depth);
    MarkUse(vb);
    MarkSampled(sampled);
    MarkWritten(colour);
    MarkWritten(depth);
    ++g_count;
    g_bandedDraws.fetch_add(1, std::memory_order_relaxed);
    Publish();
    return true;
}
}  // namespace

bool GfxRasterQueueFill(GfxTexture2D* t, GfxLevel& lv, uint32_t value) {
    if (RasterThreads() <= 1 || lv.texels.empty()) return false;
    WaitFor(t->m_queueSampled);   // sampled by a queued draw: filled after it
    Command* c = Record(lv.height);
    if (!c) return false;
    c->kind = Command::Kind::Fill;
    c->textures[1].Reset(t);
    c->dst = lv.texels.data();
    c->dstPitch = lv.width;
    c->y0 = 0;
    c->y1 = lv.height;
    c->value = value;
    MarkWritten(t);
    ++g_count;
    Publish(false);
    return true;
}

bool GfxRasterQueueCopy(GfxTexture2D* dst, GfxLevel& dl, int dstX, GfxTexture2D* src, const GfxLevel& sl, int srcX,
                        int y0, int y1, int width) {
    if (RasterThreads() <= 1 || dst == src) return false;
    WaitFor(dst->m_queueSampled);
    Command* c = Record(dl.height);
    if (!c) return false;
    c->kind = Command::Kind::Copy;
    c->textures[0].Reset(src);
    c->textures[1].Reset(dst);
    c->dst = dl.texels.data() + dstX;
    c->src = sl.texels.data() + srcX;
    c->dstPitch = dl.width;
    c->srcPitch = sl.width;
    c->y0 = y0;
    c->y1 = y1;
    c->width = width;
    MarkUse(src);
    MarkWritten(dst);
    ++g_count;
    Publish(false);
    return true;
}

void GfxRasterFinish() {
    Batch* j = g_batch;
    if (!j) return;
    j->state.store(uint64_t(g_count) << 1 | 1, std::memory_order_seq_cst);
    if (ClaimableBands(*j) > 1) Wake(j);   // helpers for the bands this thread does not reach first
    for (int b; (b = ClaimBand(*j)) >= 0;) RunBand(*j, b);
    // The bands still being drawn by workers: a short spin, then asleep until the last is done.
    for (int spins = 0;; ++spins) {
        const int done = j->bandsDone.load(std::memory_order_acquire);
        if (done >= j->bands) break;
        if (spins < 256) Pause();
        else j->bandsDone.wait(done, std::memory_order_acquire);
    }
    g_batch = nullptr;
    LetGo(j);
    for (int64_t i = std::max<int64_t>(0, g_count - kSlots); i < g_count; ++i) {
        Command& c = Slot(i);
        c.vb.Reset();
        c.layout.Reset();
        for (GfxRef<GfxTexture2D>& t : c.textures) t.Reset();
    }
    g_base += uint64_t(g_count);
    g_count = 0;
}

void GfxRasterFinishFor(const GfxResource* r) {
    if (r) WaitFor(r->m_queueUse);
}

void GfxRasterDiscard(GfxBuffer* b) {
    if (!g_batch || b->m_queueUse <= g_base) return;   // no recorded draw reads the bytes
    // The storage before: its draws are done (a frame or more back, as a rule).
    WaitFor(b->m_spareUse);
    if (b->m_spare.size() != b->m_bytes.size()) b->m_spare.assign(b->m_bytes.size(), 0);
    std::swap(b->m_bytes, b->m_spare);
    b->m_spareUse = b->m_queueUse;
    b->m_queueUse = 0;
}

void GfxRasterFrameStart() {
    WaitFor(g_frameMark);
    g_frameMark = g_base + uint64_t(g_count);
}

void GfxSetRasterWorkers(int workers) {
    GfxRasterFinish();
    g_rasterWorkers = std::max(workers, 0);
}
int GfxGetRasterWorkers() { return g_rasterWorkers; }
void GfxSetRasterHelpersResting(bool resting) { g_helpersResting.store(resting, std::memory_order_relaxed); }
int64_t GfxRasterBandedDraws() { return g_bandedDraws.load(std::memory_order_relaxed); }

void GfxSetWideVectors(bool on) { g_hasAvx2 = on && System_CpuHasAvx2(); }

// ---- Retained targets ----------------------------------------------------------------------------
// A target being retained holds, instead of drawing, the signature of what would be drawn into it:
// the opening fill or copy, then per draw every input the pipeline reads (the Setup's fields, the
// vertex bytes it may fetch, the layout's fetches, the contents number of the texture sampled).
// The texels still hold what the last drawn signature (`shown`) gave, so when the target must hold
// its drawing (a read, another write, a present), equal signatures leave them as they are and
// different ones draw it all, in order, on this thread. States of a target: not retained (texels
// are their own), open (`open`, in g_open, one reference held), and back to not retained at its
// resolve; `shownValid` says whether the texels are still those of `shown`.
struct GfxRetained {
    struct Draw {
        Setup st;
        DrawInput in;
        size_t at = 0, len = 0;   // its vertex bytes in the signature
        GfxRef<GfxInputLayout> layout;
        GfxRef<GfxTexture2D> sampled;
    };
    enum class Opening : uint8_t { Fill, Copy, Discard };
    Opening opening = Opening::Fill;
    bool open = false, shownValid = false;
    uint32_t fill = 0;
    GfxRef<GfxTexture2D> src;   // the opening copy's source
    // The open sequence's signature. While it is a prefix of `shown` (as it is, frame after
    // frame, for an unchanged one) its bytes are only compared, not stored: they are stored from
    // the first that differs (or when it is drawn), with the prefix before them.
    struct Signature {
        std::vector<uint8_t> bytes;
        const std::vector<uint8_t>* prefixOf = nullptr;
        size_t size = 0;
        void Reset(const std::vector<uint8_t>* shown) {
            bytes.clear();
            prefixOf = shown;
            size = 0;
        }
        void Own() {
            if (!prefixOf) return;
            bytes.assign(prefixOf->begin(), prefixOf->begin() + std::ptrdiff_t(size));
            prefixOf = nullptr;
        }
        void Append(const void* p, size_t n) {
            if (prefixOf) {
                if (size + n <= prefixOf->size() && std::memcmp(prefixOf->data() + size, p, n) == 0) {
                    size += n;
                    return;
                }
                Own();
            }
            const auto* b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
            size += n;
        }
        bool Is(const std::vector<uint8_t>& s) const { return prefixOf == &s && size == s.size(); }
    };
    Signature sig;
    std::vector<uint8_t> shown;
    std::vector<Draw> draws;
    size_t count = 0;   // draws recorded in the open sequence
    bool Samples(const GfxTexture2D* t) const {
        if (src.Get() == t) return true;
        for (size_t i = 0; i < count; ++i)
            if (draws[i].sampled.Get() == t) return true;
        return false;
    }
};

namespace {
std::atomic<uint64_t> g_content{0};
std::atomic<int64_t> g_retainSkips{0};
std::vector<GfxTexture2D*> g_open;   // the targets being retained
GfxRaster g_retainScratch;

template <class T>
void Put(GfxRetained::Signature& sig, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    sig.Append(&v, sizeof(T));
}

// Every field of a draw's Setup that a draw without depth, stencil or user programs reads (a field
// added to Setup is added here too). Field by field, so padding never enters the signature.
void PutSetup(GfxRetained::Signature& sig, const Setup& st) {
    Put(sig, st.colour);
    for (int v : {st.colourPitch, st.clipX0, st.clipY0, st.clipX1, st.clipY1, st.fullY0, st.fullY1, st.vsProgram}) Put(sig, v);
    for (float v : {st.vpX, st.vpY, st.vpW, st.vpH, st.vpMinZ, st.vpMaxZ, st.guard}) Put(sig, v);
    Put(sig, st.cull);
    for (bool v : {st.frontCCW, st.wireframe, st.textured}) Put(sig, v);
    Put(sig, st.k.transform);
    Put(sig, st.k.vmat);
    Put(sig, st.k.lights);
    Put(sig, st.k.pmat);
    Put(sig, st.k.alphaRef255);
    Put(sig, st.k.fogColour255);
    const SamplerSetup& sm = st.sampler;
    Put(sig, sm.levels);
    Put(sig, sm.levelCount);
    for (bool v : {sm.magLinear, sm.minLinear, sm.mipLinear, sm.wrapU, sm.wrapV, sm.needLod}) Put(sig, v);
    for (float v : {sm.bias, sm.minLod, sm.maxLod}) Put(sig, v);
    Put(sig, st.blendMode);
    const GfxRenderTargetBlendDesc& b = st.blend;
    Put(sig, b.BlendEnable);
    for (GfxBlend v : {b.SrcBlend, b.DestBlend, b.SrcBlendAlpha, b.DestBlendAlpha}) Put(sig, v);
    Put(sig, b.BlendOp);
    Put(sig, b.BlendOpAlpha);
    Put(sig, b.RenderTargetWriteMask);
    Put(sig, st.blendFactor);
    Put(sig, st.writeMask);
}

void PutFetch(GfxRetained::Signature& sig, const GfxFetch& f) {
    Put(sig, f.offset);
    Put(sig, f.format);
}

void Resolve(GfxTexture2D* t) {
    GfxRetained& r = *t->m_retained;
    r.open = false;
    g_open.erase(std::find(g_open.begin(), g_open.end(), t));
    if (r.shownValid && r.sig.Is(r.shown)) {
        g_retainSkips.fetch_add(1, std::memory_order_relaxed);
    } else {
        r.sig.Own();
        GfxRasterFinish();
        GfxLevel& lv = t->m_levels[0];
        if (r.opening == GfxRetained::Opening::Copy) lv.texels = r.src->m_levels[0].texels;
        else if (r.opening == GfxRetained::Opening::Fill) GfxFillTexels(lv.texels.data(), lv.texels.size(), r.fill);
        lv.uniform = false;
        for (size_t i = 0; i < r.count; ++i) {
            GfxRetained::Draw& d = r.draws[i];
            d.in.vb = {r.sig.bytes.data() + d.at, d.len};
            RunDraw(d.in, d.st, g_retainScratch, false);
        }
        t->m_content = GfxNewContent();
        r.shown.swap(r.sig.bytes);
        r.shownValid = true;
    }
    for (size_t i = 0; i < r.count; ++i) {
        r.draws[i].layout.Reset();
        r.draws[i].sampled.Reset();
    }
    r.count = 0;
    r.src.Reset();
    t->Release();   // the last reference may go here
}

// Begins retaining t (made ready by the caller's checks); false when it may not be.
GfxRetained* Open(GfxTexture2D* t) {
    if (!g_helpersResting.load(std::memory_order_relaxed) || t->m_gl || t->m_levels.size() != 1 ||
        t->m_levels[0].texels.empty())
        return nullptr;
    // Targets retained that sample t are drawn before t changes; t's own open sequence is
    // overwritten whole, so it is dropped (the texels still hold what `shown` gave).
    for (size_t i = 0; i < g_open.size();) {
        GfxTexture2D* o = g_open[i];
        if (o != t && o->m_retained->Samples(t)) Resolve(o);
        else ++i;
    }
    if (!t->m_retained) t->m_retained = std::make_unique<GfxRetained>();
    GfxRetained& r = *t->m_retained;
    if (r.open) {
        for (size_t i = 0; i < r.count; ++i) {
            r.draws[i].layout.Reset();
            r.draws[i].sampled.Reset();
        }
        r.src.Reset();
    } else {
        t->AddRef();
        g_open.push_back(t);
    }
    r.open = true;
    r.count = 0;
    r.sig.Reset(r.shownValid ? &r.shown : nullptr);
    return &r;
}

// Records a draw into the open target t; false when t is not being retained.
bool RetainDraw(GfxTexture2D* t, const Setup& st, const DrawInput& in, GfxTexture2D* sampled) {
    if (!t || !t->m_retained || !t->m_retained->open) return false;
    if (sampled) GfxRetainUse(sampled, false);
    GfxRetained& r = *t->m_retained;
    if (r.count == r.draws.size()) r.draws.emplace_back();
    GfxRetained::Draw& d = r.draws[r.count++];
    d.st = st;
    d.st.depth = nullptr;   // no depth or stencil work: only the clip rectangle came from it
    d.in = in;
    const size_t first = size_t(in.vbOffset) + size_t(in.start) * in.stride;
    // The vertices' bytes and a margin past them (the widest vertex a layout reads).
    const size_t end = std::min(in.vb.size(), first + size_t(in.count) * in.stride + 256);
    d.in.vbOffset = 0;
    d.in.start = 0;
    d.layout.Reset(const_cast<GfxInputLayout*>(in.layout));
    d.sampled.Reset(sampled);
    GfxRetained::Signature& sig = r.sig;
    Put(sig, uint8_t(2));
    PutSetup(sig, d.st);
    for (uint32_t v : {in.stride, in.count, uint32_t(in.topology), uint32_t(in.fastPaths)}) Put(sig, v);
    const GfxInputLayout& l = *in.layout;
    for (const GfxFetch* f : {&l.m_position, &l.m_colour, &l.m_normal, &l.m_texcoord}) PutFetch(sig, *f);
    Put(sig, l.m_default2D);
    Put(sig, l.m_colour16);
    Put(sig, sampled);
    Put(sig, sampled ? sampled->m_content : uint64_t(0));
    d.len = end > first ? end - first : 0;
    Put(sig, d.len);
    d.at = sig.size;
    sig.Append(in.vb.data() + first, d.len);
    return true;
}
}  // namespace

uint64_t GfxNewContent() { return g_content.fetch_add(1, std::memory_order_relaxed) + 1; }
GfxTexture2D::GfxTexture2D() : GfxResource(Kind::Texture2D), m_content(GfxNewContent()) {}
GfxTexture2D::~GfxTexture2D() = default;
int64_t GfxRetainedSkips() { return g_retainSkips.load(std::memory_order_relaxed); }

bool GfxRetainClear(GfxTexture2D* t, uint32_t value) {
    GfxRetained* r = Open(t);
    if (!r) return false;
    r->opening = GfxRetained::Opening::Fill;
    r->fill = value;
    Put(r->sig, uint8_t(0));
    Put(r->sig, value);
    return true;
}

bool GfxRetainDiscard(GfxTexture2D* t) {
    GfxRetained* r = Open(t);
    if (!r) return false;
    r->opening = GfxRetained::Opening::Discard;
    Put(r->sig, uint8_t(3));
    return true;
}

bool GfxRetainCopy(GfxTexture2D* t, GfxTexture2D* src) {
    if (src == t || src->m_gl || src->m_levels.empty() || t->m_levels.empty() ||
        src->m_levels[0].texels.size() != t->m_levels[0].texels.size())
        return false;
    GfxRetainUse(src, false);
    GfxRetained* r = Open(t);
    if (!r) return false;
    r->opening = GfxRetained::Opening::Copy;
    r->src.Reset(src);
    Put(r->sig, uint8_t(1));
    Put(r->sig, src);
    Put(r->sig, src->m_content);
    return true;
}

void GfxRetainUse(GfxResource* res, bool write) {
    if (!res || res->ResourceKind() != GfxResource::Kind::Texture2D) return;
    auto* t = static_cast<GfxTexture2D*>(res);
    if (!g_open.empty()) {
        if (t->m_retained && t->m_retained->open) Resolve(t);
        if (write)
            for (size_t i = 0; i < g_open.size();) {
                GfxTexture2D* o = g_open[i];
                if (o->m_retained->Samples(t)) Resolve(o);
                else ++i;
            }
    }
    if (!write) return;
    t->m_content = GfxNewContent();
    if (t->m_retained) t->m_retained->shownValid = false;
}

void GfxRetainResolveAll() {
    while (!g_open.empty()) Resolve(g_open.back());
}

// ---- Draw --------------------------------------------------------------------------------------
void GfxDeviceContext::Draw(uint32_t count, uint32_t start) {
    if (m_device->m_gl) {
        GfxGLDraw(*this, count, start);
        return;
    }
    if (m_device->m_removed || count == 0 || !m_vs || !m_layout || !m_vb || !m_hasViewport) return;
    GfxRenderTargetView* rtv = m_targets[0].Get();
    GfxDepthStencilView* dsv = m_depth.Get();
    if (!rtv && !dsv) return;
    Setup st;

    // Targets and the clip rectangle.
    int tw = 1 << 30, th = 1 << 30;
    const auto bind = [&](GfxLevel& l, uint32_t*& texels, int& pitch) {
        texels = l.texels.data();
        pitch = l.width;
        tw = std::min(tw, l.width);
        th = std::min(th, l.height);
    };
    if (rtv) bind(rtv->m_texture->m_levels[size_t(rtv->m_mip)], st.colour, st.colourPitch);
    if (dsv) bind(dsv->m_texture->m_levels[size_t(dsv->m_mip)], st.depth, st.depthPitch);
    const GfxViewport& vp = m_viewport;
    if (!(vp.Width > 0.0f) || !(vp.Height > 0.0f) || !std::isfinite(vp.TopLeftX) || !std::isfinite(vp.TopLeftY) ||
        vp.Width > 32768.0f || vp.Height > 32768.0f || std::fabs(vp.TopLeftX) > 32768.0f || std::fabs(vp.TopLeftY) > 32768.0f)
        return;
    st.vpX = vp.TopLeftX;
    st.vpY = vp.TopLeftY;
    st.vpW = vp.Width;
    st.vpH = vp.Height;
    st.vpMinZ = std::clamp(vp.MinDepth, 0.0f, 1.0f);
    st.vpMaxZ = std::clamp(vp.MaxDepth, 0.0f, 1.0f);
    st.guard = std::max(1.0f, 16384.0f / std::max(vp.Width, vp.Height));
    st.clipX0 = std::max(0, int(std::ceil(vp.TopLeftX - 0.5f)));
    st.clipY0 = std::max(0, int(std::ceil(vp.TopLeftY - 0.5f)));
    st.clipX1 = std::min(tw, int(std::ceil(vp.TopLeftX + vp.Width - 0.5f)));
    st.clipY1 = std::min(th, int(std::ceil(vp.TopLeftY + vp.Height - 0.5f)));
    const GfxRasterizerDesc raster = m_raster ? m_raster->m_desc : GfxRasterizerDesc{};
    if (raster.ScissorEnable) {
        st.clipX0 = std::max(st.clipX0, m_scissor.left);
        st.clipY0 = std::max(st.clipY0, m_scissor.top);
        st.clipX1 = std::min(st.clipX1, m_scissor.right);
        st.clipY1 = std::min(st.clipY1, m_scissor.bottom);
    }
    if (st.clipX0 >= st.clipX1 || st.clipY0 >= st.clipY1) return;
    st.fullY0 = st.clipY0;
    st.fullY1 = st.clipY1;
    st.cull = raster.CullMode;
    st.frontCCW = raster.FrontCounterClockwise;
    st.wireframe = raster.FillMode == GFX_FILL_WIREFRAME;

    // Programs and their inputs.
    st.vsProgram = m_vs->m_program;
    const int psProgram = m_ps ? m_ps->m_program : 0;
    st.textured = GfxPixelProgramTextured(psProgram);
    DecodeConstants(*this, st.k);
    if (st.textured) SetUpSampler(*this, 0, st.sampler);
    st.userVS = GfxUserProgramById(st.vsProgram);
    st.userPS = GfxUserProgramById(psProgram);
    if (st.userVS) BindUserConstants(m_vsConstants, st.vsContext);
    if (st.userPS) {
        BindUserConstants(m_psConstants, st.psContext);
        for (int i = 0; i < GFX_SHADER_SLOTS; ++i) SetUpSampler(*this, i, st.samplers[i]);
        st.psContext.raster = &st;
        st.psContext.sample = UserSample;
    }
    // Output merger.
    const GfxRenderTargetBlendDesc bd = m_blend ? m_blend->m_desc.RenderTarget[0] : GfxRenderTargetBlendDesc{};
    st.blend = bd;
    st.blendFactor = PackColour(m_blendFactor);
    const uint32_t mask = bd.RenderTargetWriteMask & 0xF;
    st.writeMask = (mask & 1 ? 0xFFu : 0) | (mask & 2 ? 0xFF00u : 0) | (mask & 4 ? 0xFF0000u : 0) | (mask & 8 ? 0xFF000000u : 0);
    if (!bd.BlendEnable) st.blendMode = BlendMode::Copy;
    else if (bd.SrcBlend == GFX_BLEND_SRC_ALPHA && bd.DestBlend == GFX_BLEND_INV_SRC_ALPHA &&
             bd.SrcBlendAlpha == GFX_BLEND_SRC_ALPHA && bd.DestBlendAlpha == GFX_BLEND_INV_SRC_ALPHA &&
             bd.BlendOp == GFX_BLEND_OP_ADD && bd.BlendOpAlpha == GFX_BLEND_OP_ADD)
        st.blendMode = BlendMode::Normal;
    else st.blendMode = BlendMode::Generic;
    if (st.writeMask == 0) st.blendMode = BlendMode::NoColour;
    const GfxDepthStencilDesc dd = m_depthState ? m_depthState->m_desc : GfxDepthStencilDesc{};
    if (st.depth) {
        st.depthTest = dd.DepthEnable;
        st.depthWrite = dd.DepthEnable && dd.DepthWriteMask == GFX_DEPTH_WRITE_MASK_ALL;
        st.depthFunc = dd.DepthFunc;
        st.stencil = dd.StencilEnable;
        st.stencilRef = m_stencilRef & 0xFF;
        st.stencilRead = dd.StencilReadMask;
        st.stencilWrite = dd.StencilWriteMask;
        st.front = dd.FrontFace;
        st.back = dd.BackFace;
    }
    if (!st.colour && !st.depthStencilWork()) return;
    if (st.depth && st.depthStencilWork()) dsv->m_texture->m_levels[size_t(dsv->m_mip)].uniform = false;

    // Vertices wholly past the end of the buffer would read as zeros (degenerate primitives at the
    // origin); they are not fetched at all, so no count can make the draw allocate without bound.
    const size_t vbSize = m_vb->m_bytes.size();
    const size_t fetchable = m_vbOffset >= vbSize ? 0
                             : m_vbStride == 0   ? 1
                                                 : (vbSize - m_vbOffset + m_vbStride - 1) / m_vbStride;
    if (start >= fetchable) return;
    DrawInput in;
    in.vb = {m_vb->m_bytes.data(), m_vb->m_bytes.size()};
    in.vbOffset = m_vbOffset;
    in.stride = m_vbStride;
    in.start = start;
    in.count = uint32_t(std::min<size_t>(count, fetchable - start));
    in.layout = m_layout.Get();
    in.topology = m_topology;
    in.fastPaths = m_fastPaths;
    // Drawing that runs the user's programs stays on this thread, after the queued work.
    GfxTexture2D* sampled = st.textured && m_psViews[0] ? m_psViews[0]->m_texture.Get() : nullptr;
    GfxTexture2D* target = rtv ? rtv->m_texture.Get() : nullptr;
    if (!st.userVS && !st.userPS && !st.depthStencilWork() && sampled != target && RetainDraw(target, st, in, sampled))
        return;
    if (st.userVS || st.userPS) GfxRetainResolveAll();   // they may sample any bound texture
    GfxRetainUse(sampled, false);
    GfxRetainUse(target, true);
    if (dsv && st.depthStencilWork()) GfxRetainUse(dsv->m_texture.Get(), true);
    if (!st.userVS && !st.userPS &&
        QueueDraw(st, in, m_vb.Get(), m_layout.Get(), sampled, rtv ? rtv->m_texture.Get() : nullptr,
                  dsv && st.depthStencilWork() ? dsv->m_texture.Get() : nullptr, th))
        return;
    GfxRasterFinish();
    RunDraw(in, st, *m_raster2, false);
}
