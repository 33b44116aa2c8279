// The buffer table: every buffer a script or a subsystem reaches by index.
#pragma once

#include "Files/Buffer/IBuffer.h"

class Mutex;
struct RValue;
class CInstance;

extern Mutex* g_pBufferMutex;   // held by the frame loop and around calls into extension libraries

int Buffer_AllocIndex();                          // reserves the lowest free slot (grows 32, then doubling)
int Buffer_Create(int size, int type, int alignment);                 // new index, -1 for an unknown type
int Buffer_CreateFromData(void* bytes, int size, bool owns, int type, int alignment);
// Gives a new buffer the lowest free index; the table owns it from here on.
int Buffer_Adopt(IBuffer* buffer);
IBuffer* Buffer_Get(int index);                   // null out of range, for a free or a reserved slot
void Buffer_Delete(int index);                    // no checks (internal users)
void Buffer_DeleteAll();                          // shutdown
int Buffer_GetStats(int* highestIndex, int* length);   // occupied slots
int Buffer_WriteBytesByIndex(int index, const void* bytes, int count);
int Buffer_WriteTypedByIndex(int index, int type, const RValue& value);
int Buffer_TableLength();

// Raises "Illegal Buffer Index %d" for an invalid index and returns null.
IBuffer* Buffer_GetValidated(int index);
// The buffer built-ins' argument checks: the count (raises "<name>() - wrong number of
// arguments" when it differs) and an alignment in 1 to kBuffer_MaxAlignment.
bool Buffer_ArgsOk(const char* name, int argc, int expected);
inline bool Buffer_AlignmentOk(int alignment) { return alignment >= 1 && alignment <= kBuffer_MaxAlignment; }

// The surface copies of buffer_get_surface and buffer_set_surface, which drawing installs at
// start-up (Graphics_InstallHooks). Until then, and for a null member, no surface exists.
struct BufferSurfaceHooks {
    bool (*exists)(int surface) = nullptr;
    void (*read)(int surface, IBuffer* into) = nullptr;                  // the pixels, appended at the cursor
    void (*write)(int surface, const IBuffer* from, int offset) = nullptr;   // whole, from `offset`
};
void Buffer_SetSurfaceHooks(const BufferSurfaceHooks& hooks);
void Buffer_ResetSurfaceHooks();

// Built-ins in table order: InitFunctions_Buffers registers the first seven, the file built-ins
// that follow them are the file layer's (Files/IO/Buffer_Files.h), then InitFunctions_BufferRanges
// adds the rest up to buffer_set_used_size. The three of vertex buffers that follow are the
// device's (VertexBufferM.h), then InitFunctions_BufferCompression adds the last two.
#define KK_BUFFER_BUILTIN(name)                                                                           \
    void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                     \
                  [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)
KK_BUFFER_BUILTIN(buffer_create);
KK_BUFFER_BUILTIN(buffer_delete);
KK_BUFFER_BUILTIN(buffer_write);
KK_BUFFER_BUILTIN(buffer_read);
KK_BUFFER_BUILTIN(buffer_poke);
KK_BUFFER_BUILTIN(buffer_peek);
KK_BUFFER_BUILTIN(buffer_seek);
KK_BUFFER_BUILTIN(buffer_copy);
KK_BUFFER_BUILTIN(buffer_exists);
KK_BUFFER_BUILTIN(buffer_get_type);
KK_BUFFER_BUILTIN(buffer_get_alignment);
KK_BUFFER_BUILTIN(buffer_fill);
KK_BUFFER_BUILTIN(buffer_get_size);
KK_BUFFER_BUILTIN(buffer_tell);
KK_BUFFER_BUILTIN(buffer_resize);
KK_BUFFER_BUILTIN(buffer_md5);
KK_BUFFER_BUILTIN(buffer_sha1);
KK_BUFFER_BUILTIN(buffer_crc32);
KK_BUFFER_BUILTIN(buffer_base64_encode);
KK_BUFFER_BUILTIN(buffer_base64_decode);
KK_BUFFER_BUILTIN(buffer_base64_decode_ext);
KK_BUFFER_BUILTIN(buffer_sizeof);
KK_BUFFER_BUILTIN(buffer_get_address);
KK_BUFFER_BUILTIN(buffer_get_surface);
KK_BUFFER_BUILTIN(buffer_set_surface);
KK_BUFFER_BUILTIN(buffer_set_used_size);
KK_BUFFER_BUILTIN(buffer_compress);
KK_BUFFER_BUILTIN(buffer_decompress);
