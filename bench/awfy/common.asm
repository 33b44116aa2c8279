; Generated from common.src by awfyc.py: edit the source and regenerate it.
.constructor Random
    break isstaticok
    bt L1
    push.i Random_next
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.next
    break setstatic
L1:
    push.d 74755.0
    pop.v.d self.seed
    exit.i
.script Random_next
    push.v self.seed
    pushi 1309
    mul.i.v
    pushi 13849
    add.i.v
    push.d 65535.0
    and.d.v
    pop.v.v self.seed
    push.v self.seed
    ret.v
    exit.i
.script awfy_loop
.args 2
    push.d 1.0
    pop.v.d local.i
L2:
    push.v local.i
    push.v arg.argument1
    set.v.v le
    bf L3
    push.v arg.argument0
    dup.v 0
    push.v stacktop.benchmark
    call.v 0
    push.v arg.argument0
    dup.v 0
    push.v stacktop.verify
    call.v 1
    bt L5
    push.b 0
    ret.v
    b L4
L5:
L4:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L2
L3:
    push.b 1
    ret.v
    exit.i
