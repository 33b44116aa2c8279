/*
 * Reads the manifest's sequence and curve arrays into plain description structs, and writes such
 * structs out as the SEQN and ACRV chunks. Parsing appends each finished entry to the caller's
 * vector; the first list of the wrong type, or track without a kind, ends the whole parse with a
 * message in *error and leaves the earlier entries in place. Writing needs no JSON: it appends
 * fields through Writer in a fixed order, counts ahead of the items they count. Tracks nest, so
 * both their reader and their writer recurse.
 */
#include "tools/datafile/Datafile_Sequences.h"

#include "tools/datafile/Datafile_Writer.h"

#include <json-c/json.h>

namespace datafile {

namespace {

// The fallback stands in for a missing key, not for a bad value: a key present with JSON null
// reads as 0, because json-c converts null to 0.0.
double Number(json_object* o, const char* key, double fallback)
{
    json_object* v;
    return json_object_object_get_ex(o, key, &v) ? json_object_get_double(v) : fallback;
}
std::string Text(json_object* o, const char* key)
{
    json_object* v;
    return json_object_object_get_ex(o, key, &v) && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : "";
}
// json-c converts other types here: a non-zero number or a non-empty string, even "false", reads
// as true.
bool Flag(json_object* o, const char* key)
{
    json_object* v;
    return json_object_object_get_ex(o, key, &v) && json_object_get_boolean(v);
}
// The array under key, or null when absent; false when present and not an array.
bool Items(json_object* o, const char* key, json_object** out, std::string* error)
{
    *out = nullptr;
    // A missing key is no error: *out stays null and Len turns it into zero items. A key present
    // with JSON null fails the type test below.
    if (!json_object_object_get_ex(o, key, out)) return true;
    if (json_object_is_type(*out, json_type_array)) return true;
    *error = std::string("\"") + key + "\" of a sequence must be an array";
    return false;
}
size_t Len(json_object* a) { return a ? json_object_array_length(a) : 0; }

bool Track(json_object* o, SequenceTrackDesc* t, std::string* error)
{
    t->kind = Text(o, "kind");
    t->name = Text(o, "name");
    t->subType = int32_t(Number(o, "sub_type", 0));
    t->appliesOnce = Flag(o, "applies_once");
    t->link = int32_t(Number(o, "link", -1));
    // WriteTrack picks the type name and the key layout from the kind. The spelling is not checked
    // here: an unknown kind is written with the plain integer layout.
    if (t->kind.empty()) {
        *error = "a sequence track needs a \"kind\"";
        return false;
    }
    json_object *keys, *tracks;
    if (!Items(o, "keys", &keys, error) || !Items(o, "tracks", &tracks, error)) return false;
    for (size_t i = 0; i < Len(keys); ++i) {
        json_object* k = json_object_array_get_idx(keys, i);
        SequenceKeyDesc d;
        d.frame = float(Number(k, "frame", 0));
        d.length = float(Number(k, "length", 1));
        d.stretch = Flag(k, "stretch");
        d.disabled = Flag(k, "disabled");
        d.wrap = Flag(k, "wrap");
        d.align = int32_t(Number(k, "align", 0));
        json_object* v;
        // The JSON type of the value, not the track's kind, picks the field: "hi" goes to text,
        // [3, 4] to numbers, and 5 or true to number as 5 or 1. WriteTrack reads the field that
        // suits the kind, so a mismatched value leaves that field at its default.
        if (json_object_object_get_ex(k, "value", &v)) {
            if (json_object_is_type(v, json_type_string)) d.text = json_object_get_string(v);
            else if (json_object_is_type(v, json_type_array))
                for (size_t c = 0; c < json_object_array_length(v); ++c) d.numbers.push_back(json_object_get_double(json_object_array_get_idx(v, c)));
            else d.number = json_object_get_double(v);
        }
        t->keys.push_back(d);
    }
    for (size_t i = 0; i < Len(tracks); ++i) {
        SequenceTrackDesc sub;
        if (!Track(json_object_array_get_idx(tracks, i), &sub, error)) return false;
        t->tracks.push_back(std::move(sub));
    }
    return true;
}

// Both sorts of event key share one header and differ in their texts: messages write a count and
// that many strings, moments a 0 or 1 flag and at most one string.
void WriteEventKeys(Writer& w, const std::vector<SequenceEventKeyDesc>& keys, bool moments)
{
    w.U32(uint32_t(keys.size()));
    for (const SequenceEventKeyDesc& k : keys) {
        w.F32(k.frame);
        // These three words sit where WriteTrack puts a key's length, stretch and disabled flag;
        // event keys have no such fields, so the words are constant.
        w.F32(0);
        w.U32(0);
        w.U32(0);
        w.U32(1);   // one channel
        w.I32(0);
        if (moments) {
            w.I32(k.texts.empty() ? 0 : 1);
            if (!k.texts.empty()) w.Str(k.texts[0]);
        } else {
            w.U32(uint32_t(k.texts.size()));
            for (const std::string& t : k.texts) w.Str(t);
        }
    }
}

// The order is header and counts, link, nested tracks, then this track's own keys, so a child's
// whole record comes before its parent's keys. No offset to a child or key is stored, which makes
// the counts and this order the sole guide to the layout.
void WriteTrack(Writer& w, const SequenceTrackDesc& t)
{
    w.Str("KK" + t.kind);
    w.OptionalStr(t.name);
    w.I32(t.subType);   // parameter kind
    w.I32(0);   // traits
    w.U32(t.appliesOnce ? 1 : 0);
    w.U32(t.link >= 0 ? 1 : 0);   // tags
    w.U32(0);   // owned resources
    w.U32(uint32_t(t.tracks.size()));
    if (t.link >= 0) {
        w.I32(0);   // a link
        w.I32(t.link);
    }
    for (const SequenceTrackDesc& sub : t.tracks) WriteTrack(w, sub);
    const bool real = t.kind == "RealTrack" || t.kind == "ColourTrack";
    // Group tracks and every kind beginning with "ClipMask" end here without a key list, not even
    // a count; keys given for them in the manifest are dropped.
    if (t.kind == "GroupTrack" || t.kind.rfind("ClipMask", 0) == 0) return;
    w.Align(4);
    if (real) w.I32(1);   // linear interpolation
    w.U32(uint32_t(t.keys.size()));
    for (const SequenceKeyDesc& k : t.keys) {
        w.F32(k.frame);
        w.F32(k.length);
        w.U32(k.stretch);
        w.U32(k.disabled);
        // A real key with an array value writes one block per number: [3, 4] gives the count 2,
        // then channel 0 with 3 and channel 1 with 4. An empty array falls through to the single
        // channel below and writes number, which is still 0.
        if (t.kind == "RealTrack" && !k.numbers.empty()) {
            w.U32(uint32_t(k.numbers.size()));
            for (size_t c = 0; c < k.numbers.size(); ++c) {
                w.I32(int32_t(c));   // channel
                w.F32(float(k.numbers[c]));
                w.U32(0);
                w.I32(-1);
            }
            continue;
        }
        w.U32(1);
        w.I32(0);   // channel
        if (t.kind == "RealTrack") {
            w.F32(float(k.number));
            w.U32(0);
            w.I32(-1);
        } else if (t.kind == "ColourTrack") {
            // The conversion is unsigned because a colour with its top bit set, such as 4278190335
            // (0xFF0000FF), does not fit int32_t.
            w.U32(uint32_t(k.number));
            w.U32(0);
            w.I32(-1);
        } else if (t.kind == "StringTrack") {
            w.OptionalStr(k.text);
        } else if (t.kind == "AudioTrack") {
            w.I32(int32_t(k.number));
            w.I32(-1);
            w.I32(0);
        } else if (t.kind == "TextTrack") {
            w.OptionalStr(k.text);
            w.U32(k.wrap ? 1 : 0);
            w.U32(uint32_t(k.align));
            w.I32(-1);
        } else {
            w.I32(int32_t(k.number));
        }
    }
}

} // namespace

bool Sequences_Parse(json_object* array, std::vector<SequenceDesc>* out, std::string* error)
{
    if (!json_object_is_type(array, json_type_array)) {
        *error = "\"sequences\" must be an array";
        return false;
    }
    for (size_t i = 0; i < json_object_array_length(array); ++i) {
        json_object* o = json_object_array_get_idx(array, i);
        SequenceDesc s;
        s.name = Text(o, "name");
        s.loop = int32_t(Number(o, "loop", 0));
        // The fallbacks repeat the defaults in SequenceDesc and override them, so a changed
        // default has to be changed in both places.
        s.speed = float(Number(o, "speed", 30));
        s.speedType = int32_t(Number(o, "speed_type", 0));
        s.length = float(Number(o, "length", 0));
        s.volume = float(Number(o, "volume", 1));
        json_object *origin, *messages, *moments, *events, *tracks;
        if (!Items(o, "origin", &origin, error) || !Items(o, "messages", &messages, error) ||
            !Items(o, "moments", &moments, error) || !Items(o, "events", &events, error) || !Items(o, "tracks", &tracks, error))
            return false;
        // An origin of another length is passed over without an error and stays at 0, 0.
        if (Len(origin) == 2) {
            s.originX = json_object_get_int(json_object_array_get_idx(origin, 0));
            s.originY = json_object_get_int(json_object_array_get_idx(origin, 1));
        }
        for (size_t m = 0; m < Len(messages); ++m) {
            json_object* k = json_object_array_get_idx(messages, m);
            SequenceEventKeyDesc d;
            d.frame = float(Number(k, "frame", 0));
            json_object* texts;
            if (!Items(k, "texts", &texts, error)) return false;
            for (size_t t = 0; t < Len(texts); ++t) d.texts.push_back(json_object_get_string(json_object_array_get_idx(texts, t)));
            s.messages.push_back(d);
        }
        for (size_t m = 0; m < Len(moments); ++m) {
            json_object* k = json_object_array_get_idx(moments, m);
            SequenceEventKeyDesc d;
            d.frame = float(Number(k, "frame", 0));
            const std::string script = Text(k, "script");
            // A moment without a script keeps its key, and WriteEventKeys writes flag 0 for it.
            if (!script.empty()) d.texts.push_back(script);
            s.moments.push_back(d);
        }
        for (size_t e = 0; e < Len(events); ++e) {
            json_object* k = json_object_array_get_idx(events, e);
            s.events.emplace_back(int32_t(Number(k, "event", -1)), Text(k, "script"));
        }
        for (size_t t = 0; t < Len(tracks); ++t) {
            SequenceTrackDesc d;
            if (!Track(json_object_array_get_idx(tracks, t), &d, error)) return false;
            s.tracks.push_back(std::move(d));
        }
        out->push_back(std::move(s));
    }
    return true;
}

bool Curves_Parse(json_object* array, std::vector<CurveDesc>* out, std::string* error)
{
    if (!json_object_is_type(array, json_type_array)) {
        *error = "\"curves\" must be an array";
        return false;
    }
    for (size_t i = 0; i < json_object_array_length(array); ++i) {
        json_object* o = json_object_array_get_idx(array, i);
        CurveDesc c;
        c.name = Text(o, "name");
        json_object* channels;
        if (!Items(o, "channels", &channels, error)) return false;
        for (size_t k = 0; k < Len(channels); ++k) {
            json_object* ch = json_object_array_get_idx(channels, k);
            CurveChannelDesc d;
            d.name = Text(ch, "name");
            d.type = int32_t(Number(ch, "type", 0));
            d.iterations = int32_t(Number(ch, "iterations", 16));
            json_object* points;
            if (!Items(ch, "points", &points, error)) return false;
            for (size_t p = 0; p < Len(points); ++p) {
                json_object* pt = json_object_array_get_idx(points, p);
                // Each point is stored as exactly six floats because WriteACRV writes no length
                // per point. [1, 10] becomes 1, 10, 0, 0, 0, 0, and values past the sixth are
                // dropped.
                std::vector<float> values(6, 0.0f);
                for (size_t v = 0; v < 6 && v < Len(pt); ++v) values[v] = float(json_object_get_double(json_object_array_get_idx(pt, v)));
                d.points.push_back(values);
            }
            c.channels.push_back(std::move(d));
        }
        out->push_back(std::move(c));
    }
    return true;
}

void WriteACRV(Writer& w, const std::vector<CurveDesc>& curves)
{
    if (curves.empty()) return;
    const size_t start = w.BeginChunk("ACRV");
    w.U32(1);
    const size_t slots = w.List(curves.size());
    for (size_t i = 0; i < curves.size(); ++i) {
        // The slot takes the current output offset, so it must be set before the record's first
        // field is written.
        w.Slot(slots, i);
        w.OptionalStr(curves[i].name);
        w.U32(0);
        w.U32(uint32_t(curves[i].channels.size()));
        for (const CurveChannelDesc& ch : curves[i].channels) {
            w.OptionalStr(ch.name);
            w.I32(ch.type);
            w.I32(ch.iterations);
            w.U32(uint32_t(ch.points.size()));
            for (const std::vector<float>& p : ch.points)
                for (float v : p) w.F32(v);
        }
    }
    w.EndChunk(start);
}

void WriteSEQN(Writer& w, const std::vector<SequenceDesc>& sequences)
{
    // With no sequences the chunk is left out altogether, header included.
    if (sequences.empty()) return;
    const size_t start = w.BeginChunk("SEQN");
    w.U32(1);
    const size_t slots = w.List(sequences.size());
    for (size_t i = 0; i < sequences.size(); ++i) {
        w.Slot(slots, i);
        WriteSequenceRecord(w, sequences[i]);
    }
    w.EndChunk(start);
}

// Writes at the current position without a slot or alignment, so the caller records where the
// record starts. Messages come before the tracks and moments last, after the events, though both
// go through WriteEventKeys.
void WriteSequenceRecord(Writer& w, const SequenceDesc& s)
{
    {
        w.OptionalStr(s.name);
        w.I32(s.loop);
        w.F32(s.speed);
        w.I32(s.speedType);
        w.F32(s.length);
        w.I32(s.originX);
        w.I32(s.originY);
        w.F32(s.volume);
        WriteEventKeys(w, s.messages, false);
        w.U32(uint32_t(s.tracks.size()));
        for (const SequenceTrackDesc& t : s.tracks) WriteTrack(w, t);
        w.U32(uint32_t(s.events.size()));
        for (const auto& [index, script] : s.events) {
            w.I32(index);
            w.Str(script);
        }
        WriteEventKeys(w, s.moments, true);
    }
}

} // namespace datafile
