; Generated from list.src by awfyc.py: edit the source and regenerate it.
.constructor Element
.args 1
    break isstaticok
    bt L1
    push.i Element_length
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.length
    break setstatic
L1:
    push.v arg.argument0
    pop.v.v self.val
    push.u
    pop.v.v self.next
    exit.i
.script Element_length
    push.v self.next
    push.u
    set.u.v eq
    bf L3
    push.d 1.0
    ret.v
    b L2
L3:
L2:
    pushi 1
    push.v self.next
    dup.v 0
    push.v stacktop.length
    call.v 0
    add.v.i
    ret.v
    exit.i
.constructor List
    break isstaticok
    bt L4
    push.i List_benchmark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.benchmark
    push.i List_make_list
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.make_list
    push.i List_is_shorter_than
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_shorter_than
    push.i List_tail
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.tail
    push.i List_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L4:
    exit.i
.script List_benchmark
    push.d 6.0
    call.i @@This@@ 0
    push.v self.make_list
    call.v 1
    push.d 10.0
    call.i @@This@@ 0
    push.v self.make_list
    call.v 1
    push.d 15.0
    call.i @@This@@ 0
    push.v self.make_list
    call.v 1
    call.i @@This@@ 0
    push.v self.tail
    call.v 3
    pop.v.v local.result
    push.v local.result
    dup.v 0
    push.v stacktop.length
    call.v 0
    ret.v
    exit.i
.script List_make_list
.args 1
    push.v arg.argument0
    pushi 0
    set.i.v eq
    bf L6
    push.u
    ret.v
    b L5
L6:
L5:
    push.v arg.argument0
    push.i Element
    call.i @@NewPFLObject@@ 2
    pop.v.v local.e
    push.v arg.argument0
    pushi 1
    sub.i.v
    call.i @@This@@ 0
    push.v self.make_list
    call.v 1
    push.v local.e
    pop.v.v stacktop.next
    push.v local.e
    ret.v
    exit.i
.script List_is_shorter_than
.args 2
    push.v arg.argument0
    pop.v.v local.x_tail
    push.v arg.argument1
    pop.v.v local.y_tail
L7:
    push.v local.y_tail
    push.u
    set.u.v ne
    bf L8
    push.v local.x_tail
    push.u
    set.u.v eq
    bf L10
    push.b 1
    ret.v
    b L9
L10:
L9:
    push.v local.x_tail
    push.v stacktop.next
    pop.v.v local.x_tail
    push.v local.y_tail
    push.v stacktop.next
    pop.v.v local.y_tail
    b L7
L8:
    push.b 0
    ret.v
    exit.i
.script List_tail
.args 3
    push.v arg.argument0
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.is_shorter_than
    call.v 2
    bf L12
    push.v arg.argument1
    push.v arg.argument0
    push.v arg.argument2
    push.v stacktop.next
    call.i @@This@@ 0
    push.v self.tail
    call.v 3
    push.v arg.argument0
    push.v arg.argument2
    push.v arg.argument1
    push.v stacktop.next
    call.i @@This@@ 0
    push.v self.tail
    call.v 3
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    push.v stacktop.next
    call.i @@This@@ 0
    push.v self.tail
    call.v 3
    call.i @@This@@ 0
    push.v self.tail
    call.v 3
    ret.v
    b L11
L12:
L11:
    push.v arg.argument2
    ret.v
    exit.i
.script List_verify
.args 1
    push.v arg.argument0
    pushi 10
    set.i.v eq
    ret.v
    exit.i
.script awfy_list
.args 1
    push.v arg.argument0
    push.i List
    call.i @@NewPFLObject@@ 1
    call.i awfy_loop 2
    ret.v
    exit.i
