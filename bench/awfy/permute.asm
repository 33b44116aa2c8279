; Generated from permute.src by awfyc.py: edit the source and regenerate it.
.constructor Permute
    break isstaticok
    bt L1
    push.i Permute_benchmark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.benchmark
    push.i Permute_permute
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.permute
    push.i Permute_swap
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.swap
    push.i Permute_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L1:
    push.d 0.0
    pop.v.d self.count
    push.u
    pop.v.v self.v
    exit.i
.script Permute_benchmark
    push.d 0.0
    pop.v.d self.count
    push.d 0.0
    push.d 6.0
    call.i array_create 2
    pop.v.v self.v
    push.d 6.0
    call.i @@This@@ 0
    push.v self.permute
    call.v 1
    popz.v
    push.v self.count
    ret.v
    exit.i
.script Permute_permute
.args 1
    push.v self.count
    pushi 1
    add.i.v
    pop.v.v self.count
    push.v arg.argument0
    pushi 0
    set.i.v ne
    bf L3
    push.v arg.argument0
    pushi 1
    sub.i.v
    pop.v.v local.n1
    push.v local.n1
    call.i @@This@@ 0
    push.v self.permute
    call.v 1
    popz.v
    push.v local.n1
    pop.v.v local.i
L4:
    push.v local.i
    pushi 0
    set.i.v ge
    bf L5
    push.v local.i
    push.v local.n1
    call.i @@This@@ 0
    push.v self.swap
    call.v 2
    popz.v
    push.v local.n1
    call.i @@This@@ 0
    push.v self.permute
    call.v 1
    popz.v
    push.v local.i
    push.v local.n1
    call.i @@This@@ 0
    push.v self.swap
    call.v 2
    popz.v
    push.v local.i
    pushi -1
    add.i.v
    pop.v.v local.i
    b L4
L5:
    b L2
L3:
L2:
    exit.i
.script Permute_swap
.args 2
    push.v arg.argument0
    push.v self.v[]
    pop.v.v local.tmp
    push.v arg.argument1
    push.v self.v[]
    push.v arg.argument0
    pop.v.v self.v[]
    push.v local.tmp
    push.v arg.argument1
    pop.v.v self.v[]
    exit.i
.script Permute_verify
.args 1
    push.v arg.argument0
    pushi 8660
    set.i.v eq
    ret.v
    exit.i
.script awfy_permute
.args 1
    push.v arg.argument0
    push.i Permute
    call.i @@NewPFLObject@@ 1
    call.i awfy_loop 2
    ret.v
    exit.i
