// The frustum test of sprite culling: a sphere around the sprite, carried by the world matrix, is
// outside the view when it lies wholly behind one of the six planes of the view frustum.
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

bool Sprite_SphereInFrustum(const float* centre, float radius)
{
    const Matrix44& w = GR_D3D_GetMatrixBlock()[MATRIX_WORLD];
    // The world matrix may scale: the radius grows by its largest column length.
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
    const FrustumPlane* planes = GR_D3D_GetFrustumPlanes();
    for (int i = 0; i < 6; ++i)
        if (planes[i].a * x + planes[i].b * y + planes[i].c * z + planes[i].d < -(scale * radius)) return false;
    return true;
}
