// The gamepad mapping database: how the raw buttons, axes and hats of a raw controller become the
// standard logical inputs (17 buttons, 4 axes).
//
// Records are in the common controller-mapping text form, one per line:
//   GUID,name,key:value,...,platform:Windows,
// where a value is a button "b3", an axis "a1" (a leading '+' or '-' takes one half, a trailing
// '~' is recorded), or a hat direction "h0.4". The database is one list, newest first, filled at
// start-up from the embedded table, "gamecontrollerdb.txt" (save area, then bundle) and the
// environment variable "SDL_GAMECONTROLLERCONFIG", and by scripts later; a record pushed later
// shadows an earlier one with the same GUID. Nothing is removed. Main thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int kGamepadMappingInputs = 29;

enum GamepadMappingKind { kMapUnset = 0, kMapAxis = 1, kMapButton = 2, kMapHat = 3 };
enum GamepadMappingFlag { kMapPositiveHalf = 1, kMapNegativeHalf = 2, kMapInverted = 4 };

struct GamepadMappingEntry {
    int32_t kind = kMapUnset;
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t flags = 0;
};

extern const char* const GamepadMapping_InputNames[kGamepadMappingInputs];

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;
    std::string name;
    int32_t platform = 0;               // 0 Windows, 1 Mac OS X, 4 Android, 6 Linux; the current is 0
    bool inDatabase = false;
    GamepadMappingEntry entries[kGamepadMappingInputs];

    GamepadMapping(const char* guidText, const char* nameText);
    // flags[i] = 1 for each raw axis (button) index below length that an entry names.
    void MarkRawAxes(uint8_t* flags, int length) const;
    void MarkRawButtons(uint8_t* flags, int length) const;
    std::string ToString() const;       // the record's text, every field followed by ','
};

constexpr int32_t kGamepadCurrentPlatform = 0;

GamepadMapping* GamepadMapping_Parse(const char* text);     // a new record outside the database, or null
int32_t GamepadDB_Parse(const char* text, size_t length);   // adds every parsable line; the count
int32_t GamepadDB_LoadFile(const char* fileName);           // save area, else bundle; the count
void GamepadDB_Push(GamepadMapping* record);                // at the head, marked in the database
GamepadMapping* GamepadDB_Find(const uint8_t guidBytes[16]);
GamepadMapping* GamepadDB_Head();
void GamepadDB_LoadStartup();           // embedded table, the file, the environment variable
void GamepadDB_DropGameRecords();        // the game's end: the records added since the start-up go
std::string Gamepad_GuidText(const uint8_t guidBytes[16]);   // 32 lower-case hex digits

// The value of logical input `input` from raw state (candidates, half ranges as documented in
// the module).
float getMappedPadValueForMappingInput(const GamepadMapping* mapping, int input, const float* axes, int axisCount,
                                       const float* buttons, int buttonCount, const int32_t* hats, int hatCount);
