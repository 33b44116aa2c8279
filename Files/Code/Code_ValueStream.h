// A typed byte stream: what the values' binary form (Code_ValueBinary) and the globals' saved form
// (Variable_Global_Serialise) are written to and read from. The buffers (Files/Buffer, IBuffer)
// are such streams; the core knows no buffer.
#pragma once

#include <cstdint>

struct RValue;

// Data types of the typed operations; values are stored little-endian.
enum {
    eBuffer_U8 = 1,       // 1 byte, read back as int32
    eBuffer_S8 = 2,       // 1 byte, int32 sign-extended
    eBuffer_U16 = 3,      // 2 bytes, int32
    eBuffer_S16 = 4,      // 2 bytes, int32 sign-extended
    eBuffer_U32 = 5,      // 4 bytes, int64 zero-extended
    eBuffer_S32 = 6,      // 4 bytes, int32
    eBuffer_F16 = 7,      // 2 bytes, IEEE binary16, number
    eBuffer_F32 = 8,      // 4 bytes, number
    eBuffer_F64 = 9,      // 8 bytes, number
    eBuffer_Bool = 10,    // 1 byte, int32
    eBuffer_String = 11,  // text and its zero byte, string
    eBuffer_U64 = 12,     // 8 bytes, int64
    eBuffer_Text = 13,    // text without a zero byte, string
};

class ValueStream {
public:
    virtual ~ValueStream() = default;
    virtual int WriteTyped(int type, const RValue& value) = 0;   // 0 when written
    virtual int ReadTyped(int type, RValue* out) = 0;            // 0 when read
    virtual int64_t Remaining() const = 0;   // bytes from the cursor to the end; negative past it
};
