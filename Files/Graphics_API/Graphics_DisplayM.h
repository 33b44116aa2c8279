// Minimal stand-in for the display module (the device pointer), to be replaced.
#pragma once

class GfxDevice;

extern GfxDevice* GR_D3D_Device;    // null while there is no device
