// The SEQN chunk: one record per sequence, read strictly in order (settings, message keyframes,
// tracks with their tags, owned curves, sub-tracks and keyframes, event scripts, moment keyframes).
// Every read is bounded by the file: a record that runs past it, or a track of a kind no reader
// knows, stops the load with a message naming the sequence and what was damaged.
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Data/Data_Block.h"
#include "Files/Code/Script_Main.h"
#include "Files/Sequence/Sequence_Model.h"

#include <cstring>

namespace {

// Thrown by the readers below and caught in ReadEntryList and Sequence_ReadEmbedded. The text is a
// bare pointer, so it must outlive the unwinding; string literals do.
struct Damaged {
    const char* what;
};

// A reading position in the file; throws Damaged when a read leaves the file.
struct Cursor {
    // Held by reference: the block must outlive the cursor. Strings are copied out of it by Str.
    const DataBlock& block;
    // Byte offset from the start of the block, moved on only after a read has succeeded.
    uint64_t at;

    uint32_t U32(const char* what)
    {
        uint32_t v = 0;
        if (!block.U32(at, &v)) throw Damaged{what};
        at += 4;
        return v;
    }
    int32_t I32(const char* what) { return int32_t(U32(what)); }
    float F32(const char* what)
    {
        float v = 0;
        if (!block.F32(at, &v)) throw Damaged{what};
        at += 4;
        return v;
    }
    // A string reference: none for 0.
    std::optional<std::string> Str(const char* what)
    {
        const uint32_t ref = U32(what);
        if (ref == 0) return std::nullopt;
        const char* s = block.String(ref);
        if (!s) throw Damaged{what};
        return std::string(s);
    }
    // A negative count reads as an empty list. The limit is measured after the count itself: with
    // 40 bytes left a count of 10 passes and 11 throws, so a damaged count is caught before any
    // loop runs on it.
    int32_t Count(const char* what)
    {
        const int32_t n = I32(what);
        if (n < 0) return 0;
        // Every entry takes at least 4 bytes: a count larger than the rest of the file is damage.
        if (uint64_t(n) * 4 > block.size - at) throw Damaged{what};
        return n;
    }
};

// Message and moment keyframes: snapped onto the length when a hair below it, length always 0.
void ReadEventKeyframes(Cursor& c, KeyframeStore& store, float length, bool moments)
{
    const int32_t count = c.Count("event keyframes");
    for (int32_t k = 0; k < count; ++k) {
        Keyframe key;
        key.frame = c.F32("keyframe");
        // The stored length is read only to step past it.
        c.F32("keyframe");
        key.stretch = c.U32("keyframe") != 0;
        key.disabled = c.U32("keyframe") != 0;
        // With a length of 60, a frame of 59.9999 becomes 60 while 59.9 stays. The range search
        // compares the end of the sequence exactly, so a key a hair before it would not count as
        // lying on it.
        if (length - 0.0002f < key.frame && key.frame < length) key.frame = length;
        const int32_t channels = c.Count("keyframe channels");
        for (int32_t ch = 0; ch < channels; ++ch) {
            auto v = SequenceKey::Make(moments ? SEQ_TRACK_MOMENT : SEQ_TRACK_MESSAGE);
            v->channel = c.I32("channel");
            if (moments) {
                // The script name follows only when this word is positive; otherwise the next
                // channel starts here.
                if (c.I32("moment") > 0) v->text = c.Str("moment script");
            } else {
                const int32_t n = c.Count("messages");
                for (int32_t m = 0; m < n; ++m) v->messages.push_back(c.Str("message"));
            }
            key.channels[v->channel] = std::move(v);
        }
        // AddKeyframe refuses a second key on the same frame, so of two keys snapped onto the
        // length the first one read stays.
        store.AddKeyframe(std::move(key));
    }
}

// A curve record (the chunk's records start with the name) or one embedded in a track.
std::shared_ptr<AnimCurve> ReadCurve(Cursor& c, bool named)
{
    // Builds the curve top down, channel by channel and point by point, each point being six
    // floats. No samples are made here; AnimCurveChannel_Evaluate builds them when they are
    // needed.
    auto curve = std::make_shared<AnimCurve>();
    if (named) curve->name = c.Str("curve name");
    // This word is not kept, but it must be read to reach the channel count.
    c.U32("curve");
    const int32_t channels = c.Count("curve channels");
    for (int32_t i = 0; i < channels; ++i) {
        auto channel = std::make_shared<AnimCurveChannel>();
        AnimCurveChannel& ch = *channel;
        ch.name = c.Str("curve channel name");
        ch.type = c.I32("curve channel");
        ch.iterations = c.I32("curve channel");
        const int32_t points = c.Count("curve points");
        for (int32_t p = 0; p < points; ++p) {
            auto point = std::make_shared<AnimCurvePoint>();
            AnimCurvePoint& pt = *point;
            pt.x = c.F32("curve point");
            pt.value = c.F32("curve point");
            pt.inX = c.F32("curve point");
            pt.inY = c.F32("curve point");
            pt.outX = c.F32("curve point");
            pt.outY = c.F32("curve point");
            ch.points.push_back(std::move(point));
        }
        curve->channels.push_back(std::move(channel));
    }
    return curve;
}

// The first two characters are skipped unchecked and the rest must match exactly, case included. A
// missing or shorter name, or one not listed, gives SEQ_TRACK_NONE, which ReadTrack reports as
// damage.
int32_t KindOf(const std::optional<std::string>& name)
{
    static const struct {
        const char* text;
        int32_t kind;
    } kKinds[] = {{"RealTrack", SEQ_TRACK_REAL},           {"GraphicTrack", SEQ_TRACK_GRAPHIC},
                  {"InstanceTrack", SEQ_TRACK_INSTANCE},   {"ColourTrack", SEQ_TRACK_COLOUR},
                  {"SpriteFramesTrack", SEQ_TRACK_SPRITEFRAMES}, {"SequenceTrack", SEQ_TRACK_SEQUENCE},
                  {"AudioTrack", SEQ_TRACK_AUDIO},         {"TextTrack", SEQ_TRACK_TEXT},
                  {"GroupTrack", SEQ_TRACK_GROUP},         {"ClipMaskTrack", SEQ_TRACK_CLIPMASK},
                  {"ClipMask_Mask", SEQ_TRACK_CLIPMASK_MASK}, {"ClipMask_Subject", SEQ_TRACK_CLIPMASK_SUBJECT},
                  {"StringTrack", SEQ_TRACK_STRING},       {"BoolTrack", SEQ_TRACK_BOOL}};
    if (!name || name->size() < 2) return SEQ_TRACK_NONE;
    const char* rest = name->c_str() + 2;
    for (const auto& k : kKinds)
        if (std::strcmp(rest, k.text) == 0) return k.kind;
    return SEQ_TRACK_NONE;
}

// Reads one channel of a keyframe: its number, then the fields of the track's kind. Records carry
// no size, so each case must take exactly the words stored for it; one too many or too few shifts
// everything read afterwards.
std::shared_ptr<SequenceKey> ReadChannel(Cursor& c, int32_t kind)
{
    std::shared_ptr<SequenceKey> key = SequenceKey::Make(kind);
    SequenceKey& v = *key;
    v.channel = c.I32("channel");
    switch (kind) {
    case SEQ_TRACK_AUDIO:
        v.index = c.I32("audio key");
        v.emitterIndex = c.I32("audio key");
        v.playbackMode = c.I32("audio key");
        break;
    case SEQ_TRACK_REAL:
    case SEQ_TRACK_COLOUR: {
        if (kind == SEQ_TRACK_REAL) v.value = c.F32("real key");
        else v.colour = c.U32("colour key");
        // The flag comes before the index, but the curve it announces comes after. When both an
        // embedded curve and an index are present, SequenceKey::Curve picks the embedded one.
        const bool embedded = c.U32("curve flag") != 0;
        v.curveIndex = c.I32("curve index");
        if (embedded) v.embeddedCurve = ReadCurve(c, false);
        break;
    }
    case SEQ_TRACK_BOOL:
        // Only the low byte decides: 0x100 reads as false, 0x101 as true.
        v.flag = (c.U32("bool key") & 0xFF) != 0;
        break;
    case SEQ_TRACK_STRING:
        v.text = c.Str("string key");
        break;
    case SEQ_TRACK_TEXT: {
        v.text = c.Str("text key");
        v.flag = c.U32("text key") == 1;
        // Both alignments share one word, horizontal in the low byte and vertical above it: 0x0102
        // gives alignH 2 and alignV 1.
        const uint32_t align = c.U32("text key");
        v.alignH = int32_t(align & 0xFF);
        v.alignV = int32_t(align >> 8);
        v.index = c.I32("text key");
        break;
    }
    default:   // graphic, sequence, sprite frames, instance: one index
        v.index = c.I32("key");
        break;
    }
    return key;
}

// Reads a track and, by recursion, its sub-tracks. The counts of tags, resources and sub-tracks
// stand together ahead of the three lists, so all three must be read before the first list.
std::shared_ptr<SequenceTrack> ReadTrack(Cursor& c, int depth)
{
    // Top-level tracks have depth 0. The limit keeps damaged nesting from exhausting the stack.
    if (depth > 64) throw Damaged{"track nesting"};
    // Creation hands out the next track id, a parent's before those of its sub-tracks. Tag links
    // name tracks by these ids, so creating tracks in another order would make the links point
    // elsewhere.
    std::shared_ptr<SequenceTrack> track = SequenceTrack_Create(KindOf(c.Str("track kind")));
    if (!track) throw Damaged{"track kind"};
    track->name = c.Str("track name");
    track->subType = c.I32("track");
    track->traits = c.I32("track");
    track->appliesOnce = c.U32("track") != 0;
    const int32_t tags = c.Count("track tags");
    const int32_t resources = c.Count("track resources");
    const int32_t subTracks = c.Count("sub-tracks");
    for (int32_t t = 0; t < tags; ++t) {
        const int32_t kind = c.I32("tag");
        // Only a tag of kind 0 is followed by a second word, the id of the linked track. It is
        // read before the range check so that the cursor stays in step for ignored kinds too.
        const int32_t link = kind == 0 ? c.I32("tag") : 0;
        if (kind >= 0 && kind <= 2) track->tags[kind] = link;
    }
    for (int32_t r = 0; r < resources; ++r) {
        const std::optional<std::string> type = c.Str("owned resource");
        if (type && *type == "PFAnimCurve") {
            track->ownedCurves.push_back(ReadCurve(c, false));
            // The table gives the curve an id and shares it with the track; the track's destructor
            // takes it out again.
            AnimCurve_Add(track->ownedCurves.back());
        }
    }
    for (int32_t s = 0; s < subTracks; ++s) {
        // Inserting at the front reverses the file order: sub-tracks stored as A, B, C end up as
        // C, B, A.
        track->subTracks.insert(track->subTracks.begin(), ReadTrack(c, depth + 1));
        track->subTracks.front()->parent = track;
    }
    // For a track without keys the record ends here; no padding, interpolation or keyframe count
    // follows.
    if (!track->HasKeys()) return track;
    // Rounds the position up to a multiple of 4: 41 becomes 44, and 44 stays.
    c.at = (c.at + 3) & ~uint64_t(3);
    // A track linked to one loaded before it shares that track's keys: they go into the store at
    // the end of the link chain.
    KeyframeStore* store = track->EffectiveStore();
    // The chain may end at a track that holds no keys. The keys must still be read to get past
    // them, so they go into this track's own store.
    if (!store) store = &track->keyframes;
    if (track->kind == SEQ_TRACK_REAL || track->kind == SEQ_TRACK_COLOUR) track->interpolation = c.I32("interpolation");
    const int32_t keys = c.Count("keyframes");
    for (int32_t k = 0; k < keys; ++k) {
        Keyframe key;
        key.frame = c.F32("keyframe");
        key.length = c.F32("keyframe");
        key.stretch = c.U32("keyframe") != 0;
        key.disabled = c.U32("keyframe") != 0;
        const int32_t channels = c.Count("keyframe channels");
        for (int32_t ch = 0; ch < channels; ++ch) {
            std::shared_ptr<SequenceKey> v = ReadChannel(c, track->kind);
            // The number is copied first because v is moved from in the next statement. If a
            // channel number repeats, the later key replaces the earlier one.
            const int32_t number = v->channel;
            key.channels[number] = std::move(v);
        }
        // In a shared store, a frame that another track has already filled keeps its first key.
        store->AddKeyframe(std::move(key));
    }
    return track;
}

// A script wins over a built-in function of the same name; -1 when neither exists.
int32_t FunctionIdOf(const std::string& name)
{
    const int32_t script = Script_FindId(name.c_str());
    if (script >= 0) return script;
    int builtin = -1;
    return BuiltinTable_Find(name.c_str(), &builtin) ? builtin : -1;
}

// Fills s in file order. The length has to be known before the message and moment keyframes, which
// are snapped onto it. On damage s is left partly filled, and the caller has to drop it.
void ReadSequence(Cursor& c, CSequence* s)
{
    s->name = c.Str("name");
    s->loopmode = c.I32("settings");
    s->playbackSpeed = c.F32("settings");
    s->playbackSpeedType = c.I32("settings");
    s->length = c.F32("settings");
    s->xorigin = float(c.I32("settings"));
    s->yorigin = float(c.I32("settings"));
    s->volume = c.F32("settings");
    ReadEventKeyframes(c, s->messageEventKeyframes, s->length, false);
    const int32_t tracks = c.Count("tracks");
    // As with sub-tracks, the last track in the file comes first in memory.
    for (int32_t t = 0; t < tracks; ++t) s->tracks.insert(s->tracks.begin(), ReadTrack(c, 0));
    const int32_t events = c.Count("event scripts");
    for (int32_t e = 0; e < events; ++e) {
        const int32_t index = c.I32("event script");
        const std::optional<std::string> name = c.Str("event script");
        // Both words of the entry are already read, so skipping it leaves the cursor on the next
        // one.
        if (index < 0 || index >= kSequenceEventCount || !name || name->empty()) continue;
        const int32_t id = FunctionIdOf(*name);
        // A name that resolves to nothing leaves no entry. The ids wait here until
        // Sequence_Prepare copies them to the events.
        if (id >= 0) s->eventFunctions[index] = id;
    }
    ReadEventKeyframes(c, s->momentKeyframes, s->length, true);
}

// Walks a chunk's entry list (a word, a count, the record offsets), handing each record to `read`;
// damage anywhere stops the walk, names the record and runs `dropAll`.
template <class F>
bool ReadEntryList(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength, const char* tag, const char* noun,
                   F&& read, void (*dropAll)())
{
    Cursor c{block, chunkOffset};
    // Stays -1 until the first record, so damage in the list's own header is reported as number
    // -1, and damage in the third record as 2.
    int32_t i = -1;
    try {
        // The skipped word and the count take 8 bytes.
        if (chunkLength < 8) throw Damaged{"entry list"};
        c.U32("entry list");
        const int32_t count = c.Count("entry list");
        const uint64_t table = c.at;
        for (i = 0; i < count; ++i) {
            // Each offset is read through a cursor of its own, placed by index, so it does not
            // matter where the previous record ended.
            Cursor entry{block, table + 4 * uint64_t(i)};
            read(entry.U32("entry offset"));
        }
    } catch (const Damaged& d) {
        g_ErrorConsole.Output("%s chunk is damaged: %s %d, %s\n", tag, noun, int(i), d.what);
        dropAll();
        return false;
    }
    return true;
}

} // namespace

// The curves take slots 0 to N-1 in chunk order, whichever chunk came first; damage drops them all
// and leaves the sequences loaded already.
bool AnimCurve_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    // Curves are gathered here and reach the table only after the whole chunk has been walked, so
    // a damaged chunk never leaves half of its curves there.
    std::vector<std::shared_ptr<AnimCurve>> curves;
    const bool ok = ReadEntryList(
        block, chunkOffset, chunkLength, "ACRV", "curve",
        [&](uint32_t at) {
            // A curve entry must have a record, unlike a sequence entry, where offset 0 stands for
            // a default sequence.
            if (at == 0) throw Damaged{"entry offset"};
            Cursor record{block, at};
            curves.push_back(ReadCurve(record, true));
        },
        [] {});
    if (!ok) curves.clear();
    // Also called after damage, with an empty list: this takes the previous game data's curves out
    // while other curves keep a place in the table.
    AnimCurve_PlaceGameData(std::move(curves));
    return ok;
}

bool Sequence_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    // Only the sequences go; the curve chunk may already have been loaded, so its table must stay.
    Sequence_ClearSequences();
    return ReadEntryList(block, chunkOffset, chunkLength, "SEQN", "sequence", [&](uint32_t at) {
        // The table was just emptied and Sequence_Create takes the lowest free slot, so record i
        // becomes sequence i. An entry with offset 0 still creates one, or all later indices would
        // shift.
        CSequence* s = Sequence_Create();
        s->fromGameData = true;
        if (at == 0) return;
        Cursor record{block, at};
        ReadSequence(record, s);
    }, [] { Sequence_Clear(); });
}

// Turns what the load left as names and ids into callable events. It goes through the whole table,
// so it belongs after the sequences are loaded, and it skips empty slots.
bool Sequence_Prepare()
{
    for (int32_t i = 0; i < Sequence_Count(); ++i) {
        CSequence* s = Sequence_Get(i);
        if (!s) continue;
        for (const auto& [index, id] : s->eventFunctions) s->events[index] = id;
        for (const auto& k : s->momentKeyframes.keys) {
            if (k->channels.empty()) continue;
            // Only the key of the lowest channel number is resolved.
            SequenceKey& first = *k->channels.begin()->second;
            if (first.text) first.eventFunction = FunctionIdOf(*first.text);
            // With the text gone, a second call leaves the resolved function alone.
            first.text.reset();
        }
    }
    return true;
}

// The sequence never enters the sequence table; the returned pointer is its owner. On damage the
// partly read sequence is dropped and null is returned.
std::shared_ptr<CSequence> Sequence_ReadEmbedded(const DataBlock& block, uint64_t at)
{
    auto s = std::make_shared<CSequence>();
    s->fromGameData = true;
    try {
        Cursor record{block, at};
        ReadSequence(record, s.get());
    } catch (const Damaged& d) {
        g_ErrorConsole.Output("Sprite sequence is damaged: %s\n", d.what);
        return nullptr;
    }
    return s;
}
