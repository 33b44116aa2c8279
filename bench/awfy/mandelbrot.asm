; Generated from mandelbrot.src by awfyc.py: edit the source and regenerate it.
.constructor Mandelbrot
    break isstaticok
    bt L1
    push.i Mandelbrot_mandelbrot
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.mandelbrot
    push.i Mandelbrot_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L1:
    exit.i
.script Mandelbrot_mandelbrot
.args 1
    push.d 0.0
    pop.v.d local.sum
    push.d 0.0
    pop.v.d local.byte_acc
    push.d 0.0
    pop.v.d local.bit_num
    push.d 0.0
    pop.v.d local.y
L2:
    push.v local.y
    push.v arg.argument0
    set.v.v lt
    bf L3
    push.d 2.0
    push.v local.y
    mul.v.d
    push.v arg.argument0
    div.v.v
    push.d 1.0
    sub.d.v
    pop.v.v local.ci
    push.d 0.0
    pop.v.d local.x
L4:
    push.v local.x
    push.v arg.argument0
    set.v.v lt
    bf L5
    push.d 0.0
    pop.v.d local.zrzr
    push.d 0.0
    pop.v.d local.zi
    push.d 0.0
    pop.v.d local.zizi
    push.d 2.0
    push.v local.x
    mul.v.d
    push.v arg.argument0
    div.v.v
    push.d 1.5
    sub.d.v
    pop.v.v local.cr
    push.d 0.0
    pop.v.d local.z
    push.b 1
    pop.v.b local.not_done
    push.d 0.0
    pop.v.d local.escape
L6:
    push.v local.not_done
    bf L7
    push.v local.z
    pushi 50
    set.i.v lt
    bf L7
    push.v local.zrzr
    push.v local.zizi
    sub.v.v
    push.v local.cr
    add.v.v
    pop.v.v local.zr
    push.d 2.0
    push.v local.zr
    mul.v.d
    push.v local.zi
    mul.v.v
    push.v local.ci
    add.v.v
    pop.v.v local.zi
    push.v local.zr
    push.v local.zr
    mul.v.v
    pop.v.v local.zrzr
    push.v local.zi
    push.v local.zi
    mul.v.v
    pop.v.v local.zizi
    push.v local.zrzr
    push.v local.zizi
    add.v.v
    push.d 4.0
    set.d.v gt
    bf L9
    push.b 0
    pop.v.b local.not_done
    push.d 1.0
    pop.v.d local.escape
    b L8
L9:
L8:
    push.v local.z
    pushi 1
    add.i.v
    pop.v.v local.z
    b L6
L7:
    push.v local.byte_acc
    pushi 1
    shl.i.v
    push.v local.escape
    add.v.v
    pop.v.v local.byte_acc
    push.v local.bit_num
    pushi 1
    add.i.v
    pop.v.v local.bit_num
    push.v local.bit_num
    pushi 8
    set.i.v eq
    bf L11
    push.v local.sum
    push.v local.byte_acc
    xor.v.v
    pop.v.v local.sum
    push.d 0.0
    pop.v.d local.byte_acc
    push.d 0.0
    pop.v.d local.bit_num
    b L10
L11:
    push.v local.x
    push.v arg.argument0
    pushi 1
    sub.i.v
    set.v.v eq
    bf L12
    push.v local.byte_acc
    pushi 8
    push.v local.bit_num
    sub.v.i
    shl.v.v
    pop.v.v local.byte_acc
    push.v local.sum
    push.v local.byte_acc
    xor.v.v
    pop.v.v local.sum
    push.d 0.0
    pop.v.d local.byte_acc
    push.d 0.0
    pop.v.d local.bit_num
    b L10
L12:
L10:
    push.v local.x
    pushi 1
    add.i.v
    pop.v.v local.x
    b L4
L5:
    push.v local.y
    pushi 1
    add.i.v
    pop.v.v local.y
    b L2
L3:
    push.v local.sum
    ret.v
    exit.i
.script Mandelbrot_verify
.args 2
    push.v arg.argument1
    pushi 500
    set.i.v eq
    bf L14
    push.v arg.argument0
    pushi 191
    set.i.v eq
    ret.v
    b L13
L14:
L13:
    push.v arg.argument1
    pushi 750
    set.i.v eq
    bf L16
    push.v arg.argument0
    pushi 50
    set.i.v eq
    ret.v
    b L15
L16:
L15:
    push.v arg.argument1
    pushi 1
    set.i.v eq
    bf L18
    push.v arg.argument0
    pushi 128
    set.i.v eq
    ret.v
    b L17
L18:
L17:
    push.b 0
    ret.v
    exit.i
.script awfy_mandelbrot
.args 1
    push.i Mandelbrot
    call.i @@NewPFLObject@@ 1
    pop.v.v local.bench
    push.v arg.argument0
    push.v arg.argument0
    push.v local.bench
    dup.v 0
    push.v stacktop.mandelbrot
    call.v 1
    push.v local.bench
    dup.v 0
    push.v stacktop.verify
    call.v 2
    ret.v
    exit.i
