// Base64 encoding and decoding (see the header for the contracts).
#include "Files/Code/Code_Base64.h"

#include "Files/Code/Code_Error.h"

#include <array>
#include <cstring>

// Turns bytes into Base64 text and back. Encoding works out the full size before it writes any
// group, then packs three bytes at a time into a 24-bit number and cuts that into four 6-bit
// alphabet indexes. Decoding reverses this through a lookup table built at compile time, whose
// invalid entries also decide where the data end.
const char g_Base64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr int8_t kInvalid = -1;

// Character -> 6-bit value, kInvalid for everything outside the alphabet (padding included).
constexpr std::array<int8_t, 256> MakeDecodeTable()
{
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[uint8_t(a[i])] = int8_t(i);
    return t;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

inline bool IsAlphabet(char c) { return kDecode[uint8_t(c)] != kInvalid; }

} // namespace

size_t base64_encoded_length(size_t length)
{
    return (length / 3 + (length % 3 != 0)) * 4;
}

void base64_encode(const void* bytes, size_t length, char* output, size_t outputSize)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    // A null input is encoded as an empty one, so the output becomes just the terminator.
    if (!in) length = 0;
    const size_t encoded = base64_encoded_length(length);
    // The length limit is needed because the encoded size of a larger input could wrap around and
    // pass the size test.
    if (!output || length > SIZE_MAX / 2 || encoded + 1 > outputSize) {
        if (output && outputSize > 0) output[0] = '\0';
        RaiseRuntimeError("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, "
                          "buffer size %d\n",
                          int(encoded), int(outputSize));
        return;
    }
    char* out = output;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[0] = g_Base64Alphabet[v >> 18];
        out[1] = g_Base64Alphabet[(v >> 12) & 63];
        out[2] = g_Base64Alphabet[(v >> 6) & 63];
        out[3] = g_Base64Alphabet[v & 63];
        out += 4;
    }
    const size_t rest = length - i;
    if (rest > 0) {
        // Missing bytes count as zero: the single byte 0x4D gives v = 0x4D0000, indexes 19 and 16,
        // and the text "TQ==".
        const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        out[0] = g_Base64Alphabet[v >> 18];
        out[1] = g_Base64Alphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? g_Base64Alphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    *out = '\0';
}

size_t base64_decode(const char* text, size_t outputSize, uint8_t* output, bool terminate)
{
    if (!output || outputSize == 0) return 0;
    const size_t room = terminate ? outputSize - 1 : outputSize;
    size_t written = 0;
    // The loop below checks the room between characters, but a full group writes three bytes, so
    // each byte is checked again here.
    auto put = [&](uint8_t b) {
        if (written < room) output[written++] = b;
    };
    if (text) {
        uint32_t group = 0;
        int j = 0;
        for (const char* p = text; *p && written < room; ++p) {
            const int8_t v = kDecode[uint8_t(*p)];
            if (v == kInvalid) break;   // "=", a space, a line break: the data end here
            group = group << 6 | uint32_t(v);
            if (++j == 4) {
                put(uint8_t(group >> 16));
                put(uint8_t(group >> 8));
                put(uint8_t(group));
                group = 0;
                j = 0;
            }
        }
        if (j > 0) {   // final partial group: padded with zero characters, j - 1 bytes
            // Shifting lines the bits up as in a full group: "TQ" gives 1232, shifted by 12 it is
            // 0x4D0000, and one byte 0x4D comes out. A lone character yields no byte.
            group <<= 6 * (4 - j);
            for (int k = 0; k < j - 1; ++k) put(uint8_t(group >> (16 - 8 * k)));
        }
    }
    if (terminate) output[written] = 0;
    return written;
}

size_t base64_decode_length(const char* text)
{
    if (!text) return 0;
    const size_t n = std::strlen(text);
    if (n == 0) return 0;
    const size_t a = (n + 3) & ~size_t(3);
    // Groups before the last count as three bytes each, unexamined. The last adds one for each
    // alphabet character from its second on: "TQ==" gives 0 + 1.
    size_t count = 3 * (a / 4 - 1);
    for (size_t i = a - 3; i < a && i < n && IsAlphabet(text[i]); ++i) ++count;
    return count;
}
