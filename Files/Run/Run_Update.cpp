#include "Files/Code/Code_Profiler.h"
#include "Files/Run/Run_Update.h"

#include "Files/Data/Data_File.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Run/Run_Async.h"
#include "Files/Run/Run_FramePasses.h"
#include "Files/Run/Run_Input.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_MotionSet.h"
#include "Files/Run/Run_PendingLists.h"
#include "Files/Run/Run_FrameTiming.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Sequence/Sequence_Playback.h"
#include "Files/Sequence/TimeSource.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cmath>

uint64_t g_MotionSetChanges = 0;

namespace {
std::vector<CInstance*> g_depthChanged;

// The per-instance steps walk the room's active list, a chain whose loads cannot overlap: each
// instance is known only once the one before it has arrived. The walk therefore keeps the order
// it saw, with the room's list stamp at that time. While the stamp is unchanged the list is that
// order and the walk goes by index; once a handler changes the list the walk goes on along the
// links from the successor read before that handler ran, as a plain list walk would. Along the
// links it asks early for the instances kAhead places ahead in the order it knew; prefetches never
// fault, so a stale order only wastes a few of them.
class ActiveWalk {
public:
    // `handlers`: f may run handlers, which may change the list (checked after each call).
    template <bool handlers = true, typename F>
    void Run(CRoom* room, F&& f)
    {
        CInstance* from = room->activeHead;
        if (room == m_room && room->activeStamp == m_stamp && m_order.size() == size_t(room->activeCount)) {
            const size_t n = m_order.size();
            size_t k = 0;
            while (k < n) {
                if (k + kAhead < n) Prefetch(m_order[k + kAhead], false);
                CInstance* i = m_order[k++];
                f(i);
                if (handlers && room->activeStamp != m_stamp) break;
            }
            if (k == n) return;
            from = m_order[k];   // the successor, read while the list was still the order
            m_room = nullptr;
        }
        Chase(room, from, f);
    }

    // The order of the list while it is unchanged since the last whole walk, else null; for a
    // walk that runs no handler and keeps what it reads in registers.
    const std::vector<CInstance*>* Known(const CRoom* room) const
    {
        const bool known = room == m_room && room->activeStamp == m_stamp && m_order.size() == size_t(room->activeCount);
        return known ? &m_order : nullptr;
    }

    static constexpr size_t kAhead = 32;

private:
    // The hot cache line of an instance and, along the links, the next one with the link itself.
    // A stale order may name an instance already freed: only its address is formed, never read.
    static void Prefetch(const CInstance* i, bool link)
    {
        Instance_PrefetchHot(i);
        if (link) Instance_PrefetchHot(i, 64);
    }

    template <typename F>
    void Chase(CRoom* room, CInstance* from, F&& f)
    {
        const uint64_t stamp = room->activeStamp;
        const bool whole = from == room->activeHead;
        size_t k = 0, known = m_order.size();
        CInstance** order = m_order.data();
        for (CInstance* i = from; i; ++k) {
            if (k + kAhead < known) Prefetch(order[k + kAhead], true);
            if (k < known) {
                order[k] = i;
            } else {
                m_order.push_back(i);
                order = m_order.data();
                known = m_order.size();
            }
            CInstance* next = i->next;
            f(i);
            i = next;
        }
        m_order.resize(k);
        // The order is the list only after a whole walk in which nothing changed it.
        const bool exact = whole && room->activeStamp == stamp;
        m_room = exact ? room : nullptr;
        m_stamp = stamp;
    }

    std::vector<CInstance*> m_order;
    CRoom* m_room = nullptr;
    uint64_t m_stamp = 0;
};

ActiveWalk g_imageWalk, g_motionWalk;

// The instances that could move, in list order (Run_MotionSet.h), as an image walk found them,
// with the room, its list stamp and the note count from before that walk. While all three are
// unchanged the set still holds every instance that can move (one that stopped since only costs
// a visit that changes nothing), so later updates keep it, for at most kRenewAfter updates.
struct MovingSet {
    std::vector<CInstance*> instances;
    // The instances whose images the walks step themselves, in list order, as the same walk found
    // them: those with a sprite, or every instance of a walk in which handlers may run. The image
    // of one without a sprite is stepped lazily (CInstance::XPrevious), so while the set holds, a
    // walk need not visit it.
    std::vector<CInstance*> stepped;
    CRoom* room = nullptr;
    uint64_t stamp = 0, changes = 0;
    uint32_t age = 0;                       // updates since the walk that found it

    static constexpr uint32_t kRenewAfter = 32;

    bool Holds(const CRoom* r) const { return r == room && r->activeStamp == stamp && g_MotionSetChanges == changes; }
    // Emptied for a walk that finds it anew.
    void Start(CRoom* r)
    {
        instances.clear();
        stepped.clear();
        room = r;
        stamp = r->activeStamp;
        changes = g_MotionSetChanges;
        age = 0;
    }
};
MovingSet g_moving;

void Motion()
{
    ProfilerNamed phase(kPhaseInstanceMovement);
    const int64_t stamp = Event_PassStamp();
    CRoom* room = Run_CurrentRoom;
    auto move = [&](CInstance* i) {
        if (i->flags & INSTANCE_SKIP_MASK) return;
        i->ApplyFrictionAndGravity();
        if (i->AdvancePath() && Event_InPass(i, stamp)) PerformInstanceEvent(i, i, EVENT_OTHER, 8);   // End of Path
        i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
    };
    if (!g_moving.Holds(room)) {
        g_motionWalk.Run(room, move);
        return;
    }
    // The still instances in between would be passed over by the whole walk too. Once the list
    // changes or an instance may have started to move, the walk goes on along the links from
    // the successor read before the last move, as the whole walk would.
    const std::vector<CInstance*>& moving = g_moving.instances;
    for (size_t k = 0; k < moving.size(); ++k) {
        if (k + 8 < moving.size()) Instance_PrefetchHot(moving[k + 8]);
        CInstance* i = moving[k];
        CInstance* next = i->next;
        move(i);
        if (g_moving.Holds(room)) continue;
        g_moving.room = nullptr;
        for (i = next; i;) {
            next = i->next;
            move(i);
            i = next;
        }
        return;
    }
}

void ApplyObjectChanges()
{
    InstancePendingList& list = Run_PendingLists[PENDING_TYPE_CHANGED];
    for (int32_t k = 0; k < list.count; ++k) {
        list.data[k]->FinishObjectChange();
    }
    list.count = 0;
}

// A step that ran events is followed by the flush; the update ends once a change is pending.
bool FlushAndContinue()
{
    UpdateActiveLists();
    return NewRoom == kNewRoom_None;
}
} // namespace

void Instance_QueueDepthChange(CInstance* instance)
{
    if (std::find(g_depthChanged.begin(), g_depthChanged.end(), instance) != g_depthChanged.end()) return;
    if (g_depthChanged.size() == g_depthChanged.capacity()) g_depthChanged.reserve(std::max<size_t>(16, g_depthChanged.size() * 2));
    g_depthChanged.push_back(instance);
}

const std::vector<CInstance*>& Instance_DepthChanged() { return g_depthChanged; }

void Run_ResortDepths()
{
    CRoom* room = Run_CurrentRoom;
    if (room) {
        for (CInstance* i : g_depthChanged)
            if (!(i->flags & INSTANCE_DEACTIVATED)) Room_UnlinkInstance(room, i);
        for (CInstance* i : g_depthChanged)
            if (!(i->flags & INSTANCE_DEACTIVATED)) Room_LinkByDepth(room, i);
        for (CInstance* i : g_depthChanged) Layer_UpdateInstanceDepth(room, i);
    }
    g_depthChanged.clear();
}

void Run_FlushActivations()
{
    InstancePendingList& list = Run_PendingLists[PENDING_ACTIVATION];
    CRoom* room = Run_CurrentRoom;
    for (int32_t k = 0; room && k < list.count; ++k) {
        CInstance* i = list.data[k];
        const bool inDeactivatedList = (i->flags & INSTANCE_IN_DEACTIVATED_LIST) != 0;
        const bool deactivated = (i->flags & INSTANCE_DEACTIVATED) != 0;
        if (inDeactivatedList == deactivated) continue;
        Room_UnlinkInstance(room, i);
        if (deactivated) {
            i->flags |= INSTANCE_IN_DEACTIVATED_LIST;
            if (i->object) i->object->RemoveInstance(i);
            Room_AppendDeactivated(room, i);
        } else {
            i->flags &= ~INSTANCE_IN_DEACTIVATED_LIST;
            if (i->object) i->object->AddInstance(i, (i->flags & INSTANCE_SKIP_MASK) != 0);
            Room_LinkByDepth(room, i);
        }
        Layer_MoveInstanceElement(room, i);
    }
    list.count = 0;
}

void UpdateActiveLists()
{
    ProfilerNamed phase(kPhaseUpdateActiveLists);
    if (Run_PendingLists[PENDING_ACTIVATION].count > 0) Run_FlushActivations();
    ApplyObjectChanges();
    if (!g_depthChanged.empty()) Run_ResortDepths();
    g_ParticleHooks.flushDepthChanges();
    Audio_UpdateStreams();
}

void Run_ForgetInstance(CInstance* instance)
{
    Run_PendingRemove(instance);
    g_depthChanged.erase(std::remove(g_depthChanged.begin(), g_depthChanged.end(), instance), g_depthChanged.end());
}

void Run_ClearPendingLists()
{
    Run_PendingLists[PENDING_TYPE_CHANGED].count = 0;
    g_depthChanged.clear();
    g_moving.instances.clear();
    g_moving.stepped.clear();
    g_moving.room = nullptr;
}

namespace {
// Layer mode: the sprite's own playback speed scales the step, per game frame or per second of
// the game clock (nothing while the clock's rate is 0).
void AdvanceBySpriteSpeed(CInstance* instance, const CSprite* sprite)
{
    if (sprite->playbackSpeedType == 1) {
        instance->m_imageIndex += instance->image_speed * sprite->playbackSpeed;
        return;
    }
    const double rate = g_GameClock.GetFPS();
    if (rate != 0) instance->m_imageIndex += float(double(sprite->playbackSpeed) / rate) * instance->image_speed;
}

// A sequence-driven image: a script that set `image_index` away from the frame at the head moves
// the head to the keyframe of that fraction of the frames, then the head advances by the image
// speed at the sequence's own speed.
void AdvanceSequenceImage(CInstance* instance, const CSprite* sprite, const CSequence& s, const SequenceTrack& track)
{
    const KeyframeStore& store = SequenceTrack_Store(track);
    const int keys = store.Count();
    const float n = std::trunc(float(sprite->frameCount));
    if (keys > 0 && n > 0 &&
        std::fabs(double(instance->m_imageIndex) - SpriteFramesTrack_GetFrameAtPosition(track, instance->sequencePos)) > g_CompareEpsilon) {
        float f = instance->m_imageIndex / n;
        f -= std::trunc(f);
        if (f < 0) f += 1;
        const float h = float(keys) * f;
        int k = int(h);
        float r = h - float(k);
        if (double(r) + g_CompareEpsilon >= 1) ++k, r = 0;
        k = std::clamp(k, 0, keys - 1);
        Run_SetImageSequenceHead(instance, r * store.KeyLength(k, s.length) + store.At(k).frame, true);
    }
    double rate = s.playbackSpeed;
    if (s.playbackSpeedType == 0) {   // frames per second of the game clock
        const double fps = g_GameClock.GetFPS();
        rate = fps != 0 ? rate / fps : 0;
    }
    // The head runs the way the loop mode last sent it (back and forth for ping-pong).
    const float step = float(double(instance->image_speed) * rate) * instance->sequenceDir;
    Run_SetImageSequenceHead(instance, instance->sequencePos + step, false);
}

// Most games have no Animation End handler at all, and sprite-less instances end their animation
// on every step: the event's type list answers before any per-instance look-up.
bool AnyAnimationEndHandler()
{
    int32_t handlers = 0;
    ObjectLists_ForEvent(EVENT_OTHER, 7, &handlers);
    return handlers > 0;
}

// `animationEnd`: some type handles Animation End (when none does, none can come to handle it
// while images advance, as no handler runs).
[[gnu::always_inline]] inline void AdvanceImage(CInstance* instance, bool animationEnd)
{
    // Without a sprite there are no frames: a non-negative index "wraps" by 0 and ends the
    // animation on every step, as games that count Animation End of sprite-less instances expect.
    if (instance->sprite_index < 0) {
        // Wrapping by 0 leaves every number as it is; only a NaN index ends nothing.
        instance->m_imageIndex += instance->image_speed;
        if (animationEnd && !std::isnan(instance->m_imageIndex)) PerformInstanceEvent(instance, instance, EVENT_OTHER, 7);
        return;
    }
    const CSprite* sprite = g_CurrentGeneration ? Sprite_GetByIndex(instance->sprite_index) : nullptr;
    if (sprite && sprite->sequence) [[unlikely]] {
        if (const SequenceTrack* track = Run_SpriteFramesTrack(sprite)) {
            AdvanceSequenceImage(instance, sprite, *sprite->sequence, *track);
            return;
        }
    }
    if (sprite) AdvanceBySpriteSpeed(instance, sprite);
    else instance->m_imageIndex += instance->image_speed;
    // The sprite found above holds the frame count, except for a skeleton's animation length.
    const int frames = sprite && sprite->type != SPRITE_SKELETON ? int(float(sprite->frameCount)) : instance->GetImageNumber();
    if (instance->m_imageIndex >= float(frames)) instance->m_imageIndex -= float(frames);
    else if (instance->m_imageIndex < 0) instance->m_imageIndex += float(frames);
    else return;
    if (animationEnd) PerformInstanceEvent(instance, instance, EVENT_OTHER, 7);
}
} // namespace

void Run_AdvanceImage(CInstance* instance)
{
    instance->CatchUpImage();
    AdvanceImage(instance, AnyAnimationEndHandler());
}

const SequenceTrack* Run_SpriteFramesTrack(const CSprite* sprite)
{
    if (!sprite || !sprite->sequence) return nullptr;
    for (const std::shared_ptr<SequenceTrack>& t : sprite->sequence->tracks)
        if (t && t->kind == SEQ_TRACK_SPRITEFRAMES) return t.get();
    return nullptr;
}

void Run_SetImageSequenceHead(CInstance* instance, float head, bool jumped)
{
    const CSprite* sprite = Sprite_GetByIndex(instance->sprite_index);
    // The sequence is held: an Animation End handler may change the sprite.
    const std::shared_ptr<CSequence> s = sprite ? sprite->sequence : nullptr;
    if (!s) return;
    instance->lastSequencePos = instance->sequencePos;
    instance->sequencePos = head;
    bool finished, wrapped;
    Sequence_WrapHeadPosition(*s, &instance->sequencePos, &instance->sequenceDir, &finished, &wrapped);
    if (const SequenceTrack* track = Run_SpriteFramesTrack(sprite)) {
        const float frame = SpriteFramesTrack_GetFrameAtPosition(*track, instance->sequencePos);
        if (frame >= 0) instance->SetImageIndex(frame);   // a gap between keyframes keeps the image
    }
    if (!jumped && s->playbackSpeed != 0 && s->messageEventKeyframes.Count() > 0) {
        // The messages name the element that shows the instance on its layer.
        const CLayerElement* element = Run_CurrentRoom ? Layer_FindInstanceElement(Run_CurrentRoom, instance->id) : nullptr;
        Sequence_CollectMessageEvents(*s, element ? element->id : -1, Sequence_FrameRate(), 1.0f, instance->sequenceDir,
                                      instance->lastSequencePos, instance->sequencePos);
    }
    // Passing an end is the sprite's animation ending, as a frame-stepped sprite's wrap is.
    if (finished || wrapped) PerformInstanceEvent(instance, instance, EVENT_OTHER, 7);
}

namespace {
// True while instances of the walked room may be stepped lazily (a whole walk without handlers
// made some so); a walk in which handlers run catches them all up first.
bool g_lazyImages = false;

// Step 1 of the update for one instance: previous positions, the image and, when `find`, the
// path position before, the moving set and the stepped set. `animationEnd` as in AdvanceImage;
// returns the instance's flags.
template <bool animationEnd, bool find>
[[gnu::always_inline]] inline int32_t ImageStep(CInstance* i, MovingSet& set)
{
    if constexpr (find) {
        if (i->pathState) [[unlikely]] i->pathState->pathPositionPrevious = i->pathState->pathPosition;
        if (!MotionSet_Still(i)) [[unlikely]] set.instances.push_back(i);
        // Stepped lazily since an earlier walk: catching up takes this walk's step too.
        if (!animationEnd && i->ImageLagging()) {
            i->CatchUpImage();
            return i->flags;
        }
    }
    i->m_xprevious = i->x;
    i->m_yprevious = i->y;
    AdvanceImage(i, animationEnd);
    if constexpr (find) {
        if (!animationEnd && i->sprite_index < 0) {
            i->imageStep = g_ImageSteps;   // stepped lazily from here on
            g_lazyImages = true;
        } else {
            set.stepped.push_back(i);
        }
    }
    return i->flags;
}

// The flags of every instance read, OR-ed. `find`: a whole walk, which finds the moving and the
// stepped sets anew (they are empty). Otherwise both are kept: only the stepped set is walked, and
// as every instance with path state is in the moving set and no handler runs in between, the
// path positions before are taken over it, with the flags a timeline needs.
template <bool animationEnd, bool find>
int32_t ImageWalk(CRoom* room)
{
    static_assert(find || !animationEnd, "handlers in the walk need the per-instance order");
    MovingSet& set = g_moving;
    const size_t ahead = ActiveWalk::kAhead;
    // Without an Animation End handler no handler runs in the image walk: over a known order
    // the flags gather in a register, where a store per instance would chain the iterations.
    const auto overOrder = [&](const std::vector<CInstance*>& order) __attribute__((always_inline)) {
        const size_t n = order.size();
        int32_t seen = 0;
        size_t k = 0;
        for (const size_t stop = n > ahead ? n - ahead : 0; k < stop; ++k) {
            Instance_PrefetchHot(order[k + ahead]);
            seen |= ImageStep<animationEnd, find>(order[k], set);
        }
        for (; k < n; ++k) seen |= ImageStep<animationEnd, find>(order[k], set);
        return seen;
    };
    if constexpr (!find) {
        int32_t seen = overOrder(set.stepped);
        for (CInstance* i : set.instances) {
            if (i->pathState) i->pathState->pathPositionPrevious = i->pathState->pathPosition;
            seen |= i->flags;
        }
        return seen;
    }
    if (const std::vector<CInstance*>* known = animationEnd ? nullptr : g_imageWalk.Known(room)) return overOrder(*known);
    int32_t flagsSeen = 0;
    g_imageWalk.Run<animationEnd>(room, [&](CInstance* i) __attribute__((always_inline)) { flagsSeen |= ImageStep<animationEnd, true>(i, set); });
    return flagsSeen;
}

// Before a walk in which handlers may run (and read any instance's image state), every instance
// stepped lazily is caught up and made exact.
void CatchUpLazyImages(CRoom* room)
{
    if (!g_lazyImages) return;
    for (CInstance* i = room->activeHead; i; i = i->next) i->LeaveImageWalk();
    g_lazyImages = false;
}
} // namespace

void Run_Update()
{
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // 1. Previous positions and images. The moving set is found anew when it no longer holds,
    // when handlers may run in the walk, and every kRenewAfter updates (instances that stopped).
    const bool animationEnd = AnyAnimationEndHandler();
    const bool keep = !animationEnd && g_moving.Holds(room) && ++g_moving.age < MovingSet::kRenewAfter;
    if (!keep) g_moving.Start(room);
    if (animationEnd) CatchUpLazyImages(room);
    g_ImageSteps = (g_ImageSteps + 1) & kImageStepMask;
    const int32_t flagsSeen = animationEnd ? ImageWalk<true, true>(room) : keep ? ImageWalk<false, false>(room) : ImageWalk<false, true>(room);
    const bool anyTimeline = (flagsSeen & INSTANCE_TIMELINE_RUNNING) != 0;
    // 2. Layer scrolling and element animation (legacy backgrounds scroll at the draw step).
    Layer_UpdateLayers(room);
    Sequence_BroadcastEvent(room, 3, 1);
    HandleStep(1);                                      // 3. Begin Step
    if (!FlushAndContinue()) return;
    ProcessNetworking();                                // 4.
    if (!FlushAndContinue()) return;
    if (anyTimeline) HandleTimelines();                 // 5.
    if (!FlushAndContinue()) return;
    TimeSource_Tick(Run_DeltaTime);                     // 6. time sources
    if (!FlushAndContinue()) return;
    HandleAlarm();                                      // 7.
    if (!FlushAndContinue()) return;
    HandleKeyboard();                                   // 8.
    if (!FlushAndContinue()) return;
    HandleJoystick();                                   // 9.
    if (!FlushAndContinue()) return;
    HandleMouse();                                      // 10.
    if (!FlushAndContinue()) return;
    g_EffectsHooks.step();                              // 11. layer effects, then the sequence update
    Sequence_UpdateRoom(Run_CurrentRoom);
    if (!FlushAndContinue()) return;
    Sequence_BroadcastEvent(Run_CurrentRoom, 3, 0);
    HandleStep(0);                                      // 12. Step
    if (!FlushAndContinue()) return;
    SequenceEvents_DispatchSpriteMessages();            // 13. sprite and sequence messages of the frame
    if (!g_PhysicsHooks.stepCurrentWorld() && Run_CurrentRoom) Motion();   // 13-14.
    if (!FlushAndContinue()) return;
    HandleOther();                                      // 15.
    if (!FlushAndContinue()) return;
    Run_AsyncStep();                                    // 16.
    if (!FlushAndContinue()) return;
    if (Run_CurrentRoom && !Run_CurrentRoom->physicsWorld) HandleCollision();   // 17. collision events
    if (!FlushAndContinue()) return;
    Sequence_BroadcastEvent(Run_CurrentRoom, 3, 2);
    HandleStep(2);                                      // 18. End Step
    if (!FlushAndContinue()) return;
    g_ParticleHooks.updateAll();                        // 19. particle systems, after the last flush
}
