// The runner interface table handed to every native extension library: 99 pointer-sized slots
// (792 bytes) of runtime entry points in a fixed order, given to the library's
// "KKExtensionInitialise" export as (table address, 792). The table lives only for that call; a
// library that calls back later keeps its own copy, and every library gets identical contents.
//
// Every entry is filled except 31, null by definition, once start-up has given the entries of the
// areas above (Extension_ProvideEntry).
#pragma once

#include <cstdint>

constexpr int KK_RUNNER_INTERFACE_ENTRIES = 99;
constexpr uint64_t KK_RUNNER_INTERFACE_SIZE = KK_RUNNER_INTERFACE_ENTRIES * sizeof(void*);

struct KKRunnerInterface {
    void* entries[KK_RUNNER_INTERFACE_ENTRIES];
};

void Extension_FillInterface(KKRunnerInterface* table);
// The entries of areas above the extensions (the sprite downloads, 36 to 38): given by their
// install functions at start-up (Sprite_InstallExtensionEntries), null until then. The reset
// puts the nulls back.
void Extension_ProvideEntry(int slot, void* entry);
void Extension_ResetProvidedEntries();
// Binds the library's "KKExtensionInitialise" export (its three known decorated forms first) and
// calls it with a freshly filled table; nothing when the library has none.
void Extension_HandInterface(const char* libraryFile);
// Calls a "RegisterCallbacks" export with the four entry points it expects: post an asynchronous
// event carrying a ds_map, create a ds_map from triples, add a number, add a text.
void Extension_RegisterCallbacks(void* entry);
