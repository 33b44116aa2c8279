// Particle types, systems, emitters, the per-step update and the drawing of systems.
//
// Types and systems live in two runtime-wide tables of owned records addressed by small integer
// ids; creation takes the lowest empty slot, so ids are reused. A particle keeps only its type id
// and reads the type's settings every step and every draw, so changing a type changes its living
// particles at once. Every random draw goes through the runtime's generator (Random_Real,
// Random_Int) in a fixed order, so a seeded run repeats exactly. In layer mode each system is
// bound to a particle-system layer element of the current room; depth changes are queued and
// applied at the post-event flush. The update compacts dead particles by copying records in
// place, so it allocates nothing but the slots of new particles.
#pragma once

#include <cstdint>
#include <vector>

struct ParticleType {
    int32_t sprite = -1;
    bool animate = true, stretch = false, randomImage = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncr = 0, sizeWiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0, stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncr = 0, speedWiggle = 0;
    float dirMin = 0, dirMax = 0, dirIncr = 0, dirWiggle = 0;
    float gravAmount = 0, gravDir = 270;
    float angMin = 0, angMax = 0, angIncr = 0, angWiggle = 0;
    bool angRelative = false;
    int32_t colourMode = 0;
    int32_t colourPar[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

struct Particle {
    bool alive = false;
    int32_t type = 0, age = 0, life = 0;
    float x = 0, y = 0, xprev = 0, yprev = 0;
    float speed = 0, direction = 0, angle = 0;
    int32_t colour = 0;
    float alpha = 0, size = 0;
    int32_t imageStart = 0, seed = 0;
};

struct ParticleEmitter {
    bool inUse = false;
    int32_t number = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = 0, shape = 0, type = 0;
};

struct ParticleSystem {
    std::vector<Particle> particles;        // the first `count` entries are in use
    int32_t count = 0;
    std::vector<ParticleEmitter> emitters;  // destroyed ones keep their slot, not in use
    bool oldToNew = true;
    float depth = 0, x = 0, y = 0;
    bool automaticUpdate = true, automaticDraw = true;
    int32_t layerElement = -1;
    bool destroyAtRoomEnd = false;
};

// ---- Types -----------------------------------------------------------------------------------
ParticleType* ParticleType_Get(int32_t id);       // null when not valid
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t id);
void ParticleType_Clear(int32_t id);
void ParticleType_DestroyAll();
int32_t Particle_CountTypes(int32_t* lastId, int32_t* slots);
float Particle_RandomRange(float min, float max);
float Particle_RandomByDistribution(float min, float max, int32_t distribution);

// ---- Systems ---------------------------------------------------------------------------------
ParticleSystem* ParticleSystem_Get(int32_t id);   // null when not valid
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Clear(int32_t id, bool relink);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_DestroyAll();
void ParticleSystem_SetDepth(int32_t id, float depth);   // queued for the post-event flush
void ParticleSystem_FlushDepthChanges();                 // the flush: each queued id once, in order
void ParticleSystem_ApplyDepthChange(int32_t id);
int32_t ParticleSystem_MoveToLayer(int32_t id, int32_t layerId);   // always -1
int32_t ParticleSystem_GetLayer(int32_t id);
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();
int32_t Particle_CountSystems(int32_t* lastId, int32_t* slots);
int32_t Particle_CountEmitters();
void Particle_Reset();
// Fills the frame's particle hooks (Run_WorldHooks.h) with the functions above; start-up calls it.
void Particle_InstallWorldHooks();

// ---- Particles and emitters ------------------------------------------------------------------
void Particle_Init(float x, float y, int32_t type, Particle* p);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t number);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_ParticleCount(int32_t system);
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);

// ---- Update ----------------------------------------------------------------------------------
void ParticleSystem_UpdateAll();
void ParticleSystem_UpdateOne(int32_t id);
float Particle_Wave(int32_t age, int32_t seed, int32_t period, int32_t k);   // triangle wave in [-1, 1]

// ---- Drawing ---------------------------------------------------------------------------------
void Particle_CreateTextures();
// Looks up the game data's shape images by name; the data-file loader calls it after the
// embedded images were read.
void Particle_FindShapeSprites();
struct TPageEntry;
TPageEntry* Particle_ShapeSprite(int32_t shape);   // null: the built-in texture draws the shape
void ParticleSystem_DrawParticles(int32_t system, int32_t first, int32_t end, int32_t direction);
void ParticleSystem_Draw(int32_t id);               // whatever the automatic-draw switch
void ParticleSystem_DrawIfAutomatic(int32_t id);
void ParticleSystem_DrawAtDepth(float depth);
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepthBelow(float depth);
// Room without layers: draws the systems deeper than `depth`, from *next down; *next starts at
// ParticleSystem_GetMaxDepth. A depth of -1e9 draws all that are left.
void ParticleSystem_DrawDeeperThan(float* next, float depth);
void Particle_Shutdown();

// ---- Legacy effects --------------------------------------------------------------------------
void Effect_Create(bool above, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_Clear();
float Effect_GetSpeedScale();
void Effect_ForgetTypes();                          // the types are made again on next use
