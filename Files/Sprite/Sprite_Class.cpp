// Minimal stand-in for the sprite module, to be replaced.
#include "Files/Sprite/Sprite_Class.h"

uint8_t g_SpriteCullingOff = 0;
