// Loads builder-written data files and reads and writes the properties of the sequence structs
// as scripts do: through the accessors of the structs' prototypes, with or without an index.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Run/Run_Context.h"
#include "Files/Sequence/Sequence_Struct.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seqkit {

// A value that owns its reference.
struct Value {
    // Each constructor leaves v with a defined kind, because the destructor hands it to
    // RValue_FreeIfRef.
    RValue v;
    Value() { v.kind = RVK_UNDEFINED; }
    explicit Value(double d) : v(d) {}
    explicit Value(const char* s)
    {
        v.kind = RVK_UNDEFINED;
        RValue_SetString(&v, s);
    }
    explicit Value(KKObjectBase* o)
    {
        v.kind = RVK_UNDEFINED;
        SequenceStruct_SetResult(v, o);
    }
    // Copies go through RValue_Copy so that each Value has a reference of its own to release; a
    // memberwise copy would release one reference twice.
    Value(const Value& o) { RValue_Copy(&v, &o.v); }
    Value& operator=(const Value&) = delete;
    ~Value() { RValue_FreeIfRef(&v); }

    // The new array's reference passes into the returned Value, which releases it; the elements
    // are appended from items, which keep their own.
    static Value Array(const std::vector<Value>& items)
    {
        RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
        for (const Value& e : items) a->Append(e.v);
        Value out;
        out.v.flags = 0;
        out.v.kind = RVK_ARRAY;
        out.v.arr = a;
        return out;
    }
    double Real() const { return RValue_ToReal(&v); }
    // The pointer is borrowed: the Value may be a temporary, so something else must keep the
    // object alive.
    KKObjectBase* Object() const { return RValue_GetKind(&v) == RVK_OBJECT ? v.obj : nullptr; }
    // Gives -1 for anything but an array, so a failed read can't pass for an empty list.
    int Length() const { return RValue_GetKind(&v) == RVK_ARRAY && v.arr ? v.arr->Length() : -1; }
    // Checks neither kind nor range: v must hold an array and i must lie below Length().
    Value At(int i) const
    {
        Value e;
        RValue_Copy(&e.v, v.arr->ElementAt(i));
        return e;
    }
    std::string Text() const
    {
        return RValue_GetKind(&v) == RVK_STRING && v.str ? std::string(v.str->m_text, size_t(v.str->Length())) : "<not a string>";
    }
};

// Tries script variable names before built-in ones, then climbs from o through its prototypes. A
// plain variable under the same id doesn't end the climb; nullptr means no property was found.
inline KKObjectBase* Accessor(KKObjectBase* o, const char* name)
{
    int32_t id = Variable_FindSlot(name);
    if (id < 0) id = Variable_BuiltIn_Find(name);
    for (KKObjectBase* p = o; p && id >= 0; p = p->m_prototype) {
        RValue* m = p->FindVar(id);
        if (m && RValue_IsProperty(m)) return m->obj;
    }
    return nullptr;
}

// Reads a property (ARRAY_INDEX_NONE: without an index).
inline Value Get(KKObjectBase* o, const char* name, int64_t index = ARRAY_INDEX_NONE)
{
    Value r;
    KKObjectBase* a = Accessor(o, name);
    // EXPECT rather than ASSERT, which can't be used in a function returning a value; a missing
    // property gives undefined.
    EXPECT_TRUE(a) << name;
    if (a) Property_CallGetter(a, o, &r.v, index);
    return r;
}

inline void Set(KKObjectBase* o, const char* name, const Value& value, int64_t index = ARRAY_INDEX_NONE)
{
    KKObjectBase* a = Accessor(o, name);
    EXPECT_TRUE(a) << name;
    // The accessor may come from a prototype, but the object written is o itself.
    if (a) Property_CallSetter(a, o, &value.v, index);
}

// Runs f with stdout captured; its text.
template <class F>
std::string Console(F&& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Runs f and returns the runtime error it raised ("" for none).
template <class F>
std::string Raised(F&& f)
{
    // Without this, an error from an earlier call would be reported for an f that raises none.
    Error_ClearLast();
    try {
        f();
    } catch (const KKPFLException&) {
    }
    const char* m = Error_LastMessage();
    return m ? m : "";
}

class DataFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        // A headless run collects nothing, so the raw object pointers held by the tests stay
        // valid.
        Headless = true;
    }
    void TearDown() override { Sequence_Clear(); }
    bool LoadManifest(const char* text)
    {
        datafile::DataDesc desc;
        std::string error;
        EXPECT_TRUE(datafile::DataDesc_ParseManifest(text, "", &desc, &error)) << error;
        // Kept in a member so the memory given to DataFile_Hold lives as long as the fixture.
        bytes = datafile::DataFile_Build(desc);
        DataFile_Hold(bytes.data(), bytes.size());
        // Stops at the first step that fails; the base address and size are read only after
        // DataFile_Hold.
        return PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData() && Sequence_Prepare();
    }
    std::vector<uint8_t> bytes;
};

} // namespace seqkit
