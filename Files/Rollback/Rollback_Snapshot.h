// Rollback state snapshots: the byte form of the managed instances of the current room.
//
// A snapshot is what a rollback session saves of one frame so that it can go back to it and run
// the game forward again. The sync test compares checksums over whole snapshots, so equal states
// must give equal bytes: every number is little-endian and packed, variables are written in
// ascending id order, and objects reached twice are written once and referred to by a RefID.
//
// Layout (the listener writes the frame, room, input bytes and random state around the section):
//   s64 frame, s32 room, s32 N, N instance records, L input bytes, 72 bytes of random state
//   instance record: u32 flags (0x400 and 0x8000 cleared), s32 object, s32 sprite, 9 f32 image and
//     sequence floats, u32 blend, s32 mask, 2 f32 depths, 13 f32 position and motion, 4 f32 box
//     (left, right, top, bottom), s32 persistent, 12 s32 alarms, s32 path present [+ 52-byte path
//     block], s16 mouse-over, f32 last image number, variables block
//   variables block: s32 K, K x {s32 variable id, value}
//   value: u32 kind word, then by kind: number/bool f64; string text + NUL (a null text 04 00);
//     array reference header [+ s32 length, values]; ptr/int64 u64; undefined/null nothing;
//     object body; int32 s32; instance reference s32 (position among the records, or the id when
//     the writer has no instance list; a reference outside the records is written as kind 5 alone)
//   reference header: u8 0 new + s32 RefID, 1 seen + s32 RefID, 2 the root, 3 new without RefID
//   object body: s32 null flag, s32 OBJECT_KIND; an instance: s32 id (-1 the root) + s32 object;
//     otherwise a reference header and, for a new object, the kind's fields and its variables.
//
// Beside the bytes goes the saved instance id list {N, id1..idN}: positions in the records map back
// to ids through it at load time. A restore destroys managed instances not in the list, creates
// instances for listed ids that are gone, and overwrites the fields and variables of the others.
//
// The last image number is the sprite's frame count at the time of writing.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CInstance;
class KKObjectBase;
struct AnimCurveChannel;
struct AnimCurvePoint;

// ---- Byte streams ------------------------------------------------------------------------------
struct SnapshotWriter {
    std::vector<uint8_t> bytes;
    void Raw(const void* data, size_t n);
    void U8(uint8_t v) { Raw(&v, 1); }
    void S16(int16_t v) { Raw(&v, 2); }
    void S32(int32_t v) { Raw(&v, 4); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void String(const char* text);                  // text and NUL; a null text as 04 00
    size_t Position() const { return bytes.size(); }
    void PatchS32(size_t at, int32_t v);
};

// Reads stop at the end of the data: every number read past it is -3, a string read past it "".
struct SnapshotReader {
    SnapshotReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    int32_t U8();
    int32_t S16();
    int32_t S32();
    uint32_t U32();
    float F32();
    double F64();
    uint64_t U64();
    std::string String();
    bool Raw(void* out, size_t n);                  // false (and zero bytes) past the end
};

// ---- Writer ------------------------------------------------------------------------------------
class RollbackSerializer {
public:
    explicit RollbackSerializer(const std::vector<CInstance*>& instances);
    bool WriteInstance(SnapshotWriter& out, CInstance* instance);
    bool WriteVariables(SnapshotWriter& out, KKObjectBase* root, KKObjectBase* object, int32_t* count);
    bool WriteRValue(SnapshotWriter& out, KKObjectBase* root, const RValue* value);
    bool WriteReference(SnapshotWriter& out, KKObjectBase* root, KKObjectBase* object);
    bool WriteObject(SnapshotWriter& out, KKObjectBase* root, const RValue* value);
    // Animation curves: a curve is its name, channel count and game-data flag, then its channels;
    // a channel its name, type, iterations and points; a point its six floats.
    bool WriteAnimCurveChannel(SnapshotWriter& out, KKObjectBase* root, const AnimCurveChannel& channel);
    bool WriteCurvePoint(SnapshotWriter& out, KKObjectBase* root, const AnimCurvePoint& point);

private:
    void WriteVariablesBlock(SnapshotWriter& out, KKObjectBase* root, KKObjectBase* object, bool* ok);
    int32_t m_nextRefId = 0;
    std::unordered_map<const void*, int32_t> m_refIds;
    std::unordered_map<int32_t, int32_t> m_positions;   // instance id -> record position
};

// The managed instances of the current room that a snapshot holds, in active-list order.
std::vector<CInstance*> Rollback_SavedInstances();

// Writes the instance section; the saved id list {N, ids...} comes back in `idList`.
bool Rollback_SaveInstances(SnapshotWriter& out, std::vector<int32_t>* idList);

// A value on its own (player preferences): no instance list, no root.
void Rollback_EncodeValue(const RValue* value, std::vector<uint8_t>* bytes);

// ---- Reader ------------------------------------------------------------------------------------
class RollbackDeserializer {
public:
    explicit RollbackDeserializer(std::vector<int32_t> mapping) : m_mapping(std::move(mapping)) {}
    bool ReadInstance(SnapshotReader& in, CInstance* instance, bool applyObjectIndex);
    bool ReadVariable(SnapshotReader& in, KKObjectBase* root, KKObjectBase* object);
    bool ReadRValue(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, RValue* slot);
    bool ReadReference(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, KKObjectBase** out, int32_t kind);
    bool ReadObject(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, KKObjectBase** out);
    KKObjectBase* CreateObject(int32_t kind, KKObjectBase* owner);
    // Fill a curve, channel or point made by CreateObject (a restored curve is a new entry of the
    // curve table, with a new id).
    bool ReadAnimCurve(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, KKObjectBase* object);
    bool ReadAnimCurveChannel(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, KKObjectBase* object);
    bool ReadCurvePoint(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, KKObjectBase* object);
    void ResolvePendingInstances();
    bool resolveLater = true;               // false: missing instances stay null silently
    bool joinLists = true;                  // false: instances read stay out of their object's lists

private:
    struct Pending {
        KKObjectBase** slot;
        int32_t id, objectIndex;
    };
    std::vector<int32_t> m_mapping;
    std::unordered_map<int32_t, KKObjectBase*> m_refObjects;
    std::vector<Pending> m_pending;
};

// Restores the managed instances of the current room from a reader at the instance count; with no
// id list (null) every record becomes a new instance.
bool Rollback_RestoreInstances(SnapshotReader& in, const std::vector<int32_t>* idList);

// Reads the instance section into detached instances (not in any room or list); delete them with
// Rollback_FreeInstanceList.
bool Rollback_ReadInstanceList(SnapshotReader& in, std::vector<CInstance*>* out);
void Rollback_FreeInstanceList(std::vector<CInstance*>& list);

// A value written by Rollback_EncodeValue; undefined for no bytes.
void Rollback_DecodeValue(const uint8_t* bytes, size_t size, RValue* out);

