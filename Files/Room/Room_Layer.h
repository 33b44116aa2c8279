// Minimal stand-in for the room layers that the instance variables reach, to be replaced by the
// layer module: layers by id per room, with the being-removed mark, and instance membership.
#pragma once

#include <cstdint>
#include <string>

class CInstance;
struct CRoom;

struct CLayer {
    int32_t id = -1;
    bool removing = false;      // being removed: lookups skip it
    float depth = 0;
    std::string name;           // "" for a layer made for a depth
};

CLayer* Layer_FindById(CRoom* room, int32_t id);            // null when none or being removed
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance);   // layer id, depth, flag
void Layer_RemoveInstance(CRoom* room, CInstance* instance);   // when flagged as on a layer
CLayer* Layer_StandInAdd(CRoom* room, int32_t id, float depth);   // tests: a layer in a room
CLayer* Layer_FindByName(CRoom* room, const char* name);    // any letter case; null when none or being removed
CLayer* Layer_CreateNamed(CRoom* room, const char* name, float depth);   // a new id
void Layer_FreeRoom(CRoom* room);                           // the room's layers go with it
