// The sequence element built-ins of the layer group: creating, testing and destroying sequence
// elements, their placement, and the playback of the instance each live element plays. Placement
// setters also record what was set, so the evaluation applies it to the instances the sequence
// places; the playback built-ins act on the element's instance and do nothing without one (an
// element of a room that is not current has none yet).
#include "Files/Function/Function_LayerKit.h"
#include "Files/Code/Code_Method.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Sequence/Sequence_Struct.h"

#include <cstring>

namespace {

using namespace layerfn;

// Each constant is a single bit, so they can be ORed into placementBits together. x and y share
// kPositionSet, and xscale and yscale share kScaleSet, so setting one axis marks the pair.
constexpr uint32_t kAngleSet = 0x100, kPositionSet = 0x4000, kScaleSet = 0x8000, kHeadSet = 0x4000000;

// Reads argument 0 without looking at argc, so the built-ins call Count first.
CLayerElement* SequenceElement(RValue* args) { return ElementArg(TargetRoom(), &args[0], kLayerElement_Sequence); }
// Null covers both a missing element and an element whose instance does not exist, so callers need
// one test.
CSequenceInstance* InstanceOf(const CLayerElement* e) { return e ? SequenceInstance_Get(e->sequenceInstanceId) : nullptr; }
CSequenceInstance* InstanceArg(RValue* args) { return InstanceOf(SequenceElement(args)); }

// A placement setter: the field, the bit it records, the line for an element that is not one.
template <float CLayerElement::*Field, uint32_t Bit>
LAYER_BUILTIN(F_Place)
{
    // The result is -1 on success as well as on failure; only the console line tells them apart.
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CLayerElement* e = SequenceElement(args);
    if (!e) {
        g_ErrorConsole.Output("%s() - invalid sequence element specified", CallName());
        return;
    }
    // The element is written even when it has no instance, so its placement can be set early; the
    // bit needs an instance and is recorded only then.
    e->*Field = KKGF(args, 1);
    if (CSequenceInstance* i = InstanceOf(e)) i->placementBits |= Bit;
}

// Reads the element and not the instance, so it also answers for an element that is not playing.
// The -1 for a missing element looks the same as a stored -1.
template <float CLayerElement::*Field>
LAYER_BUILTIN(F_GetPlace)
{
    if (!Count(argc, 1)) return;
    const CLayerElement* e = SequenceElement(args);
    Result_SetReal(result, e ? e->*Field : -1);
}

// The layer and the sequence are both resolved before the element is made, so either failure
// returns without leaving a half-built element behind.
LAYER_BUILTIN(F_Create)
{
    if (!Count(argc, 4)) return;
    CRoom* room = TargetRoom();
    CLayer* layer = CreatorLayer(room, &args[0], "");
    if (!layer) return;
    std::shared_ptr<CSequence> s = Sequence_FromValue(&args[3]);
    if (!s) return RaiseRuntimeError("layer_sequence_create() - couldn't find specified sequence\n");
    CLayerElement* e = Layer_NewSequenceElement();
    // The element keeps only the sequence's id; the shared pointer held here is released on
    // return.
    e->sequenceIndex = s->id;
    e->x = float(KKGR(args, 1));
    e->y = float(KKGR(args, 2));
    Result_SetReal(result, AddNewElement(room, layer, e));
}

LAYER_BUILTIN(F_Destroy)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    CRoom* room = TargetRoom();
    if (!room) return;
    const int32_t id = KKGI32(args, 0);
    CLayerElement* e = Layer_FindElement(room, id);
    // The whole && chain is the condition of the ?:, so the event runs only for a live sequence
    // element with an instance. It has to come before the destroy call, while the instance is
    // still there.
    if (CSequenceInstance* i = e && e->type == kLayerElement_Sequence && e->live ? InstanceOf(e) : nullptr)
        SequenceManager_RunInstanceEvent(*i, 1, 0);
    // Takes the id rather than e, so nothing depends on the element pointer after the event has
    // run. The kind was tested for the event only.
    Layer_DestroyElement(room, id, true, true);
}

// The search stays within the given layer: a sequence element on another layer gives 0, and so
// does an id on this layer that belongs to another kind.
LAYER_BUILTIN(F_Exists)
{
    if (!Count(argc, 2)) return;
    CRoom* room = TargetRoom();
    CLayer* layer = room ? LayerArg(room, &args[0]) : nullptr;
    const CLayerElement* e = layer ? FirstWithId(layer, KKGI32(args, 1)) : nullptr;
    Result_SetReal(result, e && e->type == kLayerElement_Sequence ? 1 : 0);
}

LAYER_BUILTIN(F_HeadPos)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CSequenceInstance* i = InstanceArg(args);
    if (!i) return;
    float p = KKGF(args, 1);
    // Written as a negated test so that NaN becomes 0 along with the negative values.
    if (!(p > 0)) p = 0;
    // The upper limit is the length itself: with a length of 60, 75 becomes 60 and 60 stays. If
    // the sequence is not found, no upper limit applies.
    if (const CSequence* s = Sequence_Get(i->sequenceIndex))
        if (!(p < s->length)) p = s->length;
    // Both positions must already match. With the head at 10 and the previous position at 9,
    // setting 10 still goes on, to bring the two together and record the bit.
    if (p == i->headPosition && p == i->previousHeadPosition) return;
    i->headPosition = i->previousHeadPosition = p;
    i->placementBits |= kHeadSet;
}

LAYER_BUILTIN(F_HeadDir)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CSequenceInstance* i = InstanceArg(args);
    const double d = KKGR(args, 1);
    if (!i) return;
    // Only the sign counts: 2.5 gives 1 and -0.2 gives -1, while 0 and NaN leave the direction as
    // it was.
    if (d > 0) i->headDirection = 1;
    else if (d < 0) i->headDirection = -1;
}

LAYER_BUILTIN(F_Pause)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    if (CSequenceInstance* i = InstanceArg(args)) SequenceInstance_Pause(*i);
}

LAYER_BUILTIN(F_Play)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    CSequenceInstance* i = InstanceArg(args);
    if (!i) return;
    // Resuming comes first and is enough for an instance stopped midway, which keeps its head
    // position. Only a finished one is rewound below.
    SequenceInstance_Resume(*i);
    if (!i->finished) return;
    const CSequence* s = Sequence_Get(i->sequenceIndex);
    // Backward play restarts at length - 1, so 59 for a length of 60, and forward play at 0.
    if (i->headDirection < 0 && s) i->headPosition = i->previousHeadPosition = s->length - 1;
    else if (i->headDirection >= 0) i->headPosition = i->previousHeadPosition = 0;
    i->finished = false;
}

LAYER_BUILTIN(F_SpeedScale)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    if (CSequenceInstance* i = InstanceArg(args)) i->speedScale = KKGF(args, 1);
}

// An element without an instance gives Missing, which is 1 for the head direction and -1 for the
// other fields registered below.
template <float CSequenceInstance::*Field, int Missing>
LAYER_BUILTIN(F_GetInstanceValue)
{
    if (!Count(argc, 1)) return;
    const CSequenceInstance* i = InstanceArg(args);
    Result_SetReal(result, i ? i->*Field : Missing);
}

template <bool CSequenceInstance::*Field>
LAYER_BUILTIN(F_GetInstanceFlag)
{
    if (!Count(argc, 1)) return;
    const CSequenceInstance* i = InstanceArg(args);
    Result_SetReal(result, i ? (i->*Field ? 1 : 0) : -1);
}

// The length is reached through the instance, so an element that has none gives -1 even though it
// stores a sequence index.
LAYER_BUILTIN(F_GetLength)
{
    if (!Count(argc, 1)) return;
    const CSequenceInstance* i = InstanceArg(args);
    const CSequence* s = i ? Sequence_Get(i->sequenceIndex) : nullptr;
    Result_SetReal(result, s ? s->length : -1);
}

LAYER_BUILTIN(F_GetSequence)
{
    if (!Count(argc, 1)) return;
    const CSequenceInstance* i = InstanceArg(args);
    SequenceStruct_SetResult(result, i ? SequenceStruct_Of(Sequence_Shared(i->sequenceIndex)) : nullptr);
}

LAYER_BUILTIN(F_GetInstance)
{
    if (!Count(argc, 1)) return;
    const CSequenceInstance* i = InstanceArg(args);
    SequenceStruct_SetResult(result, i ? SequenceStruct_Of(SequenceInstance_Shared(i->id)) : nullptr);
}

// The argument is a sequence index, not an element id. The elements' own index is compared, so a
// match needs no playing instance.
LAYER_BUILTIN(F_InstanceExists)
{
    if (!Count(argc, 1)) return;
    Result_SetBool(result, false);
    CRoom* room = TargetRoom();
    if (!room) return;
    const int32_t index = KKGI32(args, 0);
    for (int32_t id : room->sequenceElementIds) {
        const CLayerElement* e = Layer_FindElement(room, id);
        if (e && e->sequenceIndex == index) return Result_SetBool(result, true);
    }
}

} // namespace

void LayerSequence_RegisterRows()
{
    // The number in each row repeats the count its function checks; change both together.
    static const BuiltinRow rows[] = {
        {"layer_sequence_create", F_Create, 4},
        {"layer_sequence_destroy", F_Destroy, 1},
        {"layer_sequence_exists", F_Exists, 2},
        {"layer_sequence_x", F_Place<&CLayerElement::x, kPositionSet>, 2},
        {"layer_sequence_y", F_Place<&CLayerElement::y, kPositionSet>, 2},
        {"layer_sequence_angle", F_Place<&CLayerElement::angle, kAngleSet>, 2},
        {"layer_sequence_xscale", F_Place<&CLayerElement::xscale, kScaleSet>, 2},
        {"layer_sequence_yscale", F_Place<&CLayerElement::yscale, kScaleSet>, 2},
        {"layer_sequence_headpos", F_HeadPos, 2},
        {"layer_sequence_headdir", F_HeadDir, 2},
        {"layer_sequence_pause", F_Pause, 1},
        {"layer_sequence_play", F_Play, 1},
        {"layer_sequence_speedscale", F_SpeedScale, 2},
        {"layer_sequence_get_x", F_GetPlace<&CLayerElement::x>, 1},
        {"layer_sequence_get_y", F_GetPlace<&CLayerElement::y>, 1},
        {"layer_sequence_get_angle", F_GetPlace<&CLayerElement::angle>, 1},
        {"layer_sequence_get_xscale", F_GetPlace<&CLayerElement::xscale>, 1},
        {"layer_sequence_get_yscale", F_GetPlace<&CLayerElement::yscale>, 1},
        {"layer_sequence_get_headpos", F_GetInstanceValue<&CSequenceInstance::headPosition, -1>, 1},
        {"layer_sequence_get_headdir", F_GetInstanceValue<&CSequenceInstance::headDirection, 1>, 1},
        {"layer_sequence_get_speedscale", F_GetInstanceValue<&CSequenceInstance::speedScale, -1>, 1},
        {"layer_sequence_is_paused", F_GetInstanceFlag<&CSequenceInstance::paused>, 1},
        {"layer_sequence_is_finished", F_GetInstanceFlag<&CSequenceInstance::finished>, 1},
        {"layer_sequence_get_sequence", F_GetSequence, 1},
        {"layer_sequence_get_instance", F_GetInstance, 1},
        {"layer_sequence_get_length", F_GetLength, 1},
        {"sequence_instance_exists", F_InstanceExists, 1},
    };
    BuiltinRows_Add(rows);
}
