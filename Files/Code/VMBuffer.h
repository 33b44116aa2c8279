// A code entry's bytecode: size, locals, argument word and the code bytes, with the interpreter's
// pre-decoded form of it. Bytecode that lies inside the loaded game data is used in place; a buffer
// allocated for the entry is marked as owned, since the game data may have been replaced (a second
// load) by the time the entry goes.
#pragma once

#include <cstdint>

class VMBuffer {
public:
    VMBuffer() = default;
    virtual ~VMBuffer();          // releases the decoded form; frees an owned buffer
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t m_size = 0;           // bytes of bytecode
    int32_t m_numLocals = 0;
    int32_t m_argWord = 0;        // the data file's 16-bit argument field, flags included
    uint8_t* m_pBuffer = nullptr;
    bool m_ownsBuffer = false;    // m_pBuffer came from MemoryManager::Alloc for this entry
    void** m_pDecoded = nullptr;  // owned through the interpreter's decode cache
    int32_t* m_pOffsetMap = nullptr;
};
