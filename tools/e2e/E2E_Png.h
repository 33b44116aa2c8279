// PNG files of the end-to-end tools: frames and screenshots as 8-bit RGBA, written to a path as
// given (not through the runtime's save area). Atomic: a temporary file renamed over the target.
#pragma once

#include <cstdint>
#include <string>

// Writes height rows of width RGBA pixels (rows `pitch` bytes apart). False when it fails.
bool E2E_WritePng(const std::string& path, const uint8_t* rgba, int width, int height, int pitch);
