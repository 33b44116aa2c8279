// Asynchronous buffer save and load: requests on the asynchronous request list.
#pragma once

#include "Files/IO/AsyncRequestList.h"

#include <cstdint>

struct AsyncSaveLoadEntry {
    AsyncSaveLoadEntry* next;
    int32_t bufferIndex;    // load: the buffer to fill (its reference count is held)
    char* fileName;         // own copy
    uint8_t* data;          // save: own copy of the bytes
    int32_t size;           // save: bytes; load: bytes wanted (negative: the whole file)
    int32_t offset;         // save: source offset; load: destination offset
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncSaveLoadEntry* entries, const char* groupName, bool isSave, bool fromGroup);
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    AsyncSaveLoadEntry* m_pEntries;
    char* m_pGroupName;
    bool m_isSave;
    int32_t m_status = 1;     // 0 as soon as one file fails
    int32_t m_error = 0;
    bool m_fromGroup;
};

constexpr int kAsyncSaveLoadSubtype = 72;

int AsyncSaveLoad_Start(bool isSave, AsyncSaveLoadEntry* entries, const char* groupName, bool fromGroup);
// A group the game left open goes (its buffers released), and the group options are as at start.
void BufferAsync_Reset();
void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* request);
int AsyncSaveLoad_Complete(HTTP_REQ_CONTEXT* request, void* userData, int* asyncMap);
