// Minimal stand-in for the asynchronous event queue until the request list lands: posted events
// are kept in a list the tests can read. Payload maps are ds_maps (DsMap_CreateWithPairs).
#pragma once

#include <string>
#include <utility>
#include <vector>

void AsyncEvent_PostMap(int mapIndex, int subtype);

struct AsyncEventPosted {
    int subtype;
    std::vector<std::pair<std::string, std::string>> entries;   // key, value as text
};
const std::vector<AsyncEventPosted>& AsyncEvent_PostedStandIn();
