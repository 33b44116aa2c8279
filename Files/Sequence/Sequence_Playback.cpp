/*
 * Advances play heads over sequences and queues the event keyframes they cross. An update saves
 * the old head, moves it, wraps or clamps it, then walks both event stores between the two
 * positions. Instances live in a slot table shared with their holders, and queued events name them
 * by id, so each is looked up again when its event is handled. The message and moment lists grow
 * until Sequence_ClearPending; messages from sprites have a list of their own, which that call
 * leaves alone.
 */
#include "Files/Sequence/Sequence_Playback.h"

#include "Files/Sequence/Sequence_Struct.h"

#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Variable.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<SequencePendingEvent> g_messages, g_moments, g_spriteMessages;
// The instance table: an instance's id is its slot; a freed slot is taken by the next instance.
std::vector<std::shared_ptr<CSequenceInstance>> g_instances;

// Brings a negative remainder into range: -3 over 10 gives -3, then 7. A zero b would give NaN, so
// callers check the length first.
float FloatMod(float a, float b) { return std::fmod(std::fmod(a, b) + b, b); }

// Type 0 divides by the frame rate, so speed 30 at 60 frames per second moves 0.5 per update;
// other types move the whole speed.
float StepOf(const CSequence& s, double frameRate)
{
    return s.playbackSpeedType == 0 ? float(double(s.playbackSpeed) / frameRate) : s.playbackSpeed;
}

// The keyframes of a store the head crossed moving from `previous` to `current`, in the order of
// travel; `step` is the head's travel per game frame.
template <class F>
void CollectCrossed(const CSequence& s, const KeyframeStore& store, float step, float direction, float previous, float current,
                    bool wrapped, F&& add)
{
    if (store.Count() == 0) return;
    // A negative speed scale reverses travel. Moving the sign into the direction keeps their
    // product and leaves a positive step to invert below.
    if (step < 0) {
        step = -step;
        direction = -direction;
    }
    int first[2], last[2];
    store.FindKeyframesInRange(s.loopmode, step != 0 ? 1.0f / step : 0.0f, s.length, previous, current, direction, first, last,
                               true, wrapped);
    for (int slot = 0; slot < 2; ++slot) {
        if (first[slot] < 0) continue;
        const int by = first[slot] <= last[slot] ? 1 : -1;
        // The end test follows the add because last is included and may lie below first: 5 to 3
        // adds 5, 4, 3.
        for (int k = first[slot];; k += by) {
            add(store.keys[size_t(k)]);
            if (k == last[slot]) break;
        }
    }
}

void Collect(CSequenceInstance& inst, const CSequence& s, const KeyframeStore& store, double frameRate,
             std::vector<SequencePendingEvent>& into)
{
    float step = StepOf(s, frameRate);
    if (inst.speedScale != 0) step *= inst.speedScale;
    // An id alone proves nothing for an instance outside the table, so the pointers are compared.
    // A loose instance is queued by raw pointer and must outlive its entry.
    const bool inTable = SequenceInstance_Get(inst.id) == &inst;
    CollectCrossed(s, store, step, inst.headDirection, inst.previousHeadPosition, inst.headPosition, inst.wrapped,
                   [&](const std::shared_ptr<Keyframe>& k) {
                       into.push_back({k, inTable ? inst.id : -1, inst.elementId, inTable ? nullptr : &inst});
                   });
}

} // namespace

// Places the origin at the position after scaling and turning. With origin (10, 0), scale 2,
// rotation 90 and position (100, 50), the translation is (100, 70), and the point (10, 0) lands on
// (100, 50).
void TrackEvalNode::ComposeMatrix()
{
    const float a = rotation * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    for (float& e : matrix) e = 0;
    matrix[0] = scalex * c;
    matrix[1] = -scalex * s;
    matrix[4] = scaley * s;
    matrix[5] = scaley * c;
    matrix[10] = 1;
    matrix[12] = -xorigin * scalex * c - yorigin * scaley * s + posx;
    matrix[13] = xorigin * scalex * s - yorigin * scaley * c + posy;
    matrix[15] = 1;
}

std::shared_ptr<CSequenceInstance> SequenceInstance_Create(int32_t sequenceIndex)
{
    size_t slot = 0;
    while (slot < g_instances.size() && g_instances[slot]) ++slot;
    // A full table doubles (0, 1, 2, 4 slots); existing ids stay valid because slots never shift.
    if (slot == g_instances.size()) g_instances.resize(std::max<size_t>(1, g_instances.size() * 2));
    auto inst = std::make_shared<CSequenceInstance>();
    inst->id = int32_t(slot);
    inst->sequenceIndex = sequenceIndex;
    g_instances[slot] = inst;
    return inst;
}

CSequenceInstance* SequenceInstance_Get(int32_t id) { return SequenceInstance_Shared(id).get(); }

std::shared_ptr<CSequenceInstance> SequenceInstance_Shared(int32_t id)
{
    if (id < 0 || size_t(id) >= g_instances.size()) return nullptr;
    return g_instances[size_t(id)];
}

void SequenceInstance_Destroy(int32_t id)
{
    if (id >= 0 && size_t(id) < g_instances.size()) g_instances[size_t(id)].reset();
}

int32_t SequenceInstance_Count()
{
    int32_t n = 0;
    for (const auto& i : g_instances) n += i ? 1 : 0;
    return n;
}

void SequenceInstance_ClearTable()
{
    std::vector<std::shared_ptr<CSequenceInstance>> gone;
    gone.swap(g_instances);   // destructors of what they held may look the table up
    Sequence_ClearPending();
    g_spriteMessages.clear();
}

void Sequence_WrapHeadPosition(const CSequence& s, float* head, float* direction, bool* finished, bool* wrapped)
{
    *finished = *wrapped = false;
    const float L = s.length;
    switch (s.loopmode) {
    case 0:
        if (*head <= 0) {
            *head = 0;
            // Only outward travel finishes, so a head starting at 0 and moving forward plays on.
            if (*direction < 0) *finished = *wrapped = true;
        } else if (*head >= L) {
            *head = L;
            if (*direction > 0) *finished = *wrapped = true;
        }
        break;
    case 1:
        // The end itself counts as past: with length 10, a head at 10 goes to 0, 12 to 2 and -3 to
        // 7.
        if (*head < 0 || *head >= L) {
            if (L > 0) *head = FloatMod(*head, L);
            *wrapped = true;
        }
        break;
    case 2:
        if (*head < 0 || *head >= L) {
            if (L > 0) {
                const float h = std::fabs(*head);
                const float m = FloatMod(h, L);
                // Odd whole lengths run backward. With length 10, 12 becomes 8 going back, 23
                // becomes 3 going forward, and -3 reflects to 3 going forward.
                const int64_t n = int64_t(h / L);
                if (n % 2 != 0) {
                    *head = L - m;
                    *direction = -1;
                } else {
                    *head = m;
                    *direction = 1;
                }
            }
            *wrapped = true;
        }
        break;
    default:
        break;
    }
}

void Sequence_UpdateInstance(CSequenceInstance& inst, double frameRate, bool drawing)
{
    if (!drawing && inst.finished) return;
    // A paused instance still gets its first update, without moving.
    if (!drawing && inst.paused && inst.initialised) return;
    inst.initialised = true;
    const CSequence* s = Sequence_Get(inst.sequenceIndex);
    if (!s) return;
    if (frameRate <= 0) frameRate = 60;
    inst.previousHeadPosition = inst.headPosition;
    const bool moving = !drawing && !inst.paused && !inst.finished;
    if (moving) inst.headPosition += inst.speedScale * inst.headDirection * StepOf(*s, frameRate);
    bool finished = false, wrapped = false;
    // Must precede collecting, which reads the wrapped head, the turned direction and the wrapped
    // flag.
    Sequence_WrapHeadPosition(*s, &inst.headPosition, &inst.headDirection, &finished, &wrapped);
    inst.wrapped = wrapped;
    if (moving) {
        Collect(inst, *s, s->messageEventKeyframes, frameRate, g_messages);
        Collect(inst, *s, s->momentKeyframes, frameRate, g_moments);
    }
    // Drawing recomputes this too, so a finished head that was moved back inside the range can
    // advance again.
    inst.finished = finished;
}

CSequenceInstance* SequencePendingEvent::Instance() const { return loose ? loose : SequenceInstance_Get(instanceId); }

const std::vector<SequencePendingEvent>& Sequence_PendingMessages() { return g_messages; }
const std::vector<SequencePendingEvent>& Sequence_PendingMoments() { return g_moments; }

void Sequence_CollectMessageEvents(const CSequence& s, int32_t ownerId, double frameRate, float speedScale, float direction,
                                   float previous, float position)
{
    if (frameRate <= 0) frameRate = 60;
    float step = StepOf(s, frameRate);
    if (speedScale != 0) step *= speedScale;
    // These entries have no instance, so Instance() gives null; the owner's id travels in
    // elementId.
    CollectCrossed(s, s.messageEventKeyframes, step, direction, previous, position, false,
                   [&](const std::shared_ptr<Keyframe>& k) { g_spriteMessages.push_back({k, -1, ownerId, nullptr}); });
}

const std::vector<SequencePendingEvent>& Sequence_PendingSpriteMessages() { return g_spriteMessages; }

std::vector<SequencePendingEvent> Sequence_TakeSpriteMessages()
{
    std::vector<SequencePendingEvent> taken;
    taken.swap(g_spriteMessages);
    return taken;
}

void SequenceEvents_ClearSpriteMessages() { g_spriteMessages.clear(); }

void Sequence_ClearPending()
{
    g_messages.clear();
    g_moments.clear();
}

void Sequence_DispatchMoments()
{
    // The copy also keeps the keyframes alive. The pending list itself is not emptied here.
    const std::vector<SequencePendingEvent> moments = g_moments;   // scripts run in between
    for (const SequencePendingEvent& e : moments) {
        CSequenceInstance* inst = e.Instance();
        if (!e.keyframe || !inst) continue;
        // The first key's "event" member: its struct holds it (made with the bound script).
        std::shared_ptr<SequenceKey> key;
        // Channels are ordered by number, so this takes the lowest one holding a key.
        for (const auto& [number, k] : e.keyframe->channels)
            if (k) {
                key = k;
                break;
            }
        if (!key) continue;
        KKObjectBase* self = SequenceStruct_Of(SequenceInstance_Shared(inst->id));
        SequenceStruct_CallMember(SequenceStruct_Of(key), "event", self ? self : g_pGlobal);
    }
}
