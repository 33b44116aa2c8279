; Generated from bounce.src by awfyc.py: edit the source and regenerate it.
.constructor Ball
.args 1
    break isstaticok
    bt L1
    push.i Ball_bounce
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.bounce
    break setstatic
L1:
    push.v arg.argument0
    dup.v 0
    push.v stacktop.next
    call.v 0
    pushi 500
    mod.i.v
    pop.v.v self.x
    push.v arg.argument0
    dup.v 0
    push.v stacktop.next
    call.v 0
    pushi 500
    mod.i.v
    pop.v.v self.y
    push.v arg.argument0
    dup.v 0
    push.v stacktop.next
    call.v 0
    pushi 300
    mod.i.v
    pushi 150
    sub.i.v
    pop.v.v self.x_vel
    push.v arg.argument0
    dup.v 0
    push.v stacktop.next
    call.v 0
    pushi 300
    mod.i.v
    pushi 150
    sub.i.v
    pop.v.v self.y_vel
    exit.i
.script Ball_bounce
    push.d 500.0
    pop.v.d local.x_limit
    push.d 500.0
    pop.v.d local.y_limit
    push.b 0
    pop.v.b local.bounced
    push.v self.x
    push.v self.x_vel
    add.v.v
    pop.v.v self.x
    push.v self.y
    push.v self.y_vel
    add.v.v
    pop.v.v self.y
    push.v self.x
    push.v local.x_limit
    set.v.v gt
    bf L3
    push.v local.x_limit
    pop.v.v self.x
    pushi 0
    push.v self.x_vel
    call.i abs 1
    sub.v.i
    pop.v.v self.x_vel
    push.b 1
    pop.v.b local.bounced
    b L2
L3:
L2:
    push.v self.x
    pushi 0
    set.i.v lt
    bf L5
    push.d 0.0
    pop.v.d self.x
    push.v self.x_vel
    call.i abs 1
    pop.v.v self.x_vel
    push.b 1
    pop.v.b local.bounced
    b L4
L5:
L4:
    push.v self.y
    push.v local.y_limit
    set.v.v gt
    bf L7
    push.v local.y_limit
    pop.v.v self.y
    pushi 0
    push.v self.y_vel
    call.i abs 1
    sub.v.i
    pop.v.v self.y_vel
    push.b 1
    pop.v.b local.bounced
    b L6
L7:
L6:
    push.v self.y
    pushi 0
    set.i.v lt
    bf L9
    push.d 0.0
    pop.v.d self.y
    push.v self.y_vel
    call.i abs 1
    pop.v.v self.y_vel
    push.b 1
    pop.v.b local.bounced
    b L8
L9:
L8:
    push.v local.bounced
    ret.v
    exit.i
.constructor Bounce
    break isstaticok
    bt L10
    push.i Bounce_benchmark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.benchmark
    push.i Bounce_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L10:
    exit.i
.script Bounce_benchmark
    push.i Random
    call.i @@NewPFLObject@@ 1
    pop.v.v local.random
    push.d 100.0
    pop.v.d local.ball_count
    push.d 0.0
    pop.v.d local.bounces
    push.v local.ball_count
    call.i array_create 1
    pop.v.v local.balls
    push.d 0.0
    pop.v.d local.i
L11:
    push.v local.i
    push.v local.ball_count
    pushi 1
    sub.i.v
    set.v.v le
    bf L12
    push.v local.random
    push.i Ball
    call.i @@NewPFLObject@@ 2
    push.v local.i
    pop.v.v local.balls[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L11
L12:
    push.d 0.0
    pop.v.d local.i
L13:
    push.v local.i
    pushi 49
    set.i.v le
    bf L14
    push.d 0.0
    pop.v.d local.b
L15:
    push.v local.b
    push.v local.ball_count
    pushi 1
    sub.i.v
    set.v.v le
    bf L16
    push.v local.b
    push.v local.balls[]
    pop.v.v local.ball
    push.v local.ball
    dup.v 0
    push.v stacktop.bounce
    call.v 0
    bf L18
    push.v local.bounces
    pushi 1
    add.i.v
    pop.v.v local.bounces
    b L17
L18:
L17:
    push.v local.b
    pushi 1
    add.i.v
    pop.v.v local.b
    b L15
L16:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L13
L14:
    push.v local.bounces
    ret.v
    exit.i
.script Bounce_verify
.args 1
    push.v arg.argument0
    pushi 1331
    set.i.v eq
    ret.v
    exit.i
.script awfy_bounce
.args 1
    push.v arg.argument0
    push.i Bounce
    call.i @@NewPFLObject@@ 1
    call.i awfy_loop 2
    ret.v
    exit.i
