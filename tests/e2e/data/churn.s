; The soak's game: the allocation churn of a real game. Every frame the controller makes 24 pieces;
; each piece holds a text built from numbers, an array with a nested array, a struct holding an
; array and a text, a ds_map and a ds_list (with a struct and a text in them), and destroys itself
; on its first step, its Destroy event freeing its data structures. The texts of the controller's
; own variables and a global array are replaced every frame too. Every 1000 frames it prints the
; frame and the pieces alive ("churn frame 1000: 24 pieces").
.code soak_create
    push.d 0
    pop.v.d global.frames
    exit.i
.code soak_step
.local i
    push.v global.frames
    push.d 1
    add.d.v
    pop.v.v global.frames
    push.s "frame "
    push.v global.frames
    call.i string 1
    add.v.s
    pop.v.v self.caption
    push.v self.caption
    push.v global.frames
    call.i @@NewPFLArray@@ 2
    pop.v.v global.last
    push.d 0
    pop.v.d local.i
more:
    pushi 1
    pushi 0
    push.v local.i
    push.v local.i
    call.i instance_create_depth 4
    popz.v
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.v local.i
    push.d 24
    set.d.v lt
    bt more
    push.v global.frames
    push.d 1000
    mod.d.v
    push.d 0
    set.d.v eq
    bf quiet
    push.s "churn frame "
    push.v global.frames
    call.i string 1
    add.v.s
    push.s ": "
    add.s.v
    pushi 1
    call.i instance_number 1
    call.i string 1
    add.v.v
    push.s " pieces"
    add.s.v
    call.i show_debug_message 1
    popz.v
quiet:
    exit.i
.code piece_create
.local s
    push.s "piece "
    push.v global.frames
    call.i string 1
    add.v.s
    push.s "/"
    add.s.v
    push.v self.id
    call.i string 1
    add.v.v
    pop.v.v self.name
    push.v self.name
    push.d 2.5
    push.v global.frames
    push.d 7
    call.i @@NewPFLArray@@ 2
    call.i @@NewPFLArray@@ 3
    pop.v.v self.list
    call.i @@NewObject@@ 0
    pop.v.v local.s
    push.v self.list
    push.v local.s
    pop.v.v stacktop.items
    push.v self.name
    push.v local.s
    pop.v.v stacktop.label
    push.v local.s
    pop.v.v self.box
    call.i ds_map_create 0
    pop.v.v self.map
    push.v self.name
    push.s "name"
    push.v self.map
    call.i ds_map_add 3
    popz.v
    push.v self.box
    push.s "box"
    push.v self.map
    call.i ds_map_add 3
    popz.v
    call.i ds_list_create 0
    pop.v.v self.queue
    push.v self.box
    push.v self.queue
    call.i ds_list_add 2
    popz.v
    push.v self.name
    push.v self.queue
    call.i ds_list_add 2
    popz.v
    exit.i
.code piece_step
    call.i instance_destroy 0
    popz.v
    exit.i
.code piece_destroy
    push.v self.map
    call.i ds_map_destroy 1
    popz.v
    push.v self.queue
    call.i ds_list_destroy 1
    popz.v
    exit.i
