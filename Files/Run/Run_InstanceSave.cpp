// The instance record of a game save: the instance's fields as flat typed values (no padding),
// its path and timeline block when it has one, its layer and its variables by id.
//
// Writing refreshes a dirty bounding box first, so a loaded instance has a box that matches its
// saved transform. Reading stores the fields plainly (no setters, no events); the on-layer flag
// keeps the reading instance's value, since the room puts it on a layer itself, and a
// deactivated instance does not join its object's lists. A record that runs past the buffer
// stops the reading and is reported to the caller.
#include "Files/Code/Code_ValueBinary.h"
#include "Files/Code/Code_VarMap.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_MotionSet.h"
#include "Files/Run/Run_SaveStream.h"

void CInstance::SaveToBuffer(IBuffer* buffer)
{
    if (flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(this, true);
    SaveWriter o{buffer};
    o.S32(id);
    o.U32(uint32_t(flags));
    o.S32(objectIndex);
    o.S32(sprite_index);
    for (float v : {ImageIndex(), image_speed, image_xscale, image_yscale, image_angle, image_alpha}) o.F32(v);
    o.U32(image_blend);
    o.S32(mask_index);
    for (float v : {depth, x, y, xstart, ystart, XPrevious(), YPrevious(), direction, speed, friction, gravity_direction,
                    gravity, hspeed, vspeed, bbox_left, bbox_right, bbox_top, bbox_bottom})
        o.F32(v);
    o.Bool((flags & INSTANCE_PERSISTENT) != 0);
    for (int32_t a : alarm) o.S32(a);
    o.Bool(pathState != nullptr);
    if (const InstancePathState* p = pathState) {
        o.S32(p->pathIndex);
        for (float v : {p->pathPosition, p->pathPositionPrevious, p->pathSpeed, p->pathScale, p->pathOrientation}) o.F32(v);
        o.S32(p->pathEndAction);
        o.F32(p->pathXStart), o.F32(p->pathYStart);
        o.S32(p->timelineIndex);
        o.F32(p->timelinePrevious), o.F32(p->timelinePosition), o.F32(p->timelineSpeed);
    }
    o.S32(layer_id);
    o.S32(m_varMap ? m_varMap->Count() : 0);
    if (m_varMap)
        m_varMap->ForEach([&](int32_t varId, RValue* value) {
            o.S32(varId);
            RValue_Serialise(m_slots ? GetVarSlot(varId) : value, buffer);
        });
}

bool CInstance::LoadFromBuffer(IBuffer* buffer, bool addToObjectLists)
{
    SaveReader in{buffer};
    // The record's id: an instance in the id table moves there under it, so that it never stays
    // listed under the id it had, which would outlive it.
    const int32_t readId = in.S32();
    if (readId != id) {
        const bool listed = Instance_FindById(id) == this;
        if (listed) Instance_Unregister(this);
        id = readId;
        if (listed) Instance_Register(this);
    }
    const int32_t readFlags = int32_t(in.U32());
    flags = (readFlags & ~INSTANCE_ON_LAYER) | (flags & INSTANCE_ON_LAYER);
    Run_NoteFlagsTaken(flags);
    const int32_t readObject = in.S32();
    if (object) object->RemoveInstance(this);
    objectIndex = readObject;
    object = Object_Find(readObject);
    if (object && addToObjectLists && !(readFlags & INSTANCE_DEACTIVATED)) object->AddInstance(this, (flags & INSTANCE_SKIP_MASK) != 0);
    MotionSet_TakenWhole(this);
    sprite_index = in.S32();
    for (float* f : {&m_imageIndex, &image_speed, &image_xscale, &image_yscale, &image_angle, &image_alpha}) *f = in.F32();
    image_blend = in.U32();
    mask_index = in.S32();
    for (float* f : {&depth, &x, &y, &xstart, &ystart, &m_xprevious, &m_yprevious, &direction, &speed, &friction,
                     &gravity_direction, &gravity, &hspeed, &vspeed, &bbox_left, &bbox_right, &bbox_top, &bbox_bottom})
        *f = in.F32();
    sortDepth = depth;
    UpdateUntransformedFlag();
    flags = in.Bool() ? flags | INSTANCE_PERSISTENT : flags & ~INSTANCE_PERSISTENT;
    for (int32_t& a : alarm) a = in.S32();
    if (in.Bool()) {
        InstancePathState* p = PathState();
        p->pathIndex = in.S32();
        SetPathPosition(in.F32());
        SetPathPositionPrevious(in.F32());
        p->pathSpeed = in.F32(), p->pathScale = in.F32(), p->pathOrientation = in.F32();
        p->pathEndAction = in.S32();
        p->pathXStart = in.F32(), p->pathYStart = in.F32();
        p->timelineIndex = in.S32();
        p->timelinePrevious = in.F32(), p->timelinePosition = in.F32(), p->timelineSpeed = in.F32();
    }
    layer_id = in.S32();
    // Each variable takes at least its id and a kind word.
    for (int32_t n = in.Count(8); n-- > 0 && in.ok;) {
        const int32_t varId = in.S32();
        if (!in.ok) break;
        RValue* slot = GetVarSlot(varId);
        RValue_FreeIfRef(slot);
        if (!RValue_DeSerialise(slot, buffer)) in.ok = false;
    }
    return in.ok;
}
