/*
 * Reaps the HTTP threads, then pumps the request list through a dispatch hook that falls back to
 * AsyncEvent_Dispatch and so is never null.
 */
#include "Files/Run/Run_Async.h"

#include "Files/IO/AsyncRequestList.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Run/Run_FramePasses.h"

namespace {

TAsyncEventDispatch g_dispatch = AsyncEvent_Dispatch;

} // namespace

void Run_SetAsyncDispatch(TAsyncEventDispatch dispatch) { g_dispatch = dispatch ? dispatch : AsyncEvent_Dispatch; }

void Run_AsyncStep()
{
    Http_ReapThreads();
    AsyncRequests_Pump(g_dispatch);
}
