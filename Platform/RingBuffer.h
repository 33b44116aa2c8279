// A byte ring with one writer and one reader on different threads (captured audio from the
// capture thread to the main thread). It holds at most size - 1 bytes: readIndex == writeIndex
// means empty. Writes beyond the room are dropped; every index change happens under the lock.
#pragma once

#include "Platform/Mutex.h"

#include <cstdint>

class RingBuffer {
public:
    explicit RingBuffer(uint64_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    int Available();                        // bytes that can be read
    int Read(void* destination, int n);     // bytes read
    int Write(const void* source, int n);   // bytes written

private:
    Mutex* m_lock;                          // "KKRingBufferMutex"
    uint8_t* m_data;
    uint64_t m_size;
    int32_t m_readIndex = 0;
    int32_t m_writeIndex = 0;
};
