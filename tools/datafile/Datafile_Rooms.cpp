// The builder's rooms (manifest form and entry layout in the header).
//
// ROOM entry, as the runtime reads it: +0 name, +4 caption, +8 width, +12 height, +16 speed,
// +20 persistent, +24 colour, +28 show colour, +32 creation code, +36 u16 flags (1 views enabled,
// 2 clear view background, 4 do not clear the display buffer), +38 i16 entry version (2: layers),
// +40 backgrounds, +44 views, +48 instances, +52 tiles (lists), +56 physics world, +60..75 zero,
// +76 gravity x, +80 gravity y, +84 pixels to metres (f32), +88 layers (list), +92 sequences (0).
#include "tools/datafile/Datafile_Builder.h"
#include "tools/datafile/Datafile_Writer.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>

namespace datafile {
namespace {

// The layout holds this as a signed 16-bit field, but Room_WriteEntry casts it to uint16_t because
// it is written through Writer::U16. The bits are the same either way.
constexpr int16_t kRoomEntryVersion = 2;

// ---- Manifest --------------------------------------------------------------------------------

struct RoomReader {
    // Names in the manifest are looked up in these tables, so they must be filled before any room
    // is read. The reader only reads from them; parsed rooms are collected elsewhere.
    const DataDesc& s;
    std::string* error;

    // Keeps the first reason and ignores later ones, so a precise message from an inner reader is
    // not replaced by a vaguer outer one. It returns false so that callers can write "return
    // Fail(...)". The string must be empty on entry, or the old text stays.
    bool Fail(const std::string& why)
    {
        if (error->empty()) *error = why;
        return false;
    }
    // Turns a misspelt key into an error instead of a silently used default. It is also the type
    // check for the readers: they call it first in their condition chains, so a null or non-object
    // array element is refused before any key is looked up in it.
    bool Known(json_object* o, const std::string& where, std::initializer_list<const char*> keys)
    {
        if (!json_object_is_type(o, json_type_object)) return Fail(where + " must be an object");
        json_object_object_foreach(o, key, value)
        {
            (void)value;
            bool known = false;
            for (const char* k : keys) known = known || std::strcmp(k, key) == 0;
            if (!known) return Fail(std::string("unknown key \"") + key + "\" in " + where);
        }
        return true;
    }
    // Booleans, strings and null are not numbers here, so "5" in quotes is refused.
    static bool IsNumber(json_object* v) { return json_object_is_type(v, json_type_int) || json_object_is_type(v, json_type_double); }
    template <class T>
    bool Number(json_object* o, const char* key, T* out)
    {
        json_object* v;
        // An absent key succeeds and leaves *out alone, which is how the defaults in the
        // description structs survive. A key that is present with null is an error here, unlike in
        // Ref, Code and Array.
        if (!json_object_object_get_ex(o, key, &v)) return true;
        if (!IsNumber(v)) return Fail(std::string("\"") + key + "\" must be a number");
        // Integers go through the 64-bit getter so that unsigned colours survive: 4294967295
        // becomes 0xFFFFFFFF in a uint32_t, whereas json-c's 32-bit getter would clamp it to
        // 2147483647. A fraction given for an integer field is cut off, so 200.7 becomes 200.
        if constexpr (std::is_floating_point_v<T>) *out = T(json_object_get_double(v));
        else *out = T(json_object_get_int64(v));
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
    bool Text(json_object* o, const char* key, std::string* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, key, &v)) return true;
        if (!json_object_is_type(v, json_type_string)) return Fail(std::string("\"") + key + "\" must be a string");
        *out = json_object_get_string(v);
        return true;
    }
    // [a, b, ...] of exactly n numbers.
    template <class T>
    bool Numbers(json_object* o, const char* key, size_t n, T* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, key, &v)) return true;
        // The type is tested before the length, because the length may only be asked of an array.
        // A list that is too short or too long is refused rather than padded or cut.
        if (!json_object_is_type(v, json_type_array) || json_object_array_length(v) != n)
            return Fail(std::string("\"") + key + "\" must hold " + std::to_string(n) + " numbers");
        // Elements are stored as they are checked, so a bad one at index 2 leaves out[0] and
        // out[1] already changed. Callers give up on failure, so the half-filled values are not
        // used.
        for (size_t i = 0; i < n; ++i) {
            json_object* x = json_object_array_get_idx(v, i);
            if (!IsNumber(x)) return Fail(std::string("\"") + key + "\" must hold numbers");
            if constexpr (std::is_floating_point_v<T>) out[i] = T(json_object_get_double(x));
            else out[i] = T(json_object_get_int64(x));
        }
        return true;
    }
    bool Array(json_object* o, const char* key, json_object** out)
    {
        *out = nullptr;
        // Absent and null both succeed with *out null. Callers must therefore test the pointer
        // before taking the length, as the "a && i < ..." loops do.
        if (!json_object_object_get_ex(o, key, out) || !*out) return true;
        if (!json_object_is_type(*out, json_type_array)) return Fail(std::string("\"") + key + "\" must be an array");
        return true;
    }
    // A resource by number or by the name of a present entry; null keeps -1.
    template <class T>
    bool Ref(json_object* o, const char* key, const std::vector<T>& table, const char* what, int32_t* out)
    {
        json_object* v;
        if (!json_object_object_get_ex(o, key, &v) || !v) return true;
        // A number passes through unchanged, which lets -1 stand for none; only names are searched
        // for.
        if (json_object_is_type(v, json_type_int)) {
            *out = int32_t(json_object_get_int64(v));
            return true;
        }
        if (!json_object_is_type(v, json_type_string)) return Fail(std::string("\"") + key + "\" must be a number or a name");
        const std::string name = json_object_get_string(v);
        // The result is the slot index, with empty slots counted but not matched: in a table of an
        // empty slot followed by "obj_a", the name "obj_a" gives 1. If two present entries share a
        // name, the first one wins.
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].present && table[i].name == name) {
                *out = int32_t(i);
                return true;
            }
        return Fail(std::string("no ") + what + " is named \"" + name + "\"");
    }
    // A code entry by name or id; null is none.
    bool Code(json_object* o, const char* key, int32_t* out)
    {
        json_object* v;
        // Null leaves *out as it was, so the caller's initial -1 remains and means no code.
        if (!json_object_object_get_ex(o, key, &v) || !v) return true;
        if (json_object_is_type(v, json_type_int)) {
            *out = int32_t(json_object_get_int64(v));
            return true;
        }
        if (!json_object_is_type(v, json_type_string)) return Fail(std::string("\"") + key + "\" must be null or a code entry's name");
        const std::string name = json_object_get_string(v);
        // The id is the entry's position in the code table. Unlike Ref, there is no test for empty
        // slots; only the name is compared.
        for (size_t i = 0; i < s.code.size(); ++i)
            if (s.code[i].name == name) {
                *out = int32_t(i);
                return true;
            }
        return Fail("no code entry is named \"" + name + "\"");
    }

    bool Tile(json_object* o, RoomTileDesc* t)
    {
        if (!Known(o, "a legacy tile", {"x", "y", "background", "source", "size", "depth", "id", "scale", "colour"})) return false;
        // These locals are copied into the tile whether or not the keys were given, so their
        // starting values must match the defaults in RoomTileDesc. The same goes for each local
        // scale pair below, which starts at 1, 1.
        int32_t source[2] = {0, 0}, size[2] = {0, 0};
        float scale[2] = {1, 1};
        if (!Number(o, "x", &t->x) || !Number(o, "y", &t->y) || !Ref(o, "background", s.backgrounds, "background", &t->background) ||
            !Numbers(o, "source", 2, source) || !Numbers(o, "size", 2, size) || !Number(o, "depth", &t->depth) ||
            !Number(o, "id", &t->id) || !Numbers(o, "scale", 2, scale) || !Number(o, "colour", &t->colour))
            return false;
        t->sourceX = source[0], t->sourceY = source[1], t->width = size[0], t->height = size[1];
        t->xscale = scale[0], t->yscale = scale[1];
        return true;
    }
    // Reads an array of objects through the given reader. Each element starts from a freshly
    // constructed T, so a key absent in one entry gets the struct's default and not the previous
    // entry's value. On failure the items read so far stay in *out, and the caller has to drop the
    // whole result.
    template <class T, class F>
    bool Each(json_object* o, const char* key, std::vector<T>* out, F read)
    {
        json_object* a;
        if (!Array(o, key, &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            T item;
            if (!read(json_object_array_get_idx(a, i), &item)) return false;
            out->push_back(std::move(item));
        }
        return true;
    }

    bool View(json_object* o, RoomViewDesc* v)
    {
        // Known has to come first: the && chain stops there if the value is not an object, and the
        // later lookups depend on it being one.
        return Known(o, "a view", {"visible", "view", "port", "border", "speed", "follow"}) && Bool(o, "visible", &v->visible) &&
               Numbers(o, "view", 4, v->view) && Numbers(o, "port", 4, v->port) && Numbers(o, "border", 2, v->border) &&
               Numbers(o, "speed", 2, v->speed) && Ref(o, "follow", s.objects, "object type", &v->follow);
    }
    bool Background(json_object* o, RoomBackgroundDesc* b)
    {
        return Known(o, "a room background", {"visible", "foreground", "background", "x", "y", "htiled", "vtiled", "hspeed", "vspeed", "stretch"}) &&
               Bool(o, "visible", &b->visible) && Bool(o, "foreground", &b->foreground) &&
               Ref(o, "background", s.backgrounds, "background", &b->background) && Number(o, "x", &b->x) && Number(o, "y", &b->y) &&
               Bool(o, "htiled", &b->htiled) && Bool(o, "vtiled", &b->vtiled) && Number(o, "hspeed", &b->hspeed) &&
               Number(o, "vspeed", &b->vspeed) && Bool(o, "stretch", &b->stretch);
    }
    // The id is left as the caller set it when the key is absent. Room uses this to tell a missing
    // id from a given one.
    bool Instance(json_object* o, RoomInstanceDesc* i)
    {
        float scale[2] = {1, 1};
        if (!Known(o, "an instance", {"id", "object", "x", "y", "scale", "angle", "colour", "image_speed", "image_index", "creation_code",
                                      "pre_creation_code"}) ||
            !Number(o, "id", &i->id) || !Ref(o, "object", s.objects, "object type", &i->object) || !Number(o, "x", &i->x) ||
            !Number(o, "y", &i->y) || !Numbers(o, "scale", 2, scale) || !Number(o, "angle", &i->angle) ||
            !Number(o, "colour", &i->colour) || !Number(o, "image_speed", &i->imageSpeed) ||
            !Number(o, "image_index", &i->imageIndex) || !Code(o, "creation_code", &i->creationCode) ||
            !Code(o, "pre_creation_code", &i->preCreationCode))
            return false;
        i->xscale = scale[0], i->yscale = scale[1];
        return true;
    }
    bool Sprite(json_object* o, RoomSpriteDesc* p)
    {
        float scale[2] = {1, 1};
        if (!Known(o, "a layer sprite", {"name", "sprite", "x", "y", "scale", "colour", "speed", "speed_type", "first_frame", "rotation"}) ||
            !Text(o, "name", &p->name) || !Ref(o, "sprite", s.sprites, "sprite", &p->sprite) || !Number(o, "x", &p->x) ||
            !Number(o, "y", &p->y) || !Numbers(o, "scale", 2, scale) || !Number(o, "colour", &p->colour) ||
            !Number(o, "speed", &p->speed) || !Number(o, "speed_type", &p->speedType) || !Number(o, "first_frame", &p->firstFrame) ||
            !Number(o, "rotation", &p->rotation))
            return false;
        p->xscale = scale[0], p->yscale = scale[1];
        return true;
    }
    bool Effect(json_object* o, RoomLayerDesc* l)
    {
        json_object* e;
        // Without an effect the type stays empty and the enabled flag keeps its default of true;
        // both are still written for the layer.
        if (!json_object_object_get_ex(o, "effect", &e) || !e) return true;
        if (!Known(e, "a layer effect", {"type", "enabled", "params"}) || !Text(e, "type", &l->effectType) ||
            !Bool(e, "enabled", &l->effectEnabled))
            return false;
        return Each(e, "params", &l->effectParams, [&](json_object* p, RoomEffectParamDesc* d) {
            // Used when "kind" is absent. The value is read as text for all three kinds, so a
            // number has to be quoted: "0.5" is accepted and a bare 0.5 is refused.
            std::string kind = "number";
            if (!Known(p, "an effect parameter", {"name", "kind", "value"}) || !Text(p, "name", &d->name) || !Text(p, "kind", &kind) ||
                !Text(p, "value", &d->value))
                return false;
            if (kind == "number") d->kind = 0;
            else if (kind == "colour") d->kind = 1;
            else if (kind == "text") d->kind = 2;
            else return Fail("an effect parameter's \"kind\" is \"number\", \"colour\" or \"text\"");
            return true;
        });
    }
    bool Layer(json_object* o, RoomLayerDesc* l)
    {
        // The keys of all layer types are accepted together, whatever the type. Those belonging to
        // another type are still checked, but WriteLayer writes only the data of the layer's own
        // type.
        if (!Known(o, "a layer", {"name", "id", "depth", "type", "visible", "x", "y", "hspeed", "vspeed", "effect", "instances", "sprite",
                                  "foreground", "htiled", "vtiled", "stretch", "colour", "first_frame", "speed", "speed_type", "tiles",
                                  "sprites", "tileset", "width", "height", "cells"}))
            return false;
        std::string type = "instances";
        if (!Text(o, "name", &l->name) || !Number(o, "id", &l->id) || !Number(o, "depth", &l->depth) || !Text(o, "type", &type) ||
            !Bool(o, "visible", &l->visible) || !Number(o, "x", &l->x) || !Number(o, "y", &l->y) || !Number(o, "hspeed", &l->hspeed) ||
            !Number(o, "vspeed", &l->vspeed) || !Effect(o, l))
            return false;
        static const struct { const char* name; int32_t code; } kTypes[] = {
            {"background", 1}, {"instances", 2}, {"assets", 3}, {"tiles", 4}, {"none", 5}, {"effect", 6}};
        // Zero marks "no match yet". The struct's default is 2, so without this reset an unknown
        // type name would pass as an instances layer.
        l->type = 0;
        for (const auto& t : kTypes)
            if (type == t.name) l->type = t.code;
        if (!l->type) return Fail("a layer's \"type\" is \"instances\", \"background\", \"assets\", \"tiles\", \"effect\" or \"none\"");
        // Must follow the reading of "visible", since a background layer's entry stores the flag
        // twice: once in the common part and once in the background data.
        l->bgVisible = l->visible;
        if (!Ref(o, "sprite", s.sprites, "sprite", &l->bgSprite) || !Bool(o, "foreground", &l->bgForeground) ||
            !Bool(o, "htiled", &l->bgHtiled) || !Bool(o, "vtiled", &l->bgVtiled) || !Bool(o, "stretch", &l->bgStretch) ||
            !Number(o, "colour", &l->bgColour) || !Number(o, "first_frame", &l->bgFirstFrame) || !Number(o, "speed", &l->bgSpeed) ||
            !Number(o, "speed_type", &l->bgSpeedType))
            return false;
        json_object* a;
        if (!Array(o, "instances", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* v = json_object_array_get_idx(a, i);
            // Only integer ids are taken here, not names. Whether the room really holds them is
            // checked in Room, which has the list of instances.
            if (!json_object_is_type(v, json_type_int)) return Fail("a layer's \"instances\" holds instance ids");
            l->instances.push_back(int32_t(json_object_get_int64(v)));
        }
        if (!Each(o, "tiles", &l->tiles, [&](json_object* t, RoomTileDesc* d) { return Tile(t, d); }) ||
            !Each(o, "sprites", &l->sprites, [&](json_object* t, RoomSpriteDesc* d) { return Sprite(t, d); }) ||
            !Ref(o, "tileset", s.backgrounds, "tileset", &l->tileset) || !Number(o, "width", &l->width) || !Number(o, "height", &l->height))
            return false;
        // The product is taken in 64 bits because 65536 x 65536 would overflow 32. The limit is
        // 67108864 cells, so 8192 x 8192 just passes. Negative sizes must be refused before the
        // casts to size_t below, which would turn them into huge counts.
        if (l->width < 0 || l->height < 0 || int64_t(l->width) * l->height > (int64_t(1) << 26))
            return Fail("a tilemap's \"width\" and \"height\" must be cell counts");
        if (!Array(o, "cells", &a)) return false;
        if (a) {
            // The count must match exactly: a 20 x 15 map needs 300 words. The entry stores no
            // cell count of its own, so a mismatch would shift everything written after it.
            if (json_object_array_length(a) != size_t(l->width) * size_t(l->height))
                return Fail("a tilemap's \"cells\" holds width x height tile words");
            for (size_t i = 0; i < json_object_array_length(a); ++i) {
                json_object* v = json_object_array_get_idx(a, i);
                if (!json_object_is_type(v, json_type_int)) return Fail("a tilemap's \"cells\" holds tile words");
                // Read as 64 bits and then narrowed, so a tile word with its top bit set keeps all
                // 32 bits.
                l->cells.push_back(uint32_t(json_object_get_int64(v)));
            }
        } else {
            // Filling with zeros keeps cells.size() equal to width x height, which WriteLayer
            // relies on. A layer without a size gets an empty vector.
            l->cells.assign(size_t(l->width) * size_t(l->height), 0);
        }
        return true;
    }

    // The value must already be known to be an object, because "views" is looked up before Known
    // runs. lastId is shared by all rooms of one parse and is advanced here.
    bool Room(json_object* o, RoomDesc* r, int32_t* lastId)
    {
        // An object room takes the editor room's values where keys are absent, but its views are
        // on only when it has some: a room with views on and none would draw nothing.
        json_object* views = nullptr;
        // These replace the defaults of RoomDesc, which stay in force for a room given only by
        // name. They are set before any key is read so that given keys override them.
        r->width = 656, r->height = 480, r->speed = 60, r->colour = 0;
        // Set ahead of the "views_enabled" lookup so that an explicit value wins. An empty "views"
        // array counts as having none.
        r->viewsEnabled = json_object_object_get_ex(o, "views", &views) && json_object_is_type(views, json_type_array) &&
                          json_object_array_length(views) > 0;
        if (!Known(o, "a room", {"name", "caption", "width", "height", "speed", "persistent", "colour", "show_colour", "creation_code",
                                 "views_enabled", "clear_view_background", "clear_display_buffer", "views", "layers", "instances",
                                 "backgrounds", "tiles", "physics"}) ||
            !Text(o, "name", &r->name) || !Text(o, "caption", &r->caption) || !Number(o, "width", &r->width) ||
            !Number(o, "height", &r->height) || !Number(o, "speed", &r->speed) || !Bool(o, "persistent", &r->persistent) ||
            !Number(o, "colour", &r->colour) || !Bool(o, "show_colour", &r->showColour) || !Code(o, "creation_code", &r->creationCode) ||
            !Bool(o, "views_enabled", &r->viewsEnabled) || !Bool(o, "clear_view_background", &r->clearViewBackground) ||
            !Bool(o, "clear_display_buffer", &r->clearDisplayBuffer))
            return false;
        if (r->name.empty()) return Fail("a room needs a \"name\"");
        if (!Each(o, "views", &r->views, [&](json_object* v, RoomViewDesc* d) { return View(v, d); }) ||
            !Each(o, "backgrounds", &r->backgrounds, [&](json_object* v, RoomBackgroundDesc* d) { return Background(v, d); }) ||
            !Each(o, "tiles", &r->tiles, [&](json_object* v, RoomTileDesc* d) { return Tile(v, d); }))
            return false;
        // Checked on the complete lists, after all their entries have been read.
        if (r->views.size() > 8 || r->backgrounds.size() > 8) return Fail("a room has at most eight views and eight backgrounds");
        json_object* a;
        if (!Array(o, "instances", &a)) return false;
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            json_object* v = json_object_array_get_idx(a, i);
            RoomInstanceDesc d;
            // The struct's default of 0 would look like a given id, so -1 is set to mark an absent
            // one.
            d.id = -1;
            if (!Instance(v, &d)) return false;
            // With lastId at 100000, an instance without an id gets 100001. A given 100050 then
            // raises the mark so that the next free one is 100051, while a given 5 leaves it where
            // it is. Any negative id is treated as absent.
            if (d.id < 0) d.id = *lastId + 1;
            *lastId = std::max(*lastId, d.id);
            r->instances.push_back(d);
        }
        // Layers are read after the instances because each id they list is checked against the
        // room's own set.
        if (!Array(o, "layers", &a)) return false;
        std::set<int32_t> layerIds, placed, instanceIds;
        // Also catches a given id that equals one handed out earlier in this room: if the first
        // instance is numbered 100001 automatically and the second asks for 100001, the room is
        // refused.
        for (const RoomInstanceDesc& d : r->instances)
            if (!instanceIds.insert(d.id).second) return Fail("room \"" + r->name + "\" has two instances with id " + std::to_string(d.id));
        for (size_t i = 0; a && i < json_object_array_length(a); ++i) {
            RoomLayerDesc l;
            // The position serves as the id unless Layer reads another. The two can collide: if
            // layer 0 is given id 1 and layer 1 has none, both end up as 1 and the room is
            // refused.
            l.id = int32_t(i);
            if (!Layer(json_object_array_get_idx(a, i), &l)) return false;
            if (!layerIds.insert(l.id).second) return Fail("room \"" + r->name + "\" has two layers with id " + std::to_string(l.id));
            // An instance listed twice in one layer fails the second test as well, since "placed"
            // is shared by all layers. An instance that no layer lists is accepted.
            for (int32_t id : l.instances) {
                if (!instanceIds.count(id)) return Fail("layer \"" + l.name + "\" lists instance " + std::to_string(id) + ", which the room does not hold");
                if (!placed.insert(id).second) return Fail("instance " + std::to_string(id) + " is on two layers");
            }
            r->layers.push_back(std::move(l));
        }
        json_object* p;
        if (json_object_object_get_ex(o, "physics", &p) && p) {
            // Starts from the room's own values so that "physics" without "gravity" keeps 0, 10
            // when the pair is copied back.
            float gravity[2] = {r->gravityX, r->gravityY};
            if (!Known(p, "\"physics\"", {"world", "gravity", "pixels_to_metres"}) || !Bool(p, "world", &r->physicsWorld) ||
                !Numbers(p, "gravity", 2, gravity) || !Number(p, "pixels_to_metres", &r->pixelsToMetres))
                return false;
            r->gravityX = gravity[0], r->gravityY = gravity[1];
        }
        return true;
    }
};

// ---- Entry -----------------------------------------------------------------------------------

// The list field at `field` is patched to the list written here.
template <class T, class F>
void WriteList(Writer& w, size_t field, const std::vector<T>& items, F record)
{
    // The offset is taken before List appends anything, so it is where the list begins. The field
    // must already be reserved in the output. An empty vector still gets a list, so the field is
    // patched in that case too.
    w.Put32(field, uint32_t(w.Size()));
    const size_t slots = w.List(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Slot goes before the record, while the end of the output is still the place where item i
        // will start. Records may vary in length and may write lists of their own.
        w.Slot(slots, i);
        record(items[i]);
    }
}

// Shared by the room's legacy tiles and those of an assets layer, so a change here alters both. A
// record is nine integers, two floats and a colour, 48 bytes.
void WriteTile(Writer& w, const RoomTileDesc& t)
{
    for (int32_t v : {t.x, t.y, t.background, t.sourceX, t.sourceY, t.width, t.height, t.depth, t.id}) w.I32(v);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.U32(t.colour);
}

// Writes a common part, the effect, and then data that depends on the type. The fields follow each
// other without offsets, and names and counts vary, so order and width must stay exactly as they
// are.
void WriteLayer(Writer& w, const RoomLayerDesc& l)
{
    w.Str(l.name);
    w.I32(l.id);
    w.I32(l.type);
    w.I32(l.depth);
    for (float v : {l.x, l.y, l.hspeed, l.vspeed}) w.F32(v);
    w.U32(l.visible);
    w.U32(l.effectEnabled);
    w.OptionalStr(l.effectType);
    // Parameters follow their count directly instead of going through WriteList. The count is
    // written even when it is 0, because the type's data starts right after it.
    w.U32(uint32_t(l.effectParams.size()));
    for (const RoomEffectParamDesc& p : l.effectParams) {
        w.I32(p.kind);
        w.Str(p.name);
        w.Str(p.value);
    }
    switch (l.type) {
    case 1:
        w.U32(l.bgVisible);
        w.U32(l.bgForeground);
        w.I32(l.bgSprite);
        w.U32(l.bgHtiled);
        w.U32(l.bgVtiled);
        w.U32(l.bgStretch);
        w.U32(l.bgColour);
        w.F32(l.bgFirstFrame);
        w.F32(l.bgSpeed);
        w.I32(l.bgSpeedType);
        break;
    case 2:
        // The ids also follow their count directly, in manifest order.
        w.U32(uint32_t(l.instances.size()));
        for (int32_t id : l.instances) w.I32(id);
        break;
    case 3: {
        // Three list fields are reserved first and patched afterwards: tiles at +0, sprites at +4
        // and a third at +8. They have to stand together ahead of the lists, whose records are
        // appended behind them.
        const size_t lists = w.Size();
        w.Zero(12);
        WriteList(w, lists, l.tiles, [&](const RoomTileDesc& t) { WriteTile(w, t); });
        WriteList(w, lists + 4, l.sprites, [&](const RoomSpriteDesc& p) {
            w.Str(p.name);
            w.I32(p.sprite);
            w.I32(p.x);
            w.I32(p.y);
            w.F32(p.xscale);
            w.F32(p.yscale);
            w.U32(p.colour);
            w.F32(p.speed);
            w.I32(p.speedType);
            w.F32(p.firstFrame);
            w.F32(p.rotation);
        });
        // The third list is written empty. Its field still gets the offset of a list with no items
        // rather than staying zero.
        WriteList(w, lists + 8, std::vector<int>{}, [](int) {});
        break;
    }
    case 4:
        w.I32(l.tileset);
        w.I32(l.width);
        w.I32(l.height);
        // No count is written; the number of words is implied by the width and height just before.
        // This holds because Layer makes cells exactly that long, and a description built in
        // another way must do the same.
        for (uint32_t c : l.cells) w.U32(c);
        break;
    // Types 5 and 6 have no data beyond the common part and the effect.
    default:
        break;
    }
}

} // namespace

bool DataDesc_ParseRooms(json_object* rooms, DataDesc* desc, std::string* error)
{
    // A manifest without "rooms" is valid and adds none.
    if (!rooms) return true;
    RoomReader r{*desc, error};
    if (!json_object_is_type(rooms, json_type_array)) return r.Fail("\"rooms\" must be an array");
    // Automatic ids continue from the header's value. Only this local copy advances; the header
    // itself is not changed here.
    int32_t lastId = desc->header.lastInstanceId;
    // Rooms are gathered here and moved into the description only once all have been read, so a
    // failure part way leaves desc->rooms untouched.
    std::vector<RoomDesc> parsed;
    for (size_t i = 0; i < json_object_array_length(rooms); ++i) {
        json_object* o = json_object_array_get_idx(rooms, i);
        RoomDesc room;
        // A null still yields a RoomDesc, marked empty, so the rooms after it keep their slot
        // numbers: [null, "rm_a"] puts rm_a in slot 1.
        room.present = o != nullptr;
        if (o && json_object_is_type(o, json_type_string)) room.name = json_object_get_string(o);
        else if (o && !json_object_is_type(o, json_type_object)) return r.Fail("a room name must be a string, or a room an object");
        else if (o && !r.Room(o, &room, &lastId)) return false;
        parsed.push_back(std::move(room));
    }
    for (RoomDesc& room : parsed) desc->rooms.push_back(std::move(room));
    return true;
}

int32_t RoomDesc_LastInstanceId(const std::vector<RoomDesc>& rooms)
{
    // Starting from 0 means negative ids have no influence on the result.
    int32_t last = 0;
    for (const RoomDesc& r : rooms)
        for (const RoomInstanceDesc& i : r.instances) last = std::max(last, i.id);
    return last;
}

// Writes the fixed part first, with zeros in the list fields, and then appends the lists and
// patches those fields. The offsets in the margin count from the name field, so the name must have
// been written immediately before this call.
void Room_WriteEntry(Writer& w, const RoomDesc& r)
{
    w.Str(r.caption);                           // +4
    w.I32(r.width);
    w.I32(r.height);
    w.I32(r.speed);
    w.U32(r.persistent);                        // +20
    w.U32(r.colour);
    w.U32(r.showColour);
    w.I32(r.creationCode);                      // +32
    // Bit 4 is inverted: it is set when the display buffer is not to be cleared. A room with the
    // struct's defaults gives 0; one with views on and "clear_display_buffer" false gives 1 | 4 =
    // 5.
    w.U16(uint16_t((r.viewsEnabled ? 1 : 0) | (r.clearViewBackground ? 2 : 0) | (r.clearDisplayBuffer ? 0 : 4)));
    w.U16(uint16_t(kRoomEntryVersion));         // +38
    // Remembers where the four consecutive list fields start. They are patched below at +0, +4, +8
    // and +12 from here, so those additions must match the order of the fields.
    const size_t lists = w.Size();              // +40 backgrounds, views, instances, tiles
    w.Zero(16);
    w.U32(r.physicsWorld);                      // +56
    w.Zero(16);
    w.F32(r.gravityX);                          // +76
    w.F32(r.gravityY);
    w.F32(r.pixelsToMetres);
    // Kept apart from "lists" because the physics fields lie between the two groups.
    const size_t layers = w.Size();             // +88
    w.U32(0);
    w.U32(0);                                   // +92 sequences
    // From here on data is appended behind the fixed part. A list started any earlier would land
    // among the fields and move those after it.
    WriteList(w, lists, r.backgrounds, [&](const RoomBackgroundDesc& b) {
        // Booleans are widened to 32-bit integers, so a record is ten integers of equal size, 40
        // bytes.
        for (int32_t v : {int32_t(b.visible), int32_t(b.foreground), b.background, b.x, b.y, int32_t(b.htiled), int32_t(b.vtiled),
                          b.hspeed, b.vspeed, int32_t(b.stretch)})
            w.I32(v);
    });
    WriteList(w, lists + 4, r.views, [&](const RoomViewDesc& v) {
        // One flag, two rectangles of four, two pairs and the followed object make 14 integers, 56
        // bytes per view.
        w.I32(v.visible);
        for (int32_t x : v.view) w.I32(x);
        for (int32_t x : v.port) w.I32(x);
        for (int32_t x : v.border) w.I32(x);
        for (int32_t x : v.speed) w.I32(x);
        w.I32(v.follow);
    });
    WriteList(w, lists + 8, r.instances, [&](const RoomInstanceDesc& i) {
        // The object comes before the id here, unlike in the manifest. With the fields below a
        // record has twelve 32-bit values; the pre-creation code is the last of them, apart from
        // the creation code.
        for (int32_t v : {i.x, i.y, i.object, i.id, i.creationCode}) w.I32(v);
        w.F32(i.xscale);
        w.F32(i.yscale);
        w.F32(i.imageSpeed);
        w.I32(i.imageIndex);
        w.U32(i.colour);
        w.F32(i.angle);
        w.I32(i.preCreationCode);
    });
    WriteList(w, lists + 12, r.tiles, [&](const RoomTileDesc& t) { WriteTile(w, t); });
    WriteList(w, layers, r.layers, [&](const RoomLayerDesc& l) { WriteLayer(w, l); });
}

std::vector<std::string> Rooms_Warnings(const std::vector<RoomDesc>& rooms)
{
    std::vector<std::string> warnings;
    for (const RoomDesc& r : rooms) {
        // Empty slots are skipped, as are rooms with views off.
        if (!r.present || !r.viewsEnabled) continue;
        // Stays false for a room without any views, so "views_enabled": true with an empty list is
        // warned of just like a list of hidden views.
        bool visible = false;
        for (const RoomViewDesc& v : r.views) visible = visible || v.visible;
        if (!visible)
            warnings.push_back("room \"" + r.name + "\" has views enabled and no visible view, so nothing of it is drawn; "
                               "give it a visible view or \"views_enabled\": false");
    }
    return warnings;
}

} // namespace datafile
