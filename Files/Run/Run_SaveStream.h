// Typed values of the game-save stream over a buffer: s32, u32, f32, f64 and zero-ended texts.
//
// The reader never trusts the stream: once a value does not fit in the rest of the buffer it
// turns bad, every later read yields 0 or an empty text, and counts are accepted only when the
// rest of the buffer could hold that many records of their least size.
#pragma once

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_RValue.h"
#include "Platform/MemoryManager.h"

#include <cstdint>
#include <string>

struct SaveWriter {
    IBuffer* b;
    void S32(int32_t v) { b->WriteTyped(eBuffer_S32, RValue(double(v))); }
    void U32(uint32_t v) { b->WriteTyped(eBuffer_U32, RValue(double(v))); }
    void F32(float v) { b->WriteTyped(eBuffer_F32, RValue(double(v))); }
    void F64(double v) { b->WriteTyped(eBuffer_F64, RValue(v)); }
    void Bool(bool v) { S32(v ? 1 : 0); }
    void Trunc(float v) { S32(Real_TruncToInt32(double(v))); }   // toward zero
    void Text(const char* t) { b->WriteString(t ? t : ""); }
};

struct SaveReader {
    IBuffer* b;
    bool ok = true;
    int64_t Left() const { return int64_t(b->m_size) - int64_t(b->m_position); }
    double Read(int type)
    {
        if (!ok || Left() < Buffer_SizeOfType(type)) {
            ok = false;
            return 0;
        }
        RValue v;
        if (b->ReadTyped(type, &v) != eBuffer_Done) ok = false;
        const double d = ok ? v.AsReal() : 0;
        RValue_FreeIfRef(&v);
        return d;
    }
    int32_t S32() { return int32_t(Read(eBuffer_S32)); }
    uint32_t U32() { return uint32_t(int64_t(Read(eBuffer_U32))); }
    float F32() { return float(Read(eBuffer_F32)); }
    double F64() { return Read(eBuffer_F64); }
    bool Bool() { return S32() != 0; }
    std::string Text()
    {
        if (!ok) return {};
        char* t = Left() > 0 ? b->ReadString() : nullptr;
        if (!t) {
            ok = false;
            return {};
        }
        std::string s(t);
        MemoryManager::Free(t);
        return s;
    }
    // A count of records of at least `bytes` each that the rest of the buffer can hold.
    int32_t Count(int32_t bytes)
    {
        const int32_t n = S32();
        if (n < 0 || int64_t(n) * bytes > Left()) ok = false;
        return ok ? n : 0;
    }
};
