#pragma once

void InitFunctions_Shaders();   // registers the "Shaders.." built-ins in their fixed order
