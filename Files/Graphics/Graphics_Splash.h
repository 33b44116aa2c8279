// The start-up splash: "splash.png" of the bundle, shown while the runtime starts, letterboxed into
// the window's client area. Splash_Draw(0..4) queues one frame (from the second call on it then
// waits 500 ms); a negative frame frees the image. A missing or unreadable file draws nothing.
#pragma once

bool Splash_Exists();
void Splash_Draw(int frame);
