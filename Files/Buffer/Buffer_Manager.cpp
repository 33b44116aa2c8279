// The buffer table and the buffer built-ins.
//
// Scripts hold buffers as small integers. A slot of the table is in one of three states:
//   free (null) --Buffer_AllocIndex--> reserved (marker) --store--> holding a buffer it owns
//   holding --buffer_delete / Buffer_Delete / Buffer_DeleteAll--> free
// Reservation happens under "Buffer_Alloc" so that threads creating buffers never share a slot;
// a reserved slot is never seen as a buffer (Buffer_Get gives null). The table grows to 32 slots,
// then doubles, and never shrinks while the game runs (the shutdown frees it); freed indices are reused lowest first.
// The free slots are also kept in a min-heap, so taking the lowest one costs a logarithm of the
// table's length rather than a scan of it (a game making 200,000 buffers makes them in linear time).
// A buffer's reference count protects it from buffer_delete while asynchronous loads target it.
#include "Files/Buffer/Buffer_Manager.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_String.h"
#include "Platform/MemoryManager.h"
#include "Platform/Mutex.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

// Gives buffers the integer handles that scripts use and implements the script functions on top of
// them. A built-in typically sets a failure result, checks its argument count, turns the handle
// into an IBuffer and leaves the real work to that object. Table, length and free heap change
// together: Buffer_AllocIndex takes an index out of the heap, and Release empties a slot and puts
// its index back. The InitFunctions_ functions register the built-ins in groups, so that other
// files can add theirs in between.
Mutex* g_pBufferMutex = nullptr;

namespace {

IBuffer** g_buffers = nullptr;
int g_length = 0;
Mutex* g_allocMutex = nullptr;
// Address 1 differs from null and from a real object, but must not be dereferenced or deleted.
// Code that reads a slot directly has to test for it, as Buffer_Get and Release do.
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(uintptr_t(1));
// Every free slot's index once, as a min-heap (std::greater); under the "Buffer_Alloc" lock.
std::vector<int> g_free;

Mutex& AllocMutex()
{
    static Mutex fallback("Buffer_Alloc");   // before registration (other subsystems, tests)
    return g_allocMutex ? *g_allocMutex : fallback;
}

// Expects an index from Buffer_AllocIndex. It overwrites the slot without deleting anything, so
// storing over a live buffer would leak it.
void Store(int index, IBuffer* buffer) { g_buffers[index] = buffer; }

// Ignores bad and already free indices, so a second release cannot put the same index into the
// heap twice and later give one slot to two buffers.
void Release(int index)
{
    if (index < 0 || index >= g_length) return;
    IBuffer* held = g_buffers[index];
    if (!held) return;   // free already: its index is in the heap
    // A slot that was reserved but not filled holds the marker, which is no object to delete.
    // Buffer_Create gets here with an unknown type.
    if (held != kReserved) delete held;
    std::lock_guard<Mutex> lock(AllocMutex());
    g_buffers[index] = nullptr;
    g_free.push_back(index);
    std::push_heap(g_free.begin(), g_free.end(), std::greater<int>());
}

// Gives a new buffer an index; the buffer belongs to the table from here on.
int Adopt(IBuffer* buffer)
{
    const int index = Buffer_AllocIndex();
    Store(index, buffer);
    return index;
}

// The fast type has a class of its own; the other types share Buffer_Standard, which is told the
// type.
IBuffer* MakeBuffer(int size, int type, int alignment)
{
    if (type == eBuffer_Fast) return new Buffer_Fast(size, type, alignment);
    return new Buffer_Standard(size, type, alignment);
}

// A range test, so it depends on the types being numbered without gaps from eBuffer_Fixed to
// eBuffer_VBuffer.
bool ValidType(int type) { return type >= eBuffer_Fixed && type <= eBuffer_VBuffer; }

// ---- Built-in helpers ------------------------------------------------------------------------


IBuffer* ArgBuffer(RValue* args, int i) { return Buffer_GetValidated(KKGI32(args, i)); }

// The index of buffer_exists and its kin: numbers and number-like kinds only, never an error.
bool QuietIndex(RValue* arg, int* index)
{
    // Text passes when its first character is a digit: "12" is converted, while "abc", "-1" and an
    // empty string are turned down here, before the conversion.
    switch (RValue_GetKind(arg)) {
    case RVK_STRING: {
        const char* t = arg->AsString();
        if (!t || *t < '0' || *t > '9') return false;
        [[fallthrough]];
    }
    case RVK_NUMBER:
    case RVK_INT32:
    case RVK_INT64:
    case RVK_BOOL:
    case RVK_REF: *index = KKGI32(arg, 0); return true;
    default: return false;
    }
}

} // namespace

// Raises the error itself, so a caller simply returns on false and whatever result it set
// beforehand stands.
bool Buffer_ArgsOk(const char* name, int argc, int expected)
{
    if (argc == expected) return true;
    RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

// ---- The table -------------------------------------------------------------------------------

int Buffer_AllocIndex()
{
    std::lock_guard<Mutex> lock(AllocMutex());
    if (g_free.empty()) {
        const int old = g_length;
        // Doubling gives lengths of 32, 64, 128 and so on, which keeps the cost of copying the
        // table low per buffer made.
        const int grown = g_length == 0 ? 32 : g_length * 2;
        // The array may move here, so a pointer to a slot must not be kept across an allocation;
        // keep the index instead.
        g_buffers = static_cast<IBuffer**>(MemoryManager::Realloc(g_buffers, uint64_t(grown) * sizeof(IBuffer*), __FILE__, __LINE__));
        for (int i = old; i < grown; ++i) g_buffers[i] = nullptr;
        g_length = grown;
        // Ascending indices already form a min-heap.
        for (int i = old; i < grown; ++i) g_free.push_back(i);
    }
    // pop_heap moves the smallest index to the back, where it is read and removed. With slots 3
    // and 7 free, 3 is taken.
    std::pop_heap(g_free.begin(), g_free.end(), std::greater<int>());
    const int index = g_free.back();
    g_free.pop_back();
    g_buffers[index] = kReserved;
    return index;
}

int Buffer_Create(int size, int type, int alignment)
{
    const int index = Buffer_AllocIndex();
    // The index is already reserved at this point, so a bad type has to give it back before the
    // error is raised, or the slot would stay reserved for good.
    if (!ValidType(type)) {
        Release(index);
        RaiseRuntimeError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
        return -1;
    }
    Store(index, MakeBuffer(size, type, alignment));
    return index;
}

// Ownership of the bytes depends on the type: a fast buffer copies them and they remain the
// caller's, while a standard buffer is given the pointer together with the owns flag.
int Buffer_CreateFromData(void* bytes, int size, bool owns, int type, int alignment)
{
    const int index = Buffer_AllocIndex();
    IBuffer* b;
    if (type == eBuffer_Fast) {
        b = new Buffer_Fast(size, type, alignment);
        b->WriteBytes(eBuffer_U8, bytes, size);
        // Writing moved the position to the end; it goes back to 0 so that the first read starts
        // at the first byte.
        b->m_position = 0;
    } else {
        b = new Buffer_Standard(bytes, size, type, alignment, owns);
    }
    // The whole buffer counts as used, since it was created full of data.
    b->m_usedSize = b->m_size;
    Store(index, b);
    return index;
}

IBuffer* Buffer_Get(int index)
{
    // Out of range, reserved and free slots all come back as null, so callers need a single test.
    if (index < 0 || index >= g_length || g_buffers[index] == kReserved) return nullptr;
    return g_buffers[index];
}

// Raises the script error for a bad index and still returns null, so callers must test the result
// before using it.
IBuffer* Buffer_GetValidated(int index)
{
    IBuffer* b = Buffer_Get(index);
    if (!b) RaiseRuntimeError("Illegal Buffer Index %d", index);
    return b;
}

// Unlike the script function buffer_delete, this does not look at m_refCount; the caller must know
// that nothing is still using the buffer.
void Buffer_Delete(int index) { Release(index); }

// The shutdown's: the table goes with its buffers, so the next game's grows from 32 slots again.
void Buffer_DeleteAll()
{
    // The loop runs before the lock below is taken, because Release takes that lock itself.
    for (int i = 0; i < g_length; ++i) Release(i);
    MemoryManager::Free(g_buffers);
    g_buffers = nullptr;
    g_length = 0;
    std::lock_guard<Mutex> lock(AllocMutex());
    // Release has just pushed the old indices into the heap. Left there, they would be handed out
    // for a table that no longer exists.
    g_free.clear();
    g_free.shrink_to_fit();
}

// Reserved slots are not counted, and the highest index is -1 when there are no buffers. Buffers
// at 0 and 5 in a new table give count 2, highest 5 and length 32. Either pointer may be null.
int Buffer_GetStats(int* highestIndex, int* length)
{
    int count = 0, highest = -1;
    for (int i = 0; i < g_length; ++i)
        if (Buffer_Get(i)) {
            ++count;
            highest = i;
        }
    if (highestIndex) *highestIndex = highest;
    if (length) *length = g_length;
    return count;
}

int Buffer_TableLength() { return g_length; }

// Returns -1 after raising the error when the index holds no buffer, otherwise what WriteBytes
// returns.
int Buffer_WriteBytesByIndex(int index, const void* bytes, int count)
{
    IBuffer* b = Buffer_GetValidated(index);
    return b ? b->WriteBytes(eBuffer_U8, bytes, count) : -1;
}

int Buffer_WriteTypedByIndex(int index, int type, const RValue& value)
{
    IBuffer* b = Buffer_GetValidated(index);
    return b ? b->WriteTyped(type, value) : -1;
}

// ---- Built-ins -------------------------------------------------------------------------------

KK_BUFFER_BUILTIN(buffer_create)
{
    // Set first, so that any early return below leaves -1 for the script.
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_create", argc, 3)) return;
    const int size = KKGI32(args, 0), type = KKGI32(args, 1), alignment = KKGI32(args, 2);
    if (size < 0) return RaiseRuntimeError("buffer_create: Illegal size %d", size);
    if (!Buffer_AlignmentOk(alignment)) return RaiseRuntimeError("buffer_create: Illegal alignment size %d", alignment);
    Result_SetReal(result, Buffer_Create(size, type, alignment));
}

KK_BUFFER_BUILTIN(buffer_delete)
{
    if (!Buffer_ArgsOk("buffer_delete", argc, 1)) return;
    const int index = KKGI32(args, 0);
    IBuffer* b = Buffer_Get(index);
    // Deleting a buffer that does not exist is silently accepted, so scripts may delete twice.
    if (!b) return;
    if (b->m_refCount > 0) return RaiseRuntimeError("Cannot delete buffer, it's in use by %d others", b->m_refCount);
    Release(index);
}

KK_BUFFER_BUILTIN(buffer_write)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_write", argc, 3)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) Result_SetReal(result, b->WriteTyped(KKGI32(args, 1), args[2]));
}

KK_BUFFER_BUILTIN(buffer_read)
{
    Result_SetReal(result, 0);
    if (!Buffer_ArgsOk("buffer_read", argc, 2)) return;
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    const int status = b->ReadTyped(KKGI32(args, 1), &result);
    // A bad-type status alone is not enough: the number -3 left in the result is what marks a read
    // outside the buffer. It is replaced by 0 before the error is raised, so the script does not
    // see the -3.
    if (status == eBuffer_BadType && RValue_GetKind(&result) == RVK_NUMBER && result.real == -3.0) {
        Result_SetReal(result, 0);
        RaiseRuntimeError("Attempting to read from outside the buffer, returning 0");
    }
}

KK_BUFFER_BUILTIN(buffer_poke)
{
    if (!Buffer_ArgsOk("buffer_poke", argc, 4)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) b->Poke(KKGI32(args, 1), KKGI32(args, 2), args[3]);
}

KK_BUFFER_BUILTIN(buffer_peek)
{
    if (!Buffer_ArgsOk("buffer_peek", argc, 3)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) b->Peek(KKGI32(args, 1), KKGI32(args, 2), &result);
}

KK_BUFFER_BUILTIN(buffer_seek)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_seek", argc, 3)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) Result_SetReal(result, b->Seek(KKGI32(args, 1), KKGI32(args, 2)));
}

KK_BUFFER_BUILTIN(buffer_copy)
{
    Result_SetReal(result, 0);
    if (!Buffer_ArgsOk("buffer_copy", argc, 5)) return;
    const int src = KKGI32(args, 0), dst = KKGI32(args, 3);
    // Uses Buffer_Get rather than the validated lookup so that the message can say which of the
    // two buffers is wrong.
    IBuffer* s = Buffer_Get(src);
    if (!s) return RaiseRuntimeError("Illegal Source Buffer Index %d", src);
    IBuffer* d = Buffer_Get(dst);
    if (!d) return RaiseRuntimeError("Illegal Destination Buffer Index %d", dst);
    // Compares the objects, not the arguments, so two different values that convert to the same
    // index are caught too.
    if (s == d) return RaiseRuntimeError("Source and Destination buffers can't be the same");
    s->CopyTo(KKGI32(args, 1), KKGI32(args, 2), d, KKGI32(args, 4));
}

KK_BUFFER_BUILTIN(buffer_exists)
{
    // The old value is released before it is overwritten. From here on the answer is false unless
    // a buffer is found, and a wrong argument count raises no error.
    RValue_FreeIfRef(&result);
    result = RValue(false);
    if (argc != 1) return;
    int index;
    if (QuietIndex(&args[0], &index) && Buffer_Get(index)) result = RValue(true);
}

KK_BUFFER_BUILTIN(buffer_get_type)
{
    Result_SetReal(result, -1);
    // Like buffer_exists this stays quiet: a wrong count, an unusable argument or a missing buffer
    // leaves -1.
    int index;
    if (argc == 1 && QuietIndex(&args[0], &index))
        if (IBuffer* b = Buffer_Get(index)) Result_SetReal(result, b->m_type);
}

KK_BUFFER_BUILTIN(buffer_get_alignment)
{
    Result_SetReal(result, -1);
    int index;
    if (argc == 1 && QuietIndex(&args[0], &index))
        if (IBuffer* b = Buffer_Get(index)) Result_SetReal(result, b->m_alignment);
}

KK_BUFFER_BUILTIN(buffer_fill)
{
    if (!Buffer_ArgsOk("buffer_fill", argc, 5)) return;
    // The order changes on the way: the script's fifth argument goes to Fill second, ahead of its
    // third and fourth.
    if (IBuffer* b = ArgBuffer(args, 0)) b->Fill(KKGI32(args, 1), KKGI32(args, 4), KKGI32(args, 2), args[3], -1, true);
}

KK_BUFFER_BUILTIN(buffer_get_size)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_get_size", argc, 1)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) Result_SetReal(result, b->m_size);
}

KK_BUFFER_BUILTIN(buffer_tell)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_tell", argc, 1)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) Result_SetReal(result, b->m_position);
}

KK_BUFFER_BUILTIN(buffer_resize)
{
    if (!Buffer_ArgsOk("buffer_resize", argc, 2)) return;
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    const int size = KKGI32(args, 1);
    // Both limits are checked before Resize, so a refused size leaves the buffer as it was.
    if (size < 0 || size > kBuffer_MaxSize) return RaiseRuntimeError("buffer_resize: Illegal size %d", size);
    b->Resize(size);
}

KK_BUFFER_BUILTIN(buffer_md5)
{
    if (!Buffer_ArgsOk("buffer_md5", argc, 3)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) b->MD5(&result, KKGI32(args, 1), KKGI32(args, 2));
}

KK_BUFFER_BUILTIN(buffer_sha1)
{
    if (!Buffer_ArgsOk("buffer_sha1", argc, 3)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) b->SHA1(&result, KKGI32(args, 1), KKGI32(args, 2));
}

KK_BUFFER_BUILTIN(buffer_crc32)
{
    if (!Buffer_ArgsOk("buffer_crc32", argc, 3)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) b->CRC32(&result, KKGI32(args, 1), KKGI32(args, 2));
}

KK_BUFFER_BUILTIN(buffer_base64_encode)
{
    if (!Buffer_ArgsOk("buffer_base64_encode", argc, 3)) return;
    if (IBuffer* b = ArgBuffer(args, 0)) b->Base64Encode(&result, KKGI32(args, 1), KKGI32(args, 2));
}

KK_BUFFER_BUILTIN(buffer_base64_decode)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_base64_decode", argc, 1)) return;
    IBuffer* b = new Buffer_Standard();
    // The buffer gets its index after decoding has succeeded. On failure it is simply deleted, no
    // slot is used and the result stays -1.
    if (!b->Base64Decode(KKGS(args, 0), 0, -1)) {
        delete b;
        return;
    }
    Result_SetReal(result, Adopt(b));
}

KK_BUFFER_BUILTIN(buffer_base64_decode_ext)
{
    if (!Buffer_ArgsOk("buffer_base64_decode_ext", argc, 3)) return;
    // Decodes into an existing buffer, with the third argument passed on as the offset; no new
    // index is made.
    if (IBuffer* b = ArgBuffer(args, 0)) b->Base64Decode(KKGS(args, 1), KKGI32(args, 2), -1);
}

KK_BUFFER_BUILTIN(buffer_sizeof)
{
    if (!Buffer_ArgsOk("buffer_sizeof", argc, 1)) return;
    Result_SetReal(result, Buffer_SizeOfType(KKGI32(args, 0)));
}

KK_BUFFER_BUILTIN(buffer_get_address)
{
    if (!Buffer_ArgsOk("buffer_get_address", argc, 1)) return;
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    // Whatever the result held is released before its fields are set by hand, otherwise that
    // reference would leak.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RVK_PTR;
    // Hands out the current data pointer without a reference to the buffer, so it does not keep
    // the buffer alive or follow a later change of m_data.
    result.ptr = b->m_data;
}

namespace {
// Empty until Buffer_SetSurfaceHooks installs a full set; until then the two surface functions
// report that the surface does not exist.
BufferSurfaceHooks g_surfaces;
}  // namespace

void Buffer_SetSurfaceHooks(const BufferSurfaceHooks& hooks)
{
    // Every member or none: a surface that exists is one that can be copied.
    g_surfaces = hooks.exists && hooks.read && hooks.write ? hooks : BufferSurfaceHooks{};
}

void Buffer_ResetSurfaceHooks() { g_surfaces = BufferSurfaceHooks{}; }

KK_BUFFER_BUILTIN(buffer_get_surface)
{
    if (!Buffer_ArgsOk("buffer_get_surface", argc, 3)) return;
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    const int surface = KKGI32(args, 1);
    // Testing exists is enough to know that read and write are set too, because the hooks are
    // stored as a full set or not at all.
    if (!g_surfaces.exists || !g_surfaces.exists(surface)) return RaiseRuntimeError("surface does not exist %d", surface);
    // The read hook takes no offset, so the buffer is moved to the requested position first. The
    // write hook below is given its offset as an argument.
    b->Seek(0, KKGI32(args, 2));
    g_surfaces.read(surface, b);
}

KK_BUFFER_BUILTIN(buffer_set_surface)
{
    if (!Buffer_ArgsOk("buffer_set_surface", argc, 3)) return;
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    const int surface = KKGI32(args, 1);
    if (!g_surfaces.exists || !g_surfaces.exists(surface)) return RaiseRuntimeError("surface does not exist %d", surface);
    g_surfaces.write(surface, b, KKGI32(args, 2));
}

KK_BUFFER_BUILTIN(buffer_set_used_size)
{
    if (!Buffer_ArgsOk("buffer_set_used_size", argc, 2)) return;
    IBuffer* b = ArgBuffer(args, 0);
    if (!b) return;
    const int size = KKGI32(args, 1);
    if (size < 0) return RaiseRuntimeError("Illegal size passed to buffer_set_used_size %d", size);
    // The used size can grow here but not shrink, and it stops at the buffer's size. With 10 used
    // of 100, asking for 50 gives 50, 5 leaves 10 and 200 gives 100.
    b->m_usedSize = std::min(std::max(b->m_usedSize, size), b->m_size);
}

namespace {

// A new buffer of the source's type and alignment holding the block (which it takes over).
void AdoptBlock(RValue& result, const IBuffer* source, uint8_t* block, int length)
{
    // Without output no buffer is made; the block is released and the result stays at the -1 the
    // callers have set.
    if (!block || length <= 0) {
        MemoryManager::Free(block);
        return;
    }
    const int index = Buffer_CreateFromData(block, length, true, source->m_type, source->m_alignment);
    if (source->m_type == eBuffer_Fast) MemoryManager::Free(block);   // the fast buffer copied it
    Result_SetReal(result, index);
}

} // namespace

KK_BUFFER_BUILTIN(buffer_compress)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_compress", argc, 3)) return;
    IBuffer* b = Buffer_Get(KKGI32(args, 0));
    if (!b) return RaiseRuntimeError("Error in buffer_compress(): Illegal Buffer Index");
    int length = 0;
    // The returned block belongs to this function until AdoptBlock either puts it into a new
    // buffer or frees it.
    uint8_t* block = b->Compress(KKGI32(args, 1), KKGI32(args, 2), &length);
    AdoptBlock(result, b, block, length);
}

KK_BUFFER_BUILTIN(buffer_decompress)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_decompress", argc, 1)) return;
    IBuffer* b = Buffer_Get(KKGI32(args, 0));
    if (!b) return RaiseRuntimeError("Error in buffer_decompress(): Illegal Buffer Index");
    int length = 0;
    uint8_t* block = b->Decompress(&length);
    AdoptBlock(result, b, block, length);
}

// ---- Registration ----------------------------------------------------------------------------

namespace {
// Builds the script name and the function name from one word, so they cannot drift apart:
// ROW(buffer_tell, 1) becomes {"buffer_tell", F_buffer_tell, 1}.
#define ROW(name, args) {#name, F_##name, args}
const BuiltinRow kBuiltins[] = {
    ROW(buffer_create, 3),
    ROW(buffer_delete, 1),
    ROW(buffer_write, 3),
    ROW(buffer_read, 2),
    ROW(buffer_poke, 4),
    ROW(buffer_peek, 3),
    ROW(buffer_seek, 3),
};
// After the file built-ins (InitFunctions_BufferFiles).
const BuiltinRow kRangeBuiltins[] = {
    ROW(buffer_copy, 5),
    ROW(buffer_exists, 1),
    ROW(buffer_get_type, 1),
    ROW(buffer_get_alignment, 1),
    ROW(buffer_fill, 5),
    ROW(buffer_get_size, 1),
    ROW(buffer_tell, 1),
    ROW(buffer_resize, 2),
    ROW(buffer_md5, 3),
    ROW(buffer_sha1, 3),
    ROW(buffer_crc32, 3),
    ROW(buffer_base64_encode, 3),
    ROW(buffer_base64_decode, 1),
    ROW(buffer_base64_decode_ext, 3),
    ROW(buffer_sizeof, 1),
    ROW(buffer_get_address, 1),
    ROW(buffer_get_surface, 3),
    ROW(buffer_set_surface, 3),
    ROW(buffer_set_used_size, 2),
};
// After the buffers made from vertex buffers (InitFunctions_BuffersFromVertices).
const BuiltinRow kCompressionBuiltins[] = {
    ROW(buffer_compress, 3),
    ROW(buffer_decompress, 1),
};
#undef ROW
// With the ten file built-ins between them (Files/IO/Buffer_Files.cpp) the group starts with 36.
static_assert(std::size(kBuiltins) + std::size(kRangeBuiltins) == 26, "the buffer group's own built-ins");
} // namespace

void InitFunctions_Buffers()
{
    // The null tests let this run again without replacing a mutex that other code may already be
    // using.
    if (!g_allocMutex) g_allocMutex = new Mutex("Buffer_Alloc");
    if (!g_pBufferMutex) g_pBufferMutex = new Mutex("g_pBufferMutex");
    BuiltinRows_Add(kBuiltins);
}

void InitFunctions_BufferRanges() { BuiltinRows_Add(kRangeBuiltins); }

// Lets code outside this file put a buffer it has built into the table. The table owns the buffer
// afterwards, so the caller must not delete it.
int Buffer_Adopt(IBuffer* buffer) { return Adopt(buffer); }

void InitFunctions_BufferCompression() { BuiltinRows_Add(kCompressionBuiltins); }
