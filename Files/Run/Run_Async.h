// Minimal stand-in for the asynchronous event queue and its ds_map payloads until the data
// structures and the request list land: maps are kept as key/value texts and posted events are
// kept in a list the tests can read.
#pragma once

#include <string>
#include <utility>
#include <vector>

// count triples {const char* key, double number, const char* text or null}; returns the map index.
int DsMap_CreateWithPairs(int count, ...);
void AsyncEvent_PostMap(int mapIndex, int subtype);

struct AsyncEventPosted {
    int subtype;
    std::vector<std::pair<std::string, std::string>> entries;   // key, value as text
};
const std::vector<AsyncEventPosted>& AsyncEvent_PostedStandIn();
