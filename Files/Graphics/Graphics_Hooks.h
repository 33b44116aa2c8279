// What drawing fills in the layers below it: the display's listeners (the overlay's frame, the
// surfaces and the window on a resize or a lost device), the buffers' surface copies, the
// device textures' residency listener (the texture groups' status) and the texture table's
// resident source (the texture groups' loading on demand).
// Start-up calls Graphics_InstallHooks once; the tests' reset does too.
#pragma once

void Graphics_InstallHooks();
