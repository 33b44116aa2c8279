/*
 * Passes bytes through a circular block using two indices that the modulo keeps below the size.
 * Reading and writing mirror each other: under the lock, each cuts the request to what is stored
 * or free, copies it in up to two pieces around the end of the block, then moves its own index.
 */
#include "Platform/RingBuffer.h"

#include "Platform/MemoryManager.h"

#include <cstring>

RingBuffer::RingBuffer(uint64_t size)
    : m_lock(new Mutex(MutexName::RingBuffer)),
      m_data(static_cast<uint8_t*>(MemoryManager::Alloc(size, "Platform\\RingBuffer", 10, true))), m_size(size)
{
}

RingBuffer::~RingBuffer()
{
    MemoryManager::Free(m_data);
    delete m_lock;
}

int RingBuffer::Available()
{
    MutexLock hold(*m_lock);
    if (m_size == 0) return 0;
    // Adding the size first covers a writer that has wrapped behind the reader: size 8, write 2,
    // read 6 gives 4.
    return int((m_size + uint64_t(m_writeIndex) - uint64_t(m_readIndex)) % m_size);
}

int RingBuffer::Read(void* destination, int n)
{
    MutexLock hold(*m_lock);
    if (m_size == 0 || n <= 0) return 0;
    const uint64_t available = (m_size + uint64_t(m_writeIndex) - uint64_t(m_readIndex)) % m_size;
    const uint64_t count = available < uint64_t(n) ? available : uint64_t(n);
    // With size 8, read index 6 and count 4, two bytes come from the end and two from the start.
    const uint64_t first = count < m_size - uint64_t(m_readIndex) ? count : m_size - uint64_t(m_readIndex);
    auto* out = static_cast<uint8_t*>(destination);
    std::memcpy(out, m_data + m_readIndex, size_t(first));
    std::memcpy(out + first, m_data, size_t(count - first));
    m_readIndex = int32_t((uint64_t(m_readIndex) + count) % m_size);
    return int(count);
}

int RingBuffer::Write(const void* source, int n)
{
    MutexLock hold(*m_lock);
    if (m_size == 0 || n <= 0) return 0;
    // The byte held back keeps a full ring from looking empty: size 8 with equal indices has room
    // for 7.
    const uint64_t room = (m_size + uint64_t(m_readIndex) - uint64_t(m_writeIndex) - 1) % m_size;
    const uint64_t count = room < uint64_t(n) ? room : uint64_t(n);
    const uint64_t first = count < m_size - uint64_t(m_writeIndex) ? count : m_size - uint64_t(m_writeIndex);
    const auto* in = static_cast<const uint8_t*>(source);
    std::memcpy(m_data + m_writeIndex, in, size_t(first));
    std::memcpy(m_data, in + first, size_t(count - first));
    m_writeIndex = int32_t((uint64_t(m_writeIndex) + count) % m_size);
    return int(count);
}
