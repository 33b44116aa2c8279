/*
 * Keeps particle types, systems and their emitters in tables addressed by integer id, and advances
 * the particles step by step. Direct creation, emitter bursts and spawning by other particles all
 * pass through CheckCreate, NewParticle and Particle_Init. An update ages, spawns, compacts and
 * moves a system's particles, and then lets its emitters fire. In layer mode a system is also tied
 * to an element in the current room: depth changes wait in a queue until they are flushed, and the
 * room-end step must run before the next room-start step so that layer names carry over.
 */
#include "Files/Particle/Particle_Main.h"
#include "Files/Code/Code_Profiler.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Colour.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_WorldHooks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

namespace {

// The tables own their objects through pointers, so a type or system stays at its address when its
// table grows. An empty pointer marks a free id.
std::vector<std::unique_ptr<ParticleType>> g_types;
std::vector<std::unique_ptr<ParticleSystem>> g_systems;
std::vector<int32_t> g_pendingDepth;
std::vector<std::string> g_rememberedLayers;     // per slot between room end and room start; "" = none
// Counts over all systems together, so each path that drops emitters has to subtract those still
// in use.
int32_t g_emittersInUse = 0;

// The lowest free slot is reused before the table grows: with 0 and 2 taken the next id is 1, then
// 3. An old id can therefore come to name a new object.
template <class T>
int32_t TakeSlot(std::vector<std::unique_ptr<T>>& table)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) {
            table[i] = std::make_unique<T>();
            return int32_t(i);
        }
    table.push_back(std::make_unique<T>());
    return int32_t(table.size() - 1);
}

// The slot count includes free slots: with 0 and 2 taken and 1 free the result is 2, the last id 2
// and the slots 3. An empty table gives a last id of -1.
template <class T>
int32_t CountSlots(const std::vector<std::unique_ptr<T>>& table, int32_t* lastId, int32_t* slots)
{
    int32_t n = 0, last = -1;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i]) ++n, last = int32_t(i);
    if (lastId) *lastId = last;
    if (slots) *slots = int32_t(table.size());
    return n;
}

// Places a fresh element for the system on an automatically managed layer of the current room.
void PlaceAtDepth(int32_t id, ParticleSystem* s, int32_t depth)
{
    CLayerElement* e = Layer_NewParticleSystemElement();
    e->particleSystem = id;
    s->layerElement = Layer_AddElementAtDepth(Run_CurrentRoom, depth, e, true, true);
    // On failure the room has not taken the element, so it is handed back here, and the negative
    // id marks the system as unplaced.
    if (s->layerElement < 0) Layer_ReturnElement(e);
}

// The system's layerElement keeps its old value, so callers must overwrite it afterwards.
void RemoveElement(ParticleSystem* s)
{
    if (Run_CurrentRoom) Layer_DestroyElement(Run_CurrentRoom, s->layerElement, true, false);
}

} // namespace

// ---- Types -----------------------------------------------------------------------------------

ParticleType* ParticleType_Get(int32_t id)
{
    // The sign is tested before the cast, since a negative id would turn into a huge index. Free
    // slots give null as well.
    return id >= 0 && size_t(id) < g_types.size() ? g_types[size_t(id)].get() : nullptr;
}

int32_t ParticleType_Create() { return TakeSlot(g_types); }

// Particles already created keep the id. While the slot is empty they age and die but do not move,
// and if the slot is reused they take on the new type.
void ParticleType_Destroy(int32_t id)
{
    if (ParticleType_Get(id)) g_types[size_t(id)].reset();
}

void ParticleType_Clear(int32_t id)
{
    ParticleType* t = ParticleType_Get(id);
    if (!t) return;
    // The blend mode and the last three colour parameters survive the reset, so they are saved
    // first.
    const ParticleType old = *t;
    *t = ParticleType{};
    t->additive = old.additive;
    for (int i = 3; i < 6; ++i) t->colourPar[i] = old.colourPar[i];
}

void ParticleType_DestroyAll()
{
    g_types.clear();
    g_types.shrink_to_fit();
    Effect_ForgetTypes();
}

int32_t Particle_CountTypes(int32_t* lastId, int32_t* slots) { return CountSlots(g_types, lastId, slots); }

float Particle_RandomRange(float min, float max)
{
    // An empty or reversed range gives min without drawing a random number, so it does not advance
    // the random sequence.
    if (max - min <= 0) return min;
    return float(double(min) + Random_Real(1) * double(max - min));
}

float Particle_RandomByDistribution(float min, float max, int32_t distribution)
{
    if (max - min <= 0) return min;
    double f;
    if (distribution == 1 || distribution == 2) {
        double g;
        // Rejection sampling of a bell curve cut off at -3 and 3: a candidate g is kept with
        // probability exp(-g*g/2), otherwise another is drawn.
        do g = (Random_Real(1) - 0.5) * 6;
        while (!(std::exp(-g * g * 0.5) > Random_Real(1)));
        // Distribution 1 puts the peak at the middle of the range. Distribution 2 wraps the curve
        // round so that it crowds both ends: g = 0.6 gives 0.1 and g = -0.6 gives 0.9, while g
        // near 3 or -3 lands near 0.5.
        f = distribution == 1 ? (g + 3) / 6 : (g >= 0 ? g / 6 : (g + 6) / 6);
    } else {
        f = Random_Real(1);
    }
    return float(double(min) + f * double(max - min));
}

// ---- Systems ---------------------------------------------------------------------------------

ParticleSystem* ParticleSystem_Get(int32_t id)
{
    return id >= 0 && size_t(id) < g_systems.size() ? g_systems[size_t(id)].get() : nullptr;
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    CLayerElement* element = nullptr;
    CLayer* forLayer = nullptr;
    int32_t elementId = -1;
    const bool layers = Layer_Mode();
    if (layers) {
        element = Layer_NewParticleSystemElement();
        CRoom* target = layerId == -1 ? nullptr : Layer_GetTargetRoom();
        if (layerId != -1) {
            CLayer* layer = target ? Layer_FindById(target, layerId) : nullptr;
            // An unknown layer fails before a slot is taken, so nothing but the element has to be
            // given back.
            if (!layer) {
                Layer_ReturnElement(element);
                return -1;
            }
            // A layer found in a room other than the current one is not used: forLayer stays null
            // and the system goes to depth 0 of the current room below.
            if (target == Run_CurrentRoom) {
                elementId = Layer_AddElement(target, layer, element, true);
                if (elementId < 0) {
                    Layer_ReturnElement(element);
                    return -1;
                }
                forLayer = layer;
            }
        }
        if (!forLayer) {
            elementId = Layer_AddElementAtDepth(Run_CurrentRoom, 0, element, true, true);
            // Creation goes on without an element. The system then has layerElement -1, and
            // ParticleSystem_RoomStart tries again to place it.
            if (elementId < 0) Layer_ReturnElement(element), element = nullptr;
        }
    }
    const int32_t id = TakeSlot(g_systems);
    ParticleSystem* s = g_systems[size_t(id)].get();
    s->layerElement = layers ? -1 : 0;
    // Sets the defaults without relinking, because the element has already been placed above and a
    // relink would add a second one.
    ParticleSystem_Clear(id, false);
    if (layers) {
        // The element was added before the system had a slot, so only now can it be given the id.
        if (element && elementId >= 0) element->particleSystem = id;
        s->layerElement = elementId;
        s->destroyAtRoomEnd = !persistent;
        if (forLayer) s->depth = float(forLayer->depth);
    }
    return id;
}

void ParticleSystem_Clear(int32_t id, bool relink)
{
    ParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return;
    s->particles.clear();
    s->particles.shrink_to_fit();
    s->count = 0;
    // The shared count must be lowered before the list is emptied, as the inUse flags are lost
    // with it.
    for (const ParticleEmitter& e : s->emitters)
        if (e.inUse) --g_emittersInUse;
    s->emitters.clear();
    s->oldToNew = true;
    s->depth = s->x = s->y = 0;
    s->automaticUpdate = s->automaticDraw = true;
    // Without layer mode a system has no element and the room draws it by its depth: an element
    // placed here would give a room of instances and tiles a layer that draws only itself.
    if (relink && Run_CurrentRoom && Layer_Mode()) {
        CLayer* layer = nullptr;
        Layer_FindElement(Run_CurrentRoom, s->layerElement, &layer);
        // A system already on a layer of depth 0 stays there, even on a named layer; otherwise it
        // moves to match the depth just reset.
        if (!layer || layer->depth != 0) {
            RemoveElement(s);
            PlaceAtDepth(id, s, 0);
        }
    }
}

void ParticleSystem_Destroy(int32_t id)
{
    ParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return;
    // Clearing first takes this system's emitters off the shared count.
    ParticleSystem_Clear(id, false);
    if (Layer_Mode()) {
        RemoveElement(s);
        s->layerElement = -1;
    }
    g_systems[size_t(id)].reset();
    // A queued depth change must go too, or it would be applied to whichever system takes this id
    // next.
    g_pendingDepth.erase(std::remove(g_pendingDepth.begin(), g_pendingDepth.end(), id), g_pendingDepth.end());
}

void ParticleSystem_DestroyAll()
{
    // Systems are destroyed one by one so that their layer elements and emitter counts are
    // released. Destroying leaves the table's size alone, so the index stays valid.
    for (size_t i = 0; i < g_systems.size(); ++i) ParticleSystem_Destroy(int32_t(i));
    g_systems.clear();
    g_systems.shrink_to_fit();
    g_pendingDepth.clear();
}

void ParticleSystem_SetDepth(int32_t id, float depth)
{
    ParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return;
    s->depth = depth;
    // An id is queued once and the depth is read when the queue is flushed, so after setting 100
    // and then 200 there is a single move, to 200.
    if (std::find(g_pendingDepth.begin(), g_pendingDepth.end(), id) == g_pendingDepth.end()) g_pendingDepth.push_back(id);
}

void ParticleSystem_FlushDepthChanges()
{
    if (g_pendingDepth.empty()) return;
    // The ids are taken out first, so a depth set while they are being applied would wait for the
    // next flush and not disturb this loop.
    const std::vector<int32_t> ids = std::move(g_pendingDepth);
    g_pendingDepth.clear();
    for (int32_t id : ids) ParticleSystem_ApplyDepthChange(id);
}

void ParticleSystem_ApplyDepthChange(int32_t id)
{
    ParticleSystem* s = ParticleSystem_Get(id);
    if (!s || !Run_CurrentRoom || !Layer_Mode()) return;   // without layers the depth alone places it
    RemoveElement(s);
    // Layers take whole depths, so the fraction is dropped: 50.7 is placed at 50, while the system
    // keeps 50.7.
    PlaceAtDepth(id, s, int32_t(s->depth));
}

int32_t ParticleSystem_MoveToLayer(int32_t id, int32_t layerId)
{
    ParticleSystem* s = ParticleSystem_Get(id);
    if (!s || !Layer_Mode() || !Run_CurrentRoom) return -1;
    RemoveElement(s);
    s->layerElement = -1;
    CRoom* target = Layer_GetTargetRoom();
    CLayer* layer = target == Run_CurrentRoom ? Layer_FindById(target, layerId) : nullptr;
    if (layer) {
        CLayerElement* e = Layer_NewParticleSystemElement();
        e->particleSystem = id;
        s->layerElement = Layer_AddElement(target, layer, e, true);
        if (s->layerElement >= 0) s->depth = float(layer->depth);
        else Layer_ReturnElement(e);
    }
    // When the layer is not found or refuses the element, the system falls back to an automatic
    // layer at its own depth. The return value is -1 either way.
    if (s->layerElement < 0) PlaceAtDepth(id, s, int32_t(s->depth));
    return -1;
}

int32_t ParticleSystem_GetLayer(int32_t id)
{
    ParticleSystem* s = ParticleSystem_Get(id);
    if (!s || !Run_CurrentRoom) return -1;
    CLayer* layer = nullptr;
    Layer_FindElement(Run_CurrentRoom, s->layerElement, &layer);
    return layer ? layer->id : -1;
}

void ParticleSystem_RoomEnd()
{
    if (!Layer_Mode()) return;
    g_rememberedLayers.assign(g_systems.size(), std::string());
    for (size_t i = 0; i < g_systems.size(); ++i) {
        ParticleSystem* s = g_systems[i].get();
        if (!s) continue;
        std::string name;
        if (s->layerElement >= 0 && Run_CurrentRoom) {
            CLayer* layer = nullptr;
            Layer_FindElement(Run_CurrentRoom, s->layerElement, &layer);
            // Only layers that are not managed automatically are remembered by name. A system on
            // an automatic layer keeps an empty name and is placed again by its depth.
            if (layer && !layer->autoManaged) name = layer->name;
            RemoveElement(s);
        }
        s->layerElement = -1;
        // Destroying frees the slot but does not shrink the table, so the loop and the remembered
        // names stay aligned.
        if (s->destroyAtRoomEnd) ParticleSystem_Destroy(int32_t(i));
        else g_rememberedLayers[i] = name;
    }
}

void ParticleSystem_RoomStart()
{
    if (!Layer_Mode() || !Run_CurrentRoom) return;
    // Systems may have been added since the room ended, or no names stored at all; the added
    // entries are empty, meaning placement by depth.
    if (g_rememberedLayers.size() < g_systems.size()) g_rememberedLayers.resize(g_systems.size());
    for (size_t i = 0; i < g_systems.size(); ++i) {
        ParticleSystem* s = g_systems[i].get();
        // Systems that already have an element, for example those created since the last room
        // ended, must not get a second one.
        if (!s || s->layerElement != -1) continue;
        const std::string& name = g_rememberedLayers[i];
        if (!name.empty()) {
            CLayer* layer = Layer_FindByName(Run_CurrentRoom, name.c_str());
            // When the new room has no layer of that name, one is made at the system's depth.
            if (!layer) layer = Layer_Create(Run_CurrentRoom, int32_t(s->depth), name.c_str());
            CLayerElement* e = Layer_NewParticleSystemElement();
            e->particleSystem = int32_t(i);
            s->layerElement = layer ? Layer_AddElement(Run_CurrentRoom, layer, e, true) : -1;
            if (s->layerElement < 0) Layer_ReturnElement(e);
        }
        // Catches both a system without a remembered name and a named layer that could not take
        // the element.
        if (s->layerElement < 0) PlaceAtDepth(int32_t(i), s, int32_t(s->depth));
    }
    g_rememberedLayers.clear();
}

int32_t Particle_CountSystems(int32_t* lastId, int32_t* slots) { return CountSlots(g_systems, lastId, slots); }
int32_t Particle_CountEmitters() { return g_emittersInUse; }

void Particle_Reset()
{
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

// ---- Particles -------------------------------------------------------------------------------

void Particle_Init(float x, float y, int32_t type, Particle* p)
{
    const ParticleType* t = ParticleType_Get(type);
    // Without its type the particle keeps the values NewParticle gave it. CheckCreate rules this
    // out on the creation paths here.
    if (!t) return;
    p->x = p->xprev = x;
    p->y = p->yprev = y;
    p->alive = true;
    p->type = type;
    p->speed = Particle_RandomRange(t->speedMin, t->speedMax);
    p->direction = Particle_RandomRange(t->dirMin, t->dirMax);
    p->angle = Particle_RandomRange(t->angMin, t->angMax);
    // The fraction is dropped, so a drawn 14.9 becomes a life of 14 steps.
    p->life = int32_t(Particle_RandomRange(float(t->lifeMin), float(t->lifeMax)));
    p->age = 0;
    const int32_t* c = t->colourPar;
    switch (t->colourMode) {
    // Modes 1 and 2 only start from the first colour; MoveOne blends them with age. Modes 3 to 5
    // draw a random colour once, and it is kept for life.
    case 0: case 1: case 2: p->colour = c[0]; break;
    case 3: {
        const int r = int(Particle_RandomRange(float(c[0]), float(c[1])));
        const int g = int(Particle_RandomRange(float(c[2]), float(c[3])));
        const int b = int(Particle_RandomRange(float(c[4]), float(c[5])));
        ColourRGB rgb;
        ColourRGB_Set(&rgb, r, g, b);
        p->colour = int32_t(ColourRGB_ToColour(rgb));
        break;
    }
    case 4: {
        const int h = int(Particle_RandomRange(float(c[0]), float(c[1])));
        const int s = int(Particle_RandomRange(float(c[2]), float(c[3])));
        const int v = int(Particle_RandomRange(float(c[4]), float(c[5])));
        p->colour = int32_t(ColourHSV_ToRGB(ColourHSV_Set(float(h), float(s), float(v))));
        break;
    }
    case 5: p->colour = int32_t(Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), float(Random_Real(1)))); break;
    default: p->colour = 0; break;
    }
    p->alpha = t->alpha1;
    p->size = Particle_RandomRange(t->sizeMin, t->sizeMax);
    p->imageStart = t->randomImage ? int32_t(Random_Int(10000)) : 0;
    // The seed shifts the phase in Particle_Wave, so particles born together do not wiggle in
    // unison.
    p->seed = int32_t(Random_Int(100000));
}

namespace {

// Checks the ids as the create built-ins do; false after writing the console line.
bool CheckCreate(int32_t system, int32_t type)
{
    if (!ParticleSystem_Get(system)) {
        Console_ErrorPrintf("part_particles_create :: particle system does not exist!\n");
        return false;
    }
    if (!ParticleType_Get(type)) {
        Console_ErrorPrintf("part_particles_create :: particle type does not exist!\n");
        return false;
    }
    return true;
}

Particle* NewParticle(ParticleSystem* s)
{
    // Growing may move the storage, so a Particle pointer or reference taken earlier is invalid
    // after this call. Entries from count onwards are spare room and may hold old data, hence the
    // reset below.
    if (size_t(s->count) >= s->particles.size()) s->particles.resize(size_t(s->count) + 100);
    Particle* p = &s->particles[size_t(s->count++)];
    *p = Particle{};
    return p;
}

} // namespace

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number)
{
    if (!CheckCreate(system, type)) return;
    ParticleSystem* s = ParticleSystem_Get(system);
    // A number of zero or less creates nothing.
    for (int32_t i = 0; i < number; ++i) Particle_Init(x, y, type, NewParticle(s));
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t number)
{
    if (!CheckCreate(system, type)) return;
    ParticleSystem* s = ParticleSystem_Get(system);
    for (int32_t i = 0; i < number; ++i) {
        Particle* p = NewParticle(s);
        Particle_Init(x, y, type, p);
        // This must follow Particle_Init, which sets the type's own colour. For types of colour
        // mode 1 or 2 it lasts only until the first move, when the blend overwrites it.
        p->colour = colour;
    }
}

// Unlike ParticleSystem_Clear this leaves the emitters, position, depth and update settings alone.
void ParticleSystem_ClearParticles(int32_t system)
{
    if (ParticleSystem* s = ParticleSystem_Get(system)) {
        s->particles.clear();
        s->particles.shrink_to_fit();
        s->count = 0;
    }
}

int32_t ParticleSystem_ParticleCount(int32_t system)
{
    const ParticleSystem* s = ParticleSystem_Get(system);
    return s ? s->count : 0;
}

// ---- Emitters --------------------------------------------------------------------------------

int32_t ParticleEmitter_Create(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return -1;
    size_t i = 0;
    while (i < s->emitters.size() && s->emitters[i].inUse) ++i;
    if (i == s->emitters.size()) s->emitters.emplace_back();
    // A reused slot still holds the previous emitter's region and stream, so it is reset before
    // being marked in use.
    s->emitters[i] = ParticleEmitter{};
    s->emitters[i].inUse = true;
    ++g_emittersInUse;
    return int32_t(i);
}

namespace {
// The pointer lasts only until the system's emitter list grows or is emptied.
ParticleEmitter* EmitterInUse(int32_t system, int32_t emitter)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s || emitter < 0 || size_t(emitter) >= s->emitters.size()) return nullptr;
    ParticleEmitter* e = &s->emitters[size_t(emitter)];
    return e->inUse ? e : nullptr;
}
} // namespace

void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    if (ParticleEmitter* e = EmitterInUse(system, emitter)) {
        // The entry stays in the list because emitter ids are positions in it; removing it would
        // renumber the later ones.
        e->inUse = false;
        --g_emittersInUse;
    }
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    for (const ParticleEmitter& e : s->emitters)
        if (e.inUse) --g_emittersInUse;
    s->emitters.clear();
    s->emitters.shrink_to_fit();
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return EmitterInUse(system, emitter) != nullptr; }

void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    if (ParticleEmitter* e = EmitterInUse(system, emitter)) *e = ParticleEmitter{true};
}

void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution)
{
    if (ParticleEmitter* e = EmitterInUse(system, emitter)) {
        e->xmin = xmin, e->xmax = xmax, e->ymin = ymin, e->ymax = ymax;
        e->shape = shape, e->distribution = distribution;
    }
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) {
        Console_ErrorPrintf("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    if (emitter < 0 || size_t(emitter) >= s->emitters.size()) {
        Console_ErrorPrintf("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    // Nothing is emitted here. The values are stored, and UpdateOne passes them to
    // ParticleEmitter_Burst on each update.
    s->emitters[size_t(emitter)].number = number;
    s->emitters[size_t(emitter)].type = type;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    ParticleEmitter* e = EmitterInUse(system, emitter);
    if (!e) return;
    ParticleSystem* s = ParticleSystem_Get(system);
    if (number < 0) {
        // A negative number means one particle with a chance of 1 in that many: -4 emits one in
        // about a quarter of the calls.
        if (Random_Int(-number) != 0) return;
        number = 1;
    }
    // Makes room for the whole burst at once, so NewParticle need not grow the storage repeatedly.
    if (size_t(s->count) + size_t(number) >= s->particles.size()) s->particles.resize(size_t(s->count) + size_t(number));
    // The emitter may not move while particles are placed (nothing here creates emitters), but
    // its fields are copied so the loop reads one consistent region.
    const ParticleEmitter r = *e;
    // The counter moves only when a point is accepted, so points rejected by the shape tests are
    // drawn again and the full number is reached.
    for (int32_t placed = 0; placed < number;) {
        float u = Particle_RandomByDistribution(0, 1, r.distribution);
        float v = Particle_RandomByDistribution(0, 1, r.distribution);
        // With both coordinates crowding the ends, particles would gather in the corners.
        // Redrawing one of them evenly spreads them along the edges instead. A line uses only u,
        // so it is left out.
        if (r.distribution == 2 && r.shape != 3) {
            if (Random_Real(1) < 0.5) u = float(Random_Real(1));
            else v = float(Random_Real(1));
        }
        // The test runs in the unit square, so the region's width and height stretch the circle
        // into an ellipse. For u = v = 0.9 the sum is 0.16 + 0.16 = 0.32, above 0.25, and the
        // point is rejected.
        if (r.shape == 1 && (v - 0.5f) * (v - 0.5f) + (u - 0.5f) * (u - 0.5f) > 0.25f) continue;
        if (r.shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
        const float x = r.xmin + (r.xmax - r.xmin) * u;
        // Shape 3 uses u for both axes, which puts the points on the line from (xmin, ymin) to
        // (xmax, ymax).
        const float y = r.ymin + (r.ymax - r.ymin) * (r.shape == 3 ? u : v);
        ParticleSystem_CreateParticles(system, x, y, type, 1);
        ++placed;
    }
}

// ---- Update ----------------------------------------------------------------------------------

float Particle_Wave(int32_t age, int32_t seed, int32_t period, int32_t k)
{
    // The result is a triangle wave between -1 and 1. With period 24, phases 0, 6, 12 and 18 give
    // -1, 0, 1 and 0. The sum is done in 64 bits because k times the seed could overflow 32, and
    // the period must not be zero.
    const int64_t phase = (int64_t(age) + int64_t(k) * seed) % period;
    const float q = float(phase) / (float(period) / 4);
    return (q > 2 ? 4 - q : q) - 1;
}

namespace {

constexpr float kPi = 3.1415927f;

// How many to spawn for a number n: n when positive, one with a chance of 1 in -n when negative.
int32_t SpawnCount(int32_t n)
{
    if (n > 0) return n;
    // The product is cut to a whole number, so for -4 only draws below 0.25 give 0 and spawn one.
    if (n < 0) return int32_t(Random_Real(1) * double(-n)) == 0 ? 1 : 0;
    return 0;
}

// False when the update of this step must end (a same-type step spawn).
// Particles born during the life pass are visited by it too; a chain of one-step types spawning
// each other at death would keep the pass going for ever, so it visits at most this many of them
// and leaves the rest for the next step.
constexpr int32_t kMaxBornInPass = 100000;

// A particle's type and what its motion needs of it, worked out once per run of particles of one
// type (types are neither made nor destroyed during an update).
struct TypeOfRun {
    int32_t id = -1;
    const ParticleType* type = nullptr;
    float gravX = 0, gravY = 0;     // the gravity's step: cos and sin of its direction times its amount

    const ParticleType* Get(int32_t of)
    {
        if (of == id && type) return type;
        id = of;
        type = ParticleType_Get(of);
        // Without gravity the two components keep the values of an earlier type, so they may be
        // read only when gravAmount is not zero, as MoveOne does.
        if (type && type->gravAmount != 0) {
            const float e = type->gravDir * kPi / 180;
            gravX = std::cos(e) * type->gravAmount;
            gravY = std::sin(e) * type->gravAmount;
        }
        return type;
    }
};

// The life step of particle i of type t (null when its type is gone): it ages, and spawns at its
// death and at its step. False, after raising the error, when it would spawn its own type.
bool AgeOne(int32_t id, ParticleSystem* s, int32_t i, const ParticleType* t)
{
    Particle* p = &s->particles[size_t(i)];
    ++p->age;
    // Age is raised before the test, so a particle with a life of 3 dies in its third step.
    if (p->age >= p->life) {
        p->alive = false;
        if (t) {
            const int32_t n = SpawnCount(t->deathNumber);
            if (n > 0) {
                const float x = p->x, y = p->y;
                ParticleSystem_CreateParticles(id, x, y, t->deathType, n);
            }
        }
    }
    // Spawning at death can move the particle storage, so the pointer has to be fetched again.
    p = &s->particles[size_t(i)];
    if (p->alive && t) {
        const int32_t n = SpawnCount(t->stepNumber);
        if (n > 0) {
            if (t->stepType == p->type) {
                RaiseRuntimeError("Error: a particle cannot spawn another of the same type");
                return false;
            }
            const float x = p->x, y = p->y;
            ParticleSystem_CreateParticles(id, x, y, t->stepType, n);
        }
    }
    return true;
}

// Motion, then size, colour and alpha, of one particle of the run's type.
[[gnu::always_inline]] inline void MoveOne(Particle& p, const TypeOfRun& run)
{
    const ParticleType* t = run.type;
    p.xprev = p.x, p.yprev = p.y;
    // Speed stops at zero, so a negative increment slows a particle down but does not send it
    // backwards.
    p.speed = std::max(p.speed + t->speedIncr, 0.0f);
    p.direction += t->dirIncr;
    p.angle += t->angIncr;
    if (t->gravAmount != 0) {
        const float d = p.direction * kPi / 180;
        const float vx = std::cos(d) * p.speed + run.gravX;
        // Screen y grows downwards while directions turn anticlockwise, so the sine is negated
        // here and again when the position is moved.
        const float vy = -(std::sin(d) * p.speed) - run.gravY;
        if (vx != 0) {
            const float a = std::atan2(vy, vx) * 180 / kPi;
            // Turns the screen angle back into a direction from 0 to 360: straight up is -90 and
            // becomes 90, while 45 becomes 315.
            p.direction = a <= 0 ? -a : 360 - a;
        } else if (vy > 0) {
            // With no horizontal speed the direction follows from the sign alone. When both
            // components are zero the old direction is kept.
            p.direction = 270;
        } else if (vy < 0) {
            p.direction = 90;
        }
        // Brings the direction into one turn, also for negative values: -30 has a floor of -1 and
        // becomes 330.
        p.direction -= std::floor(p.direction / 360) * 360;
        p.speed = std::sqrt(vx * vx + vy * vy);
    }
    // The wiggle bends only this step's movement. The stored direction and speed stay free of it,
    // so it does not add up over time.
    const float m = (p.direction + Particle_Wave(p.age, p.seed, 24, 3) * t->dirWiggle) * kPi / 180;
    // Without a speed wiggle the wave adds a zero, which changes nothing but the sign of a zero speed.
    const float sp = t->speedWiggle != 0 || p.speed == 0 ? p.speed + Particle_Wave(p.age, p.seed, 20, 4) * t->speedWiggle
                                                          : p.speed;
    p.x += std::cos(m) * sp;
    p.y -= std::sin(m) * sp;

    p.size = std::max(p.size + t->sizeIncr, 0.0f);
    if (p.age > 0 && p.life > 0) {
        const uint32_t* c = reinterpret_cast<const uint32_t*>(t->colourPar);
        if (t->colourMode == 1) {
            p.colour = int32_t(Colour_Merge(c[0], c[1], std::min(float(p.age) / float(p.life), 1.0f)));
        } else if (t->colourMode == 2) {
            // Three colours are blended in two halves: at age 30 of 40 k is 1.5, halfway between
            // the second and third colours.
            const float k = std::min(2 * float(p.age) / float(p.life), 2.0f);
            p.colour = int32_t(k < 1 ? Colour_Merge(c[0], c[1], k) : Colour_Merge(c[1], c[2], k - 1));
        }
    }
    // A life of zero would divide by zero, so it uses the middle alpha. Otherwise the halves work
    // as for colours: alphas 0, 0.3, 0 at a quarter of the life give k = 0.5 and 0.15.
    const float k = p.life > 0 ? 2 * float(p.age) / float(p.life) : 1;
    p.alpha = k < 1 ? (1 - k) * t->alpha1 + k * t->alpha2 : (k - 1) * t->alpha3 + (2 - k) * t->alpha2;
}

// Whether some type spawns its own kind at its step: only then can the life pass end early.
bool SomeTypeSpawnsItself()
{
    for (size_t i = 0; i < g_types.size(); ++i)
        if (g_types[i] && g_types[i]->stepNumber != 0 && g_types[i]->stepType == int32_t(i)) return true;
    return false;
}

// One step of a system's particles: the life pass (ageing, spawning, the dead dropped with the
// survivors kept in order), then motion and appearance. A particle's life step reads nothing
// of the others and its motion nothing of anyone's life step but its own, and the spawned are
// appended behind the pass, so one pass does all three for each particle in turn, the result
// being that of the separate passes. Only when the life pass can end early (a type spawning
// itself, which leaves the system as that pass left it, unmoved) do the passes run apart.
bool StepParticles(int32_t id, ParticleSystem* s)
{
    // The guard keeps the sum from overflowing when the count is close to the largest 32-bit
    // value.
    const int32_t limit = s->count > INT32_MAX - kMaxBornInPass ? INT32_MAX : s->count + kMaxBornInPass;
    TypeOfRun run;
    if (SomeTypeSpawnsItself()) {
        for (int32_t i = 0; i < s->count && i < limit; ++i)
            if (!AgeOne(id, s, i, run.Get(s->particles[size_t(i)].type))) return false;
        int32_t live = 0;
        for (int32_t i = 0; i < s->count; ++i)
            if (s->particles[size_t(i)].alive) {
                if (live != i) s->particles[size_t(live)] = s->particles[size_t(i)];
                ++live;
            }
        s->count = live;
        for (int32_t i = 0; i < s->count; ++i)
            if (run.Get(s->particles[size_t(i)].type)) MoveOne(s->particles[size_t(i)], run);
        return true;
    }
    int32_t live = 0;
    // The count is read afresh on each turn because AgeOne may append particles, which this loop
    // then visits too.
    for (int32_t i = 0; i < s->count; ++i) {
        const ParticleType* t = run.Get(s->particles[size_t(i)].type);
        Particle* q = &s->particles[size_t(i)];
        if (i >= limit) {
            // Born past the limit: it ages from the next step.
        } else if (q->age + 1 < q->life && (!t || t->stepNumber == 0)) {
            ++q->age;       // neither dies nor spawns this step
        } else {
            // The result can be ignored: AgeOne fails only for a type spawning itself, and that
            // case has been handled above.
            AgeOne(id, s, i, t);
        }
        // The particle is looked up again because spawning in AgeOne may have moved the storage.
        Particle& p = s->particles[size_t(i)];
        if (!p.alive) continue;
        // As live is never greater than i, this overwrites only entries already visited.
        if (live != i) s->particles[size_t(live)] = p;
        if (t) MoveOne(s->particles[size_t(live)], run);
        ++live;
    }
    s->count = live;
    return true;
}

bool UpdateOne(int32_t id)
{
    ParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return true;
    if (!StepParticles(id, s)) return false;
    // Emitters fire after the particles have moved, so what they emit keeps its starting position
    // and age 0 until the next update.
    for (size_t i = 0; i < s->emitters.size(); ++i) {
        const ParticleEmitter e = s->emitters[i];
        if (e.inUse && e.number != 0) ParticleEmitter_Burst(id, int32_t(i), e.type, e.number);
    }
    return true;
}

} // namespace

void ParticleSystem_UpdateOne(int32_t id) { UpdateOne(id); }

void ParticleSystem_UpdateAll()
{
    ProfilerNamed phase(kPhaseParticlesUpdateAll);
    // A false result ends the whole update, so the systems after the failing one are not advanced
    // in this step. Systems with automatic update off are passed over and need
    // ParticleSystem_UpdateOne.
    for (size_t i = 0; i < g_systems.size(); ++i)
        if (g_systems[i] && g_systems[i]->automaticUpdate && !UpdateOne(int32_t(i))) return;
}

void Particle_InstallWorldHooks()
{
    // The functions are matched to the struct's members by position, so their order here must
    // follow its declaration.
    g_ParticleHooks = ParticleWorldHooks{ParticleSystem_UpdateAll, ParticleSystem_FlushDepthChanges,
                                         ParticleSystem_RoomStart, ParticleSystem_RoomEnd, Particle_Reset,
                                         ParticleSystem_DrawIfAutomatic, ParticleSystem_GetMaxDepth,
                                         ParticleSystem_DrawDeeperThan};
}
