// Minimal stand-in for the garbage collector's owner stack and write barrier, to be replaced by the collector.
#include "Files/Code/Code_GC.h"

KKObjectBase* GC_TopOwner() { return nullptr; }
void GC_WriteBarrier(KKObjectBase*, KKObjectBase*) {}
void GC_PushOwner(KKObjectBase*) {}
int GC_PopOwner(int) { return 0; }
