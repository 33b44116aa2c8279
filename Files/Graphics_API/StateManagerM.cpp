// Minimal stand-in for the state manager, to be replaced.
#include "Files/Graphics_API/StateManagerM.h"

D3DStateManager g_D3DStateManager;
D3DLightData g_LightData;
bool g_StateManagerStandInLighting = false;

void GR_D3D_SetLightingEnable(bool on) { g_StateManagerStandInLighting = on; }
