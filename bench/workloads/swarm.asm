; Generated from swarm.src by awfyc.py: edit the source and regenerate it.
.code swarm_create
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
    pop.v.v self.seed
    push.v self.seed
    pushi 7
    mod.i.v
    pushi 3
    sub.i.v
    push.d 0.5
    add.d.v
    pop.v.v self.vx
    push.v self.seed
    pushi 7
    rem.i.v
    pushi 5
    mod.i.v
    pushi 2
    sub.i.v
    push.d 0.25
    add.d.v
    pop.v.v self.vy
    call.i ds_list_create 0
    pop.v.v self.trail
    push.s ""
    pop.v.s self.label
    push.d 0.0
    pop.v.d self.near
    push.d 0.0
    pop.v.d self.tick
    exit.i
.code swarm_step
    push.v self.tick
    pushi 1
    add.i.v
    pop.v.v self.tick
    push.v self.x
    push.v self.vx
    add.v.v
    pop.v.v self.x
    push.v self.y
    push.v self.vy
    add.v.v
    pop.v.v self.y
    push.v self.x
    pushi 0
    set.i.v lt
    bt L3
    push.v self.x
    pushi 1280
    set.i.v gt
    bf L2
L3:
    pushi 0
    push.v self.vx
    sub.v.i
    pop.v.v self.vx
    b L1
L2:
L1:
    push.v self.y
    pushi 0
    set.i.v lt
    bt L6
    push.v self.y
    pushi 720
    set.i.v gt
    bf L5
L6:
    pushi 0
    push.v self.vy
    sub.v.i
    pop.v.v self.vy
    b L4
L5:
L4:
    push.v self.x
    push.v self.trail
    call.i ds_list_add 2
    popz.v
    push.v self.trail
    call.i ds_list_size 1
    pushi 16
    set.i.v gt
    bf L8
    push.d 0.0
    push.v self.trail
    call.i ds_list_delete 2
    popz.v
    b L7
L8:
L7:
    push.v self.seed
    push.v self.tick
    add.v.v
    pushi 20
    mod.i.v
    pushi 0
    set.i.v eq
    bf L10
    push.d 0.0
    push.v self.y
    push.v self.x
    call.i instance_nearest 3
    pop.v.v self.near
    b L9
L10:
L9:
    push.s "mover "
    push.v self.seed
    call.i string 1
    add.v.s
    push.s " at "
    add.s.v
    push.v self.x
    call.i floor 1
    call.i string 1
    add.v.v
    push.s ","
    add.s.v
    push.v self.y
    call.i floor 1
    call.i string 1
    add.v.v
    pop.v.v self.label
    exit.i
.code swarm_destroy
    push.v self.trail
    call.i ds_list_destroy 1
    popz.v
    exit.i
