// Minimal stand-in for the garbage collector's owner stack and write barrier, to be replaced by the collector.
#pragma once

class KKObjectBase;

KKObjectBase* GC_TopOwner();                                    // top of the owner stack, or null
void GC_WriteBarrier(KKObjectBase* owner, KKObjectBase* stored); // no-op while no collector runs
void GC_PushOwner(KKObjectBase* owner);
int GC_PopOwner(int n);
