// The frustum test of sprite culling: a sphere around the sprite, carried by the world matrix, is
// outside the view when it lies wholly behind one of the six planes of the view frustum.
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A draw pass asks this for each of thousands of sprites: on SSE2 the world matrix's rows, its
// column lengths and the six planes are taken four lanes at a time, each lane the scalar form's
// arithmetic in its order (no fused operations), so the answers are the scalar form's bit for bit.
bool Sprite_SphereInFrustum(const float* centre, float radius)
{
    const Matrix44& w = GR_D3D_GetMatrixBlock()[MATRIX_WORLD];
    const FrustumPlane* planes = GR_D3D_GetFrustumPlanes();
#if defined(__SSE2__)
    const __m128 r0 = _mm_loadu_ps(w.m), r1 = _mm_loadu_ps(w.m + 4), r2 = _mm_loadu_ps(w.m + 8);
    // The world matrix may scale: the radius grows by its largest column length (lanes 0..2 hold
    // the columns' squared lengths; max keeps the running value when a length is not a number).
    const __m128 lengths = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, r0), _mm_mul_ps(r1, r1)), _mm_mul_ps(r2, r2));
    __m128 s2 = _mm_max_ss(lengths, _mm_setzero_ps());
    s2 = _mm_max_ss(_mm_shuffle_ps(lengths, lengths, 1), s2);
    s2 = _mm_max_ss(_mm_shuffle_ps(lengths, lengths, 2), s2);
    const float scale2 = _mm_cvtss_f32(s2);
    const float scale = scale2 == 1.0f ? 1.0f : std::sqrt(scale2);
    // The centre through the world matrix: lane k is centre . column k + m[12 + k].
    __m128 p = _mm_setzero_ps();
    if (centre) {
        p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(centre[0]), r0), _mm_mul_ps(_mm_set1_ps(centre[1]), r1)),
                                  _mm_mul_ps(_mm_set1_ps(centre[2]), r2)),
                       _mm_loadu_ps(w.m + 12));
    }
    const __m128 x = _mm_shuffle_ps(p, p, 0x00), y = _mm_shuffle_ps(p, p, 0x55), z = _mm_shuffle_ps(p, p, 0xAA);
    const __m128 limit = _mm_set1_ps(-(scale * radius));
    // Planes 0..3, then 4, 5 and 4 again (its answer twice).
    __m128 a = _mm_loadu_ps(&planes[0].a), b = _mm_loadu_ps(&planes[1].a), c = _mm_loadu_ps(&planes[2].a),
           d = _mm_loadu_ps(&planes[3].a);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    __m128 a2 = _mm_loadu_ps(&planes[4].a), b2 = _mm_loadu_ps(&planes[5].a), c2 = a2, d2 = a2;
    _MM_TRANSPOSE4_PS(a2, b2, c2, d2);
    const __m128 dist = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, y)), _mm_mul_ps(c, z)), d);
    const __m128 dist2 = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a2, x), _mm_mul_ps(b2, y)), _mm_mul_ps(c2, z)), d2);
    return _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(dist, limit), _mm_cmplt_ps(dist2, limit))) == 0;
#else
    float scale2 = 0;
    for (int c = 0; c < 3; ++c)
        scale2 = std::max(scale2, w.m[c] * w.m[c] + w.m[4 + c] * w.m[4 + c] + w.m[8 + c] * w.m[8 + c]);
    const float scale = scale2 == 1.0f ? 1.0f : std::sqrt(scale2);
    float x = 0, y = 0, z = 0;
    if (centre) {
        x = centre[0] * w.m[0] + centre[1] * w.m[4] + centre[2] * w.m[8] + w.m[12];
        y = centre[0] * w.m[1] + centre[1] * w.m[5] + centre[2] * w.m[9] + w.m[13];
        z = centre[0] * w.m[2] + centre[1] * w.m[6] + centre[2] * w.m[10] + w.m[14];
    }
    for (int i = 0; i < 6; ++i)
        if (planes[i].a * x + planes[i].b * y + planes[i].c * z + planes[i].d < -(scale * radius)) return false;
    return true;
#endif
}
