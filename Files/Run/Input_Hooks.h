// What the world's input handling (the on-screen keys and the gestures) fills in the input frame
// below it: its listeners. Start-up calls Input_InstallHooks once; the tests' reset does too.
#pragma once

void Input_InstallHooks();
