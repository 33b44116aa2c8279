// Minimal stand-in for method calls, to be replaced by the method module.
#include "Files/Code/Code_Method.h"

#include "Files/Code/Code_Object.h"

int Method_Invoke(KKObjectBase* self, KKObjectBase* other, RValue* result, KKObjectBase* method, int argc, RValue* args)
{
    if (method && method->m_nativeEntry) method->m_nativeEntry(*result, self, other, argc, args);
    return 0;
}
