; Generated from brains.src by awfyc.py: edit the source and regenerate it.
.constructor Vec2
.args 2
    break isstaticok
    bt L1
    push.i Vec2_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add
    push.i Vec2_sub
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.sub
    push.i Vec2_scale
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.scale
    push.i Vec2_length
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.length
    break setstatic
L1:
    push.v arg.argument0
    pop.v.v self.x
    push.v arg.argument1
    pop.v.v self.y
    exit.i
.script Vec2_add
.args 1
    push.v self.y
    push.v arg.argument0
    push.v stacktop.y
    add.v.v
    push.v self.x
    push.v arg.argument0
    push.v stacktop.x
    add.v.v
    push.i Vec2
    call.i @@NewPFLObject@@ 3
    ret.v
    exit.i
.script Vec2_sub
.args 1
    push.v self.y
    push.v arg.argument0
    push.v stacktop.y
    sub.v.v
    push.v self.x
    push.v arg.argument0
    push.v stacktop.x
    sub.v.v
    push.i Vec2
    call.i @@NewPFLObject@@ 3
    ret.v
    exit.i
.script Vec2_scale
.args 1
    push.v self.y
    push.v arg.argument0
    mul.v.v
    push.v self.x
    push.v arg.argument0
    mul.v.v
    push.i Vec2
    call.i @@NewPFLObject@@ 3
    ret.v
    exit.i
.script Vec2_length
    push.v self.x
    push.v self.x
    mul.v.v
    push.v self.y
    push.v self.y
    mul.v.v
    add.v.v
    call.i sqrt 1
    ret.v
    exit.i
.constructor Brain
.args 1
    break isstaticok
    bt L2
    push.i Brain_think
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.think
    break setstatic
L2:
    push.d 0.0
    pop.v.d self.state
    push.v arg.argument0
    pushi 30
    mod.i.v
    pop.v.v self.timer
    push.v arg.argument0
    pushi 7
    mul.i.v
    pushi 480
    mod.i.v
    push.v arg.argument0
    pushi 640
    mod.i.v
    push.i Vec2
    call.i @@NewPFLObject@@ 3
    pop.v.v self.pos
    push.d 0.0
    push.d 1.0
    push.i Vec2
    call.i @@NewPFLObject@@ 3
    pop.v.v self.vel
    push.d 4.0
    call.i array_create 1
    pop.v.v self.waypoints
    push.d 0.0
    pop.v.d local.i
L3:
    push.v local.i
    pushi 3
    set.i.v le
    bf L4
    push.v arg.argument0
    push.v local.i
    pushi 5
    add.i.v
    mul.v.v
    pushi 480
    mod.i.v
    push.v arg.argument0
    push.v local.i
    pushi 3
    add.i.v
    mul.v.v
    pushi 640
    mod.i.v
    push.i Vec2
    call.i @@NewPFLObject@@ 3
    push.v local.i
    pop.v.v self.waypoints[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L3
L4:
    push.d 0.0
    pop.v.d self.next
    exit.i
.script Brain_think
    push.v self.timer
    pushi 1
    sub.i.v
    pop.v.v self.timer
    push.v self.state
    pushi 0
    set.i.v eq
    bf L6
    push.v self.pos
    push.v self.next
    push.v self.waypoints[]
    dup.v 0
    push.v stacktop.sub
    call.v 1
    pop.v.v local.to
    push.v local.to
    dup.v 0
    push.v stacktop.length
    call.v 0
    pop.v.v local.d
    push.v local.d
    pushi 4
    set.i.v lt
    bf L8
    push.v self.next
    pushi 1
    add.i.v
    pushi 4
    mod.i.v
    pop.v.v self.next
    push.v self.next
    pushi 0
    set.i.v eq
    bf L10
    push.d 2.0
    pop.v.d self.state
    push.d 20.0
    pop.v.d self.timer
    b L9
L10:
L9:
    b L7
L8:
    pushi 2
    push.v local.d
    div.v.i
    push.v local.to
    dup.v 0
    push.v stacktop.scale
    call.v 1
    pop.v.v self.vel
L7:
    b L5
L6:
    push.v self.state
    pushi 2
    set.i.v eq
    bf L11
    push.d 0.5
    push.v self.vel
    dup.v 0
    push.v stacktop.scale
    call.v 1
    pop.v.v self.vel
    push.v self.timer
    pushi 0
    set.i.v le
    bf L13
    push.d 0.0
    pop.v.d self.state
    b L12
L13:
L12:
    b L5
L11:
L5:
    push.v self.vel
    push.v self.pos
    dup.v 0
    push.v stacktop.add
    call.v 1
    pop.v.v self.pos
    push.v self.pos
    ret.v
    exit.i
.code brain_create
    push.v self.x
    pushi 16
    div.i.v
    call.i floor 1
    push.v self.y
    pushi 16
    div.i.v
    call.i floor 1
    pushi 80
    mul.i.v
    add.v.v
    push.d 100000.0
    add.d.v
    push.i Brain
    call.i @@NewPFLObject@@ 2
    pop.v.v self.brain
    exit.i
.code brain_step
    push.v self.brain
    dup.v 0
    push.v stacktop.think
    call.v 0
    pop.v.v local.p
    push.v local.p
    push.v stacktop.x
    pop.v.v self.x
    push.v local.p
    push.v stacktop.y
    pop.v.v self.y
    exit.i
