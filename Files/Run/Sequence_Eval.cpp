/*
 * Evaluates playing sequences: it works out the parameters and matrix of the tracks at a head
 * position and leads the instances and sounds bound to them. An element's first update binds
 * instances and emitters; each update then advances the head and walks the tracks into a tree of
 * nodes that the drawing reads later. Bindings are found by the path of pointers from the sequence
 * down to the key, so binding, evaluation and drawing must push the same objects in the same
 * order. Scripts can run inside these steps, which is why lists are copied and elements are looked
 * up again by id.
 */
#include "Files/Run/Sequence_Eval.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Data/Data_Block.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_FramePasses.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sequence/Sequence_Struct.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The tracks, keyframes, keys and sequences leading to the place a walk has reached. The whole
// stack is the lookup key of boundInstances and audioVoices, so one missing or extra push makes a
// lookup miss a binding that exists.
SequencePath g_path;

// A walk's own path stack: a walk started from a script that another walk's events run leaves
// that walk's path as it was, also when a script error unwinds it.
struct PathOfItsOwn {
    // Holds the interrupted walk's path while g_path starts empty. The swap back also throws away
    // whatever the inner walk left pushed.
    SequencePath outer;
    PathOfItsOwn() { outer.swap(g_path); }
    ~PathOfItsOwn() { g_path.swap(outer); }
    PathOfItsOwn(const PathOfItsOwn&) = delete;
    PathOfItsOwn& operator=(const PathOfItsOwn&) = delete;
};

using Row = std::vector<std::pair<float, float>>;   // {frame, value}

// Relies on the parameter kinds forming one unbroken range of values. Such tracks feed their
// parent's node and get no node of their own.
bool IsParameterKind(int32_t kind) { return kind >= SEQ_TRACK_REAL && kind <= SEQ_TRACK_STRING; }

// Follows the links to the track whose keyframes are used; a track without a link is its own
// answer. A loop back to the start stops at the track before it, and the 64 steps end a loop that
// does not pass through the start.
const SequenceTrack& LastOfChain(const SequenceTrack& track)
{
    const SequenceTrack* t = &track;
    for (int guard = 0; guard < 64; ++guard) {
        const SequenceTrack* next = t->LinkedTrack();
        if (!next || next == &track) break;
        t = next;
    }
    return *t;
}

// A curve channel's sample polyline, built when stale.
const Row* CurveSamples(const SequenceKey& key, int channel)
{
    // An embedded curve wins over the table index. A channel past the last one uses the last, so a
    // curve with one channel can serve both components of a pair. An unknown curve or one without
    // channels gives null, and the key then adds no points.
    AnimCurve* curve = key.embeddedCurve ? key.embeddedCurve.get() : AnimCurve_Get(key.curveIndex);
    if (!curve) {
        g_DebugConsole.Output("Could not find anim curve.\n");
        return nullptr;
    }
    if (curve->channels.empty()) return nullptr;
    AnimCurveChannel& ch = *curve->channels[size_t(channel) < curve->channels.size() ? size_t(channel) : curve->channels.size() - 1];
    AnimCurveChannel_Evaluate(ch, 0);   // rebuilds the samples when they are stale
    return &ch.samples;
}

bool HasCurve(const SequenceKey& k) { return k.curveIndex != -1 || k.embeddedCurve; }

// One row of a parameter track: for a colour track `component` 0-3 is alpha, red, green, blue.
Row BuildRow(const SequenceTrack& t, int channel, float length, bool colour)
{
    Row row;
    const float end = length + 1;
    const KeyframeStore& store = t.keyframes;
    for (int i = 0; i < store.Count(); ++i) {
        const Keyframe& k = store.At(i);
        const SequenceKey* key = nullptr;
        auto it = k.channels.find(channel);
        if (it != k.channels.end() && it->second) key = it->second.get();
        if (!key) {
            // A channel without a key of its own borrows the keyframe's first key. On a real track
            // this needs a curve, which can hold a channel per component; a plain value belongs to
            // its own channel, so the keyframe then gives no point here.
            key = k.FirstChannel();
            if (!key || (!colour && !HasCurve(*key))) continue;
        }
        if (!HasCurve(*key)) {
            float v = key->value;
            if (colour) {
                const int shift[4] = {24, 0, 8, 16};
                v = float((key->colour >> shift[channel]) & 0xFF) / 255.0f;
            }
            // A plain value becomes a flat piece with a point at each end. An unstretched real key
            // at frame 10 with length 5 and value 2 gives (10, 2) and (15, 2). A colour key ends
            // one frame earlier, at 14, which leaves an interpolated colour one frame to blend
            // into a key at 15.
            row.push_back({k.frame, v});
            const float shorten = colour ? 1.0f : 0.0f;
            if (!k.stretch) {
                if (k.length > 1) row.push_back({k.frame + k.length - shorten, v});
            } else if (i + 1 == store.Count()) {
                // The last stretched key runs to one frame past the sequence's length, so a head
                // standing at the length is still inside the row.
                if (end - k.frame > 1) row.push_back({end, v});
            } else {
                const float next = store.At(i + 1).frame;
                if (next > k.frame + 1) row.push_back({next - shorten, v});
            }
            continue;
        }
        // A curve is laid over the key's whole frames: with a span of 20 from frame 10, a sample
        // at x 0.5 lands on frame 20. A stretched key spans the distance to the next keyframe, or
        // to length + 1 if it is the last; if the next keyframe does not lie later, the key's own
        // length stands.
        float span = std::trunc(k.length);
        if (k.stretch) {
            if (i + 1 == store.Count()) {
                if (end <= 0) continue;
                span = std::trunc(end - k.frame);
            } else if (store.At(i + 1).frame > k.frame) {
                span = std::trunc(store.At(i + 1).frame - k.frame);
            }
        }
        const Row* samples = CurveSamples(*key, channel);
        if (!samples) continue;
        const float scale = colour ? 1.0f / 255.0f : 1.0f;
        for (const auto& [x, y] : *samples) row.push_back({span * x + k.frame, scale * y});
    }
    return row;
}

// A channel's row as last built, rebuilt first when its sources changed: a keyframe, a key or a
// curve they follow (the store's stamps), a slot of the curve table, or the sequence length.
const Row& CachedRow(const SequenceTrack& t, int channel, float length, bool colour)
{
    static const Row kNone;
    if (channel < 0) return kNone;
    SequenceTrack::Rows& r = t.rows;
    const bool changed = t.keyframes.ChangedSince(r.storeStamp);   // also brings the store's stamp up to date
    if (changed || r.length != length || r.curveTable != AnimCurve_TableStamp()) {
        // Clearing the marks leaves the points in place, and a channel is rebuilt when it is next
        // asked for. The length counts as a source because a stretched last key ends at length +
        // 1.
        for (size_t i = 0; i < r.built.size(); ++i) r.built[i] = false;
        r.length = length;
        r.curveTable = AnimCurve_TableStamp();
        r.storeStamp = t.keyframes.ChangeStamp();
    }
    const size_t c = size_t(channel);
    if (c >= r.points.size()) {
        // Growing the list may move the rows, so a reference returned earlier must not be used
        // after a call for a higher channel.
        r.points.resize(c + 1);
        r.built.resize(c + 1, false);
    }
    if (!r.built[c]) {
        r.points[c] = BuildRow(t, channel, length, colour);
        r.built[c] = true;
        ++r.rebuilds;
    }
    return r.points[c];
}

// Fails on an empty row and leaves *out alone. Outside the row its first or last value holds.
bool EvaluateRow(const Row& row, bool interpolate, float p, float* out)
{
    const size_t n = row.size();
    if (n == 0) return false;
    if (p < row.front().first) return *out = row.front().second, true;
    if (p > row.back().first) return *out = row.back().second, true;
    // The search keeps row[lo] at or before p and ends with mid on the last such point. For (0, 0)
    // and (10, 5) with p = 4, mid goes from 1 to 0, and interpolation gives t = 0.4 and the value
    // 2. Where two points share a frame the later one is found, so the value steps there without a
    // blend.
    size_t lo = 0, hi = n, mid = n / 2;
    while (mid != lo) {
        if (row[mid].first <= p) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    if (interpolate && mid + 1 < n) {
        const auto &a = row[mid], &b = row[mid + 1];
        const float d = b.first - a.first;
        const float t = d > 0 ? (p - a.first) / d : 0;
        *out = (1 - t) * a.second + t * b.second;
    } else {
        *out = row[mid].second;
    }
    return true;
}

bool Usable(const SequenceTrack& t) { return !t.HasTag(2) && t.keyframes.Count() > 0; }

// The area under a real track's row between two positions (the images an image-speed track
// advanced the sprite by).
float IntegrateRow(const Row& row, bool interpolate, float from, float to)
{
    if (to - from <= 0 || row.empty()) return 0;
    if (row.size() == 1) return (to - from) * row[0].second;
    double sum = 0;
    // The stretch before the first point counts with the first value, as EvaluateRow holds it
    // there.
    if (from < row.front().first) sum += (std::min(row.front().first, to) - from) * row.front().second;
    size_t last = 0;
    for (size_t i = 0; i + 1 < row.size() && to > row[i].first; ++i) {
        const auto &a = row[i], &b = row[i + 1];
        last = i + 1;
        if (!(from < b.first)) continue;
        const float s = from > a.first ? from - a.first : 0;
        const float l = std::min(b.first, to) - std::max(a.first, from);
        if (l <= 0) continue;
        if (!interpolate || b.first == a.first) sum += l * a.second;
        else {
            const float m = (b.second - a.second) / (b.first - a.first);
            // The area under a sloped piece, where s is how far into the piece the range starts
            // and l how much of it is covered. Between (0, 1) and (10, 3) the slope m is 0.2; from
            // 5 to 10, s and l are both 5, which gives 0.1 * 25 + (1 + 1) * 5 = 12.5.
            sum += m / 2 * l * l + (a.second + m * s) * l;
        }
    }
    // last is the furthest point the loop reached, so this adds the stretch behind the row's end
    // and nothing when the range stops earlier. A negative total comes back as 0.
    if (to > row[last].first) sum += (to - std::max(row[last].first, from)) * row[last].second;
    return sum < 0 ? 0 : float(sum);
}

// ---- Parameters ---------------------------------------------------------------------------------

void ColourInto(uint32_t c, float out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = float((c >> (8 * i)) & 0xFF) / 255.0f;   // red, green, blue, alpha
}

// `inherited`: the parameters the parent leaves to applies-once tracks (all at the top level); a
// parameter the parent set again this time is applied again below it.
void EvaluateParameters(const SequenceTrack& track, float head, float length, TrackEvalNode& node, uint32_t inherited)
{
    // The origin parameter, id 16, is kept out of the applied-once memory: the origin is zeroed on
    // each evaluation and would be lost if its track were skipped.
    constexpr uint32_t kOrigin = 1u << 16;
    // The parameters whose applies-once track has already run and which the parent has not set
    // again. Their tracks are skipped below and the node's fields keep what they hold.
    uint32_t once = node.onceMask & inherited & ~kOrigin;
    node.xorigin = node.yorigin = 0;
    node.paramFlags = 0;
    node.flags = 0;
    node.onceMask = once;
    for (const auto& sub : track.subTracks) {
        if (!IsParameterKind(sub->kind) || sub->HasTag(2)) continue;
        const int32_t id = sub->subType;
        // A parameter's id is its bit number: position, id 14, is 0x4000. An id outside 0 to 31
        // gets no bit, which also keeps the shift valid.
        const uint32_t bit = id >= 0 && id < 32 ? 1u << id : 0;
        if (sub->appliesOnce) {
            if (once & bit) continue;
            if (node.paramFlags & bit) continue;   // an earlier track set it in this pass
            once |= bit;
        } else {
            once &= ~bit;
        }
        const bool real = sub->kind == SEQ_TRACK_REAL, colour = sub->kind == SEQ_TRACK_COLOUR;
        // These write straight into the node, component 0 and, for pairs such as position,
        // component 1. A track that cannot be evaluated leaves the field as it was.
        auto one = [&](float* field) { ParameterTrack_EvaluateReal(*sub, 0, head, length, field); };
        auto two = [&](float* a, float* b) {
            ParameterTrack_EvaluateReal(*sub, 0, head, length, a);
            ParameterTrack_EvaluateReal(*sub, 1, head, length, b);
        };
        // A continue in this switch goes on to the next sub-track, so a track of the wrong kind or
        // with an unhandled id does not set its flag.
        switch (id) {
        case 5: if (!real) continue; one(&node.gain); break;
        case 6: if (!real) continue; one(&node.pitch); break;
        case 7: if (!real) continue; one(&node.falloff); break;
        case 8: if (!real) continue; one(&node.rotation); break;
        case 9:
        case 10: {
            if (!colour) continue;
            // The start values are the neutral ones, white for the multiplied colour and zero for
            // the added one, in case the track gives no colour.
            uint32_t c = id == 10 ? 0xFFFFFFFF : 0;
            ParameterTrack_EvaluateColour(*sub, head, length, &c);
            ColourInto(c, id == 10 ? node.colorMultiply : node.colorAdd);
            break;
        }
        case 14: if (!real) continue; two(&node.posx, &node.posy); break;
        case 15: if (!real) continue; two(&node.scalex, &node.scaley); break;
        case 16: if (!real) continue; two(&node.xorigin, &node.yorigin); break;
        case 17: {
            if (!real) continue;
            one(&node.imageSpeed);
            node.flags |= 4;
            // The images advanced since the active key began, taken as the area under the speed
            // row. A constant speed of 2 with the key at frame 10 and the head at 15 gives 10. The
            // -1 stays when there is no active key or no usable speed track.
            node.imageSpeedFrame = -1;
            if (track.kind == SEQ_TRACK_GRAPHIC || track.kind == SEQ_TRACK_INSTANCE) {
                const SequenceTrack& keyed = LastOfChain(track);
                const int k = keyed.keyframes.KeyAtPosition(head, length);
                const SequenceTrack& speed = LastOfChain(*sub);
                if (k >= 0 && Usable(speed))
                    node.imageSpeedFrame = IntegrateRow(CachedRow(speed, 0, length, false), speed.interpolation != 0,
                                                        keyed.keyframes.At(k).frame, head);
            }
            break;
        }
        case 18: if (!real) continue; one(&node.imageIndex); node.flags |= 8; break;
        case 20: if (!real) continue; two(&node.frameSizeX, &node.frameSizeY); break;
        case 21: if (!real) continue; one(&node.characterSpacing); break;
        case 22: if (!real) continue; one(&node.lineSpacing); break;
        case 23: if (!real) continue; one(&node.paragraphSpacing); break;
        default: continue;
        }
        node.paramFlags |= bit;
    }
    node.onceMask = once & inherited & ~kOrigin;
}

void CombineWithParent(TrackEvalNode& node, const TrackEvalNode& parent)
{
    const uint32_t P = parent.paramFlags, N = node.paramFlags;
    // The union lets deeper levels and bound instances see what was set higher up. P and N are
    // read before it, since pick has to tell the two sides apart.
    node.paramFlags = N | P;
    auto pick = [&](int id, auto combine) {
        const uint32_t bit = 1u << id;
        if (!((N | P) & bit)) return;
        combine((P & bit) && !(N & bit));
    };
    pick(10, [&](bool take) {
        for (int i = 0; i < 4; ++i) node.colorMultiply[i] = take ? parent.colorMultiply[i] : node.colorMultiply[i] * parent.colorMultiply[i];
    });
    pick(9, [&](bool take) {
        for (int i = 0; i < 4; ++i) node.colorAdd[i] = take ? parent.colorAdd[i] : node.colorAdd[i] + parent.colorAdd[i];
    });
    pick(5, [&](bool take) { node.gain = take ? parent.gain : node.gain * parent.gain; });
    pick(6, [&](bool take) { node.pitch = take ? parent.pitch : node.pitch * parent.pitch; });
    pick(7, [&](bool take) { node.falloff = take ? parent.falloff : node.falloff * parent.falloff; });
    pick(17, [&](bool take) { node.imageSpeed = take ? parent.imageSpeed : node.imageSpeed * parent.imageSpeed; });
    pick(18, [&](bool take) { node.imageIndex = take ? parent.imageIndex : node.imageIndex + parent.imageIndex; });
}

// ---- Typed evaluations --------------------------------------------------------------------------

const SequenceKey* ActiveKey(const SequenceTrack& track, float head, float length, int* index = nullptr)
{
    const KeyframeStore& store = LastOfChain(track).keyframes;
    const int k = store.KeyAtPosition(head, length);
    if (index) *index = k;
    return k < 0 ? nullptr : store.At(k).FirstChannel();
}

// The sprite's origin joins the node's origin only when the parameters were just evaluated (which
// reset it), so an unmoved head does not add it again.
void EvaluateGraphic(TrackEvalNode& node, const SequenceTrack& track, float head, float length, bool reevaluated)
{
    // Looked up anew even when the head stands, so a sprite that has gone turns the index back to
    // -1.
    node.spriteIndex = -1;
    const SequenceKey* key = ActiveKey(track, head, length);
    CSprite* sprite = key ? Sprite_GetByIndex(key->index) : nullptr;
    if (!sprite) return;
    node.spriteIndex = key->index;
    if (!reevaluated) return;
    if (!(node.flags & 1)) node.xorigin += float(sprite->xOrigin);
    if (!(node.flags & 2)) node.yorigin += float(sprite->yOrigin);
}

} // namespace

std::shared_ptr<CSequence> Sequence_OfSprite(const CSprite* sprite) { return sprite ? sprite->sequence : nullptr; }

float SpriteSequence_ImageAt(const CSequence& own, const CSequence& outer, float frames)
{
    // Converts outer frames to the sprite's own. A sprite speed of 10 in a sequence at 30 gives a
    // factor of 1/3, so 12 outer frames are 4 of its own. A speed per game frame is first
    // multiplied by the frame rate: 1 at a rate of 60 counts as 60.
    float factor = 1;
    if (outer.playbackSpeed != 0) {
        factor = own.playbackSpeedType == 0 ? own.playbackSpeed / outer.playbackSpeed
                                            : own.playbackSpeed * float(Sequence_FrameRate() / outer.playbackSpeed);
    }
    float frame = frames * factor, direction = 1;
    bool finished, wrapped;
    Sequence_WrapHeadPosition(own, &frame, &direction, &finished, &wrapped);
    // The image is read from the first track, which has to be the frames track. The result is -1
    // without one, or when no key lies at the wrapped position.
    if (own.tracks.empty() || own.tracks.front()->kind != SEQ_TRACK_SPRITEFRAMES) return -1;
    const KeyframeStore& store = LastOfChain(*own.tracks.front()).keyframes;
    const int k = store.KeyAtPosition(frame, own.length);
    const SequenceKey* key = k >= 0 ? store.At(k).FirstChannel() : nullptr;
    return key ? float(key->index) : -1;
}

// The result is fractional, the image plus the progress through its key. With image 0 at frame 0
// and image 1 at frame 4, position 1 gives 0.25. A position that no keyframe covers gives -1.
float SpriteFramesTrack_GetFrameAtPosition(const SequenceTrack& track, float p)
{
    const KeyframeStore& store = LastOfChain(track).keyframes;
    const int n = store.Count();
    auto covers = [&](int i) {
        const Keyframe& k = store.At(i);
        float end;
        if (!k.stretch) end = k.frame + k.length;
        else end = i + 1 < n ? store.At(i + 1).frame : FLT_MAX;
        // The end is not part of the keyframe, so two that touch do not both claim the position
        // between them.
        return k.frame <= p && p < end;
    };
    if (n == 0) return -1;
    int lo = 0, hi = n, mid = n / 2, found = -1;
    while (mid != lo) {
        if (covers(mid)) {
            found = mid;
            break;
        }
        if (p >= store.At(mid).frame) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    // With a single keyframe the loop does not run, and keyframe 0 is still untested when the
    // search closes in on it, so the final mid is tested here.
    if (found < 0 && covers(mid)) found = mid;
    if (found < 0) return -1;
    const Keyframe& r = store.At(found);
    const SequenceKey* rk = r.FirstChannel();
    const Keyframe* q = found + 1 < n ? &store.At(found + 1) : nullptr;
    const SequenceKey* qk = q ? q->FirstChannel() : nullptr;
    // Runs evenly toward the next key's image, also when that is not the following number: halfway
    // from image 2 to image 6 gives 4.
    if (rk && qk) return (p - r.frame) / (q->frame - r.frame) * float(qk->index - rk->index) + float(rk->index);
    if (rk) {
        // The last key has nothing to run toward, so the fraction is the share of its length gone
        // by, with a length of 0 taken as 1. Image 3 at frame 3 with length 1 gives 3.5 at
        // position 3.5.
        const float e = r.length != 0 ? r.frame + r.length : r.frame + 1;
        return float(rk->index) + (p - r.frame) / (e - r.frame);
    }
    if (qk) return float(qk->index);
    return -1;
}

// Finds the keyframe that plays a nested sequence at the head. The head is cut to a whole frame
// first, so with frame 10 and length 5 a head of 14.9 is inside and 15 is not. A stretched key
// runs to the next keyframe or to the outer sequence's length. On -1 the two outputs are
// untouched, so callers set them beforehand.
int SequenceTrack_NestedKey(const SequenceTrack& track, const CSequence& outer, float head, float* frame, float* span)
{
    const KeyframeStore& store = LastOfChain(track).keyframes;
    const float h = std::trunc(head);
    for (int i = 0; i < store.Count(); ++i) {
        const Keyframe& k = store.At(i);
        float s = k.length;
        if (k.stretch) s = (i + 1 < store.Count() ? store.At(i + 1).frame : outer.length) - k.frame;
        if (h >= k.frame && h < k.frame + s && k.FirstChannel()) {
            *frame = k.frame;
            *span = s;
            return i;
        }
    }
    return -1;
}

const KeyframeStore& SequenceTrack_Store(const SequenceTrack& track) { return LastOfChain(track).keyframes; }

namespace {

} // namespace

// Without looping the head is held between 0 and the length, and the direction stays as given.
// Otherwise Sequence_WrapHeadPosition settles both, and its finished and wrapped answers are
// dropped.
void Sequence_WrapLocalHead(const CSequence& s, float* head, float* direction)
{
    if (s.loopmode == 0) {
        if (*head <= 0) *head = 0;
        else *head = std::min(*head, s.length);
        return;
    }
    bool finished, wrapped;
    Sequence_WrapHeadPosition(s, head, direction, &finished, &wrapped);
}

namespace {

// What one level of the walk needs. A nested sequence gets a Walk of its own with the same
// instance and element, starting from the running matrix of the track that plays it.
struct Walk {
    CSequenceInstance& inst;
    const CLayerElement* element;
    const CSequence& sequence;   // the sequence whose tracks this level walks
    // The element's placement combined with the local matrices down to the current track. Its
    // translation is where bound instances and emitters are put.
    Matrix44 running;
};

void EvaluateTracks(Walk& w, std::vector<std::shared_ptr<TrackEvalNode>>& nodes, const std::shared_ptr<TrackEvalNode>& parentShared,
                    const SequenceTrack* parentTrack, const std::vector<std::shared_ptr<SequenceTrack>>& tracks, float head,
                    float previous, float direction, bool force);

// A graphic track's sprite that plays a sequence of its own: the message keyframes that sequence's
// frames crossed while the head moved through the active key (or, with an image-speed track, the
// images it advanced) go to the sprite messages, owned by the sequence instance.
void CollectSpriteMessages(Walk& w, const TrackEvalNode& node, const SequenceTrack& track, float head, float previous,
                           float direction)
{
    CSprite* sprite = node.spriteIndex >= 0 ? Sprite_GetByIndex(node.spriteIndex) : nullptr;
    // A single image has nothing to cross, and flag 8 means that an image-index track sets the
    // image, so the sprite's own sequence does not advance.
    if (!sprite || sprite->frameCount <= 1 || (node.flags & 8)) return;
    std::shared_ptr<CSequence> own = Sequence_OfSprite(sprite);
    if (!own || own.get() == &w.sequence || own->tracks.empty() || own->tracks.front()->kind != SEQ_TRACK_SPRITEFRAMES)
        return;
    const KeyframeStore& store = LastOfChain(track).keyframes;
    const int k = store.KeyAtPosition(head, w.sequence.length);
    if (k < 0) return;
    const float start = store.At(k).frame, span = store.KeyLength(k, w.sequence.length);
    float factor = 1;
    if (w.sequence.playbackSpeed != 0) {
        factor = own->playbackSpeedType == 0 ? own->playbackSpeed / w.sequence.playbackSpeed
                                             : own->playbackSpeed * float(Sequence_FrameRate() / w.sequence.playbackSpeed);
    }
    // Both ends of the head's move are held inside the active key before they are scaled, so a
    // forward move that began ahead of the key counts from its first frame.
    float local = std::clamp(head - start, 0.0f, std::max(span, 0.0f)) * factor;
    float before = std::clamp(previous - start, 0.0f, std::max(span, 0.0f)) * factor;
    if ((node.flags & 4) && node.imageSpeedFrame >= 0) {
        // With an image-speed track the move ends at the images advanced and begins as far before
        // that as the head alone would have carried it, not below 0. Ten images with a factor of 1
        // and a head step of 1 give 9 to 10.
        before = std::max(0.0f, node.imageSpeedFrame * factor - (local - before));
        local = node.imageSpeedFrame * factor;
    }
    float d = direction;
    bool finished, wrapped;
    Sequence_WrapHeadPosition(*own, &local, &d, &finished, &wrapped);
    // The first wrap may have turned d, so the second starts again from the real direction.
    d = direction;
    Sequence_WrapHeadPosition(*own, &before, &d, &finished, &wrapped);
    // The id is passed on if the table holds this very object under it; otherwise -1 is.
    const bool inTable = SequenceInstance_Get(w.inst.id) == &w.inst;
    Sequence_CollectMessageEvents(*own, inTable ? w.inst.id : -1, Sequence_FrameRate(), w.inst.speedScale, direction, before, local);
}

// Calls f(index, keyframe, value) for every value of every keyframe of a store, with the keyframe
// and the value on the path stack (the key of the instance's bindings). It walks a copy: the
// instances it makes or destroys run events whose scripts may change the store.
template <class F>
void ForEachKeyValue(const KeyframeStore& store, F&& f)
{
    // The shared pointers in the copy also keep the keyframes alive while f runs, so the addresses
    // on the path stay valid. The values are gathered before the first call for the same reason.
    const std::vector<std::shared_ptr<Keyframe>> keys = store.keys;
    for (size_t k = 0; k < keys.size(); ++k) {
        const Keyframe& key = *keys[k];
        std::vector<std::shared_ptr<SequenceKey>> values;
        for (const auto& [number, value] : key.channels)
            if (value) values.push_back(value);
        SeqPath_Push(&key);
        for (const auto& value : values) {
            SeqPath_Push(value.get());
            f(int(k), key, *value);
            SeqPath_Pop();
        }
        SeqPath_Pop();
    }
}

void EvaluateInstanceTrack(Walk& w, TrackEvalNode& node, const SequenceTrack& track, float head)
{
    node.instanceId = -4;
    const float* m = w.running.m;
    // Angle and scale are read back from the combined matrix, so they include the levels above.
    // The factor turns radians into degrees and flips the sign: a first row starting (0, -1) gives
    // 90.
    float angle = std::atan2(m[1], m[0]) * -57.29578f;
    float xs = std::sqrt(m[0] * m[0] + m[1] * m[1]), ys = std::sqrt(m[4] * m[4] + m[5] * m[5]);
    // A negative determinant means one axis is mirrored, which the lengths cannot show. If the
    // angle differs from the node's own rotation the mirror goes to x: a first row starting (-1,
    // 0) without rotation reads as -180, so xs becomes -1 and the angle -360, which is no turn.
    // Otherwise the mirror goes to y.
    if (m[0] * m[5] - m[4] * m[1] < 0) {
        if (std::fabs(angle - node.rotation) > 0.0001f) {
            xs = -xs;
            angle -= 180;
        } else {
            ys = -ys;
        }
    }
    const KeyframeStore& store = LastOfChain(track).keyframes;
    const int active = store.KeyAtPosition(head, w.sequence.length);
    const uint32_t update = w.inst.placementBits;
    ForEachKeyValue(store, [&](int k, const Keyframe&, const SequenceKey&) {
        auto it = w.inst.boundInstances.find(g_path);
        CInstance* i = it != w.inst.boundInstances.end() && it->second.instanceId >= 0 ? Instance_FindById(it->second.instanceId) : nullptr;
        if (i) {
            // Set again on each evaluation: pausing clears the mark and the link, and resuming
            // relies on these lines to bring them back.
            i->flags |= INSTANCE_IN_SEQUENCE | 0x800000;
            i->sequenceInstance = w.inst.face.object;
            // Instances are bound for all keys in advance; the ones whose key is not under the
            // head are hidden and otherwise keep their state.
            if (k != active) {
                i->flags &= ~INSTANCE_VISIBLE;
            } else {
                node.instanceId = i->id;
                i->flags |= INSTANCE_VISIBLE;
                const bool layerOffset = w.element && w.element->layer && (w.element->layer->x != 0 || w.element->layer->y != 0);
                // The masks are parameter ids as bits: 0x4000 position, 0x100 rotation, 0x8000
                // scale, 0x400 multiplied colour, 0x20000 image speed, 0x40000 image index. A
                // property is written when a track or the update word names it, and the position
                // also when the layer is shifted, so what a script did to the rest stays.
                if ((node.paramFlags & 0x4000) || (update & 0x4000) || layerOffset) i->SetPosition(m[12], m[13]);
                if ((node.paramFlags & 0x100) || (update & 0x100)) i->SetImageAngle(angle);
                if ((node.paramFlags & 0x8000) || (update & 0x8000)) {
                    i->image_xscale = xs;
                    i->image_yscale = ys;
                }
                const uint32_t blend = w.element ? w.element->blend : 0xFFFFFFFF;
                const float alpha = w.element ? w.element->alpha : 1;
                // The element's blend and alpha act on the instance even without a colour track. A
                // channel is the node's factor times the blend's channel, cut to a whole number.
                if ((node.paramFlags & 0x400) || (blend & 0xFFFFFF) != 0xFFFFFF || alpha != 1) {
                    uint32_t c = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        float f = node.colorMultiply[ch];
                        if ((blend & 0xFFFFFF) != 0xFFFFFF) f *= float((blend >> (8 * ch)) & 0xFF) / 255.0f;
                        c |= (uint32_t(int32_t(f * 255)) & 0xFF) << (8 * ch);
                    }
                    i->image_blend = c;
                    i->image_alpha = alpha * node.colorMultiply[3];
                }
                if (node.paramFlags & 0x20000) {
                    i->SetImageSpeed(node.imageSpeed);
                    // A sprite playing a sequence of its own shows the image its frames track
                    // holds where the images the speed track advanced land in that sequence.
                    std::shared_ptr<CSequence> own;
                    if (!(node.paramFlags & 0x40000) && node.imageSpeedFrame >= 0 &&
                        (own = Sequence_OfSprite(Sprite_GetByIndex(i->sprite_index))))
                        i->SetImageIndex(SpriteSequence_ImageAt(*own, w.sequence, node.imageSpeedFrame));
                }
                if (node.paramFlags & 0x40000) i->SetImageIndex(node.imageIndex);
            }
        }
    });
}

void EvaluateAudioTrack(Walk& w, TrackEvalNode& node, const SequenceTrack& track, float head, float previous, float direction)
{
    node.emitterIndex = node.soundIndex = -1;
    const KeyframeStore& store = LastOfChain(track).keyframes;
    // A silent track has no active key, so the loop below stops the voices bound to it. Once it
    // plays again, a voice is started at the place the head has reached.
    const bool silent = w.inst.paused || w.inst.finished || track.HasTag(1);
    const int active = silent ? -1 : store.KeyAtPosition(head, w.sequence.length);
    const float gain = w.inst.volume * node.gain * w.sequence.volume;
    ForEachKeyValue(store, [&](int k, const Keyframe& key, const SequenceKey& value) {
        auto it = w.inst.audioVoices.find(g_path);
        if (it != w.inst.audioVoices.end()) {
            SequenceAudioBinding& b = it->second;
            if (k != active) {
                if (b.voice >= 0) Audio_StopSound(b.voice);
                b.voice = -1;
            } else {
                // A product of zero or less means the directions disagree or the head did not
                // move. A voice started forwards, with direction 1, is dropped when the head steps
                // from 20 to 19.
                if (b.voice >= 0 && (float(b.direction) * direction <= 0 || (head - previous) * float(b.direction) <= 0)) {
                    Audio_StopSound(b.voice);   // the head turned or stood: start again from here
                    b.voice = -1;
                }
                if (b.voice < 0) {
                    b.direction = int32_t(direction);
                    b.voice = Audio_PlaySound(SoundPlayParams::On(b.emitter, value.index, value.playbackMode == 0, 1));
                    // How far into the key the sound begins, counted from the key's end when
                    // running backwards: a key at frame 10 with length 20 and the head at 25 gives
                    // 15 forwards and 4 backwards. Dividing by the speed turns frames into time,
                    // so 15 at a speed of 30 is 0.5.
                    const float offset = b.direction > 0 ? head - key.frame : std::max(0.0f, key.length - 1 + key.frame - head);
                    const float speed = w.sequence.playbackSpeed * w.inst.speedScale;
                    if (b.voice >= 0) Audio_SetTrackPos(b.voice, speed > 0 ? offset / speed : offset);
                }
                if (b.voice >= 0) {
                    // Sent on each evaluation because volume, pitch and place can change while the
                    // voice plays.
                    Audio_EmitterGain(b.emitter, gain);
                    Audio_EmitterPitch(b.emitter, node.pitch);
                    Audio_EmitterPosition(b.emitter, w.running.m[12], w.running.m[13], 0);
                }
                node.emitterIndex = b.emitter;
                node.soundIndex = value.index;
            }
        }
    });
}

// Called twice for a track. The first call, with full false, adds the nested sequence's origin
// before the node's matrix is composed; the second walks the nested tracks once the running matrix
// includes this node.
void EvaluateSequenceTrack(Walk& w, const std::shared_ptr<TrackEvalNode>& nodePtr, const SequenceTrack& track, float head,
                           float previous, bool full, bool reevaluated)
{
    TrackEvalNode& node = *nodePtr;
    node.sequenceId = -1;
    float frame = 0, span = 0;
    const int k = SequenceTrack_NestedKey(track, w.sequence, head, &frame, &span);
    const Keyframe* keyframe = k >= 0 ? &SequenceTrack_Store(track).At(k) : nullptr;
    const SequenceKey* key = keyframe ? keyframe->FirstChannel() : nullptr;
    std::shared_ptr<CSequence> nested = key ? Sequence_Shared(key->index) : nullptr;
    if (!nested || nested.get() == &w.sequence) return;
    if (!full) {
        if (!reevaluated) return;
        if (!(node.flags & 1)) node.xorigin += nested->xorigin;
        if (!(node.flags & 2)) node.yorigin += nested->yorigin;
        return;
    }
    if (g_path.size() > 256) return;   // a sequence nested in itself stops here
    node.sequenceId = nested->id;
    // Scales outer frames to nested ones. A nested speed of 15 under an outer speed of 30 gives
    // 0.5, so 10 frames into the key the nested head stands at 5. When the outer speed is not of
    // type 0 the nested speed is used as it stands.
    float factor = 1;
    if (w.sequence.playbackSpeed != 0) {
        factor = nested->playbackSpeed;
        if (w.sequence.playbackSpeedType == 0) factor /= w.sequence.playbackSpeed;
    }
    float local = (std::clamp(head, frame, frame + span) - frame) * factor;
    const float localPrevious = (std::clamp(previous, frame, frame + span) - frame) * factor;
    float localDirection = previous > head ? -1.0f : 1.0f;
    Sequence_WrapLocalHead(*nested, &local, &localDirection);
    // The same three entries in the same order as in BindTracks and DrawNested; a difference would
    // hide the bindings inside the nested sequence.
    SeqPath_Push(keyframe);
    SeqPath_Push(key);
    SeqPath_Push(nested.get());
    Walk inner{w.inst, w.element, *nested, w.running};
    // The nested walk is forced when this node was evaluated, because the nested tracks combine
    // with its parameters even if their own head stands still.
    EvaluateTracks(inner, node.children, nodePtr, &track, nested->tracks, local, localPrevious, localDirection, reevaluated);
    SeqPath_Pop();
    SeqPath_Pop();
    SeqPath_Pop();
}

// Walks one level of tracks. A node belongs to its track by position among the tracks that get
// one, so the skip rule here has to match the one in DrawTracks, which counts its slots the same
// way.
void EvaluateTracks(Walk& w, std::vector<std::shared_ptr<TrackEvalNode>>& nodes, const std::shared_ptr<TrackEvalNode>& parentShared,
                    const SequenceTrack* parentTrack, const std::vector<std::shared_ptr<SequenceTrack>>& tracks, float head,
                    float previous, float direction, bool force)
{
    size_t slot = 0;
    for (const auto& trackPtr : tracks) {
        const SequenceTrack& track = *trackPtr;
        if (IsParameterKind(track.kind) || track.HasTag(2)) continue;
        SeqPath_Push(&track);
        if (slot >= nodes.size()) nodes.push_back(std::make_shared<TrackEvalNode>());
        const std::shared_ptr<TrackEvalNode> nodePtr = nodes[slot++];
        TrackEvalNode& node = *nodePtr;
        TrackEvalNode* parentNode = parentShared.get();
        node.parent = parentShared;
        node.track = trackPtr;
        // An unmoved head keeps the node's parameters and matrix. The answer is handed to the
        // children as their force, so a change reaches the tree below.
        const bool re = force || !node.evaluated || node.lastPosition != head;
        if (re) {
            // Withheld are the parent's flags that are not in its onceMask. With parent flags of
            // 0x4000 and an empty onceMask, a position track below that applies once runs again.
            const uint32_t inherited = parentNode ? ~parentNode->paramFlags | parentNode->onceMask : ~0u;
            EvaluateParameters(track, head, w.sequence.length, node, inherited);
            node.lastPosition = head;
            node.evaluated = true;
        }
        if (track.kind == SEQ_TRACK_GRAPHIC) {
            EvaluateGraphic(node, track, head, w.sequence.length, re);
            if (head != previous && !w.inst.paused) CollectSpriteMessages(w, node, track, head, previous, direction);
        }
        if (track.kind == SEQ_TRACK_SEQUENCE) EvaluateSequenceTrack(w, nodePtr, track, head, previous, false, re);
        if (re) {
            // Composed after the parameters and the origin of the sprite or nested sequence are in
            // the node; the parent's origin then shifts the finished translation, unless bit 1 of
            // the parent track's traits is set.
            node.ComposeMatrix();
            if (parentNode && parentTrack && !(parentTrack->traits & 1)) {
                node.matrix[12] += parentNode->xorigin;
                node.matrix[13] += parentNode->yorigin;
            }
            if (parentNode) CombineWithParent(node, *parentNode);
        }
        // Multiplied even for an unmoved head, since the element may have moved while the node's
        // own matrix stands. It comes before the audio, instance and nested tracks, which read it,
        // and is put back afterwards so that the next sibling starts from the same place.
        const Matrix44 saved = w.running;
        Matrix44 local;
        for (int i = 0; i < 16; ++i) local.m[i] = node.matrix[i];
        Matrix_Multiply(w.running, local, saved);
        if (track.kind == SEQ_TRACK_AUDIO) EvaluateAudioTrack(w, node, track, head, previous, direction);
        if (track.kind == SEQ_TRACK_SEQUENCE) EvaluateSequenceTrack(w, nodePtr, track, head, previous, true, re);
        if (track.kind == SEQ_TRACK_INSTANCE) EvaluateInstanceTrack(w, node, track, head);
        // A sequence track keeps the nested sequence's nodes in node.children, so its sub-tracks
        // must not be walked into the same list.
        if (track.kind != SEQ_TRACK_SEQUENCE)
            EvaluateTracks(w, node.children, nodePtr, &track, track.subTracks, head, previous, direction, re);
        w.running = saved;
        SeqPath_Pop();
    }
    // Drops the nodes left over from tracks that have gone since the last evaluation.
    nodes.resize(slot);
}

// ---- Bindings -----------------------------------------------------------------------------------

void BindTracks(CSequenceInstance& inst, const std::vector<std::shared_ptr<SequenceTrack>> tracks, int32_t filter,
                int32_t replacement, int32_t layerId, int depth, bool audio)
{
    // `tracks` is a copy: the Create and Destroy events of the instances made here run scripts.
    if (depth > 32) return;
    // Visits all keyframes, not just the one under the head, so instances and emitters exist
    // before the evaluation looks for them. Depth grows through sub-tracks and nested sequences
    // alike, and its limit ends a sequence that contains itself.
    for (const auto& trackPtr : tracks) {
        const SequenceTrack& track = *trackPtr;
        SeqPath_Push(&track);
        if (audio && track.kind == SEQ_TRACK_AUDIO) {
            ForEachKeyValue(track.keyframes, [&](int, const Keyframe&, const SequenceKey& value) {
                // A value gets an emitter but no voice yet; EvaluateAudioTrack starts that when
                // the head arrives. A path already bound is left alone, so binding again makes no
                // second emitter. If no emitter can be made there is no entry, and the key stays
                // silent.
                if (value.index == -1 || inst.audioVoices.count(g_path)) return;
                const int emitter = Audio_CreateEmitter();
                if (emitter != -1) inst.audioVoices[g_path] = SequenceAudioBinding{-1, 1, emitter};
            });
        } else if (!audio && track.kind == SEQ_TRACK_INSTANCE) {
            ForEachKeyValue(track.keyframes, [&](int, const Keyframe&, const SequenceKey& key) {
                const SequenceKey* value = &key;
                if (value->index == -1) return;
                auto it = inst.boundInstances.find(g_path);
                auto create = [&](int32_t object) -> int32_t {
                    // A layerId of -1 makes the instance without naming a layer. The two flags set
                    // below mark it as led by the sequence and let DrawInstances draw it.
                    CInstance* made = layerId == -1 ? Command_Create(object, 0, 0, 0, inst.face.object, nullptr)
                                                    : Command_CreateLayer(object, 0, 0, layerId, inst.face.object, nullptr);
                    if (!made) return -1;
                    made->sequenceInstance = inst.face.object;
                    made->flags |= INSTANCE_IN_SEQUENCE | INSTANCE_DRAWN_BY_SEQUENCE;
                    return made->id;
                };
                // Filter -1 binds what has no instance yet, -3 replaces at the instance keys of
                // any object, and another filter replaces at the keys of that object. With filter
                // 5 and replacement 7, the keys of object 5 are noted as object 7 without making
                // anything; the next pass with filter -1 makes the instances.
                if (filter == -3 || (filter != -1 && filter == value->index)) {
                    if (it != inst.boundInstances.end()) {
                        if (it->second.owned && it->second.instanceId >= 0)
                            if (CInstance* old = Instance_FindById(it->second.instanceId)) Command_Destroy(old);
                        inst.boundInstances.erase(it);
                    }
                    SequenceInstanceBinding b;
                    // A replacement of 10000 or more is taken as an instance id and is not marked
                    // as owned. A lower one is an object index, whose instance the sequence will
                    // own and later destroy.
                    if (replacement >= 10000) b.instanceId = replacement;
                    else {
                        b.objectIndex = replacement;
                        b.owned = true;
                    }
                    inst.boundInstances[g_path] = b;
                } else if (it != inst.boundInstances.end()) {
                    if (it->second.objectIndex != -1 && it->second.instanceId == -1 && filter == -1) {
                        // The object index is cleared once the instance exists, so that it is not
                        // made twice; after a failure it stays for the next pass.
                        it->second.instanceId = create(it->second.objectIndex);
                        if (it->second.instanceId >= 0) it->second.objectIndex = -1;
                    }
                } else if (filter == -1) {
                    const int32_t id = create(value->index);
                    if (id >= 0) inst.boundInstances[g_path] = SequenceInstanceBinding{-1, id, true};
                }
            });
        } else if (track.kind == SEQ_TRACK_CLIPMASK) {
            // Mask and subject are bound under the clip track's path. If they also stand among the
            // sub-tracks below, a pass with filter -1 finds their paths bound already and makes
            // nothing more.
            if (track.mask) BindTracks(inst, {track.mask}, filter, replacement, layerId, depth + 1, audio);
            if (track.subject) BindTracks(inst, {track.subject}, filter, replacement, layerId, depth + 1, audio);
        } else if (track.kind == SEQ_TRACK_SEQUENCE) {
            for (int k = 0; k < track.keyframes.Count(); ++k) {
                const Keyframe& key = track.keyframes.At(k);
                for (const auto& [number, value] : key.channels) {
                    if (!value || value->index == -1) continue;
                    std::shared_ptr<CSequence> nested = Sequence_Shared(value->index);
                    if (!nested) continue;
                    SeqPath_Push(&key);
                    SeqPath_Push(value.get());
                    SeqPath_Push(nested.get());
                    BindTracks(inst, nested->tracks, filter, replacement, layerId, depth + 1, audio);
                    SeqPath_Pop();
                    SeqPath_Pop();
                    SeqPath_Pop();
                }
            }
        }
        BindTracks(inst, track.subTracks, filter, replacement, layerId, depth + 1, audio);
        SeqPath_Pop();
    }
}

// Runs a sequence's event member (by its index in kSequenceEventNames) on a playing instance.
void CallEvent(int event, CSequenceInstance& inst)
{
    KKObjectBase* sequence = SequenceStruct_Of(Sequence_Shared(inst.sequenceIndex));
    SequenceStruct_CallMember(sequence, kSequenceEventNames[event], SequenceStruct_Of(SequenceInstance_Shared(inst.id)));
}

std::shared_ptr<CSequenceInstance> InstanceOf(const CLayerElement* e)
{
    return e && e->type == kLayerElement_Sequence ? SequenceInstance_Shared(e->sequenceInstanceId) : nullptr;
}

} // namespace

void SequenceElement_Placement(const CLayerElement* e, const CSequence& s, Matrix44* out)
{
    Matrix_Identity(*out);
    if (!e || (e->x == 0 && e->y == 0 && e->angle == 0 && e->xscale == 1 && e->yscale == 1)) return;
    // scale, then a turn about the scaled origin; the translation row becomes the position.
    const float ox = s.xorigin * e->xscale, oy = s.yorigin * e->yscale;
    Matrix44 scale, turn, a, b;
    Matrix_Identity(scale);
    scale.m[0] = e->xscale;
    scale.m[5] = e->yscale;
    scale.m[12] = -ox;
    scale.m[13] = -oy;
    Matrix_BuildRotationZ(turn, e->angle);
    Matrix_Multiply(a, scale, turn);
    Matrix_Identity(b);
    b.m[12] = ox;
    b.m[13] = oy;
    Matrix_Multiply(*out, a, b);
    // Overwrites the translation worked out above, so the sequence's (0, 0) goes to the element's
    // position. The origin is not taken off here; DrawWithOrigin does that when drawing.
    out->m[12] = e->x;
    out->m[13] = e->y;
    out->m[14] = 0;
}

// The starting matrix for instances and sounds. Unlike the drawing's placement it includes the
// layer's offset and takes the origin off itself. Without a turn, an origin of 16, a scale of 2
// and an element x of 100 bring the sequence's x = 16 to 16 * 2 - 32 + 100 = 100.
void SequenceElement_UpdatePlacement(const CLayerElement* e, const CSequence& s, Matrix44* out)
{
    Matrix_Identity(*out);
    const float lx = e && e->layer ? e->layer->x : 0, ly = e && e->layer ? e->layer->y : 0;
    const bool rest = !e || (e->x == 0 && e->y == 0 && e->angle == 0 && e->xscale == 1 && e->yscale == 1);
    if (rest && s.xorigin == 0 && s.yorigin == 0 && lx == 0 && ly == 0) return;
    const float xs = e ? e->xscale : 1, ys = e ? e->yscale : 1;
    // T(-origin) x S: the origin comes off in scaled units.
    Matrix44 scale, turn;
    Matrix_Identity(scale);
    scale.m[0] = xs;
    scale.m[5] = ys;
    scale.m[12] = -s.xorigin * xs;
    scale.m[13] = -s.yorigin * ys;
    Matrix_BuildRotationZ(turn, e ? e->angle : 0);
    Matrix_Multiply(*out, scale, turn);
    out->m[12] += lx + (e ? e->x : 0);
    out->m[13] += ly + (e ? e->y : 0);
}

void SeqPath_Push(const void* object) { g_path.push_back(object); }
void SeqPath_Pop()
{
    if (!g_path.empty()) g_path.pop_back();
}
// Refers to the live stack, which changes with the next push; a caller that wants to keep the path
// has to copy it.
const SequencePath& SeqPath_Current() { return g_path; }

bool ParameterTrack_EvaluateReal(const SequenceTrack& track, int channel, float position, float length, float* out)
{
    const SequenceTrack& t = LastOfChain(track);
    // The kind is tested on the last linked track, whose keyframes are the ones read. On false
    // *out is untouched, and the node's field keeps its value.
    if (!Usable(t) || t.kind != SEQ_TRACK_REAL) return false;
    return EvaluateRow(CachedRow(t, channel, length, false), t.interpolation != 0, position, out);
}

bool ParameterTrack_IntegrateReal(const SequenceTrack& track, int channel, float from, float to, float length, float* out)
{
    const SequenceTrack& t = LastOfChain(track);
    if (!out || !Usable(t) || t.kind != SEQ_TRACK_REAL) return false;
    const Row& row = CachedRow(t, channel, length, false);
    if (row.empty()) return false;
    *out = IntegrateRow(row, t.interpolation != 0, from, to);
    return true;
}

bool ParameterTrack_EvaluateColour(const SequenceTrack& track, float position, float length, uint32_t* out)
{
    const SequenceTrack& t = LastOfChain(track);
    if (!Usable(t) || t.kind != SEQ_TRACK_COLOUR) return false;
    uint32_t part[4];
    // The rows come as alpha, red, green and blue and are joined with red in the lowest byte and
    // alpha in the highest, the order ColourInto takes apart. One empty row fails the whole
    // colour.
    for (int row = 0; row < 4; ++row) {
        float v = 0;
        if (!EvaluateRow(CachedRow(t, row, length, true), t.interpolation != 0, position, &v)) return false;
        // The fraction is cut off, so 0.5 gives 127 and 1 gives 255; values above 1 stop at 255.
        const uint32_t c = uint32_t(int32_t(v * 255));
        part[row] = c < 255 ? c : 255;
    }
    *out = part[0] << 24 | part[3] << 16 | part[2] << 8 | part[1];
    return true;
}

void SequenceInstance_Evaluate(CSequenceInstance& inst, const CLayerElement* element, bool force)
{
    // The walk refers to the sequence, so this pointer keeps it alive if a script lets go of it
    // meanwhile.
    std::shared_ptr<CSequence> s = Sequence_Shared(inst.sequenceIndex);
    if (!s) return;
    Walk w{inst, element, *s, {}};
    SequenceElement_UpdatePlacement(element, *s, &w.running);
    const PathOfItsOwn path;
    // The sequence is the first entry of the path here, in the binding and in the drawing. It
    // needs no pop, as PathOfItsOwn brings the old path back at the end.
    SeqPath_Push(s.get());
    EvaluateTracks(w, inst.nodes, nullptr, nullptr, s->tracks, inst.headPosition, inst.previousHeadPosition, inst.headDirection,
                   force);
}

void SequenceInstance_BindInstances(CSequenceInstance& inst, int32_t filter, int32_t replacement, int32_t layerId)
{
    std::shared_ptr<CSequence> s = Sequence_Shared(inst.sequenceIndex);
    if (!s) return;
    SequenceStruct_Of(SequenceInstance_Shared(inst.id));   // the creating object of the instances
    const PathOfItsOwn path;
    SeqPath_Push(s.get());
    BindTracks(inst, s->tracks, filter, replacement, layerId, 0, false);
}

void SequenceInstance_BindAudio(CSequenceInstance& inst)
{
    std::shared_ptr<CSequence> s = Sequence_Shared(inst.sequenceIndex);
    if (!s) return;
    const PathOfItsOwn path;
    SeqPath_Push(s.get());
    BindTracks(inst, s->tracks, -1, -1, -1, 0, true);
}

void SequenceInstance_ReleaseAudio(CSequenceInstance& inst)
{
    // The voice is stopped before the emitter it plays on is freed. With the table empty, a later
    // bind makes new emitters.
    for (auto& [path, b] : inst.audioVoices) {
        if (b.voice >= 0) Audio_StopSound(b.voice);
        Audio_FreeEmitter(b.emitter);
    }
    inst.audioVoices.clear();
}

// Marks the bound instances as led by the sequence or lets them go. It destroys none and keeps the
// bindings.
void SequenceInstance_SetInstancesManaged(CSequenceInstance& inst, bool on)
{
    for (auto& [path, b] : inst.boundInstances) {
        CInstance* i = b.instanceId >= 0 ? Instance_FindById(b.instanceId) : nullptr;
        if (!i) continue;
        if (on) i->flags |= INSTANCE_IN_SEQUENCE;
        else i->flags &= ~INSTANCE_IN_SEQUENCE;
        i->sequenceInstance = on ? inst.face.object : nullptr;
    }
}

void SequenceInstance_Pause(CSequenceInstance& inst)
{
    if (inst.paused) return;
    inst.paused = true;
    for (auto& [path, b] : inst.audioVoices)
        if (b.voice >= 0 && !Audio_IsPaused(b.voice)) Audio_PauseSound(b.voice);
    SequenceInstance_SetInstancesManaged(inst, false);
}

void SequenceInstance_Resume(CSequenceInstance& inst)
{
    if (!inst.paused) return;
    // The bound instances are not marked here; the next evaluation does that. A voice that a
    // forced evaluation stopped during the pause is not resumed but started anew there.
    inst.paused = false;
    for (auto& [path, b] : inst.audioVoices)
        if (b.voice >= 0 && Audio_IsPaused(b.voice)) Audio_ResumeSound(b.voice);
}

double Sequence_FrameRate()
{
    // The clock's rate comes first, then the current room's speed, then 60, so the result is above
    // zero.
    double fps = g_GameClock.GetFPS();
    if (!(fps > 0) && Run_CurrentRoom) fps = Run_CurrentRoom->speed;
    return fps > 0 ? fps : 60;
}

void Sequence_ActivateElement(CRoom* room, CLayer* layer, CLayerElement* e)
{
    if (!e || e->type != kLayerElement_Sequence) return;
    std::shared_ptr<CSequenceInstance> inst = SequenceInstance_Create(e->sequenceIndex);
    const CSequence* s = Sequence_Get(e->sequenceIndex);
    inst->headPosition = inst->previousHeadPosition = e->headPosition;
    inst->headDirection = e->headDirection;
    inst->speedScale = e->playbackSpeed;
    // A looping sequence that plays backwards from 0 starts at its end instead; the previous
    // position stays where the element put it.
    if (s && s->loopmode != 0 && inst->headDirection < 0 && inst->headPosition <= 0) inst->headPosition = s->length;
    inst->elementId = e->id;
    // The bits match the parameter flags, so the first evaluation applies a placement that differs
    // from rest to the bound instances.
    if (e->x != 0 || e->y != 0) inst->placementBits |= 0x4000;
    if (e->angle != 0) inst->placementBits |= 0x100;
    if (e->xscale != 1 || e->yscale != 1) inst->placementBits |= 0x8000;
    e->sequenceInstanceId = inst->id;
    if (layer) e->layer = layer;
    if (room) room->AddSequenceElementId(e->id);
    // Runs last, so a script finds the element, its instance and the room's list joined up. The
    // bound instances do not exist yet; the first update makes them.
    SequenceManager_RunInstanceEvent(*inst, 0, 0);
}

void Sequence_ReleaseElement(CLayerElement* e)
{
    std::shared_ptr<CSequenceInstance> inst = InstanceOf(e);
    if (!inst) return;
    // Unlinked before the event runs, so a script that releases the same element again finds no
    // instance. The shared pointer keeps the instance alive until the end.
    e->sequenceInstanceId = -1;
    SequenceManager_RunInstanceEvent(*inst, 12, 0);
    SequenceManager_DestroyInstance(*inst);
}

void Sequence_UpdateElement(const CLayerElement* e, bool drawing)
{
    const int32_t elementId = e ? e->id : -1;
    CRoom* room = Run_CurrentRoom;
    std::shared_ptr<CSequenceInstance> inst = InstanceOf(e);
    if (!inst || !Sequence_Get(inst->sequenceIndex)) return;
    // A change a script made to the element or its instance (the update word) is shown even while
    // paused or finished, and by the drawing: a forced update. The frame's update still advances a
    // head a script moved, from where it was put; a moved head re-evaluates its nodes by itself.
    const bool forced = inst->placementBits != 0;
    // Without a change, the drawing has work only for an instance that has not run yet, while the
    // frame's update passes over finished instances and over paused ones that have run.
    if (!forced && (drawing ? inst->initialised : inst->finished || (inst->paused && inst->initialised))) return;
    if (!inst->initialised) {
        SequenceInstance_BindInstances(*inst, -1, -1, e->layer ? e->layer->id : -1);
        SequenceInstance_BindAudio(*inst);
        // The instances' Create events may have destroyed the element.
        if (room) e = Layer_FindElement(room, elementId);
        // The element was looked up again by its id, as the old pointer may be dead. The update
        // goes on if it still plays this instance.
        if (!e || InstanceOf(e) != inst) return;
    }
    const bool wasFinished = inst->finished;
    Sequence_UpdateInstance(*inst, Sequence_FrameRate(), drawing);
    SequenceInstance_Evaluate(*inst, e, false);
    // True once, in the update that finishes the sequence. The instances live on without being
    // led, and the sounds stop while their emitters are kept.
    if (!wasFinished && inst->finished) {
        SequenceInstance_SetInstancesManaged(*inst, false);
        for (auto& [path, b] : inst->audioVoices) {
            if (b.voice >= 0) Audio_StopSound(b.voice);
            b.voice = -1;
        }
    }
    // Applied: the instances it placed keep what scripts do to them until the word is set again.
    inst->placementBits = 0;
}

void Sequence_BroadcastEvent(CRoom* room, int32_t type, int32_t subtype)
{
    if (!room) return;
    int event = -1;
    // Turns an object event's numbers into an index of kSequenceEventNames: type 3 with subtype 1
    // gives 4. Events without a match are not passed on.
    if (type == 3 && subtype >= 0 && subtype <= 2) event = 3 + subtype;   // step, step begin, step end
    else if (type == 7 && subtype == 75) event = 6;
    else if (type == 7 && subtype == 76) event = 7;
    if (event < 0) return;
    // A handler may add or destroy elements, so the ids are copied and each element is looked up
    // at its turn; one that has gone yields no instance.
    const std::vector<int32_t> ids = room->sequenceElementIds;
    for (int32_t id : ids) {
        std::shared_ptr<CSequenceInstance> inst = InstanceOf(Layer_FindElement(room, id));
        if (!inst || inst->paused || inst->finished) continue;
        if (Sequence_Get(inst->sequenceIndex)) CallEvent(event, *inst);
    }
}

namespace {

// Each message of each pending keyframe's first key, in order: an event-data map of its own, the
// room's sequences' Broadcast Message event, then the objects' (instances made by a handler
// during the pass do not receive the message). Like the asynchronous events they reach every
// instance also while a room change is pending: a message is not lost with the room.
void DispatchMessages(CRoom* room, const std::vector<SequencePendingEvent>& pending, const char* eventType)
{
    for (const SequencePendingEvent& p : pending) {
        const SequenceKey* key = p.keyframe ? p.keyframe->FirstChannel() : nullptr;
        if (!key) continue;
        const double element = p.elementId;
        const std::vector<std::optional<std::string>> texts = key->messages;   // handlers may change the key
        for (const std::optional<std::string>& m : texts) {
            EventData_Map = DsMap_CreateWithPairs(3, "event_type", 0.0, eventType, "element_id", element, nullptr,
                                                  "message", 0.0, m ? m->c_str() : nullptr);
            Sequence_BroadcastEvent(room, kEventType_Other, 76);
            if (room) {
                const int64_t stamp = Event_PassStamp();
                Pass_ForEachInstance(kEventType_Other, 76, stamp, [&](CInstance* i, CEvent*) {
                    PerformObjectEvent(i, i, i->objectIndex, kEventType_Other, 76);
                });
            }
            // Handlers read the map through this global, so it is destroyed after both passes, and
            // -1 marks that there is no event data.
            if (EventData_Map >= 0) DsMap_DestroyIndex(EventData_Map);
            EventData_Map = -1;
        }
    }
}

} // namespace

void Sequence_UpdateRoom(CRoom* room)
{
    if (!room) return;
    Sequence_ClearPending();
    const std::vector<int32_t> ids = room->sequenceElementIds;
    for (int32_t id : ids)
        if (CLayerElement* e = Layer_FindElement(room, id)) Sequence_UpdateElement(e, false);
    // Messages and moments wait until the listed elements have been updated, so a handler sees the
    // room's sequences at their new heads.
    DispatchMessages(room, Sequence_PendingMessages(), "sequence event");
    Sequence_DispatchMoments();
}

void SequenceEvents_DispatchSpriteMessages()
{
    DispatchMessages(Run_CurrentRoom, Sequence_TakeSpriteMessages(), "sprite event");
}

void SequenceManager_RunInstanceEvent(CSequenceInstance& inst, int32_t type, int32_t subtype)
{
    // Types 0, 1 and 12 become members 0, 1 and 2, and the three steps 3 to 5. Unlike the
    // broadcast it does not test for paused or finished, so releasing a paused element still runs
    // its event.
    int event = -1;
    if (type == 0 && subtype == 0) event = 0;
    else if (type == 1 && subtype == 0) event = 1;
    else if (type == 12 && subtype == 0) event = 2;
    else if (type == 3 && subtype >= 0 && subtype <= 2) event = 3 + subtype;
    if (event >= 0 && Sequence_Get(inst.sequenceIndex)) CallEvent(event, inst);
}

void SequenceInstance_ReleaseBoundInstances(CSequenceInstance& inst)
{
    // Destroy events run scripts: walk a copy of the ids and clear the table's entries first.
    std::vector<std::pair<int32_t, bool>> bound;
    for (auto& [path, b] : inst.boundInstances) {
        if (b.instanceId < 0) continue;
        bound.emplace_back(b.instanceId, b.owned);
        b.instanceId = -1;
    }
    for (const auto& [id, owned] : bound) {
        CInstance* i = Instance_FindById(id);
        if (!i) continue;
        // Mark and link go before the destruction, so a Destroy event finds the instance free. The
        // link is cleared if it still names this sequence, as another may have taken the instance
        // over. Instances that are not owned live on.
        i->flags &= ~uint32_t(INSTANCE_IN_SEQUENCE | 0x800000);
        if (i->sequenceInstance == inst.face.object) i->sequenceInstance = nullptr;
        if (owned) Command_Destroy(i);
    }
}

void SequenceManager_DestroyInstance(CSequenceInstance& inst)
{
    // Keeps the object alive while the destruction of bound instances runs scripts. If the table
    // does not hold this very object, its resources are released and no table entry is removed.
    const std::shared_ptr<CSequenceInstance> keep = SequenceInstance_Shared(inst.id);
    SequenceInstance_ReleaseBoundInstances(inst);
    SequenceInstance_ReleaseAudio(inst);
    if (keep.get() == &inst) SequenceInstance_Destroy(inst.id);
}

int32_t SequenceInstance_ElementId(CSequenceInstance& inst)
{
    CRoom* room = Run_CurrentRoom;
    if (!room) return inst.elementId = -1;
    auto plays = [&](const CLayerElement* e) {
        return e && e->type == kLayerElement_Sequence && e->sequenceInstanceId == inst.id;
    };
    // The remembered id is used if its element still plays this instance. Otherwise the current
    // room's layers are searched and the outcome is remembered, -1 if no element there plays it.
    if (inst.elementId >= 0 && plays(Layer_FindElement(room, inst.elementId))) return inst.elementId;
    for (CLayer* l = room->layerHead; l; l = l->next)
        for (CLayerElement* e = l->head; e; e = e->next)
            if (plays(e)) return inst.elementId = e->id;
    return inst.elementId = -1;
}

void SequenceManager_AddRoomSequenceLayer(CRoom* room, const std::vector<int32_t>& sequences)
{
    if (!room || sequences.empty()) return;
    CLayer* layer = Layer_Create(room, 0, "Sequence");
    if (!layer) return;
    Layer_NoteLoadedId(layer->id);
    for (int32_t index : sequences) {
        if (!Sequence_Exists(index)) continue;
        CLayerElement* e = Layer_NewSequenceElement();
        e->sequenceIndex = index;
        // No instance plays yet; Sequence_ActivateElement makes one. An index listed twice gives
        // two elements, and one that names no sequence is passed over.
        e->sequenceInstanceId = -1;
        Layer_AddElement(room, layer, e, false);
    }
}

// The field holds the position of a list, which is a count followed by that many 32-bit sequence
// indexes. Position 0 means there is no list and counts as success.
bool Sequence_LoadRoomSequences(CRoom* room, const DataBlock& block, uint64_t listField)
{
    uint32_t list = 0, count = 0;
    if (!block.U32(listField, &list)) return false;
    if (list == 0) return true;
    // Checked in 64 bits before the vector is sized, so a large count cannot wrap around. With the
    // list at 100 and a count of 3, the 12 bytes from 104 must lie in the block. The reads below
    // then stay in range, which is why their results are not tested.
    if (!block.U32(list, &count) || !block.Contains(uint64_t(list) + 4, uint64_t(count) * 4)) return false;
    std::vector<int32_t> sequences(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        block.U32(uint64_t(list) + 4 + 4ull * i, &index);
        sequences[i] = int32_t(index);
    }
    SequenceManager_AddRoomSequenceLayer(room, sequences);
    return true;
}
