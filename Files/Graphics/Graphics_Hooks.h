// What drawing fills in the layers below it: the display's listeners (the overlay's frame, the
// surfaces and the window on a resize or a lost device) and the buffers' surface copies.
// Start-up calls Graphics_InstallHooks once; the tests' reset does too.
#pragma once

void Graphics_InstallHooks();
