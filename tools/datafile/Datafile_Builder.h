// The data-file builder: writes game data files in exactly the layouts the runtime's loader reads.
//
// A DataDesc describes a file's content; DataFile_Build lays it out. Every file has one header
// version and one bytecode version (the constants below): major version 2 (the current
// generation), bytecode version 17 (the newer FUNC, VARI and CODE layouts), every header field up
// to the frame rate written, the feature mask explicit, and the OPTN chunk in its newer layout
// with explicit flag bits (sandbox-off bit 28 clear unless asked for).
//
// Strings are collected while the chunks are written and placed in one STRG chunk; string fields
// point at the text, 4 bytes past each STRG entry's start. Each chunk has a writer function of its
// own (Datafile_Builder.cpp), so a chunk added later is one more function and one line in the
// chunk order. The resource chunks (EXTN, SPRT, BGND, PATH, TMLN, OBJT, TAGS, SHDR, FEDS, TGIN, EMBI) are written only when the
// description has resources of that kind; fields that point at other parts of the file (a
// background's texture-page entry) are filled in once those parts are laid out.
#pragma once

#include "tools/datafile/Datafile_Rooms.h"
#include "tools/datafile/Datafile_Sequences.h"
#include "tools/datafile/Datafile_Shaders.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

constexpr uint8_t kBytecodeVersion = 17;
constexpr uint16_t kHeaderVersion = 3072;       // at +2 of the header chunk
constexpr uint32_t kMajorVersion = 2;
constexpr uint64_t kFeatureMask = (1ull << 2) | (1ull << 57);   // gamepads; collision pairs
// OPTN flag bits the builder sets unless the manifest gives its own: show cursor (4), Alt+Enter (9),
// array copy on write (29). Bit 28 (sandbox off) stays clear.
constexpr uint32_t kDefaultOptionFlags = (1u << 4) | (1u << 9) | (1u << 29);

struct HeaderDesc {
    std::string gameName = "Game";              // names the save area: never empty
    std::string displayName;                    // "" writes none ("Made with Playforge")
    std::string fileName = "data";
    std::string configName = "Default";
    uint8_t debuggerDisabled = 1;
    int32_t gameId = 0;
    int32_t lastInstanceId = 100000;
    int32_t lastTileId = 10000000;
    int32_t windowWidth = 800, windowHeight = 480;
    uint32_t windowFlags = 0x20;                // show the cursor
    float fps = 60;
};

struct OptionsDesc {
    uint32_t flags = kDefaultOptionFlags;
    uint32_t windowColour = 0xFFFFFF;
    std::vector<std::pair<std::string, std::string>> constants;   // name, value
};

struct LanguageDesc {
    std::string name, region;
    std::vector<std::string> texts;             // one per key
};

struct ScriptDesc {
    std::string name;                           // "" leaves the slot empty
    int32_t code = -1;                          // code id
    bool constructor = false;                   // the code index carries the constructor mark
};

// A code entry; `words` is its bytecode (empty for a compiled entry).
struct CodeDesc {
    std::string name;
    std::vector<uint32_t> words;
    uint16_t locals = 0, arguments = 0;
    // {byte offset of an instruction, its line in the source text}, ascending; empty: no line table.
    std::vector<std::pair<uint32_t, uint32_t>> lines;
};

// A word of some code entry's bytecode: entry index and byte offset into its bytecode.
struct CodeWord {
    uint32_t entry = 0;
    uint32_t offset = 0;
};

// A function name and the words that receive its id (FUNC).
struct FunctionDesc {
    std::string name;
    std::vector<CodeWord> uses;
};

// A variable name and the words that receive its id in their low 27 bits (VARI); the words' low
// 28 bits carry the chain and must be zero in `CodeDesc::words`.
struct VariableDesc {
    std::string name;
    int32_t kind = -1, id = -1;
    std::vector<CodeWord> uses;
};

struct LocalsDesc {
    std::string codeName;
    std::vector<std::string> names;
};

// A word of some code entry's bytecode that receives the STRG index of a text (push.s operands).
struct CodeStringDesc {
    CodeWord at;
    std::string text;
};

// Assembled bytecode (tools/assembler) to add to a description: entry indices in `scripts`,
// `functions`, `variables`, `strings` and `scriptUses` count within `code`; a word named in
// `scriptUses` holds 100000 + an index into `scripts`.
struct BytecodeDesc {
    std::vector<CodeDesc> code;
    std::vector<LocalsDesc> locals;
    std::vector<ScriptDesc> scripts;
    std::vector<FunctionDesc> functions;
    std::vector<VariableDesc> variables;
    std::vector<CodeStringDesc> strings;
    std::vector<CodeWord> scriptUses;
    uint32_t globalVariables = 0, instanceVariables = 0;
    std::string source;   // the source text the entries' lines count in (kept with lines only)
};


struct TexturePageDesc {
    std::vector<uint8_t> image;                 // PNG file bytes; empty: stored outside the file
    uint32_t width = 0, height = 0;
    uint32_t flags = 0;
};

// A texture-page entry: source rectangle, target offset, cropped and original size, page number.
struct TextureEntryDesc {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    uint16_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
    uint16_t originalWidth = 0, originalHeight = 0;
    int16_t page = 0;
};

// An event of an object type: its type (EVENT_*), subtype and the code id of its one action
// (-1: no action, the event runs no code).
struct EventDesc {
    int32_t type = 0, subtype = 0;
    int32_t code = -1;
};

struct ObjectPhysicsDesc {
    bool uses = false, sensor = false, awake = true, kinematic = false;
    int32_t shape = 0, group = 0;
    float density = 0.5f, restitution = 0.1f, linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
    std::vector<std::pair<float, float>> vertices;
};

struct ObjectDesc {
    bool present = true;                        // false: an empty slot
    std::string name;
    int32_t sprite = -1, mask = -1, parent = -1, depth = 0;
    bool visible = true, solid = false, persistent = false, managed = false;
    ObjectPhysicsDesc physics;
    std::vector<EventDesc> events;              // any order; a later entry of the same key replaces
};

struct MomentDesc {
    int32_t time = 0;
    int32_t code = -1;                          // -1: no action
};

// A timeline; its moments are written sorted by time (equal times keep their order).
struct TimeLineDesc {
    bool present = true;
    std::string name;
    std::vector<MomentDesc> moments;
};

struct PathPointDesc {
    float x = 0, y = 0, speed = 100;
};

struct PathDesc {
    bool present = true;
    std::string name;
    bool smooth = false, closed = false;
    uint32_t precision = 4;
    std::vector<PathPointDesc> points;
};

// A background's tileset block: the frames of tile t are frames[t] (all of one length, the frame
// count); without frames each tile shows itself (frame count 1).
struct TilesetDesc {
    int32_t tileWidth = 0, tileHeight = 0, horizontalSeparator = 0, verticalSeparator = 0, columns = 0, tileCount = 0;
    uint64_t frameLength = 0;                   // microseconds
    std::vector<std::vector<uint32_t>> frames;
};

struct BackgroundDesc {
    bool present = true;
    std::string name;
    bool transparent = false, smooth = false, preload = false;
    int32_t textureEntry = -1;                  // index into DataDesc::textureEntries, -1 none
    bool hasTileset = false;
    TilesetDesc tileset;
};

// The tags of one asset (kind: the asset-kind code, 0 object type ... 12 animation curve).
struct AssetTagsDesc {
    int32_t kind = 0, index = 0;
    std::vector<std::string> tags;
};

// A sound (SOND): kind 101 plays a WAV image, 102 Ogg decoded while playing, 103 Ogg decoded at
// load, 100 (or 1 .. 99) plays its own Ogg file; `data` indexes DataDesc::audioData (AUDO, for
// group 0) or the group file's data (-1: none).
struct SoundDesc {
    bool present = true;
    std::string name;
    int32_t kind = 101;
    std::string fileName;
    float volume = 1.0f;
    int32_t group = 0;
    int32_t data = -1;
};

// A bitmap sprite: its frames are texture entries (indices into DataDesc::textureEntries, -1 none).
// The SPRT entry is written in the versioned layout with its nine-slice block when `hasNineSlice`.
struct NineSliceDesc {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {0, 0, 0, 0, 0};
};

// A skeleton sprite's data: the skeleton JSON and atlas texts as they are, and for each atlas page
// in the atlas's order the texture entry that holds its image (its size is the page's).
struct SkeletonDesc {
    std::string json, atlas;
    std::vector<int32_t> pages;
};

struct SpriteDesc {
    bool present = true;
    std::string name;
    int32_t width = 0, height = 0, xOrigin = 0, yOrigin = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t bboxMode = 0;
    int32_t collisionKind = 0;                  // 1 precise, 2 rotated rectangle, else box
    bool transparent = false, smooth = false, preload = true;
    float playbackSpeed = 30;
    int32_t playbackSpeedType = 0;
    std::vector<int32_t> frames;
    // Collision masks, each height rows of (width + 7) / 8 bytes, most significant bit first.
    std::vector<std::vector<uint8_t>> masks;
    bool hasNineSlice = false;
    NineSliceDesc nineSlice;
    std::optional<SequenceDesc> sequence;       // the sequence that drives the sprite
    std::optional<SkeletonDesc> skeleton;       // a skeleton sprite (type 2): no frames or masks
};

// A texture group (TGIN): its texture list holds TXTR page numbers.
struct TextureGroupDesc {
    std::string name, directory, extension;
    int32_t loadType = 0;                       // 0 pages in the file, 1 external page files
    std::vector<int32_t> textures, sprites, fonts, tilesets;
};

// An embedded image (EMBI): a name and a texture entry.
struct EmbeddedImageDesc {
    std::string name;
    int32_t textureEntry = 0;
};

// A font glyph: its rectangle in the font's texture-page entry, advance, offset and kerning
// pairs (preceding character, amount).
struct FontGlyphDesc {
    uint16_t character = 0, x = 0, y = 0, w = 0, h = 0;
    int16_t shift = 0, offset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning;
};

// A font; its glyphs are written sorted by character (the runtime searches them).
struct FontDesc {
    bool present = true;
    std::string name, face;
    float size = 12;
    bool bold = false, italic = false;
    uint16_t first = 32;
    uint8_t charset = 0;                        // 0: not stored
    int32_t antialias = -1;                     // -1: not stored
    uint32_t last = 127;
    int32_t textureEntry = -1;                  // index into DataDesc::textureEntries, -1 none
    float scaleX = 1, scaleY = 1;
    int32_t ascenderOffset = 0, ascender = 0;
    std::vector<FontGlyphDesc> glyphs;
};

// An extension package (EXTN): its files name native libraries (or script files) and declare the
// functions scripts call by id 500000 + declared id. Kinds: 1 text, 2 number.
struct ExtensionFunctionDesc {
    std::string name, externalName;
    int32_t id = 0, returnType = 2;
    std::vector<int32_t> argumentKinds;
};

struct ExtensionFileDesc {
    std::string fileName, initName, finalName;
    std::vector<ExtensionFunctionDesc> functions;
};

struct ExtensionDesc {
    bool present = true;                        // false: an empty slot
    std::string name, folder;
    std::vector<ExtensionFileDesc> files;
};

struct ChunkDesc {
    std::string tag;                            // four characters
    std::vector<uint8_t> data;
};

struct DataDesc {
    HeaderDesc header;
    std::vector<int32_t> roomOrder;
    OptionsDesc options;
    std::vector<std::string> languageKeys;
    std::vector<LanguageDesc> languages;
    std::vector<RoomDesc> rooms;
    std::vector<ScriptDesc> scripts;
    std::vector<int32_t> globalInit;            // GLOB code ids
    std::vector<CodeDesc> code;
    std::vector<CodeStringDesc> codeStrings;
    std::vector<FunctionDesc> functions;
    std::vector<LocalsDesc> locals;
    uint32_t globalVariables = 0, instanceVariables = 0, maxLocals = 0;
    std::vector<VariableDesc> variables;
    std::vector<TexturePageDesc> pages;
    std::vector<TextureEntryDesc> textureEntries;
    std::vector<ObjectDesc> objects;
    std::vector<TimeLineDesc> timelines;
    std::vector<PathDesc> paths;
    std::vector<BackgroundDesc> backgrounds;
    std::vector<SpriteDesc> sprites;
    std::vector<TextureGroupDesc> textureGroups;   // TGIN written when non-empty
    std::vector<EmbeddedImageDesc> embeddedImages; // EMBI written when non-empty
    std::vector<AssetTagsDesc> tags;
    std::vector<SoundDesc> sounds;              // SOND, written when not empty
    std::vector<std::string> audioGroups;       // AGRP names, written when not empty
    std::vector<std::vector<uint8_t>> audioData;   // AUDO entries (WAV or Ogg images), when not empty
    std::vector<FontDesc> fonts;
    std::vector<ExtensionDesc> extensions;      // EXTN, written when not empty
    std::vector<CurveDesc> curves;
    std::vector<SequenceDesc> sequences;
    std::vector<ShaderDesc> shaders;            // SHDR, written when not empty
    std::vector<EffectDesc> effects;            // FEDS, written when not empty
    std::vector<ChunkDesc> extraChunks;         // written as given, after the resource chunks
    std::string debugSource;                    // the text the code entries' lines count in
};

// The file's bytes.
std::vector<uint8_t> DataFile_Build(const DataDesc& desc);
// An audio-group file ("audiogroup%d.dat"): a container holding one AUDO chunk of these entries.
std::vector<uint8_t> DataFile_AudioGroupFile(const std::vector<std::vector<uint8_t>>& data);
// A FORM container of the given chunks as they are (debug side files, hand-made test files).
std::vector<uint8_t> DataFile_Container(const std::vector<ChunkDesc>& chunks);

// A debug side file: source texts, and per code entry the text it belongs to and its
// {code offset, code-point position in the text} pairs, as the runtime's loader reads them.
struct DebugSideDesc {
    struct Code {
        int32_t index;   // the code entry
        int32_t text;    // into texts
        std::vector<std::pair<int32_t, int32_t>> lines;
    };
    std::vector<std::string> texts;
    std::vector<Code> codes;
};
std::vector<uint8_t> DataFile_BuildDebugSide(const DebugSideDesc& side);
// The side file of a data file whose code entries carry lines (empty when none does): the lines
// become positions of the starts of those lines in the description's debug source.
std::vector<uint8_t> DataFile_DebugSideFile(const DataDesc& desc);

// Adds the compiled application's code entries (one per entry, in table order), its scripts
// (SCPT: script name -> code id) and its global initialisation list (GLOB).
void DataDesc_AddApplication(DataDesc* desc);

// Appends assembled bytecode: its entries after the present ones, its scripts after the present
// scripts (script ids in its words follow), functions and variables merged by name.
void DataDesc_AddBytecode(DataDesc* desc, const BytecodeDesc& bytecode);
// Adds the editor's sprites of `assetsDir` (manifest/sprites.txt and the PNG strips it names):
// one texture page per strip, one texture entry per frame, the boxes and masks, and the texture
// group "Default" of those pages and sprites. False with the reason.
bool DataDesc_AddAssetSprites(const std::string& assetsDir, DataDesc* desc, std::string* error);

// Reads a JSON manifest (image paths relative to the manifest's folder). False with the reason.
bool DataDesc_ReadManifest(const std::string& path, DataDesc* desc, std::string* error);
bool DataDesc_ParseManifest(const std::string& text, const std::string& folder, DataDesc* desc, std::string* error);

// Reads a glyph table ("image <file>" and "glyph <code> <x> <y> <w> <h> <shift> <offset>" lines,
// '#' comments) into the glyphs; *image receives the image's path (relative to the assets folder).
bool DataDesc_ReadGlyphTable(const std::string& path, std::vector<FontGlyphDesc>* glyphs, std::string* image, std::string* error);
// Adds the fonts of an assets folder (manifest/fonts.txt with their glyph tables and images):
// each font's image becomes a texture page with one entry covering it, in the font's slot.
bool DataDesc_AddAssetFonts(const std::string& assetsFolder, DataDesc* desc, std::string* error);

// Reads a whole file; false when it cannot be read.
bool DataFile_ReadBytes(const std::string& path, std::vector<uint8_t>* bytes);
bool DataFile_WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace datafile
