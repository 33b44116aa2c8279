; One event that runs for seconds: its Create event makes 3,000,000 structs, each holding its
; number and an array of four whose last element holds it again, and keeps the last 50,000 in a
; ring (an array older than all of them); every other one is garbage long before the event ends.
; Then it adds up, over the ring, each struct's number and its array's last element, prints the
; sum ("> ring sum 297499950000" when the last 50,000 are all there whole) and ends the game.
.code long_create
.local i, ring, p, a, k, sum
    push.d 50000.0
    call.i array_create 1
    pop.v.v local.ring
    push.d 0.0
    pop.v.d local.i
L1:
    push.v local.i
    push.d 3000000.0
    set.d.v lt
    bf L2
    call.i @@NewObject@@ 0
    pop.v.v local.p
    push.v local.i
    push.v local.p
    pop.v.v stacktop.n
    push.d 4.0
    call.i array_create 1
    pop.v.v local.a
    push.v local.i
    pushi 3
    pop.v.v local.a[]
    push.v local.a
    push.v local.p
    pop.v.v stacktop.items
    push.v local.p
    push.v local.i
    push.d 50000.0
    mod.d.v
    pop.v.v local.ring[]
    push.v local.i
    push.d 1.0
    add.d.v
    pop.v.v local.i
    b L1
L2:
    push.d 0.0
    pop.v.d local.sum
    push.d 0.0
    pop.v.d local.k
L3:
    push.v local.k
    push.d 50000.0
    set.d.v lt
    bf L4
    push.v local.k
    push.v local.ring[]
    pop.v.v local.p
    push.v local.sum
    push.v local.p
    push.v stacktop.n
    add.v.v
    push.v local.p
    push.v stacktop.items
    pop.v.v local.a
    pushi 3
    push.v local.a[]
    add.v.v
    pop.v.v local.sum
    push.v local.k
    push.d 1.0
    add.d.v
    pop.v.v local.k
    b L3
L4:
    push.s "> ring sum "
    push.v local.sum
    call.i string 1
    add.v.s
    call.i show_debug_message 1
    popz.v
    call.i game_end 0
    popz.v
    exit.i
