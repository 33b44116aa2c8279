/*
 * The cases run text through the codec by way of two helpers. Encode gives base64_encode a buffer
 * of exactly the encoded length plus a terminator, and Decode keeps marker bytes past the size it
 * reports, so a decode also shows writes beyond its output. The tables and the round trip compare
 * both directions with the length query, and the rest covers a short buffer, text that ends early
 * and tight output limits.
 */
#include "Files/Code/Code_Base64.h"

#include "Files/Code/Code_Error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes)
{
    std::vector<char> out(base64_encoded_length(bytes.size()) + 1, '#');
    base64_encode(bytes.data(), bytes.size(), out.data(), out.size());
    return out.data();
}

std::string Decode(const char* text, size_t size, bool terminate)
{
    // Four bytes beyond the size given to the decoder keep the marker 0xAB, and the loop below
    // finds any that changed.
    std::vector<uint8_t> out(size + 4, 0xAB);
    const size_t n = base64_decode(text, size, out.data(), terminate);
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAB) << "written past the output";
    // With a size of 0 there is no room even for the terminator, so out[n] would be a marker byte.
    if (terminate && size > 0) {
        EXPECT_EQ(out[n], 0);
    }
    return std::string(out.begin(), out.begin() + long(n));
}

TEST(Base64, EncodeTable)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text, 16, false), c.bytes);
        EXPECT_EQ(base64_decode_length(c.text), std::strlen(c.bytes)) << c.text;
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    // These lengths cover each remainder modulo 3: 250 leaves 1 and ends in two padding
    // characters, 251 leaves 2 and ends in one, 252 leaves 0 and has none.
    for (size_t n = 250; n <= 256; ++n) {
        const std::string text = Encode(bytes.substr(0, n));
        EXPECT_EQ(base64_decode_length(text.c_str()), n);
        EXPECT_EQ(Decode(text.c_str(), n, false), bytes.substr(0, n));
    }
}

TEST(Base64, EncodeIntoTooSmallABufferRaisesAndWritesNothingBeyond)
{
    char out[8];
    std::memset(out, '#', sizeof out);
    Error_ClearLast();
    // What the error report prints is captured and dropped, to keep it out of the test output.
    testing::internal::CaptureStdout();
    base64_encode("foo", 3, out, 4);   // needs 4 characters and a terminator
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(Error_LastMessage(),
                 "base64_encode:: error too small a buffer passed in to base64_encode, encoded size 4, buffer size 4\n");
    // The refused call still leaves an empty string in the buffer.
    EXPECT_EQ(out[0], '\0');
    for (size_t i = 4; i < sizeof out; ++i) EXPECT_EQ(out[i], '#');
}

TEST(Base64, DecodeStopsAtPaddingSpacesAndForeignCharacters)
{
    EXPECT_EQ(Decode("Zm9v YmFy", 16, false), "foo");
    EXPECT_EQ(Decode("Zm9v\nYmFy", 16, false), "foo");
    EXPECT_EQ(Decode("Zm9vYg", 16, false), "foob");        // unpadded final group
    EXPECT_EQ(Decode("Zm9vY", 16, false), "foo");          // one lone character gives nothing
    EXPECT_EQ(Decode("Zg==Zm9v", 16, false), "f");
    EXPECT_EQ(Decode("", 16, false), "");
    EXPECT_EQ(Decode(nullptr, 16, true), "");
}

TEST(Base64, DecodeKeepsInsideTheOutput)
{
    EXPECT_EQ(Decode("Zm9vYmFy", 4, false), "foob");
    EXPECT_EQ(Decode("Zm9vYmFy", 4, true), "foo");         // the last byte holds the terminator
    EXPECT_EQ(Decode("Zm9vYmFy", 1, true), "");
    EXPECT_EQ(Decode("Zm9vYmFy", 0, true), "");
}

TEST(Base64, DecodeLength)
{
    EXPECT_EQ(base64_decode_length("Zm9vYg"), 4u);         // unpadded, six characters
    EXPECT_EQ(base64_decode_length("Zm9vY"), 3u);
    EXPECT_EQ(base64_decode_length("Zg=="), 1u);
    EXPECT_EQ(base64_decode_length(""), 0u);
    EXPECT_EQ(base64_decode_length(nullptr), 0u);
}

} // namespace
