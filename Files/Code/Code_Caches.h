// What the code module keeps from one game to the next unless told otherwise, and the resets that
// let go of it between games.
#pragma once

class KKObjectBase;

// Keeps a process-wide object (a shared prototype) in the root container and stores it in *cache.
// ObjectContainer_Drop empties every such cache, so the next game makes its own.
void ObjectContainer_AddCached(KKObjectBase** cache, KKObjectBase* object);
// The reset between games: the container stops being a root (what it held goes with the next
// collection) and the caches of ObjectContainer_AddCached become null.
void ObjectContainer_Drop();

// The script table was emptied or replaced: scripts found by their compiled function are forgotten.
void Method_ForgetScripts();
// The same for the constructors `new` found by script id, with their names and globals' ids.
void JS_ForgetConstructors();
