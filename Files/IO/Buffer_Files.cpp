// Saving and loading buffers: the save area's atomic writer and the save-area-then-bundle reader.
#include "Files/IO/Buffer_Files.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <iterator>

// Buffer_UsedRange turns the requested offset and size into the range that is written; buffer_save
// passes 0 and -1 for the whole used part. An empty range still writes an empty file.
bool Buffer_SaveFile(IBuffer* buffer, const char* fileName, int offset, int size)
{
    if (!fileName) return false;
    int64_t off, count;
    Buffer_UsedRange(buffer, offset, size, &off, &count);
    static const uint8_t kNothing = 0;
    return LoadSave_WriteSaveFile(fileName, count > 0 ? buffer->m_data + off : &kNothing, uint32_t(count));
}

int Buffer_LoadFile(IBuffer* buffer, const char* fileName, int srcOffset, int size, int destOffset)
{
    if (!fileName) return 0;
    // Web addresses are refused before either file area is searched. The comparison is
    // case-sensitive.
    if (std::strncmp(fileName, "http://", 7) == 0 || std::strncmp(fileName, "https://", 8) == 0) return 0;
    uint32_t length = 0;
    uint8_t* block = LoadSave_ReadSaveFile(fileName, &length);
    if (!block) block = LoadSave_ReadBundleFile(fileName, &length);
    if (!block) return 0;
    // Checked before the length is cast to int for the copy.
    if (length > uint32_t(kBuffer_MaxSize)) {   // no buffer can hold it
        MemoryManager::Free(block);
        return 0;
    }
    // An empty file counts as loaded: the buffer is left untouched and the result is 1.
    if (length > 0)
        Buffer_CopyInto(buffer, block, int(length), srcOffset, size, destOffset, true, buffer->m_type == eBuffer_Wrap,
                        false);
    MemoryManager::Free(block);
    return 1;
}

// ---- Built-ins -------------------------------------------------------------------------------

KK_BUFFER_BUILTIN(buffer_save)
{
    // The result is 0 whether or not the write succeeds.
    Result_SetReal(result, 0);
    if (!Buffer_ArgsOk("buffer_save", argc, 2)) return;
    if (IBuffer* b = Buffer_GetValidated(KKGI32(args, 0))) Buffer_SaveFile(b, KKGS(args, 1), 0, -1);
}

KK_BUFFER_BUILTIN(buffer_save_ext)
{
    if (!Buffer_ArgsOk("buffer_save_ext", argc, 4)) return;
    if (IBuffer* b = Buffer_GetValidated(KKGI32(args, 0))) Buffer_SaveFile(b, KKGS(args, 1), KKGI32(args, 2), KKGI32(args, 3));
}

KK_BUFFER_BUILTIN(buffer_load)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_load", argc, 1)) return;
    const char* name = KKGS(args, 0);
    // Not yet known to the buffer table, so a failed load can simply delete it. Buffer_Adopt hands
    // it over and gives the script its index.
    IBuffer* b = new Buffer_Standard();
    if (Buffer_LoadFile(b, name, 0, -1, 0) != 1) {
        delete b;
        g_DebugConsole.Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name ? name : "");
        return;
    }
    Result_SetReal(result, Buffer_Adopt(b));
}

KK_BUFFER_BUILTIN(buffer_load_ext)
{
    // The script's only offset is the destination; the file is always read from its start and in
    // full.
    if (!Buffer_ArgsOk("buffer_load_ext", argc, 3)) return;
    if (IBuffer* b = Buffer_GetValidated(KKGI32(args, 0))) Buffer_LoadFile(b, KKGS(args, 1), 0, -1, KKGI32(args, 2));
}

KK_BUFFER_BUILTIN(buffer_load_partial)
{
    if (!Buffer_ArgsOk("buffer_load_partial", argc, 5)) return;
    // Arguments 2, 3 and 4 are the source offset, size and destination offset, in the order
    // Buffer_LoadFile takes them.
    if (IBuffer* b = Buffer_GetValidated(KKGI32(args, 0)))
        Buffer_LoadFile(b, KKGS(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4));
}

// ---- Registration ----------------------------------------------------------------------------

namespace {
// ROW(buffer_save, 2) becomes {"buffer_save", F_buffer_save, 2}, so the script name and the
// function cannot drift apart.
#define ROW(name, args) {#name, F_##name, args}
// After buffer_seek (InitFunctions_Buffers).
const BuiltinRow kBuiltins[] = {
    ROW(buffer_save, 2),
    ROW(buffer_save_ext, 4),
    ROW(buffer_load, 1),
    ROW(buffer_load_ext, 3),
    ROW(buffer_load_partial, 5),
    ROW(buffer_save_async, 4),
    ROW(buffer_load_async, 4),
    ROW(buffer_async_group_begin, 1),
    ROW(buffer_async_group_end, 0),
    ROW(buffer_async_group_option, 2),
};
#undef ROW
// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(kBuiltins) == 10, "the buffer group's file built-ins");
} // namespace

// Call it after the registration that ends with buffer_seek, because these rows must follow that
// one.
void InitFunctions_BufferFiles() { BuiltinRows_Add(kBuiltins); }
