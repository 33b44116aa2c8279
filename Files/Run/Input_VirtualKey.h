// Virtual keys: on-screen rectangles in GUI coordinates that act as a keyboard key (or a mouse
// button of device 0) while a touch or pointer contact lies inside.
//
// The table of 128 slots is made by IO_Init. Each frame VirtualKey_Update hit-tests the frame
// copy of the InputBlock against the active slots and turns hits into key edges: first frame of
// a hit pressed, later frames down, the frame after it ends released. The previous hits are one
// 32-bit mask, so only slots 0-31 ever fire; later slots are kept, shown and drawn.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int VIRTUAL_KEY_SLOTS = 128;
constexpr uint16_t VIRTUAL_KEY_ACTIVE = 1;
constexpr uint16_t VIRTUAL_KEY_SHOWN = 2;
constexpr int32_t VIRTUAL_KEY_SAVE_MARKER = 852;

struct VirtualKey {
    uint16_t flags;             // bit 0 active, bit 1 shown; 0 = free
    int16_t slotIndex;          // handles are index + 1
    int32_t left, top, right, bottom, width, height;
    int32_t reserved[2];
    int32_t key;                // keyboard key 0-255; 0 = acts as mouse button `button`
    int32_t button;             // mouse button 1-5 of device 0 when key is 0
};

void VirtualKey_CreateTable();          // IO_Init
void VirtualKey_FreeTable();            // IO_End
VirtualKey* VirtualKey_Slot(int index); // null outside the table or without one
int  VirtualKey_SlotCount();
int  VirtualKey_FindFree();             // first free slot, or -1
void VirtualKey_Free(int index);
void VirtualKey_ClearAll();             // a room ends
// virtual_key_add: a hidden active key; returns index + 1, or -1 when the table is full.
int  VirtualKey_Add(int x, int y, int width, int height, int key);
bool VirtualKey_Delete(int handle);
bool VirtualKey_Show(int handle);
bool VirtualKey_Hide(int handle);

void VirtualKey_Update();               // IO_StartFrame, after the snapshot and the gamepads
void VirtualKey_DrawAll();              // after the frame body, before presenting

bool IO_SaveVirtualKeys(IBuffer* buffer);
bool IO_LoadVirtualKeys(IBuffer* buffer);
