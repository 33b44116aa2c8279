#include "Files/Object/Object_EventLists.h"

#include "Files/Object/Object_Class.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {
std::unordered_map<int64_t, std::vector<int32_t>>& Lists()
{
    static std::unordered_map<int64_t, std::vector<int32_t>> lists;
    return lists;
}
} // namespace

void ObjectLists()
{
    auto& lists = Lists();
    lists.clear();
    Object_ForEach([&](CObject* o) {
        o->events.ForEach([&](int64_t key, CEvent* e) {
            if (e) lists[key].push_back(o->index);
        });
    });
    for (auto& [key, list] : lists) std::sort(list.begin(), list.end());
}

const int32_t* ObjectLists_ForEvent(int32_t type, int32_t subtype, int32_t* count)
{
    auto it = Lists().find(Event_Key(type, subtype));
    if (it == Lists().end()) {
        *count = 0;
        return nullptr;
    }
    *count = int32_t(it->second.size());
    return it->second.data();
}
