// The file half of buffers: saving and loading a buffer's bytes, at once or asynchronously
// (Buffer_Async.h), and the buffer built-ins that do it.
#pragma once

#include "Files/Buffer/Buffer_Manager.h"

// Atomic write of the used range [offset, offset + size) (Buffer_UsedRange) into the save area.
bool Buffer_SaveFile(IBuffer* buffer, const char* fileName, int offset, int size);
// Reads the file from the save area, else the bundle, and copies size bytes (negative: all) from
// srcOffset into the buffer at destOffset (a grow buffer grows, a wrap buffer wraps). 1 done, 0
// failed (no file, a web address, a file no buffer can hold).
int Buffer_LoadFile(IBuffer* buffer, const char* fileName, int srcOffset, int size, int destOffset);

// The buffer built-ins registered by InitFunctions_BufferFiles, in table order; they follow
// buffer_seek (Buffer_Manager.h).
KK_BUFFER_BUILTIN(buffer_save);
KK_BUFFER_BUILTIN(buffer_save_ext);
KK_BUFFER_BUILTIN(buffer_load);
KK_BUFFER_BUILTIN(buffer_load_ext);
KK_BUFFER_BUILTIN(buffer_load_partial);
KK_BUFFER_BUILTIN(buffer_save_async);
KK_BUFFER_BUILTIN(buffer_load_async);
KK_BUFFER_BUILTIN(buffer_async_group_begin);
KK_BUFFER_BUILTIN(buffer_async_group_end);
KK_BUFFER_BUILTIN(buffer_async_group_option);
