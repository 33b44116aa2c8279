// Key map: SDL key codes to virtual-key codes.
//
// One table row per key: the SDL key code (layout-dependent for letters and digits, the physical
// key for everything else), the virtual-key code the window procedure receives, whether the key
// message carries the extended-key bit, and the key's name as input scripts may write it. Letter
// and digit keys whose layout produces no Latin letter or digit (a Cyrillic layout, say) fall back
// to their physical position, so every keyboard can reach 'A'..'Z' and '0'..'9'.
//
// Left and right modifiers have their own rows (VK_LSHIFT .. VK_RMENU); the message translation
// turns them into the generic VK_SHIFT, VK_CONTROL and VK_MENU with the extended bit for the
// right-hand Ctrl and Alt, as the window procedure expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct HostKeyInfo {
    int32_t sdlKey;     // SDL_Keycode
    uint8_t vk;         // virtual-key code
    bool extended;      // key messages carry KEY_LPARAM_EXTENDED
    const char* name;   // script name, matched without regard to case
};

const HostKeyInfo* Host_KeyTable(size_t* count);       // the whole table
int Host_VirtualKeyFromSdl(int32_t sdlKey, int32_t sdlScancode);   // 0 when the key has no code
const HostKeyInfo* Host_KeyInfo(int vk);                // row of a virtual-key code, or null
int Host_VirtualKeyFromName(std::string_view name);     // 0 when no row has that name
