// Ready-made effects: two private systems (behind and in front of the instances) and 35 private
// types, configured anew on every call with the ordinary type setters. Speeds, growth and lives
// are scaled by 30 steps per second over the game's rate when that rate is above 30.
#include "Files/Particle/Particle_Main.h"

#include "Files/Base/Common.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_FrameTiming.h"
#include "Files/Run/Run_Main.h"

#include <cmath>

namespace {

// Both ids start at -1, which ParticleSystem_Get rejects, so the first effect creates the two
// systems. Ids are looked up again on each call, so a system that has gone is replaced.
int32_t g_below = -1, g_above = -1;
// Slots are fixed by kind and size: 0 to 5 hold a burst and a flash per size for kind 0, 6 to 11
// serve kinds 1 and 2, 15 to 20 kinds 4 and 5, 21 to 29 kinds 6 to 8, 30 to 32 kind 9, and 33 and
// 34 kinds 10 and 11.
int32_t g_types[35];
bool g_typesMade = false;

void EnsureCreated()
{
    const bool layers = Layer_Mode();
    if (!ParticleSystem_Get(g_below)) {
        g_below = ParticleSystem_Create(-1, true);
        // This only queues the move. In layer mode the system sits at depth 0 until
        // ParticleSystem_FlushDepthChanges runs.
        ParticleSystem_SetDepth(g_below, layers ? 50.0f : 100000.0f);
    }
    if (!ParticleSystem_Get(g_above)) {
        g_above = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(g_above, layers ? -15000.0f : -100000.0f);
    }
    if (!g_typesMade) {
        g_typesMade = true;
        for (int32_t& t : g_types) t = ParticleType_Create();
    }
}

// R divides by this scale, so Effect_Create must set it before it computes a life. With 0.5, a
// life of 10 becomes 20 steps, matching speeds that were halved.
float g_s = 1;
int32_t R(float n) { return int32_t(std::nearbyint(n / g_s)); }

ParticleType* T(int32_t id)
{
    // Emitting with the id of a missing type still fails in CheckCreate, so what is written to
    // this record reaches no particle.
    static ParticleType none;
    ParticleType* t = ParticleType_Get(id);
    return t ? t : &none;   // a type destroyed by a script is configured into a scratch record
}
void Size(ParticleType* t, float a, float b, float c, float d) { t->sizeMin = a, t->sizeMax = b, t->sizeIncr = c, t->sizeWiggle = d; }
void Speed(ParticleType* t, float a, float b) { t->speedMin = a, t->speedMax = b, t->speedIncr = 0, t->speedWiggle = 0; }
void Dir(ParticleType* t, float a, float b, float w = 0) { t->dirMin = a, t->dirMax = b, t->dirIncr = 0, t->dirWiggle = w; }
void AnyAngle(ParticleType* t) { t->angMin = 0, t->angMax = 360, t->angIncr = 0, t->angWiggle = 0, t->angRelative = false; }
void Life(ParticleType* t, int32_t a, int32_t b) { t->lifeMin = a, t->lifeMax = b; }
// The middle alpha is the mean of the two ends, so the two-part blend in MoveOne becomes one
// straight fade: 0.6 and 0 give 0.6, 0.3, 0.
void Alpha2(ParticleType* t, float a, float b) { t->alpha1 = a, t->alpha2 = (a + b) / 2, t->alpha3 = b; }
void Shape(ParticleType* t, int32_t shape) { t->shape = shape, t->sprite = -1; }

} // namespace

// ParticleType_DestroyAll calls this. With the flag left set, EnsureCreated would keep ids whose
// types no longer exist.
void Effect_ForgetTypes() { g_typesMade = false; }

float Effect_GetSpeedScale()
{
    int32_t a;
    if (Layer_Mode()) a = Frame_TargetRate;
    else if (Run_CurrentRoom) a = Run_CurrentRoom->speed;
    else return 1;
    const int32_t fps = Run_Fps;
    // While the nominal rate is less than 1.2 times the measured one, the nominal rate sets the
    // scale, so small dips do not change it: 60 against 55 gives 30/60 = 0.5. Beyond that the
    // measured rate counts: 60 against 40 gives 30/40 = 0.75.
    if (a > 30 && fps > 30) return float(a) / float(fps) < 1.2f ? 30.0f / float(a) : 30.0f / float(fps);
    return 1;
}

void Effect_Clear()
{
    ParticleSystem_ClearParticles(g_below);
    ParticleSystem_ClearParticles(g_above);
}

void Effect_Create(bool above, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    EnsureCreated();
    const int32_t sys = above ? g_above : g_below;
    // A size other than 0 or 2 is taken as 1, which keeps the table indices below within range.
    const int sz = size == 0 ? 0 : size == 2 ? 2 : 1;
    if (kind < 0 || kind > 11) return;
    const float s = g_s = Effect_GetSpeedScale();
    auto emit = [&](int32_t type, int32_t n) { ParticleSystem_CreateParticlesColour(sys, x, y, type, colour, n); };
    switch (kind) {
    case 0: {
        // The columns are start size, burst growth, speed, speed loss per step, shortest life,
        // longest life and flash growth.
        static const float k0[3][7] = {{0.1f, 0.05f, 2, 0.1f, 10, 15, 0.1f}, {0.3f, 0.1f, 4, 0.18f, 12, 17, 0.2f}, {0.4f, 0.2f, 7, 0.2f, 15, 20, 0.4f}};
        const float* c = k0[sz];
        const int32_t burst = g_types[2 * sz], flash = g_types[2 * sz + 1];
        ParticleType* t = T(burst);
        Shape(t, 10), Size(t, c[0], c[0], c[1] * s, 0), AnyAngle(t), Dir(t, 0, 360);
        t->speedMin = t->speedMax = c[2] * s, t->speedIncr = -c[3] * s, t->speedWiggle = 0;
        Alpha2(t, 0.6f, 0), Life(t, R(c[4]), R(c[5]));
        emit(burst, 20);
        t = T(flash);
        Shape(t, 10), Size(t, c[0], c[0], c[6] * s, 0), AnyAngle(t), Alpha2(t, 0.8f, 0), Life(t, R(c[5]), R(c[5]));
        // The flash is emitted with colour 0 instead of the caller's colour, which is why it does
        // not go through emit.
        ParticleSystem_CreateParticlesColour(sys, x, y, flash, 0, 1);
        return;
    }
    case 1: case 2: {
        static const float g[2][3] = {{0.15f, 0.25f, 0.4f}, {0.2f, 0.35f, 0.6f}};
        static const float l[3][2] = {{10, 12}, {13, 15}, {18, 20}};
        const int32_t id = g_types[6 + 3 * (kind - 1) + sz];
        ParticleType* t = T(id);
        // Growth is multiplied by the scale and life divided by it, so the final size holds at
        // different rates: 0.15 over 10 steps and 0.075 over 20 both reach 1.5.
        Shape(t, 6), Alpha2(t, 1, 0), Size(t, 0, 0, g[kind - 1][sz] * s, 0);
        if (kind == 2) t->xscale = 1, t->yscale = 0.5f;
        Life(t, R(l[sz][0]), R(l[sz][1]));
        emit(id, 1);
        return;
    }
    case 3: {
        static const float k3[3][5] = {{3, 15, 25, 0.1f, 75}, {6, 20, 30, 0.15f, 150}, {8, 30, 40, 0.17f, 250}};
        const float* c = k3[sz];
        const int32_t id = g_types[12 + 1];
        ParticleType* t = T(id);
        Shape(t, 8), Size(t, 0.1f, 0.2f, 0, 0), Speed(t, 0.5f * s, c[0] * s), Dir(t, 0, 360), Alpha2(t, 1, 0.4f);
        Life(t, R(c[1]), R(c[2]));
        // Direction 270 pulls down the screen: its sine is -1, and MoveOne subtracts that from a
        // vertical speed that grows downwards.
        t->gravAmount = c[3] * s, t->gravDir = 270;
        emit(id, int32_t(c[4]));
        return;
    }
    case 4: case 5: {
        static const float k4[3][7] = {{0.2f, 0.4f, 3, 4, 25, 6, 5}, {0.4f, 0.7f, 5, 6, 30, 11, 15}, {0.4f, 1, 6, 7, 50, 16, 30}};
        const float* c = k4[sz];
        const int32_t id = g_types[15 + 3 * (kind - 4) + sz];
        ParticleType* t = T(id);
        Shape(t, 10), Size(t, c[0], c[1], -0.01f * s, 0), Alpha2(t, 0.4f, 0);
        if (kind == 5) Speed(t, c[2] * s, c[3] * s), Dir(t, 90, 90);
        Life(t, R(c[4]), R(c[4]));
        const int32_t h = int32_t(c[6]);
        // The particles are emitted singly because each needs its own random place in the square
        // reaching h to either side of x, y.
        for (int32_t i = 0; i < int32_t(c[5]); ++i) {
            const float py = y - float(h) + float(Random_Int(2 * h));
            const float px = x - float(h) + float(Random_Int(2 * h));
            ParticleSystem_CreateParticlesColour(sys, px, py, id, colour, 1);
        }
        return;
    }
    case 6: case 7: case 8: {
        // Shrink times life equals the start size, so a particle vanishes just as it dies: 0.4 =
        // 0.02 * 20, 0.75 = 0.03 * 25 and 1.2 = 0.04 * 30.
        static const float a[3] = {0.4f, 0.75f, 1.2f}, k[3] = {0.02f, 0.03f, 0.04f}, l[3] = {20, 25, 30};
        const float b = sz == 0 ? (kind == 6 ? 0.3f : 0.4f) : a[sz];
        const int32_t id = g_types[21 + 3 * (kind - 6) + sz];
        ParticleType* t = T(id);
        Shape(t, kind == 6 ? 4 : kind == 7 ? 9 : 8), Size(t, a[sz], b, -k[sz] * s, 0), AnyAngle(t), Life(t, R(l[sz]), R(l[sz]));
        emit(id, 1);
        return;
    }
    case 9: {
        const float a = sz == 0 ? 2 : sz == 1 ? 4 : 8;
        const int32_t id = g_types[30 + sz];
        ParticleType* t = T(id);
        Shape(t, 10), Size(t, a, a, 0, 0), t->xscale = 1, t->yscale = 0.5f;
        // Unlike Alpha2 this peaks in the middle: with a life of 100 the alpha climbs to 0.3 at
        // age 50 and falls back to 0.
        t->alpha1 = 0, t->alpha2 = 0.3f, t->alpha3 = 0;
        Life(t, R(100), R(100));
        emit(id, 1);
        return;
    }
    case 10: case 11: {
        CRoom* room = Run_CurrentRoom;
        if (!room) return;
        const int32_t id = g_types[kind == 10 ? 33 : 34];
        ParticleType* t = T(id);
        const float w = float(room->width), h = float(room->height);
        int32_t n;
        if (kind == 10) {
            Shape(t, 3), Size(t, 0.2f, 0.3f, 0, 0);
            t->angMin = t->angMax = t->angIncr = t->angWiggle = 0, t->angRelative = true;
            Speed(t, 7 * s, 7 * s), Dir(t, 260, 260);
            t->alpha1 = t->alpha2 = t->alpha3 = 0.4f;
            // The life follows the room height so that drops can cross it. At scale 1 a height of
            // 480 gives 96 steps of about 6.9 pixels downwards, some 660 in all.
            const int32_t m = R(h * 0.2f);
            Life(t, m, m);
            n = sz == 0 ? 2 : sz == 1 ? 5 : 9;
        } else {
            Shape(t, 13), Size(t, 0.1f, 0.25f, 0, 0);
            t->alpha1 = t->alpha2 = t->alpha3 = 0.6f;
            AnyAngle(t), Speed(t, 2.5f * s, 3 * s), Dir(t, 240, 300, 20);
            Life(t, int32_t(std::nearbyint(h * 0.5f / s)), int32_t(std::nearbyint(double(h) * 0.5 / double(s))));
            n = sz == 0 ? 1 : sz == 1 ? 3 : 7;
        }
        for (int32_t i = 0; i < n; ++i) {
            // The caller's x and y play no part here: particles start above the room's top edge,
            // over a strip 1.2 times its width. Direction 260 drifts left, so the extra width on
            // the right feeds the right-hand side of the room.
            const float px = w * float(Random_Real(1) * 1.2) - (kind == 11 ? 60.0f : 0.0f);
            const float py = float(Random_Real(20)) - 30;
            ParticleSystem_CreateParticlesColour(sys, px, py, id, colour, 1);
        }
        return;
    }
    }
}
