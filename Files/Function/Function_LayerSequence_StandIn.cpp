// Minimal stand-in for the sequence element built-ins of the layer group, to be replaced by the
// sequence module: each name is registered in its place with its argument count, checks the count
// and returns its value for nothing done (no sequence element ever goes live without sequences).
#include "Files/Function/Function_LayerKit.h"

namespace {

template <int Nothing>
LAYER_BUILTIN(F_SequenceNothing)
{
    if (layerfn::Count(argc, CurrentBuiltin ? CurrentBuiltin->argCount : argc)) Result_SetReal(result, Nothing);
}
LAYER_BUILTIN(F_SequenceInstanceExists)
{
    if (layerfn::Count(argc, 1)) Result_SetBool(result, false);
}

} // namespace

void LayerSequence_RegisterRows()
{
    static const BuiltinRow rows[] = {
        {"layer_sequence_create", F_SequenceNothing<-1>, 4},
        {"layer_sequence_destroy", F_SequenceNothing<-1>, 1},
        {"layer_sequence_exists", F_SequenceNothing<0>, 2},
        {"layer_sequence_x", F_SequenceNothing<-1>, 2},
        {"layer_sequence_y", F_SequenceNothing<-1>, 2},
        {"layer_sequence_angle", F_SequenceNothing<-1>, 2},
        {"layer_sequence_xscale", F_SequenceNothing<-1>, 2},
        {"layer_sequence_yscale", F_SequenceNothing<-1>, 2},
        {"layer_sequence_headpos", F_SequenceNothing<-1>, 2},
        {"layer_sequence_headdir", F_SequenceNothing<-1>, 2},
        {"layer_sequence_pause", F_SequenceNothing<-1>, 1},
        {"layer_sequence_play", F_SequenceNothing<-1>, 1},
        {"layer_sequence_speedscale", F_SequenceNothing<-1>, 2},
        {"layer_sequence_get_x", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_y", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_angle", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_xscale", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_yscale", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_headpos", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_headdir", F_SequenceNothing<1>, 1},
        {"layer_sequence_get_speedscale", F_SequenceNothing<-1>, 1},
        {"layer_sequence_is_paused", F_SequenceNothing<-1>, 1},
        {"layer_sequence_is_finished", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_sequence", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_instance", F_SequenceNothing<-1>, 1},
        {"layer_sequence_get_length", F_SequenceNothing<-1>, 1},
        {"sequence_instance_exists", F_SequenceInstanceExists, 1},
    };
    BuiltinRows_Add(rows);
}
