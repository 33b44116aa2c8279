// Drawing of particle systems and the built-in shape textures.
//
// The fourteen shape images are made at start-up as 64 x 64 white images whose shape is in the
// alpha channel, centred on pixel (32, 32); a particle is drawn as its shape texture (or its
// type's sprite) centred on its truncated position, tinted by its colour and alpha. A game data
// file that carries images named after the shapes ("pt_shape_star", ...) has them drawn instead,
// with their origin at (32, 32).
#include "Files/Particle/Particle_Main.h"

#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

namespace {

// -1 marks a shape whose texture has not been made.
int g_shapeTexture[14] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The game data's own images of the shapes, when it carries them (they point into its pages).
TPageEntry* g_shapeSprite[14] = {};
const char* const kShapeNames[14] = {"pt_shape_pixel",  "pt_shape_disk",   "pt_shape_square", "pt_shape_line",
                                     "pt_shape_star",   "pt_shape_circle", "pt_shape_ring",   "pt_shape_sphere",
                                     "pt_shape_flare",  "pt_shape_spark",  "pt_shape_explosion", "pt_shape_cloud",
                                     "pt_shape_smoke",  "pt_shape_snow"};

// Clamping comes before the cast because converting a float outside the range of uint8_t is
// undefined. The shape formulas rely on it, as many go negative towards the corners.
uint8_t Clamp255(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// Coverage of shape `shape` at the pixel centre offset (dx, dy) from the image centre.
uint8_t ShapeCoverage(int shape, float dx, float dy)
{
    // Offsets fall on half pixels, so the smallest r is about 0.71, never 0.
    const float r = std::sqrt(dx * dx + dy * dy);
    const float a = std::atan2(dy, dx);
    switch (shape) {
    // The four centre pixels (r 0.71) are full and the twelve around them (r up to 2.12) get 96, a
    // 4 x 4 dot.
    case 0: return r < 0.8f ? 255 : r < 2.3f ? 96 : 0;                                     // pixel
    // Full up to r = 28 and empty from 29, with a one-pixel ramp that smooths the edge: r = 28.5
    // gives 127.
    case 1: return Clamp255((29 - r) * 255);                                              // disk
    case 2: return std::fabs(dx) < 29 && std::fabs(dy) < 29 ? 255 : 0;                    // square
    case 3: return std::fabs(dx) < 28 && std::fabs(dy) < 5.5f ? 255 : 0;                  // line
    // |cos(2.5a)| peaks every 72 degrees, which makes five points; the outline runs between radius
    // 11.7 and 26.
    case 4: return r < 26 * (0.45f + 0.55f * std::fabs(std::cos(2.5f * a))) ? 222 : 0;    // star
    case 5: return std::fabs(r - 26) < 2 ? 206 : 0;                                       // circle
    case 6: return std::fabs(r - 24) < 4 ? 239 : 0;                                       // ring
    case 7: return Clamp255((1 - r / 30) * 255);                                          // sphere
    case 8: return Clamp255(255 * std::exp(-r / 6));                                      // flare
    // The high power leaves four thin rays along the axes, fading to nothing at r = 27 over a
    // small glowing core.
    case 9: return Clamp255(255 * std::exp(-r / 4) + 80 * std::pow(std::fabs(std::cos(2 * a)), 40.0f) * (1 - r / 27));
    case 10: return Clamp255((1 - r / 31) * 160);                                         // explosion
    case 11: return Clamp255((1 - r / 31.5f) * 92);                                      // cloud
    case 12: return Clamp255((1 - r / 32) * 120);                                         // smoke
    // |sin(3a)| is near zero in six directions, giving six arms. The arm test comes first, so arms
    // stay at 230 even inside the core.
    case 13: return std::fabs(std::sin(3 * a)) < 0.15f && r < 28 ? 230 : r < 4 ? 255 : 0; // snow
    default: return 0;
    }
}

// `blend` and `stop` belong to the caller's loop: the first carries the current blend mode from
// particle to particle, the second ends the whole walk.
void DrawOne(const ParticleSystem* s, const Particle& p, const ParticleType& t, int* blend, bool* stop)
{
    const float angle = p.angle + (t.angRelative ? p.direction : 0) + Particle_Wave(p.age, p.seed, 16, 2) * t.angWiggle;
    const float size = p.size + Particle_Wave(p.age, p.seed, 16, 1) * t.sizeWiggle;
    const int want = t.additive ? 1 : 0;
    // The mode is switched only when it differs from the previous particle's, so a run of one kind
    // costs a single change.
    if (want != *blend) GR_D3D_SetBlendMode(*blend = want);
    const float x = p.x + s->x, y = p.y + s->y;
    const float sx = size * t.xscale, sy = size * t.yscale;
    // An existing sprite wins over the type's shape.
    if (CSprite* sprite = Sprite_Exists(t.sprite) ? Sprite_GetByIndex(t.sprite) : nullptr) {
        // A sprite without frames stops the drawing of the remaining particles too, not just this
        // one.
        if (sprite->frameCount <= 0) {
            *stop = true;
            return;
        }
        int image = p.imageStart;
        // Stretching spreads the frames over the lifetime: 8 frames at age 15 of life 60 add 2.
        // Without it the image advances by the age itself. The life test avoids a division by
        // zero.
        if (t.animate) image += t.stretch && p.life > 0 ? sprite->frameCount * p.age / p.life : p.age;
        sprite->DrawExt(float(image), x, y, sx, sy, angle, uint32_t(p.colour), p.alpha);
        return;
    }
    if (t.shape < 0 || t.shape > 13) {
        *stop = true;
        return;
    }
    if (TPageEntry* own = g_shapeSprite[t.shape]) {
        // The texture calls get radians (degrees * pi / 180), whereas the sprite call above takes
        // the angle unconverted.
        GR_Texture_DrawTPE(own, 32, 32, x, y, sx, sy, angle * 0.017453292f, uint32_t(p.colour), p.alpha);
        return;
    }
    const int texture = g_shapeTexture[t.shape];
    // Only this path cuts the position to whole pixels, towards zero: 10.7 becomes 10 and -0.5
    // becomes 0.
    if (texture >= 0)
        GR_Texture_Draw(texture, 32, 32, float(int(x)), float(int(y)), sx, sy, angle * 0.017453292f, uint32_t(p.colour), p.alpha);
}

} // namespace

void Particle_CreateTextures()
{
    // One buffer serves all shapes, since every pixel is rewritten before each upload.
    static uint8_t coverage[64 * 64];
    for (int shape = 0; shape < 14; ++shape) {
        // This test makes the function cheap enough to call before each system is drawn, and
        // remakes a texture the table has lost.
        if (GR_Texture_GetEntry(g_shapeTexture[shape])) continue;   // made, and the table still holds it
        // Adding 0.5 samples pixel centres, so offsets run from -31.5 to 31.5 and the image is
        // symmetric.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) coverage[y * 64 + x] = ShapeCoverage(shape, float(x) + 0.5f - 32, float(y) + 0.5f - 32);
        g_shapeTexture[shape] = GR_Texture_CreateFromAlpha(64, 64, coverage);
    }
}

void Particle_FindShapeSprites()
{
    // A null result leaves DrawOne with the generated texture for that shape.
    for (int shape = 0; shape < 14; ++shape) g_shapeSprite[shape] = EmbeddedImage_Find(kShapeNames[shape], true);
}

TPageEntry* Particle_ShapeSprite(int32_t shape) { return shape >= 0 && shape < 14 ? g_shapeSprite[shape] : nullptr; }

// Walks from `first` up to but not including `end`. The loop tests for equality, so `direction`
// must be a step that lands exactly on `end`: 4, -1, -1 visits 4 down to 0.
void ParticleSystem_DrawParticles(int32_t system, int32_t first, int32_t end, int32_t direction)
{
    const ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    Particle_CreateTextures();
    // Normal blending is taken to be set already, so a system without additive particles changes
    // no mode until the reset at the end.
    int blend = 0;
    bool stop = false;
    for (int32_t i = first; i != end && !stop; i += direction) {
        const Particle& p = s->particles[size_t(i)];
        // The first particle without life left ends the walk, while one of an unknown type is
        // merely skipped.
        if (p.life <= 0) break;
        const ParticleType* t = ParticleType_Get(p.type);
        if (t) DrawOne(s, p, *t, &blend, &stop);
    }
    GR_D3D_SetBlendMode(0);
}

void ParticleSystem_Draw(int32_t id)
{
    const ParticleSystem* s = ParticleSystem_Get(id);
    if (!s || s->count == 0) return;
    // Later particles cover earlier ones, so the order decides whether the highest or the lowest
    // index ends up on top.
    if (s->oldToNew) ParticleSystem_DrawParticles(id, 0, s->count, 1);
    else ParticleSystem_DrawParticles(id, s->count - 1, -1, -1);
}

void ParticleSystem_DrawIfAutomatic(int32_t id)
{
    const ParticleSystem* s = ParticleSystem_Get(id);
    if (s && s->automaticDraw) ParticleSystem_Draw(id);
}

namespace {
template <class F>
void ForAutomatic(F f)
{
    // If no last index is reported, -1 remains and the loop does not run. Ids are visited in
    // ascending order, which is also the drawing order within one depth.
    int32_t last = -1;
    Particle_CountSystems(&last, nullptr);
    for (int32_t i = 0; i <= last; ++i)
        if (const ParticleSystem* s = ParticleSystem_Get(i); s && s->automaticDraw) f(i, s);
}
} // namespace

void ParticleSystem_DrawAtDepth(float depth)
{
    ForAutomatic([&](int32_t id, const ParticleSystem* s) {
        if (std::fabs(s->depth - depth) < 0.01f) ParticleSystem_Draw(id);
    });
}

float ParticleSystem_GetMaxDepth()
{
    // -1e9 stands for no system at all; ParticleSystem_DrawDeeperThan ends on it.
    float best = -1e9f;
    ForAutomatic([&](int32_t, const ParticleSystem* s) { best = std::max(best, s->depth); });
    return best;
}

float ParticleSystem_GetNextDepthBelow(float depth)
{
    float best = -1e9f;
    ForAutomatic([&](int32_t, const ParticleSystem* s) {
        // The strict comparison leaves out the given depth itself, so repeated calls move
        // downwards and finally return -1e9.
        if (s->depth < depth) best = std::max(best, s->depth);
    });
    return best;
}

// Draws from *next downwards while it lies above `depth`, and leaves *next at the first depth not
// drawn, ready for the following call. With systems at 300, 100 and 0, *next = 300 and depth = 50
// draws 300 and 100 and leaves 0. A depth of -1e9 or less draws everything that remains.
void ParticleSystem_DrawDeeperThan(float* next, float depth)
{
    for (; *next > -1e8f && (*next > depth || depth <= -1e9f); *next = ParticleSystem_GetNextDepthBelow(*next))
        ParticleSystem_DrawAtDepth(*next);
}

void Particle_Shutdown()
{
    Particle_Reset();
    for (int& t : g_shapeTexture) {
        if (t >= 0) GR_Texture_Free(t);
        // Back to -1, so a freed texture number is neither drawn nor freed again.
        t = -1;
    }
    // These images belong to the game data's pages, so the pointers are dropped without freeing
    // anything.
    for (TPageEntry*& e : g_shapeSprite) e = nullptr;
}
