// A code entry's bytecode: size, locals, argument word and the code bytes, with the interpreter's
// pre-decoded form of it. Bytecode that lies inside the loaded game data is used in place; only
// code the runtime copied for itself (m_owned) is freed with the buffer, so a buffer over game data
// that has since been unloaded or replaced never frees memory it does not own.
#pragma once

#include <cstdint>

class VMBuffer {
public:
    VMBuffer() = default;
    virtual ~VMBuffer();          // releases the decoded form; frees the code when owned
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t m_size = 0;           // bytes of bytecode
    int32_t m_numLocals = 0;
    int32_t m_argWord = 0;        // the data file's 16-bit argument field, flags included
    uint8_t* m_pBuffer = nullptr;
    void** m_pDecoded = nullptr;  // owned through the interpreter's decode cache
    int32_t* m_pOffsetMap = nullptr;
    bool m_owned = false;         // m_pBuffer came from the allocator for this buffer
};
