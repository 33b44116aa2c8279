; Generated from queens.src by awfyc.py: edit the source and regenerate it.
.constructor Queens
    break isstaticok
    bt L1
    push.i Queens_benchmark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.benchmark
    push.i Queens_queens
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.queens
    push.i Queens_place_queen
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.place_queen
    push.i Queens_get_row_column
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.get_row_column
    push.i Queens_set_row_column
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.set_row_column
    push.i Queens_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L1:
    push.u
    pop.v.v self.free_rows
    push.u
    pop.v.v self.free_maxs
    push.u
    pop.v.v self.free_mins
    push.u
    pop.v.v self.queen_rows
    exit.i
.script Queens_benchmark
    push.b 1
    pop.v.b local.result
    push.d 1.0
    pop.v.d local.i
L2:
    push.v local.i
    pushi 10
    set.i.v le
    bf L3
    push.v local.result
    bf L4
    call.i @@This@@ 0
    push.v self.queens
    call.v 0
    bf L4
    push.b 1
    b L5
L4:
    push.b 0
L5:
    pop.v.b local.result
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L2
L3:
    push.v local.result
    ret.v
    exit.i
.script Queens_queens
    push.b 1
    push.d 8.0
    call.i array_create 2
    pop.v.v self.free_rows
    push.b 1
    push.d 16.0
    call.i array_create 2
    pop.v.v self.free_maxs
    push.b 1
    push.d 16.0
    call.i array_create 2
    pop.v.v self.free_mins
    push.d -1.0
    push.d 8.0
    call.i array_create 2
    pop.v.v self.queen_rows
    push.d 0.0
    call.i @@This@@ 0
    push.v self.place_queen
    call.v 1
    ret.v
    exit.i
.script Queens_place_queen
.args 1
    push.d 0.0
    pop.v.d local.r
L6:
    push.v local.r
    pushi 7
    set.i.v le
    bf L7
    push.v arg.argument0
    push.v local.r
    call.i @@This@@ 0
    push.v self.get_row_column
    call.v 2
    bf L9
    push.v arg.argument0
    push.v local.r
    pop.v.v self.queen_rows[]
    push.b 0
    push.v arg.argument0
    push.v local.r
    call.i @@This@@ 0
    push.v self.set_row_column
    call.v 3
    popz.v
    push.v arg.argument0
    pushi 7
    set.i.v eq
    bf L11
    push.b 1
    ret.v
    b L10
L11:
L10:
    push.v arg.argument0
    pushi 1
    add.i.v
    call.i @@This@@ 0
    push.v self.place_queen
    call.v 1
    bf L13
    push.b 1
    ret.v
    b L12
L13:
L12:
    push.b 1
    push.v arg.argument0
    push.v local.r
    call.i @@This@@ 0
    push.v self.set_row_column
    call.v 3
    popz.v
    b L8
L9:
L8:
    push.v local.r
    pushi 1
    add.i.v
    pop.v.v local.r
    b L6
L7:
    push.b 0
    ret.v
    exit.i
.script Queens_get_row_column
.args 2
    push.v arg.argument0
    push.v self.free_rows[]
    bf L14
    push.v arg.argument1
    push.v arg.argument0
    add.v.v
    push.v self.free_maxs[]
    bf L14
    push.v arg.argument1
    push.v arg.argument0
    sub.v.v
    pushi 7
    add.i.v
    push.v self.free_mins[]
    bf L14
    push.b 1
    b L15
L14:
    push.b 0
L15:
    ret.v
    exit.i
.script Queens_set_row_column
.args 3
    push.v arg.argument2
    push.v arg.argument0
    pop.v.v self.free_rows[]
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    add.v.v
    pop.v.v self.free_maxs[]
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    sub.v.v
    pushi 7
    add.i.v
    pop.v.v self.free_mins[]
    exit.i
.script Queens_verify
.args 1
    push.v arg.argument0
    ret.v
    exit.i
.script awfy_queens
.args 1
    push.v arg.argument0
    push.i Queens
    call.i @@NewPFLObject@@ 1
    call.i awfy_loop 2
    ret.v
    exit.i
