// The data-file builder's chunk writers (design note in the header).
#include "tools/datafile/Datafile_Builder.h"
#include "tools/datafile/Datafile_Writer.h"

#include "Files/Tags/Asset_Kinds.h"
#include "Scripts/Scripts_App.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace datafile {
namespace {

// ---- Chunk writers, in the order they appear in a file ----------------------------------------------
void WriteGEN8(Writer& w, const DataDesc& s)
{
    const HeaderDesc& h = s.header;
    const size_t c = w.BeginChunk("GEN8");
    w.U8(h.debuggerDisabled);
    w.U8(kBytecodeVersion);
    w.U16(kHeaderVersion);
    w.Str(h.fileName);                          // +4
    w.Str(h.configName);                        // +8
    // The larger of the header's own value and the one derived from the rooms is stored, so a
    // header value that lags behind the rooms has no effect.
    w.I32(std::max(h.lastInstanceId, RoomDesc_LastInstanceId(s.rooms)));   // +12
    w.I32(h.lastTileId);                        // +16
    w.I32(h.gameId);                            // +20
    // Sixteen bytes: the game id's four bytes, lowest first, repeated four times, each XORed with
    // its position. For id 0x01020304 the first five bytes are 04, 02, 00, 02, 00.
    for (int i = 0; i < 16; ++i) w.U8(uint8_t(h.gameId >> (8 * (i % 4))) ^ uint8_t(i));   // +24
    w.Str(h.gameName.empty() ? std::string("Game") : h.gameName);   // +40
    w.U32(kMajorVersion);                       // +44
    w.Zero(12);                                 // +48
    w.I32(h.windowWidth);                       // +60
    w.I32(h.windowHeight);                      // +64
    w.U32(h.windowFlags);                       // +68
    w.U32(0);                                   // +72
    w.Zero(16);                                 // +76
    w.U64(0);                                   // +92
    w.OptionalStr(h.displayName);               // +100
    w.U64(0);                                   // +104
    w.U64(kFeatureMask);                        // +112
    w.U32(0);                                   // +120
    w.U32(6502);                                // +124
    w.U32(uint32_t(s.roomOrder.size()));        // +128
    for (int32_t r : s.roomOrder) w.I32(r);
    // The fixed part ends at +132, so offsets from here on depend on the room count. With three
    // rooms the order ends at +144 and the frame rate lies at +184.
    w.Zero(40);
    w.F32(h.fps);
    w.EndChunk(c);
}

void WriteOPTN(Writer& w, const DataDesc& s)
{
    const OptionsDesc& o = s.options;
    const size_t c = w.BeginChunk("OPTN");
    w.I32(INT32_MIN);                           // the newer layout
    w.U32(2);
    w.U64(o.flags);
    w.U32(100);                                 // +16
    w.U32(o.windowColour);                      // +20
    w.Zero(12);
    w.U32(0);                                   // +36
    w.U32(0);                                   // +40
    w.Zero(8);
    w.U32(0);                                   // +52
    w.U32(255);                                 // +56
    w.U32(uint32_t(o.constants.size()));        // +60
    for (const auto& [name, value] : o.constants) {
        w.Str(name);
        w.Str(value);
    }
    w.EndChunk(c);
}

void WriteLANG(Writer& w, const DataDesc& s)
{
    const size_t c = w.BeginChunk("LANG");
    w.U32(1);
    w.U32(uint32_t(s.languages.size()));
    w.U32(uint32_t(s.languageKeys.size()));
    for (const std::string& k : s.languageKeys) w.Str(k);
    for (const LanguageDesc& l : s.languages) {
        w.Str(l.name);
        w.Str(l.region);
        // Each language writes exactly one word per key, so the rows keep equal length. With three
        // keys and two texts the third word is 0; texts beyond the key count are dropped.
        for (size_t k = 0; k < s.languageKeys.size(); ++k) k < l.texts.size() ? w.Str(l.texts[k]) : w.U32(0);
    }
    w.EndChunk(c);
}

void WriteSCPT(Writer& w, const DataDesc& s)
{
    const size_t c = w.BeginChunk("SCPT");
    // The list counts empty names too, so slot i is script i. The script numbers that
    // DataDesc_AddBytecode adds into bytecode words are positions in this same vector and would go
    // wrong if gaps were closed up.
    const size_t slots = w.List(s.scripts.size());
    for (size_t i = 0; i < s.scripts.size(); ++i) {
        if (s.scripts[i].name.empty()) continue;   // an empty slot
        w.Slot(slots, i);
        w.Str(s.scripts[i].name);
        // The top bit marks a constructor: code 5 is stored as 0x80000005. A negative code already
        // has that bit set and comes out unchanged.
        w.I32(s.scripts[i].constructor ? int32_t(uint32_t(s.scripts[i].code) | 0x80000000u) : s.scripts[i].code);
    }
    w.EndChunk(c);
}

void WriteGLOB(Writer& w, const DataDesc& s)
{
    const size_t c = w.BeginChunk("GLOB");
    w.U32(uint32_t(s.globalInit.size()));
    // These are positions in the code list, as DataDesc_AddApplication pushes them.
    for (int32_t id : s.globalInit) w.I32(id);
    w.EndChunk(c);
}

// A resource chunk: an entry list with one entry per present resource (an absent one leaves its
// slot 0), each starting with the resource's name; entry(resource) writes the rest.
template <class T, class F>
void WriteResourceChunk(Writer& w, const char* tag, const std::vector<T>& resources, F entry)
{
    const size_t c = w.BeginChunk(tag);
    // Sized by the whole vector rather than by the present resources, so a resource's slot number
    // equals its index.
    const size_t slots = w.List(resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        if (!resources[i].present) continue;
        w.Slot(slots, i);
        w.Str(resources[i].name);
        entry(resources[i]);
    }
    w.EndChunk(c);
}

// A background's field that names its texture-page entry: patched once TPAG is laid out.
struct EntryLink {
    // File offset of a word written as 0 for now. Sprite frames, skeleton pages, fonts and
    // embedded images queue their fields here as well.
    size_t field;
    // Index into textureEntries, which DataFile_Build replaces with that entry's file offset.
    int32_t entry;
};

void WriteBGND(Writer& w, const DataDesc& s, std::vector<EntryLink>* links)
{
    // Without backgrounds the chunk is left out altogether, not written with an empty list.
    if (s.backgrounds.empty()) return;
    WriteResourceChunk(w, "BGND", s.backgrounds, [&](const BackgroundDesc& b) {
        w.U32(b.transparent);
        w.U32(b.smooth);
        w.U32(b.preload);
        // Size() is the offset of the word about to be written, so the link must be queued
        // directly before the placeholder. A negative entry queues nothing and the word stays 0.
        if (b.textureEntry >= 0) links->push_back({w.Size(), b.textureEntry});
        w.U32(0);                               // +16 texture-page entry
        w.U32(b.hasTileset ? 2 : 1);            // +20 marker: 2 carries the tileset block
        if (!b.hasTileset) return;
        const TilesetDesc& t = b.tileset;
        // The first tile's list sets the frame count for the whole tileset; longer lists are cut
        // to it and shorter ones are filled up below.
        const size_t frameCount = t.frames.empty() ? 1 : t.frames[0].size();
        for (int32_t v : {t.tileWidth, t.tileHeight, t.horizontalSeparator, t.verticalSeparator, t.columns, int32_t(frameCount),
                          t.tileCount})
            w.I32(v);
        w.U32(0);                               // +52 not read
        w.U64(t.frameLength);
        for (int32_t tile = 0; tile < t.tileCount; ++tile) {
            const std::vector<uint32_t>* own = size_t(tile) < t.frames.size() ? &t.frames[size_t(tile)] : nullptr;
            // A missing frame falls back to the tile's own number, so a tile without animation
            // shows itself. With frames {{4, 5}} and three tiles the words are 4, 5, then 1, 1,
            // then 2, 2.
            for (size_t k = 0; k < frameCount; ++k) w.U32(own && k < own->size() ? (*own)[k] : uint32_t(tile));
        }
    });
}

// A skeleton sprite's block (format version 3): its page entries (patched once TPAG is laid out),
// the version, a word not used, the two texts' lengths and the page count, the JSON text and the
// atlas text directly after it, then one {width, height, 0} record per page.
void WriteSkeletonBlock(Writer& w, const DataDesc& s, const SkeletonDesc& k, std::vector<EntryLink>* links)
{
    w.U32(uint32_t(k.pages.size()));
    for (int32_t page : k.pages) {
        links->push_back({w.Size(), page});
        w.U32(0);
    }
    for (uint32_t v : {3u, 0u, uint32_t(k.json.size()), uint32_t(k.atlas.size()), uint32_t(k.pages.size())}) w.U32(v);
    w.Bytes(k.json.data(), k.json.size());
    // No padding goes between or after the texts, so the page records below can start off a 4-byte
    // boundary; WriteSPRT aligns once the block is done.
    w.Bytes(k.atlas.data(), k.atlas.size());
    for (int32_t page : k.pages) {
        // Each page must index an existing texture entry, because its size is read from the
        // description here, long before TPAG is written.
        const TextureEntryDesc& e = s.textureEntries[size_t(page)];
        for (int32_t v : {int32_t(e.width), int32_t(e.height), 0}) w.I32(v);
    }
}

// Versioned layout (version 3): type 0 (2 with a skeleton block in place of frames and masks),
// playback speed and type, the nine-slice block and the sprite's own sequence after the masks;
// frame entries are patched once TPAG is laid out.
void WriteSPRT(Writer& w, const DataDesc& s, std::vector<EntryLink>* links)
{
    if (s.sprites.empty()) return;
    WriteResourceChunk(w, "SPRT", s.sprites, [&](const SpriteDesc& d) {
        // The box goes out as left, right, bottom, top, unlike the left, top, right, bottom of the
        // nine-slice block. The -1 and 3 ahead of the type belong to the versioned layout.
        for (int32_t v : {d.width, d.height, d.bboxLeft, d.bboxRight, d.bboxBottom, d.bboxTop, int32_t(d.transparent),
                          int32_t(d.smooth), int32_t(d.preload), d.bboxMode, d.collisionKind, d.xOrigin, d.yOrigin, -1, 3,
                          d.skeleton ? 2 : 0})
            w.I32(v);
        w.F32(d.playbackSpeed);
        w.I32(d.playbackSpeedType);
        // Two offset words are reserved here, sequence first, although the nine-slice block is
        // written first further down. Each stays 0 when the sprite lacks that block.
        const size_t sequenceField = w.Size();
        w.U32(0);
        const size_t nineSliceField = w.Size();
        w.U32(0);
        if (d.skeleton) {
            WriteSkeletonBlock(w, s, *d.skeleton, links);
        } else {
            w.U32(uint32_t(d.frames.size()));
            for (int32_t f : d.frames) {
                // A frame without a page entry still takes its word, left 0, so the count above
                // holds and later frames keep their numbers.
                if (f >= 0) links->push_back({w.Size(), f});
                w.U32(0);
            }
            w.U32(uint32_t(d.masks.size()));
            for (const std::vector<uint8_t>& m : d.masks) w.Bytes(m.data(), m.size());
        }
        // Masks and skeleton texts can have any byte length; this puts the blocks that follow back
        // on a 4-byte boundary.
        w.Align(4);
        if (d.hasNineSlice) {
            w.Put32(nineSliceField, uint32_t(w.Size()));
            const NineSliceDesc& n = d.nineSlice;
            for (int32_t v : {n.left, n.top, n.right, n.bottom, int32_t(n.enabled)}) w.I32(v);
            for (int32_t m : n.tileModes) w.I32(m);
        }
        if (d.sequence) {
            // The offset names the version word, not the record behind it, so it has to be taken
            // before that word is written.
            w.Put32(sequenceField, uint32_t(w.Size()));
            w.U32(1);                           // the record's version word
            WriteSequenceRecord(w, *d.sequence);
        }
    });
}

void WriteTGIN(Writer& w, const DataDesc& s)
{
    if (s.textureGroups.empty()) return;
    const size_t c = w.BeginChunk("TGIN");
    w.I32(1);
    const size_t slots = w.List(s.textureGroups.size());
    for (size_t i = 0; i < s.textureGroups.size(); ++i) {
        const TextureGroupDesc& g = s.textureGroups[i];
        w.Slot(slots, i);
        w.Str(g.name);
        w.Str(g.directory);
        w.Str(g.extension);
        w.I32(g.loadType);
        const size_t lists = w.Size();
        // One offset word per list, filled in as each list is written; the third, for fonts, lies
        // at lists + 8. An empty list still gets an offset, to a count of 0.
        w.Zero(16);
        int k = 0;
        for (const std::vector<int32_t>* list : {&g.textures, &g.sprites, &g.fonts, &g.tilesets}) {
            w.Put32(lists + 4 * size_t(k++), uint32_t(w.Size()));
            w.U32(uint32_t(list->size()));
            for (int32_t v : *list) w.I32(v);
        }
    }
    w.EndChunk(c);
}

void WriteEMBI(Writer& w, const DataDesc& s, std::vector<EntryLink>* links)
{
    if (s.embeddedImages.empty()) return;
    const size_t c = w.BeginChunk("EMBI");
    w.I32(1);
    w.U32(uint32_t(s.embeddedImages.size()));
    for (const EmbeddedImageDesc& e : s.embeddedImages) {
        w.Str(e.name);
        // Queued without a check for a negative entry, unlike backgrounds and fonts. The range
        // test in DataFile_Build turns a negative index into a huge one and skips it, which leaves
        // the field 0.
        links->push_back({w.Size(), e.textureEntry});
        w.U32(0);
    }
    w.EndChunk(c);
}

// Packages, their files and functions; each record follows the list that points at it. The
// builder writes no package options.
void WriteEXTN(Writer& w, const DataDesc& s)
{
    if (s.extensions.empty()) return;
    const size_t c = w.BeginChunk("EXTN");
    const size_t packages = w.List(s.extensions.size());
    for (size_t i = 0; i < s.extensions.size(); ++i) {
        const ExtensionDesc& p = s.extensions[i];
        if (!p.present) continue;
        w.Slot(packages, i);
        w.Str(p.folder);
        w.Str(p.name);
        w.Str("");
        const size_t lists = w.Size();
        // Two offset words: the file list, which starts right behind them at lists + 8, and a
        // second list whose place is known only once the files and their functions are out.
        w.Zero(8);
        w.Put32(lists, uint32_t(w.Size()));
        const size_t files = w.List(p.files.size());
        for (size_t f = 0; f < p.files.size(); ++f) {
            const ExtensionFileDesc& file = p.files[f];
            w.Slot(files, f);
            w.Str(file.fileName);
            w.Str(file.finalName);
            w.Str(file.initName);
            w.I32(0);
            // The function list is the tail of the file's record, and the function records come
            // straight after it. The next file's record therefore starts behind all functions of
            // this one.
            const size_t functions = w.List(file.functions.size());
            for (size_t k = 0; k < file.functions.size(); ++k) {
                const ExtensionFunctionDesc& fn = file.functions[k];
                w.Slot(functions, k);
                w.Str(fn.name);
                w.I32(fn.id);
                w.I32(0);
                w.I32(fn.returnType);
                w.Str(fn.externalName);
                w.U32(uint32_t(fn.argumentKinds.size()));
                for (int32_t a : fn.argumentKinds) w.I32(a);
            }
        }
        // The second offset points at a list with a count of 0 instead of staying 0 itself.
        w.Put32(lists + 4, uint32_t(w.Size()));
        w.List(0);
    }
    w.EndChunk(c);
}

void WritePATH(Writer& w, const DataDesc& s)
{
    if (s.paths.empty()) return;
    WriteResourceChunk(w, "PATH", s.paths, [&](const PathDesc& p) {
        w.U32(p.smooth ? 1 : 0);
        w.U32(p.closed);
        w.U32(p.precision);
        w.U32(uint32_t(p.points.size()));
        for (const PathPointDesc& pt : p.points) {
            w.F32(pt.x);
            w.F32(pt.y);
            w.F32(pt.speed);
        }
    });
}

// An action list of one action whose +32 word is the code id (the readers read no other word);
// without a code id (negative) an empty list, which gives an event that runs no code.
void WriteActions(Writer& w, int32_t code)
{
    // Both forms begin with a count, so timelines and objects can point at either without a
    // special case.
    if (code < 0) {
        w.U32(0);
        return;
    }
    w.U32(1);
    // The single slot points just past itself. If it lies at 1000 it holds 1004, the action starts
    // there, and the code id ends up at 1036.
    w.U32(uint32_t(w.Size() + 4));
    w.Zero(32);
    w.I32(code);
}

void WriteTMLN(Writer& w, const DataDesc& s)
{
    if (s.timelines.empty()) return;
    WriteResourceChunk(w, "TMLN", s.timelines, [&](const TimeLineDesc& t) {
        // The runtime keeps moments sorted and searches them by time: sort them here.
        std::vector<MomentDesc> moments = t.moments;
        // The sort works on a copy, as the description is const, and being stable it keeps moments
        // with equal times in their given order.
        std::stable_sort(moments.begin(), moments.end(), [](const MomentDesc& a, const MomentDesc& b) { return a.time < b.time; });
        w.U32(uint32_t(moments.size()));
        const size_t table = w.Size();
        // The {time, offset} pairs are reserved in one block, since an action list's offset is
        // known only when it is written. Moment 2 has its time at table + 16 and its offset at
        // table + 20.
        w.Zero(8 * moments.size());
        for (size_t m = 0; m < moments.size(); ++m) {
            w.Put32(table + 8 * m, uint32_t(moments[m].time));
            w.Put32(table + 8 * m + 4, uint32_t(w.Size()));
            WriteActions(w, moments[m].code);
        }
    });
}

// Event-type lists written for every type up to the last one the runtime names (pre-create).
constexpr int32_t kEventTypes = 15;

void WriteOBJT(Writer& w, const DataDesc& s)
{
    if (s.objects.empty()) return;
    WriteResourceChunk(w, "OBJT", s.objects, [&](const ObjectDesc& o) {
        w.I32(o.sprite);
        w.U32(o.visible);
        w.U32(o.managed);
        w.U32(o.solid);
        w.I32(o.depth);
        w.U32(o.persistent);
        w.I32(o.parent);
        w.I32(o.mask);
        const ObjectPhysicsDesc& p = o.physics;
        w.U32(p.uses);
        w.U32(p.sensor);
        w.I32(p.shape);
        w.F32(p.density);
        w.F32(p.restitution);
        w.I32(p.group);
        w.F32(p.linearDamping);
        w.F32(p.angularDamping);
        // The vertex count sits in the middle of the physics fields, while the vertices themselves
        // follow the whole fixed block.
        w.I32(int32_t(p.vertices.size()));
        w.F32(p.friction);
        w.U32(p.awake);
        w.U32(p.kinematic);
        for (const auto& [x, y] : p.vertices) {
            w.F32(x);
            w.F32(y);
        }
        int32_t types = kEventTypes;
        // There are at least kEventTypes lists, more if an event has a higher type: one of type 17
        // gives 18 lists, numbered 0 to 17.
        for (const EventDesc& e : o.events) types = std::max(types, e.type + 1);
        const size_t typeSlots = w.List(size_t(types));
        for (int32_t k = 0; k < types; ++k) {
            w.Slot(typeSlots, size_t(k));
            size_t n = 0;
            // The list's length must be known before its slots are reserved, so events of this
            // type are counted in one pass and written in a second. A type without events gets a
            // list with a count of 0.
            for (const EventDesc& e : o.events) n += e.type == k;
            const size_t eventSlots = w.List(n);
            size_t slot = 0;
            for (const EventDesc& e : o.events) {
                if (e.type != k) continue;
                // The slot number counts matches only, so the events of one type fill their list
                // without gaps, in the order the object gives them.
                w.Slot(eventSlots, slot++);
                w.I32(e.subtype);
                WriteActions(w, e.code);
            }
        }
    });
}

// TAGS: version 1, every distinct tag text once, then one entry per asset.
void WriteTAGS(Writer& w, const DataDesc& s)
{
    if (s.tags.empty()) return;
    std::vector<std::string> texts;
    // A linear search keeps the texts in the order they first appear, which a set would lose.
    for (const AssetTagsDesc& a : s.tags)
        for (const std::string& t : a.tags)
            if (std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(t);
    const size_t c = w.BeginChunk("TAGS");
    w.U32(1);
    w.U32(uint32_t(texts.size()));
    for (const std::string& t : texts) w.Str(t);
    const size_t slots = w.List(s.tags.size());
    for (size_t i = 0; i < s.tags.size(); ++i) {
        const AssetTagsDesc& a = s.tags[i];
        w.Slot(slots, i);
        w.I32(Asset_Key(a.index, a.kind));
        w.U32(uint32_t(a.tags.size()));
        for (const std::string& t : a.tags) w.Str(t);
    }
    w.EndChunk(c);
}

// FONT: the entry fields, then the glyph offsets; the glyph records follow the entry, each 16
// bytes and its pairs, in ascending character order.
void WriteFONT(Writer& w, const DataDesc& s, std::vector<EntryLink>* links)
{
    if (s.fonts.empty()) return;
    WriteResourceChunk(w, "FONT", s.fonts, [&](const FontDesc& f) {
        w.Str(f.face);                          // +4
        w.F32(f.size);                          // +8
        w.U32(f.bold);
        w.U32(f.italic);
        // Three values share the word: the first character in the low 16 bits, the charset from
        // bit 16, and the antialias level plus one from bit 24, where 0 means a negative level.
        // First 32, charset 1 and level 3 give 0x04010020.
        w.U32(uint32_t(f.first) | uint32_t(f.charset) << 16 | uint32_t(f.antialias >= 0 ? f.antialias + 1 : 0) << 24);
        w.U32(f.last);                          // +24
        if (f.textureEntry >= 0) links->push_back({w.Size(), f.textureEntry});
        w.U32(0);                               // +28 texture-page entry
        w.F32(f.scaleX);
        w.F32(f.scaleY);
        w.I32(f.ascenderOffset);                // +40
        w.I32(f.ascender);
        std::vector<FontGlyphDesc> glyphs = f.glyphs;
        // Sorting a copy lets the description list its glyphs in any order, as a glyph table read
        // from a file may.
        std::stable_sort(glyphs.begin(), glyphs.end(), [](const FontGlyphDesc& a, const FontGlyphDesc& b) { return a.character < b.character; });
        const size_t slots = w.List(glyphs.size());   // +48
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const FontGlyphDesc& g = glyphs[i];
            w.Slot(slots, i);
            for (uint16_t v : {g.character, g.x, g.y, g.w, g.h}) w.U16(v);
            // Signed values pass through uint16_t with their bits unchanged, so an offset of -2 is
            // stored as 0xFFFE. The last of the three is the number of pairs that follow.
            for (int16_t v : {g.shift, g.offset, int16_t(g.kerning.size())}) w.U16(uint16_t(v));
            std::vector<std::pair<int16_t, int16_t>> pairs = g.kerning;
            // Ordered by character, compared as a signed 16-bit value, and by amount where
            // characters are equal.
            std::sort(pairs.begin(), pairs.end());
            for (const auto& [c, amount] : pairs) {
                w.U16(uint16_t(c));
                w.U16(uint16_t(amount));
            }
        }
    });
}

void WriteROOM(Writer& w, const DataDesc& s)
{
    // There is no early return here: the chunk is written, with an empty list, even when there are
    // no rooms.
    WriteResourceChunk(w, "ROOM", s.rooms, [&](const RoomDesc& r) { Room_WriteEntry(w, r); });
}

// Returns where each entry lies, for the fields that name one.
std::vector<size_t> WriteTPAG(Writer& w, const DataDesc& s)
{
    std::vector<size_t> at;
    const size_t c = w.BeginChunk("TPAG");
    const size_t slots = w.List(s.textureEntries.size());
    for (size_t i = 0; i < s.textureEntries.size(); ++i) {
        const TextureEntryDesc& e = s.textureEntries[i];
        w.Slot(slots, i);
        // Taken before the fields are written, so it is the same position the slot names. One is
        // pushed per entry, which keeps the result indexed like textureEntries.
        at.push_back(w.Size());
        for (uint16_t v : {e.x, e.y, e.width, e.height, e.targetX, e.targetY, e.targetWidth, e.targetHeight, e.originalWidth,
                           e.originalHeight})
            w.U16(v);
        w.U16(uint16_t(e.page));
        // Eleven 16-bit fields make 22 bytes, so without padding the next entry would start off a
        // 4-byte boundary.
        w.Align(4);
    }
    w.EndChunk(c);
    return at;
}

// Where each code entry's bytecode lands in the file, so that the chains can be laid first.
struct CodeLayout {
    size_t chunk = 0;                           // offset of the chunk's data
    std::vector<size_t> bytecode;               // per entry
    // A use's offset counts bytes from the start of its entry's bytecode; the result is an offset
    // in the whole file. An entry number out of range throws.
    size_t Address(const CodeWord& u) const { return bytecode.at(u.entry) + u.offset; }
};

CodeLayout LayOutCode(const Writer& w, const DataDesc& s)
{
    CodeLayout l;
    // Predicts where the chunk's data will start: the current size rounded up to 4, plus 8 bytes
    // for tag and length. At size 1001 that is 1004 + 8 = 1012. Nothing may be written between
    // this call and WriteCODE, or the addresses no longer hold.
    l.chunk = (w.Size() + 3) / 4 * 4 + 8;
    // A count, one slot per entry and one 20-byte record per entry come before the bytecode. With
    // the data at 1012 and three entries it starts at 1012 + 4 + 12 + 60 = 1088. A change to the
    // record in WriteCODE must be matched here.
    size_t at = l.chunk + 4 + 4 * s.code.size() + 20 * s.code.size();
    for (const CodeDesc& e : s.code) {
        // Entries lie back to back without padding. One without words takes no space and shares
        // its address with the next.
        l.bytecode.push_back(at);
        at += 4 * e.words.size();
    }
    return l;
}

// Occurrence chains: each use's word holds the distance to the next use (the last holds 0).
template <class Put>
void Chain(const std::vector<CodeWord>& uses, const CodeLayout& layout, Put put)
{
    std::vector<std::pair<size_t, CodeWord>> at;
    for (const CodeWord& u : uses) at.emplace_back(layout.Address(u), u);
    // Uses may come in any order, for instance after DataDesc_AddBytecode has joined several
    // parts, and are linked by address. Uses at 100, 140 and 120 store 20 at 100, 20 at 120 and 0
    // at 140.
    std::sort(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < at.size(); ++i) put(at[i].second, i + 1 < at.size() ? uint32_t(at[i + 1].first - at[i].first) : 0u);
}

void WriteCODE(Writer& w, const DataDesc& s, const CodeLayout& layout)
{
    std::vector<std::vector<uint32_t>> words;
    // The chains are patched into copies, so the description stays as it was and could be built
    // again.
    for (const CodeDesc& e : s.code) words.push_back(e.words);
    // Offsets are in bytes while the copies hold 32-bit words: offset 12 is word 3.
    auto word = [&](const CodeWord& u) -> uint32_t& { return words.at(u.entry).at(u.offset / 4); };
    // A function's use gives up its whole word to the distance.
    for (const FunctionDesc& f : s.functions) Chain(f.uses, layout, [&](const CodeWord& u, uint32_t d) { word(u) = d; });
    // A variable's use keeps its top four bits and stores the distance in the low 28. The word
    // 0xA0000000 with the next use 20 bytes on becomes 0xA0000014.
    for (const VariableDesc& v : s.variables)
        Chain(v.uses, layout, [&](const CodeWord& u, uint32_t d) { word(u) = (word(u) & 0xF0000000u) | (d & 0x0FFFFFFFu); });
    const size_t c = w.BeginChunk("CODE");
    const size_t slots = w.List(s.code.size());
    for (size_t i = 0; i < s.code.size(); ++i) {
        const CodeDesc& e = s.code[i];
        w.Slot(slots, i);
        const size_t entry = w.Size();
        w.Str(e.name);
        w.U32(uint32_t(4 * e.words.size()));
        w.U16(e.locals);
        w.U16(e.arguments);
        // The offset is relative to this field, which lies 12 bytes into the record. In a chunk
        // whose data starts at 1012 with three entries, the first record is at 1028 and its
        // bytecode at 1088, so the field holds 1088 - 1040 = 48.
        w.I32(int32_t(int64_t(layout.bytecode[i]) - int64_t(entry + 12)));
        w.U32(0);
    }
    // This must follow the entries' order without gaps, the way LayOutCode has added up their
    // addresses.
    for (const auto& ws : words)
        for (uint32_t v : ws) w.U32(v);
    // These words lie inside bytecode already written. WriteSTRG later overwrites them with the
    // text's index in STRG, not with its offset.
    for (const CodeStringDesc& t : s.codeStrings) w.StrIndex(layout.Address(t.at), t.text);
    w.EndChunk(c);
}

// The chain's start: the lowest use, less `before` (a variable chain names the word before its
// patched word); 0 without uses.
size_t FirstUse(const std::vector<CodeWord>& uses, const CodeLayout& layout, size_t before)
{
    size_t first = SIZE_MAX;
    for (const CodeWord& u : uses) first = std::min(first, layout.Address(u));
    // The test for no uses keeps the SIZE_MAX start value from being returned.
    return uses.empty() ? 0 : first - before;
}

void WriteVARI(Writer& w, const DataDesc& s, const CodeLayout& layout)
{
    const size_t c = w.BeginChunk("VARI");
    w.U32(s.globalVariables);
    w.U32(s.instanceVariables);
    w.U32(s.maxLocals);
    // No variable count is stored, unlike the counts in FUNC; the five-word records simply run to
    // the end of the chunk.
    for (const VariableDesc& v : s.variables) {
        const size_t first = FirstUse(v.uses, layout, 4);
        w.Str(v.name);
        w.I32(v.kind);
        w.I32(v.id);
        w.U32(uint32_t(v.uses.size()));
        w.U32(uint32_t(first));
    }
    w.EndChunk(c);
}

void WriteFUNC(Writer& w, const DataDesc& s, const CodeLayout& layout)
{
    const size_t c = w.BeginChunk("FUNC");
    w.U32(uint32_t(s.functions.size()));
    for (const FunctionDesc& f : s.functions) {
        // The chain starts at the patched word itself. For a first use at 1100 this stores 1100,
        // where WriteVARI would store 1096.
        const size_t first = FirstUse(f.uses, layout, 0);
        w.Str(f.name);
        w.U32(uint32_t(f.uses.size()));
        w.U32(uint32_t(first));
    }
    w.U32(uint32_t(s.locals.size()));
    for (const LocalsDesc& l : s.locals) {
        // The number of names comes before the code entry's name, and each name carries its own
        // index.
        w.U32(uint32_t(l.names.size()));
        w.Str(l.codeName);
        for (size_t i = 0; i < l.names.size(); ++i) {
            w.U32(uint32_t(i));
            w.Str(l.names[i]);
        }
    }
    w.EndChunk(c);
}

// Every string field written so far: one entry per distinct text, fields pointing at the text.
void WriteSTRG(Writer& w)
{
    std::map<std::string, size_t> index;
    // These point into the writer's fixup lists, so no string field may be added from here until
    // the lists are cleared at the end.
    std::vector<const std::string*> texts;
    // A text's index is its order of first appearance, with plain string fields before bytecode
    // words. emplace fails for a text already seen, so it is listed once.
    for (const auto* list : {&w.Fixups(), &w.IndexFixups()})
        for (const auto& f : *list)
            if (index.emplace(f.text, texts.size()).second) texts.push_back(&f.text);
    const size_t c = w.BeginChunk("STRG");
    const size_t slots = w.List(texts.size());
    std::vector<size_t> at(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        w.Slot(slots, i);
        w.U32(uint32_t(texts[i]->size()));
        // Fields point at the characters, past the length word, while the slot points at the
        // length. If a slot holds 2000, fields naming that text hold 2004.
        at[i] = w.Size();
        w.Bytes(texts[i]->data(), texts[i]->size());
        // The terminating zero is not part of the length stored above.
        w.U8(0);
        w.Align(4);
    }
    w.EndChunk(c);
    // Plain fields receive the text's file offset, bytecode words its index. Both lookups succeed,
    // since the map was filled from these same lists.
    for (const auto& f : w.Fixups()) w.Put32(f.at, uint32_t(at[index[f.text]]));
    for (const auto& f : w.IndexFixups()) w.Put32(f.at, uint32_t(index[f.text]));
    // String fields written after this point would never be patched, so chunks with strings have
    // to come before STRG.
    w.Fixups().clear();
    w.IndexFixups().clear();
}

void WriteTXTR(Writer& w, const DataDesc& s)
{
    const size_t c = w.BeginChunk("TXTR");
    const size_t slots = w.List(s.pages.size());
    // Images are written after all page records, so each record's offset field is remembered and
    // filled in the second loop.
    std::vector<size_t> dataField(s.pages.size());
    for (size_t i = 0; i < s.pages.size(); ++i) {
        const TexturePageDesc& p = s.pages[i];
        w.Slot(slots, i);
        w.U32(p.flags);
        w.U32(0);
        w.U32(uint32_t(p.image.size()));
        w.U32(p.width);
        w.U32(p.height);
        w.U32(0);
        dataField[i] = w.Size();
        w.U32(0);
    }
    for (size_t i = 0; i < s.pages.size(); ++i) {
        // A page without an image keeps 0 as both its size and its data offset.
        if (s.pages[i].image.empty()) continue;
        // Aligned before the offset is taken, so each image starts on a 16-byte boundary in the
        // file.
        w.Align(16);
        w.Put32(dataField[i], uint32_t(w.Size()));
        w.Bytes(s.pages[i].image.data(), s.pages[i].image.size());
    }
    w.EndChunk(c);
}

void WriteSOND(Writer& w, const DataDesc& s)
{
    if (s.sounds.empty()) return;
    WriteResourceChunk(w, "SOND", s.sounds, [&](const SoundDesc& d) {
        w.I32(d.kind);
        w.U32(0);
        w.Str(d.fileName);
        w.U32(0);
        w.F32(d.volume);
        w.U32(0);
        w.I32(d.group);
        w.I32(d.data);
    });
}

void WriteAGRP(Writer& w, const DataDesc& s)
{
    if (s.audioGroups.empty()) return;
    const size_t c = w.BeginChunk("AGRP");
    const size_t slots = w.List(s.audioGroups.size());
    for (size_t i = 0; i < s.audioGroups.size(); ++i) {
        w.Slot(slots, i);
        // An audio group's record is nothing but its name.
        w.Str(s.audioGroups[i]);
    }
    w.EndChunk(c);
}

// AUDO: an entry list of {u32 length, bytes}, each entry 4-byte aligned.
void WriteAUDO(Writer& w, const std::vector<std::vector<uint8_t>>& data)
{
    if (data.empty()) return;
    const size_t c = w.BeginChunk("AUDO");
    const size_t slots = w.List(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        // The alignment comes before the slot is set; otherwise the slot would name the padding
        // instead of the length word.
        w.Align(4);
        w.Slot(slots, i);
        w.U32(uint32_t(data[i].size()));
        w.Bytes(data[i].data(), data[i].size());
    }
    w.EndChunk(c);
}

void WriteExtra(Writer& w, const ChunkDesc& chunk)
{
    // The bytes go out untouched, so file offsets inside them must already be right for the place
    // where the chunk lands. The padding added here is not part of the chunk's length.
    w.Align(4);
    w.U32(Tag(chunk.tag));
    w.U32(uint32_t(chunk.data.size()));
    w.Bytes(chunk.data.data(), chunk.data.size());
}

void Finish(Writer& w)
{
    // The length at offset 4 leaves out the 8 bytes of tag and length: a file of 1000 bytes stores
    // 992.
    w.Put32(4, uint32_t(w.Size() - 8));
}
} // namespace

std::vector<uint8_t> DataFile_Build(const DataDesc& desc)
{
    Writer w;
    w.U32(Tag("FORM"));
    // Placeholder for the length that Finish fills in when the size is known.
    w.U32(0);
    std::vector<EntryLink> links;
    WriteGEN8(w, desc);
    WriteOPTN(w, desc);
    WriteLANG(w, desc);
    WriteEXTN(w, desc);
    WriteSPRT(w, desc, &links);
    WriteBGND(w, desc, &links);
    WritePATH(w, desc);
    WriteSCPT(w, desc);
    WriteGLOB(w, desc);
    WriteTMLN(w, desc);
    WriteOBJT(w, desc);
    WriteACRV(w, desc.curves);
    WriteSEQN(w, desc.sequences);
    WriteTAGS(w, desc);
    WriteSHDR(w, desc.shaders);
    WriteFEDS(w, desc.effects);
    WriteROOM(w, desc);
    WriteFONT(w, desc, &links);
    WriteSOND(w, desc);
    WriteAGRP(w, desc);
    WriteAUDO(w, desc.audioData);
    WriteTGIN(w, desc);
    WriteEMBI(w, desc, &links);
    for (const ChunkDesc& c : desc.extraChunks) WriteExtra(w, c);
    // TPAG comes after the chunks that queue links, so at this point all the fields to patch exist
    // and one pass settles them.
    const std::vector<size_t> entries = WriteTPAG(w, desc);
    // An index outside the entries, negative ones included, is passed over and its field stays 0.
    for (const EntryLink& l : links)
        if (size_t(l.entry) < entries.size()) w.Put32(l.field, uint32_t(entries[size_t(l.entry)]));
    // Computed only now because it starts from the current file size, and directly before
    // WriteCODE, which must begin exactly there.
    const CodeLayout layout = LayOutCode(w, desc);
    WriteCODE(w, desc, layout);
    WriteVARI(w, desc, layout);
    WriteFUNC(w, desc, layout);
    // Has to follow the last chunk that writes string fields; TXTR has none and can come after it.
    WriteSTRG(w);
    WriteTXTR(w, desc);
    Finish(w);
    return std::move(w.Out());
}

std::vector<uint8_t> DataFile_AudioGroupFile(const std::vector<std::vector<uint8_t>>& data)
{
    Writer w;
    w.U32(Tag("FORM"));
    w.U32(0);
    // With no data no chunk is written, and the file is just the 8-byte header with a length of 0.
    WriteAUDO(w, data);
    Finish(w);
    return std::move(w.Out());
}

std::vector<uint8_t> DataFile_Container(const std::vector<ChunkDesc>& chunks)
{
    Writer w;
    w.U32(Tag("FORM"));
    w.U32(0);
    for (const ChunkDesc& c : chunks) WriteExtra(w, c);
    Finish(w);
    return std::move(w.Out());
}

namespace {
// Overwrites four existing bytes in the machine's own byte order; the vector is not grown, so
// callers size it first.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
} // namespace

// DBGI: the entry count, per entry its record's index (-1: none), the record count, the records'
// offsets; SCPT: the entry count and per entry the offset of a word that holds its text's offset;
// TEXT: the line records, the text words and the texts, each text once however many entries use it.
std::vector<uint8_t> DataFile_BuildDebugSide(const DebugSideDesc& side)
{
    int32_t n = 0;
    // The tables cover indices 0 to the highest one used. Codes 0 and 3 give n = 4, with 1 and 2
    // as gaps.
    for (const DebugSideDesc::Code& c : side.codes) n = std::max(n, c.index + 1);
    const size_t dbgiSize = 8 + 8 * size_t(n), scptSize = 4 + 4 * size_t(n);
    // The records need absolute file offsets before the container exists, so its headers are added
    // up here. For n = 2 that is 8 + 8 + 24 + 8 + 12 + 8 = 68. It holds because both tables are
    // multiples of 4 bytes long, so WriteExtra adds no padding.
    const size_t blobStart = 8 + 8 + dbgiSize + 8 + scptSize + 8;   // FORM, DBGI, SCPT, then the records
    std::vector<uint8_t> dbgi(dbgiSize, 0), scpt(scptSize, 0), blob;
    PutU32(dbgi, 0, uint32_t(n));
    // The record count sits behind the n index words; it equals n because gaps keep a record slot
    // too.
    PutU32(dbgi, 4 + 4 * size_t(n), uint32_t(n));
    PutU32(scpt, 0, uint32_t(n));
    // Entries start out as "none"; the loop over the codes below overwrites those that have lines.
    // Gaps also keep 0 as their offsets in both tables.
    for (int32_t i = 0; i < n; ++i) PutU32(dbgi, 4 + 4 * size_t(i), uint32_t(-1));
    std::vector<size_t> textAt(side.texts.size());
    for (size_t t = 0; t < side.texts.size(); ++t) {
        // Relative to the start of the TEXT data; blobStart is added when the offset is stored.
        textAt[t] = blob.size();
        blob.insert(blob.end(), side.texts[t].begin(), side.texts[t].end());
        blob.push_back(0);
        while (blob.size() % 4) blob.push_back(0);
    }
    for (const DebugSideDesc::Code& c : side.codes) {
        const size_t lines = blob.size();
        blob.resize(lines + 4 + 8 * c.lines.size());
        // The count is in words, two per line record: three lines store 6.
        PutU32(blob, lines, uint32_t(2 * c.lines.size()));
        for (size_t k = 0; k < c.lines.size(); ++k) {
            PutU32(blob, lines + 4 + 8 * k, uint32_t(c.lines[k].first));
            PutU32(blob, lines + 8 + 8 * k, uint32_t(c.lines[k].second));
        }
        const size_t record = blob.size();
        blob.resize(record + 4);
        // SCPT does not name the text directly but this word, which in turn holds the text's
        // offset. A text index out of range throws.
        PutU32(blob, record, uint32_t(blobStart + textAt.at(size_t(c.text))));
        // Record and entry numbers are the same, so the index word simply repeats the entry's own
        // number.
        PutU32(dbgi, 4 + 4 * size_t(c.index), uint32_t(c.index));
        PutU32(dbgi, 8 + 4 * size_t(n) + 4 * size_t(c.index), uint32_t(blobStart + lines));
        PutU32(scpt, 4 + 4 * size_t(c.index), uint32_t(blobStart + record));
    }
    return DataFile_Container({{"DBGI", dbgi}, {"SCPT", scpt}, {"TEXT", blob}});
}

std::vector<uint8_t> DataFile_DebugSideFile(const DataDesc& desc)
{
    DebugSideDesc side;
    // The code-point position where each line of the source starts (line 1 at 0).
    std::vector<int32_t> lineStart{0, 0};
    int32_t points = 0;
    for (unsigned char c : desc.debugSource) {
        if ((c & 0xC0) == 0x80) continue;   // a continuation byte adds no code point
        ++points;
        if (c == '\n') lineStart.push_back(points);
    }
    for (size_t i = 0; i < desc.code.size(); ++i) {
        // Entries without line records are left out, and DBGI shows them as having none.
        if (desc.code[i].lines.empty()) continue;
        DebugSideDesc::Code c{int32_t(i), 0, {}};
        for (const auto& [offset, line] : desc.code[i].lines) {
            // A line past the end of the source maps to the end position instead of failing.
            const int32_t at = line < lineStart.size() ? lineStart[line] : points;
            c.lines.emplace_back(int32_t(offset), at);
        }
        side.codes.push_back(std::move(c));
    }
    // Without any line records the result is an empty vector, not a container with empty tables.
    if (side.codes.empty()) return {};
    side.texts.push_back(desc.debugSource);
    return DataFile_BuildDebugSide(side);
}

void DataDesc_AddBytecode(DataDesc* desc, const BytecodeDesc& b)
{
    // Both bases are taken before anything is appended; they are what the part's own numbers,
    // which start at 0, must be raised by.
    const uint32_t base = uint32_t(desc->code.size());
    const uint32_t scriptBase = uint32_t(desc->scripts.size());
    auto shift = [base](std::vector<CodeWord> uses) {
        // Only the entry number moves; the byte offset inside the entry stays valid.
        for (CodeWord& u : uses) u.entry += base;
        return uses;
    };
    for (const CodeDesc& e : b.code) {
        desc->code.push_back(e);
        desc->maxLocals = std::max(desc->maxLocals, uint32_t(e.locals));
    }
    // These bytecode words hold script numbers of this part. With 10 scripts already present, a
    // word holding 2 becomes 12. The code must have been appended first, since the words are
    // changed in the description.
    for (const CodeWord& u : b.scriptUses) desc->code.at(base + u.entry).words.at(u.offset / 4) += scriptBase;
    // A negative code names no entry and must not be shifted into a valid one.
    for (const ScriptDesc& sc : b.scripts) desc->scripts.push_back({sc.name, sc.code < 0 ? sc.code : sc.code + int32_t(base), sc.constructor});
    for (const FunctionDesc& f : b.functions) {
        // Functions are matched by name, so uses from several parts end up in one record and one
        // chain. Their order does not matter, as Chain sorts by address.
        auto it = std::find_if(desc->functions.begin(), desc->functions.end(), [&](const FunctionDesc& g) { return g.name == f.name; });
        const std::vector<CodeWord> uses = shift(f.uses);
        if (it == desc->functions.end()) desc->functions.push_back({f.name, uses});
        else it->uses.insert(it->uses.end(), uses.begin(), uses.end());
    }
    for (const VariableDesc& v : b.variables) {
        // Matched by name alone: the kind and id come from the first part that names the variable,
        // and a later id is ignored.
        auto it = std::find_if(desc->variables.begin(), desc->variables.end(), [&](const VariableDesc& g) { return g.name == v.name; });
        const std::vector<CodeWord> uses = shift(v.uses);
        if (it == desc->variables.end()) {
            desc->variables.push_back({v.name, v.kind, v.id, uses});
            continue;
        }
        it->uses.insert(it->uses.end(), uses.begin(), uses.end());
        if (v.kind == -5) it->kind = v.kind;   // a global's record once any part uses it as one
    }
    // These records name their code entry by text, not by number, so they need no shift.
    desc->locals.insert(desc->locals.end(), b.locals.begin(), b.locals.end());
    for (const CodeStringDesc& t : b.strings) desc->codeStrings.push_back({{t.at.entry + base, t.at.offset}, t.text});
    // Globals add up across parts, whereas for instance variables the largest part decides.
    desc->globalVariables += b.globalVariables;
    desc->instanceVariables = std::max(desc->instanceVariables, b.instanceVariables);
    // One source text is kept, so the last part that has one replaces any earlier text.
    if (!b.source.empty()) desc->debugSource = b.source;
}

void DataDesc_AddApplication(DataDesc* desc)
{
    const AppEntryInfo* entries = App_Entries();
    // Entry i becomes code number base + i, so the loop must push exactly one code entry per
    // round. With 40 entries present, the third gets number 42.
    const int32_t base = int32_t(desc->code.size());
    for (int i = 0; i < kAppEntryCount; ++i) {
        const AppEntryInfo& e = entries[i];
        // The entry has a name but no words: it takes a number in the code list and no space in
        // the bytecode.
        desc->code.push_back(CodeDesc{e.symbol, {}, 0, 0});
        if (e.kind == AppEntryKind::Script) desc->scripts.push_back(ScriptDesc{e.script, base + i});
        if (e.kind == AppEntryKind::GlobalInit) desc->globalInit.push_back(base + i);
    }
}

bool DataDesc_ReadGlyphTable(const std::string& path, std::vector<FontGlyphDesc>* glyphs, std::string* image, std::string* error)
{
    std::ifstream in(path);
    // The comma expression sets the message and then yields false as the return value.
    if (!in) return *error = "cannot read the glyph table " + path, false;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // Drops everything from a '#' on; without one, find returns npos and the whole line is
        // kept. A file name containing '#' would be cut as well.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "image") {
            // The name is read as one word, so it cannot contain spaces, and a later image line
            // replaces an earlier one.
            if (!(words >> *image)) return *error = path + ":" + std::to_string(n) + ": \"image\" needs a file", false;
            continue;
        }
        int v[7];
        // An unknown keyword and a glyph line with fewer than seven numbers end in the same error.
        // Glyphs read before it stay in the output vector.
        if (key != "glyph" || !(words >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6]))
            return *error = path + ":" + std::to_string(n) + ": expected \"glyph <code> <x> <y> <w> <h> <shift> <offset>\"", false;
        glyphs->push_back({uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3]), uint16_t(v[4]), int16_t(v[5]), int16_t(v[6]), {}});
    }
    return true;
}

bool DataFile_ReadBytes(const std::string& path, std::vector<uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Stream-buffer iterators take the bytes as they are, whitespace included, and assign replaces
    // what the vector held. If the file cannot be opened, the vector is left alone.
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool DataFile_WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If the file could not be opened the stream is already in a failed state, the write does
    // nothing, and the function returns false.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace datafile
