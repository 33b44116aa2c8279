/*
 * Exercises the buffer built-ins as a game would reach them, by index into a global table, and
 * checks returned values, error messages and what the table holds. Calls go through the kit, which
 * clears the last error before each one, so LastError speaks of the latest call alone. Buffers
 * stay in the table until they are deleted. Several tests expect exact indices counted from an
 * empty table, so they need a start at which no other test has left buffers behind.
 */
#include "Files/Buffer/Buffer_Manager.h"
#include "tests/Files/Buffer/BufferCallKit.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace buffer_kit;

// The table starts with 32 slots and doubles when full, and a new buffer takes the lowest free
// slot.
TEST(BufferTable, IndicesGrowAndAreReusedLowestFirst)
{
    // Stops at the first mismatch, because the rest of the test counts on slots 0 to 31 being
    // full.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(NewBuffer(1, eBuffer_Fixed), i);
    EXPECT_EQ(Buffer_TableLength(), 32);
    EXPECT_EQ(NewBuffer(1, eBuffer_Fixed), 32);
    EXPECT_EQ(Buffer_TableLength(), 64);
    Call(F_buffer_delete, {5});
    // Slot 5 is taken again although slots from 33 up are free too.
    EXPECT_EQ(NewBuffer(1, eBuffer_Grow), 5);
    int highest = 0, length = 0;
    // 33 were created, one was deleted and one was added in its place, so 33 are live and the
    // highest index is still 32.
    EXPECT_EQ(Buffer_GetStats(&highest, &length), 33);
    EXPECT_EQ(highest, 32);
    EXPECT_EQ(length, 64);
    // A reserved slot is never seen as a buffer.
    const int reserved = Buffer_AllocIndex();
    // Between reserving an index and storing a buffer there, lookups must treat the slot as empty.
    EXPECT_EQ(Buffer_Get(reserved), nullptr);
    EXPECT_FALSE(Call(F_buffer_exists, {reserved}).AsBool());
    Buffer_DeleteAll();
    // Either out pointer may be null. With no buffers the highest index is reported as -1, since 0
    // would be a real index.
    EXPECT_EQ(Buffer_GetStats(&highest, nullptr), 0);
    EXPECT_EQ(highest, -1);
    // The shutdown's deletion takes the table too: the next game's grows from 32 slots again.
    EXPECT_EQ(NewBuffer(1, eBuffer_Fixed), 0);
    EXPECT_EQ(Buffer_TableLength(), 32);
}

TEST(BufferBuiltins, CreateChecksItsArguments)
{
    // Size 0 is allowed and gives the first index, 0. The other rows are refused with -1 and a
    // message naming the bad value, or the known types when the type is wrong.
    struct {
        int size, type, alignment;
        double result;
        const char* error;
    } const rows[] = {
        {0, eBuffer_Grow, 1, 0, ""},
        {-1, eBuffer_Grow, 1, -1, "buffer_create: Illegal size -1"},
        {4, eBuffer_Grow, 0, -1, "buffer_create: Illegal alignment size 0"},
        {4, eBuffer_Grow, 2000, -1, "buffer_create: Illegal alignment size 2000"},
        {4, 7, 1, -1, "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CallN(F_buffer_create, {r.size, r.type, r.alignment}), r.result);
        // The good row expects an empty message, which works because each call starts by clearing
        // the last one.
        EXPECT_EQ(LastError(), r.error);
    }
    EXPECT_EQ(NewBuffer(1, eBuffer_Fixed), 1);   // the refused type left no reservation behind
    // Two arguments where three are needed.
    Call(F_buffer_create, {1, 1});
    EXPECT_EQ(LastError(), "buffer_create() - wrong number of arguments");
    EXPECT_EQ(CallN(F_buffer_get_alignment, {NewBuffer(1, eBuffer_Fixed, 512)}), 512);
}

// Tells apart the routines that report a bad index from those that answer quietly: exists,
// get_type and delete set no error.
TEST(BufferBuiltins, InvalidIndicesAndQuietQueries)
{
    const int b = NewBuffer(8, eBuffer_Wrap, 4);
    Call(F_buffer_delete, {b});
    // b was index 0 and its slot is empty now, hence the 0 in the message.
    EXPECT_EQ(CallN(F_buffer_write, {b, eBuffer_U8, 1}), -1);
    EXPECT_EQ(LastError(), "Illegal Buffer Index 0");
    Call(F_buffer_tell, {-1});
    EXPECT_EQ(LastError(), "Illegal Buffer Index -1");
    Call(F_buffer_delete, {99});   // silently nothing
    EXPECT_EQ(LastError(), "");
    EXPECT_FALSE(Call(F_buffer_exists, {b}).AsBool());
    EXPECT_FALSE(Call(F_buffer_exists, {-1}).AsBool());
    EXPECT_EQ(CallN(F_buffer_get_type, {b}), -1);
    EXPECT_EQ(LastError(), "");
    const int c = NewBuffer(8, eBuffer_Wrap, 4);
    EXPECT_TRUE(Call(F_buffer_exists, {c}).AsBool());
    // Text that is no number counts as a buffer that does not exist, without an error.
    EXPECT_FALSE(Call(F_buffer_exists, {"abc"}).AsBool());
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(CallN(F_buffer_get_type, {c}), eBuffer_Wrap);
    EXPECT_EQ(CallN(F_buffer_get_alignment, {c}), 4);
    // A copy onto itself is refused, and a bad destination and a bad source each get a message of
    // their own.
    Call(F_buffer_copy, {c, 0, 4, c, 0});
    EXPECT_EQ(LastError(), "Source and Destination buffers can't be the same");
    Call(F_buffer_copy, {c, 0, 4, 9, 0});
    EXPECT_EQ(LastError(), "Illegal Destination Buffer Index 9");
    Call(F_buffer_copy, {9, 0, 4, c, 0});
    EXPECT_EQ(LastError(), "Illegal Source Buffer Index 9");
}

TEST(BufferBuiltins, ReadWriteSeekAndUsedSize)
{
    const int b = NewBuffer(4, eBuffer_Fixed);
    EXPECT_EQ(CallN(F_buffer_write, {b, eBuffer_S16, -2}), 0);
    // The cursor is at 2 and four more bytes would reach 6 in a block of 4, so the write is
    // refused with -2 and the cursor stays.
    EXPECT_EQ(CallN(F_buffer_write, {b, eBuffer_S32, 1}), -2);
    EXPECT_EQ(CallN(F_buffer_seek, {b, 0, 0}), 0);
    EXPECT_EQ(CallN(F_buffer_read, {b, eBuffer_S16}), -2);
    EXPECT_EQ(CallN(F_buffer_read, {b, eBuffer_S32}), 0);
    EXPECT_EQ(LastError(), "Attempting to read from outside the buffer, returning 0");
    EXPECT_EQ(CallN(F_buffer_read, {b, 99}), 0);   // unknown type: silent
    EXPECT_EQ(LastError(), "");
    // Still 2, where the first read left it: neither the read past the end nor the one with the
    // unknown type moved the cursor.
    EXPECT_EQ(CallN(F_buffer_tell, {b}), 2);
    EXPECT_EQ(CallN(F_buffer_get_size, {b}), 4);
    EXPECT_EQ(CallN(F_buffer_sizeof, {9}), 8);
    EXPECT_EQ(CallN(F_buffer_sizeof, {11}), 0);
    Call(F_buffer_set_used_size, {b, 1});
    // Asking for 1 leaves 2, the bytes written so far; asking for 100 is cut to the block size of
    // 4.
    EXPECT_EQ(Buffer_Get(b)->m_usedSize, 2);
    Call(F_buffer_set_used_size, {b, 100});
    EXPECT_EQ(Buffer_Get(b)->m_usedSize, 4);
    Call(F_buffer_set_used_size, {b, -1});
    EXPECT_EQ(LastError(), "Illegal size passed to buffer_set_used_size -1");
    Call(F_buffer_poke, {b, 3, eBuffer_U8, 9});
    EXPECT_EQ(CallN(F_buffer_peek, {b, 3, eBuffer_U8}), 9);
    // Call sets the result to undefined beforehand, and a peek outside the block leaves it that
    // way.
    RValue none = Call(F_buffer_peek, {b, -1, eBuffer_U8});
    EXPECT_EQ(RValue_GetKind(&none), RVK_UNDEFINED);
    Call(F_buffer_resize, {b, -5});
    EXPECT_EQ(LastError(), "buffer_resize: Illegal size -5");
    EXPECT_EQ(CallN(F_buffer_get_size, {b}), 4);
    // A fast buffer handles single bytes alone: a 16-bit write gives -4, and a 16-bit read gives 0
    // with no message.
    const int fast = NewBuffer(2, eBuffer_Fast);
    EXPECT_EQ(CallN(F_buffer_write, {fast, eBuffer_S16, 1}), -4);
    EXPECT_EQ(CallN(F_buffer_read, {fast, eBuffer_S16}), 0);
    EXPECT_EQ(LastError(), "");
    RValue address = Call(F_buffer_get_address, {b});
    EXPECT_EQ(RValue_GetKind(&address), RVK_PTR);
    // The address is that of the live block, not of a copy.
    EXPECT_EQ(address.ptr, Buffer_Get(b)->m_data);
}

TEST(BufferBuiltins, DigestsBase64AndCompression)
{
    const int b = NewBuffer(0, eBuffer_Grow);
    for (const char ch : std::string("abc")) Call(F_buffer_write, {b, eBuffer_U8, int(ch)});
    // The length is given as 3, because a digest to the end would also take in the fourth byte,
    // which was not written.
    EXPECT_EQ(CallN(F_buffer_crc32, {b, 0, 3}), 3403398717.0);   // the block is 4 bytes: digests cover the block
    EXPECT_EQ(CallS(F_buffer_md5, {b, 0, 3}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CallS(F_buffer_sha1, {b, 0, 3}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Base64 with a size of -1 stops at the used size instead: three bytes give YWJj with no
    // padding.
    EXPECT_EQ(CallS(F_buffer_base64_encode, {b, 0, -1}), "YWJj");

    const int before = Buffer_GetStats(nullptr, nullptr);
    EXPECT_EQ(CallN(F_buffer_base64_decode, {""}), -1);
    // The count is unchanged, so a failed decode leaves no buffer in the table.
    EXPECT_EQ(Buffer_GetStats(nullptr, nullptr), before);
    const int d = int(CallN(F_buffer_base64_decode, {"AQID"}));
    ASSERT_GE(d, 0);
    EXPECT_EQ(CallN(F_buffer_get_type, {d}), eBuffer_Grow);
    EXPECT_EQ(CallN(F_buffer_get_size, {d}), 3);
    EXPECT_EQ(CallN(F_buffer_peek, {d, 2, eBuffer_U8}), 3);
    // Decodes to the bytes 5 and 6 and stores them from offset 1, so the byte at offset 2 changes
    // from 3 to 6.
    Call(F_buffer_base64_decode_ext, {d, "BQY=", 1});
    EXPECT_EQ(CallN(F_buffer_peek, {d, 2, eBuffer_U8}), 6);

    // Fixed and fast sources give compressed buffers of their own type, sized exactly.
    for (int type : {eBuffer_Fixed, eBuffer_Fast}) {
        const int src = NewBuffer(1000, type, 4);
        // The pattern repeats every 5 bytes, so 1000 bytes shrink to well under the 100 checked
        // below.
        for (int i = 0; i < 1000; ++i) Call(F_buffer_poke, {src, i, eBuffer_U8, i % 5});
        const int z = int(CallN(F_buffer_compress, {src, 0, -1}));
        ASSERT_GE(z, 0);
        EXPECT_EQ(CallN(F_buffer_get_type, {z}), type);
        EXPECT_EQ(Buffer_Get(z)->m_size, Buffer_Get(z)->m_usedSize);
        EXPECT_LT(Buffer_Get(z)->m_size, 100);
        const int back = int(CallN(F_buffer_decompress, {z}));
        ASSERT_GE(back, 0);
        EXPECT_EQ(CallN(F_buffer_get_size, {back}), 1000);
        // Equal digests over the whole of both buffers show that the contents survived the round
        // trip.
        EXPECT_EQ(CallS(F_buffer_md5, {back, 0, -1}), CallS(F_buffer_md5, {src, 0, -1}));
    }
    EXPECT_EQ(CallN(F_buffer_decompress, {b}), -1);   // "abc" is no zlib stream
    // The two compression routines word a bad index in their own way, unlike the common message
    // checked earlier.
    Call(F_buffer_compress, {77, 0, -1});
    EXPECT_EQ(LastError(), "Error in buffer_compress(): Illegal Buffer Index");
    Call(F_buffer_decompress, {77});
    EXPECT_EQ(LastError(), "Error in buffer_decompress(): Illegal Buffer Index");
}
