/*
 * CRC-32 is checked against fixed values, a table-driven reference and zlib, and MD5 and SHA-1
 * against known digests, first in one call and then through their contexts. The contexts follow a
 * fixed order of reset, input and result. The MD5 digest is read as bytes from its context, while
 * the SHA-1 result is read as five words that the test turns into bytes itself. The last case
 * drives the SHA-1 context into its corrupted state.
 */
#include "Files/Code/Code_Checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Writes the high half of each byte first, in lower case, to match the expected strings: 0xd4
// becomes "d4".
std::string Hex(const uint8_t* p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string Md5Hex(const std::string& s)
{
    uint8_t out[16];
    MD5_Digest(s.data(), s.size(), out);
    return Hex(out, 16);
}

std::string Sha1Hex(const std::string& s)
{
    uint8_t out[20];
    SHA1_Digest(s.data(), s.size(), out);
    return Hex(out, 20);
}

TEST(Crc32, KnownValuesAreTheComplementOfTheStandardCrc)
{
    Crc32_InitTable();
    // The second call shows that building the table again leaves it usable, with the entries
    // checked below unchanged.
    Crc32_InitTable();
    EXPECT_TRUE(Crc32_TableBuilt());
    EXPECT_EQ(Crc32_Table()[1], 0x77073096u);
    EXPECT_EQ(Crc32_Table()[255], 0x2D02EF8Du);
    // The final inversion of the standard CRC is left out, so no input gives all ones where the
    // standard gives 0. A null pointer counts as no input, even with a length of 5.
    EXPECT_EQ(Crc32_Compute("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Compute(nullptr, 5), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(Crc32_String("123456789"), ~0xCBF43926u);
    EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);
}

// The fast path must agree with the table definition at every length and alignment.
TEST(Crc32, AgreesWithTheByteDefinitionAtEveryLengthAndAlignment)
{
    std::vector<uint8_t> data(300);
    // The factor 131 is odd, so the low byte runs through all 256 values before the pattern
    // repeats.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
    // Offsets 0 to 7 start the data at each position within an 8-byte word. Lengths step by 7,
    // which shares no factor with 8, so the bytes left over after whole words also take each count
    // from 0 to 7.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t length = 0; length + offset <= data.size(); length += 7) {
            const uint32_t byTable = Crc32_ComputeByTable(data.data() + offset, length);
            EXPECT_EQ(Crc32_Compute(data.data() + offset, length), byTable) << offset << " " << length;
            // zlib serves as an independent reference; its result is inverted to match the form
            // used here.
            EXPECT_EQ(byTable, ~uint32_t(crc32(0, data.data() + offset, uInt(length))));
        }
}

TEST(Digests, Rfc1321AndRfc3174Vectors)
{
    const std::string million(1000000, 'a');
    const struct {
        std::string input;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
         "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
        {million, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.md5) << c.input.substr(0, 20);
        EXPECT_EQ(Sha1Hex(c.input), c.sha1) << c.input.substr(0, 20);
    }
}

// Feeding the input in two pieces split anywhere, across the padding boundaries, gives the same digest.
TEST(Digests, PiecewiseInputMatchesOneShot)
{
    std::string data(200, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 37 + 1);
    // Both digests pad with one marker byte and an 8-byte length to blocks of 64. 55 bytes just
    // fit one block (55 + 1 + 8 = 64) and 56 need a second; 119 and 120 repeat that edge one block
    // later.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        const std::string input = data.substr(0, length);
        const std::string md5 = Md5Hex(input), sha1 = Sha1Hex(input);
        // The first and last split make one piece empty, so an update with no bytes must leave the
        // digest unchanged.
        for (size_t split = 0; split <= length; ++split) {
            MD5Context m;
            MD5Init(&m);
            MD5Update(&m, input.data(), split);
            MD5Update(&m, input.data() + split, length - split);
            MD5Final(&m);
            EXPECT_EQ(Hex(m.digest, 16), md5) << length << "/" << split;

            SHA1Context s;
            SHA1Reset(&s);
            SHA1Input(&s, input.data(), split);
            SHA1Input(&s, input.data() + split, length - split);
            ASSERT_EQ(SHA1Result(&s), 1);
            uint8_t out[20];
            for (int w = 0; w < 5; ++w)
                for (int k = 0; k < 4; ++k) out[4 * w + k] = uint8_t(s.intermediateHash[w] >> (24 - 8 * k));
            EXPECT_EQ(Hex(out, 20), sha1) << length << "/" << split;
        }
    }
}

TEST(Digests, Sha1ContextStates)
{
    SHA1Context s;
    SHA1Reset(&s);
    SHA1Input(&s, "abc", 3);
    ASSERT_EQ(SHA1Result(&s), 1);
    const uint32_t first = s.intermediateHash[0];
    EXPECT_EQ(first, 0xa9993e36u);
    EXPECT_EQ(SHA1Result(&s), 1);                 // computed: again, without work
    EXPECT_EQ(s.intermediateHash[0], first);
    SHA1Input(&s, "x", 0);                        // no bytes: nothing happens
    EXPECT_EQ(s.corrupted, 0);
    SHA1Input(&s, "x", 1);                        // input after the result corrupts
    EXPECT_EQ(s.corrupted, 1);
    EXPECT_EQ(SHA1Result(&s), 0);

    SHA1Reset(&s);                                 // a bit count that would pass 64 bits corrupts
    // The two halves together hold 2^64 - 8 bits, so one more byte adds 8 and would wrap the count
    // to 0.
    s.lengthLow = 0xFFFFFFF8u;
    s.lengthHigh = 0xFFFFFFFFu;
    SHA1Input(&s, "a", 1);
    EXPECT_EQ(s.corrupted, 1);
    EXPECT_EQ(SHA1Result(&s), 0);
}

} // namespace
