// The global variables streamed into a buffer and back (Variable_Global_Serialise), and damaged
// streams refused.
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_String.h"
#include "tests/Files/Code/VariableTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace variable_kit;

TEST_F(Globals, SerialiseAndRestore)
{
    RValue one(1.0);
    RValue text;
    RValue_InitString(&text, "Kingdom");
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &one);
    Variable_Global_Set(ids[1], ARRAY_INDEX_NONE, &text);
    IBuffer saved;
    Variable_Global_Serialise(&saved);

    // Overwrites both globals after saving, so the values checked below can only have come from
    // the stream.
    RValue zero(0.0);
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &zero);
    Variable_Global_Set(ids[1], ARRAY_INDEX_NONE, &zero);
    IBuffer in(saved.m_data, saved.m_usedSize, eBuffer_Fixed, 1, false);
    ASSERT_TRUE(Variable_Global_DeSerialise(&in));
    EXPECT_EQ(Read(ids[0]).real, 1.0);
    // Reading a string global hands back a value that has to be released, unlike the plain number
    // above.
    RValue name = Read(ids[1]);
    EXPECT_STREQ(name.AsString(), "Kingdom");
    RValue_FreeIfRef(&name);
    EXPECT_EQ(Variable_Global_FlagCount(), 10000);
    RValue_FreeIfRef(&text);
}

TEST_F(Globals, DamagedStreamsAreRefusedAndChangeNothing)
{
    RValue one(1.0);
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &one);
    IBuffer saved;
    Variable_Global_Serialise(&saved);
    // The stream holds 1.0 while the live global is now 4.0. A refused stream that had already
    // stored some of its values would show up as 1.0.
    RValue four(4.0);
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &four);

    struct Case {
        const char* what;
        int32_t keep;            // bytes of the good stream kept (-1: all)
        int32_t patchAt;         // byte to overwrite with the 32-bit word (-1: none)
        uint32_t word;
        const char* message;
    };
    // The stream ends with a 32-bit flag count followed by 10000 flags of 4 bytes each. That tail
    // is 4 * 10001 = 40004 bytes long, and its first word is the count.
    const int32_t flagCountAt = saved.m_usedSize - 4 * 10001;
    // A null message means that some error must be reported, whatever its wording.
    const Case cases[] = {
        {"empty", 0, -1, 0, "Saved globals are damaged: the stream ends before the global count"},
        {"other global count", -1, 0, 2, "Save game format has changed"},
        {"huge global count", 8, 0, 3, nullptr},
        {"truncated values", 10, -1, 0, nullptr},
        {"huge flag count", -1, flagCountAt, 0x7FFFFFFF,
         "Saved globals are damaged: the variable flags do not fit in the stream"},
        {"negative flag count", -1, flagCountAt, 0xFFFFFFFF,
         "Saved globals are damaged: the variable flags do not fit in the stream"},
        {"truncated flags", saved.m_usedSize - 2, -1, 0,
         "Saved globals are damaged: the variable flags do not fit in the stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so the good stream stays intact for the next one.
        std::vector<uint8_t> bytes(saved.m_data, saved.m_data + (c.keep < 0 ? saved.m_usedSize : c.keep));
        // The patched word must lie wholly within the bytes kept. The test for -1 also keeps the
        // empty case from indexing an empty vector.
        if (c.patchAt >= 0) std::memcpy(&bytes[size_t(c.patchAt)], &c.word, 4);
        Error_ClearLast();
        IBuffer in(bytes.data(), int(bytes.size()), eBuffer_Fixed, 1, false);
        EXPECT_FALSE(Variable_Global_DeSerialise(&in));
        if (c.message) EXPECT_STREQ(Error_LastMessage(), c.message);
        else EXPECT_STRNE(Error_LastMessage(), "");
        EXPECT_EQ(Read(ids[0]).real, 4.0);
        EXPECT_EQ(Variable_Global_FlagCount(), 10000);
    }
}

TEST_F(Globals, DamagedStreamThrowsOnceTheRegistryExists)
{
    // With this set, a refused stream raises an exception instead of just returning false.
    Variable_SetRegistryExists(true);
    // An empty buffer is enough to be refused, as it ends before the global count.
    IBuffer in;
    bool caught = false;
    Exception_TryCatch([&] { Variable_Global_DeSerialise(&in); }, [&](const RValue&) { caught = true; });
    EXPECT_TRUE(caught);
    // The setting outlives this test, so it is put back; otherwise later tests that expect a plain
    // false would meet an exception.
    Variable_SetRegistryExists(false);
}
