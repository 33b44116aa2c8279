// The builder's little-endian output with deferred string fields, shared by its chunk writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace datafile {

inline uint32_t Tag(const std::string& t)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(uint8_t(i < t.size() ? t[i] : ' ')) << (8 * i);
    return v;
}

// Little-endian output with deferred string fields.
class Writer {
public:
    size_t Size() const { return out_.size(); }
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) { Bytes(&v, 2); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void I32(int32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void F32(float v) { Bytes(&v, 4); }
    void Zero(size_t n) { out_.insert(out_.end(), n, 0); }
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void Align(size_t n) { Zero((n - out_.size() % n) % n); }
    void Put32(size_t at, uint32_t v) { std::memcpy(&out_[at], &v, 4); }

    // A string field: the text's offset, filled in when the STRG chunk is written. "" is a string.
    void Str(const std::string& text)
    {
        fixups_.push_back({out_.size(), text});
        U32(0);
    }
    // A string field that is absent (offset 0) when the text is empty.
    void OptionalStr(const std::string& text) { text.empty() ? U32(0) : Str(text); }

    // Chunk framing: tag, length (patched at the end), data padded to 4 bytes.
    size_t BeginChunk(const char* tag)
    {
        Align(4);
        U32(Tag(tag));
        U32(0);
        return out_.size();
    }
    void EndChunk(size_t start)
    {
        Align(4);
        Put32(start - 4, uint32_t(out_.size() - start));
    }
    // An entry list of `count` slots; returns the offset of the first slot.
    size_t List(size_t count)
    {
        U32(uint32_t(count));
        const size_t slots = out_.size();
        Zero(4 * count);
        return slots;
    }
    void Slot(size_t slots, size_t index) { Put32(slots + 4 * index, uint32_t(out_.size())); }

    struct Fixup {
        size_t at;
        std::string text;
    };
    // A word that receives the STRG index of a text.
    void StrIndex(size_t at, const std::string& text) { indexFixups_.push_back({at, text}); }
    std::vector<Fixup>& Fixups() { return fixups_; }
    std::vector<Fixup>& IndexFixups() { return indexFixups_; }
    std::vector<uint8_t>& Out() { return out_; }

private:
    std::vector<uint8_t> out_;
    std::vector<Fixup> fixups_;
    std::vector<Fixup> indexFixups_;
};

} // namespace datafile
