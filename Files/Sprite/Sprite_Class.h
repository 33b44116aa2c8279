// Minimal stand-in for the sprite module (the sprite culling switch), to be replaced.
#pragma once

#include <cstdint>

extern uint8_t g_SpriteCullingOff;  // 1: sprite drawing skips its visibility test
