// What the sprites tell the world built on them. Each listener starts as a no-op and is installed
// from start-up by the layer that keeps the instances (Run_InstallWorldHooks).
#pragma once

#include <cstdint>

// A sprite's images or size changed at run time (added, replaced, loaded from a request): the
// instances showing it need new boxes. Null puts the no-op back.
void Sprite_SetReplacedListener(void (*listener)(int32_t index));
