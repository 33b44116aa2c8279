; Generated from nbody.src by awfyc.py: edit the source and regenerate it.
.constructor Body
.args 7
    break isstaticok
    bt L1
    push.i Body_offset_momentum
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.offset_momentum
    break setstatic
L1:
    push.d 3.141592653589793
    pop.v.d local.pi
    pushi 4
    push.v local.pi
    mul.v.i
    push.v local.pi
    mul.v.v
    pop.v.v local.solar_mass
    push.d 365.24
    pop.v.d local.days_per_year
    push.v arg.argument0
    pop.v.v self.x
    push.v arg.argument1
    pop.v.v self.y
    push.v arg.argument2
    pop.v.v self.z
    push.v arg.argument3
    push.v local.days_per_year
    mul.v.v
    pop.v.v self.vx
    push.v arg.argument4
    push.v local.days_per_year
    mul.v.v
    pop.v.v self.vy
    push.v arg.argument5
    push.v local.days_per_year
    mul.v.v
    pop.v.v self.vz
    push.v arg.argument6
    push.v local.solar_mass
    mul.v.v
    pop.v.v self.mass
    exit.i
.script Body_offset_momentum
.args 3
    push.d 3.141592653589793
    pop.v.d local.pi
    pushi 4
    push.v local.pi
    mul.v.i
    push.v local.pi
    mul.v.v
    pop.v.v local.solar_mass
    push.d 0.0
    push.v arg.argument0
    push.v local.solar_mass
    div.v.v
    sub.v.d
    pop.v.v self.vx
    push.d 0.0
    push.v arg.argument1
    push.v local.solar_mass
    div.v.v
    sub.v.d
    pop.v.v self.vy
    push.d 0.0
    push.v arg.argument2
    push.v local.solar_mass
    div.v.v
    sub.v.d
    pop.v.v self.vz
    exit.i
.constructor NBodySystem
    break isstaticok
    bt L2
    push.i NBodySystem_create_bodies
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.create_bodies
    push.i NBodySystem_advance
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.advance
    push.i NBodySystem_energy
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.energy
    break setstatic
L2:
    call.i @@This@@ 0
    push.v self.create_bodies
    call.v 0
    pop.v.v self.bodies
    exit.i
.script NBodySystem_create_bodies
    push.d 5.0
    call.i array_create 1
    pop.v.v local.bodies
    push.d 1.0
    push.d 0.0
    push.d 0.0
    push.d 0.0
    push.d 0.0
    push.d 0.0
    push.d 0.0
    push.i Body
    call.i @@NewPFLObject@@ 8
    push.d 0.0
    pop.v.v local.bodies[]
    push.d 0.0009547919384243266
    push.d -6.90460016972063e-05
    push.d 0.007699011184197404
    push.d 0.001660076642744037
    push.d -0.10362204447112311
    push.d -1.1603200440274284
    push.d 4.841431442464721
    push.i Body
    call.i @@NewPFLObject@@ 8
    push.d 1.0
    pop.v.v local.bodies[]
    push.d 0.0002858859806661308
    push.d 2.3041729757376393e-05
    push.d 0.004998528012349172
    push.d -0.002767425107268624
    push.d -0.4035234171143214
    push.d 4.124798564124305
    push.d 8.34336671824458
    push.i Body
    call.i @@NewPFLObject@@ 8
    push.d 2.0
    pop.v.v local.bodies[]
    push.d 4.366244043351563e-05
    push.d -2.9658956854023756e-05
    push.d 0.0023784717395948095
    push.d 0.002964601375647616
    push.d -0.22330757889265573
    push.d -15.111151401698631
    push.d 12.894369562139131
    push.i Body
    call.i @@NewPFLObject@@ 8
    push.d 3.0
    pop.v.v local.bodies[]
    push.d 5.1513890204661145e-05
    push.d -9.515922545197159e-05
    push.d 0.001628241700382423
    push.d 0.0026806777249038932
    push.d 0.17925877295037118
    push.d -25.919314609987964
    push.d 15.379697114850917
    push.i Body
    call.i @@NewPFLObject@@ 8
    push.d 4.0
    pop.v.v local.bodies[]
    push.d 0.0
    pop.v.d local.px
    push.d 0.0
    pop.v.d local.py
    push.d 0.0
    pop.v.d local.pz
    push.d 0.0
    pop.v.d local.i
L3:
    push.v local.i
    push.v local.bodies
    call.i array_length 1
    pushi 1
    sub.i.v
    set.v.v le
    bf L4
    push.v local.i
    push.v local.bodies[]
    pop.v.v local.b
    push.v local.px
    push.v local.b
    push.v stacktop.vx
    push.v local.b
    push.v stacktop.mass
    mul.v.v
    add.v.v
    pop.v.v local.px
    push.v local.py
    push.v local.b
    push.v stacktop.vy
    push.v local.b
    push.v stacktop.mass
    mul.v.v
    add.v.v
    pop.v.v local.py
    push.v local.pz
    push.v local.b
    push.v stacktop.vz
    push.v local.b
    push.v stacktop.mass
    mul.v.v
    add.v.v
    pop.v.v local.pz
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L3
L4:
    push.v local.pz
    push.v local.py
    push.v local.px
    push.d 0.0
    push.v local.bodies[]
    dup.v 0
    push.v stacktop.offset_momentum
    call.v 3
    popz.v
    push.v local.bodies
    ret.v
    exit.i
.script NBodySystem_advance
.args 1
    push.v self.bodies
    pop.v.v local.bodies
    push.v local.bodies
    call.i array_length 1
    pop.v.v local.n
    push.d 0.0
    pop.v.d local.i
L5:
    push.v local.i
    push.v local.n
    pushi 1
    sub.i.v
    set.v.v le
    bf L6
    push.v local.i
    push.v local.bodies[]
    pop.v.v local.i_body
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.j
L7:
    push.v local.j
    push.v local.n
    pushi 1
    sub.i.v
    set.v.v le
    bf L8
    push.v local.j
    push.v local.bodies[]
    pop.v.v local.j_body
    push.v local.i_body
    push.v stacktop.x
    push.v local.j_body
    push.v stacktop.x
    sub.v.v
    pop.v.v local.dx
    push.v local.i_body
    push.v stacktop.y
    push.v local.j_body
    push.v stacktop.y
    sub.v.v
    pop.v.v local.dy
    push.v local.i_body
    push.v stacktop.z
    push.v local.j_body
    push.v stacktop.z
    sub.v.v
    pop.v.v local.dz
    push.v local.dx
    push.v local.dx
    mul.v.v
    push.v local.dy
    push.v local.dy
    mul.v.v
    add.v.v
    push.v local.dz
    push.v local.dz
    mul.v.v
    add.v.v
    pop.v.v local.d_squared
    push.v local.d_squared
    call.i sqrt 1
    pop.v.v local.distance
    push.v arg.argument0
    push.v local.d_squared
    push.v local.distance
    mul.v.v
    div.v.v
    pop.v.v local.mag
    push.v local.i_body
    push.v stacktop.vx
    push.v local.dx
    push.v local.j_body
    push.v stacktop.mass
    mul.v.v
    push.v local.mag
    mul.v.v
    sub.v.v
    push.v local.i_body
    pop.v.v stacktop.vx
    push.v local.i_body
    push.v stacktop.vy
    push.v local.dy
    push.v local.j_body
    push.v stacktop.mass
    mul.v.v
    push.v local.mag
    mul.v.v
    sub.v.v
    push.v local.i_body
    pop.v.v stacktop.vy
    push.v local.i_body
    push.v stacktop.vz
    push.v local.dz
    push.v local.j_body
    push.v stacktop.mass
    mul.v.v
    push.v local.mag
    mul.v.v
    sub.v.v
    push.v local.i_body
    pop.v.v stacktop.vz
    push.v local.j_body
    push.v stacktop.vx
    push.v local.dx
    push.v local.i_body
    push.v stacktop.mass
    mul.v.v
    push.v local.mag
    mul.v.v
    add.v.v
    push.v local.j_body
    pop.v.v stacktop.vx
    push.v local.j_body
    push.v stacktop.vy
    push.v local.dy
    push.v local.i_body
    push.v stacktop.mass
    mul.v.v
    push.v local.mag
    mul.v.v
    add.v.v
    push.v local.j_body
    pop.v.v stacktop.vy
    push.v local.j_body
    push.v stacktop.vz
    push.v local.dz
    push.v local.i_body
    push.v stacktop.mass
    mul.v.v
    push.v local.mag
    mul.v.v
    add.v.v
    push.v local.j_body
    pop.v.v stacktop.vz
    push.v local.j
    pushi 1
    add.i.v
    pop.v.v local.j
    b L7
L8:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L5
L6:
    push.d 0.0
    pop.v.d local.i
L9:
    push.v local.i
    push.v local.n
    pushi 1
    sub.i.v
    set.v.v le
    bf L10
    push.v local.i
    push.v local.bodies[]
    pop.v.v local.body
    push.v local.body
    push.v stacktop.x
    push.v arg.argument0
    push.v local.body
    push.v stacktop.vx
    mul.v.v
    add.v.v
    push.v local.body
    pop.v.v stacktop.x
    push.v local.body
    push.v stacktop.y
    push.v arg.argument0
    push.v local.body
    push.v stacktop.vy
    mul.v.v
    add.v.v
    push.v local.body
    pop.v.v stacktop.y
    push.v local.body
    push.v stacktop.z
    push.v arg.argument0
    push.v local.body
    push.v stacktop.vz
    mul.v.v
    add.v.v
    push.v local.body
    pop.v.v stacktop.z
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L9
L10:
    exit.i
.script NBodySystem_energy
    push.d 0.0
    pop.v.d local.e
    push.v self.bodies
    pop.v.v local.bodies
    push.v local.bodies
    call.i array_length 1
    pop.v.v local.n
    push.d 0.0
    pop.v.d local.i
L11:
    push.v local.i
    push.v local.n
    pushi 1
    sub.i.v
    set.v.v le
    bf L12
    push.v local.i
    push.v local.bodies[]
    pop.v.v local.i_body
    push.v local.e
    push.d 0.5
    push.v local.i_body
    push.v stacktop.mass
    mul.v.d
    push.v local.i_body
    push.v stacktop.vx
    push.v local.i_body
    push.v stacktop.vx
    mul.v.v
    push.v local.i_body
    push.v stacktop.vy
    push.v local.i_body
    push.v stacktop.vy
    mul.v.v
    add.v.v
    push.v local.i_body
    push.v stacktop.vz
    push.v local.i_body
    push.v stacktop.vz
    mul.v.v
    add.v.v
    mul.v.v
    add.v.v
    pop.v.v local.e
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.j
L13:
    push.v local.j
    push.v local.n
    pushi 1
    sub.i.v
    set.v.v le
    bf L14
    push.v local.j
    push.v local.bodies[]
    pop.v.v local.j_body
    push.v local.i_body
    push.v stacktop.x
    push.v local.j_body
    push.v stacktop.x
    sub.v.v
    pop.v.v local.dx
    push.v local.i_body
    push.v stacktop.y
    push.v local.j_body
    push.v stacktop.y
    sub.v.v
    pop.v.v local.dy
    push.v local.i_body
    push.v stacktop.z
    push.v local.j_body
    push.v stacktop.z
    sub.v.v
    pop.v.v local.dz
    push.v local.dx
    push.v local.dx
    mul.v.v
    push.v local.dy
    push.v local.dy
    mul.v.v
    add.v.v
    push.v local.dz
    push.v local.dz
    mul.v.v
    add.v.v
    call.i sqrt 1
    pop.v.v local.distance
    push.v local.e
    push.v local.i_body
    push.v stacktop.mass
    push.v local.j_body
    push.v stacktop.mass
    mul.v.v
    push.v local.distance
    div.v.v
    sub.v.v
    pop.v.v local.e
    push.v local.j
    pushi 1
    add.i.v
    pop.v.v local.j
    b L13
L14:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L11
L12:
    push.v local.e
    ret.v
    exit.i
.script awfy_nbody
.args 1
    push.i NBodySystem
    call.i @@NewPFLObject@@ 1
    pop.v.v local.system
    push.d 1.0
    pop.v.d local.i
L15:
    push.v local.i
    push.v arg.argument0
    set.v.v le
    bf L16
    push.d 0.01
    push.v local.system
    dup.v 0
    push.v stacktop.advance
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L15
L16:
    push.v local.system
    dup.v 0
    push.v stacktop.energy
    call.v 0
    pop.v.v local.e
    push.v arg.argument0
    push.d 250000.0
    set.d.v eq
    bf L18
    push.v local.e
    push.d -0.1690859889909308
    set.d.v eq
    ret.v
    b L17
L18:
L17:
    push.v arg.argument0
    pushi 1
    set.i.v eq
    bf L20
    push.v local.e
    push.d -0.16907495402506745
    set.d.v eq
    ret.v
    b L19
L20:
L19:
    push.b 0
    ret.v
    exit.i
