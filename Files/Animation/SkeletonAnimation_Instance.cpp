// The skeleton state of one instance: animations and tracks, frame-driven posing, animation
// events, and what scripts change at run time (attachments, skins, slot colours, bones).
//
// Posing (`UpdatePose`) keeps the frame of the last pose and the direction of the last step. A
// new frame is compared with the old one modulo the animation's length L: a step of less than half
// the length is a step in its own direction; a larger one is taken as a wrap in the direction of
// the last step (29 -> 0 after a forward step is one frame forwards). The animation state then
// advances by the frames stepped in seconds. The engine's angle and scale are applied to the root
// bone only for the world transform and taken back afterwards, so the skeleton's own fields keep
// the instance's scale and the animation keeps its own root values.
#include "Files/Animation/SkeletonAnimation_Class.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Data/Data_File.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps one skeleton state per instance: it builds the state from the sprite's shared data,
// advances it by frame numbers and applies what scripts change. A state is either fully built by
// Init or empty, and methods check for the missing skeleton, state or data before using them.
// Setters of animations and track times mark the state dirty, and the next UpdatePose turns that
// into bones and bounds. Slots point straight at attachments owned by skins or by the custom
// attachment list, so slots are repointed before an attachment goes. Animation events reach the
// engine through this pointer and the instance hooks.
CInstance* g_PosingInstance = nullptr;   // the engine instance a pose runs for, for animation events

// Every live skeleton state, so that a skeleton sprite going away can detach the states made
// from its data before the data is freed.
std::vector<CSkeletonInstance*>& Live()
{
    // Allocated once and never deleted, so states destroyed late during exit can still take
    // themselves off the list.
    static auto* live = new std::vector<CSkeletonInstance*>();
    return *live;
}

const char* Text(const char* s) { return s ? s : ""; }

// Called by the animation state while a pose is being worked out. It packs the event's values into
// a temporary map, offers it as EventData_Map during the engine event, and then takes both back.
// Without a posing instance the event goes to the instance being drawn, and with neither it is
// dropped.
void OnAnimationEvent(SkelAnimState*, int type, SkelTrackEntry* entry, const SkelEvent* event)
{
    if (type != SKEL_EVENT_EVENT || !event) return;
    CInstance* self = g_PosingInstance ? g_PosingInstance : g_InstanceBeingDrawn;
    if (!self) return;
    const char* name = event->data ? event->data->name.c_str() : "";
    const char* text = event->hasString || !event->stringValue.empty() ? event->stringValue.c_str() : "";
    const int map = DsMap_CreateWithPairs(5, "name", 0.0, name, "track", double(entry ? entry->trackIndex : 0), nullptr,
                                          "integer", double(event->intValue), nullptr, "float", double(event->floatValue),
                                          nullptr, "string", 0.0, text);
    // Saved because this event may run inside another one that has its own map.
    const int32_t saved = EventData_Map;
    EventData_Map = map;
    g_SkeletonInstanceHooks.performEvent(self, self, 7, 59);
    // The event's code may have destroyed the map already, so it is looked up again before it is
    // destroyed here.
    if (DsMap_Get(map)) {
        DsMutexLock lock;
        DsMap_DestroyIndex(map);
    }
    // If the saved index equals the map just destroyed, putting it back would leave a dead index,
    // so -1 is used.
    EventData_Map = saved == map ? -1 : saved;
}

float FModPositive(float a, float b) { return float(Math_FModPositive(double(a), double(b))); }

// SkeletonInstanceHooks' defaults: no instance is reached.
CSkeletonInstance* NoState(CInstance*) { return nullptr; }
const CSprite* NoSprite(const CInstance*) { return nullptr; }
float RunningImage(const CInstance*) { return 1; }
void NoEvent(CInstance*, CInstance*, int32_t, int32_t) {}
float NoRoomSpeed() { return 30; }
constexpr SkeletonInstanceHooks kNoInstances{NoState, NoSprite, RunningImage, NoEvent, NoRoomSpeed};
}  // namespace

SkeletonInstanceHooks g_SkeletonInstanceHooks = kNoInstances;
void Skeleton_ResetInstanceHooks() { g_SkeletonInstanceHooks = kNoInstances; }

float Skeleton_FrameRate(const CSprite* sprite)
{
    if (g_GameHeader.majorVersion >= 2) {
        // The sprite's own speed counts only when its speed type is not 1; with type 1 the game's
        // rate is used, as it is without a sprite.
        if (sprite && sprite->playbackSpeedType != 1) return sprite->playbackSpeed;
        return float(g_GameClock.GetFPS());
    }
    return g_SkeletonInstanceHooks.roomSpeed();
}

// ---- Life -----------------------------------------------------------------------------------------
CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* s) : sprite(s)
{
    Live().push_back(this);
    if (s && s->data) Init(s->data);
}

void Skeleton_DetachStatesOf(const SkelData* data)
{
    // Detach leaves the list itself unchanged, so it may be called while walking it.
    for (CSkeletonInstance* s : Live())
        if (s->data == data) s->Detach();
}

// Expects an empty state, because it allocates without releasing what was there. The order
// matters: the animation state is made from stateData, and SetSkin needs both data and skeleton to
// be set.
void CSkeletonInstance::Init(SkelData* d)
{
    data = d;
    skeleton = new Skeleton(*d);
    stateData = new SkelAnimStateData(*d);
    state = new SkelAnimState(stateData);
    state->listener = OnAnimationEvent;
    state->userData = this;
    // The first animation loops on track 0 from the start, so a new state can be posed without any
    // SetAnimation call.
    if (!d->animations.empty()) {
        state->SetAnimation(0, d->animations[0], true);
        currentAnimation = d->animations[0];
    }
    SetSkin(nullptr);
    bounds = new SkelBounds();
}

CSkeletonInstance::~CSkeletonInstance()
{
    auto& live = Live();
    live.erase(std::find(live.begin(), live.end(), this));
    Detach();
}

// Leaves the object alive but empty, and can be called again without effect, as the destructor
// does after a sprite has detached the state.
void CSkeletonInstance::Detach()
{
    // Comes first, while the skeleton still exists and its skin pointer can be cleared.
    ReleaseCustomSkin();
    delete state;
    delete stateData;
    delete bounds;
    delete skeleton;
    state = nullptr, stateData = nullptr, bounds = nullptr, skeleton = nullptr;
    customAttachments.clear();
    for (SkelAtlas* a : customAtlases) {
        // The page records are deleted by hand because the page holds them as an untyped pointer.
        // The textures they name are not freed.
        for (SkelAtlasPage* p : a->pages) delete static_cast<SkelPageRecord*>(p->rendererObject), p->rendererObject = nullptr;
        delete a;
    }
    customAtlases.clear();
    currentAnimation = nullptr;
    data = nullptr;
    sprite = nullptr;
}

// Rebuilds the source's look in this state, which must be empty since Init allocates. Only the
// animation on track 0 is taken over, and it loops whatever the source's setting was.
void CSkeletonInstance::CopyFrom(CSkeletonInstance* source)
{
    if (!source || !source->data) return;
    sprite = source->sprite;
    Init(source->data);
    const std::string name = source->GetTrackAnimationName(0);
    if (!name.empty()) SetAnimation(name.c_str(), true, nullptr);
    // The custom skin object is shared and gains one more user, while a named skin is looked up
    // again in the shared data.
    if (source->customSkin) SetCustomSkin(source->customSkin);
    else if (source->skeleton && source->skeleton->skin) SetSkin(source->skeleton->skin->name.c_str());
    for (size_t i = 0; i < source->customAttachments.size(); ++i) {
        // The cast holds because CreateCustomAttachment is what fills this list, and it makes
        // region attachments.
        const auto* a = static_cast<const SkelRegionAttachment*>(source->customAttachments[i].get());
        const SkelAtlasRegion* r = a->region;
        if (!r || !r->page) continue;
        // Each state owns its atlases, so the attachment is made anew with its own atlas around
        // the same texture. This has to come before the slots are copied, as SetAttachment finds
        // custom attachments by name in this state's list.
        CreateCustomAttachment(a->name.c_str(), r->page->name.c_str(), SkelPage_Texture(r->page), r->width, r->height,
                               r->u, r->v, r->u2, r->v2, a->x, a->y, a->scaleX, a->scaleY, a->rotation, a->colour, true);
    }
    if (source->skeleton)
        for (const SkelSlot* s : source->skeleton->slots)
            SetAttachment(s->data.name.c_str(), s->attachment ? s->attachment->name.c_str() : nullptr, false);
    if (stateData && source->stateData) stateData->mixes = source->stateData->mixes;
    drawCollision = source->drawCollision;
    if (skeleton && source->skeleton) {
        // The negated x makes the copy differ from the position about to be posed, so UpdatePose
        // sees a change: a source at 100 starts the copy at -100.
        skeleton->x = -source->skeleton->x;
        UpdatePose(source->lastFrame, source->skeleton->x, source->skeleton->y, source->skeleton->scaleX,
                   source->skeleton->scaleY, source->angle, nullptr, nullptr);
    }
    // The copy has no earlier step of its own, so the next pose must not read a wrap direction out
    // of this one.
    lastDirection = 0;
    dirty = 0;
}

// ---- Animations and tracks ------------------------------------------------------------------------
bool CSkeletonInstance::SetAnimation(const char* name, bool loop, CInstance* instance)
{
    if (!data || !state) return false;
    const SkelAnimation* a = name ? data->FindAnimation(name) : (data->animations.empty() ? nullptr : data->animations[0]);
    if (!a) return false;
    // When no mix time is set between the two animations, the track goes through an empty
    // animation first.
    if (SkelTrackEntry* current = state->GetCurrent(0); current && stateData->GetMix(current->animation, a) == 0) {
        state->SetEmptyAnimation(0, 0);
        // An instance with image speed 0 does not move its frame on, so the state is given a small
        // step of time here.
        if (instance && g_SkeletonInstanceHooks.imageSpeedOf(instance) == 0) state->Update(0.001f);
    }
    SkelTrackEntry* e = state->SetAnimation(0, a, loop);
    currentAnimation = a;
    if (e->mixDuration == 0) {
        // Counting from frame 0 makes the next UpdatePose advance the new animation by the whole
        // frame asked for. During a mix lastFrame is kept, and time goes on from there.
        lastFrame = 0;
        dirty = 1;
        return false;
    }
    return true;
}

// Track 0 has its own path because currentAnimation and lastFrame follow that track alone. For
// other tracks the result is false even when the animation was set.
bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int track, bool loop, CInstance* instance)
{
    if (track == 0) return SetAnimation(name, loop, instance);
    if (!data || !state || !name || track < 0) return false;
    const SkelAnimation* a = data->FindAnimation(name);
    if (a) state->SetAnimation(track, a, loop);
    return false;
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    if (!stateData || !data) return;
    // The animations come from the shared data, but the mix time is stored in this state's
    // stateData, so other instances keep theirs.
    stateData->SetMix(data->FindAnimation(Text(from)), data->FindAnimation(Text(to)), duration);
}

void CSkeletonInstance::ClearTrack(int track)
{
    if (state && track >= 0 && track < state->TrackCount()) state->ClearTrack(track);
}

bool CSkeletonInstance::IsTrackFinished(int track) const
{
    const SkelTrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    // A looping track never counts as finished, and neither does an empty one.
    return e && e->animation && !e->loop && e->trackTime >= e->animation->duration;
}

bool CSkeletonInstance::IsTrackLooping(int track) const
{
    const SkelTrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    return e && e->loop;
}

std::string CSkeletonInstance::GetTrackAnimationName(int track) const
{
    const SkelTrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    return e && e->animation ? e->animation->name : std::string();
}

// The length is not rounded: 30 frames per second and 1.25 seconds give 37.5. Zero means there is
// no animation on the track, which UpdatePose handles separately.
float CSkeletonInstance::GetAnimationLengthFrames(const CSprite* s, int track) const
{
    const SkelTrackEntry* e = state && track >= 0 ? state->GetCurrent(track) : nullptr;
    if (!e || !e->animation) return 0;
    return Skeleton_FrameRate(s) * e->animation->duration;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const SkelAnimation* a = data ? data->FindAnimation(Text(name)) : nullptr;
    if (!a) {
        g_ErrorConsole.Output("WARNING: Could not find animation \"%s\"\n", Text(name));
        return 0;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const
{
    const SkelAnimation* a = data ? data->FindAnimation(Text(name)) : nullptr;
    if (!a) {
        g_ErrorConsole.Output("WARNING: Could not find animation \"%s\"\n", Text(name));
        return 0;
    }
    // The rate is cut to a whole number first and the result is rounded: 30 x 1.25 is 37.5 and
    // gives 38 frames.
    return int32_t(float(int(Skeleton_FrameRate(nullptr))) * a->duration + 0.5f);
}

float CSkeletonInstance::GetTrackFrame(int track) const
{
    const float r = float(int(Skeleton_FrameRate(nullptr)));
    const SkelTrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    if (r <= 0 || !e || !e->animation) return 0;
    // Track time keeps growing while an animation loops, so it is folded into one pass: at rate
    // 30, a track time of 2.5 seconds in a 1 second animation is frame 75, shown as 15.
    return FModPositive(r * e->trackTime, r * e->animation->duration);
}

void CSkeletonInstance::SetTrackFrame(int track, float frame)
{
    const float r = float(int(Skeleton_FrameRate(nullptr)));
    SkelTrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    // A rate below 1 has been cut to 0 and would be divided by below.
    if (r < 1 || !e || !e->animation) return;
    // The reverse of GetTrackFrame: at rate 30 with a 1 second animation, frame 45 folds to 15 and
    // sets 0.5 seconds.
    e->trackTime = FModPositive(frame, r * e->animation->duration) / r;
    e->lastTime = -1;
    // Makes the next UpdatePose apply the new time even when its frame and position have not
    // changed.
    dirty = 1;
}

// Every failure logs a warning and returns an empty list. The frames are not rounded, so an event
// at 0.55 seconds and rate 30 lies at about 16.5.
std::vector<float> CSkeletonInstance::GetEventFrames(const char* animation, const char* event) const
{
    std::vector<float> out;
    const SkelAnimation* a = data ? data->FindAnimation(Text(animation)) : nullptr;
    if (!a) return g_ErrorConsole.Output("WARNING: Could not find animation \"%s\"\n", Text(animation)), out;
    if (a->timelines.empty()) return g_ErrorConsole.Output("WARNING: Animation \"%s\" has no timelines\n", Text(animation)), out;
    const auto* t = static_cast<const SkelEventTimeline*>(a->FindEventTimeline());
    if (!t) return g_ErrorConsole.Output("WARNING: Could not find any events in animation \"%s\"\n", Text(animation)), out;
    const float r = Skeleton_FrameRate(nullptr);
    for (const SkelEvent& e : t->events)
        if (e.data && e.data->name == Text(event)) out.push_back(r * e.time);
    if (out.empty())
        g_ErrorConsole.Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", Text(event), Text(animation));
    return out;
}

// A custom skin is released before the name is looked up, so an unknown name leaves a skeleton
// that had one without a skin. A null name means the default skin.
void CSkeletonInstance::SetSkin(const char* name)
{
    ReleaseCustomSkin();
    if (!skeleton || !data) return;
    const SkelSkin* skin = name ? data->FindSkin(name) : data->defaultSkin;
    if (!name && !skin) return;
    // Naming the current skin again changes nothing, which spares the slots the reset below and
    // keeps what scripts have set on them.
    if (skeleton->skin && skin && skeleton->skin->name == skin->name) return;
    if (!skin) return;
    skeleton->SetSkin(skin);
    skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkinName() const
{
    return skeleton && skeleton->skin ? skeleton->skin->name : std::string();
}

// Works in two stages. When something changed, the animation state is advanced and applied to the
// bones; then the engine's angle and scale are put on the root bone, world transform and bounds
// are computed, and the root's own values are put back. With an instance the second stage runs on
// every call, since its event may have altered bones.
void CSkeletonInstance::UpdatePose(float frame, float x, float y, float xscale, float yscale, float a,
                                   CInstance* instance, const CSprite* s)
{
    if (!skeleton) return;
    Skel_SetYDown(true);
    // Mirroring on one axis reverses the sense of rotation: xscale -1 with angle 30 uses -30,
    // while mirroring on both axes keeps 30.
    const float effective = (xscale < 0) != (yscale < 0) ? -a : a;
    // Written as negated equality so that a NaN, which equals nothing, counts as a change.
    const bool changed = dirty || !(frame == lastFrame) || !(x == skeleton->x) || !(y == skeleton->y) ||
                         !(xscale == skeleton->scaleX) || !(yscale == skeleton->scaleY) || !(effective == angle);
    CInstance* const savedPosing = g_PosingInstance;
    // Set for as long as the state is updated and applied, as OnAnimationEvent reads it. The old
    // value is put back on both ways out because an event may pose another skeleton.
    g_PosingInstance = instance;
    if (changed) {
        const CSprite* own = s ? s : (instance ? g_SkeletonInstanceHooks.spriteOf(instance) : nullptr);
        const float length = GetAnimationLengthFrames(own, 0);
        if (length > 0) {
            // Both frames are folded into one pass, so image indexes beyond the length or below
            // zero work too.
            float now = FModPositive(frame, length), old = FModPositive(lastFrame, length);
            if (dirty || old != now) {
                const bool near = std::fabs(now - old) < length * 0.5f;
                // The direction is recorded only for steps shorter than half the length. A longer
                // jump records 0, so it gives no hint for the next call.
                const int step = near && now > old ? 1 : (near && now < old ? -1 : 0);
                // Uses the direction of the previous step, so lastDirection must not be
                // overwritten before this. With length 30, going from 29 to 0 after a forward step
                // turns 0 into 30, one frame forwards; going from 0 to 29 after a backward step
                // turns the old 0 into 30, one frame backwards.
                if (lastDirection > 0 && old > now) now += length;
                else if (lastDirection < 0 && now > old) old += length;
                // Catches a wrap from the last frame to the first when no direction is known: 29
                // to 0 is a drop of 29, which reaches 30 - 1, so it becomes one frame forwards.
                if (old - now >= length - 1) now += length;
                lastDirection = step;
                const float duration = currentAnimation ? currentAnimation->duration : 0;
                // Frames become seconds as a share of the length: 1 of 30 frames in a 2 second
                // animation is 1/15 second. A backward step gives a negative time.
                state->Update((now - old) / length * duration);
            }
        } else if (dirty) {
            // Without a usable length, frames cannot be turned into time, so a dirty state is
            // moved on by a fixed second.
            state->Update(1.0f);
        }
        state->Apply(*skeleton);
        lastFrame = frame;
        skeleton->x = x, skeleton->y = y, skeleton->scaleX = xscale, skeleton->scaleY = yscale;
        angle = effective;
        dirty = 0;
    }
    // Nothing changed and no event will run, so the world transform and bounds of the last pose
    // still hold.
    if (!changed && !instance) {
        g_PosingInstance = savedPosing;
        return;
    }
    // Runs after the animation is applied and before the world transform, so bone changes made by
    // the event show in this same pose.
    if (instance) g_SkeletonInstanceHooks.performEvent(instance, instance, 7, 58);
    g_PosingInstance = savedPosing;
    SkelBone* root = skeleton->Root();
    if (!root) return;
    // The animation's own root values are kept here and put back at the end; otherwise angle and
    // scale would build up from one call to the next.
    const float rootRotation = root->rotation, rootScaleX = root->scaleX, rootScaleY = root->scaleY;
    root->rotation += effective;
    auto fold = [](float& skeletonScale, float& boneScale) {
        // The size moves to the root bone and the skeleton keeps only the sign: a scale of -2 with
        // a root scale of 1.5 gives a bone scale of 3 and a skeleton scale of -1.
        boneScale *= std::fabs(skeletonScale);
        skeletonScale = skeletonScale >= 0 ? 1.0f : -1.0f;
    };
    fold(skeleton->scaleX, root->scaleX);
    fold(skeleton->scaleY, root->scaleY);
    skeleton->UpdateWorldTransform();
    // Has to run while the folded scale and angle are still in place, so that the bounds match
    // what is drawn.
    bounds->Update(*skeleton, true);
    // The full scale goes back because the next call compares its arguments with these fields.
    skeleton->scaleX = xscale, skeleton->scaleY = yscale;
    root->rotation = rootRotation, root->scaleX = rootScaleX, root->scaleY = rootScaleY;
}

// ---- Custom attachments ---------------------------------------------------------------------------
void CSkeletonInstance::CreateAttachmentFromSprite(const char* name, CSprite* s, int imageIndex, float x, float y,
                                                   float xscale, float yscale, float a, uint32_t colour, float alpha,
                                                   bool replace)
{
    if (!s || s->frameCount < 1 || !s->pageEntries) {
        g_DebugConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", Text(s ? s->name : nullptr));
        return;
    }
    TPageEntry* e = s->pageEntries[imageIndex % s->frameCount];
    if (!e) return;
    TextureEntry* t = GR_Texture_Get(e->texturePage);
    const float su = t ? t->texelWidth : 0, sv = t ? t->texelHeight : 0;
    // Cropping only causes a warning; the attachment is still made, from the part that is present.
    if (e->sourceWidth != e->boundingWidth || e->sourceHeight != e->boundingHeight)
        g_ErrorConsole.Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n", Text(s->name));
    // Takes the page entry's target offset off the position: x 10 with targetX 4 becomes 6.
    x -= float(e->targetX), y -= float(e->targetY);
    SkelColour c;
    c.Set(float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f, float((colour >> 16) & 0xFF) / 255.0f, alpha);
    // Pixels become texture coordinates: sourceX 64 and width 32 with a texel size of 1/256 give
    // 0.25 to 0.375. Without a texture the texel size is 0, and so are all four coordinates.
    CreateCustomAttachment(name, s->name, e->texturePage, e->sourceWidth, e->sourceHeight, float(e->sourceX) * su,
                           float(e->sourceY) * sv, float(e->sourceX + e->sourceWidth) * su,
                           float(e->sourceY + e->sourceHeight) * sv, x, y, xscale, yscale, a, c, replace);
}

// Builds a one-page, one-region atlas around an existing texture and makes a region attachment
// from it. customAttachments and customAtlases run in parallel, one atlas per attachment at the
// same index, so both must be changed together.
void CSkeletonInstance::CreateCustomAttachment(const char* name, const char* pageName, int32_t textureId, int width,
                                               int height, float u0, float v0, float u1, float v1, float x, float y,
                                               float xscale, float yscale, float a, const SkelColour& colour, bool replace)
{
    int existing = -1;
    for (size_t i = 0; i < customAttachments.size(); ++i)
        if (customAttachments[i]->name == Text(name)) existing = int(i);
    // Checked before anything is allocated, so the error leaves nothing behind.
    if (existing >= 0 && !replace) return RaiseRuntimeError("Custom attachment with name '%s' already exists", Text(name));
    auto* atlas = new SkelAtlas();
    SkelAtlasPage* page = atlas->AddPage(Text(pageName));
    auto* record = new SkelPageRecord();
    record->textureId = textureId;
    record->borrowed = 1;
    page->rendererObject = record;
    if (const TextureEntry* t = GR_Texture_GetEntry(textureId)) page->width = t->width, page->height = t->height;
    // The region carries the attachment's name because the loader below is asked for it by that
    // name.
    SkelAtlasRegion* region = atlas->AddRegion(Text(name), page);
    region->u = u0, region->v = v0, region->u2 = u1, region->v2 = v1;
    region->width = region->originalWidth = width;
    region->height = region->originalHeight = height;
    SkelAtlasAttachmentLoader loader(atlas);
    SkelAttachmentRef ref = loader.Create(SKEL_REGION, Text(name), Text(name));
    auto* r = static_cast<SkelRegionAttachment*>(ref.get());
    r->width = float(width), r->height = float(height);
    r->x = x, r->y = y, r->scaleX = xscale, r->scaleY = yscale, r->rotation = a;
    r->colour = colour;
    // Comes after size, position, scale and rotation, since the corner offsets are worked out from
    // them.
    r->UpdateOffset();
    if (existing >= 0) {
        // Slots hold plain pointers, so they are moved to the new attachment before the old one is
        // released.
        ReplaceAttachmentInSlots(customAttachments[size_t(existing)].get(), r);
        SkelAtlas* old = customAtlases[size_t(existing)];
        for (SkelAtlasPage* p : old->pages) delete static_cast<SkelPageRecord*>(p->rendererObject), p->rendererObject = nullptr;
        delete old;
        customAttachments[size_t(existing)] = ref;
        customAtlases[size_t(existing)] = atlas;
    } else {
        customAttachments.push_back(ref);
        customAtlases.push_back(atlas);
    }
}

bool CSkeletonInstance::DestroyCustomAttachment(const char* name)
{
    for (size_t i = 0; i < customAttachments.size(); ++i) {
        if (customAttachments[i]->name != Text(name)) continue;
        // Slots showing the attachment become empty before it is released. The search can stop at
        // the first match because CreateCustomAttachment does not add a name twice.
        ReplaceAttachmentInSlots(customAttachments[i].get(), nullptr);
        for (SkelAtlasPage* p : customAtlases[i]->pages)
            delete static_cast<SkelPageRecord*>(p->rendererObject), p->rendererObject = nullptr;
        delete customAtlases[i];
        customAttachments.erase(customAttachments.begin() + long(i));
        customAtlases.erase(customAtlases.begin() + long(i));
        return true;
    }
    return false;
}

// The skins of the data are searched before the custom attachments, so a skin's attachment hides a
// custom one of the same name unless customOnly is set. With customOnly the slot is not used and
// may be null.
SkelAttachment* CSkeletonInstance::FindAttachment(const char* slot, const char* name, bool customOnly) const
{
    if (!customOnly && data) {
        const int index = slot && skeleton ? skeleton->FindSlotIndex(slot) : -1;
        for (const SkelSkin* s : data->skins)
            if (SkelAttachment* a = s->GetAttachment(index, Text(name))) return a;
    }
    for (const auto& a : customAttachments)
        if (a->name == Text(name)) return a.get();
    return nullptr;
}

// Looks in the current skin, then the other skins, then the custom attachments. A null name
// empties the slot, while an unknown name or slot leaves everything as it was. A skin must be set
// even for a custom attachment.
void CSkeletonInstance::SetAttachment(const char* slot, const char* name, bool customOnly)
{
    if (!skeleton) {
        g_ErrorConsole.Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n", Text(name), Text(slot));
        return;
    }
    if (!skeleton->skin) {
        g_ErrorConsole.Output("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n", Text(name),
                              Text(slot));
        return;
    }
    const int index = skeleton->FindSlotIndex(Text(slot));
    if (index < 0) return;
    SkelSlot* s = skeleton->slots[size_t(index)];
    if (!name) {
        s->attachment = nullptr;
        return;
    }
    if (!customOnly) {
        SkelAttachment* found = skeleton->skin->GetAttachment(index, name);
        for (size_t i = 0; !found && i < data->skins.size(); ++i)
            if (data->skins[i] != skeleton->skin) found = data->skins[i]->GetAttachment(index, name);
        if (found) {
            s->attachment = found;
            return;
        }
    }
    for (const auto& a : customAttachments)
        if (a->name == name) {
            s->attachment = a.get();
            return;
        }
}

void CSkeletonInstance::ReplaceAttachmentInSlots(SkelAttachment* old, SkelAttachment* replacement)
{
    if (!skeleton) return;
    for (SkelSlot* s : skeleton->slots)
        if (s->attachment == old) s->attachment = replacement;
}

std::string CSkeletonInstance::GetSlotAttachmentName(const char* slot) const
{
    const SkelSlot* s = skeleton ? skeleton->FindSlot(Text(slot)) : nullptr;
    return s && s->attachment ? s->attachment->name : std::string();
}

// ---- Skins --------------------------------------------------------------------------------------
CSkeletonSkin::CSkeletonSkin(SkelSkin* s) : KKObjectBase(OBJECT_KIND_SKELETON_SKIN), skin(s) { GC_RegisterObject(this); }

CSkeletonSkin::~CSkeletonSkin()
{
    if (ownsSkin) delete skin;
    skin = nullptr;
}

void CSkeletonSkin::Free(bool keepMap)
{
    FreeVars(keepMap, nullptr);
    // Nothing may touch the object after this.
    delete this;
}

void CSkeletonSkin::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
    delete this;
}

void CSkeletonSkin::ClearWeakRefs()
{
    KKObjectBase::ClearWeakRefs();
    if (ownsSkin) delete skin;
    // Set to null so that the destructor, which runs later, does not delete the skin again.
    skin = nullptr;
}

void CSkeletonSkin::AddUser()
{
    // Only the first user adds the skin to the object container and only the last one removes it,
    // however many states share it.
    if (userCount++ == 0) ObjectContainer_Add(this);
}

void CSkeletonSkin::RemoveUser()
{
    if (userCount > 0 && --userCount == 0) ObjectContainer_Remove(this);
}

void CSkeletonInstance::ReleaseCustomSkin()
{
    if (!customSkin) return;
    // The skeleton points into the skin object, so the pointer goes before this state gives up its
    // use. The skeleton is then without a skin until the caller sets one.
    if (skeleton) skeleton->skin = nullptr;
    CSkeletonSkin* s = customSkin;
    customSkin = nullptr;
    s->RemoveUser();
}

CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const std::vector<std::string>& skins)
{
    // Merges the named skins into a new one; unknown names are logged and skipped. The returned
    // object owns the merged skin and has no user until SetCustomSkin is called.
    auto* skin = new SkelSkin(Text(name));
    for (const std::string& n : skins) {
        const SkelSkin* s = data ? data->FindSkin(n) : nullptr;
        if (s) skin->AddSkin(*s);
        else g_ErrorConsole.Output("Skin %s not found in skeleton\n", n.c_str());
    }
    return new CSkeletonSkin(skin);
}

void CSkeletonInstance::SetCustomSkin(CSkeletonSkin* s)
{
    // Setting the same skin again returns here, so the user count does not rise and the slots are
    // not reset.
    if (!skeleton || !s || !s->skin || skeleton->skin == s->skin) return;
    ReleaseCustomSkin();
    customSkin = s;
    s->AddUser();
    skeleton->SetSkin(s->skin);
    skeleton->SetSlotsToSetupPose();
}

// ---- Slots --------------------------------------------------------------------------------------
float CSkeletonInstance::GetSlotAlpha(const char* slot) const
{
    const SkelSlot* s = skeleton ? skeleton->FindSlot(Text(slot)) : nullptr;
    return s ? s->colour.a : 1.0f;
}

void CSkeletonInstance::SetSlotAlpha(const char* slot, float alpha)
{
    if (SkelSlot* s = skeleton ? skeleton->FindSlot(Text(slot)) : nullptr) s->colour.a = alpha;
}

int32_t CSkeletonInstance::GetSlotColour(const char* slot) const
{
    const SkelSlot* s = skeleton ? skeleton->FindSlot(Text(slot)) : nullptr;
    if (!s) return -1;
    SkelColour c = s->colour;
    // Without clamping, a channel above 1 would spill into the neighbouring byte. The channels are
    // then truncated: red 1, green 0.5 and blue 0 give 0xFF007FFF.
    c.Clamp();
    const uint32_t r = uint32_t(c.r * 255), g = uint32_t(c.g * 255), b = uint32_t(c.b * 255);
    return int32_t(0xFF000000u | b << 16 | g << 8 | r);
}

void CSkeletonInstance::SetSlotColour(const char* slot, uint32_t colour)
{
    SkelSlot* s = skeleton ? skeleton->FindSlot(Text(slot)) : nullptr;
    // Only red, green and blue are changed below; the slot's alpha has its own setter.
    if (!s) return;
    s->colour.r = float(colour & 0xFF) / 255.0f;
    s->colour.g = float((colour >> 8) & 0xFF) / 255.0f;
    s->colour.b = float((colour >> 16) & 0xFF) / 255.0f;
}

void CSkeletonInstance::ListSlots(CDS_List* list) const
{
    if (!list || !skeleton) return;
    for (const SkelSlot* s : skeleton->slots) {
        const char* shown = s->attachment ? s->attachment->name.c_str() : "(none)";
        // Makes one map per slot and puts its index in the list. The maps are not freed here, so
        // they outlive the call.
        const int map = DsMap_CreateWithPairs(3, "name", 0.0, s->data.name.c_str(), "bone", 0.0, s->bone.data.name.c_str(),
                                              "attachment", 0.0, shown);
        const RValue v = RValue(double(map));
        list->Add(&v);
    }
}

// ---- Bones --------------------------------------------------------------------------------------
namespace {

// Leaves `out` untouched when the key is missing, so a script can pass a map holding just the
// values it wants to change.
bool MapReal(CDS_Map* map, const char* key, float* out)
{
    RValue k;
    RValue_InitString(&k, key);
    CDS_MapEntry* e = map->Find(&k);
    RValue_Free(&k);
    if (!e) return false;
    *out = float(RValue_ToReal(&e->m_Value));
    return true;
}

void MapSet(CDS_Map* map, const char* key, double real, const char* text = nullptr)
{
    map->AddKeyRealOrString(key, real, text);
}

}  // namespace

bool CSkeletonInstance::GetBoneData(const char* bone, int mapIndex) const
{
    DsMutexLock lock;
    const SkelBoneData* b = data ? data->FindBone(Text(bone)) : nullptr;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (!b || !map) return false;
    // The map is emptied only once both bone and map are known to exist, so a failed call leaves
    // its contents alone.
    map->Clear();
    MapSet(map, "length", b->length);
    MapSet(map, "x", b->x);
    MapSet(map, "y", b->y);
    MapSet(map, "angle", b->rotation);
    MapSet(map, "xscale", b->scaleX);
    MapSet(map, "yscale", b->scaleY);
    MapSet(map, "parent", 0, b->parent ? b->parent->name.c_str() : "");
    return true;
}

// Writes to the bone's set-up data, which all states made from the same sprite share, and not to
// this instance's posed bone; SetBoneState does that.
bool CSkeletonInstance::SetBoneData(const char* bone, int mapIndex)
{
    DsMutexLock lock;
    SkelBoneData* b = data ? data->FindBone(Text(bone)) : nullptr;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (!b || !map) return false;
    MapReal(map, "length", &b->length);
    MapReal(map, "x", &b->x);
    MapReal(map, "y", &b->y);
    MapReal(map, "angle", &b->rotation);
    MapReal(map, "xscale", &b->scaleX);
    MapReal(map, "yscale", &b->scaleY);
    return true;
}

bool CSkeletonInstance::GetBoneState(const char* bone, int mapIndex) const
{
    DsMutexLock lock;
    const SkelBone* b = skeleton ? skeleton->FindBone(Text(bone)) : nullptr;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (!b || !map) return false;
    map->Clear();
    MapSet(map, "x", b->x);
    MapSet(map, "y", b->y);
    MapSet(map, "angle", b->rotation);
    MapSet(map, "xscale", b->scaleX);
    MapSet(map, "yscale", b->scaleY);
    // World values are those of the last world transform, so they do not yet show local values set
    // since then.
    MapSet(map, "worldX", b->worldX);
    MapSet(map, "worldY", b->worldY);
    MapSet(map, "worldAngleX", b->GetWorldRotationX());
    MapSet(map, "worldAngleY", b->GetWorldRotationY());
    MapSet(map, "worldScaleX", b->GetWorldScaleX());
    MapSet(map, "worldScaleY", b->GetWorldScaleY());
    MapSet(map, "appliedAngle", b->appliedRotation);
    // The root bone gets no parent key here, while GetBoneData gives an empty string for it.
    if (b->parent) MapSet(map, "parent", 0, b->parent->data.name.c_str());
    return true;
}

// Rotation and scale are taken directly. The position comes from either the world or the local
// keys, depending on whether the world position was changed.
bool CSkeletonInstance::SetBoneState(const char* bone, int mapIndex)
{
    DsMutexLock lock;
    SkelBone* b = skeleton ? skeleton->FindBone(Text(bone)) : nullptr;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (!b || !map) return false;
    MapReal(map, "angle", &b->rotation);
    MapReal(map, "xscale", &b->scaleX);
    MapReal(map, "yscale", &b->scaleY);
    float wx = b->worldX, wy = b->worldY;
    MapReal(map, "worldX", &wx);
    MapReal(map, "worldY", &wy);
    // A world position within 0.01 of the bone's own counts as unchanged, so a map from
    // GetBoneState with only x or y edited takes the local values. With worldX at 100, a map value
    // of 120 is converted into the parent's space instead, and the local keys are ignored; a root
    // bone converts through itself.
    if (std::fabs(wx - b->worldX) <= 0.01f && std::fabs(wy - b->worldY) <= 0.01f) {
        MapReal(map, "x", &b->x);
        MapReal(map, "y", &b->y);
    } else {
        (b->parent ? b->parent : b)->WorldToLocal(wx, wy, &b->x, &b->y);
    }
    return true;
}

int32_t Skeleton_FirstAnimationFrames(const CSprite* s)
{
    CSkeletonSprite* k = SkeletonSprite_Of(s);
    if (!k || !k->data) return 1;
    CSkeletonInstance t(k);
    t.SetAnimation(nullptr, true, nullptr);
    // Cut to whole frames: 30 frames per second and 1.99 seconds make 59. Data without animations
    // gives 0, unlike the 1 returned when there is no skeleton at all.
    return int32_t(t.GetAnimationLengthFrames(nullptr, 0));
}
