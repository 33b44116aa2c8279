// The builder's manifest: a JSON description of a data file, so that resources are reviewed as text.
//
//   {
//     "header":   {"game_name": "...", "display_name": "...", "game_id": 1, "window_width": 800,
//                  "window_height": 480, "window_flags": 32, "last_instance_id": 100000,
//                  "last_tile_id": 10000000, "fps": 60, "config_name": "Default"},
//     "application": true,                 code entries, SCPT and GLOB of the compiled application
//     "bytecode": "prog.json" | {...},     the assembler's output (kkasm), in a file or in place
//     "rooms": ["rm_a", null, {...}],      null leaves a slot empty; a room object: Datafile_Rooms.h
//     "room_order": [0, 2],
//     "options":  {"flags": 528, "window_colour": 16777215, "constants": [["name", "value"]]},
//     "language": {"keys": ["k"], "languages": [{"name": "English", "region": "en", "texts": ["t"]}]},
//     "texture_pages":   [{"image": "page.png", "flags": 0} | {"width": 64, "height": 64}],
//     "texture_entries": [{"page": 0, "x": 0, "y": 0, "width": 16, "height": 16}],
//     "objects":  [{"name": "obj_a", "sprite": -1, "mask": -1, "parent": "obj_base", "depth": 0,
//                   "visible": true, "solid": false, "persistent": false, "managed": false,
//                   "physics": {"uses": false, "sensor": false, "shape": 0, "density": 0.5,
//                               "restitution": 0.1, "group": 0, "linear_damping": 0.1,
//                               "angular_damping": 0.1, "friction": 0.2, "awake": true,
//                               "kinematic": false, "vertices": [[0, 0], [8, 0], [8, 8]]},
//                   "events": [{"type": "collision", "subtype": "obj_b", "code": "entry name"}]}],
//     "timelines": [{"name": "tl_a", "moments": [{"time": 30, "code": 4}]}],
//     "paths":    [{"name": "pth_a", "kind": "smooth", "closed": true, "precision": 4,
//                   "points": [[0, 0], [64, 0, 50]]}],
//     "backgrounds": [{"name": "ts_a", "transparent": false, "smooth": false, "preload": false,
//                      "texture_entry": 0,
//                      "tileset": {"tile_width": 8, "tile_height": 8, "horizontal_separator": 0,
//                                  "vertical_separator": 0, "columns": 4, "tile_count": 8,
//                                  "frame_length": 100000, "frames": [[0, 1], [1, 0]]}}],
//     "tags":     [{"kind": "object", "asset": "obj_a", "tags": ["enemy", "flying"]},
//                  {"kind": "sprite", "index": 3, "tags": ["ui"]}],
//     "audio_groups": ["audiogroup_default", "music"],
//     "sounds":   [{"name": "snd_a", "kind": 101, "file": "a.wav", "volume": 1, "group": 0,
//                   "data": "a.wav"}]
//     "sprites":  [{"name": "spr_a", "width": 16, "height": 16, "x_origin": 8, "y_origin": 8,
//                   "bbox": [0, 0, 15, 15], "bbox_mode": 0, "collision": "precise", "transparent": false,
//                   "smooth": false, "preload": true, "speed": 30, "speed_type": 0, "frames": [0, 1],
//                   "masks": [[32 bytes], [32 bytes]],
//                   "nineslice": {"left": 4, "top": 4, "right": 4, "bottom": 4, "enabled": true,
//                                 "tilemode": [0, 0, 0, 0, 0]},
//                   "sequence": {one sequence as in "sequences": the sequence that drives it}}],
//     "texture_groups": [{"name": "Default", "directory": "", "extension": ".png", "load_type": 0,
//                         "textures": [0], "sprites": [0], "fonts": [], "tilesets": []}],
//     "embedded_images": [{"name": "__KK__fallbacktexture", "texture_entry": 2}]
//     "shaders":  [{"name": "sh_tint", "type": 2, "vertex": "kk_default_vs", "pixel": "kk_tint_ps",
//                   "attributes": ["in_Position", "in_Colour", "in_TextureCoord"]},
//                  {"name": "sh_broken", "vertex": {"error": "the compiler's text"}}],
//                  "vertex" and "pixel" name native programs of the software device
//                  (Compat/Graphics/Gfx_UserShaders.h) or hold a compile error's text; absent: no slot;
//                  "glsl_vertex" and "glsl_fragment" name GLSL ES source files (relative to the
//                  manifest) for the hardware device
//     "effects":  [{"name": "_filter_invert", "definition": {"name": "_filter_invert",
//                   "displayname": "Invert", "type": "filter", "parameters": [{"name": "g_Strength",
//                   "type": "float", "elements": 1, "default": 1}]}}]   (the FEDS chunk)
//     "asset_fonts": "../assets",          the fonts of an assets folder, each on a page of its own
//     "asset_sprites": "../assets",        the sprites of an assets folder, each strip a page of its own
//     "extensions": [{"name": "pack", "folder": "pack", "files": [{"file": "libx.so", "init": "",
//                     "final": "", "functions": [{"name": "f", "id": 1, "symbol": "f_impl",
//                     "result": "real", "arguments": ["string", "real"]}]}]}],
//     "fonts":    [{"name": "fnt_a", "face": "Face", "size": 8, "bold": false, "italic": false,
//                   "first": 32, "last": 127, "charset": 0, "antialias": -1, "texture_entry": 0,
//                   "scale": [1, 1], "ascender_offset": 0, "ascender": 9,
//                   "glyph_table": "a.glyphs" | "glyphs": [[code, x, y, w, h, shift, offset,
//                                                          [[preceding, amount], ...]]]}]
//   }
//
// Every key is optional; an unknown key is an error, so that a typing mistake is not silently lost.
//   Texture entries: "target_*" (the trimmed image inside the frame) and "original_*" (the frame)
//     default to the source rectangle.
//   Sprites: "frames" are texture entries (-1 none); "collision" is "rect" (default), "precise" or
//     "rotated"; each mask holds height x ((width + 7) / 8) bytes; "bbox" is [left, top, right,
//     bottom]. Texture groups list TXTR page numbers in "textures".
//   A skeleton sprite has, in place of "frames" and "masks", "skeleton": {"json": "hero.json",
//     "atlas": "hero.atlas", "pages": [0]}: the skeleton's JSON and atlas files (relative to the
//     manifest) and, for each page of the atlas in its order, the texture entry holding the page's
//     image (the entry's size is the page's). Its collision shape is the skeleton's bounding boxes.
// In "objects", "timelines", "paths" and "backgrounds", as in "rooms", null leaves a slot empty
// and the position is the resource number.
//   Object types: "parent" is an object type's name or number (-1 none); "sprite" and "mask" are
//     a sprite's name or its number in "sprites" (-1 none). An event's "type" is a
//     number or one of "create", "destroy", "alarm", "step", "collision", "keyboard", "mouse",
//     "other", "draw", "keypress", "keyrelease", "cleanup", "gesture", "precreate"; its "subtype"
//     (default 0) is a number or, for a collision, the other object type's name; "code" is a code
//     id or the name of a code entry (of "application"). Physics defaults are those shown.
//   Timelines: moments in any order; the file holds them sorted by time; two at one time are an
//     error.
//   Paths: "kind" "straight" (default) or "smooth"; "closed" defaults to false, "precision" to 4;
//     a point is [x, y] (speed 100) or [x, y, speed].
//   Backgrounds: "texture_entry" is an index into "texture_entries" (absent: none). A "tileset"
//     writes the tileset block; "frames" (optional) holds one list of tile ids per tile, all of
//     one length (the frame count); without it each tile shows itself. "frame_length" is in
//     microseconds.
//   Tags: "kind" is one of "object", "sprite", "sound", "room", "background", "path", "script",
//     "font", "timeline", "tileset", "shader", "sequence", "animation_curve"; "asset" names an
//     object type, room, path, timeline, background (either kind) or script of this manifest,
//     "index" gives the number directly. Each distinct tag text is written once.
//   Sounds: "kind" 101 (default) a WAV image, 102 Ogg decoded while playing, 103 Ogg decoded at
//     load, 100 played from its own Ogg file; "data" is a file (relative to the manifest) whose
//     bytes become the sound's AUDO entry (group 0 sounds only; absent: none).
//   Extensions: null leaves a package slot empty; "folder" defaults to the name; "symbol" (the
//     library's export) to the function's name; "result" and "arguments" are "real" or "string".
//   Sprites: "asset_sprites" (a folder relative to the manifest's) places each sprite of its
//     manifest/sprites.txt at its number and adds the texture group "Default"; "sprites" follow.
//   Fonts: "asset_fonts" (a folder relative to the manifest's) fills the first slots; "fonts"
//     follow them. A glyph table file has the assets' format; inline glyphs may carry their
//     kerning pairs as an eighth element. "antialias" -1 and "charset" 0 are not stored.
#include "Files/Image/Image_PNG.h"
#include "Files/Tags/Asset_Kinds.h"
#include "tools/datafile/Datafile_Builder.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace datafile {
namespace {

struct Reader {
    std::string* error;
    std::string folder;

    bool Fail(const std::string& why)
    {
        if (error->empty()) *error = why;
        return false;
    }
    bool Known(json_object* o, const char* where, std::initializer_list<const char*> keys)
    {
        if (!json_object_is_type(o, json_type_object)) return Fail(std::string(where) + " must be an object");
        json_object_object_foreach(o, key, value)
        {
            (void)value;
            bool known = false;
            for (const char* k : keys) known = known || std::strcmp(k, key) == 0;
            if (!known) return Fail(std::string("unknown key \"") + key + "\" in " + where);
        }
        return true;
    }
    template <class T>
    bool Int(json_object* o, const char* key, T* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, key, &v)) return true;
        if (!json_object_is_type(v, json_type_int)) return Fail(std::string("\"") + key + "\" must be an integer");
        *out = T(json_object_get_int64(v));
        return true;
    }
    bool Real(json_object* o, const char* key, float* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, key, &v)) return true;
        if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double))
            return Fail(std::string("\"") + key + "\" must be a number");
        *out = float(json_object_get_double(v));
        return true;
    }
    bool Text(json_object* v, const char* what, std::string* out)
    {
        if (!json_object_is_type(v, json_type_string)) return Fail(std::string(what) + " must be a string");
        *out = json_object_get_string(v);
        return true;
    }
    bool Text(json_object* o, const char* key, std::string* out, bool)
    {
        json_object* v;
        return !json_object_object_get_ex(o, key, &v) || Text(v, key, out);
    }
    bool Array(json_object* o, const char* key, json_object** out)
    {
        *out = nullptr;
        if (!json_object_object_get_ex(o, key, out)) return true;
        if (!json_object_is_type(*out, json_type_array)) return Fail(std::string("\"") + key + "\" must be an array");
        return true;
    }
    bool Texts(json_object* a, const char* what, std::vector<std::string>* out)
    {
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            std::string t;
            if (!Text(json_object_array_get_idx(a, i), what, &t)) return false;
            out->push_back(t);
        }
        return true;
    }

    bool Bool(json_object* o, const char* key, bool* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, key, &v)) return true;
        if (!json_object_is_type(v, json_type_boolean)) return Fail(std::string("\"") + key + "\" must be true or false");
        *out = json_object_get_boolean(v);
        return true;
    }
    // A number pair or triple [a, b] / [a, b, c] into floats; false when it is not one.
    bool Numbers(json_object* v, size_t least, size_t most, float* out)
    {
        if (!json_object_is_type(v, json_type_array)) return false;
        const size_t n = json_object_array_length(v);
        if (n < least || n > most) return false;
        for (size_t i = 0; i < n; ++i) {
            json_object* x = json_object_array_get_idx(v, i);
            if (!json_object_is_type(x, json_type_int) && !json_object_is_type(x, json_type_double)) return false;
            out[i] = float(json_object_get_double(x));
        }
        return true;
    }
    // A resource list's slots: null leaves one empty, anything else is an entry for `entry`.
    template <class T, class F>
    bool Slots(json_object* root, const char* key, std::vector<T>* out, F entry)
    {
        json_object* a;
        if (!Array(root, key, &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* e = json_object_array_get_idx(a, i);
            T item;
            item.present = e != nullptr;
            if (e && !entry(e, &item)) return false;
            out->push_back(std::move(item));
        }
        return true;
    }
    // A code id given as a number or as the name of a code entry.
    bool Code(json_object* o, const DataDesc& s, int32_t* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, "code", &v)) return true;
        if (json_object_is_type(v, json_type_int)) {
            *out = int32_t(json_object_get_int64(v));
            return true;
        }
        if (!json_object_is_type(v, json_type_string)) return Fail("\"code\" must be a code id or a code entry's name");
        const std::string name = json_object_get_string(v);
        for (size_t i = 0; i < s.code.size(); ++i)
            if (s.code[i].name == name) {
                *out = int32_t(i);
                return true;
            }
        return Fail("no code entry is named \"" + name + "\"");
    }
    // A resource given as a number or by the name of one of `names`' present entries.
    template <class T>
    bool Ref(json_object* v, const std::vector<T>& names, const char* what, int32_t* out)
    {
        if (json_object_is_type(v, json_type_int)) {
            *out = int32_t(json_object_get_int64(v));
            return true;
        }
        if (!json_object_is_type(v, json_type_string)) return Fail(std::string(what) + " must be a number or a name");
        const std::string name = json_object_get_string(v);
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].present && names[i].name == name) {
                *out = int32_t(i);
                return true;
            }
        return Fail(std::string("no ") + what + " is named \"" + name + "\"");
    }

    bool Header(json_object* o, HeaderDesc* h)
    {
        if (!Known(o, "\"header\"", {"game_name", "display_name", "file_name", "config_name", "game_id", "window_width",
                                     "window_height", "window_flags", "last_instance_id", "last_tile_id", "fps",
                                     "debugger_disabled"}))
            return false;
        if (!Text(o, "game_name", &h->gameName, true) || !Text(o, "display_name", &h->displayName, true) ||
            !Text(o, "file_name", &h->fileName, true) || !Text(o, "config_name", &h->configName, true) ||
            !Int(o, "game_id", &h->gameId) || !Int(o, "window_width", &h->windowWidth) ||
            !Int(o, "window_height", &h->windowHeight) || !Int(o, "window_flags", &h->windowFlags) ||
            !Int(o, "last_instance_id", &h->lastInstanceId) || !Int(o, "last_tile_id", &h->lastTileId) ||
            !Real(o, "fps", &h->fps) || !Int(o, "debugger_disabled", &h->debuggerDisabled))
            return false;
        if (h->gameName.empty()) return Fail("the game name must not be empty (the save area is named after it)");
        return true;
    }

    bool Options(json_object* o, OptionsDesc* opt)
    {
        if (!Known(o, "\"options\"", {"flags", "window_colour", "constants"})) return false;
        if (!Int(o, "flags", &opt->flags) || !Int(o, "window_colour", &opt->windowColour)) return false;
        json_object* list;
        if (!Array(o, "constants", &list)) return false;
        for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
            json_object* pair = json_object_array_get_idx(list, i);
            std::vector<std::string> two;
            if (!json_object_is_type(pair, json_type_array) || !Texts(pair, "a constant's name and value", &two) || two.size() != 2)
                return Fail("each constant must be [name, value]");
            opt->constants.emplace_back(two[0], two[1]);
        }
        return true;
    }

    bool Language(json_object* o, DataDesc* s)
    {
        if (!Known(o, "\"language\"", {"keys", "languages"})) return false;
        json_object *keys, *languages;
        if (!Array(o, "keys", &keys) || !Texts(keys, "a key", &s->languageKeys) || !Array(o, "languages", &languages)) return false;
        for (size_t i = 0; languages && i < json_object_array_length(languages); ++i) {
            json_object* l = json_object_array_get_idx(languages, i);
            LanguageDesc desc;
            json_object* texts;
            if (!Known(l, "a language", {"name", "region", "texts"}) || !Text(l, "name", &desc.name, true) ||
                !Text(l, "region", &desc.region, true) || !Array(l, "texts", &texts) || !Texts(texts, "a text", &desc.texts))
                return false;
            if (desc.texts.size() != s->languageKeys.size()) return Fail("language \"" + desc.name + "\" needs one text per key");
            s->languages.push_back(desc);
        }
        return true;
    }

    bool Pages(json_object* a, DataDesc* s)
    {
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* p = json_object_array_get_idx(a, i);
            TexturePageDesc page;
            std::string image;
            if (!Known(p, "a texture page", {"image", "flags", "width", "height"}) || !Text(p, "image", &image, true) ||
                !Int(p, "flags", &page.flags) || !Int(p, "width", &page.width) || !Int(p, "height", &page.height))
                return false;
            if (!image.empty()) {
                const std::string path = image[0] == '/' ? image : folder + image;
                if (!DataFile_ReadBytes(path, &page.image)) return Fail("cannot read the image " + path);
                int w, h;
                if (!ReadPNG_GetSize(page.image.data(), page.image.size(), &w, &h)) return Fail(path + " is not a PNG image");
                page.width = uint32_t(w);
                page.height = uint32_t(h);
            }
            s->pages.push_back(std::move(page));
        }
        return true;
    }

    bool Entries(json_object* a, DataDesc* s)
    {
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* e = json_object_array_get_idx(a, i);
            TextureEntryDesc t;
            if (!Known(e, "a texture entry", {"page", "x", "y", "width", "height", "target_x", "target_y", "target_width",
                                              "target_height", "original_width", "original_height"}) ||
                !Int(e, "page", &t.page) || !Int(e, "x", &t.x) || !Int(e, "y", &t.y) || !Int(e, "width", &t.width) ||
                !Int(e, "height", &t.height))
                return false;
            t.targetWidth = t.originalWidth = t.width;
            t.targetHeight = t.originalHeight = t.height;
            if (!Int(e, "target_x", &t.targetX) || !Int(e, "target_y", &t.targetY) || !Int(e, "target_width", &t.targetWidth) ||
                !Int(e, "target_height", &t.targetHeight) || !Int(e, "original_width", &t.originalWidth) ||
                !Int(e, "original_height", &t.originalHeight))
                return false;
            s->textureEntries.push_back(t);
        }
        return true;
    }

    bool Event(json_object* e, const DataDesc& s, const std::vector<ObjectDesc>& objects, EventDesc* out)
    {
        // By event type number; type 11 has no name.
        static const char* const kTypes[] = {"create",   "destroy",  "alarm",      "step", "collision",
                                             "keyboard", "mouse",    "other",      "draw", "keypress",
                                             "keyrelease", "",       "cleanup",    "gesture", "precreate"};
        if (!Known(e, "an event", {"type", "subtype", "code"})) return false;
        json_object* v;
        if (!json_object_object_get_ex(e, "type", &v)) return Fail("an event needs a \"type\"");
        if (json_object_is_type(v, json_type_string)) {
            const std::string name = json_object_get_string(v);
            const auto* end = std::end(kTypes);
            const auto* at = name.empty() ? end : std::find(std::begin(kTypes), end, name);
            if (at == end) return Fail("unknown event type \"" + name + "\"");
            out->type = int32_t(at - std::begin(kTypes));
        } else if (json_object_is_type(v, json_type_int)) {
            out->type = int32_t(json_object_get_int64(v));
            if (out->type < 0) return Fail("an event type must not be negative");
        } else {
            return Fail("an event's \"type\" must be a number or a name");
        }
        if (json_object_object_get_ex(e, "subtype", &v) && !Ref(v, objects, "object type", &out->subtype)) return false;
        return Code(e, s, &out->code);
    }

    bool Physics(json_object* o, ObjectPhysicsDesc* p)
    {
        if (!Known(o, "\"physics\"", {"uses", "sensor", "shape", "density", "restitution", "group", "linear_damping",
                                      "angular_damping", "friction", "awake", "kinematic", "vertices"}))
            return false;
        json_object* vertices;
        if (!Bool(o, "uses", &p->uses) || !Bool(o, "sensor", &p->sensor) || !Int(o, "shape", &p->shape) ||
            !Real(o, "density", &p->density) || !Real(o, "restitution", &p->restitution) || !Int(o, "group", &p->group) ||
            !Real(o, "linear_damping", &p->linearDamping) || !Real(o, "angular_damping", &p->angularDamping) ||
            !Real(o, "friction", &p->friction) || !Bool(o, "awake", &p->awake) || !Bool(o, "kinematic", &p->kinematic) ||
            !Array(o, "vertices", &vertices))
            return false;
        for (size_t i = 0; vertices && i < json_object_array_length(vertices); ++i) {
            float xy[2];
            if (!Numbers(json_object_array_get_idx(vertices, i), 2, 2, xy)) return Fail("each physics vertex must be [x, y]");
            p->vertices.emplace_back(xy[0], xy[1]);
        }
        return true;
    }

    // An object type's sprite or mask: a number into "sprites" (-1 none) or a sprite's name.
    bool SpriteRef(json_object* o, const char* key, const DataDesc& s, int32_t* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, key, &v)) return true;
        return Ref(v, s.sprites, "sprite", out);
    }

    bool Objects(json_object* root, DataDesc* s)
    {
        // Names first, so that parents and collision subtypes may name later object types.
        std::vector<ObjectDesc> names;
        const auto name = [&](json_object* o, ObjectDesc* d) {
            return Known(o, "an object type", {"name", "sprite", "mask", "parent", "depth", "visible", "solid", "persistent",
                                               "managed", "physics", "events"}) &&
                   Text(o, "name", &d->name, true);
        };
        if (!Slots(root, "objects", &names, name)) return false;
        return Slots(root, "objects", &s->objects, [&](json_object* o, ObjectDesc* d) {
            json_object *v, *events;
            if (!Text(o, "name", &d->name, true) || !SpriteRef(o, "sprite", *s, &d->sprite) ||
                !SpriteRef(o, "mask", *s, &d->mask) || !Int(o, "depth", &d->depth) || !Bool(o, "visible", &d->visible) || !Bool(o, "solid", &d->solid) ||
                !Bool(o, "persistent", &d->persistent) || !Bool(o, "managed", &d->managed) || !Array(o, "events", &events))
                return false;
            if (json_object_object_get_ex(o, "parent", &v) && !Ref(v, names, "object type", &d->parent)) return false;
            if (json_object_object_get_ex(o, "physics", &v) && !Physics(v, &d->physics)) return false;
            for (size_t i = 0; events && i < json_object_array_length(events); ++i) {
                EventDesc e;
                if (!Event(json_object_array_get_idx(events, i), *s, names, &e)) return false;
                d->events.push_back(e);
            }
            return true;
        });
    }

    bool TimeLines(json_object* root, DataDesc* s)
    {
        return Slots(root, "timelines", &s->timelines, [&](json_object* o, TimeLineDesc* t) {
            json_object* moments;
            if (!Known(o, "a timeline", {"name", "moments"}) || !Text(o, "name", &t->name, true) || !Array(o, "moments", &moments))
                return false;
            for (size_t i = 0; moments && i < json_object_array_length(moments); ++i) {
                json_object* m = json_object_array_get_idx(moments, i);
                MomentDesc moment;
                json_object* time;
                if (!Known(m, "a moment", {"time", "code"})) return false;
                if (!json_object_object_get_ex(m, "time", &time)) return Fail("a moment of timeline \"" + t->name + "\" needs a \"time\"");
                if (!Int(m, "time", &moment.time) || !Code(m, *s, &moment.code)) return false;
                for (const MomentDesc& other : t->moments)
                    if (other.time == moment.time)
                        return Fail("timeline \"" + t->name + "\" has two moments at " + std::to_string(moment.time));
                t->moments.push_back(moment);
            }
            return true;
        });
    }

    bool Paths(json_object* root, DataDesc* s)
    {
        return Slots(root, "paths", &s->paths, [&](json_object* o, PathDesc* p) {
            std::string kind = "straight";
            json_object* points;
            if (!Known(o, "a path", {"name", "kind", "closed", "precision", "points"}) || !Text(o, "name", &p->name, true) ||
                !Text(o, "kind", &kind, true) || !Bool(o, "closed", &p->closed) || !Int(o, "precision", &p->precision) ||
                !Array(o, "points", &points))
                return false;
            if (kind != "straight" && kind != "smooth") return Fail("path \"" + p->name + "\": \"kind\" must be \"straight\" or \"smooth\"");
            p->smooth = kind == "smooth";
            for (size_t i = 0; points && i < json_object_array_length(points); ++i) {
                float xys[3] = {0, 0, 100};
                if (!Numbers(json_object_array_get_idx(points, i), 2, 3, xys)) return Fail("each path point must be [x, y] or [x, y, speed]");
                p->points.push_back({xys[0], xys[1], xys[2]});
            }
            return true;
        });
    }

    bool Tileset(json_object* o, const std::string& name, TilesetDesc* t)
    {
        json_object* frames;
        if (!Known(o, "a tileset", {"tile_width", "tile_height", "horizontal_separator", "vertical_separator", "columns",
                                    "tile_count", "frame_length", "frames"}) ||
            !Int(o, "tile_width", &t->tileWidth) || !Int(o, "tile_height", &t->tileHeight) ||
            !Int(o, "horizontal_separator", &t->horizontalSeparator) || !Int(o, "vertical_separator", &t->verticalSeparator) ||
            !Int(o, "columns", &t->columns) || !Int(o, "tile_count", &t->tileCount) || !Int(o, "frame_length", &t->frameLength) ||
            !Array(o, "frames", &frames))
            return false;
        if (t->tileCount < 0) return Fail("background \"" + name + "\": \"tile_count\" must not be negative");
        if (!frames) return true;
        const std::string uneven = "background \"" + name + "\": \"frames\" needs one list of tile ids per tile, all of one length";
        if (json_object_array_length(frames) != size_t(t->tileCount)) return Fail(uneven);
        for (size_t i = 0; i < json_object_array_length(frames); ++i) {
            json_object* list = json_object_array_get_idx(frames, i);
            if (!json_object_is_type(list, json_type_array) || json_object_array_length(list) == 0) return Fail(uneven);
            std::vector<uint32_t> ids;
            for (size_t k = 0; k < json_object_array_length(list); ++k) {
                json_object* id = json_object_array_get_idx(list, k);
                if (!json_object_is_type(id, json_type_int) || json_object_get_int64(id) < 0) return Fail(uneven);
                ids.push_back(uint32_t(json_object_get_int64(id)));
            }
            if (!t->frames.empty() && ids.size() != t->frames[0].size()) return Fail(uneven);
            t->frames.push_back(std::move(ids));
        }
        return true;
    }

    bool Backgrounds(json_object* root, DataDesc* s)
    {
        return Slots(root, "backgrounds", &s->backgrounds, [&](json_object* o, BackgroundDesc* b) {
            json_object *entry, *tileset;
            if (!Known(o, "a background", {"name", "transparent", "smooth", "preload", "texture_entry", "tileset"}) ||
                !Text(o, "name", &b->name, true) || !Bool(o, "transparent", &b->transparent) || !Bool(o, "smooth", &b->smooth) ||
                !Bool(o, "preload", &b->preload) || !Int(o, "texture_entry", &b->textureEntry))
                return false;
            if (json_object_object_get_ex(o, "texture_entry", &entry) &&
                (b->textureEntry < 0 || size_t(b->textureEntry) >= s->textureEntries.size()))
                return Fail("background \"" + b->name + "\": there is no texture entry " + std::to_string(b->textureEntry));
            b->hasTileset = json_object_object_get_ex(o, "tileset", &tileset);
            return !b->hasTileset || Tileset(tileset, b->name, &b->tileset);
        });
    }

    bool IntList(json_object* o, const char* key, std::vector<int32_t>* out)
    {
        json_object* a;
        if (!Array(o, key, &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* v = json_object_array_get_idx(a, i);
            if (!json_object_is_type(v, json_type_int)) return Fail(std::string("\"") + key + "\" holds integers");
            out->push_back(int32_t(json_object_get_int64(v)));
        }
        return true;
    }

    // A sprite's "skeleton": its JSON and atlas files (relative to the manifest) and the texture
    // entries of its atlas pages.
    bool Skeleton(json_object* o, const DataDesc* s, SpriteDesc* d)
    {
        json_object* k;
        if (!json_object_object_get_ex(o, "skeleton", &k)) return true;
        const std::string where = "sprite \"" + d->name + "\": ";
        SkeletonDesc skeleton;
        std::string files[2];
        if (!Known(k, "a skeleton", {"json", "atlas", "pages"}) || !Text(k, "json", &files[0], true) ||
            !Text(k, "atlas", &files[1], true) || !IntList(k, "pages", &skeleton.pages))
            return false;
        if (!d->frames.empty() || json_object_object_get_ex(o, "masks", nullptr))
            return Fail(where + "a skeleton sprite has no \"frames\" or \"masks\"");
        for (int32_t page : skeleton.pages)
            if (page < 0 || page >= int32_t(s->textureEntries.size()))
                return Fail(where + "there is no texture entry " + std::to_string(page));
        if (files[0].empty() || files[1].empty()) return Fail(where + "a skeleton needs its \"json\" and \"atlas\" files");
        for (int i = 0; i < 2; ++i) {
            const std::string path = files[i][0] == '/' ? files[i] : folder + files[i];
            std::vector<uint8_t> bytes;
            if (!DataFile_ReadBytes(path, &bytes)) return Fail(where + "cannot read " + path);
            (i ? skeleton.atlas : skeleton.json).assign(bytes.begin(), bytes.end());
        }
        d->skeleton = std::move(skeleton);
        return true;
    }

    bool Sprites(json_object* root, DataDesc* s)
    {
        return Slots(root, "sprites", &s->sprites, [&](json_object* o, SpriteDesc* d) {
            if (!Known(o, "a sprite", {"name", "width", "height", "x_origin", "y_origin", "bbox", "bbox_mode", "collision",
                                       "transparent", "smooth", "preload", "speed", "speed_type", "frames", "masks", "nineslice",
                                       "sequence", "skeleton"}) ||
                !Text(o, "name", &d->name, true) || !Int(o, "width", &d->width) || !Int(o, "height", &d->height) ||
                !Int(o, "x_origin", &d->xOrigin) || !Int(o, "y_origin", &d->yOrigin) || !Int(o, "bbox_mode", &d->bboxMode) ||
                !Bool(o, "transparent", &d->transparent) || !Bool(o, "smooth", &d->smooth) || !Bool(o, "preload", &d->preload) ||
                !Real(o, "speed", &d->playbackSpeed) || !Int(o, "speed_type", &d->playbackSpeedType) ||
                !IntList(o, "frames", &d->frames))
                return false;
            for (int32_t f : d->frames)
                if (f < -1 || f >= int32_t(s->textureEntries.size()))
                    return Fail("sprite \"" + d->name + "\": there is no texture entry " + std::to_string(f));
            std::vector<int32_t> box;
            if (!IntList(o, "bbox", &box)) return false;
            if (!box.empty() && box.size() != 4) return Fail("sprite \"" + d->name + "\": \"bbox\" is [left, top, right, bottom]");
            if (box.size() == 4) d->bboxLeft = box[0], d->bboxTop = box[1], d->bboxRight = box[2], d->bboxBottom = box[3];
            std::string kind = "rect";
            if (!Text(o, "collision", &kind, true)) return false;
            static const char* const kKinds[] = {"rect", "precise", "rotated"};
            const auto* at = std::find(std::begin(kKinds), std::end(kKinds), kind);
            if (at == std::end(kKinds)) return Fail("sprite \"" + d->name + "\": unknown collision \"" + kind + "\"");
            d->collisionKind = int32_t(at - std::begin(kKinds));
            json_object *masks, *nine;
            if (!Array(o, "masks", &masks)) return false;
            const size_t maskBytes = size_t(std::max(d->height, 0)) * size_t((std::max(d->width, 0) + 7) / 8);
            for (size_t i = 0; masks && i < json_object_array_length(masks); ++i) {
                json_object* m = json_object_array_get_idx(masks, i);
                std::vector<uint8_t> bits;
                for (size_t k = 0; json_object_is_type(m, json_type_array) && k < json_object_array_length(m); ++k)
                    bits.push_back(uint8_t(json_object_get_int64(json_object_array_get_idx(m, k))));
                if (bits.size() != maskBytes)
                    return Fail("sprite \"" + d->name + "\": a mask holds " + std::to_string(maskBytes) + " bytes");
                d->masks.push_back(std::move(bits));
            }
            if (json_object* sequence; json_object_object_get_ex(o, "sequence", &sequence)) {
                // One sequence as "sequences" describes it: the sequence that drives the sprite.
                json_object* one = json_object_new_array();
                json_object_array_add(one, json_object_get(sequence));
                std::vector<SequenceDesc> parsed;
                std::string why;
                const bool ok = Sequences_Parse(one, &parsed, &why);
                json_object_put(one);
                if (!ok) return Fail("sprite \"" + d->name + "\": " + why);
                d->sequence = parsed.front();
            }
            if (!Skeleton(o, s, d)) return false;
            d->hasNineSlice = json_object_object_get_ex(o, "nineslice", &nine);
            if (!d->hasNineSlice) return true;
            NineSliceDesc& n = d->nineSlice;
            std::vector<int32_t> modes;
            if (!Known(nine, "a nine-slice", {"left", "top", "right", "bottom", "enabled", "tilemode"}) ||
                !Int(nine, "left", &n.left) || !Int(nine, "top", &n.top) || !Int(nine, "right", &n.right) ||
                !Int(nine, "bottom", &n.bottom) || !Bool(nine, "enabled", &n.enabled) || !IntList(nine, "tilemode", &modes))
                return false;
            if (!modes.empty() && modes.size() != 5) return Fail("sprite \"" + d->name + "\": \"tilemode\" holds five modes");
            std::copy(modes.begin(), modes.end(), n.tileModes);
            return true;
        });
    }

    bool TextureGroups(json_object* root, DataDesc* s)
    {
        json_object* a;
        if (!Array(root, "texture_groups", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* o = json_object_array_get_idx(a, i);
            TextureGroupDesc g;
            if (!Known(o, "a texture group", {"name", "directory", "extension", "load_type", "textures", "sprites", "fonts",
                                              "tilesets"}) ||
                !Text(o, "name", &g.name, true) || !Text(o, "directory", &g.directory, true) ||
                !Text(o, "extension", &g.extension, true) || !Int(o, "load_type", &g.loadType) ||
                !IntList(o, "textures", &g.textures) || !IntList(o, "sprites", &g.sprites) || !IntList(o, "fonts", &g.fonts) ||
                !IntList(o, "tilesets", &g.tilesets))
                return false;
            s->textureGroups.push_back(std::move(g));
        }
        if (!Array(root, "embedded_images", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* o = json_object_array_get_idx(a, i);
            EmbeddedImageDesc e;
            if (!Known(o, "an embedded image", {"name", "texture_entry"}) || !Text(o, "name", &e.name, true) ||
                !Int(o, "texture_entry", &e.textureEntry))
                return false;
            if (e.textureEntry < 0 || size_t(e.textureEntry) >= s->textureEntries.size())
                return Fail("embedded image \"" + e.name + "\": there is no texture entry " + std::to_string(e.textureEntry));
            s->embeddedImages.push_back(std::move(e));
        }
        return true;
    }

    bool Tags(json_object* root, DataDesc* s)
    {
        // By asset-kind code.
        static const char* const kKinds[] = {"object", "sprite",   "sound",   "room",   "background", "path",           "script",
                                             "font",   "timeline", "tileset", "shader", "sequence",   "animation_curve"};
        json_object* a;
        if (!Array(root, "tags", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* o = json_object_array_get_idx(a, i);
            AssetTagsDesc d;
            std::string kind;
            json_object *asset, *tags, *index;
            if (!Known(o, "a tagged asset", {"kind", "asset", "index", "tags"}) || !Text(o, "kind", &kind, true) ||
                !Int(o, "index", &d.index) || !Array(o, "tags", &tags) || !Texts(tags, "a tag", &d.tags))
                return false;
            const auto* at = std::find(std::begin(kKinds), std::end(kKinds), kind);
            if (at == std::end(kKinds)) return Fail("unknown asset kind \"" + kind + "\"");
            d.kind = int32_t(at - std::begin(kKinds));
            const bool named = json_object_object_get_ex(o, "asset", &asset);
            if (named == json_object_object_get_ex(o, "index", &index))
                return Fail("a tagged asset needs either \"asset\" or \"index\"");
            if (named && !AssetByName(asset, *s, &d)) return false;
            if (d.index < 0) return Fail("an asset index must not be negative");
            s->tags.push_back(std::move(d));
        }
        return true;
    }

    bool Glyph(json_object* v, FontGlyphDesc* g)
    {
        const char* shape = "each glyph must be [code, x, y, w, h, shift, offset] with optional [[preceding, amount], ...]";
        if (!json_object_is_type(v, json_type_array)) return Fail(shape);
        const size_t n = json_object_array_length(v);
        if (n != 7 && n != 8) return Fail(shape);
        int64_t f[7];
        for (size_t i = 0; i < 7; ++i) {
            json_object* x = json_object_array_get_idx(v, i);
            if (!json_object_is_type(x, json_type_int)) return Fail(shape);
            f[i] = json_object_get_int64(x);
        }
        *g = {uint16_t(f[0]), uint16_t(f[1]), uint16_t(f[2]), uint16_t(f[3]), uint16_t(f[4]), int16_t(f[5]), int16_t(f[6]), {}};
        json_object* pairs = n == 8 ? json_object_array_get_idx(v, 7) : nullptr;
        for (size_t i = 0; pairs && i < json_object_array_length(pairs); ++i) {
            float ca[2];
            if (!Numbers(json_object_array_get_idx(pairs, i), 2, 2, ca)) return Fail(shape);
            g->kerning.emplace_back(int16_t(ca[0]), int16_t(ca[1]));
        }
        return true;
    }

    bool Fonts(json_object* root, DataDesc* s)
    {
        std::vector<FontDesc> fonts;
        const bool ok = Slots(root, "fonts", &fonts, [&](json_object* o, FontDesc* f) {
            std::string table;
            json_object *glyphs, *scale;
            if (!Known(o, "a font", {"name", "face", "size", "bold", "italic", "first", "last", "charset", "antialias",
                                     "texture_entry", "scale", "ascender_offset", "ascender", "glyph_table", "glyphs"}) ||
                !Text(o, "name", &f->name, true) || !Text(o, "face", &f->face, true) || !Real(o, "size", &f->size) ||
                !Bool(o, "bold", &f->bold) || !Bool(o, "italic", &f->italic) || !Int(o, "first", &f->first) ||
                !Int(o, "last", &f->last) || !Int(o, "charset", &f->charset) || !Int(o, "antialias", &f->antialias) ||
                !Int(o, "texture_entry", &f->textureEntry) || !Int(o, "ascender_offset", &f->ascenderOffset) ||
                !Int(o, "ascender", &f->ascender) || !Text(o, "glyph_table", &table, true) || !Array(o, "glyphs", &glyphs))
                return false;
            if (json_object_object_get_ex(o, "scale", &scale)) {
                float xy[2];
                if (!Numbers(scale, 2, 2, xy)) return Fail("a font's \"scale\" must be [x, y]");
                f->scaleX = xy[0];
                f->scaleY = xy[1];
            }
            if (f->textureEntry >= int32_t(s->textureEntries.size()))
                return Fail("font \"" + f->name + "\": there is no texture entry " + std::to_string(f->textureEntry));
            std::string image;
            if (!table.empty() && !DataDesc_ReadGlyphTable(table[0] == '/' ? table : folder + table, &f->glyphs, &image, error))
                return false;
            for (size_t i = 0; glyphs && i < json_object_array_length(glyphs); ++i) {
                FontGlyphDesc g;
                if (!Glyph(json_object_array_get_idx(glyphs, i), &g)) return false;
                f->glyphs.push_back(std::move(g));
            }
            return true;
        });
        for (FontDesc& f : fonts) s->fonts.push_back(std::move(f));
        return ok;
    }

    bool AssetByName(json_object* v, const DataDesc& s, AssetTagsDesc* d)
    {
        if (!json_object_is_type(v, json_type_string)) return Fail("\"asset\" must be a name");
        switch (d->kind) {
        case kAssetKind_Object: return Ref(v, s.objects, "object type", &d->index);
        case kAssetKind_Room: return Ref(v, s.rooms, "room", &d->index);
        case kAssetKind_Background:
        case kAssetKind_Tileset: return Ref(v, s.backgrounds, "background", &d->index);
        case kAssetKind_Path: return Ref(v, s.paths, "path", &d->index);
        case kAssetKind_TimeLine: return Ref(v, s.timelines, "timeline", &d->index);
        case kAssetKind_Script: {
            std::vector<RoomDesc> scripts;      // named slots, as for the other tables
            for (const ScriptDesc& sc : s.scripts) scripts.push_back({!sc.name.empty(), sc.name});
            return Ref(v, scripts, "script", &d->index);
        }
        default: return Fail("assets of this kind are given by \"index\"");
        }
    }

    // [[entry, offset], ...]
    bool Words(json_object* o, const char* key, std::vector<CodeWord>* out)
    {
        json_object* a;
        if (!Array(o, key, &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            float pair[2];
            if (!Numbers(json_object_array_get_idx(a, i), 2, 2, pair)) return Fail(std::string("\"") + key + "\" holds [entry, offset] pairs");
            out->push_back({uint32_t(pair[0]), uint32_t(pair[1])});
        }
        return true;
    }
    // The assembler's output: code entries, scripts, function and variable uses, string operands.
    bool Bytecode(json_object* v, DataDesc* s)
    {
        json_object* owned = nullptr;
        if (json_object_is_type(v, json_type_string)) {
            owned = json_object_from_file((folder + json_object_get_string(v)).c_str());
            if (!owned) return Fail(std::string("cannot read the bytecode file ") + json_object_get_string(v));
            v = owned;
        }
        struct Put {
            json_object* o;
            ~Put() { if (o) json_object_put(o); }
        } put{owned};
        if (!Known(v, "\"bytecode\"", {"code", "locals", "scripts", "functions", "variables", "strings", "script_uses", "globals", "instances", "source"}))
            return false;
        BytecodeDesc b;
        json_object* a;
        if (!Array(v, "code", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* e = json_object_array_get_idx(a, i);
            if (!Known(e, "a code entry", {"name", "locals", "arguments", "words", "lines"})) return false;
            CodeDesc c;
            json_object* w;
            if (!Text(e, "name", &c.name, true) || !Int(e, "locals", &c.locals) || !Int(e, "arguments", &c.arguments) || !Array(e, "words", &w))
                return false;
            for (size_t k = 0; w && k < json_object_array_length(w); ++k) {
                json_object* x = json_object_array_get_idx(w, k);
                if (!json_object_is_type(x, json_type_int)) return Fail("\"words\" holds integers");
                c.words.push_back(uint32_t(json_object_get_int64(x)));
            }
            json_object* lines;
            if (!Array(e, "lines", &lines)) return false;
            for (size_t k = 0; lines && k < json_object_array_length(lines); ++k) {
                float pair[2];
                if (!Numbers(json_object_array_get_idx(lines, k), 2, 2, pair) || pair[0] < 0 || pair[1] < 1)
                    return Fail("\"lines\" holds [offset, line] pairs");
                c.lines.emplace_back(uint32_t(pair[0]), uint32_t(pair[1]));
            }
            b.code.push_back(std::move(c));
        }
        if (!Array(v, "locals", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* e = json_object_array_get_idx(a, i);
            LocalsDesc l;
            json_object* names;
            if (!Known(e, "a locals table", {"code", "names"}) || !Text(e, "code", &l.codeName, true) || !Array(e, "names", &names) ||
                !Texts(names, "a local's name", &l.names))
                return false;
            b.locals.push_back(std::move(l));
        }
        if (!Array(v, "scripts", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* e = json_object_array_get_idx(a, i);
            ScriptDesc sc;
            if (!Known(e, "a script", {"name", "code", "constructor"}) || !Text(e, "name", &sc.name, true) || !Int(e, "code", &sc.code) ||
                !Bool(e, "constructor", &sc.constructor))
                return false;
            b.scripts.push_back(sc);
        }
        for (const char* key : {"functions", "variables"}) {
            if (!Array(v, key, &a)) return false;
            for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
                json_object* e = json_object_array_get_idx(a, i);
                VariableDesc d;
                if (!Known(e, key, {"name", "kind", "uses"}) || !Text(e, "name", &d.name, true) || !Int(e, "kind", &d.kind) ||
                    !Words(e, "uses", &d.uses))
                    return false;
                if (key[0] == 'f') b.functions.push_back({d.name, d.uses});
                else b.variables.push_back(d);
            }
        }
        if (!Array(v, "strings", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* e = json_object_array_get_idx(a, i);
            CodeStringDesc t;
            if (!Known(e, "a string operand", {"entry", "offset", "text"}) || !Int(e, "entry", &t.at.entry) || !Int(e, "offset", &t.at.offset) ||
                !Text(e, "text", &t.text, true))
                return false;
            b.strings.push_back(t);
        }
        if (!Words(v, "script_uses", &b.scriptUses) || !Int(v, "globals", &b.globalVariables) || !Int(v, "instances", &b.instanceVariables) ||
            !Text(v, "source", &b.source, true))
            return false;
        auto inside = [&](const CodeWord& u) { return u.entry < b.code.size() && u.offset % 4 == 0 && u.offset / 4 < b.code[u.entry].words.size(); };
        for (const FunctionDesc& f : b.functions)
            for (const CodeWord& u : f.uses)
                if (!inside(u)) return Fail("a use of \"" + f.name + "\" lies outside its code entry");
        for (const VariableDesc& d : b.variables)
            for (const CodeWord& u : d.uses)
                if (!inside(u)) return Fail("a use of \"" + d.name + "\" lies outside its code entry");
        for (const CodeStringDesc& t : b.strings)
            if (!inside(t.at)) return Fail("a string operand lies outside its code entry");
        for (const CodeWord& u : b.scriptUses)
            if (u.entry >= b.code.size() || u.offset / 4 >= b.code[u.entry].words.size()) return Fail("a script use lies outside its code entry");
        for (const ScriptDesc& sc : b.scripts)
            if (sc.code >= int32_t(b.code.size())) return Fail("script \"" + sc.name + "\" names no code entry");
        DataDesc_AddBytecode(s, b);
        return true;
    }

    bool Sounds(json_object* root, DataDesc* s)
    {
        json_object* a;
        if (!Array(root, "audio_groups", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            std::string name;
            if (!Text(json_object_array_get_idx(a, i), "an audio group name", &name)) return false;
            s->audioGroups.push_back(name);
        }
        return Slots(root, "sounds", &s->sounds, [&](json_object* o, SoundDesc* d) {
            std::string data;
            if (!Known(o, "a sound", {"name", "kind", "file", "volume", "group", "data"}) || !Text(o, "name", &d->name, true) ||
                !Int(o, "kind", &d->kind) || !Text(o, "file", &d->fileName, true) || !Real(o, "volume", &d->volume) ||
                !Int(o, "group", &d->group) || !Text(o, "data", &data, true))
                return false;
            if (data.empty()) return true;
            std::vector<uint8_t> bytes;
            const std::string path = data[0] == '/' ? data : folder + data;
            if (!DataFile_ReadBytes(path, &bytes)) return Fail("cannot read the sound data " + path);
            d->data = int32_t(s->audioData.size());
            s->audioData.push_back(std::move(bytes));
            return true;
        });
    }

    // An extension value kind: "string" 1, "real" 2.
    bool Kind(json_object* v, const char* what, int32_t* out)
    {
        std::string kind;
        if (!Text(v, what, &kind)) return false;
        if (kind != "real" && kind != "string") return Fail(std::string(what) + " must be \"real\" or \"string\"");
        *out = kind == "string" ? 1 : 2;
        return true;
    }

    bool Extensions(json_object* root, DataDesc* s)
    {
        return Slots(root, "extensions", &s->extensions, [&](json_object* o, ExtensionDesc* p) {
            json_object* files;
            if (!Known(o, "an extension", {"name", "folder", "files"}) || !Text(o, "name", &p->name, true) ||
                !Text(o, "folder", &p->folder, true) || !Array(o, "files", &files))
                return false;
            if (p->folder.empty()) p->folder = p->name;
            for (size_t i = 0; files && i < json_object_array_length(files); ++i) {
                json_object* f = json_object_array_get_idx(files, i);
                ExtensionFileDesc file;
                json_object* functions;
                if (!Known(f, "an extension file", {"file", "init", "final", "functions"}) || !Text(f, "file", &file.fileName, true) ||
                    !Text(f, "init", &file.initName, true) || !Text(f, "final", &file.finalName, true) ||
                    !Array(f, "functions", &functions))
                    return false;
                for (size_t k = 0; functions && k < json_object_array_length(functions); ++k) {
                    json_object* e = json_object_array_get_idx(functions, k);
                    ExtensionFunctionDesc fn;
                    json_object* args;
                    if (!Known(e, "an extension function", {"name", "id", "symbol", "result", "arguments"}) ||
                        !Text(e, "name", &fn.name, true) || !Int(e, "id", &fn.id) || !Text(e, "symbol", &fn.externalName, true) ||
                        !Array(e, "arguments", &args))
                        return false;
                    if (fn.name.empty()) return Fail("an extension function needs a \"name\"");
                    if (fn.externalName.empty()) fn.externalName = fn.name;
                    json_object* result;
                    if (json_object_object_get_ex(e, "result", &result) && !Kind(result, "\"result\"", &fn.returnType)) return false;
                    for (size_t a = 0; args && a < json_object_array_length(args); ++a) {
                        int32_t kind = 0;
                        if (!Kind(json_object_array_get_idx(args, a), "an argument kind", &kind)) return false;
                        fn.argumentKinds.push_back(kind);
                    }
                    if (fn.argumentKinds.size() > 16) return Fail("extension function \"" + fn.name + "\" takes at most 16 arguments");
                    file.functions.push_back(std::move(fn));
                }
                p->files.push_back(std::move(file));
            }
            return true;
        });
    }

    // A program slot: a native program's name, or {"error": "text"} for a compile error's text.
    bool ProgramSlot(json_object* o, const char* key, int stage, std::vector<uint8_t>* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, key, &v)) return true;
        if (json_object_is_type(v, json_type_object)) {
            std::string text;
            if (!Known(v, "a shader error slot", {"error"}) || !Text(v, "error", &text, true)) return false;
            *out = DataFile_ShaderErrorSlot(text);
            return true;
        }
        std::string name;
        if (!Text(v, key, &name)) return false;
        *out = DataFile_ShaderContainer(name, stage);
        if (out->empty()) return Fail("no native " + std::string(stage ? "pixel" : "vertex") + " program \"" + name + "\"");
        return true;
    }

    bool Shaders(json_object* root, DataDesc* s)
    {
        json_object* a;
        if (!Array(root, "shaders", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* o = json_object_array_get_idx(a, i);
            ShaderDesc d;
            json_object* attrs = nullptr;
            std::string glsl[2];
            if (!Known(o, "a shader", {"name", "type", "vertex", "pixel", "glsl_vertex", "glsl_fragment", "attributes"}) ||
                !Text(o, "glsl_vertex", &glsl[0], true) || !Text(o, "glsl_fragment", &glsl[1], true) ||
                !Text(o, "name", &d.name, true) ||
                !Int(o, "type", &d.type) || !ProgramSlot(o, "vertex", 0, &d.vertex) || !ProgramSlot(o, "pixel", 1, &d.pixel) ||
                !Array(o, "attributes", &attrs) || (attrs && !Texts(attrs, "an attribute", &d.attributes)))
                return false;
            if (d.name.empty()) return Fail("a shader needs a \"name\"");
            for (int k = 0; k < 2; ++k) {
                if (glsl[k].empty()) continue;
                const std::string path = glsl[k][0] == '/' ? glsl[k] : folder + glsl[k];
                std::vector<uint8_t> bytes;
                if (!DataFile_ReadBytes(path, &bytes)) return Fail("cannot read the GLSL ES program " + path);
                (k ? d.glslFragment : d.glslVertex).assign(bytes.begin(), bytes.end());
                if ((k ? d.glslFragment : d.glslVertex).find('\0') != std::string::npos)
                    return Fail(path + " is not a text file");
            }
            s->shaders.push_back(std::move(d));
        }
        return true;
    }

    // Effect definitions: {"name": type name, "definition": the JSON object} (stored as its text).
    bool Effects(json_object* root, DataDesc* s)
    {
        json_object* a;
        if (!Array(root, "effects", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* o = json_object_array_get_idx(a, i);
            EffectDesc d;
            json_object* def;
            if (!Known(o, "an effect", {"name", "definition"}) || !Text(o, "name", &d.name, true)) return false;
            if (d.name.empty() || !json_object_object_get_ex(o, "definition", &def))
                return Fail("an effect needs a \"name\" and a \"definition\"");
            d.json = json_object_to_json_string_ext(def, JSON_C_TO_STRING_PLAIN);
            s->effects.push_back(std::move(d));
        }
        return true;
    }

    bool Manifest(json_object* root, DataDesc* s)
    {
        if (!Known(root, "the manifest",
                   {"header", "application", "bytecode", "rooms", "room_order", "options", "language", "texture_pages", "texture_entries",
                    "objects", "timelines", "paths", "backgrounds", "tags", "audio_groups", "sounds", "sprites", "texture_groups",
                    "embedded_images", "asset_fonts", "asset_sprites", "fonts", "extensions", "curves", "sequences", "shaders",
                    "effects"}))
            return false;
        json_object* v;
        if (json_object_object_get_ex(root, "header", &v) && !Header(v, &s->header)) return false;
        if (json_object_object_get_ex(root, "options", &v) && !Options(v, &s->options)) return false;
        if (json_object_object_get_ex(root, "language", &v) && !Language(v, s)) return false;
        if (json_object_object_get_ex(root, "application", &v)) {
            if (!json_object_is_type(v, json_type_boolean)) return Fail("\"application\" must be true or false");
            if (json_object_get_boolean(v)) DataDesc_AddApplication(s);
        }
        if (json_object_object_get_ex(root, "bytecode", &v) && !Bytecode(v, s)) return false;
        json_object* a;
        if (!Array(root, "room_order", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* r = json_object_array_get_idx(a, i);
            if (!json_object_is_type(r, json_type_int)) return Fail("\"room_order\" holds room numbers");
            s->roomOrder.push_back(int32_t(json_object_get_int64(r)));
        }
        if (!Array(root, "texture_pages", &a) || !Pages(a, s)) return false;
        if (!Array(root, "texture_entries", &a) || !Entries(a, s)) return false;
        std::string assets;
        if (!Text(root, "asset_fonts", &assets, true)) return false;
        if (!assets.empty() && !DataDesc_AddAssetFonts(assets[0] == '/' ? assets : folder + assets, s, error)) return false;
        assets.clear();
        if (!Text(root, "asset_sprites", &assets, true)) return false;
        if (!assets.empty() && !DataDesc_AddAssetSprites(assets[0] == '/' ? assets : folder + assets, s, error)) return false;
        if (!Extensions(root, s) || !Shaders(root, s) || !Effects(root, s)) return false;
        if (json_object_object_get_ex(root, "curves", &v) && !Curves_Parse(v, &s->curves, error)) return false;
        if (json_object_object_get_ex(root, "sequences", &v) && !Sequences_Parse(v, &s->sequences, error)) return false;
        // Rooms name objects, backgrounds, sprites and code; tags name every resource, so they come last.
        json_object* rooms;
        return Sprites(root, s) && TextureGroups(root, s) && Objects(root, s) && TimeLines(root, s) && Paths(root, s) &&
               Backgrounds(root, s) && Fonts(root, s) && Sounds(root, s) && Array(root, "rooms", &rooms) &&
               DataDesc_ParseRooms(rooms, s, error) && Tags(root, s);
    }
};
} // namespace

bool DataDesc_ParseManifest(const std::string& text, const std::string& folder, DataDesc* desc, std::string* error)
{
    error->clear();
    json_tokener* tok = json_tokener_new();
    json_object* root = json_tokener_parse_ex(tok, text.c_str(), int(text.size()));
    const json_tokener_error jerr = json_tokener_get_error(tok);
    json_tokener_free(tok);
    if (!root || jerr != json_tokener_success) {
        *error = std::string("the manifest is not valid JSON: ") + json_tokener_error_desc(jerr);
        if (root) json_object_put(root);
        return false;
    }
    Reader r{error, folder.empty() || folder.back() == '/' ? folder : folder + "/"};
    const bool ok = r.Manifest(root, desc);
    json_object_put(root);
    return ok;
}

bool DataDesc_ReadManifest(const std::string& path, DataDesc* desc, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!DataFile_ReadBytes(path, &bytes)) {
        *error = "cannot read the manifest " + path;
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return DataDesc_ParseManifest(std::string(bytes.begin(), bytes.end()), folder, desc, error);
}

} // namespace datafile
