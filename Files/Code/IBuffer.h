// Minimal stand-in for the binary buffer (IBuffer): a growable block with typed little-endian
// reads and writes of the types the value core uses; to be replaced by the buffer module.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstdint>

// Data types of the typed operations.
constexpr int eBuffer_U32 = 5;
constexpr int eBuffer_S32 = 6;
constexpr int eBuffer_F64 = 9;
constexpr int eBuffer_String = 11;
constexpr int eBuffer_U64 = 12;

class IBuffer {
public:
    IBuffer() = default;
    IBuffer(const void* bytes, int size);   // a copy of the bytes, position 0
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // 0 done; -1 unknown type, missing text, or too few bytes (the value becomes -3.0).
    virtual int WriteTyped(int type, const RValue& value);
    virtual int ReadTyped(int type, RValue* out);

    int WriteString(const char* text);   // a null text is written as the one-character text 0x04
    char* ReadString();                  // a new copy (MemoryManager), or null when the read failed
    int32_t ReadInt32();

    uint8_t* m_data = nullptr;
    int32_t m_size = 0;       // capacity in bytes
    int32_t m_position = 0;   // the cursor
    int32_t m_usedSize = 0;   // high-water mark of written bytes

private:
    bool Fit(int64_t bytes);
};
