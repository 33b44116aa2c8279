; Generated from deltablue.src by awfyc.py: edit the source and regenerate it.
.constructor Strength
.args 2
    break isstaticok
    bt L1
    push.i Strength_same_as
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.same_as
    push.i Strength_stronger
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.stronger
    push.i Strength_weaker
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.weaker
    push.i Strength_strongest
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.strongest
    push.i Strength_weakest
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.weakest
    break setstatic
L1:
    push.v arg.argument0
    pop.v.v self.symbolic_value
    push.v arg.argument1
    pop.v.v self.arithmetic_value
    exit.i
.script Strength_same_as
.args 1
    push.v self.arithmetic_value
    push.v arg.argument0
    push.v stacktop.arithmetic_value
    set.v.v eq
    ret.v
    exit.i
.script Strength_stronger
.args 1
    push.v self.arithmetic_value
    push.v arg.argument0
    push.v stacktop.arithmetic_value
    set.v.v lt
    ret.v
    exit.i
.script Strength_weaker
.args 1
    push.v self.arithmetic_value
    push.v arg.argument0
    push.v stacktop.arithmetic_value
    set.v.v gt
    ret.v
    exit.i
.script Strength_strongest
.args 1
    call.i @@This@@ 0
    push.v arg.argument0
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L3
    push.v arg.argument0
    ret.v
    b L2
L3:
L2:
    call.i @@This@@ 0
    ret.v
    exit.i
.script Strength_weakest
.args 1
    call.i @@This@@ 0
    push.v arg.argument0
    dup.v 0
    push.v stacktop.weaker
    call.v 1
    bf L5
    push.v arg.argument0
    ret.v
    b L4
L5:
L4:
    call.i @@This@@ 0
    ret.v
    exit.i
.script strength_init
    push.d 8.0
    call.i array_create 1
    pop.v.v local.values
    push.d -10000.0
    push.d 0.0
    pop.v.d local.values[]
    push.d -800.0
    push.d 1.0
    pop.v.d local.values[]
    push.d -600.0
    push.d 2.0
    pop.v.d local.values[]
    push.d -400.0
    push.d 3.0
    pop.v.d local.values[]
    push.d -200.0
    push.d 4.0
    pop.v.d local.values[]
    push.d 0.0
    push.d 5.0
    pop.v.d local.values[]
    push.d 500.0
    push.d 6.0
    pop.v.d local.values[]
    push.d 10000.0
    push.d 7.0
    pop.v.d local.values[]
    push.d 8.0
    call.i array_create 1
    pop.v.v global.strengths
    push.d 0.0
    pop.v.d local.i
L6:
    push.v local.i
    pushi 7
    set.i.v le
    bf L7
    push.v local.i
    push.v local.values[]
    push.v local.i
    push.i Strength
    call.i @@NewPFLObject@@ 3
    push.v local.i
    pop.v.v global.strengths[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L6
L7:
    exit.i
.constructor AbstractConstraint
    break isstaticok
    bt L8
    push.i AbstractConstraint_build
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build
    push.i AbstractConstraint_is_input
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_input
    push.i AbstractConstraint_add_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraint
    push.i AbstractConstraint_destroy_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.destroy_constraint
    push.i AbstractConstraint_satisfy
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.satisfy
    break setstatic
L8:
    exit.i
.script AbstractConstraint_build
.args 1
    push.v arg.argument0
    push.v global.strengths[]
    pop.v.v self.strength
    exit.i
.script AbstractConstraint_is_input
    push.b 0
    ret.v
    exit.i
.script AbstractConstraint_add_constraint
.args 1
    call.i @@This@@ 0
    push.v self.add_to_graph
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v arg.argument0
    dup.v 0
    push.v stacktop.incremental_add
    call.v 1
    popz.v
    exit.i
.script AbstractConstraint_destroy_constraint
.args 1
    call.i @@This@@ 0
    push.v self.is_satisfied
    call.v 0
    bf L10
    call.i @@This@@ 0
    push.v arg.argument0
    dup.v 0
    push.v stacktop.incremental_remove
    call.v 1
    popz.v
    b L9
L10:
L9:
    call.i @@This@@ 0
    push.v self.remove_from_graph
    call.v 0
    popz.v
    exit.i
.script AbstractConstraint_satisfy
.args 2
    push.u
    pop.v.v local.overridden
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.choose_method
    call.v 1
    popz.v
    call.i @@This@@ 0
    push.v self.is_satisfied
    call.v 0
    bf L12
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.mark_inputs
    call.v 1
    popz.v
    call.i @@This@@ 0
    push.v self.output
    call.v 0
    pop.v.v local.out
    push.v local.out
    push.v stacktop.determined_by
    pop.v.v local.overridden
    push.v local.overridden
    push.u
    set.u.v ne
    bf L14
    push.v local.overridden
    dup.v 0
    push.v stacktop.mark_unsatisfied
    call.v 0
    popz.v
    b L13
L14:
L13:
    call.i @@This@@ 0
    push.v local.out
    pop.v.v stacktop.determined_by
    push.v arg.argument0
    call.i @@This@@ 0
    push.v arg.argument1
    dup.v 0
    push.v stacktop.add_propagate
    call.v 2
    bt L16
    push.s "Cycle encountered adding: Constraint removed"
    call.i @@throw@@ 1
    popz.v
    b L15
L16:
L15:
    push.v arg.argument0
    push.v local.out
    pop.v.v stacktop.mark
    b L11
L12:
    push.u
    pop.v.v local.overridden
    push.d 1.0
    push.v global.strengths[]
    push.v self.strength
    dup.v 0
    push.v stacktop.same_as
    call.v 1
    bf L18
    push.s "Failed to satisfy a required constraint"
    call.i @@throw@@ 1
    popz.v
    b L17
L18:
L17:
L11:
    push.v local.overridden
    ret.v
    exit.i
.constructor BinaryConstraint
    break isstaticok
    bt L19
    push.i AbstractConstraint_build
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build
    push.i AbstractConstraint_is_input
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_input
    push.i AbstractConstraint_add_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraint
    push.i AbstractConstraint_destroy_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.destroy_constraint
    push.i AbstractConstraint_satisfy
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.satisfy
    push.i BinaryConstraint_build_binary
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_binary
    push.i BinaryConstraint_is_satisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_satisfied
    push.i BinaryConstraint_add_to_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_to_graph
    push.i BinaryConstraint_remove_from_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_from_graph
    push.i BinaryConstraint_choose_method
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.choose_method
    push.i BinaryConstraint_mark_inputs
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_inputs
    push.i BinaryConstraint_inputs_known
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.inputs_known
    push.i BinaryConstraint_mark_unsatisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_unsatisfied
    push.i BinaryConstraint_output
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.output
    push.i BinaryConstraint_recalculate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.recalculate
    break setstatic
L19:
    exit.i
.script BinaryConstraint_build_binary
.args 3
    push.v arg.argument2
    call.i @@This@@ 0
    push.v self.build
    call.v 1
    popz.v
    push.v arg.argument0
    pop.v.v self.v1
    push.v arg.argument1
    pop.v.v self.v2
    push.d 0.0
    pop.v.d self.direction
    exit.i
.script BinaryConstraint_is_satisfied
    push.v self.direction
    pushi 0
    set.i.v ne
    ret.v
    exit.i
.script BinaryConstraint_add_to_graph
    call.i @@This@@ 0
    push.v self.v1
    dup.v 0
    push.v stacktop.add_constraint
    call.v 1
    popz.v
    call.i @@This@@ 0
    push.v self.v2
    dup.v 0
    push.v stacktop.add_constraint
    call.v 1
    popz.v
    push.d 0.0
    pop.v.d self.direction
    exit.i
.script BinaryConstraint_remove_from_graph
    push.v self.v1
    push.u
    set.u.v ne
    bf L21
    call.i @@This@@ 0
    push.v self.v1
    dup.v 0
    push.v stacktop.remove_constraint
    call.v 1
    popz.v
    b L20
L21:
L20:
    push.v self.v2
    push.u
    set.u.v ne
    bf L23
    call.i @@This@@ 0
    push.v self.v2
    dup.v 0
    push.v stacktop.remove_constraint
    call.v 1
    popz.v
    b L22
L23:
L22:
    push.d 0.0
    pop.v.d self.direction
    exit.i
.script BinaryConstraint_choose_method
.args 1
    push.v self.v1
    push.v stacktop.mark
    push.v arg.argument0
    set.v.v eq
    bf L25
    push.v self.v2
    push.v stacktop.mark
    push.v arg.argument0
    set.v.v ne
    bf L27
    push.v self.v2
    push.v stacktop.walk_strength
    push.v self.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L27
    push.d 1.0
    pop.v.d self.direction
    b L26
L27:
    push.d 0.0
    pop.v.d self.direction
L26:
    push.v self.direction
    ret.v
    b L24
L25:
L24:
    push.v self.v2
    push.v stacktop.mark
    push.v arg.argument0
    set.v.v eq
    bf L29
    push.v self.v1
    push.v stacktop.mark
    push.v arg.argument0
    set.v.v ne
    bf L31
    push.v self.v1
    push.v stacktop.walk_strength
    push.v self.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L31
    push.d 2.0
    pop.v.d self.direction
    b L30
L31:
    push.d 0.0
    pop.v.d self.direction
L30:
    push.v self.direction
    ret.v
    b L28
L29:
L28:
    push.v self.v2
    push.v stacktop.walk_strength
    push.v self.v1
    push.v stacktop.walk_strength
    dup.v 0
    push.v stacktop.weaker
    call.v 1
    bf L33
    push.v self.v1
    push.v stacktop.walk_strength
    push.v self.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L35
    push.d 2.0
    pop.v.d self.direction
    b L34
L35:
    push.d 0.0
    pop.v.d self.direction
L34:
    b L32
L33:
    push.v self.v2
    push.v stacktop.walk_strength
    push.v self.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L37
    push.d 1.0
    pop.v.d self.direction
    b L36
L37:
    push.d 0.0
    pop.v.d self.direction
L36:
L32:
    push.v self.direction
    ret.v
    exit.i
.script BinaryConstraint_mark_inputs
.args 1
    push.v self.direction
    pushi 1
    set.i.v eq
    bf L39
    push.v arg.argument0
    push.v self.v1
    pop.v.v stacktop.mark
    b L38
L39:
    push.v arg.argument0
    push.v self.v2
    pop.v.v stacktop.mark
L38:
    exit.i
.script BinaryConstraint_inputs_known
.args 1
    push.v self.v2
    pop.v.v local.v
    push.v self.direction
    pushi 1
    set.i.v eq
    bf L41
    push.v self.v1
    pop.v.v local.v
    b L40
L41:
L40:
    push.v local.v
    push.v stacktop.mark
    push.v arg.argument0
    set.v.v eq
    bt L44
    push.v local.v
    push.v stacktop.stay
    bt L44
    push.v local.v
    push.v stacktop.determined_by
    push.u
    set.u.v eq
    bf L42
L44:
    push.b 1
    b L43
L42:
    push.b 0
L43:
    ret.v
    exit.i
.script BinaryConstraint_mark_unsatisfied
    push.d 0.0
    pop.v.d self.direction
    exit.i
.script BinaryConstraint_output
    push.v self.direction
    pushi 1
    set.i.v eq
    bf L46
    push.v self.v2
    ret.v
    b L45
L46:
L45:
    push.v self.v1
    ret.v
    exit.i
.script BinaryConstraint_recalculate
    push.v self.v2
    pop.v.v local.ihn
    push.v self.v1
    pop.v.v local.out
    push.v self.direction
    pushi 1
    set.i.v eq
    bf L48
    push.v self.v1
    pop.v.v local.ihn
    push.v self.v2
    pop.v.v local.out
    b L47
L48:
L47:
    push.v local.ihn
    push.v stacktop.walk_strength
    push.v self.strength
    dup.v 0
    push.v stacktop.weakest
    call.v 1
    push.v local.out
    pop.v.v stacktop.walk_strength
    push.v local.ihn
    push.v stacktop.stay
    push.v local.out
    pop.v.v stacktop.stay
    push.v local.out
    push.v stacktop.stay
    bf L50
    call.i @@This@@ 0
    push.v self.execute
    call.v 0
    popz.v
    b L49
L50:
L49:
    exit.i
.constructor UnaryConstraint
    break isstaticok
    bt L51
    push.i AbstractConstraint_build
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build
    push.i AbstractConstraint_is_input
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_input
    push.i AbstractConstraint_add_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraint
    push.i AbstractConstraint_destroy_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.destroy_constraint
    push.i AbstractConstraint_satisfy
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.satisfy
    push.i UnaryConstraint_build_unary
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_unary
    push.i UnaryConstraint_is_satisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_satisfied
    push.i UnaryConstraint_add_to_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_to_graph
    push.i UnaryConstraint_remove_from_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_from_graph
    push.i UnaryConstraint_choose_method
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.choose_method
    push.i UnaryConstraint_mark_inputs
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_inputs
    push.i UnaryConstraint_inputs_known
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.inputs_known
    push.i UnaryConstraint_mark_unsatisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_unsatisfied
    push.i UnaryConstraint_output
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.output
    push.i UnaryConstraint_recalculate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.recalculate
    break setstatic
L51:
    exit.i
.script UnaryConstraint_build_unary
.args 3
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.build
    call.v 1
    popz.v
    push.v arg.argument0
    pop.v.v self.output_
    push.b 0
    pop.v.b self.satisfied
    push.v arg.argument2
    call.i @@This@@ 0
    push.v self.add_constraint
    call.v 1
    popz.v
    exit.i
.script UnaryConstraint_is_satisfied
    push.v self.satisfied
    ret.v
    exit.i
.script UnaryConstraint_add_to_graph
    call.i @@This@@ 0
    push.v self.output_
    dup.v 0
    push.v stacktop.add_constraint
    call.v 1
    popz.v
    push.b 0
    pop.v.b self.satisfied
    exit.i
.script UnaryConstraint_remove_from_graph
    push.v self.output_
    push.u
    set.u.v ne
    bf L53
    call.i @@This@@ 0
    push.v self.output_
    dup.v 0
    push.v stacktop.remove_constraint
    call.v 1
    popz.v
    b L52
L53:
L52:
    push.b 0
    pop.v.b self.satisfied
    exit.i
.script UnaryConstraint_choose_method
.args 1
    push.v self.output_
    push.v stacktop.mark
    push.v arg.argument0
    set.v.v ne
    bf L54
    push.v self.output_
    push.v stacktop.walk_strength
    push.v self.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L54
    push.b 1
    b L55
L54:
    push.b 0
L55:
    pop.v.b self.satisfied
    push.u
    ret.v
    exit.i
.script UnaryConstraint_mark_inputs
.args 1
    exit.i
.script UnaryConstraint_inputs_known
.args 1
    push.b 1
    ret.v
    exit.i
.script UnaryConstraint_mark_unsatisfied
    push.b 0
    pop.v.b self.satisfied
    exit.i
.script UnaryConstraint_output
    push.v self.output_
    ret.v
    exit.i
.script UnaryConstraint_recalculate
    push.v self.strength
    push.v self.output_
    pop.v.v stacktop.walk_strength
    call.i @@This@@ 0
    push.v self.is_input
    call.v 0
    bt L56
    push.b 1
    b L57
L56:
    push.b 0
L57:
    push.v self.output_
    pop.v.b stacktop.stay
    push.v self.output_
    push.v stacktop.stay
    bf L59
    call.i @@This@@ 0
    push.v self.execute
    call.v 0
    popz.v
    b L58
L59:
L58:
    exit.i
.constructor EditConstraint
.args 3
    break isstaticok
    bt L60
    push.i AbstractConstraint_build
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build
    push.i EditConstraint_is_input
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_input
    push.i AbstractConstraint_add_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraint
    push.i AbstractConstraint_destroy_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.destroy_constraint
    push.i AbstractConstraint_satisfy
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.satisfy
    push.i UnaryConstraint_build_unary
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_unary
    push.i UnaryConstraint_is_satisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_satisfied
    push.i UnaryConstraint_add_to_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_to_graph
    push.i UnaryConstraint_remove_from_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_from_graph
    push.i UnaryConstraint_choose_method
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.choose_method
    push.i UnaryConstraint_mark_inputs
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_inputs
    push.i UnaryConstraint_inputs_known
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.inputs_known
    push.i UnaryConstraint_mark_unsatisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_unsatisfied
    push.i UnaryConstraint_output
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.output
    push.i UnaryConstraint_recalculate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.recalculate
    push.i EditConstraint_execute
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.execute
    break setstatic
L60:
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.build_unary
    call.v 3
    popz.v
    exit.i
.script EditConstraint_is_input
    push.b 1
    ret.v
    exit.i
.script EditConstraint_execute
    exit.i
.constructor StayConstraint
.args 3
    break isstaticok
    bt L61
    push.i AbstractConstraint_build
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build
    push.i AbstractConstraint_is_input
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_input
    push.i AbstractConstraint_add_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraint
    push.i AbstractConstraint_destroy_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.destroy_constraint
    push.i AbstractConstraint_satisfy
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.satisfy
    push.i UnaryConstraint_build_unary
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_unary
    push.i UnaryConstraint_is_satisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_satisfied
    push.i UnaryConstraint_add_to_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_to_graph
    push.i UnaryConstraint_remove_from_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_from_graph
    push.i UnaryConstraint_choose_method
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.choose_method
    push.i UnaryConstraint_mark_inputs
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_inputs
    push.i UnaryConstraint_inputs_known
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.inputs_known
    push.i UnaryConstraint_mark_unsatisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_unsatisfied
    push.i UnaryConstraint_output
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.output
    push.i UnaryConstraint_recalculate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.recalculate
    push.i StayConstraint_execute
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.execute
    break setstatic
L61:
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.build_unary
    call.v 3
    popz.v
    exit.i
.script StayConstraint_execute
    exit.i
.constructor EqualityConstraint
.args 4
    break isstaticok
    bt L62
    push.i AbstractConstraint_build
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build
    push.i AbstractConstraint_is_input
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_input
    push.i AbstractConstraint_add_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraint
    push.i AbstractConstraint_destroy_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.destroy_constraint
    push.i AbstractConstraint_satisfy
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.satisfy
    push.i BinaryConstraint_build_binary
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_binary
    push.i BinaryConstraint_is_satisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_satisfied
    push.i BinaryConstraint_add_to_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_to_graph
    push.i BinaryConstraint_remove_from_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_from_graph
    push.i BinaryConstraint_choose_method
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.choose_method
    push.i BinaryConstraint_mark_inputs
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_inputs
    push.i BinaryConstraint_inputs_known
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.inputs_known
    push.i BinaryConstraint_mark_unsatisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_unsatisfied
    push.i BinaryConstraint_output
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.output
    push.i BinaryConstraint_recalculate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.recalculate
    push.i EqualityConstraint_execute
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.execute
    break setstatic
L62:
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.build_binary
    call.v 3
    popz.v
    push.v arg.argument3
    call.i @@This@@ 0
    push.v self.add_constraint
    call.v 1
    popz.v
    exit.i
.script EqualityConstraint_execute
    push.v self.direction
    pushi 1
    set.i.v eq
    bf L64
    push.v self.v1
    push.v stacktop.value
    push.v self.v2
    pop.v.v stacktop.value
    b L63
L64:
    push.v self.v2
    push.v stacktop.value
    push.v self.v1
    pop.v.v stacktop.value
L63:
    exit.i
.constructor ScaleConstraint
.args 6
    break isstaticok
    bt L65
    push.i AbstractConstraint_build
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build
    push.i AbstractConstraint_is_input
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_input
    push.i AbstractConstraint_add_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraint
    push.i AbstractConstraint_destroy_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.destroy_constraint
    push.i AbstractConstraint_satisfy
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.satisfy
    push.i BinaryConstraint_build_binary
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_binary
    push.i BinaryConstraint_is_satisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_satisfied
    push.i ScaleConstraint_add_to_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_to_graph
    push.i ScaleConstraint_remove_from_graph
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_from_graph
    push.i BinaryConstraint_choose_method
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.choose_method
    push.i ScaleConstraint_mark_inputs
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_inputs
    push.i BinaryConstraint_inputs_known
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.inputs_known
    push.i BinaryConstraint_mark_unsatisfied
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mark_unsatisfied
    push.i BinaryConstraint_output
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.output
    push.i ScaleConstraint_recalculate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.recalculate
    push.i ScaleConstraint_execute
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.execute
    break setstatic
L65:
    push.v arg.argument1
    pop.v.v self.scale
    push.v arg.argument2
    pop.v.v self.offset
    push.v arg.argument4
    push.v arg.argument3
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.build_binary
    call.v 3
    popz.v
    push.v arg.argument5
    call.i @@This@@ 0
    push.v self.add_constraint
    call.v 1
    popz.v
    exit.i
.script ScaleConstraint_add_to_graph
    call.i @@This@@ 0
    push.v self.v1
    dup.v 0
    push.v stacktop.add_constraint
    call.v 1
    popz.v
    call.i @@This@@ 0
    push.v self.v2
    dup.v 0
    push.v stacktop.add_constraint
    call.v 1
    popz.v
    call.i @@This@@ 0
    push.v self.scale
    dup.v 0
    push.v stacktop.add_constraint
    call.v 1
    popz.v
    call.i @@This@@ 0
    push.v self.offset
    dup.v 0
    push.v stacktop.add_constraint
    call.v 1
    popz.v
    push.d 0.0
    pop.v.d self.direction
    exit.i
.script ScaleConstraint_remove_from_graph
    push.v self.v1
    push.u
    set.u.v ne
    bf L67
    call.i @@This@@ 0
    push.v self.v1
    dup.v 0
    push.v stacktop.remove_constraint
    call.v 1
    popz.v
    b L66
L67:
L66:
    push.v self.v2
    push.u
    set.u.v ne
    bf L69
    call.i @@This@@ 0
    push.v self.v2
    dup.v 0
    push.v stacktop.remove_constraint
    call.v 1
    popz.v
    b L68
L69:
L68:
    push.v self.scale
    push.u
    set.u.v ne
    bf L71
    call.i @@This@@ 0
    push.v self.scale
    dup.v 0
    push.v stacktop.remove_constraint
    call.v 1
    popz.v
    b L70
L71:
L70:
    push.v self.offset
    push.u
    set.u.v ne
    bf L73
    call.i @@This@@ 0
    push.v self.offset
    dup.v 0
    push.v stacktop.remove_constraint
    call.v 1
    popz.v
    b L72
L73:
L72:
    push.d 0.0
    pop.v.d self.direction
    exit.i
.script ScaleConstraint_execute
    push.v self.direction
    pushi 1
    set.i.v eq
    bf L75
    push.v self.v1
    push.v stacktop.value
    push.v self.scale
    push.v stacktop.value
    mul.v.v
    push.v self.offset
    push.v stacktop.value
    add.v.v
    push.v self.v2
    pop.v.v stacktop.value
    b L74
L75:
    push.v self.v2
    push.v stacktop.value
    push.v self.offset
    push.v stacktop.value
    sub.v.v
    push.v self.scale
    push.v stacktop.value
    div.v.v
    push.v self.v1
    pop.v.v stacktop.value
L74:
    exit.i
.script ScaleConstraint_mark_inputs
.args 1
    push.v self.direction
    pushi 1
    set.i.v eq
    bf L77
    push.v arg.argument0
    push.v self.v1
    pop.v.v stacktop.mark
    b L76
L77:
    push.v arg.argument0
    push.v self.v2
    pop.v.v stacktop.mark
L76:
    push.v arg.argument0
    push.v self.scale
    pop.v.v stacktop.mark
    push.v arg.argument0
    push.v self.offset
    pop.v.v stacktop.mark
    exit.i
.script ScaleConstraint_recalculate
    push.v self.v2
    pop.v.v local.ihn
    push.v self.v1
    pop.v.v local.out
    push.v self.direction
    pushi 1
    set.i.v eq
    bf L79
    push.v self.v1
    pop.v.v local.ihn
    push.v self.v2
    pop.v.v local.out
    b L78
L79:
L78:
    push.v local.ihn
    push.v stacktop.walk_strength
    push.v self.strength
    dup.v 0
    push.v stacktop.weakest
    call.v 1
    push.v local.out
    pop.v.v stacktop.walk_strength
    push.v local.ihn
    push.v stacktop.stay
    bf L80
    push.v self.scale
    push.v stacktop.stay
    bf L80
    push.v self.offset
    push.v stacktop.stay
    bf L80
    push.b 1
    b L81
L80:
    push.b 0
L81:
    push.v local.out
    pop.v.b stacktop.stay
    push.v local.out
    push.v stacktop.stay
    bf L83
    call.i @@This@@ 0
    push.v self.execute
    call.v 0
    popz.v
    b L82
L83:
L82:
    exit.i
.constructor Variable
.args 1
    break isstaticok
    bt L84
    push.i Variable_add_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraint
    push.i Variable_remove_constraint
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_constraint
    break setstatic
L84:
    push.v arg.argument0
    pop.v.v self.value
    push.d 2.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.constraints
    push.u
    pop.v.v self.determined_by
    push.d 7.0
    push.v global.strengths[]
    pop.v.v self.walk_strength
    push.b 1
    pop.v.b self.stay
    push.d 0.0
    pop.v.d self.mark
    exit.i
.script Variable_add_constraint
.args 1
    push.v arg.argument0
    push.v self.constraints
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    exit.i
.script Variable_remove_constraint
.args 1
    push.v arg.argument0
    push.v self.constraints
    dup.v 0
    push.v stacktop.remove
    call.v 1
    popz.v
    push.v self.determined_by
    push.v arg.argument0
    set.v.v eq
    bf L86
    push.u
    pop.v.v self.determined_by
    b L85
L86:
L85:
    exit.i
.constructor Plan
    break isstaticok
    bt L87
    push.i Vector_at
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.at
    push.i Vector_at_put
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.at_put
    push.i Vector_append
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.append
    push.i Vector_is_empty
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_empty
    push.i Vector_remove_first
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_first
    push.i Vector_remove
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove
    push.i Vector_remove_all
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_all
    push.i Vector_size
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.size
    push.i Vector_capacity
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.capacity
    push.i Vector_contains
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.contains
    push.i Plan_execute
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.execute
    break setstatic
L87:
    push.u
    push.d 16.0
    call.i array_create 2
    pop.v.v self.storage
    push.d 1.0
    pop.v.d self.first_idx
    push.d 1.0
    pop.v.d self.last_idx
    exit.i
.script Plan_execute
    push.v self.first_idx
    pop.v.v local.i
L88:
    push.v local.i
    push.v self.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L89
    push.v local.i
    push.v self.storage[]
    dup.v 0
    push.v stacktop.execute
    call.v 0
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L88
L89:
    exit.i
.script sort_by_strength
.args 3
    push.v arg.argument2
    pushi 1
    add.i.v
    push.v arg.argument1
    sub.v.v
    pop.v.v local.n
    push.v local.n
    pushi 1
    set.i.v le
    bf L91
    exit.i
    b L90
L91:
L90:
    push.v arg.argument0
    push.v stacktop.storage
    pop.v.v local.storage
    push.v arg.argument1
    push.v local.storage[]
    pop.v.v local.di
    push.v arg.argument2
    push.v local.storage[]
    pop.v.v local.dj
    push.v local.dj
    push.v stacktop.strength
    push.v local.di
    push.v stacktop.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bt L93
    push.v local.dj
    push.v arg.argument1
    pop.v.v local.storage[]
    push.v local.di
    push.v arg.argument2
    pop.v.v local.storage[]
    push.v local.di
    pop.v.v local.tt
    push.v local.dj
    pop.v.v local.di
    push.v local.tt
    pop.v.v local.dj
    b L92
L93:
L92:
    push.v local.n
    pushi 2
    set.i.v gt
    bf L95
    push.v arg.argument1
    push.v arg.argument2
    add.v.v
    pushi 2
    rem.i.v
    pop.v.v local.ij
    push.v local.ij
    push.v local.storage[]
    pop.v.v local.dij
    push.v local.dij
    push.v stacktop.strength
    push.v local.di
    push.v stacktop.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L97
    push.v local.dj
    push.v stacktop.strength
    push.v local.dij
    push.v stacktop.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bt L99
    push.v local.dj
    push.v local.ij
    pop.v.v local.storage[]
    push.v local.dij
    push.v arg.argument2
    pop.v.v local.storage[]
    push.v local.dj
    pop.v.v local.dij
    b L98
L99:
L98:
    b L96
L97:
    push.v local.di
    push.v local.ij
    pop.v.v local.storage[]
    push.v local.dij
    push.v arg.argument1
    pop.v.v local.storage[]
    push.v local.di
    pop.v.v local.dij
L96:
    push.v local.n
    pushi 3
    set.i.v gt
    bf L101
    push.v arg.argument1
    pop.v.v local.k
    push.v arg.argument2
    pushi 1
    sub.i.v
    pop.v.v local.l
L102:
    push.b 1
    bf L103
L104:
    push.v local.k
    push.v local.l
    set.v.v le
    bf L105
    push.v local.l
    push.v local.storage[]
    push.v stacktop.strength
    push.v local.dij
    push.v stacktop.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L105
    push.v local.l
    pushi 1
    sub.i.v
    pop.v.v local.l
    b L104
L105:
    push.v local.k
    pushi 1
    add.i.v
    pop.v.v local.k
L106:
    push.v local.k
    push.v local.l
    set.v.v le
    bf L107
    push.v local.dij
    push.v stacktop.strength
    push.v local.k
    push.v local.storage[]
    push.v stacktop.strength
    dup.v 0
    push.v stacktop.stronger
    call.v 1
    bf L107
    push.v local.k
    pushi 1
    add.i.v
    pop.v.v local.k
    b L106
L107:
    push.v local.k
    push.v local.l
    set.v.v gt
    bf L109
    b L103
    b L108
L109:
L108:
    push.v local.k
    push.v local.storage[]
    pop.v.v local.tmp
    push.v local.l
    push.v local.storage[]
    push.v local.k
    pop.v.v local.storage[]
    push.v local.tmp
    push.v local.l
    pop.v.v local.storage[]
    b L102
L103:
    push.v local.l
    push.v arg.argument1
    push.v arg.argument0
    call.i sort_by_strength 3
    popz.v
    push.v arg.argument2
    push.v local.k
    push.v arg.argument0
    call.i sort_by_strength 3
    popz.v
    b L100
L101:
L100:
    b L94
L95:
L94:
    exit.i
.constructor Planner
    break isstaticok
    bt L110
    push.i Planner_incremental_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.incremental_add
    push.i Planner_incremental_remove
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.incremental_remove
    push.i Planner_extract_plan_from_constraints
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.extract_plan_from_constraints
    push.i Planner_make_plan
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.make_plan
    push.i Planner_add_constraints_consuming_to
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_constraints_consuming_to
    push.i Planner_add_propagate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_propagate
    push.i Planner_change_var
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.change_var
    push.i Planner_new_mark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.new_mark
    push.i Planner_remove_propagate_from
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_propagate_from
    break setstatic
L110:
    push.d 1.0
    pop.v.d self.current_mark
    exit.i
.script Planner_incremental_add
.args 1
    call.i @@This@@ 0
    push.v self.new_mark
    call.v 0
    pop.v.v local.mark
    call.i @@This@@ 0
    push.v local.mark
    push.v arg.argument0
    dup.v 0
    push.v stacktop.satisfy
    call.v 2
    pop.v.v local.overridden
L111:
    push.v local.overridden
    push.u
    set.u.v ne
    bf L112
    call.i @@This@@ 0
    push.v local.mark
    push.v local.overridden
    dup.v 0
    push.v stacktop.satisfy
    call.v 2
    pop.v.v local.overridden
    b L111
L112:
    exit.i
.script Planner_incremental_remove
.args 1
    push.v arg.argument0
    dup.v 0
    push.v stacktop.output
    call.v 0
    pop.v.v local.out
    push.v arg.argument0
    dup.v 0
    push.v stacktop.mark_unsatisfied
    call.v 0
    popz.v
    push.v arg.argument0
    dup.v 0
    push.v stacktop.remove_from_graph
    call.v 0
    popz.v
    push.v local.out
    call.i @@This@@ 0
    push.v self.remove_propagate_from
    call.v 1
    pop.v.v local.unsatisfied
    push.v local.unsatisfied
    push.v stacktop.first_idx
    pop.v.v local.i
L113:
    push.v local.i
    push.v local.unsatisfied
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L114
    push.v local.unsatisfied
    push.v local.i
    push.v stacktop.storage[]
    call.i @@This@@ 0
    push.v self.incremental_add
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L113
L114:
    exit.i
.script Planner_extract_plan_from_constraints
.args 1
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.sources
    push.v arg.argument0
    push.v stacktop.first_idx
    pop.v.v local.i
L115:
    push.v local.i
    push.v arg.argument0
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L116
    push.v arg.argument0
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.c
    push.v local.c
    dup.v 0
    push.v stacktop.is_input
    call.v 0
    bf L118
    push.v local.c
    dup.v 0
    push.v stacktop.is_satisfied
    call.v 0
    bf L118
    push.v local.c
    push.v local.sources
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L117
L118:
L117:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L115
L116:
    push.v local.sources
    call.i @@This@@ 0
    push.v self.make_plan
    call.v 1
    ret.v
    exit.i
.script Planner_make_plan
.args 1
    call.i @@This@@ 0
    push.v self.new_mark
    call.v 0
    pop.v.v local.mark
    push.i Plan
    call.i @@NewPFLObject@@ 1
    pop.v.v local.plan
    push.v arg.argument0
    pop.v.v local.todo
L119:
    push.v local.todo
    dup.v 0
    push.v stacktop.is_empty
    call.v 0
    bt L120
    push.v local.todo
    dup.v 0
    push.v stacktop.remove_first
    call.v 0
    pop.v.v local.c
    push.v local.c
    dup.v 0
    push.v stacktop.output
    call.v 0
    push.v stacktop.mark
    push.v local.mark
    set.v.v ne
    bf L122
    push.v local.mark
    push.v local.c
    dup.v 0
    push.v stacktop.inputs_known
    call.v 1
    bf L122
    push.v local.c
    push.v local.plan
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.mark
    push.v local.c
    dup.v 0
    push.v stacktop.output
    call.v 0
    pop.v.v stacktop.mark
    push.v local.todo
    push.v local.c
    dup.v 0
    push.v stacktop.output
    call.v 0
    call.i @@This@@ 0
    push.v self.add_constraints_consuming_to
    call.v 2
    popz.v
    b L121
L122:
L121:
    b L119
L120:
    push.v local.plan
    ret.v
    exit.i
.script Planner_add_constraints_consuming_to
.args 2
    push.v arg.argument0
    push.v stacktop.determined_by
    pop.v.v local.determining
    push.v arg.argument0
    push.v stacktop.constraints
    pop.v.v local.cs
    push.v local.cs
    push.v stacktop.first_idx
    pop.v.v local.i
L123:
    push.v local.i
    push.v local.cs
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L124
    push.v local.cs
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.c
    push.v local.c
    push.v local.determining
    set.v.v ne
    bf L126
    push.v local.c
    dup.v 0
    push.v stacktop.is_satisfied
    call.v 0
    bf L126
    push.v local.c
    push.v arg.argument1
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L125
L126:
L125:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L123
L124:
    exit.i
.script Planner_add_propagate
.args 2
    push.d 1.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.todo
    push.v arg.argument0
    push.v local.todo
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
L127:
    push.v local.todo
    dup.v 0
    push.v stacktop.is_empty
    call.v 0
    bt L128
    push.v local.todo
    dup.v 0
    push.v stacktop.remove_first
    call.v 0
    pop.v.v local.d
    push.v local.d
    dup.v 0
    push.v stacktop.output
    call.v 0
    push.v stacktop.mark
    push.v arg.argument1
    set.v.v eq
    bf L130
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.incremental_remove
    call.v 1
    popz.v
    push.b 0
    ret.v
    b L129
L130:
L129:
    push.v local.d
    dup.v 0
    push.v stacktop.recalculate
    call.v 0
    popz.v
    push.v local.todo
    push.v local.d
    dup.v 0
    push.v stacktop.output
    call.v 0
    call.i @@This@@ 0
    push.v self.add_constraints_consuming_to
    call.v 2
    popz.v
    b L127
L128:
    push.b 1
    ret.v
    exit.i
.script Planner_change_var
.args 2
    call.i @@This@@ 0
    push.d 3.0
    push.v arg.argument0
    push.i EditConstraint
    call.i @@NewPFLObject@@ 4
    pop.v.v local.edit
    push.d 1.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.edits
    push.v local.edit
    push.v local.edits
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.edits
    call.i @@This@@ 0
    push.v self.extract_plan_from_constraints
    call.v 1
    pop.v.v local.plan
    push.d 1.0
    pop.v.d local.i
L131:
    push.v local.i
    pushi 10
    set.i.v le
    bf L132
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v stacktop.value
    push.v local.plan
    dup.v 0
    push.v stacktop.execute
    call.v 0
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L131
L132:
    call.i @@This@@ 0
    push.v local.edit
    dup.v 0
    push.v stacktop.destroy_constraint
    call.v 1
    popz.v
    exit.i
.script Planner_new_mark
    push.v self.current_mark
    pop.v.v local.current
    push.v local.current
    pushi 1
    add.i.v
    pop.v.v self.current_mark
    push.v local.current
    ret.v
    exit.i
.script Planner_remove_propagate_from
.args 1
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.unsatisfied
    push.u
    push.v arg.argument0
    pop.v.v stacktop.determined_by
    push.d 7.0
    push.v global.strengths[]
    push.v arg.argument0
    pop.v.v stacktop.walk_strength
    push.b 1
    push.v arg.argument0
    pop.v.b stacktop.stay
    push.d 1.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.todo
    push.v arg.argument0
    push.v local.todo
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
L133:
    push.v local.todo
    dup.v 0
    push.v stacktop.is_empty
    call.v 0
    bt L134
    push.v local.todo
    dup.v 0
    push.v stacktop.remove_first
    call.v 0
    pop.v.v local.v
    push.v local.v
    push.v stacktop.constraints
    pop.v.v local.cs
    push.v local.cs
    push.v stacktop.first_idx
    pop.v.v local.i
L135:
    push.v local.i
    push.v local.cs
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L136
    push.v local.cs
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.c
    push.v local.c
    dup.v 0
    push.v stacktop.is_satisfied
    call.v 0
    bt L138
    push.v local.c
    push.v local.unsatisfied
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L137
L138:
L137:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L135
L136:
    push.v local.v
    push.v stacktop.determined_by
    pop.v.v local.determining
    push.v local.cs
    push.v stacktop.first_idx
    pop.v.v local.i
L139:
    push.v local.i
    push.v local.cs
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L140
    push.v local.cs
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.c
    push.v local.c
    push.v local.determining
    set.v.v ne
    bf L142
    push.v local.c
    dup.v 0
    push.v stacktop.is_satisfied
    call.v 0
    bf L142
    push.v local.c
    dup.v 0
    push.v stacktop.recalculate
    call.v 0
    popz.v
    push.v local.c
    dup.v 0
    push.v stacktop.output
    call.v 0
    push.v local.todo
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L141
L142:
L141:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L139
L140:
    b L133
L134:
    push.v local.unsatisfied
    dup.v 0
    push.v stacktop.size
    call.v 0
    pushi 0
    set.i.v gt
    bf L144
    push.v local.unsatisfied
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    push.v local.unsatisfied
    push.v stacktop.first_idx
    push.v local.unsatisfied
    call.i sort_by_strength 3
    popz.v
    b L143
L144:
L143:
    push.v local.unsatisfied
    ret.v
    exit.i
.script chain_test
.args 1
    push.i Planner
    call.i @@NewPFLObject@@ 1
    pop.v.v local.planner
    push.v arg.argument0
    pushi 2
    add.i.v
    call.i array_create 1
    pop.v.v local.vars
    push.d 1.0
    pop.v.d local.i
L145:
    push.v local.i
    push.v arg.argument0
    pushi 1
    add.i.v
    set.v.v le
    bf L146
    push.d 0.0
    push.i Variable
    call.i @@NewPFLObject@@ 2
    push.v local.i
    pop.v.v local.vars[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L145
L146:
    push.d 1.0
    pop.v.d local.i
L147:
    push.v local.i
    push.v arg.argument0
    set.v.v le
    bf L148
    push.v local.planner
    push.d 1.0
    push.v local.i
    pushi 1
    add.i.v
    push.v local.vars[]
    push.v local.i
    push.v local.vars[]
    push.i EqualityConstraint
    call.i @@NewPFLObject@@ 5
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L147
L148:
    push.v local.planner
    push.d 4.0
    push.v arg.argument0
    pushi 1
    add.i.v
    push.v local.vars[]
    push.i StayConstraint
    call.i @@NewPFLObject@@ 4
    popz.v
    push.v local.planner
    push.d 3.0
    push.d 1.0
    push.v local.vars[]
    push.i EditConstraint
    call.i @@NewPFLObject@@ 4
    pop.v.v local.edit
    push.d 1.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.edits
    push.v local.edit
    push.v local.edits
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.edits
    push.v local.planner
    dup.v 0
    push.v stacktop.extract_plan_from_constraints
    call.v 1
    pop.v.v local.plan
    push.d 1.0
    pop.v.d local.v
L149:
    push.v local.v
    pushi 100
    set.i.v le
    bf L150
    push.v local.v
    push.d 1.0
    push.v local.vars[]
    pop.v.v stacktop.value
    push.v local.plan
    dup.v 0
    push.v stacktop.execute
    call.v 0
    popz.v
    push.v arg.argument0
    pushi 1
    add.i.v
    push.v local.vars[]
    push.v stacktop.value
    push.v local.v
    set.v.v ne
    bf L152
    push.s "Chain test failed!"
    call.i @@throw@@ 1
    popz.v
    b L151
L152:
L151:
    push.v local.v
    pushi 1
    add.i.v
    pop.v.v local.v
    b L149
L150:
    push.v local.planner
    push.v local.edit
    dup.v 0
    push.v stacktop.destroy_constraint
    call.v 1
    popz.v
    push.b 1
    ret.v
    exit.i
.script projection_test
.args 1
    push.i Planner
    call.i @@NewPFLObject@@ 1
    pop.v.v local.planner
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.dests
    push.d 10.0
    push.i Variable
    call.i @@NewPFLObject@@ 2
    pop.v.v local.scale
    push.d 1000.0
    push.i Variable
    call.i @@NewPFLObject@@ 2
    pop.v.v local.offset
    push.u
    pop.v.v local.src
    push.u
    pop.v.v local.dst
    push.d 1.0
    pop.v.d local.i
L153:
    push.v local.i
    push.v arg.argument0
    set.v.v le
    bf L154
    push.v local.i
    push.i Variable
    call.i @@NewPFLObject@@ 2
    pop.v.v local.src
    push.v local.i
    push.i Variable
    call.i @@NewPFLObject@@ 2
    pop.v.v local.dst
    push.v local.dst
    push.v local.dests
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.planner
    push.d 5.0
    push.v local.src
    push.i StayConstraint
    call.i @@NewPFLObject@@ 4
    popz.v
    push.v local.planner
    push.d 1.0
    push.v local.dst
    push.v local.offset
    push.v local.scale
    push.v local.src
    push.i ScaleConstraint
    call.i @@NewPFLObject@@ 7
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L153
L154:
    push.d 17.0
    push.v local.src
    push.v local.planner
    dup.v 0
    push.v stacktop.change_var
    call.v 2
    popz.v
    push.v local.dst
    push.v stacktop.value
    pushi 1170
    set.i.v ne
    bf L156
    push.b 0
    ret.v
    b L155
L156:
L155:
    push.d 1050.0
    push.v local.dst
    push.v local.planner
    dup.v 0
    push.v stacktop.change_var
    call.v 2
    popz.v
    push.v local.src
    push.v stacktop.value
    pushi 5
    set.i.v ne
    bf L158
    push.b 0
    ret.v
    b L157
L158:
L157:
    push.d 5.0
    push.v local.scale
    push.v local.planner
    dup.v 0
    push.v stacktop.change_var
    call.v 2
    popz.v
    push.d 1.0
    pop.v.d local.i
L159:
    push.v local.i
    push.v arg.argument0
    pushi 1
    sub.i.v
    set.v.v le
    bf L160
    push.v local.i
    push.v local.dests
    dup.v 0
    push.v stacktop.at
    call.v 1
    push.v stacktop.value
    push.v local.i
    pushi 5
    mul.i.v
    pushi 1000
    add.i.v
    set.v.v ne
    bf L162
    push.b 0
    ret.v
    b L161
L162:
L161:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L159
L160:
    push.d 2000.0
    push.v local.offset
    push.v local.planner
    dup.v 0
    push.v stacktop.change_var
    call.v 2
    popz.v
    push.d 1.0
    pop.v.d local.i
L163:
    push.v local.i
    push.v arg.argument0
    pushi 1
    sub.i.v
    set.v.v le
    bf L164
    push.v local.i
    push.v local.dests
    dup.v 0
    push.v stacktop.at
    call.v 1
    push.v stacktop.value
    push.v local.i
    pushi 5
    mul.i.v
    pushi 2000
    add.i.v
    set.v.v ne
    bf L166
    push.b 0
    ret.v
    b L165
L166:
L165:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L163
L164:
    push.b 1
    ret.v
    exit.i
.script awfy_deltablue
.args 1
    call.i strength_init 0
    popz.v
    push.v arg.argument0
    call.i chain_test 1
    bt L168
    push.b 0
    ret.v
    b L167
L168:
L167:
    push.v arg.argument0
    call.i projection_test 1
    ret.v
    exit.i
