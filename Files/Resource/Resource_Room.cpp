// Room and tileset built-ins. Argument 0 is the room (or tileset) index; a getter of a missing
// room gives its default, a setter of one does nothing. View indices are valid in 0..7, compared
// unsigned so that a negative view is out of range too.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Run/Room_Resource.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

#define ROOM_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, int, [[maybe_unused]] RValue* args)

constexpr uint32_t kViewCount = 8;
constexpr uint64_t kInstanceRefBits = 0x7FF8000000000000ull;

CRoom* RoomArg(RValue* args) { return Room_Data(KKGI32(args, 0)); }

// The view record named by argument 1, or null for a missing room or a view outside 0..7.
RoomView* ViewArg(RValue* args)
{
    CRoom* room = RoomArg(args);
    const uint32_t view = KKGU32(args, 1);
    return room && view < kViewCount ? &room->views[view] : nullptr;
}

template <typename F>
void Change(RValue* args, F change)
{
    if (CRoom* r = RoomArg(args)) change(r);
}

ROOM_BUILTIN(F_RoomExists) { Result_SetReal(result, Room_Exists(KKGI32(args, 0)) ? 1 : 0); }
ROOM_BUILTIN(F_RoomGetName) { RValue_SetString(&result, Room_Name(KKGI32(args, 0))); }
ROOM_BUILTIN(F_RoomSetWidth) { Change(args, [&](CRoom* r) { r->width = KKGI32(args, 1); }); }
ROOM_BUILTIN(F_RoomSetHeight) { Change(args, [&](CRoom* r) { r->height = KKGI32(args, 1); }); }
ROOM_BUILTIN(F_RoomSetCaption)
{
    Change(args, [&](CRoom* r) {
        const char* text = KKGS(args, 1);
        r->caption = text ? text : "";
    });
}
ROOM_BUILTIN(F_RoomSetPersistent) { Change(args, [&](CRoom* r) { r->persistent = KKGB(args, 1); }); }
ROOM_BUILTIN(F_RoomSetBackgroundColour)
{
    Change(args, [&](CRoom* r) {
        r->colour = int32_t(KKGU32(args, 1));
        r->showColour = KKGB(args, 2);
    });
}

ROOM_BUILTIN(F_RoomSetViewport)
{
    if (RoomView* v = ViewArg(args)) {
        v->visible = KKGB(args, 2);
        v->xport = KKGI32(args, 3);
        v->yport = KKGI32(args, 4);
        v->wport = KKGI32(args, 5);
        v->hport = KKGI32(args, 6);
    }
}

// [visible, x, y, width, height]; five zeros for a missing room or view.
ROOM_BUILTIN(F_RoomGetViewport)
{
    const RoomView* v = ViewArg(args);
    RValue_FreeIfRef(&result);
    if (v) RValue_CreateArrayOfReals(&result, 5, v->visible ? 1.0 : 0.0, double(v->xport), double(v->yport),
                                     double(v->wport), double(v->hport));
    else RValue_CreateArrayOfReals(&result, 5, 0.0, 0.0, 0.0, 0.0, 0.0);
}

ROOM_BUILTIN(F_RoomSetViewEnabled) { Change(args, [&](CRoom* r) { r->viewsEnabled = KKGB(args, 1); }); }
ROOM_BUILTIN(F_RoomAdd) { Result_SetReal(result, Room_Add()); }

// The copy's views keep referring to the source's cameras. No camera table exists yet, so there
// is no room-owned mark to clear on them.
ROOM_BUILTIN(F_RoomDuplicate) { Result_SetReal(result, Room_Duplicate(KKGI32(args, 0))); }

ROOM_BUILTIN(F_RoomAssign)
{
    if (!Room_Assign(KKGI32(args, 0), KKGI32(args, 1))) RaiseRuntimeError("Error assigning a room.");
}

// A stored instance at (x, y) truncated, with the next instance id, returned as an instance
// reference; a missing room gives the reference of -1.
ROOM_BUILTIN(F_RoomInstanceAdd)
{
    CRoom* room = RoomArg(args);
    int32_t id = -1;
    if (room) {
        const int32_t x = Real_TruncToInt32(KKGR(args, 1));
        const int32_t y = Real_TruncToInt32(KKGR(args, 2));
        id = room->AddInstanceRecord(float(x), float(y), KKGI32(args, 3));
    }
    RValue_FreeIfRef(&result);
    result.i64 = int64_t(uint64_t(int64_t(id)) | kInstanceRefBits);
    result.flags = 0;
    result.kind = RVK_REF;
}

ROOM_BUILTIN(F_RoomInstanceClear) { Change(args, [](CRoom* r) { r->ClearInstanceRecords(); }); }

ROOM_BUILTIN(F_RoomGetCamera)
{
    const RoomView* v = ViewArg(args);
    Result_SetReal(result, v ? v->cameraId : -1);
}

ROOM_BUILTIN(F_RoomSetCamera)
{
    if (RoomView* v = ViewArg(args)) v->cameraId = KKGI32(args, 2);
}

const BuiltinRow kRoomFamily[] = {
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_caption", F_RoomSetCaption, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
};

// The tile ids of tile i's row up to (not including) its first 0 entry.
std::vector<uint32_t> AnimationRow(const CBackground* b, int32_t tile)
{
    std::vector<uint32_t> row;
    for (int32_t k = 0; k < b->GetFrameCount(); ++k) {
        const uint32_t f = b->GetFrame(tile, k);
        if (f == 0) break;
        row.push_back(f);
    }
    return row;
}

} // namespace

const BuiltinRow* Resource_RoomFamily(int* count)
{
    *count = int(std::size(kRoomFamily));
    return kRoomFamily;
}

// A plain struct of the tileset's layout; "frames" holds one array per animated tile: a tile
// whose row starts with a non-zero id and shows, before its first 0, an id other than its own.
void F_TilesetGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* b = Background_Data(KKGI32(args, 0));
    if (!b) return;
    constexpr uint32_t kAttr = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    Struct_InitPlainObject(&result);
    KKObjectBase* o = result.obj;
    o->AddReal("width", b->GetWidth(), kAttr);
    o->AddReal("height", b->GetHeight(), kAttr);
    o->AddReal("texture", b->GetTextureId(), kAttr);
    o->AddReal("tile_width", b->GetTileWidth(), kAttr);
    o->AddReal("tile_height", b->GetTileHeight(), kAttr);
    o->AddReal("tile_horizontal_separator", b->GetTileHorizontalSeparator(), kAttr);
    o->AddReal("tile_vertical_separator", b->GetTileVerticalSeparator(), kAttr);
    o->AddReal("tile_columns", b->GetTileColumns(), kAttr);
    o->AddReal("tile_count", b->GetTileCount(), kAttr);
    o->AddReal("frame_count", b->GetFrameCount(), kAttr);
    o->AddReal("frame_length_ms", double(b->GetFrameLength()) / 1000.0, kAttr);

    RValue frames;
    RValue_NewStruct(&frames);
    Struct_InitPlainObject(&frames);
    for (int32_t tile = 0; tile < b->GetTileCount(); ++tile) {
        const std::vector<uint32_t> row = AnimationRow(b, tile);
        bool animated = false;
        for (uint32_t f : row) animated = animated || f != uint32_t(tile);
        if (!animated) continue;
        RValue ids;
        ids.kind = RVK_ARRAY;
        ids.flags = 0;
        ids.arr = RefDynamicArrayOfRValue::Create();
        for (uint32_t f : row) ids.arr->Append(RValue(double(f)));
        frames.obj->AddValue(std::to_string(tile).c_str(), &ids, kAttr);
        RValue_FreeIfRef(&ids);
    }
    o->AddValue("frames", &frames, kAttr);
    RValue_FreeIfRef(&frames);
}

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(&result, Background_Name(KKGI32(args, 0)));
}
