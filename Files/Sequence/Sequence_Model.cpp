/*
 * Holds the tables of sequences, curves and tracks, and finds the keyframes that a position or a
 * movement of the playhead touches. Keyframes enter a store through AddKeyframe, which keeps them
 * sorted with one key per frame; the binary searches rely on that order. Changes are tracked by
 * stamps from one shared counter: a holder takes over the newest stamp of its parts, so a change
 * to a curve point can be seen from the keyframe that follows the curve. Sequences and curves sit
 * in slots whose index is their id and which are reused once free, while the track table holds its
 * tracks only weakly. Sequence_Clear empties all of them together.
 */
#include "Files/Sequence/Sequence_Model.h"

#include "Files/Sequence/Sequence_Playback.h"
#include "Files/Sequence/Sequence_Struct.h"

#include "Files/Code/Code_Object.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

const char* const kSequenceEventNames[8] = {"event_create",     "event_destroy",    "event_clean_up",
                                            "event_step",       "event_step_begin", "event_step_end",
                                            "event_async_system", "event_broadcast_message"};

// ---- Keyframe stores -----------------------------------------------------------------------------

bool KeyframeStore::AddKeyframe(Keyframe key)
{
    // The frame is compared exactly. With keys at 0, 10 and 20, one at 15 goes in before 20, while
    // a second one at 10 is refused and leaves the store and its stamp unchanged.
    for (const auto& k : keys)
        if (k->frame == key.frame) return false;
    auto at = std::upper_bound(keys.begin(), keys.end(), key.frame,
                               [](float f, const std::shared_ptr<Keyframe>& k) { return f < k->frame; });
    keys.insert(at, std::make_shared<Keyframe>(std::move(key)));
    Touch();
    return true;
}

namespace {
// A holder's stamp follows the newest change among its parts.
template <typename Stamps, typename Parts>
void RaiseFromParts(Stamps& stamps, const Parts& parts)
{
    // Taken once before the loop, so that raising the stamp for one part does not hide a change in
    // a later one.
    const uint32_t since = stamps.change;
    for (const auto& part : parts)
        if (part && part->ChangedSince(since)) stamps.Raise(part->ChangeStamp());
}
} // namespace

void KeyframeStore::RefreshChangeStamp() const { RaiseFromParts(stamps, keys); }

// A key's value and the curve it follows both shape the rows built from it (real and colour keys
// alike), so a keyframe asks both.
void Keyframe::RefreshChangeStamp() const
{
    // As in RaiseFromParts, the old stamp is kept for comparing all keys and curves.
    const uint32_t since = stamps.change;
    for (const auto& [number, key] : channels) {
        if (!key) continue;
        if (key->ChangedSince(since)) stamps.Raise(key->ChangeStamp());
        if (AnimCurve* curve = key->Curve(); curve && curve->ChangedSince(since)) stamps.Raise(curve->ChangeStamp());
    }
}

// An embedded curve wins over the index. The result is not owned; an index whose slot is empty or
// out of range gives null, just like -1.
AnimCurve* SequenceKey::Curve() const
{
    if (embeddedCurve) return embeddedCurve.get();
    return curveIndex == -1 ? nullptr : AnimCurve_Get(curveIndex);
}

// The curve asks its channels and each channel its points, so a changed point shows in the curve's
// stamp.
void AnimCurve::RefreshChangeStamp() const { RaiseFromParts(stamps, channels); }

void AnimCurveChannel::RefreshChangeStamp() const { RaiseFromParts(stamps, points); }

// How far a key reaches: a stretched key runs to the next key's frame, and the last one has no
// end. Keys at 0 and 10 give the first, if stretched, a span of 10. The index is not checked.
float KeyframeStore::Span(int i) const
{
    const Keyframe& k = *keys[size_t(i)];
    if (!k.stretch) return k.length;
    if (i + 1 < Count()) return keys[size_t(i) + 1]->frame - k.frame;
    return FLT_MAX;
}

// A key covers its frame up to, but not including, its end. With keys of length 5 at 0 and 10,
// position 7 lies in the gap and gives -1, as an empty store does.
int KeyframeStore::KeyAtPosition(float position, float end) const
{
    const int count = Count();
    if (count == 0) return -1;
    auto covers = [&](int i) { return keys[size_t(i)]->frame <= position && position < keys[size_t(i)]->frame + Span(i); };
    int lo = 0, hi = count, mid = count / 2;
    while (mid != lo) {
        if (covers(mid)) return mid;
        if (keys[size_t(mid)]->frame <= position) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    if (covers(mid)) return mid;
    // The closing position belongs to the last key if that key ends exactly there: a key at 50
    // with length 10 is found at position 60 when end is 60.
    if (mid == count - 1 && position == end && keys[size_t(mid)]->frame + Span(mid) == end) return mid;
    return -1;
}

float KeyframeStore::KeyLength(int i, float end) const
{
    if (i < 0 || i >= Count()) return 0;
    const Keyframe& k = *keys[size_t(i)];
    if (!k.stretch) return k.length;
    const float next = i + 1 < Count() ? keys[size_t(i) + 1]->frame : end;
    // One less than the distance: a stretched key at 0 followed by one at 10 has length 9, and a
    // last key at 50 with end 60 also has 9.
    return next - k.frame - 1;
}

bool KeyframeStore::FindKeyframesBetween(float from, float to, int* first, int* last, float direction, bool inclusive,
                                         float length) const
{
    const int count = Count();
    if (count == 0) return false;
    const float lo = std::min(from, to), hi = std::max(from, to);
    // The bound where the movement starts counts and the one it heads for does not, so steps 0 to
    // 5 and 5 to 10 report a key at 5 once. With inclusive set, the far end counts too when it is
    // the sequence's end, or 0 when moving backwards.
    bool loInclusive, hiInclusive;
    if (direction > 0) {
        loInclusive = true;
        hiInclusive = inclusive && hi == length;
    } else {
        hiInclusive = true;
        loInclusive = inclusive && lo == 0;
    }
    const Keyframe& front = *keys.front();
    if (front.frame > hi || (!hiInclusive && front.frame == hi)) return false;
    const Keyframe& back = *keys.back();
    // A stretched last key has no end, so only one with a length of its own can lie wholly before
    // the range.
    if (!back.stretch) {
        const float endOfLast = back.frame + back.length;
        if (endOfLast < lo || (!loInclusive && endOfLast == lo)) return false;
    }
    // The last keyframe at or before a bound (index 0 when none).
    auto lastAtOrBefore = [&](float bound, bool inclusiveBound) {
        int found = 0;
        int l = 0, h = count - 1;
        while (l <= h) {
            const int m = (l + h) / 2;
            const float f = keys[size_t(m)]->frame;
            if (f < bound || (inclusiveBound && f == bound)) {
                found = m;
                l = m + 1;
            } else {
                h = m - 1;
            }
        }
        return found;
    };
    int a = lastAtOrBefore(lo, true);
    const float endA = keys[size_t(a)]->frame + keys[size_t(a)]->length;
    // The key found at or before lo may already be over. With zero-length keys at 0 and 10, moving
    // from 5 to 12 drops the first and reports only the second.
    if (endA < lo || (endA == lo && !loInclusive)) ++a;
    const int b = lastAtOrBefore(hi, hiInclusive);
    // The range lies between two keys: moving from 2 to 8 over the same keys gives a = 1 and b =
    // 0.
    if (b < a) return false;
    // Moving backwards, first is the higher index, so going from first to last follows the
    // direction of travel. On a false return neither output is written.
    if (from > to) {
        *first = b;
        *last = a;
    } else {
        *first = a;
        *last = b;
    }
    return true;
}

// Splits one playback step into at most two straight stretches, stored in the order they are
// played. A slot left at -1 found nothing; slot 1 can be filled while slot 0 is not, so both need
// checking even when the result is true.
bool KeyframeStore::FindKeyframesInRange(int32_t loopmode, float frameTime, float length, float previous, float current,
                                         float direction, int first[2], int last[2], bool inclusive, bool wrapped) const
{
    first[0] = first[1] = last[0] = last[1] = -1;
    bool any = false;
    auto query = [&](int slot, float from, float to, float dir, bool incl, float len) {
        any |= FindKeyframesBetween(from, to, &first[slot], &last[slot], dir, incl, len);
    };
    switch (loopmode) {
    case 0:
        query(0, previous, current, direction, inclusive, length);
        break;
    case 1:
        if (direction > 0) {
            // Running past the end is seen by current lying behind previous, or is told by
            // wrapped. With length 60, a step from 50 to 5 is searched as 50 to 60 and then 0 to
            // 5.
            if (!wrapped && previous <= current) query(0, previous, current, direction, inclusive, length);
            else {
                // If the previous step already ended on the length with inclusive set, it reported
                // the keys there; searching this stretch again would report them twice.
                if (!(inclusive && previous == length)) query(0, previous, length, direction, inclusive, length);
                query(1, 0, current, direction, inclusive, length);
            }
        } else {
            if (!wrapped && current <= previous) query(0, previous, current, direction, inclusive, length);
            else {
                if (!(inclusive && previous == 0)) query(0, previous, 0, direction, inclusive, length);
                query(1, length, current, direction, inclusive, length);
            }
        }
        break;
    case 2: {
        const float step = frameTime > 0 ? 0.99f / frameTime : 0;
        // direction is the one after the turn. A move against it, or one shorter than step, counts
        // as a bounce; if frameTime is not positive, step is 0 and only the sign of the move
        // matters.
        const bool bounced = wrapped || (direction > 0 ? previous > current || current - previous < step
                                                       : current > previous || previous - current < step);
        if (!bounced) query(0, previous, current, direction, false, -1);
        else if (direction > 0) {
            // For a bounce at 0 from 3 to 1, the stretches are 3 to 0 travelling down and 0 to 1
            // travelling up. The first leaves out its far bound and the second includes its start,
            // so a key on the turning point is reported once.
            if (!(inclusive && previous <= 0)) query(0, previous, 0, -direction, false, -1);
            query(1, 0, current, direction, inclusive, length);
        } else {
            if (!(inclusive && length <= previous)) query(0, previous, length, -direction, false, -1);
            query(1, length, current, direction, inclusive, length);
        }
        break;
    }
    default:
        break;
    }
    return any;
}

// ---- Tables ---------------------------------------------------------------------------------------

namespace {

// The index is the sequence's id; a null entry is a free slot.
std::vector<std::shared_ptr<CSequence>> g_sequences;
// Never destroyed: tracks that go at exit take their curves out of it.
std::vector<std::shared_ptr<AnimCurve>>& g_curves = *new std::vector<std::shared_ptr<AnimCurve>>;
// Weak, so being listed does not keep a track alive. SequenceTrack_Shared drops an expired entry
// when it meets one.
std::map<int32_t, std::weak_ptr<SequenceTrack>> g_tracksById;
int32_t g_nextTrackId = 0;
// Starts at 1, so the first stamp handed out is already newer than the initial 0 of the curve
// table.
uint32_t g_stamp = 1;
uint32_t g_curveTableStamp = 0;

// To be called after any change of the slots, so that whoever remembers AnimCurve_TableStamp can
// see that a curve index may now mean something else.
void CurveTableChanged() { g_curveTableStamp = Sequence_NextStamp(); }

} // namespace

// ASCII letters compared without case, as the parameter names are.
bool SameLetters(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

uint32_t Sequence_NextStamp() { return g_stamp++; }
// The stamp that will be handed out next, read without using it up.
uint32_t Sequence_StampCounter() { return g_stamp; }

// The channel stays -1 until the caller sets it. A colour key starts with all bits set, and a
// sprite frames key with index 0.
std::shared_ptr<SequenceKey> SequenceKey::Make(int32_t kind)
{
    auto key = std::make_shared<SequenceKey>();
    key->keyKind = kind;
    key->channel = -1;
    if (kind == SEQ_TRACK_COLOUR) key->colour = 0xFFFFFFFF;
    if (kind == SEQ_TRACK_SPRITEFRAMES) key->index = 0;
    return key;
}

// ---- Tracks ---------------------------------------------------------------------------------------

std::shared_ptr<SequenceTrack> SequenceTrack_Create(int32_t kind)
{
    // Refused kinds give null before an id is taken, so they leave no hole in the track numbering.
    if (kind < SEQ_TRACK_GRAPHIC || kind == 12 || kind == 15 || kind == 16 || kind > SEQ_TRACK_TEXT) return nullptr;
    auto track = std::make_shared<SequenceTrack>();
    track->kind = kind;
    track->trackId = g_nextTrackId++;
    g_tracksById[track->trackId] = track;
    return track;
}

SequenceTrack::~SequenceTrack()
{
    // The table shares ownership, so without this the curves would stay in their slots after the
    // track is gone.
    for (const auto& c : ownedCurves) AnimCurve_Remove(c.get());
}

std::vector<double> SequenceTrack::OwnedCurveIds() const
{
    std::vector<double> ids;
    // A missing curve is listed as -1, as is one already taken out of the table, since removal
    // sets its id to -1.
    for (const auto& c : ownedCurves) ids.push_back(c ? c->id : -1);
    return ids;
}

// The shared pointer ends with this call, so the result is good only while something else owns the
// track.
SequenceTrack* SequenceTrack_FromId(int32_t id) { return SequenceTrack_Shared(id).get(); }

std::shared_ptr<SequenceTrack> SequenceTrack_Shared(int32_t id)
{
    auto it = g_tracksById.find(id);
    if (it == g_tracksById.end()) return nullptr;
    std::shared_ptr<SequenceTrack> t = it->second.lock();
    if (!t) g_tracksById.erase(it);
    return t;
}

SequenceTrack* SequenceTrack::LinkedTrack() const
{
    auto it = tags.find(0);
    if (it == tags.end()) return nullptr;
    // The cache owns the linked track and holds as long as the tag names the same id; changing the
    // tag makes the next call look it up again.
    if (linkCache.track && linkCache.id == it->second) return linkCache.track.get();
    std::shared_ptr<SequenceTrack> found = SequenceTrack_Shared(it->second);
    if (!found) return nullptr;
    // A chain that comes back to this track would keep itself alive: it is looked up each time.
    const SequenceTrack* t = found.get();
    // Follows up to 64 links, using each track's cached link where it is current and the id table
    // otherwise. For A linked to B and B back to A, caching on both sides would leave two tracks
    // owning each other.
    for (int guard = 0; t && guard < 64; ++guard) {
        if (t == this) return found.get();
        auto next = t->tags.find(0);
        t = next == t->tags.end() ? nullptr : (t->linkCache.track && t->linkCache.id == next->second ? t->linkCache.track.get()
                                                                                                      : SequenceTrack_FromId(next->second));
    }
    linkCache = {it->second, std::move(found)};
    return linkCache.track.get();
}

// A track without a link answers with its own store. The result is null when the last track of the
// chain is of a kind without keys, so callers must check it.
KeyframeStore* SequenceTrack::EffectiveStore()
{
    SequenceTrack* t = this;
    // Follow the chain; a cycle of links ends at the track met again.
    for (int guard = 0; guard < 64; ++guard) {
        SequenceTrack* next = t->LinkedTrack();
        if (!next || next == this) break;
        t = next;
    }
    return t->HasKeys() ? &t->keyframes : nullptr;
}

// Sets subType from the track's name, ignoring case. Two spellings may share a number, as
// frameSize and frame_size both give 20; a missing or unlisted name leaves 0.
void SequenceTrack::DeriveParameterKind()
{
    static const struct {
        const char* name;
        int32_t kind;
    } kKinds[] = {{"position", 14}, {"scale", 15}, {"gain", 5}, {"pitch", 6}, {"falloff", 7}, {"rotation", 8},
                  {"image_angle", 8}, {"blend_add", 9}, {"blend_multiply", 10}, {"image_blend", 10}, {"mask", 12},
                  {"subject", 13}, {"origin", 16}, {"image_speed", 17}, {"image_index", 18}, {"frameSize", 20},
                  {"frame_size", 20}, {"characterSpacing", 21}, {"character_spacing", 21}, {"lineSpacing", 22},
                  {"line_spacing", 22}, {"paragraphSpacing", 23}, {"paragraph_spacing", 23}};
    subType = 0;
    if (!name) return;
    for (const auto& k : kKinds)
        if (SameLetters(*name, k.name)) {
            subType = k.kind;
            return;
        }
}

CSequence* Sequence_Get(int32_t index) { return Sequence_Shared(index).get(); }

std::shared_ptr<CSequence> Sequence_Shared(int32_t index)
{
    if (index < 0 || size_t(index) >= g_sequences.size()) return nullptr;
    return g_sequences[size_t(index)];
}

bool Sequence_Exists(int32_t index) { return Sequence_Get(index) != nullptr; }

const char* Sequence_GetName(int32_t index)
{
    const CSequence* s = Sequence_Get(index);
    return s && s->name ? s->name->c_str() : nullptr;
}

// Compares case exactly and returns the lowest slot if several sequences share the name.
int32_t Sequence_Find(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_sequences.size(); ++i) {
        const CSequence* s = g_sequences[i].get();
        if (s && s->name && *s->name == name) return int32_t(i);
    }
    return -1;
}

// Counts slots, free ones included, so a loop up to it must skip null entries as Sequence_Prepare
// does.
int32_t Sequence_Count() { return int32_t(g_sequences.size()); }

CSequence* Sequence_Create()
{
    // The lowest free slot is taken, so a destroyed sequence's id can come back. A full table
    // doubles: with 4 slots used it grows to 8, the new sequence gets id 4 and slots 5 to 7 stay
    // null.
    size_t slot = 0;
    while (slot < g_sequences.size() && g_sequences[slot]) ++slot;
    if (slot == g_sequences.size()) g_sequences.resize(std::max<size_t>(1, g_sequences.size() * 2));
    g_sequences[slot] = std::make_shared<CSequence>();
    g_sequences[slot]->id = int32_t(slot);
    return g_sequences[slot].get();
}

// The structs of a sequence and of its moment keys stay while it is in the table; taken out, they
// are left to the collector.
static void ReleaseFaces(const CSequence& s)
{
    if (s.face.object) ObjectContainer_Remove(s.face.object);
    for (const auto& k : s.momentKeyframes.keys)
        for (const auto& [number, key] : k->channels)
            if (key && key->face.object) ObjectContainer_Remove(key->face.object);
}

// Sequences from the game data cannot be destroyed. The structs are released while the sequence is
// still held; anyone else sharing it keeps it alive beyond the table.
bool Sequence_Destroy(int32_t index)
{
    CSequence* s = Sequence_Get(index);
    if (!s || s->fromGameData) return false;
    ReleaseFaces(*s);
    g_sequences[size_t(index)].reset();
    return true;
}

void Sequence_ClearSequences()
{
    for (const auto& s : g_sequences)
        if (s) ReleaseFaces(*s);
    g_sequences.clear();
}

void Sequence_Clear()
{
    SequenceInstance_ClearTable();
    Sequence_ClearSequences();
    g_curves.clear();
    CurveTableChanged();
    g_tracksById.clear();
    // Links in loaded data name tracks by id, so numbering has to start from 0 again for the next
    // load.
    g_nextTrackId = 0;
    SequenceStruct_ResetClasses();
}

// Puts the curve into the lowest free slot, grown as in Sequence_Create, and writes the slot into
// the curve as its id. The curve must not be null.
int32_t AnimCurve_Add(std::shared_ptr<AnimCurve> curve)
{
    size_t slot = 0;
    while (slot < g_curves.size() && g_curves[slot]) ++slot;
    if (slot == g_curves.size()) g_curves.resize(std::max<size_t>(1, g_curves.size() * 2));
    g_curves[slot] = std::move(curve);
    g_curves[slot]->id = int32_t(slot);
    CurveTableChanged();
    return int32_t(slot);
}

AnimCurve* AnimCurve_Get(int32_t index) { return AnimCurve_Shared(index).get(); }

std::shared_ptr<AnimCurve> AnimCurve_Shared(int32_t index)
{
    if (index < 0 || size_t(index) >= g_curves.size()) return nullptr;
    return g_curves[size_t(index)];
}

bool AnimCurve_Destroy(int32_t index)
{
    AnimCurve* c = AnimCurve_Get(index);
    if (!c || c->fromGameData) return false;
    // Set before the slot lets go, since that may free the curve; other holders then see that it
    // has left the table.
    c->id = -1;
    g_curves[size_t(index)].reset();
    CurveTableChanged();
    return true;
}

int32_t AnimCurve_Count() { return int32_t(g_curves.size()); }
uint32_t AnimCurve_TableStamp() { return g_curveTableStamp; }

void AnimCurve_Remove(const AnimCurve* curve)
{
    // The slot may have been given to another curve since, so the pointer has to match and not
    // just the id.
    if (!curve || curve->id < 0 || size_t(curve->id) >= g_curves.size() || g_curves[size_t(curve->id)].get() != curve) return;
    // Moving the curve out empties the slot and keeps the curve alive until its id has been reset.
    std::shared_ptr<AnimCurve> gone = std::move(g_curves[size_t(curve->id)]);
    gone->id = -1;
    CurveTableChanged();
}

// Rebuilds the table from empty, so the new game data gets slots from 0 on. Other curves follow
// and may change id: with 3 new curves, a lone one from slot 5 moves to 3. Curves of the earlier
// game data are dropped with id -1.
void AnimCurve_PlaceGameData(std::vector<std::shared_ptr<AnimCurve>> curves)
{
    std::vector<std::shared_ptr<AnimCurve>> before;
    before.swap(g_curves);
    for (auto& c : curves) {
        c->fromGameData = true;
        AnimCurve_Add(std::move(c));
    }
    for (auto& c : before)
        if (c && !c->fromGameData) AnimCurve_Add(std::move(c));
        else if (c) c->id = -1;
    // Needed even if nothing was added, because the old slots are gone.
    CurveTableChanged();
}
