// Minimal stand-in for the background resource table, to be replaced by the background and
// tileset module: the sizes of background resources by index.
#pragma once

#include <cstdint>

bool Background_Exists(int32_t index);
int32_t Background_Width(int32_t index);       // 0 when it does not exist
int32_t Background_Height(int32_t index);      // 0 when it does not exist
int32_t Background_StandInAdd(int32_t width, int32_t height);   // tests: the new index
