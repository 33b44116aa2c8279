#include "Files/Run/Run_Async.h"

#include "Files/IO/AsyncRequestList.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Run/Run_Event.h"

namespace {

void PerformAsync(int subtype) { PerformEventAll(kEventType_Other, subtype); }

TAsyncEventDispatch g_dispatch = PerformAsync;

} // namespace

void Run_SetAsyncDispatch(TAsyncEventDispatch dispatch) { g_dispatch = dispatch ? dispatch : PerformAsync; }

void Run_AsyncStep()
{
    Http_ReapThreads();
    AsyncRequests_Pump(g_dispatch);
}
