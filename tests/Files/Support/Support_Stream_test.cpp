#include "Files/Support/Support_Stream.h"

#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

std::string TakeText(char* text)
{
    std::string s = text ? text : "<null>";
    MemoryManager::Free(text);
    return s;
}

TEST(Stream, GrowthRules)
{
    CStream empty(0);
    empty.WriteInteger(0x01020304);
    EXPECT_EQ(empty.GetSize(), 4);
    EXPECT_EQ(empty.GetPosition(), 4);

    CStream s(8);
    s.Seek(6, 0);
    EXPECT_EQ(s.Write("abcde", 5), 5);
    EXPECT_EQ(s.GetSize(), 16);            // twice the size beats position + needed (11)
    CStream t(2);
    t.Seek(2, 0);
    EXPECT_EQ(t.Write("abcdefgh", 8), 8);
    EXPECT_EQ(t.GetSize(), 10);            // position + needed beats twice the size
    for (int64_t i = 0; i < 2; ++i) EXPECT_EQ(t.GetData()[i], 0);   // new and cleared bytes are zero

    EXPECT_EQ(s.Write(nullptr, 4), 0);
    EXPECT_EQ(s.Write("x", 0), 0);
}

TEST(Stream, ValuesRoundTripLittleEndian)
{
    CStream s;
    s.WriteInteger(-2);
    s.WriteLong(0x0102030405060708ll);
    s.WriteReal(-1.5);
    s.WriteString("h\xC3\xA9llo");
    s.WriteString(nullptr);
    s.WriteString("");
    const uint8_t expectStart[] = {0xFE, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(s.GetData(), expectStart, sizeof expectStart), 0);

    const int64_t written = s.GetPosition();
    s.Seek(0, 0);
    EXPECT_EQ(s.ReadInteger(), -2);
    EXPECT_EQ(s.ReadLong(), 0x0102030405060708ll);
    EXPECT_EQ(s.ReadReal(), -1.5);
    char* text = nullptr;
    s.ReadString(&text);
    EXPECT_EQ(TakeText(text), "h\xC3\xA9llo");
    const int64_t before = s.GetPosition();
    s.ReadString(&text);                    // a stored empty text reads as null, 4 bytes on
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.GetPosition(), before + 4);
    s.ReadString(&text);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.GetPosition(), written);
}

TEST(Stream, ReadsNeverPassTheEnd)
{
    CStream s(6);
    s.Seek(3, 0);
    EXPECT_EQ(s.ReadInteger(), 0);          // 3 bytes left: 0, position stays
    EXPECT_EQ(s.GetPosition(), 3);
    EXPECT_EQ(s.ReadLong(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    char buf[16];
    EXPECT_EQ(s.Read(buf, 16), 3);          // cut to the size
    EXPECT_EQ(s.Read(buf, 16), 0);
    EXPECT_EQ(s.Read(nullptr, 1), 0);

    s.Seek(100, 0);                          // beyond the end: reads find nothing
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.ReadInteger(), 0);
    s.Seek(-100, 0);                         // before the start: stops at 0
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.Seek(-2, 2), 4);
    EXPECT_EQ(s.Seek(1, 1), 5);
    EXPECT_EQ(s.Seek(0, 7), 5);              // unknown origin: unchanged
}

TEST(Stream, DamagedStringLengths)
{
    // A length far beyond the data keeps what is there and allocates no more than that.
    CStream s;
    s.WriteInteger(0x7FFFFFF0);
    s.Write("abc", 3);
    s.Seek(0, 0);
    char* text = nullptr;
    s.ReadString(&text);
    EXPECT_EQ(TakeText(text), "abc");
    EXPECT_EQ(s.GetPosition(), s.GetSize());   // every remaining byte taken

    // A length field cut short by the end is read as far as it goes, high bytes zero.
    const uint8_t partial[] = {2, 0};
    CStream e(const_cast<uint8_t*>(partial), 2);
    e.ReadString(&text);
    EXPECT_EQ(TakeText(text), "");
    EXPECT_EQ(e.GetPosition(), 2);
}

TEST(Stream, ExternalDataIsNeverGrownNorFreed)
{
    uint8_t block[4] = {1, 2, 3, 4};
    {
        CStream s(block, 4);
        s.Seek(2, 0);
        EXPECT_EQ(s.Write("xyz", 3), 0);
        s.WriteInteger(7);
        EXPECT_EQ(s.GetSize(), 4);
        EXPECT_EQ(s.GetPosition(), 2);
        EXPECT_EQ(s.Write("x", 1), 1);
    }
    EXPECT_EQ(block[2], 'x');
}

TEST(Stream, HexText)
{
    CStream s(3);
    s.FromHex("0aFF");
    EXPECT_EQ(s.GetSize(), 2);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.GetData()[0], 0x0A);
    EXPECT_EQ(s.GetData()[1], 0xFF);
    s.FromHex("0aF");                        // a lone last digit is dropped
    EXPECT_EQ(s.GetSize(), 1);
    s.FromHex("");                           // changes nothing
    EXPECT_EQ(s.GetSize(), 1);
    s.FromHex("12g4");
    EXPECT_EQ(s.GetSize(), 1);
    EXPECT_EQ(s.GetData()[0], 0x12);

    CStream w;
    char* hex = nullptr;
    EXPECT_EQ(w.ToHex(&hex), 0);
    EXPECT_EQ(hex, nullptr);
    w.Write("\x0a\xff", 2);
    EXPECT_EQ(w.ToHex(&hex), 2);
    EXPECT_EQ(TakeText(hex), "0AFF");
    w.Seek(50, 0);                           // position past the size: only the bytes that exist
    EXPECT_EQ(w.ToHex(&hex), 2);
    EXPECT_EQ(TakeText(hex), "0AFF");

    uint8_t outside[2] = {9, 9};
    CStream ext(outside, 2);
    ext.FromHex("ABCD01");                   // an external stream takes a block of its own
    EXPECT_FALSE(ext.IsExternal());
    EXPECT_EQ(ext.GetSize(), 3);
    EXPECT_EQ(outside[0], 9);
}

std::vector<uint8_t> Compress(const std::string& data)
{
    uLongf n = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 9), Z_OK);
    out.resize(n);
    return out;
}

std::string Contents(CStream* s)
{
    return std::string(reinterpret_cast<const char*>(s->GetData()), size_t(s->GetSize()));
}

std::string BigText()
{
    std::string big;
    for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
    return big;
}

TEST(Stream, ZDecompressWithALengthPrefix)
{
    const std::string big = BigText();   // more than one 16 KB piece in and out
    const std::vector<uint8_t> z = Compress(big);
    CStream src;
    src.WriteInteger(12345);
    src.WriteInteger(int32_t(z.size()));
    src.Write(z.data(), int64_t(z.size()));
    src.WriteInteger(777);
    src.Seek(4, 0);
    testing::internal::CaptureStdout();
    CStream* out = ZDecompressStream(&src);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    EXPECT_EQ(Contents(out).substr(0, big.size()), big);
    EXPECT_NE(log.find("ZDecompressStream " + std::to_string(z.size())), std::string::npos);
    EXPECT_NE(log.find("Done ZDecompressStream"), std::string::npos);
    EXPECT_EQ(src.ReadInteger(), 777);      // the source moved past the compressed data
    delete out;
}

TEST(Stream, ZDecompressWithoutALengthInflatesTheWholeSource)
{
    const std::vector<uint8_t> z = Compress("hello hello hello");
    // A first word of 0: the whole source, from its start, is the compressed data (here four zero
    // bytes, which are no zlib stream).
    CStream src;
    src.WriteInteger(0);
    src.Seek(0, 0);
    testing::internal::CaptureStdout();
    CStream* none = ZDecompressStream(&src);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, nullptr);

    CStream whole;
    whole.Write(z.data(), int64_t(z.size()));
    whole.Seek(int64_t(z.size()), 0);       // position at the end: length reads as 0
    testing::internal::CaptureStdout();
    CStream* out = ZDecompressStream(&whole);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Contents(out).substr(0, 17), "hello hello hello");
    EXPECT_EQ(whole.GetPosition(), whole.GetSize());
    delete out;
}

TEST(Stream, InflateFailures)
{
    const std::vector<uint8_t> z = Compress(BigText());
    {   // cut short: data error
        CStream src(const_cast<uint8_t*>(z.data()), int64_t(z.size() / 2));
        CStream out;
        EXPECT_EQ(src.InflateTo(&out), Z_DATA_ERROR);
        EXPECT_GT(out.GetPosition(), 0);    // partly filled
    }
    {   // damaged
        std::vector<uint8_t> bad = z;
        for (size_t i = 10; i < bad.size(); i += 3) bad[i] ^= 0x5A;
        CStream src(bad.data(), int64_t(bad.size()));
        CStream out;
        EXPECT_EQ(src.InflateTo(&out), Z_DATA_ERROR);
    }
    {   // an output that cannot grow
        CStream src(const_cast<uint8_t*>(z.data()), int64_t(z.size()));
        uint8_t small[8];
        CStream out(small, 8);
        EXPECT_EQ(src.InflateTo(&out), -1);
    }
    {   // whole: 0
        CStream src(const_cast<uint8_t*>(z.data()), int64_t(z.size()));
        CStream out;
        EXPECT_EQ(src.InflateTo(&out), Z_OK);
        EXPECT_EQ(out.GetPosition(), int64_t(BigText().size()));
    }
}

} // namespace
