// Base64 text form of bytes (alphabet A-Z a-z 0-9 + /, padding "=").
//
// Encoding always writes whole groups of four characters and a terminator, or nothing and an error.
// Decoding is lenient about where the text ends and strict about what it contains: it reads up to
// the end of the text, the first "=" or the first character outside the alphabet, decodes a final
// partial group, and never writes outside the output it is given.
#pragma once

#include <cstddef>
#include <cstdint>

extern const char g_Base64Alphabet[65];

// Number of characters the encoding of length bytes takes, without the terminator.
size_t base64_encoded_length(size_t length);

// Writes the encoded text and a terminator. When the output cannot hold both, output receives an
// empty text (when it has a byte at all) and the runtime error "base64_encode:: error too small a
// buffer passed in to base64_encode, ..." is raised.
void base64_encode(const void* bytes, size_t length, char* output, size_t outputSize);

// Decodes text into output (outputSize bytes) and returns the data bytes written. With terminate
// set the last output byte is kept for the terminator, which follows the data.
size_t base64_decode(const char* text, size_t outputSize, uint8_t* output, bool terminate);

// Bytes the text decodes to, from its length and its last group of four (0 for an empty text).
size_t base64_decode_length(const char* text);
