// The builder's rooms: their description, their manifest form and their ROOM entries.
//
// Manifest: "rooms" holds, per room slot, null (an empty slot), a name (a room of that name at the
// runtime's defaults: 640 x 480, speed 30, colour 0xC0C0C0 shown, no views, no layers) or an object:
//
//   {"name": "rm_map", "caption": "", "width": 656, "height": 480, "speed": 60,
//    "persistent": false, "colour": 0, "show_colour": true, "creation_code": null,
//    "views_enabled": true, "clear_view_background": false, "clear_display_buffer": true,
//    "views": [{"visible": true, "view": [0, 0, 400, 320], "port": [0, 0, 800, 640],
//               "border": [32, 32], "speed": [-1, -1], "follow": -1}],
//    "layers": [{"name": "Water", "id": 0, "depth": 600, "type": "instances",
//                "visible": true, "instances": [100001, 100002]}],
//    "instances": [{"id": 100000, "object": "obj_a", "x": 200, "y": 160, "scale": [1, 1],
//                   "angle": 0, "colour": 4294967295, "image_speed": 1, "image_index": 0,
//                   "creation_code": null, "pre_creation_code": null}]}
//
// Absent keys of a room object take the values shown above (those of the editor's room), except
// "views_enabled", which is true only when the room gives "views" (a room with views enabled and
// no visible view draws nothing; the builder warns of such a room); colours
// are numbers in BGR order (0xBBGGRR, alpha in the top byte where there is one). A view's absent
// keys are those shown. "creation_code" and "pre_creation_code" are null or a code entry's name
// (or id); "object" and "follow" are an object type's name or number (-1: none). Each instance
// belongs to at most one "instances" layer; an instance absent "id" gets the next id after the
// largest so far (from the header's last instance id). Layer "id"s are unique in the room; an
// absent id numbers the layer by its position from 0. The header's last instance id is raised to
// the largest instance id of the rooms.
//
// Optional keys beyond those (this builder's own):
//   room:  "backgrounds": [{"visible", "foreground", "background" (name or number), "x", "y",
//           "htiled", "vtiled", "hspeed", "vspeed", "stretch"}] (legacy slots);
//          "tiles": [legacy tile] (the room's legacy tiles);
//          "physics": {"world": false, "gravity": [0, 10], "pixels_to_metres": 0.1}.
//   layer: "x", "y", "hspeed", "vspeed" (0), "effect": {"type": "name", "enabled": true,
//           "params": [{"name": "g_Intensity", "kind": "number"|"colour"|"text", "value": "0.5"}]};
//          by "type":
//          "background": "sprite" (name or number, -1), "foreground", "htiled", "vtiled",
//                        "stretch" (false), "colour" (0xFFFFFFFF), "first_frame" (0),
//                        "speed" (1), "speed_type" (0); "visible" also sets the background's;
//          "assets": "tiles": [legacy tile], "sprites": [{"name", "sprite", "x", "y",
//                    "scale": [1, 1], "colour", "speed", "speed_type", "first_frame", "rotation"}];
//          "tiles" (a tilemap): "tileset" (name or number), "width", "height" (cells), "cells"
//                   (width x height tile words, row by row; absent: all 0);
//          "effect": a layer that only carries an effect; "none": a layer without data.
//   legacy tile: {"x", "y", "background", "source": [x, y], "size": [w, h], "depth", "id",
//                 "scale": [1, 1], "colour": 0xFFFFFFFF}.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct json_object;

namespace datafile {

class Writer;
struct DataDesc;

struct RoomViewDesc {
    bool visible = true;
    int32_t view[4] = {0, 0, 400, 320};
    int32_t port[4] = {0, 0, 800, 640};
    int32_t border[2] = {32, 32};
    int32_t speed[2] = {-1, -1};
    int32_t follow = -1;
};

struct RoomBackgroundDesc {
    bool visible = false, foreground = false;
    int32_t background = -1, x = 0, y = 0;
    bool htiled = true, vtiled = true;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};

struct RoomInstanceDesc {
    int32_t x = 0, y = 0, object = -1, id = 0;
    int32_t creationCode = -1;
    float xscale = 1, yscale = 1, imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    int32_t preCreationCode = -1;
};

struct RoomTileDesc {
    int32_t x = 0, y = 0, background = -1, sourceX = 0, sourceY = 0, width = 0, height = 0, depth = 0, id = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
};

struct RoomSpriteDesc {
    std::string name;
    int32_t sprite = -1, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float speed = 1;
    int32_t speedType = 0;
    float firstFrame = 0, rotation = 0;
};

struct RoomEffectParamDesc {
    int32_t kind = 0;                           // 0 number, 1 colour, 2 text
    std::string name, value;
};

struct RoomLayerDesc {
    std::string name;
    int32_t id = 0;
    int32_t type = 2;                           // 1 background, 2 instances, 3 assets, 4 tilemap, 5 none, 6 effect
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true, effectEnabled = true;
    std::string effectType;
    std::vector<RoomEffectParamDesc> effectParams;
    // background
    bool bgVisible = true, bgForeground = false, bgHtiled = false, bgVtiled = false, bgStretch = false;
    int32_t bgSprite = -1, bgSpeedType = 0;
    uint32_t bgColour = 0xFFFFFFFF;
    float bgFirstFrame = 0, bgSpeed = 1;
    // instances
    std::vector<int32_t> instances;
    // assets
    std::vector<RoomTileDesc> tiles;
    std::vector<RoomSpriteDesc> sprites;
    // tilemap
    int32_t tileset = -1, width = 0, height = 0;
    std::vector<uint32_t> cells;
};

struct RoomDesc {
    RoomDesc() = default;
    RoomDesc(bool slotPresent, std::string roomName) : present(slotPresent), name(std::move(roomName)) {}

    bool present = true;                        // false: an empty slot
    std::string name;
    std::string caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    int32_t creationCode = -1;
    bool viewsEnabled = false, clearViewBackground = false, clearDisplayBuffer = true;
    std::vector<RoomViewDesc> views;
    std::vector<RoomBackgroundDesc> backgrounds;
    std::vector<RoomInstanceDesc> instances;
    std::vector<RoomTileDesc> tiles;
    std::vector<RoomLayerDesc> layers;
    bool physicsWorld = false;
    float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
};

// Reads the manifest's "rooms" array (after the objects, backgrounds, sprites and code entries,
// which its names refer to). False with the reason.
bool DataDesc_ParseRooms(json_object* rooms, DataDesc* desc, std::string* error);
// The room's ROOM entry after its name field (the chunk writer has written the name).
void Room_WriteEntry(Writer& w, const RoomDesc& room);
// One line per room whose views are enabled with none of them visible (such a room draws nothing).
std::vector<std::string> Rooms_Warnings(const std::vector<RoomDesc>& rooms);
// The largest instance id of the rooms (0 without instances).
int32_t RoomDesc_LastInstanceId(const std::vector<RoomDesc>& rooms);

} // namespace datafile
