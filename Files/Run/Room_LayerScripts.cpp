// Layer scripts and effect values, their collector proxy, the dummy instance layer scripts run on,
// and the per-frame scrolling and animation of layers and their elements.
//
// A layer's begin script, end script and effect are script values stored in the layer record,
// which the collector does not walk. The first struct stored into one of them gives the layer a
// proxy: a small collector object that is a root of every generation while the layer lives and
// marks the three values when it is marked. Releasing the layer clears the proxy's layer pointer
// and drops it from the roots, so the collector frees it later.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Object/Object_Class.h"
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Run/Room_LayerMaps.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Sequence/Sequence_Playback.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/Timing.h"

#include <cmath>

class LayerGCProxy : public KKObjectBase {
public:
    explicit LayerGCProxy(CLayer* owner) : KKObjectBase(OBJECT_KIND_CONTAINER), layer(owner)
    {
        m_className = "Layer_GCProxy";
        GC_RegisterObject(this);
        for (int g = 0; g < kGCGenerations; ++g) GCGeneration::AddObject(g, this);
    }
    bool Mark(uint32_t* bitmap, int bitCount) override
    {
        const bool marked = KKObjectBase::Mark(bitmap, bitCount);
        if (marked && layer)
            for (const RValue* v : {&layer->scriptBegin, &layer->scriptEnd, &layer->effect}) RValue_QueueForMark(v);
        return marked;
    }
    void Free(bool keepMap) override
    {
        KKObjectBase::Free(keepMap);
        delete this;
    }
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override
    {
        KKObjectBase::FreeDeferred(keepMap, deferred);
        delete this;
    }
    CLayer* layer;
};

void Layer_ReleaseProxy(CLayer* layer)
{
    if (!layer->proxy) return;
    layer->proxy->layer = nullptr;
    for (int g = 0; g < kGCGenerations; ++g) GCGeneration::RemoveObject(g, layer->proxy);
    layer->proxy = nullptr;
}

namespace {

bool IsStruct(const RValue* v) { return RValue_GetKind(v) == RVK_OBJECT; }

void Store(CLayer* layer, RValue* field, const RValue* value)
{
    if (IsStruct(value) && !layer->proxy) layer->proxy = new LayerGCProxy(layer);
    // The layer's proxy owns what its fields hold: the collector's barrier sees it as the holder.
    if (layer->proxy) GC_PushOwner(layer->proxy);
    RValue_Assign(field, value);
    if (layer->proxy) GC_PopOwner(1);
}

void StoreScript(CLayer* layer, RValue* field, const RValue* value, const char* setter)
{
    const uint32_t kind = RValue_GetKind(value);
    const bool ok = kind == RVK_NUMBER || kind == RVK_INT32 || kind == RVK_INT64 || kind == RVK_BOOL ||
                    (kind == RVK_OBJECT && value->obj && value->obj->IsMethod());
    if (!ok) {
        RaiseRuntimeError("%s :: invalid script reference", setter);
        return;
    }
    Store(layer, field, value);
}

bool HasScript(const RValue* v)
{
    if (IsStruct(v)) return v->obj && v->obj->IsMethod();
    return v->AsInt32() >= 0;
}

} // namespace

void Layer_SetScriptBegin(CLayer* layer, const RValue* value) { StoreScript(layer, &layer->scriptBegin, value, "layer_script_begin"); }
void Layer_SetScriptEnd(CLayer* layer, const RValue* value) { StoreScript(layer, &layer->scriptEnd, value, "layer_script_end"); }
void Layer_SetFX(CLayer* layer, const RValue* value) { Store(layer, &layer->effect, value); }
bool Layer_HasScriptBegin(const CLayer* layer) { return HasScript(&layer->scriptBegin); }
bool Layer_HasScriptEnd(const CLayer* layer) { return HasScript(&layer->scriptEnd); }

void Layer_MakeScriptInstance()
{
    if (Layer_ScriptInstance) return;
    Layer_ScriptInstance = Instance_CreateScratch();
}

void Layer_DropScriptInstance() { Layer_ScriptInstance = nullptr; }   // the collector frees it

int32_t Layer_GetSpriteFrameCount(int32_t sprite)
{
    const CSprite* s = Sprite_GetByIndex(sprite);
    if (!s) return 0;
    if (s->type == SPRITE_SKELETON) return Skeleton_FirstAnimationFrames(s);
    return s->frameCount;
}

namespace {
float Wrap(float index, int32_t n)
{
    if (n <= 0) return index;
    if (index >= float(n)) index -= float(n);
    else if (index < 0) index += float(n);
    return index;
}

// A sprite made of a sequence plays it on the element: the head moves by the sprite's speed, wraps
// by the sequence's loop rule, shows the image of the frames track's key under it (-1 without
// one), and the message keys it crossed go out as sprite messages of this element.
void AnimateSpriteSequence(CLayerElement* e, const CSprite& s, const CSequence& q, double fps)
{
    const double per = s.playbackSpeedType == 1 ? 1.0 : fps;
    if (per == 0) return;
    const float previous = e->headPosition, direction = e->headDirection;
    e->headPosition += float(double(s.playbackSpeed) / per * double(direction) * double(e->imageSpeed));
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(q, &e->headPosition, &e->headDirection, &finished, &wrapped);
    const bool frames = !q.tracks.empty() && q.tracks.front() && q.tracks.front()->kind == SEQ_TRACK_SPRITEFRAMES;
    e->imageIndex = frames ? SpriteFramesTrack_GetFrameAtPosition(*q.tracks.front(), e->headPosition) : -1;
    // A head resting on the end of the last key (a sequence played once, finished) still shows it.
    if (const KeyframeStore* keys = frames && e->imageIndex < 0 ? q.tracks.front()->EffectiveStore() : nullptr; keys && keys->Count()) {
        const Keyframe& last = keys->At(keys->Count() - 1);
        if (!last.stretch && e->headPosition == last.frame + last.length && last.length > 0)
            e->imageIndex = SpriteFramesTrack_GetFrameAtPosition(*q.tracks.front(), last.frame);
    }
    Sequence_CollectMessageEvents(q, e->id, fps, e->imageSpeed, direction, previous, e->headPosition);
}
} // namespace

void Layer_UpdateLayers(CRoom* room)
{
    if (!Layer_Mode() || !room) return;
    const double fps = g_GameClock.GetFPS();
    for (CLayer* l = room->layerHead; l; l = l->next) {
        l->x += l->hspeed;
        l->y += l->vspeed;
        if (l->count == l->instanceCount) continue;   // instances only: nothing animates here
        for (CLayerElement* e = l->head; e; e = e->next) {
            if (e->type == kLayerElement_Instance) {
                if (e->instance && (e->instance->flags & INSTANCE_DEACTIVATED)) break;
                continue;
            }
            if (e->type == kLayerElement_Background && e->background) {
                LayerBackground* b = e->background;
                if (b->speedType == 1) b->imageIndex += b->imageSpeed;
                else if (fps != 0) b->imageIndex += float(b->imageSpeed / fps);
                b->imageIndex = Wrap(b->imageIndex, Layer_GetSpriteFrameCount(b->sprite));
            } else if (e->type == kLayerElement_Sprite) {
                const CSprite* s = Sprite_GetByIndex(e->spriteIndex);
                if (s && s->sequence) AnimateSpriteSequence(e, *s, *s->sequence, fps);
                if (!s || s->sequence || fps == 0) continue;
                const double per = s->playbackSpeedType == 1 ? 1.0 : fps;
                e->imageIndex += float(double(s->playbackSpeed) / per * double(e->imageSpeed));
                e->imageIndex = Wrap(e->imageIndex, Layer_GetSpriteFrameCount(e->spriteIndex));
            } else if (e->type == kLayerElement_Tilemap) {
                const CBackground* ts = Background_Data(e->tileset);
                // A tileset without a frame length or frames does not animate (no division by zero).
                if (!ts || ts->GetFrameLength() == 0 || ts->GetFrameCount() <= 0 || fps == 0) continue;
                const double step = 1000000.0 / double(ts->GetFrameLength()) / fps;
                e->frame = float(std::fmod(double(e->frame) + step, double(ts->GetFrameCount())));
            }
        }
    }
}
