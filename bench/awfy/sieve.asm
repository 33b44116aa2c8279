; Generated from sieve.src by awfyc.py: edit the source and regenerate it.
.constructor Sieve
    break isstaticok
    bt L1
    push.i Sieve_benchmark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.benchmark
    push.i Sieve_sieve
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.sieve
    push.i Sieve_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L1:
    exit.i
.script Sieve_benchmark
    push.b 1
    push.d 5000.0
    call.i array_create 2
    pop.v.v local.flags
    push.d 5000.0
    push.v local.flags
    call.i @@This@@ 0
    push.v self.sieve
    call.v 2
    ret.v
    exit.i
.script Sieve_sieve
.args 2
    push.d 0.0
    pop.v.d local.prime_count
    push.d 2.0
    pop.v.d local.i
L2:
    push.v local.i
    push.v arg.argument1
    set.v.v le
    bf L3
    push.v local.i
    pushi 1
    sub.i.v
    push.v arg.argument0[]
    bf L5
    push.v local.prime_count
    pushi 1
    add.i.v
    pop.v.v local.prime_count
    push.v local.i
    push.v local.i
    add.v.v
    pop.v.v local.k
L6:
    push.v local.k
    push.v arg.argument1
    set.v.v le
    bf L7
    push.b 0
    push.v local.k
    pushi 1
    sub.i.v
    pop.v.b arg.argument0[]
    push.v local.k
    push.v local.i
    add.v.v
    pop.v.v local.k
    b L6
L7:
    b L4
L5:
L4:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L2
L3:
    push.v local.prime_count
    ret.v
    exit.i
.script Sieve_verify
.args 1
    push.v arg.argument0
    pushi 669
    set.i.v eq
    ret.v
    exit.i
.script awfy_sieve
.args 1
    push.v arg.argument0
    push.i Sieve
    call.i @@NewPFLObject@@ 1
    call.i awfy_loop 2
    ret.v
    exit.i
