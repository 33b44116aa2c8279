// libFuzzer target: the GIF decoder.
#include "Files/Image/Image_GIF.h"
#include "Platform/MemoryManager.h"

#include <cstdint>

// Reads the last byte of the decoded image, so that a buffer shorter than w * h * 4 shows up under
// a sanitizer; volatile keeps the read from being optimised away.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int w = 0, h = 0;
    if (void* pixels = ReadGIF(data, size, &w, &h)) {
        volatile uint8_t last = static_cast<uint8_t*>(pixels)[size_t(w) * h * 4 - 1];
        (void)last;
        MemoryManager::Free(pixels);
    }
    return 0;
}
