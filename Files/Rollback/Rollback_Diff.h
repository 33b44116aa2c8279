// The state diff report and the reference check of persistent instances.
//
// DiffStates compares two snapshots field by field and prints each difference to the debug console
// as "Instance <position> (<object>) diff in <label>: <base> <rollback>"; the sync test prints it
// when a replayed frame does not reproduce the state it saved the first time. It reads both
// snapshots into detached instances, so the live game is not touched.
//
// The reference check walks the variables of persistent managed instances and warns about every
// instance reference that a snapshot would lose (the referenced instance is not one of the managed
// instances of the current room); it changes nothing.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class CInstance;
class KKObjectBase;
struct AnimCurve;
struct AnimCurveChannel;
struct AnimCurvePoint;

class RollbackStateDiff {
public:
    void DiffStates(const uint8_t* base, size_t baseLength, const uint8_t* rollback, size_t rollbackLength);
    void DiffValue(int position, const char* name, const std::string& label, const RValue* a, const RValue* b);

private:
    void DiffObject(int position, const char* name, const std::string& label, KKObjectBase* a, KKObjectBase* b);
    void DiffArray(int position, const char* name, const std::string& label, const RValue* a, const RValue* b);
    void DiffVarMap(int position, const char* name, const std::string& label, KKObjectBase* a, KKObjectBase* b);
    void DiffInstance(int position, CInstance* a, CInstance* b);
    void DiffAnimCurve(int position, const char* name, const std::string& label, const AnimCurve& a, const AnimCurve& b);
    void DiffAnimCurveChannel(int position, const char* name, const std::string& label, const AnimCurveChannel& a,
                              const AnimCurveChannel& b);
    void DiffCurvePoint(int position, const char* name, const std::string& label, const AnimCurvePoint& a,
                        const AnimCurvePoint& b);
    std::unordered_set<const void*> m_seen;
};

class RollbackReferenceCheck {
public:
    explicit RollbackReferenceCheck(const std::vector<CInstance*>& instances);
    void CheckInstance(CInstance* instance);
    void CheckVarMap(KKObjectBase* root, KKObjectBase* object);
    void CheckValue(KKObjectBase* root, int32_t variableId, const RValue* value);

private:
    std::unordered_set<const void*> m_visited;
    std::unordered_set<int32_t> m_ids;
};

// Runs the check over the managed instances of the current room for each persistent one.
void Rollback_CheckManagedReferences();
