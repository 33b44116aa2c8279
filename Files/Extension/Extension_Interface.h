// The runner interface table handed to every native extension library: 99 pointer-sized slots
// (792 bytes) of runtime entry points in a fixed order, given to the library's
// "KKExtensionInitialise" export as (table address, 792). The table lives only for that call; a
// library that calls back later keeps its own copy, and every library gets identical contents.
//
// The entries a library may use: console output (0, 1), the message box (2), script errors (3),
// the runtime allocator (4-7), argument and value readers (8-21, 26), value writers (25, 27-29),
// callable ids by name (30, 32), the clock and sleeping (39, 40), locks (41-44), asynchronous
// events and their ds_maps (45-50), buffers (53), the request-id counter (55), ds_lists (56),
// the file areas (61-64), Base64 (65), value kind names (71), structs (75-80, 89, 90), the save
// folder (88), extension options (94-96), the game header's flag (97) and array lengths (98).
// Slots of services this runtime does not offer yet (HTTP requests, image downloads, buffer
// copies, nested ds_map/list links, allow-lists, struct member walks) are null.
#pragma once

#include <cstdint>

constexpr int KK_RUNNER_INTERFACE_ENTRIES = 99;
constexpr uint64_t KK_RUNNER_INTERFACE_SIZE = KK_RUNNER_INTERFACE_ENTRIES * sizeof(void*);

struct KKRunnerInterface {
    void* entries[KK_RUNNER_INTERFACE_ENTRIES];
};

void Extension_FillInterface(KKRunnerInterface* table);
// Binds the library's "KKExtensionInitialise" export (its three known decorated forms first) and
// calls it with a freshly filled table; nothing when the library has none.
void Extension_HandInterface(const char* libraryFile);
// Calls a "RegisterCallbacks" export with the four entry points it expects: post an asynchronous
// event carrying a ds_map, create a ds_map from triples, add a number, add a text.
void Extension_RegisterCallbacks(void* entry);
