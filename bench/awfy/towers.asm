; Generated from towers.src by awfyc.py: edit the source and regenerate it.
.constructor TowersDisk
.args 1
    break isstaticok
    bt L1
    break setstatic
L1:
    push.v arg.argument0
    pop.v.v self.size
    push.u
    pop.v.v self.next
    exit.i
.constructor Towers
    break isstaticok
    bt L2
    push.i Towers_benchmark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.benchmark
    push.i Towers_push_disk
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.push_disk
    push.i Towers_pop_disk_from
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.pop_disk_from
    push.i Towers_move_top_disk
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.move_top_disk
    push.i Towers_build_tower_at
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_tower_at
    push.i Towers_move_disks
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.move_disks
    push.i Towers_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L2:
    push.u
    pop.v.v self.piles
    push.d 0.0
    pop.v.d self.moves_done
    exit.i
.script Towers_benchmark
    push.u
    push.d 3.0
    call.i array_create 2
    pop.v.v self.piles
    push.d 13.0
    push.d 0.0
    call.i @@This@@ 0
    push.v self.build_tower_at
    call.v 2
    popz.v
    push.d 0.0
    pop.v.d self.moves_done
    push.d 1.0
    push.d 0.0
    push.d 13.0
    call.i @@This@@ 0
    push.v self.move_disks
    call.v 3
    popz.v
    push.v self.moves_done
    ret.v
    exit.i
.script Towers_push_disk
.args 2
    push.v arg.argument1
    push.v self.piles[]
    pop.v.v local.top
    push.v local.top
    push.u
    set.u.v ne
    bf L4
    push.v arg.argument0
    push.v stacktop.size
    push.v local.top
    push.v stacktop.size
    set.v.v ge
    bf L4
    push.s "Cannot put a big disk on a smaller one"
    call.i @@throw@@ 1
    popz.v
    b L3
L4:
L3:
    push.v local.top
    push.v arg.argument0
    pop.v.v stacktop.next
    push.v arg.argument0
    push.v arg.argument1
    pop.v.v self.piles[]
    exit.i
.script Towers_pop_disk_from
.args 1
    push.v arg.argument0
    push.v self.piles[]
    pop.v.v local.top
    push.v local.top
    push.u
    set.u.v eq
    bf L6
    push.s "Attempting to remove a disk from an empty pile"
    call.i @@throw@@ 1
    popz.v
    b L5
L6:
L5:
    push.v local.top
    push.v stacktop.next
    push.v arg.argument0
    pop.v.v self.piles[]
    push.u
    push.v local.top
    pop.v.v stacktop.next
    push.v local.top
    ret.v
    exit.i
.script Towers_move_top_disk
.args 2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.pop_disk_from
    call.v 1
    call.i @@This@@ 0
    push.v self.push_disk
    call.v 2
    popz.v
    push.v self.moves_done
    pushi 1
    add.i.v
    pop.v.v self.moves_done
    exit.i
.script Towers_build_tower_at
.args 2
    push.v arg.argument1
    pop.v.v local.i
L7:
    push.v local.i
    pushi 0
    set.i.v ge
    bf L8
    push.v arg.argument0
    push.v local.i
    push.i TowersDisk
    call.i @@NewPFLObject@@ 2
    call.i @@This@@ 0
    push.v self.push_disk
    call.v 2
    popz.v
    push.v local.i
    pushi -1
    add.i.v
    pop.v.v local.i
    b L7
L8:
    exit.i
.script Towers_move_disks
.args 3
    push.v arg.argument0
    pushi 1
    set.i.v eq
    bf L10
    push.v arg.argument2
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.move_top_disk
    call.v 2
    popz.v
    b L9
L10:
    pushi 3
    push.v arg.argument1
    sub.v.i
    push.v arg.argument2
    sub.v.v
    pop.v.v local.other_pile
    push.v local.other_pile
    push.v arg.argument1
    push.v arg.argument0
    pushi 1
    sub.i.v
    call.i @@This@@ 0
    push.v self.move_disks
    call.v 3
    popz.v
    push.v arg.argument2
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.move_top_disk
    call.v 2
    popz.v
    push.v arg.argument2
    push.v local.other_pile
    push.v arg.argument0
    pushi 1
    sub.i.v
    call.i @@This@@ 0
    push.v self.move_disks
    call.v 3
    popz.v
L9:
    exit.i
.script Towers_verify
.args 1
    push.v arg.argument0
    pushi 8191
    set.i.v eq
    ret.v
    exit.i
.script awfy_towers
.args 1
    push.v arg.argument0
    push.i Towers
    call.i @@NewPFLObject@@ 1
    call.i awfy_loop 2
    ret.v
    exit.i
