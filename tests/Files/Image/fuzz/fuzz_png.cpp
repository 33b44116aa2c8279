// libFuzzer target: the PNG decoder, synchronous, header-only and job paths.
#include "Files/Image/Image_PNG.h"
#include "Platform/MemoryManager.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int w = 0, h = 0;
    // The lowest bit of the input length picks the last argument, so the corpus covers both
    // settings.
    if (void* pixels = ReadPNG_FromMemory(data, size, &w, &h, size & 1)) {
        volatile uint8_t last = static_cast<uint8_t*>(pixels)[size_t(w) * h * 4 - 1];
        (void)last;
    }
    // Called whether or not decoding succeeded; these pixels are not freed here directly, while
    // the job's callback frees its own.
    ReadPNG_Free();
    ReadPNG_GetSize(data, size, &w, &h);
    ReadPNG_QueueJob(data, size, [](void* p, int, int, void*) { MemoryManager::Free(p); }, nullptr, true);
    return 0;
}
