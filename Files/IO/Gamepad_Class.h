// Game controllers: the pad table scripts address by slot, refreshed once per frame.
//
// Slots 0-3 are the standard pads (16 buttons, 4 axes, the user index of the standard-pad layer);
// slots 4-11 are the raw back-end's pool pads (Gamepad_DInput.cpp), 4 slots in all under
// -nodirectinput. A pad connects and disconnects as its back-end sees it; every change of the
// flag posts the asynchronous "System Event" (Other 75) with "event_type" "gamepad discovered"
// or "gamepad lost" and "pad_index".
//
// Input codes: a button code with bit 0x1000 reads an axis as a button (0x2000 its negative half),
// an axis code with 0x1000 reads a button as an axis, 0x8000 on an axis negates it; the logical
// codes 0x8001-0x8014 are translated per pad kind by Gamepad_TranslateButton/Axis.
// Main thread only; the frame's poll allocates nothing.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstdint>
#include <string>
#include <vector>

struct GamepadMapping;

struct GamepadOption {
    std::string name;
    RValue value;
    bool set = false;
};

class CGamepad {
public:
    CGamepad(int32_t buttonCount, int32_t axisCount);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    int32_t ButtonCount() const { return connected ? buttonCount : 0; }
    int32_t AxisCount() const { return connected ? axisCount : 0; }
    int32_t HatCount() const { return connected ? hatCount : 0; }

    float AxisValue(int32_t code) const;
    bool ButtonCheck(int32_t code) const;
    bool ButtonCheckPressed(int32_t code) const;
    bool ButtonCheckReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    int32_t HatValue(int32_t hat) const;

    void UpdateState(const float* newButtons, const float* newAxes);
    void UpdateStateWithHats(const float* newButtons, const float* newAxes, const int32_t* newHats);
    void SetCounts(int32_t buttons, int32_t axes);
    void SetCountsWithHats(int32_t buttons, int32_t axes, int32_t hats);

    void SetConnected(bool flag);
    void SetDescription(const char* text);

    void SetMappingFromGUID(const uint8_t guidBytes[16]);
    void SetMappingFromString(const char* text);
    void RemoveMapping();
    std::string GetMappingString() const;   // empty: no mapping
    const char* GetGUID() const { return guid.empty() ? nullptr : guid.c_str(); }

    void SetVibration(float left, float right);
    GamepadOption* FindOption(const char* name);
    bool SetOption(const char* name, const RValue& value);

    bool connected = false;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
    float* previousButtons = nullptr;
    float* buttons = nullptr;
    float* axes = nullptr;
    float* previousAxes = nullptr;
    int32_t* hats = nullptr;
    int32_t* previousHats = nullptr;
    GamepadMapping* mapping = nullptr;
    std::string guid;                   // raw pads: 32 lower-case hex digits
    float buttonThreshold = 0.5f;
    float axisDeadZone = 0.0f;
    float leftMotor = 0.0f, rightMotor = 0.0f;
    char description[512] = {};
    std::vector<GamepadOption> options;   // none on this platform

private:
    float HalfValue(int32_t code, const float* axisValues) const;
    bool Held(int32_t code, bool previous) const;
    void ReleaseMapping();
};

struct PadTableRecord {
    std::vector<CGamepad*> pads;
    int32_t Count() const { return int32_t(pads.size()); }
};
extern PadTableRecord PadTable;
extern bool g_NoDirectInput;        // -nodirectinput: the DirectInput half stays off

void XInput_Load();
bool XInput_IsLoaded();
void Gamepad_Init(int n);
void Gamepad_Poll();
void XInput_Rescan();
void Gamepad_PostDiscoveredAll();
void Gamepad_WarnIfUnsupported();
void Gamepad_SetCount(int n);
int32_t Gamepad_TranslateButton(int slot, int32_t code);
int32_t Gamepad_TranslateAxis(int slot, int32_t code);
void Gamepad_Shutdown();
int Gamepad_SlotOf(const CGamepad* pad);   // -1 when not in the table

// The raw back-end (Gamepad_DInput.cpp).
void DInput_CreatePadPool();
int32_t DInput_Init();
void DInput_AttachDevices(CGamepad** slots, int n);
void DInput_Poll();
void DInput_Rescan();
void DInput_Shutdown();
void DInput_DestroyPadPool();
int32_t DInput_TranslateButton(int32_t code);
int32_t DInput_TranslateAxis(int32_t code);
