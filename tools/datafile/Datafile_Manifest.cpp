// The builder's manifest: a JSON description of a data file, so that resources are reviewed as text.
//
//   {
//     "header":   {"game_name": "...", "display_name": "...", "game_id": 1, "window_width": 800,
//                  "window_height": 480, "window_flags": 32, "last_instance_id": 100000,
//                  "last_tile_id": 10000000, "fps": 60, "config_name": "Default"},
//     "application": true,                 code entries, SCPT and GLOB of the compiled application
//     "rooms": ["rm_a", null, "rm_b"],     null leaves a slot empty
//     "room_order": [0, 2],
//     "options":  {"flags": 528, "window_colour": 16777215, "constants": [["name", "value"]]},
//     "language": {"keys": ["k"], "languages": [{"name": "English", "region": "en", "texts": ["t"]}]},
//     "texture_pages":   [{"image": "page.png", "flags": 0} | {"width": 64, "height": 64}],
//     "texture_entries": [{"page": 0, "x": 0, "y": 0, "width": 16, "height": 16}]
//   }
//
// Every key is optional; an unknown key is an error, so that a typing mistake is not silently lost.
#include "Files/Graphics/Graphics_PNG.h"
#include "tools/datafile/Datafile_Builder.h"

#include <json-c/json.h>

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
            if (!Known(e, "a texture entry", {"page", "x", "y", "width", "height"}) || !Int(e, "page", &t.page) ||
                !Int(e, "x", &t.x) || !Int(e, "y", &t.y) || !Int(e, "width", &t.width) || !Int(e, "height", &t.height))
                return false;
            t.targetWidth = t.originalWidth = t.width;
            t.targetHeight = t.originalHeight = t.height;
            s->textureEntries.push_back(t);
        }
        return true;
    }

    bool Manifest(json_object* root, DataDesc* s)
    {
        if (!Known(root, "the manifest",
                   {"header", "application", "rooms", "room_order", "options", "language", "texture_pages", "texture_entries"}))
            return false;
        json_object* v;
        if (json_object_object_get_ex(root, "header", &v) && !Header(v, &s->header)) return false;
        if (json_object_object_get_ex(root, "options", &v) && !Options(v, &s->options)) return false;
        if (json_object_object_get_ex(root, "language", &v) && !Language(v, s)) return false;
        if (json_object_object_get_ex(root, "application", &v)) {
            if (!json_object_is_type(v, json_type_boolean)) return Fail("\"application\" must be true or false");
            if (json_object_get_boolean(v)) DataDesc_AddApplication(s);
        }
        json_object* a;
        if (!Array(root, "rooms", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* r = json_object_array_get_idx(a, i);
            RoomDesc room;
            room.present = r != nullptr;
            if (r && !Text(r, "a room name", &room.name)) return false;
            s->rooms.push_back(room);
        }
        if (!Array(root, "room_order", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* r = json_object_array_get_idx(a, i);
            if (!json_object_is_type(r, json_type_int)) return Fail("\"room_order\" holds room numbers");
            s->roomOrder.push_back(int32_t(json_object_get_int64(r)));
        }
        if (!Array(root, "texture_pages", &a) || !Pages(a, s)) return false;
        if (!Array(root, "texture_entries", &a) || !Entries(a, s)) return false;
        return true;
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
