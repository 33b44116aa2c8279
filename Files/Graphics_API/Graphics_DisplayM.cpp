// Minimal stand-in for the display module, to be replaced.
#include "Files/Graphics_API/Graphics_DisplayM.h"

GfxDevice* GR_D3D_Device = nullptr;
