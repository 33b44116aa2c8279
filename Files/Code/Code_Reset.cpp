#include "Files/Code/Code_Reset.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_Caches.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_FrameArena.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_GCThread.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Script_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_Binding.h"
#include "Files/Data/Data_File.h"
#include "Files/Data/Data_Language.h"

void Code_UnloadData()
{
    DebugInfo_Free();
    DebugInfo_ResetLineTables();   // keyed by the texts that go with the file
    Language_Free();
    Binding_Reset();
    Variable_ResetNames();         // the names the file gave ids, and those added while it ran
    DataFile_Forget();
}

void Code_Reset()
{
    Script_Free();
    Code_FreeTable();
    Variable_SetRegistryExists(false);
    Code_UnloadData();             // nothing left after the data file's unload; a no-op then
    BuiltinTable_Free();           // the next start registers every group again, in order
    // The last runtime error belongs to the game that raised it, and so does a switch to only
    // recording errors (an unhandled-exception handler's).
    Error_ClearLast();
    Error_SetRecording(false);
    Error_ClearRecordedFlag();
    Exception_ResetHandler();      // its method goes with the objects below
    g_CompareEpsilon = 0.00001;    // math_set_epsilon's value at start
    Random_Reset();                // the next game draws the numbers the first one drew
    FrameArena_Free();             // the texts of the last frame, and the size the frames grew it to
    GC_Term();
    GC_CollectForTeardown();
    GC_ResetGenerations();
}

void Code_ResetGlobals()
{
    Variable_Global_DropObject();   // the next load makes one of its own
    ObjectContainer_Drop();         // the shutdown freed the native state that kept objects in it
    GC_CollectForTeardown();
    GC_StopThread();                // the next load starts it with its global object
    GC_FreeDeferredObjects();
    GC_Reset();                     // after the game's last collection
}
