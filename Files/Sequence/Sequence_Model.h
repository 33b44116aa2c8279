// Sequences: authored timeline animations of tracks holding keyframes over a play head in frames.
//
// A sequence carries its settings (loop mode, speed and its unit, length, origin, volume), two
// event stores (broadcast-message keyframes and moment keyframes that call a script), its tracks
// and the table of its event scripts. A track has a kind, its settings and tags, the curves it
// owns, its sub-tracks and, for kinds with keys, a keyframe store. Every store keeps its keyframes
// sorted by strictly ascending frame; a keyframe maps channel numbers to one value of the store's
// key kind. The loader builds this model from the game data; the playback (Sequence_Playback.h)
// moves heads over it and collects the event keyframes a head crosses.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KKObjectBase;

// The script struct a native object is currently seen as (made on first use by Sequence_Struct.h,
// forgotten when the collector frees it). Copies of the native start without one.
struct ScriptFace {
    KKObjectBase* object = nullptr;
    ScriptFace() = default;
    ScriptFace(const ScriptFace&) {}
    ScriptFace& operator=(const ScriptFace&) { return *this; }
};

// One counter orders every change of the sequence family: an object records the value it had when
// it last changed, so a cache built at stamp S is stale once any of its sources is newer than S.
uint32_t Sequence_NextStamp();     // the counter's value, then the counter advances
uint32_t Sequence_StampCounter();  // the counter's value

// An object's change stamp (when it, or anything below it, last changed) and check stamp (when it
// last took the newer stamps of the parts below it). A new object, and a copy, get a stamp of their
// own; assigning over an object is a change of it.
struct SequenceStamps {
    uint32_t change, check;
    SequenceStamps() : change(Sequence_NextStamp()), check(change) {}
    SequenceStamps(const SequenceStamps&) : SequenceStamps() {}
    SequenceStamps& operator=(const SequenceStamps&)
    {
        Touch();
        return *this;
    }
    void Touch() { change = Sequence_NextStamp(); }
    void Raise(uint32_t stamp) { change = stamp > change ? stamp : change; }
    // Whether the object changed after `stamp`; `refresh` (which raises the change stamp from the
    // parts below) runs at most once per value of the counter.
    template <class Refresh>
    bool ChangedSince(uint32_t stamp, Refresh&& refresh)
    {
        if (check < Sequence_StampCounter()) {
            refresh();
            check = Sequence_StampCounter();
        }
        return stamp < change;
    }
};

// The change-stamp operations each class of the family has: Touch marks the object changed now,
// ChangedSince asks whether it or a part below it changed after a stamp, RefreshChangeStamp raises
// its stamp to that of its parts that changed.
// Asking is not a change: the stamps of a const object may be refreshed.
#define SEQUENCE_STAMPED(...)                                                                       \
    mutable SequenceStamps stamps;                                                                  \
    void Touch() { stamps.Touch(); }                                                                \
    uint32_t ChangeStamp() const { return stamps.change; }                                          \
    bool ChangedSince(uint32_t stamp) const                                                         \
    {                                                                                               \
        return stamps.ChangedSince(stamp, [this] { RefreshChangeStamp(); });                        \
    }                                                                                               \
    void RefreshChangeStamp() const __VA_ARGS__

enum SequenceTrackKind : int32_t {
    SEQ_TRACK_NONE = 0,
    SEQ_TRACK_GRAPHIC = 1,
    SEQ_TRACK_AUDIO = 2,
    SEQ_TRACK_REAL = 3,
    SEQ_TRACK_COLOUR = 4,
    SEQ_TRACK_BOOL = 5,
    SEQ_TRACK_STRING = 6,
    SEQ_TRACK_SEQUENCE = 7,
    SEQ_TRACK_CLIPMASK = 8,
    SEQ_TRACK_CLIPMASK_MASK = 9,
    SEQ_TRACK_CLIPMASK_SUBJECT = 10,
    SEQ_TRACK_GROUP = 11,
    SEQ_TRACK_SPRITEFRAMES = 13,
    SEQ_TRACK_INSTANCE = 14,
    SEQ_TRACK_TEXT = 17,
    SEQ_TRACK_MESSAGE = 15,    // the key classes of the sequence's own event stores
    SEQ_TRACK_MOMENT = 16,
};
constexpr int32_t kSequenceEventCount = 7;
extern const char* const kSequenceEventNames[8];   // "event_create" ... "event_broadcast_message"

struct AnimCurvePoint {
    float x = 0, value = 0;
    float inX = 0, inY = 0, outX = 0, outY = 0;   // Bezier handles, offsets from the point
    ScriptFace face;
    SEQUENCE_STAMPED({})
};
struct AnimCurveChannel {
    std::optional<std::string> name;
    int32_t type = 0;         // 0 linear, 1 Catmull-Rom, 2 Bezier
    int32_t iterations = 16;
    std::vector<std::shared_ptr<AnimCurvePoint>> points;
    // The polyline the channel evaluates on, built from the points on first use; empty = not built
    // (a change to the type, iterations or the point list empties it; a change of the channel or
    // of a point after builtStamp rebuilds it).
    std::vector<std::pair<float, float>> samples;
    uint32_t builtStamp = 0;
    ScriptFace face;
    SEQUENCE_STAMPED(;)   // the newest stamp of its points
    bool NeedsRebuild() { return samples.empty() || ChangedSince(builtStamp); }
};
// Builds the samples by type: the points (linear), a centripetal Catmull-Rom spline or cubic Bezier
// segments; a spline of fewer than 2 points writes its message and builds nothing.
void AnimCurveChannel_Rebuild(AnimCurveChannel& channel);
// The value at a position clamped to [0, 1], interpolated linearly between the samples.
float AnimCurveChannel_Evaluate(AnimCurveChannel& channel, float x);
struct AnimCurve {
    int32_t id = -1;                      // slot of the curve table; -1 for a curve outside it
    std::optional<std::string> name;
    bool fromGameData = false;
    std::vector<std::shared_ptr<AnimCurveChannel>> channels;
    ScriptFace face;
    SEQUENCE_STAMPED(;)   // the newest stamp of its channels
};

// One channel value of a keyframe; which fields mean something depends on the store's kind.
struct SequenceKey {
    int32_t keyKind = SEQ_TRACK_NONE;   // the track kind whose key class this is (15 message, 16 moment)
    int32_t channel = 0;
    int32_t index = -1;                 // sprite, sound, sequence, image, object or font index
    int32_t emitterIndex = -1, playbackMode = 0;
    float value = 0;                    // real
    uint32_t colour = 0;                // colour
    bool flag = false;                  // bool value; text wrap
    int32_t curveIndex = -1;            // real and colour: a curve of the curve table
    std::shared_ptr<AnimCurve> embeddedCurve;
    std::optional<std::string> text;    // string and text values; a moment's script name
    int32_t alignH = 0, alignV = 0;
    std::vector<std::optional<std::string>> messages;   // message keys
    int32_t eventFunction = -1;         // a moment's bound function id
    ScriptFace face;
    SEQUENCE_STAMPED({})
    // The curve the key's value follows: its embedded curve, else the curve table's at its index
    // (null for none).
    AnimCurve* Curve() const;
    // A fresh key of a kind with that kind's empty values (colour white, image index 0).
    static std::shared_ptr<SequenceKey> Make(int32_t kind);
};

struct Keyframe {
    float frame = 0, length = 0;
    bool stretch = false, disabled = false;
    std::map<int32_t, std::shared_ptr<SequenceKey>> channels;
    ScriptFace face;
    SEQUENCE_STAMPED(;)   // the newest stamp of its keys and of the curves they follow
    const SequenceKey* FirstChannel() const
    {
        for (const auto& [number, key] : channels)
            if (key) return key.get();
        return nullptr;
    }
};

class KeyframeStore {
public:
    // Inserts in frame order; a keyframe at a frame the store holds already is refused.
    bool AddKeyframe(Keyframe key);
    int Count() const { return int(keys.size()); }
    const Keyframe& At(int i) const { return *keys[size_t(i)]; }

    // The keyframe active at a head position (end: the sequence length), or -1.
    int KeyAtPosition(float position, float end) const;
    // The effective length of keyframe i; a stretched one reaches the next keyframe (or the end).
    float KeyLength(int i, float end) const;
    // The keyframes in one interval of head travel, in the order of travel (first may exceed last).
    bool FindKeyframesBetween(float from, float to, int* first, int* last, float direction, bool inclusive,
                              float length) const;
    // Up to two ranges of keyframes the head crossed in one update, under the loop mode.
    bool FindKeyframesInRange(int32_t loopmode, float frameTime, float length, float previous, float current,
                              float direction, int first[2], int last[2], bool inclusive, bool wrapped) const;

    std::vector<std::shared_ptr<Keyframe>> keys;   // a change of the list itself Touches the store
    SEQUENCE_STAMPED(;)   // the newest stamp of its keyframes

private:
    float Span(int i) const;
};

struct SequenceTrack {
    int32_t trackId = 0;
    int32_t kind = SEQ_TRACK_NONE;
    std::optional<std::string> name;
    int32_t subType = 0, traits = 0;
    bool appliesOnce = false;           // a parameter sub-track applied once per node, then left alone
    std::map<int32_t, int32_t> tags;    // tag kind (0 link, 1 invisible, 2 disable) -> linked track id
    // The track the link named when first asked, kept alive by the link from then on (a linked
    // track dropped from every list still serves its keys). Not kept when it links back here.
    struct LinkCache {
        int32_t id = -1;
        std::shared_ptr<SequenceTrack> track;
    };
    mutable LinkCache linkCache;
    // Curves that came with the track, also entered in the curve table; a track that goes takes
    // them out of the table.
    std::vector<std::shared_ptr<AnimCurve>> ownedCurves;
    std::vector<std::shared_ptr<SequenceTrack>> subTracks;   // the last of the file first
    std::weak_ptr<SequenceTrack> parent;   // the track whose sub-track list holds this one
    int32_t interpolation = 0;          // real and colour tracks
    std::shared_ptr<SequenceTrack> mask, subject;   // clip-mask tracks
    KeyframeStore keyframes;
    ScriptFace face;
    SEQUENCE_STAMPED({})
    // Real and colour tracks: the polyline of each channel, rebuilt from the keyframes (and the
    // curves they follow) only when the store's stamps, the curve table or the sequence length say
    // it changed.
    struct Rows {
        std::vector<std::vector<std::pair<float, float>>> points;   // per channel, {frame, value}
        std::vector<bool> built;
        uint32_t storeStamp = 0;    // the store's change stamp the rows were built from
        uint32_t curveTable = 0;    // the curve table's stamp then
        float length = 0;           // the sequence length they were built for
        uint64_t rebuilds = 0;      // times a row was built
    };
    mutable Rows rows;
    SequenceTrack() = default;
    SequenceTrack(const SequenceTrack&) = delete;
    SequenceTrack& operator=(const SequenceTrack&) = delete;
    ~SequenceTrack();
    std::vector<double> OwnedCurveIds() const;
    bool HasKeys() const { return kind < SEQ_TRACK_CLIPMASK || kind > SEQ_TRACK_GROUP; }
    bool HasTag(int32_t tag) const { return tags.count(tag) != 0; }
    // The track the link tag names (when it exists), and the store of the last track of the chain.
    SequenceTrack* LinkedTrack() const;
    KeyframeStore* EffectiveStore();
    // The parameter kind derived from the name ("position" 14, "scale" 15, ..., others 0).
    void DeriveParameterKind();
};

// A new track of a kind with a fresh id, entered in the track-id map; null for a kind with no class.
std::shared_ptr<SequenceTrack> SequenceTrack_Create(int32_t kind);
SequenceTrack* SequenceTrack_FromId(int32_t id);   // null when no live track has the id
std::shared_ptr<SequenceTrack> SequenceTrack_Shared(int32_t id);

struct CSequence {
    int32_t id = 0;
    std::optional<std::string> name;
    int32_t loopmode = 0;
    float playbackSpeed = 30;
    int32_t playbackSpeedType = 0;
    float length = 0;
    float xorigin = 0, yorigin = 0;
    float volume = 1;
    bool fromGameData = false;
    KeyframeStore messageEventKeyframes;
    KeyframeStore momentKeyframes;
    std::vector<std::shared_ptr<SequenceTrack>> tracks;   // the last of the file first
    std::map<int32_t, int32_t> eventFunctions;            // event index -> function id
    int32_t events[8] = {-1, -1, -1, -1, -1, -1, -1, -1}; // bound by the prepare step
    ScriptFace face;
    SEQUENCE_STAMPED({})
};

// ---- The sequence and curve tables ----------------------------------------------------------------
CSequence* Sequence_Get(int32_t index);   // null outside the table or for an empty slot
std::shared_ptr<CSequence> Sequence_Shared(int32_t index);
bool Sequence_Exists(int32_t index);
const char* Sequence_GetName(int32_t index);
int32_t Sequence_Find(const char* name);
int32_t Sequence_Count();                 // slots of the table
CSequence* Sequence_Create();             // a new empty sequence in the first free slot
bool Sequence_Destroy(int32_t index);     // refused for sequences of the game data
void Sequence_Clear();                    // empties the sequence and curve tables
void Sequence_ClearSequences();

int32_t AnimCurve_Add(std::shared_ptr<AnimCurve> curve);   // first free slot; its index (also the curve's id)
AnimCurve* AnimCurve_Get(int32_t index);
std::shared_ptr<AnimCurve> AnimCurve_Shared(int32_t index);
int32_t AnimCurve_Count();
// Advances whenever a slot of the curve table changes, so keys that name curves by index notice.
uint32_t AnimCurve_TableStamp();
bool AnimCurve_Destroy(int32_t index);    // refused for curves of the game data
// Takes a curve out of the table (its slot empties) when the table holds it.
void AnimCurve_Remove(const AnimCurve* curve);
// Puts the curves of the data file's curve chunk in slots 0 to N-1 (replacing earlier curves of
// the game data); curves entered before them (those of tracks already loaded) move after them.
void AnimCurve_PlaceGameData(std::vector<std::shared_ptr<AnimCurve>> curves);

// The chunk loaders (damaged data is refused with a message naming what was damaged) and the
// prepare step that binds the event scripts and moment scripts named by text.
struct DataBlock;
bool Sequence_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
// A sequence record outside the table (a sprite's own sequence); null when it is damaged.
std::shared_ptr<CSequence> Sequence_ReadEmbedded(const DataBlock& block, uint64_t at);
bool AnimCurve_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool Sequence_Prepare();
