/*
 * Forwards locking to a recursive mutex built by placement new in malloc storage, so its
 * destructor has to be called by hand before the bytes are freed.
 */
#include "Platform/Mutex.h"

#include <cstdlib>
#include <new>

Mutex::Mutex(const char* name) { Init(name); }

Mutex::~Mutex()
{
    if (!m_section) return;
    m_section->~recursive_mutex();
    std::free(m_section);
    m_section = nullptr;
}

void Mutex::Init(const char* name)
{
    if (m_section) {
        m_section->~recursive_mutex();
        std::free(m_section);
    }
    void* storage = std::malloc(sizeof(std::recursive_mutex));
    if (!storage) std::abort();   // no lock, no runtime: nothing can go on safely
    m_section = new (storage) std::recursive_mutex();
    // The pointer is kept, not the text, so the name must outlive the mutex.
    m_name = name ? name : "";
}

bool Mutex::Lock()
{
    m_section->lock();
    return true;
}

void Mutex::Unlock() { m_section->unlock(); }

bool Mutex::TryLock() { return m_section->try_lock(); }
