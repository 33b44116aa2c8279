; Generated from cd.src by awfyc.py: edit the source and regenerate it.
.script compare_numbers
.args 2
    push.v arg.argument0
    push.v arg.argument1
    set.v.v eq
    bf L2
    push.d 0.0
    ret.v
    b L1
L2:
L1:
    push.v arg.argument0
    push.v arg.argument1
    set.v.v lt
    bf L4
    push.d -1.0
    ret.v
    b L3
L4:
L3:
    push.v arg.argument0
    push.v arg.argument1
    set.v.v gt
    bf L6
    push.d 1.0
    ret.v
    b L5
L6:
L5:
    push.v arg.argument0
    push.v arg.argument0
    set.v.v eq
    bf L8
    push.d 1.0
    ret.v
    b L7
L8:
L7:
    push.d -1.0
    ret.v
    exit.i
.constructor Vector2D
.args 2
    break isstaticok
    bt L9
    push.i Vector2D_plus
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.plus
    push.i Vector2D_minus
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.minus
    push.i Vector2D_compare_to
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.compare_to
    break setstatic
L9:
    push.v arg.argument0
    pop.v.v self.x
    push.v arg.argument1
    pop.v.v self.y
    exit.i
.script Vector2D_plus
.args 1
    push.v self.y
    push.v arg.argument0
    push.v stacktop.y
    add.v.v
    push.v self.x
    push.v arg.argument0
    push.v stacktop.x
    add.v.v
    push.i Vector2D
    call.i @@NewPFLObject@@ 3
    ret.v
    exit.i
.script Vector2D_minus
.args 1
    push.v self.y
    push.v arg.argument0
    push.v stacktop.y
    sub.v.v
    push.v self.x
    push.v arg.argument0
    push.v stacktop.x
    sub.v.v
    push.i Vector2D
    call.i @@NewPFLObject@@ 3
    ret.v
    exit.i
.script Vector2D_compare_to
.args 1
    push.v arg.argument0
    push.v stacktop.x
    push.v self.x
    call.i compare_numbers 2
    pop.v.v local.result
    push.v local.result
    pushi 0
    set.i.v ne
    bf L11
    push.v local.result
    ret.v
    b L10
L11:
L10:
    push.v arg.argument0
    push.v stacktop.y
    push.v self.y
    call.i compare_numbers 2
    ret.v
    exit.i
.constructor Vector3D
.args 3
    break isstaticok
    bt L12
    push.i Vector3D_plus
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.plus
    push.i Vector3D_minus
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.minus
    push.i Vector3D_dot
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.dot
    push.i Vector3D_squared_magnitude
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.squared_magnitude
    push.i Vector3D_magnitude
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.magnitude
    push.i Vector3D_times
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.times
    break setstatic
L12:
    push.v arg.argument0
    pop.v.v self.x
    push.v arg.argument1
    pop.v.v self.y
    push.v arg.argument2
    pop.v.v self.z
    exit.i
.script Vector3D_plus
.args 1
    push.v self.z
    push.v arg.argument0
    push.v stacktop.z
    add.v.v
    push.v self.y
    push.v arg.argument0
    push.v stacktop.y
    add.v.v
    push.v self.x
    push.v arg.argument0
    push.v stacktop.x
    add.v.v
    push.i Vector3D
    call.i @@NewPFLObject@@ 4
    ret.v
    exit.i
.script Vector3D_minus
.args 1
    push.v self.z
    push.v arg.argument0
    push.v stacktop.z
    sub.v.v
    push.v self.y
    push.v arg.argument0
    push.v stacktop.y
    sub.v.v
    push.v self.x
    push.v arg.argument0
    push.v stacktop.x
    sub.v.v
    push.i Vector3D
    call.i @@NewPFLObject@@ 4
    ret.v
    exit.i
.script Vector3D_dot
.args 1
    push.v self.x
    push.v arg.argument0
    push.v stacktop.x
    mul.v.v
    push.v self.y
    push.v arg.argument0
    push.v stacktop.y
    mul.v.v
    add.v.v
    push.v self.z
    push.v arg.argument0
    push.v stacktop.z
    mul.v.v
    add.v.v
    ret.v
    exit.i
.script Vector3D_squared_magnitude
    call.i @@This@@ 0
    call.i @@This@@ 0
    push.v self.dot
    call.v 1
    ret.v
    exit.i
.script Vector3D_magnitude
    call.i @@This@@ 0
    push.v self.squared_magnitude
    call.v 0
    call.i sqrt 1
    ret.v
    exit.i
.script Vector3D_times
.args 1
    push.v self.z
    push.v arg.argument0
    mul.v.v
    push.v self.y
    push.v arg.argument0
    mul.v.v
    push.v self.x
    push.v arg.argument0
    mul.v.v
    push.i Vector3D
    call.i @@NewPFLObject@@ 4
    ret.v
    exit.i
.script tree_minimum
.args 1
    push.v arg.argument0
    pop.v.v local.current
L13:
    push.v local.current
    push.v stacktop.left
    push.u
    set.u.v ne
    bf L14
    push.v local.current
    push.v stacktop.left
    pop.v.v local.current
    b L13
L14:
    push.v local.current
    ret.v
    exit.i
.constructor RbtNode
.args 2
    break isstaticok
    bt L15
    push.i RbtNode_successor
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.successor
    break setstatic
L15:
    push.v arg.argument0
    pop.v.v self.key
    push.v arg.argument1
    pop.v.v self.value
    push.u
    pop.v.v self.left
    push.u
    pop.v.v self.right
    push.u
    pop.v.v self.parent
    push.d 1.0
    pop.v.d self.color
    exit.i
.script RbtNode_successor
    call.i @@This@@ 0
    pop.v.v local.x
    push.v local.x
    push.v stacktop.right
    push.u
    set.u.v ne
    bf L17
    push.v local.x
    push.v stacktop.right
    call.i tree_minimum 1
    ret.v
    b L16
L17:
L16:
    push.v local.x
    push.v stacktop.parent
    pop.v.v local.y
L18:
    push.v local.y
    push.u
    set.u.v ne
    bf L19
    push.v local.x
    push.v local.y
    push.v stacktop.right
    set.v.v eq
    bf L19
    push.v local.y
    pop.v.v local.x
    push.v local.y
    push.v stacktop.parent
    pop.v.v local.y
    b L18
L19:
    push.v local.y
    ret.v
    exit.i
.constructor InsertResult
.args 3
    break isstaticok
    bt L20
    break setstatic
L20:
    push.v arg.argument0
    pop.v.v self.is_new_entry
    push.v arg.argument1
    pop.v.v self.new_node
    push.v arg.argument2
    pop.v.v self.old_value
    exit.i
.constructor RedBlackTree
    break isstaticok
    bt L21
    push.i RedBlackTree_put
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.put
    push.i RedBlackTree_remove
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove
    push.i RedBlackTree_get
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.get
    push.i RedBlackTree_find_node
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.find_node
    push.i RedBlackTree_tree_insert
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.tree_insert
    push.i RedBlackTree_left_rotate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.left_rotate
    push.i RedBlackTree_right_rotate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.right_rotate
    push.i RedBlackTree_remove_fixup
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_fixup
    break setstatic
L21:
    push.u
    pop.v.v self.root
    exit.i
.script RedBlackTree_put
.args 2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.tree_insert
    call.v 2
    pop.v.v local.insertion
    push.v local.insertion
    push.v stacktop.is_new_entry
    bt L23
    push.v local.insertion
    push.v stacktop.old_value
    ret.v
    b L22
L23:
L22:
    push.v local.insertion
    push.v stacktop.new_node
    pop.v.v local.x
L24:
    push.v local.x
    push.v self.root
    set.v.v ne
    bf L25
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.color
    pushi 1
    set.i.v eq
    bf L25
    push.v local.x
    push.v stacktop.parent
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    push.v stacktop.left
    set.v.v eq
    bf L27
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    push.v stacktop.right
    pop.v.v local.y
    push.v local.y
    push.u
    set.u.v ne
    bf L29
    push.v local.y
    push.v stacktop.color
    pushi 1
    set.i.v eq
    bf L29
    push.d 2.0
    push.v local.x
    push.v stacktop.parent
    pop.v.d stacktop.color
    push.d 2.0
    push.v local.y
    pop.v.d stacktop.color
    push.d 1.0
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    pop.v.d stacktop.color
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    pop.v.v local.x
    b L28
L29:
    push.v local.x
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.right
    set.v.v eq
    bf L31
    push.v local.x
    push.v stacktop.parent
    pop.v.v local.x
    push.v local.x
    call.i @@This@@ 0
    push.v self.left_rotate
    call.v 1
    popz.v
    b L30
L31:
L30:
    push.d 2.0
    push.v local.x
    push.v stacktop.parent
    pop.v.d stacktop.color
    push.d 1.0
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    pop.v.d stacktop.color
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    call.i @@This@@ 0
    push.v self.right_rotate
    call.v 1
    popz.v
L28:
    b L26
L27:
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    push.v stacktop.left
    pop.v.v local.y
    push.v local.y
    push.u
    set.u.v ne
    bf L33
    push.v local.y
    push.v stacktop.color
    pushi 1
    set.i.v eq
    bf L33
    push.d 2.0
    push.v local.x
    push.v stacktop.parent
    pop.v.d stacktop.color
    push.d 2.0
    push.v local.y
    pop.v.d stacktop.color
    push.d 1.0
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    pop.v.d stacktop.color
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    pop.v.v local.x
    b L32
L33:
    push.v local.x
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.left
    set.v.v eq
    bf L35
    push.v local.x
    push.v stacktop.parent
    pop.v.v local.x
    push.v local.x
    call.i @@This@@ 0
    push.v self.right_rotate
    call.v 1
    popz.v
    b L34
L35:
L34:
    push.d 2.0
    push.v local.x
    push.v stacktop.parent
    pop.v.d stacktop.color
    push.d 1.0
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    pop.v.d stacktop.color
    push.v local.x
    push.v stacktop.parent
    push.v stacktop.parent
    call.i @@This@@ 0
    push.v self.left_rotate
    call.v 1
    popz.v
L32:
L26:
    b L24
L25:
    push.d 2.0
    push.v self.root
    pop.v.d stacktop.color
    push.u
    ret.v
    exit.i
.script RedBlackTree_remove
.args 1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.find_node
    call.v 1
    pop.v.v local.z
    push.v local.z
    push.u
    set.u.v eq
    bf L37
    push.u
    ret.v
    b L36
L37:
L36:
    push.v local.z
    pop.v.v local.y
    push.v local.z
    push.v stacktop.left
    push.u
    set.u.v ne
    bf L39
    push.v local.z
    push.v stacktop.right
    push.u
    set.u.v ne
    bf L39
    push.v local.z
    dup.v 0
    push.v stacktop.successor
    call.v 0
    pop.v.v local.y
    b L38
L39:
L38:
    push.v local.y
    push.v stacktop.right
    pop.v.v local.x
    push.v local.y
    push.v stacktop.left
    push.u
    set.u.v ne
    bf L41
    push.v local.y
    push.v stacktop.left
    pop.v.v local.x
    b L40
L41:
L40:
    push.v local.y
    push.v stacktop.parent
    pop.v.v local.x_parent
    push.v local.x
    push.u
    set.u.v ne
    bf L43
    push.v local.y
    push.v stacktop.parent
    push.v local.x
    pop.v.v stacktop.parent
    push.v local.x
    push.v stacktop.parent
    pop.v.v local.x_parent
    b L42
L43:
L42:
    push.v local.y
    push.v stacktop.parent
    push.u
    set.u.v eq
    bf L45
    push.v local.x
    pop.v.v self.root
    b L44
L45:
    push.v local.y
    push.v local.y
    push.v stacktop.parent
    push.v stacktop.left
    set.v.v eq
    bf L47
    push.v local.x
    push.v local.y
    push.v stacktop.parent
    pop.v.v stacktop.left
    b L46
L47:
    push.v local.x
    push.v local.y
    push.v stacktop.parent
    pop.v.v stacktop.right
L46:
L44:
    push.v local.y
    push.v local.z
    set.v.v ne
    bf L49
    push.v local.y
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L51
    push.v local.x_parent
    push.v local.x
    call.i @@This@@ 0
    push.v self.remove_fixup
    call.v 2
    popz.v
    b L50
L51:
L50:
    push.v local.z
    push.v stacktop.parent
    push.v local.y
    pop.v.v stacktop.parent
    push.v local.z
    push.v stacktop.color
    push.v local.y
    pop.v.v stacktop.color
    push.v local.z
    push.v stacktop.left
    push.v local.y
    pop.v.v stacktop.left
    push.v local.z
    push.v stacktop.right
    push.v local.y
    pop.v.v stacktop.right
    push.v local.z
    push.v stacktop.left
    push.u
    set.u.v ne
    bf L53
    push.v local.y
    push.v local.z
    push.v stacktop.left
    pop.v.v stacktop.parent
    b L52
L53:
L52:
    push.v local.z
    push.v stacktop.right
    push.u
    set.u.v ne
    bf L55
    push.v local.y
    push.v local.z
    push.v stacktop.right
    pop.v.v stacktop.parent
    b L54
L55:
L54:
    push.v local.z
    push.v stacktop.parent
    push.u
    set.u.v ne
    bf L57
    push.v local.z
    push.v stacktop.parent
    push.v stacktop.left
    push.v local.z
    set.v.v eq
    bf L59
    push.v local.y
    push.v local.z
    push.v stacktop.parent
    pop.v.v stacktop.left
    b L58
L59:
    push.v local.y
    push.v local.z
    push.v stacktop.parent
    pop.v.v stacktop.right
L58:
    b L56
L57:
    push.v local.y
    pop.v.v self.root
L56:
    b L48
L49:
    push.v local.y
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L60
    push.v local.x_parent
    push.v local.x
    call.i @@This@@ 0
    push.v self.remove_fixup
    call.v 2
    popz.v
    b L48
L60:
L48:
    push.v local.z
    push.v stacktop.value
    ret.v
    exit.i
.script RedBlackTree_get
.args 1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.find_node
    call.v 1
    pop.v.v local.node
    push.v local.node
    push.u
    set.u.v ne
    bf L62
    push.v local.node
    push.v stacktop.value
    ret.v
    b L61
L62:
L61:
    push.u
    ret.v
    exit.i
.script RedBlackTree_find_node
.args 1
    push.v self.root
    pop.v.v local.current
L63:
    push.v local.current
    push.u
    set.u.v ne
    bf L64
    push.v local.current
    push.v stacktop.key
    push.v arg.argument0
    dup.v 0
    push.v stacktop.compare_to
    call.v 1
    pop.v.v local.comparison
    push.v local.comparison
    pushi 0
    set.i.v eq
    bf L66
    push.v local.current
    ret.v
    b L65
L66:
    push.v local.comparison
    pushi 0
    set.i.v lt
    bf L67
    push.v local.current
    push.v stacktop.left
    pop.v.v local.current
    b L65
L67:
    push.v local.current
    push.v stacktop.right
    pop.v.v local.current
L65:
    b L63
L64:
    push.u
    ret.v
    exit.i
.script RedBlackTree_tree_insert
.args 2
    push.u
    pop.v.v local.y
    push.v self.root
    pop.v.v local.x
L68:
    push.v local.x
    push.u
    set.u.v ne
    bf L69
    push.v local.x
    pop.v.v local.y
    push.v local.x
    push.v stacktop.key
    push.v arg.argument0
    dup.v 0
    push.v stacktop.compare_to
    call.v 1
    pop.v.v local.comparison
    push.v local.comparison
    pushi 0
    set.i.v lt
    bf L71
    push.v local.x
    push.v stacktop.left
    pop.v.v local.x
    b L70
L71:
    push.v local.comparison
    pushi 0
    set.i.v gt
    bf L72
    push.v local.x
    push.v stacktop.right
    pop.v.v local.x
    b L70
L72:
    push.v local.x
    push.v stacktop.value
    pop.v.v local.old_value
    push.v arg.argument1
    push.v local.x
    pop.v.v stacktop.value
    push.v local.old_value
    push.u
    push.b 0
    push.i InsertResult
    call.i @@NewPFLObject@@ 4
    ret.v
L70:
    b L68
L69:
    push.v arg.argument1
    push.v arg.argument0
    push.i RbtNode
    call.i @@NewPFLObject@@ 3
    pop.v.v local.z
    push.v local.y
    push.v local.z
    pop.v.v stacktop.parent
    push.v local.y
    push.u
    set.u.v eq
    bf L74
    push.v local.z
    pop.v.v self.root
    b L73
L74:
    push.v local.y
    push.v stacktop.key
    push.v arg.argument0
    dup.v 0
    push.v stacktop.compare_to
    call.v 1
    pushi 0
    set.i.v lt
    bf L76
    push.v local.z
    push.v local.y
    pop.v.v stacktop.left
    b L75
L76:
    push.v local.z
    push.v local.y
    pop.v.v stacktop.right
L75:
L73:
    push.u
    push.v local.z
    push.b 1
    push.i InsertResult
    call.i @@NewPFLObject@@ 4
    ret.v
    exit.i
.script RedBlackTree_left_rotate
.args 1
    push.v arg.argument0
    push.v stacktop.right
    pop.v.v local.y
    push.v local.y
    push.v stacktop.left
    push.v arg.argument0
    pop.v.v stacktop.right
    push.v local.y
    push.v stacktop.left
    push.u
    set.u.v ne
    bf L78
    push.v arg.argument0
    push.v local.y
    push.v stacktop.left
    pop.v.v stacktop.parent
    b L77
L78:
L77:
    push.v arg.argument0
    push.v stacktop.parent
    push.v local.y
    pop.v.v stacktop.parent
    push.v arg.argument0
    push.v stacktop.parent
    push.u
    set.u.v eq
    bf L80
    push.v local.y
    pop.v.v self.root
    b L79
L80:
    push.v arg.argument0
    push.v arg.argument0
    push.v stacktop.parent
    push.v stacktop.left
    set.v.v eq
    bf L82
    push.v local.y
    push.v arg.argument0
    push.v stacktop.parent
    pop.v.v stacktop.left
    b L81
L82:
    push.v local.y
    push.v arg.argument0
    push.v stacktop.parent
    pop.v.v stacktop.right
L81:
L79:
    push.v arg.argument0
    push.v local.y
    pop.v.v stacktop.left
    push.v local.y
    push.v arg.argument0
    pop.v.v stacktop.parent
    push.v local.y
    ret.v
    exit.i
.script RedBlackTree_right_rotate
.args 1
    push.v arg.argument0
    push.v stacktop.left
    pop.v.v local.x
    push.v local.x
    push.v stacktop.right
    push.v arg.argument0
    pop.v.v stacktop.left
    push.v local.x
    push.v stacktop.right
    push.u
    set.u.v ne
    bf L84
    push.v arg.argument0
    push.v local.x
    push.v stacktop.right
    pop.v.v stacktop.parent
    b L83
L84:
L83:
    push.v arg.argument0
    push.v stacktop.parent
    push.v local.x
    pop.v.v stacktop.parent
    push.v arg.argument0
    push.v stacktop.parent
    push.u
    set.u.v eq
    bf L86
    push.v local.x
    pop.v.v self.root
    b L85
L86:
    push.v arg.argument0
    push.v arg.argument0
    push.v stacktop.parent
    push.v stacktop.left
    set.v.v eq
    bf L88
    push.v local.x
    push.v arg.argument0
    push.v stacktop.parent
    pop.v.v stacktop.left
    b L87
L88:
    push.v local.x
    push.v arg.argument0
    push.v stacktop.parent
    pop.v.v stacktop.right
L87:
L85:
    push.v arg.argument0
    push.v local.x
    pop.v.v stacktop.right
    push.v local.x
    push.v arg.argument0
    pop.v.v stacktop.parent
    push.v local.x
    ret.v
    exit.i
.script RedBlackTree_remove_fixup
.args 2
L89:
    push.v arg.argument0
    push.v self.root
    set.v.v ne
    bf L90
    push.v arg.argument0
    push.u
    set.u.v eq
    bt L91
    push.v arg.argument0
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L90
L91:
    push.v arg.argument0
    push.v arg.argument1
    push.v stacktop.left
    set.v.v eq
    bf L93
    push.v arg.argument1
    push.v stacktop.right
    pop.v.v local.w
    push.v local.w
    push.v stacktop.color
    pushi 1
    set.i.v eq
    bf L95
    push.d 2.0
    push.v local.w
    pop.v.d stacktop.color
    push.d 1.0
    push.v arg.argument1
    pop.v.d stacktop.color
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.left_rotate
    call.v 1
    popz.v
    push.v arg.argument1
    push.v stacktop.right
    pop.v.v local.w
    b L94
L95:
L94:
    push.v local.w
    push.v stacktop.left
    push.u
    set.u.v eq
    bt L98
    push.v local.w
    push.v stacktop.left
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L97
L98:
    push.v local.w
    push.v stacktop.right
    push.u
    set.u.v eq
    bt L99
    push.v local.w
    push.v stacktop.right
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L97
L99:
    push.d 1.0
    push.v local.w
    pop.v.d stacktop.color
    push.v arg.argument1
    pop.v.v arg.argument0
    push.v arg.argument0
    push.v stacktop.parent
    pop.v.v arg.argument1
    b L96
L97:
    push.v local.w
    push.v stacktop.right
    push.u
    set.u.v eq
    bt L102
    push.v local.w
    push.v stacktop.right
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L101
L102:
    push.d 2.0
    push.v local.w
    push.v stacktop.left
    pop.v.d stacktop.color
    push.d 1.0
    push.v local.w
    pop.v.d stacktop.color
    push.v local.w
    call.i @@This@@ 0
    push.v self.right_rotate
    call.v 1
    popz.v
    push.v arg.argument1
    push.v stacktop.right
    pop.v.v local.w
    b L100
L101:
L100:
    push.v arg.argument1
    push.v stacktop.color
    push.v local.w
    pop.v.v stacktop.color
    push.d 2.0
    push.v arg.argument1
    pop.v.d stacktop.color
    push.v local.w
    push.v stacktop.right
    push.u
    set.u.v ne
    bf L104
    push.d 2.0
    push.v local.w
    push.v stacktop.right
    pop.v.d stacktop.color
    b L103
L104:
L103:
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.left_rotate
    call.v 1
    popz.v
    push.v self.root
    pop.v.v arg.argument0
    push.v arg.argument0
    push.v stacktop.parent
    pop.v.v arg.argument1
L96:
    b L92
L93:
    push.v arg.argument1
    push.v stacktop.left
    pop.v.v local.w
    push.v local.w
    push.v stacktop.color
    pushi 1
    set.i.v eq
    bf L106
    push.d 2.0
    push.v local.w
    pop.v.d stacktop.color
    push.d 1.0
    push.v arg.argument1
    pop.v.d stacktop.color
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.right_rotate
    call.v 1
    popz.v
    push.v arg.argument1
    push.v stacktop.left
    pop.v.v local.w
    b L105
L106:
L105:
    push.v local.w
    push.v stacktop.right
    push.u
    set.u.v eq
    bt L109
    push.v local.w
    push.v stacktop.right
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L108
L109:
    push.v local.w
    push.v stacktop.left
    push.u
    set.u.v eq
    bt L110
    push.v local.w
    push.v stacktop.left
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L108
L110:
    push.d 1.0
    push.v local.w
    pop.v.d stacktop.color
    push.v arg.argument1
    pop.v.v arg.argument0
    push.v arg.argument0
    push.v stacktop.parent
    pop.v.v arg.argument1
    b L107
L108:
    push.v local.w
    push.v stacktop.left
    push.u
    set.u.v eq
    bt L113
    push.v local.w
    push.v stacktop.left
    push.v stacktop.color
    pushi 2
    set.i.v eq
    bf L112
L113:
    push.d 2.0
    push.v local.w
    push.v stacktop.right
    pop.v.d stacktop.color
    push.d 1.0
    push.v local.w
    pop.v.d stacktop.color
    push.v local.w
    call.i @@This@@ 0
    push.v self.left_rotate
    call.v 1
    popz.v
    push.v arg.argument1
    push.v stacktop.left
    pop.v.v local.w
    b L111
L112:
L111:
    push.v arg.argument1
    push.v stacktop.color
    push.v local.w
    pop.v.v stacktop.color
    push.d 2.0
    push.v arg.argument1
    pop.v.d stacktop.color
    push.v local.w
    push.v stacktop.left
    push.u
    set.u.v ne
    bf L115
    push.d 2.0
    push.v local.w
    push.v stacktop.left
    pop.v.d stacktop.color
    b L114
L115:
L114:
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.right_rotate
    call.v 1
    popz.v
    push.v self.root
    pop.v.v arg.argument0
    push.v arg.argument0
    push.v stacktop.parent
    pop.v.v arg.argument1
L107:
L92:
    b L89
L90:
    push.v arg.argument0
    push.u
    set.u.v ne
    bf L117
    push.d 2.0
    push.v arg.argument0
    pop.v.d stacktop.color
    b L116
L117:
L116:
    exit.i
.constructor CallSign
.args 1
    break isstaticok
    bt L118
    push.i CallSign_compare_to
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.compare_to
    break setstatic
L118:
    push.v arg.argument0
    pop.v.v self.value
    exit.i
.script CallSign_compare_to
.args 1
    push.v self.value
    push.v arg.argument0
    push.v stacktop.value
    set.v.v eq
    bf L120
    push.d 0.0
    ret.v
    b L119
L120:
L119:
    push.v self.value
    push.v arg.argument0
    push.v stacktop.value
    set.v.v lt
    bf L122
    push.d -1.0
    ret.v
    b L121
L122:
L121:
    push.d 1.0
    ret.v
    exit.i
.constructor Collision
.args 3
    break isstaticok
    bt L123
    break setstatic
L123:
    push.v arg.argument0
    pop.v.v self.aircraft_a
    push.v arg.argument1
    pop.v.v self.aircraft_b
    push.v arg.argument2
    pop.v.v self.position
    exit.i
.constructor Motion
.args 3
    break isstaticok
    bt L124
    push.i Motion_delta
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.delta
    push.i Motion_find_intersection
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.find_intersection
    break setstatic
L124:
    push.v arg.argument0
    pop.v.v self.callsign
    push.v arg.argument1
    pop.v.v self.pos_one
    push.v arg.argument2
    pop.v.v self.pos_two
    exit.i
.script Motion_delta
    push.v self.pos_one
    push.v self.pos_two
    dup.v 0
    push.v stacktop.minus
    call.v 1
    ret.v
    exit.i
.script Motion_find_intersection
.args 1
    push.v self.pos_one
    pop.v.v local.init1
    push.v arg.argument0
    push.v stacktop.pos_one
    pop.v.v local.init2
    call.i @@This@@ 0
    push.v self.delta
    call.v 0
    pop.v.v local.vec1
    push.v arg.argument0
    dup.v 0
    push.v stacktop.delta
    call.v 0
    pop.v.v local.vec2
    push.d 1.0
    pop.v.d local.radius
    push.v local.vec1
    push.v local.vec2
    dup.v 0
    push.v stacktop.minus
    call.v 1
    dup.v 0
    push.v stacktop.squared_magnitude
    call.v 0
    pop.v.v local.a
    push.v local.a
    push.d 0.0
    set.d.v ne
    bf L126
    push.d 2.0
    push.v local.vec2
    push.v local.vec1
    dup.v 0
    push.v stacktop.minus
    call.v 1
    push.v local.init2
    push.v local.init1
    dup.v 0
    push.v stacktop.minus
    call.v 1
    dup.v 0
    push.v stacktop.dot
    call.v 1
    mul.v.d
    pop.v.v local.b
    push.d 0.0
    push.v local.radius
    push.v local.radius
    mul.v.v
    sub.v.d
    push.v local.init1
    push.v local.init2
    dup.v 0
    push.v stacktop.minus
    call.v 1
    dup.v 0
    push.v stacktop.squared_magnitude
    call.v 0
    add.v.v
    pop.v.v local.c
    push.v local.b
    push.v local.b
    mul.v.v
    push.d 4.0
    push.v local.a
    mul.v.d
    push.v local.c
    mul.v.v
    sub.v.v
    pop.v.v local.discr
    push.v local.discr
    push.d 0.0
    set.d.v lt
    bf L128
    push.u
    ret.v
    b L127
L128:
L127:
    push.d 0.0
    push.v local.b
    sub.v.d
    push.v local.discr
    call.i sqrt 1
    sub.v.v
    push.d 2.0
    push.v local.a
    mul.v.d
    div.v.v
    pop.v.v local.v1
    push.d 0.0
    push.v local.b
    sub.v.d
    push.v local.discr
    call.i sqrt 1
    add.v.v
    push.d 2.0
    push.v local.a
    mul.v.d
    div.v.v
    pop.v.v local.v2
    push.v local.v1
    push.v local.v2
    set.v.v le
    bf L130
    push.v local.v1
    push.d 1.0
    set.d.v le
    bf L132
    push.d 1.0
    push.v local.v2
    set.v.d le
    bt L131
L132:
    push.v local.v1
    push.d 0.0
    set.d.v le
    bf L133
    push.d 0.0
    push.v local.v2
    set.v.d le
    bt L131
L133:
    push.d 0.0
    push.v local.v1
    set.v.d le
    bf L130
    push.v local.v2
    push.d 1.0
    set.d.v le
    bf L130
L131:
    push.v local.v1
    pop.v.v local.v
    push.v local.v1
    push.d 0.0
    set.d.v le
    bf L135
    push.d 0.0
    pop.v.d local.v
    b L134
L135:
L134:
    push.v local.v
    push.v local.vec1
    dup.v 0
    push.v stacktop.times
    call.v 1
    push.v local.init1
    dup.v 0
    push.v stacktop.plus
    call.v 1
    pop.v.v local.result1
    push.v local.v
    push.v local.vec2
    dup.v 0
    push.v stacktop.times
    call.v 1
    push.v local.init2
    dup.v 0
    push.v stacktop.plus
    call.v 1
    pop.v.v local.result2
    push.d 0.5
    push.v local.result2
    push.v local.result1
    dup.v 0
    push.v stacktop.plus
    call.v 1
    dup.v 0
    push.v stacktop.times
    call.v 1
    pop.v.v local.result
    push.v local.result
    push.v stacktop.x
    push.d 0.0
    set.d.v ge
    bf L137
    push.v local.result
    push.v stacktop.x
    push.d 1000.0
    set.d.v le
    bf L137
    push.v local.result
    push.v stacktop.y
    push.d 0.0
    set.d.v ge
    bf L137
    push.v local.result
    push.v stacktop.y
    push.d 1000.0
    set.d.v le
    bf L137
    push.v local.result
    push.v stacktop.z
    push.d 0.0
    set.d.v ge
    bf L137
    push.v local.result
    push.v stacktop.z
    push.d 10.0
    set.d.v le
    bf L137
    push.v local.result
    ret.v
    b L136
L137:
L136:
    b L129
L130:
L129:
    push.u
    ret.v
    b L125
L126:
L125:
    push.v local.init1
    push.v local.init2
    dup.v 0
    push.v stacktop.minus
    call.v 1
    dup.v 0
    push.v stacktop.magnitude
    call.v 0
    pop.v.v local.dist
    push.v local.dist
    push.v local.radius
    set.v.v le
    bf L139
    push.d 0.5
    push.v local.init2
    push.v local.init1
    dup.v 0
    push.v stacktop.plus
    call.v 1
    dup.v 0
    push.v stacktop.times
    call.v 1
    ret.v
    b L138
L139:
L138:
    push.u
    ret.v
    exit.i
.constructor CollisionDetector
    break isstaticok
    bt L140
    push.i CollisionDetector_handle_new_frame
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.handle_new_frame
    push.i CollisionDetector_is_in_voxel
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_in_voxel
    push.i CollisionDetector_put_into_map
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.put_into_map
    push.i CollisionDetector_recurse
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.recurse
    push.i CollisionDetector_reduce_collision_set
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.reduce_collision_set
    push.i CollisionDetector_voxel_hash
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.voxel_hash
    push.i CollisionDetector_draw_motion_on_voxel_map
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.draw_motion_on_voxel_map
    break setstatic
L140:
    push.i RedBlackTree
    call.i @@NewPFLObject@@ 1
    pop.v.v self.state
    push.d 0.0
    push.d 2.0
    push.i Vector2D
    call.i @@NewPFLObject@@ 3
    pop.v.v self.horizontal
    push.d 2.0
    push.d 0.0
    push.i Vector2D
    call.i @@NewPFLObject@@ 3
    pop.v.v self.vertical
    exit.i
.script CollisionDetector_handle_new_frame
.args 1
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.motions
    push.i RedBlackTree
    call.i @@NewPFLObject@@ 1
    pop.v.v local.seen
    push.v arg.argument0
    push.v stacktop.first_idx
    pop.v.v local.i
L141:
    push.v local.i
    push.v arg.argument0
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L142
    push.v arg.argument0
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.aircraft
    push.v local.aircraft
    push.v stacktop.position
    push.v local.aircraft
    push.v stacktop.callsign
    push.v self.state
    dup.v 0
    push.v stacktop.put
    call.v 2
    pop.v.v local.old_position
    push.v local.aircraft
    push.v stacktop.position
    pop.v.v local.new_position
    push.b 1
    push.v local.aircraft
    push.v stacktop.callsign
    push.v local.seen
    dup.v 0
    push.v stacktop.put
    call.v 2
    popz.v
    push.v local.old_position
    push.u
    set.u.v eq
    bf L144
    push.v local.new_position
    pop.v.v local.old_position
    b L143
L144:
L143:
    push.v local.new_position
    push.v local.old_position
    push.v local.aircraft
    push.v stacktop.callsign
    push.i Motion
    call.i @@NewPFLObject@@ 4
    push.v local.motions
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L141
L142:
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.to_remove
    push.v self.state
    push.v stacktop.root
    push.u
    set.u.v ne
    bf L146
    push.v self.state
    push.v stacktop.root
    call.i tree_minimum 1
    pop.v.v local.current
L147:
    push.v local.current
    push.u
    set.u.v ne
    bf L148
    push.v local.current
    push.v stacktop.key
    push.v local.seen
    dup.v 0
    push.v stacktop.get
    call.v 1
    push.u
    set.u.v eq
    bf L150
    push.v local.current
    push.v stacktop.key
    push.v local.to_remove
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L149
L150:
L149:
    push.v local.current
    dup.v 0
    push.v stacktop.successor
    call.v 0
    pop.v.v local.current
    b L147
L148:
    b L145
L146:
L145:
    push.v local.to_remove
    push.v stacktop.first_idx
    pop.v.v local.i
L151:
    push.v local.i
    push.v local.to_remove
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L152
    push.v local.to_remove
    push.v local.i
    push.v stacktop.storage[]
    push.v self.state
    dup.v 0
    push.v stacktop.remove
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L151
L152:
    push.v local.motions
    call.i @@This@@ 0
    push.v self.reduce_collision_set
    call.v 1
    pop.v.v local.all_reduced
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.collisions
    push.v local.all_reduced
    push.v stacktop.first_idx
    pop.v.v local.r
L153:
    push.v local.r
    push.v local.all_reduced
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L154
    push.v local.all_reduced
    push.v local.r
    push.v stacktop.storage[]
    pop.v.v local.reduced
    push.d 1.0
    pop.v.d local.i
L155:
    push.v local.i
    push.v local.reduced
    dup.v 0
    push.v stacktop.size
    call.v 0
    set.v.v le
    bf L156
    push.v local.i
    push.v local.reduced
    dup.v 0
    push.v stacktop.at
    call.v 1
    pop.v.v local.motion1
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.j
L157:
    push.v local.j
    push.v local.reduced
    dup.v 0
    push.v stacktop.size
    call.v 0
    set.v.v le
    bf L158
    push.v local.j
    push.v local.reduced
    dup.v 0
    push.v stacktop.at
    call.v 1
    pop.v.v local.motion2
    push.v local.motion2
    push.v local.motion1
    dup.v 0
    push.v stacktop.find_intersection
    call.v 1
    pop.v.v local.collision
    push.v local.collision
    push.u
    set.u.v ne
    bf L160
    push.v local.collision
    push.v local.motion2
    push.v stacktop.callsign
    push.v local.motion1
    push.v stacktop.callsign
    push.i Collision
    call.i @@NewPFLObject@@ 4
    push.v local.collisions
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L159
L160:
L159:
    push.v local.j
    pushi 1
    add.i.v
    pop.v.v local.j
    b L157
L158:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L155
L156:
    push.v local.r
    pushi 1
    add.i.v
    pop.v.v local.r
    b L153
L154:
    push.v local.collisions
    ret.v
    exit.i
.script CollisionDetector_is_in_voxel
.args 2
    push.v arg.argument0
    push.v stacktop.x
    push.d 1000.0
    set.d.v gt
    bt L163
    push.v arg.argument0
    push.v stacktop.x
    push.d 0.0
    set.d.v lt
    bt L163
    push.v arg.argument0
    push.v stacktop.y
    push.d 1000.0
    set.d.v gt
    bt L163
    push.v arg.argument0
    push.v stacktop.y
    push.d 0.0
    set.d.v lt
    bf L162
L163:
    push.b 0
    ret.v
    b L161
L162:
L161:
    push.v arg.argument1
    push.v stacktop.pos_one
    pop.v.v local.init
    push.v arg.argument1
    push.v stacktop.pos_two
    pop.v.v local.fin
    push.d 2.0
    pop.v.d local.v_s
    push.d 1.0
    push.d 2.0
    div.d.d
    pop.v.v local.r
    push.v arg.argument0
    push.v stacktop.x
    pop.v.v local.v_x
    push.v local.init
    push.v stacktop.x
    pop.v.v local.x0
    push.v local.fin
    push.v stacktop.x
    push.v local.init
    push.v stacktop.x
    sub.v.v
    pop.v.v local.xv
    push.v arg.argument0
    push.v stacktop.y
    pop.v.v local.v_y
    push.v local.init
    push.v stacktop.y
    pop.v.v local.y0
    push.v local.fin
    push.v stacktop.y
    push.v local.init
    push.v stacktop.y
    sub.v.v
    pop.v.v local.yv
    push.v local.v_x
    push.v local.r
    sub.v.v
    push.v local.x0
    sub.v.v
    push.v local.xv
    div.v.v
    pop.v.v local.low_x
    push.v local.v_x
    push.v local.v_s
    add.v.v
    push.v local.r
    add.v.v
    push.v local.x0
    sub.v.v
    push.v local.xv
    div.v.v
    pop.v.v local.high_x
    push.v local.xv
    push.d 0.0
    set.d.v lt
    bf L165
    push.v local.low_x
    pop.v.v local.tmp
    push.v local.high_x
    pop.v.v local.low_x
    push.v local.tmp
    pop.v.v local.high_x
    b L164
L165:
L164:
    push.v local.v_y
    push.v local.r
    sub.v.v
    push.v local.y0
    sub.v.v
    push.v local.yv
    div.v.v
    pop.v.v local.low_y
    push.v local.v_y
    push.v local.v_s
    add.v.v
    push.v local.r
    add.v.v
    push.v local.y0
    sub.v.v
    push.v local.yv
    div.v.v
    pop.v.v local.high_y
    push.v local.yv
    push.d 0.0
    set.d.v lt
    bf L167
    push.v local.low_y
    pop.v.v local.tmp
    push.v local.high_y
    pop.v.v local.low_y
    push.v local.tmp
    pop.v.v local.high_y
    b L166
L167:
L166:
    push.v local.xv
    push.d 0.0
    set.d.v eq
    bf L171
    push.v local.v_x
    push.v local.x0
    push.v local.r
    add.v.v
    set.v.v le
    bf L171
    push.v local.x0
    push.v local.r
    sub.v.v
    push.v local.v_x
    push.v local.v_s
    add.v.v
    set.v.v le
    bt L170
L171:
    push.v local.low_x
    push.d 1.0
    set.d.v le
    bf L172
    push.d 1.0
    push.v local.high_x
    set.v.d le
    bt L170
L172:
    push.v local.low_x
    push.d 0.0
    set.d.v le
    bf L173
    push.d 0.0
    push.v local.high_x
    set.v.d le
    bt L170
L173:
    push.d 0.0
    push.v local.low_x
    set.v.d le
    bf L168
    push.v local.high_x
    push.d 1.0
    set.d.v le
    bf L168
L170:
    push.v local.yv
    push.d 0.0
    set.d.v eq
    bf L175
    push.v local.v_y
    push.v local.y0
    push.v local.r
    add.v.v
    set.v.v le
    bf L175
    push.v local.y0
    push.v local.r
    sub.v.v
    push.v local.v_y
    push.v local.v_s
    add.v.v
    set.v.v le
    bt L174
L175:
    push.v local.low_y
    push.d 1.0
    set.d.v le
    bf L176
    push.d 1.0
    push.v local.high_y
    set.v.d le
    bt L174
L176:
    push.v local.low_y
    push.d 0.0
    set.d.v le
    bf L177
    push.d 0.0
    push.v local.high_y
    set.v.d le
    bt L174
L177:
    push.d 0.0
    push.v local.low_y
    set.v.d le
    bf L168
    push.v local.high_y
    push.d 1.0
    set.d.v le
    bf L168
L174:
    push.v local.xv
    push.d 0.0
    set.d.v eq
    bt L178
    push.v local.yv
    push.d 0.0
    set.d.v eq
    bt L178
    push.v local.low_y
    push.v local.high_x
    set.v.v le
    bf L179
    push.v local.high_x
    push.v local.high_y
    set.v.v le
    bt L178
L179:
    push.v local.low_y
    push.v local.low_x
    set.v.v le
    bf L180
    push.v local.low_x
    push.v local.high_y
    set.v.v le
    bt L178
L180:
    push.v local.low_x
    push.v local.low_y
    set.v.v le
    bf L168
    push.v local.high_y
    push.v local.high_x
    set.v.v le
    bf L168
L178:
    push.b 1
    b L169
L168:
    push.b 0
L169:
    ret.v
    exit.i
.script CollisionDetector_put_into_map
.args 3
    push.v arg.argument1
    push.v arg.argument0
    dup.v 0
    push.v stacktop.get
    call.v 1
    pop.v.v local.array
    push.v local.array
    push.u
    set.u.v eq
    bf L182
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.array
    push.v local.array
    push.v arg.argument1
    push.v arg.argument0
    dup.v 0
    push.v stacktop.put
    call.v 2
    popz.v
    b L181
L182:
L181:
    push.v arg.argument2
    push.v local.array
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    exit.i
.script CollisionDetector_recurse
.args 4
    push.v arg.argument3
    push.v arg.argument2
    call.i @@This@@ 0
    push.v self.is_in_voxel
    call.v 2
    bt L184
    exit.i
    b L183
L184:
L183:
    push.b 1
    push.v arg.argument2
    push.v arg.argument1
    dup.v 0
    push.v stacktop.put
    call.v 2
    push.u
    set.u.v ne
    bf L186
    exit.i
    b L185
L186:
L185:
    push.v arg.argument3
    push.v arg.argument2
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.put_into_map
    call.v 3
    popz.v
    push.v arg.argument3
    push.v self.horizontal
    push.v arg.argument2
    dup.v 0
    push.v stacktop.minus
    call.v 1
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    push.v arg.argument3
    push.v self.horizontal
    push.v arg.argument2
    dup.v 0
    push.v stacktop.plus
    call.v 1
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    push.v arg.argument3
    push.v self.vertical
    push.v arg.argument2
    dup.v 0
    push.v stacktop.minus
    call.v 1
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    push.v arg.argument3
    push.v self.vertical
    push.v arg.argument2
    dup.v 0
    push.v stacktop.plus
    call.v 1
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    push.v arg.argument3
    push.v self.vertical
    push.v self.horizontal
    push.v arg.argument2
    dup.v 0
    push.v stacktop.minus
    call.v 1
    dup.v 0
    push.v stacktop.minus
    call.v 1
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    push.v arg.argument3
    push.v self.vertical
    push.v self.horizontal
    push.v arg.argument2
    dup.v 0
    push.v stacktop.minus
    call.v 1
    dup.v 0
    push.v stacktop.plus
    call.v 1
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    push.v arg.argument3
    push.v self.vertical
    push.v self.horizontal
    push.v arg.argument2
    dup.v 0
    push.v stacktop.plus
    call.v 1
    dup.v 0
    push.v stacktop.minus
    call.v 1
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    push.v arg.argument3
    push.v self.vertical
    push.v self.horizontal
    push.v arg.argument2
    dup.v 0
    push.v stacktop.plus
    call.v 1
    dup.v 0
    push.v stacktop.plus
    call.v 1
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    exit.i
.script CollisionDetector_reduce_collision_set
.args 1
    push.i RedBlackTree
    call.i @@NewPFLObject@@ 1
    pop.v.v local.voxel_map
    push.v arg.argument0
    push.v stacktop.first_idx
    pop.v.v local.i
L187:
    push.v local.i
    push.v arg.argument0
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L188
    push.v arg.argument0
    push.v local.i
    push.v stacktop.storage[]
    push.v local.voxel_map
    call.i @@This@@ 0
    push.v self.draw_motion_on_voxel_map
    call.v 2
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L187
L188:
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.result
    push.v local.voxel_map
    push.v stacktop.root
    push.u
    set.u.v ne
    bf L190
    push.v local.voxel_map
    push.v stacktop.root
    call.i tree_minimum 1
    pop.v.v local.current
L191:
    push.v local.current
    push.u
    set.u.v ne
    bf L192
    push.v local.current
    push.v stacktop.value
    dup.v 0
    push.v stacktop.size
    call.v 0
    pushi 1
    set.i.v gt
    bf L194
    push.v local.current
    push.v stacktop.value
    push.v local.result
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L193
L194:
L193:
    push.v local.current
    dup.v 0
    push.v stacktop.successor
    call.v 0
    pop.v.v local.current
    b L191
L192:
    b L189
L190:
L189:
    push.v local.result
    ret.v
    exit.i
.script CollisionDetector_voxel_hash
.args 1
    push.v arg.argument0
    push.v stacktop.x
    push.d 2.0
    div.d.v
    call.i floor 1
    pop.v.v local.x_div
    push.v arg.argument0
    push.v stacktop.y
    push.d 2.0
    div.d.v
    call.i floor 1
    pop.v.v local.y_div
    push.d 2.0
    push.v local.x_div
    mul.v.d
    pop.v.v local.x
    push.d 2.0
    push.v local.y_div
    mul.v.d
    pop.v.v local.y
    push.v arg.argument0
    push.v stacktop.x
    pushi 0
    set.i.v lt
    bf L196
    push.v local.x
    push.d 2.0
    sub.d.v
    pop.v.v local.x
    b L195
L196:
L195:
    push.v arg.argument0
    push.v stacktop.y
    pushi 0
    set.i.v lt
    bf L198
    push.v local.y
    push.d 2.0
    sub.d.v
    pop.v.v local.y
    b L197
L198:
L197:
    push.v local.y
    push.v local.x
    push.i Vector2D
    call.i @@NewPFLObject@@ 3
    ret.v
    exit.i
.script CollisionDetector_draw_motion_on_voxel_map
.args 2
    push.i RedBlackTree
    call.i @@NewPFLObject@@ 1
    pop.v.v local.seen
    push.v arg.argument1
    push.v arg.argument1
    push.v stacktop.pos_one
    call.i @@This@@ 0
    push.v self.voxel_hash
    call.v 1
    push.v local.seen
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.recurse
    call.v 4
    popz.v
    exit.i
.constructor Aircraft
.args 2
    break isstaticok
    bt L199
    break setstatic
L199:
    push.v arg.argument0
    pop.v.v self.callsign
    push.v arg.argument1
    pop.v.v self.position
    exit.i
.constructor Simulator
.args 1
    break isstaticok
    bt L200
    push.i Simulator_simulate
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.simulate
    break setstatic
L200:
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.aircraft
    push.d 1.0
    pop.v.d local.i
L201:
    push.v local.i
    push.v arg.argument0
    set.v.v le
    bf L202
    push.v local.i
    push.i CallSign
    call.i @@NewPFLObject@@ 2
    push.v self.aircraft
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L201
L202:
    exit.i
.script Simulator_simulate
.args 1
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.frame
    push.d 1.0
    pop.v.d local.i
L203:
    push.v local.i
    push.v self.aircraft
    dup.v 0
    push.v stacktop.size
    call.v 0
    pushi 1
    sub.i.v
    set.v.v le
    bf L204
    push.d 10.0
    push.v arg.argument0
    call.i cos 1
    pushi 2
    mul.i.v
    push.v local.i
    pushi 1
    sub.i.v
    pushi 3
    mul.i.v
    add.v.v
    push.v arg.argument0
    push.i Vector3D
    call.i @@NewPFLObject@@ 4
    push.v local.i
    push.v self.aircraft
    dup.v 0
    push.v stacktop.at
    call.v 1
    push.i Aircraft
    call.i @@NewPFLObject@@ 3
    push.v local.frame
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.d 10.0
    push.v arg.argument0
    call.i sin 1
    pushi 2
    mul.i.v
    push.v local.i
    pushi 1
    sub.i.v
    pushi 3
    mul.i.v
    add.v.v
    push.v arg.argument0
    push.i Vector3D
    call.i @@NewPFLObject@@ 4
    push.v local.i
    pushi 1
    add.i.v
    push.v self.aircraft
    dup.v 0
    push.v stacktop.at
    call.v 1
    push.i Aircraft
    call.i @@NewPFLObject@@ 3
    push.v local.frame
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.i
    pushi 2
    add.i.v
    pop.v.v local.i
    b L203
L204:
    push.v local.frame
    ret.v
    exit.i
.script cd_verify
.args 2
    push.v arg.argument1
    pushi 1000
    set.i.v eq
    bf L206
    push.v arg.argument0
    pushi 14484
    set.i.v eq
    ret.v
    b L205
L206:
    push.v arg.argument1
    pushi 500
    set.i.v eq
    bf L207
    push.v arg.argument0
    pushi 14484
    set.i.v eq
    ret.v
    b L205
L207:
    push.v arg.argument1
    pushi 250
    set.i.v eq
    bf L208
    push.v arg.argument0
    pushi 10830
    set.i.v eq
    ret.v
    b L205
L208:
    push.v arg.argument1
    pushi 200
    set.i.v eq
    bf L209
    push.v arg.argument0
    pushi 8655
    set.i.v eq
    ret.v
    b L205
L209:
    push.v arg.argument1
    pushi 100
    set.i.v eq
    bf L210
    push.v arg.argument0
    pushi 4305
    set.i.v eq
    ret.v
    b L205
L210:
    push.v arg.argument1
    pushi 10
    set.i.v eq
    bf L211
    push.v arg.argument0
    pushi 390
    set.i.v eq
    ret.v
    b L205
L211:
    push.v arg.argument1
    pushi 2
    set.i.v eq
    bf L212
    push.v arg.argument0
    pushi 42
    set.i.v eq
    ret.v
    b L205
L212:
L205:
    push.b 0
    ret.v
    exit.i
.script awfy_cd
.args 1
    push.v arg.argument0
    push.i Simulator
    call.i @@NewPFLObject@@ 2
    pop.v.v local.simulator
    push.i CollisionDetector
    call.i @@NewPFLObject@@ 1
    pop.v.v local.detector
    push.d 0.0
    pop.v.d local.actual
    push.d 0.0
    pop.v.d local.i
L213:
    push.v local.i
    pushi 199
    set.i.v le
    bf L214
    push.v local.i
    push.d 10.0
    div.d.v
    pop.v.v local.time
    push.v local.time
    push.v local.simulator
    dup.v 0
    push.v stacktop.simulate
    call.v 1
    push.v local.detector
    dup.v 0
    push.v stacktop.handle_new_frame
    call.v 1
    pop.v.v local.collisions
    push.v local.actual
    push.v local.collisions
    dup.v 0
    push.v stacktop.size
    call.v 0
    add.v.v
    pop.v.v local.actual
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L213
L214:
    push.v arg.argument0
    push.v local.actual
    call.i cd_verify 2
    ret.v
    exit.i
