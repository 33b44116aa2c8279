// Minimal stand-in for the room layers, to be replaced by the layer module.
#include "Files/Room/Room_Layer.h"

#include "Files/Run/Run_Instance.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {
// Layer names compare without regard to ASCII letter case.
bool SameName(const std::string& a, const char* b)
{
    // Both strings must end together: "Ab" matches "aB" but not "abc", because the length test at
    // the end fails.
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}
std::map<const CRoom*, std::vector<std::unique_ptr<CLayer>>>& Layers()
{
    // Built on the first call, so it is ready even if another file's static initialisation asks
    // for it.
    static std::map<const CRoom*, std::vector<std::unique_ptr<CLayer>>> layers;
    return layers;
}
} // namespace

CLayer* Layer_FindById(CRoom* room, int32_t id)
{
    auto it = Layers().find(room);
    if (it == Layers().end()) return nullptr;
    for (auto& l : it->second)
        if (l->id == id && !l->removing) return l.get();
    return nullptr;
}

void Layer_AddInstance(CRoom*, CLayer* layer, CInstance* instance)
{
    instance->layer_id = layer->id;
    instance->depth = layer->depth;
    instance->flags |= INSTANCE_ON_LAYER;
}

// Only the flag is cleared; layer_id and depth keep the values of the layer it left.
void Layer_RemoveInstance(CRoom*, CInstance* instance) { instance->flags &= ~INSTANCE_ON_LAYER; }

CLayer* Layer_StandInAdd(CRoom* room, int32_t id, float depth)
{
    // Each layer is allocated on its own, so the returned pointer stays valid when the room's
    // vector grows.
    auto layer = std::make_unique<CLayer>();
    layer->id = id;
    layer->depth = depth;
    Layers()[room].push_back(std::move(layer));
    return Layers()[room].back().get();
}

CLayer* Layer_FindByName(CRoom* room, const char* name)
{
    auto it = Layers().find(room);
    if (it == Layers().end() || !name) return nullptr;
    for (auto& l : it->second)
        if (!l->removing && SameName(l->name, name)) return l.get();
    return nullptr;
}

CLayer* Layer_CreateNamed(CRoom* room, const char* name, float depth)
{
    // Takes one more than the highest id in all rooms, counting layers being removed: ids 3 and 7
    // give 8, and no layers give 0.
    int32_t id = 0;
    for (auto& [r, layers] : Layers())
        for (auto& l : layers) id = l->id >= id ? l->id + 1 : id;
    CLayer* layer = Layer_StandInAdd(room, id, depth);
    layer->name = name ? name : "";
    return layer;
}

// Destroys the layers, so pointers returned by the find and add functions for this room dangle
// afterwards.
void Layer_FreeRoom(CRoom* room) { Layers().erase(room); }
