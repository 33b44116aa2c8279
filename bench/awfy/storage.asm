; Generated from storage.src by awfyc.py: edit the source and regenerate it.
.constructor Storage
    break isstaticok
    bt L1
    push.i Storage_benchmark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.benchmark
    push.i Storage_build_tree_depth
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_tree_depth
    push.i Storage_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L1:
    push.d 0.0
    pop.v.d self.count
    exit.i
.script Storage_benchmark
    push.i Random
    call.i @@NewPFLObject@@ 1
    pop.v.v local.random
    push.d 0.0
    pop.v.d self.count
    push.v local.random
    push.d 7.0
    call.i @@This@@ 0
    push.v self.build_tree_depth
    call.v 2
    popz.v
    push.v self.count
    ret.v
    exit.i
.script Storage_build_tree_depth
.args 2
    push.v self.count
    pushi 1
    add.i.v
    pop.v.v self.count
    push.v arg.argument0
    pushi 1
    set.i.v eq
    bf L3
    push.v arg.argument1
    dup.v 0
    push.v stacktop.next
    call.v 0
    pushi 10
    mod.i.v
    pushi 1
    add.i.v
    call.i array_create 1
    ret.v
    b L2
L3:
L2:
    push.d 4.0
    call.i array_create 1
    pop.v.v local.arr
    push.d 0.0
    pop.v.d local.i
L4:
    push.v local.i
    pushi 3
    set.i.v le
    bf L5
    push.v arg.argument1
    push.v arg.argument0
    pushi 1
    sub.i.v
    call.i @@This@@ 0
    push.v self.build_tree_depth
    call.v 2
    push.v local.i
    pop.v.v local.arr[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L4
L5:
    push.v local.arr
    ret.v
    exit.i
.script Storage_verify
.args 1
    push.v arg.argument0
    pushi 5461
    set.i.v eq
    ret.v
    exit.i
.script awfy_storage
.args 1
    push.v arg.argument0
    push.i Storage
    call.i @@NewPFLObject@@ 1
    call.i awfy_loop 2
    ret.v
    exit.i
