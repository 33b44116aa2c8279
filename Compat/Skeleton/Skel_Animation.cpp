// Animations and the animation state.
//
// A timeline keys one property (a bone's rotation, translation, scale or shear, a slot's
// attachment or colour) at increasing times; between keys the value follows the key's curve
// (linear, stepped or a cubic Bezier). Keyed bone values are relative to the setup pose: rotation,
// translation and shear add to it, scale multiplies it.
//
// Applying with weight alpha either starts from the setup pose (value = setup + (keyed - setup) x
// alpha) or from the current value (value += (keyed - value) x alpha). The state mixes track 0 from
// its previous entry to the current one over the mix duration m (mix = elapsed / m, 1 when m is
// 0): properties both key are lerped from the old pose to the new, properties only the old one
// keys go back towards the setup pose as the mix grows. Once the mix reaches 1 the old entry is
// dropped. Later tracks override track 0 with weight 1. Event keys fire when the entry's track time
// passes them going forwards, once per loop.
#include "Compat/Skeleton/Skel.h"
#include "Compat/Skeleton/Skel_Timelines.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

float FModPositive(float a, float b)
{
    if (b <= 0) return a;
    const float r = std::fmod(std::fmod(a, b) + b, b);
    return r >= b ? 0 : r;
}

float ShortestTurn(float degrees)
{
    degrees = std::fmod(degrees, 360.0f);
    if (degrees > 180) degrees -= 360;
    if (degrees < -180) degrees += 360;
    return degrees;
}

}  // namespace

// ---- Curves and key search ----------------------------------------------------------------------
void SkelCurves::SetBezier(size_t key, float cx1, float cy1, float cx2, float cy2)
{
    if (kind.size() <= key) kind.resize(key + 1, LINEAR), points.resize((key + 1) * 4, 0.0f);
    kind[key] = BEZIER;
    points[key * 4] = cx1, points[key * 4 + 1] = cy1, points[key * 4 + 2] = cx2, points[key * 4 + 3] = cy2;
}

void SkelCurves::SetStepped(size_t key)
{
    if (kind.size() <= key) kind.resize(key + 1, LINEAR), points.resize((key + 1) * 4, 0.0f);
    kind[key] = STEPPED;
}

float SkelCurves::Percent(size_t key, float t) const
{
    t = std::clamp(t, 0.0f, 1.0f);
    if (key >= kind.size() || kind[key] == LINEAR) return t;
    if (kind[key] == STEPPED) return 0;
    // Solve x(s) = t for the curve parameter s by bisection, then take y(s).
    const float x1 = points[key * 4], y1 = points[key * 4 + 1], x2 = points[key * 4 + 2], y2 = points[key * 4 + 3];
    auto bez = [](float p1, float p2, float s) {
        const float u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    float lo = 0, hi = 1, s = t;
    for (int i = 0; i < 24; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < t) lo = s;
        else hi = s;
    }
    return bez(y1, y2, s);
}

// The key at or before `time`, with the percent towards the next one; -1 before the first key.
int SkelTimeline_Find(const std::vector<float>& times, const SkelCurves& curves, float time, float* percent)
{
    *percent = 0;
    if (times.empty() || time < times[0]) return -1;
    const size_t n = times.size();
    if (time >= times[n - 1]) return int(n - 1);
    const size_t next = size_t(std::upper_bound(times.begin(), times.end(), time) - times.begin());
    const size_t key = next - 1;
    const float span = times[next] - times[key];
    *percent = curves.Percent(key, span > 0 ? (time - times[key]) / span : 0);
    return int(key);
}

// ---- Bone timelines -----------------------------------------------------------------------------
void SkelRotateTimeline::Apply(Skeleton& sk, float, float time, std::vector<const SkelEvent*>*, float alpha,
                               bool fromSetup) const
{
    SkelBone* bone = size_t(target) < sk.bones.size() ? sk.bones[size_t(target)] : nullptr;
    if (!bone) return;
    float p = 0;
    const int k = SkelTimeline_Find(times, curves, time, &p);
    if (k < 0) {
        if (fromSetup) bone->rotation = bone->data.rotation;
        return;
    }
    float r = angles[size_t(k)];
    if (size_t(k) + 1 < angles.size()) r += ShortestTurn(angles[size_t(k) + 1] - r) * p;
    if (fromSetup) bone->rotation = bone->data.rotation + ShortestTurn(r) * alpha;
    else bone->rotation += ShortestTurn(bone->data.rotation + r - bone->rotation) * alpha;
}

void SkelPairTimeline::Apply(Skeleton& sk, float, float time, std::vector<const SkelEvent*>*, float alpha,
                             bool fromSetup) const
{
    SkelBone* bone = size_t(target) < sk.bones.size() ? sk.bones[size_t(target)] : nullptr;
    if (!bone) return;
    float* vx = nullptr;
    float* vy = nullptr;
    float sx = 0, sy = 0;
    switch (kind) {
    case TRANSLATE: vx = &bone->x, vy = &bone->y, sx = bone->data.x, sy = bone->data.y; break;
    case SCALE: vx = &bone->scaleX, vy = &bone->scaleY, sx = bone->data.scaleX, sy = bone->data.scaleY; break;
    default: vx = &bone->shearX, vy = &bone->shearY, sx = bone->data.shearX, sy = bone->data.shearY; break;
    }
    float p = 0;
    const int k = SkelTimeline_Find(times, curves, time, &p);
    if (k < 0) {
        if (fromSetup) *vx = sx, *vy = sy;
        return;
    }
    float x = values[size_t(k) * 2], y = values[size_t(k) * 2 + 1];
    if (size_t(k) + 1 < times.size()) {
        x += (values[size_t(k) * 2 + 2] - x) * p;
        y += (values[size_t(k) * 2 + 3] - y) * p;
    }
    const float tx = kind == SCALE ? sx * x : sx + x, ty = kind == SCALE ? sy * y : sy + y;
    if (fromSetup) *vx = sx + (tx - sx) * alpha, *vy = sy + (ty - sy) * alpha;
    else *vx += (tx - *vx) * alpha, *vy += (ty - *vy) * alpha;
}

// ---- Slot timelines -----------------------------------------------------------------------------
void SkelAttachmentTimeline::Apply(Skeleton& sk, float, float time, std::vector<const SkelEvent*>*, float alpha,
                                   bool fromSetup) const
{
    SkelSlot* slot = size_t(target) < sk.slots.size() ? sk.slots[size_t(target)] : nullptr;
    if (!slot || alpha <= 0) return;
    float p = 0;
    const int k = SkelTimeline_Find(times, curves, time, &p);
    if (k < 0) {
        if (fromSetup) slot->attachment = sk.GetAttachment(target, slot->data.attachmentName);
        return;
    }
    slot->attachment = names[size_t(k)].empty() ? nullptr : sk.GetAttachment(target, names[size_t(k)]);
}

void SkelColourTimeline::Apply(Skeleton& sk, float, float time, std::vector<const SkelEvent*>*, float alpha,
                               bool fromSetup) const
{
    SkelSlot* slot = size_t(target) < sk.slots.size() ? sk.slots[size_t(target)] : nullptr;
    if (!slot) return;
    float p = 0;
    const int k = SkelTimeline_Find(times, curves, time, &p);
    if (k < 0) {
        if (fromSetup) slot->colour = slot->data.colour;
        return;
    }
    float c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = values[size_t(k) * 4 + size_t(i)];
        if (size_t(k) + 1 < times.size()) c[i] += (values[size_t(k + 1) * 4 + size_t(i)] - c[i]) * p;
    }
    const SkelColour& s = slot->data.colour;
    SkelColour& d = slot->colour;
    if (fromSetup) d.Set(s.r + (c[0] - s.r) * alpha, s.g + (c[1] - s.g) * alpha, s.b + (c[2] - s.b) * alpha,
                         s.a + (c[3] - s.a) * alpha);
    else d.Set(d.r + (c[0] - d.r) * alpha, d.g + (c[1] - d.g) * alpha, d.b + (c[2] - d.b) * alpha, d.a + (c[3] - d.a) * alpha);
}

// ---- Events -------------------------------------------------------------------------------------
void SkelEventTimeline::Apply(Skeleton&, float lastTime, float time, std::vector<const SkelEvent*>* out, float,
                              bool) const
{
    Collect(lastTime, time, out);
}

void SkelEventTimeline::Collect(float lastTime, float time, std::vector<const SkelEvent*>* out) const
{
    if (!out) return;
    for (const SkelEvent& e : events)
        if (e.time > lastTime && e.time <= time) out->push_back(&e);
}

// ---- Animations ---------------------------------------------------------------------------------
void SkelAnimation::Apply(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<const SkelEvent*>* events,
                          float alpha, bool fromSetup) const
{
    if (loop && duration > 0) {
        time = FModPositive(time, duration);
        if (lastTime > 0) lastTime = FModPositive(lastTime, duration);
    }
    for (const auto& t : timelines) t->Apply(skeleton, lastTime, time, events, alpha, fromSetup);
}

const SkelTimeline* SkelAnimation::FindEventTimeline() const
{
    for (const auto& t : timelines)
        if (t->kind == SkelTimeline::EVENT) return t.get();
    return nullptr;
}

const SkelAnimation* Skel_EmptyAnimation()
{
    static const SkelAnimation* empty = [] {
        auto* a = new SkelAnimation();
        a->name = "<empty>";
        return a;
    }();
    return empty;
}

// ---- Animation state ----------------------------------------------------------------------------
void SkelAnimStateData::SetMix(const SkelAnimation* from, const SkelAnimation* to, float duration)
{
    if (from && to) mixes[{from, to}] = duration;
}

float SkelAnimStateData::GetMix(const SkelAnimation* from, const SkelAnimation* to) const
{
    auto it = mixes.find({from, to});
    return it == mixes.end() ? defaultMix : it->second;
}

float SkelTrackEntry::AnimationTime() const
{
    const float d = animation ? animation->duration : 0;
    if (loop && d > 0) return FModPositive(trackTime, d);
    return std::clamp(trackTime, 0.0f, std::max(d, 0.0f));
}

SkelTrackEntry* SkelAnimState::SetAnimation(int track, const SkelAnimation* animation, bool loop)
{
    if (track < 0 || !animation) return nullptr;
    if (size_t(track) >= tracks.size()) tracks.resize(size_t(track) + 1);
    auto entry = std::make_unique<SkelTrackEntry>();
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    if (auto& current = tracks[size_t(track)]) {
        entry->mixDuration = data ? data->GetMix(current->animation, animation) : 0;
        // An entry that never posed is passed over: the new one mixes from what it replaced.
        if (current->lastTime < -0.5f && current->mixingFrom) entry->mixingFrom = std::move(current->mixingFrom);
        else {
            current->mixingFrom.reset();
            entry->mixingFrom = std::move(current);
        }
    }
    tracks[size_t(track)] = std::move(entry);
    return tracks[size_t(track)].get();
}

SkelTrackEntry* SkelAnimState::SetEmptyAnimation(int track, float mixDuration)
{
    SkelTrackEntry* e = SetAnimation(track, Skel_EmptyAnimation(), false);
    if (e) e->mixDuration = mixDuration;
    return e;
}

void SkelAnimState::ClearTrack(int track)
{
    if (track >= 0 && size_t(track) < tracks.size()) tracks[size_t(track)].reset();
}

SkelTrackEntry* SkelAnimState::GetCurrent(int track) const
{
    return track >= 0 && size_t(track) < tracks.size() ? tracks[size_t(track)].get() : nullptr;
}

void SkelAnimState::Update(float delta)
{
    for (auto& e : tracks) {
        if (!e) continue;
        e->trackTime += delta;
        if (e->mixingFrom) {
            e->mixingFrom->trackTime += delta;
            e->mixTime += delta;
        }
    }
}

namespace {

// Event keys passed from `last` (exclusive) to `now` (inclusive) in track time, forwards only.
void CollectEvents(const SkelTrackEntry& e, float last, float now, std::vector<const SkelEvent*>* out)
{
    const auto* tl = static_cast<const SkelEventTimeline*>(e.animation->FindEventTimeline());
    if (!tl || !(now > last)) return;
    const float d = e.animation->duration;
    if (!e.loop || d <= 0) {
        tl->Collect(last, std::min(now, std::max(d, 0.0f)), out);
        return;
    }
    float first = std::floor(last / d), end = std::floor(now / d);
    if (end - first > 64) first = end - 64;   // a jump over many loops fires the last ones only
    for (float k = first; k <= end; ++k) {
        const float base = k * d;
        for (const SkelEvent& ev : tl->events) {
            const float t = base + ev.time;
            if (t > last && t <= now) out->push_back(&ev);
        }
    }
}

}  // namespace

void SkelAnimState::Apply(Skeleton& skeleton)
{
    // Listeners run scripts that may set animations: they are called once every track is posed,
    // with a record of the track rather than the (possibly replaced) entry.
    std::vector<std::pair<SkelTrackEntry*, const SkelEvent*>> fired;
    std::vector<std::unique_ptr<SkelTrackEntry>> records;
    std::vector<const SkelEvent*> events;
    for (size_t i = 0; i < tracks.size(); ++i) {
        SkelTrackEntry* e = tracks[i].get();
        if (!e) continue;
        const bool base = i == 0;
        const float time = e->AnimationTime();
        if (SkelTrackEntry* from = e->mixingFrom.get()) {
            const float mix = e->mixDuration > 0 ? std::min(1.0f, e->mixTime / e->mixDuration) : 1.0f;
            std::set<int> keyed, keyedFrom;
            for (const auto& t : e->animation->timelines) keyed.insert(t->PropertyId());
            const float fromTime = from->AnimationTime();
            for (const auto& t : from->animation->timelines) {
                if (t->kind == SkelTimeline::EVENT) continue;
                keyedFrom.insert(t->PropertyId());
                const bool both = keyed.count(t->PropertyId()) != 0;
                t->Apply(skeleton, -1, fromTime, nullptr, both ? 1.0f : 1.0f - mix, true);
            }
            for (const auto& t : e->animation->timelines)
                t->Apply(skeleton, -1, time, nullptr, mix, keyedFrom.count(t->PropertyId()) == 0);
            if (mix >= 1) e->mixingFrom.reset();
        } else {
            for (const auto& t : e->animation->timelines) t->Apply(skeleton, -1, time, nullptr, 1.0f, base);
        }
        events.clear();
        CollectEvents(*e, e->lastTime < -0.5f ? -1e-6f : e->lastTime, e->trackTime, &events);
        e->lastTime = std::max(e->trackTime, 0.0f);
        if (!events.empty()) {
            auto record = std::make_unique<SkelTrackEntry>();
            record->animation = e->animation, record->trackIndex = e->trackIndex, record->loop = e->loop;
            record->trackTime = e->trackTime;
            for (const SkelEvent* ev : events) fired.push_back({record.get(), ev});
            records.push_back(std::move(record));
        }
    }
    if (listener)
        for (const auto& [entry, ev] : fired) listener(this, SKEL_EVENT_EVENT, entry, ev);
}
