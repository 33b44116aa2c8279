#include "Files/Run/Run_Async.h"

#include "Files/IO/AsyncRequestList.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Sequence/Sequence_Eval.h"

namespace {

void PerformAsync(int subtype)
{
    Sequence_BroadcastEvent(Run_CurrentRoom, kEventType_Other, subtype);
    PerformEventAll(kEventType_Other, subtype);
}

TAsyncEventDispatch g_dispatch = PerformAsync;

} // namespace

void Run_SetAsyncDispatch(TAsyncEventDispatch dispatch) { g_dispatch = dispatch ? dispatch : PerformAsync; }

void Run_AsyncStep()
{
    Http_ReapThreads();
    AsyncRequests_Pump(g_dispatch);
}
