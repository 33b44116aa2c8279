// The runtime's one PNG encoder: surface, screen and sprite saving, and so the map export.
//
// The path is mapped into the save area and its folders are created. The image is encoded in
// memory first, written to a temporary file beside the target and renamed over it only once every
// byte is on disk, so a failed save never leaves a partial PNG in place of the file it replaces.
#pragma once

// Writes height rows of width RGBA pixels (4 bytes each, top row first, no padding) as an 8-bit
// RGBA PNG. 1 when the file was written, 0 otherwise; the caller keeps the pixels.
int write_png_file(const char* path, const void* pixels, int width, int height);
