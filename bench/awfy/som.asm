; Generated from som.src by awfyc.py: edit the source and regenerate it.
.constructor Vector
.args 1
    break isstaticok
    bt L1
    push.i Vector_at
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.at
    push.i Vector_at_put
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.at_put
    push.i Vector_append
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.append
    push.i Vector_is_empty
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_empty
    push.i Vector_remove_first
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_first
    push.i Vector_remove
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove
    push.i Vector_remove_all
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_all
    push.i Vector_size
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.size
    push.i Vector_capacity
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.capacity
    push.i Vector_contains
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.contains
    break setstatic
L1:
    push.u
    pop.v.v self.storage
    push.v arg.argument0
    pushi 0
    set.i.v gt
    bf L3
    push.u
    push.v arg.argument0
    pushi 1
    add.i.v
    call.i array_create 2
    pop.v.v self.storage
    b L2
L3:
L2:
    push.d 1.0
    pop.v.d self.first_idx
    push.d 1.0
    pop.v.d self.last_idx
    exit.i
.script Vector_at
.args 1
    push.v self.storage
    push.u
    set.u.v eq
    bf L5
    push.u
    ret.v
    b L4
L5:
L4:
    push.v arg.argument0
    push.v self.storage
    call.i array_length 1
    pushi 1
    sub.i.v
    set.v.v gt
    bf L7
    push.u
    ret.v
    b L6
L7:
L6:
    push.v arg.argument0
    push.v self.storage[]
    ret.v
    exit.i
.script Vector_at_put
.args 2
    push.v self.storage
    push.u
    set.u.v eq
    bf L9
    push.u
    push.d 10.0
    push.v arg.argument0
    call.i max 2
    pushi 1
    add.i.v
    call.i array_create 2
    pop.v.v self.storage
    b L8
L9:
    push.v arg.argument0
    push.v self.storage
    call.i array_length 1
    pushi 1
    sub.i.v
    set.v.v gt
    bf L10
    push.v self.storage
    call.i array_length 1
    pushi 1
    sub.i.v
    pop.v.v local.n
    push.v local.n
    pop.v.v local.new_n
L11:
    push.v arg.argument0
    push.v local.new_n
    set.v.v gt
    bf L12
    push.v local.new_n
    pushi 2
    mul.i.v
    pop.v.v local.new_n
    b L11
L12:
    push.u
    push.v local.new_n
    pushi 1
    add.i.v
    call.i array_create 2
    pop.v.v local.new_storage
    push.v self.storage
    pop.v.v local.old
    push.d 1.0
    pop.v.d local.i
L13:
    push.v local.i
    push.v local.n
    set.v.v le
    bf L14
    push.v local.i
    push.v local.old[]
    push.v local.i
    pop.v.v local.new_storage[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L13
L14:
    push.v local.new_storage
    pop.v.v self.storage
    b L8
L10:
L8:
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v self.storage[]
    push.v self.last_idx
    push.v arg.argument0
    pushi 1
    add.i.v
    set.v.v lt
    bf L16
    push.v arg.argument0
    pushi 1
    add.i.v
    pop.v.v self.last_idx
    b L15
L16:
L15:
    exit.i
.script Vector_append
.args 1
    push.v self.storage
    push.u
    set.u.v eq
    bf L18
    push.u
    push.d 11.0
    call.i array_create 2
    pop.v.v self.storage
    b L17
L18:
    push.v self.last_idx
    push.v self.storage
    call.i array_length 1
    pushi 1
    sub.i.v
    set.v.v gt
    bf L19
    push.v self.storage
    call.i array_length 1
    pushi 1
    sub.i.v
    pop.v.v local.n
    push.u
    pushi 2
    push.v local.n
    mul.v.i
    pushi 1
    add.i.v
    call.i array_create 2
    pop.v.v local.new_storage
    push.v self.storage
    pop.v.v local.old
    push.d 1.0
    pop.v.d local.i
L20:
    push.v local.i
    push.v local.n
    set.v.v le
    bf L21
    push.v local.i
    push.v local.old[]
    push.v local.i
    pop.v.v local.new_storage[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L20
L21:
    push.v local.new_storage
    pop.v.v self.storage
    b L17
L19:
L17:
    push.v arg.argument0
    push.v self.last_idx
    pop.v.v self.storage[]
    push.v self.last_idx
    pushi 1
    add.i.v
    pop.v.v self.last_idx
    exit.i
.script Vector_is_empty
    push.v self.last_idx
    push.v self.first_idx
    set.v.v eq
    ret.v
    exit.i
.script Vector_remove_first
    push.v self.last_idx
    push.v self.first_idx
    set.v.v eq
    bf L23
    push.u
    ret.v
    b L22
L23:
L22:
    push.v self.first_idx
    pushi 1
    add.i.v
    pop.v.v self.first_idx
    push.v self.first_idx
    pushi 1
    sub.i.v
    push.v self.storage[]
    ret.v
    exit.i
.script Vector_remove
.args 1
    push.v self.storage
    push.u
    set.u.v eq
    bf L25
    push.b 0
    ret.v
    b L24
L25:
L24:
    push.v self.last_idx
    push.v self.first_idx
    set.v.v eq
    bf L27
    push.b 0
    ret.v
    b L26
L27:
L26:
    push.v self.storage
    pop.v.v local.old
    push.u
    push.v local.old
    call.i array_length 1
    call.i array_create 2
    pop.v.v local.new_storage
    push.d 1.0
    pop.v.d local.new_last
    push.b 0
    pop.v.b local.found
    push.v self.first_idx
    pop.v.v local.i
L28:
    push.v local.i
    push.v self.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L29
    push.v local.i
    push.v local.old[]
    pop.v.v local.it
    push.v local.it
    push.v arg.argument0
    set.v.v eq
    bf L31
    push.b 1
    pop.v.b local.found
    b L30
L31:
    push.v local.it
    push.v local.new_last
    pop.v.v local.new_storage[]
    push.v local.new_last
    pushi 1
    add.i.v
    pop.v.v local.new_last
L30:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L28
L29:
    push.v local.new_storage
    pop.v.v self.storage
    push.v local.new_last
    pop.v.v self.last_idx
    push.d 1.0
    pop.v.d self.first_idx
    push.v local.found
    ret.v
    exit.i
.script Vector_remove_all
    push.d 1.0
    pop.v.d self.first_idx
    push.d 1.0
    pop.v.d self.last_idx
    push.v self.storage
    push.u
    set.u.v ne
    bf L33
    push.u
    push.v self.storage
    call.i array_length 1
    call.i array_create 2
    pop.v.v self.storage
    b L32
L33:
L32:
    exit.i
.script Vector_size
    push.v self.last_idx
    push.v self.first_idx
    sub.v.v
    ret.v
    exit.i
.script Vector_capacity
    push.v self.storage
    push.u
    set.u.v eq
    bf L35
    push.d 0.0
    ret.v
    b L34
L35:
L34:
    push.v self.storage
    call.i array_length 1
    pushi 1
    sub.i.v
    ret.v
    exit.i
.script Vector_contains
.args 1
    push.v self.first_idx
    pop.v.v local.i
L36:
    push.v local.i
    push.v self.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L37
    push.v local.i
    push.v self.storage[]
    push.v arg.argument0
    set.v.v eq
    bf L39
    push.b 1
    ret.v
    b L38
L39:
L38:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L36
L37:
    push.b 0
    ret.v
    exit.i
.constructor Set
.args 1
    break isstaticok
    bt L40
    push.i Set_size
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.size
    push.i Set_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add
    push.i Set_remove_all
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_all
    push.i Set_contains
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.contains
    break setstatic
L40:
    push.v arg.argument0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.items
    exit.i
.script Set_size
    push.v self.items
    dup.v 0
    push.v stacktop.size
    call.v 0
    ret.v
    exit.i
.script Set_add
.args 1
    push.v arg.argument0
    push.v self.items
    dup.v 0
    push.v stacktop.contains
    call.v 1
    bt L42
    push.v arg.argument0
    push.v self.items
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L41
L42:
L41:
    exit.i
.script Set_remove_all
    push.v self.items
    dup.v 0
    push.v stacktop.remove_all
    call.v 0
    popz.v
    exit.i
.script Set_contains
.args 1
    push.v arg.argument0
    push.v self.items
    dup.v 0
    push.v stacktop.contains
    call.v 1
    ret.v
    exit.i
.constructor IdentitySet
.args 1
    break isstaticok
    bt L43
    push.i Set_size
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.size
    push.i Set_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add
    push.i Set_remove_all
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_all
    push.i Set_contains
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.contains
    break setstatic
L43:
    push.v arg.argument0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.items
    exit.i
.constructor DictEntry
.args 4
    break isstaticok
    bt L44
    push.i DictEntry_match
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.match
    break setstatic
L44:
    push.v arg.argument0
    pop.v.v self.hash
    push.v arg.argument1
    pop.v.v self.key
    push.v arg.argument2
    pop.v.v self.value
    push.v arg.argument3
    pop.v.v self.next
    exit.i
.script DictEntry_match
.args 2
    push.v self.hash
    push.v arg.argument0
    set.v.v eq
    bf L45
    push.v self.key
    push.v arg.argument1
    set.v.v eq
    bf L45
    push.b 1
    b L46
L45:
    push.b 0
L46:
    ret.v
    exit.i
.constructor Dictionary
.args 1
    break isstaticok
    bt L47
    push.i Dictionary_hash
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.hash
    push.i Dictionary_at
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.at
    push.i Dictionary_at_put
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.at_put
    push.i Dictionary_insert_bucket_entry
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.insert_bucket_entry
    push.i Dictionary_resize
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.resize
    push.i Dictionary_transfer_entries
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.transfer_entries
    push.i Dictionary_split_bucket
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.split_bucket
    push.i Dictionary_remove_all
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_all
    break setstatic
L47:
    push.u
    push.v arg.argument0
    call.i array_create 2
    pop.v.v self.buckets
    push.d 0.0
    pop.v.d self.size
    exit.i
.script Dictionary_hash
.args 1
    push.v arg.argument0
    push.u
    set.u.v eq
    bf L49
    push.d 0.0
    ret.v
    b L48
L49:
L48:
    push.v arg.argument0
    dup.v 0
    push.v stacktop.custom_hash
    call.v 0
    pop.v.v local.h
    push.v local.h
    push.v local.h
    pushi 16
    shr.i.v
    xor.v.v
    ret.v
    exit.i
.script Dictionary_at
.args 1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.hash
    call.v 1
    pop.v.v local.hash
    push.v self.buckets
    call.i array_length 1
    pushi 1
    sub.i.v
    push.v local.hash
    and.v.v
    push.v self.buckets[]
    pop.v.v local.e
L50:
    push.v local.e
    push.u
    set.u.v ne
    bf L51
    push.v arg.argument0
    push.v local.hash
    push.v local.e
    dup.v 0
    push.v stacktop.match
    call.v 2
    bf L53
    push.v local.e
    push.v stacktop.value
    ret.v
    b L52
L53:
L52:
    push.v local.e
    push.v stacktop.next
    pop.v.v local.e
    b L50
L51:
    push.u
    ret.v
    exit.i
.script Dictionary_at_put
.args 2
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.hash
    call.v 1
    pop.v.v local.hash
    push.v self.buckets
    call.i array_length 1
    pushi 1
    sub.i.v
    push.v local.hash
    and.v.v
    pop.v.v local.i
    push.v local.i
    push.v self.buckets[]
    pop.v.v local.current
    push.v local.current
    push.u
    set.u.v eq
    bf L55
    push.u
    push.v arg.argument1
    push.v arg.argument0
    push.v local.hash
    push.i DictEntry
    call.i @@NewPFLObject@@ 5
    push.v local.i
    pop.v.v self.buckets[]
    push.v self.size
    pushi 1
    add.i.v
    pop.v.v self.size
    b L54
L55:
    push.v local.current
    push.v local.hash
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.insert_bucket_entry
    call.v 4
    popz.v
L54:
    push.v self.size
    push.v self.buckets
    call.i array_length 1
    set.v.v gt
    bf L57
    call.i @@This@@ 0
    push.v self.resize
    call.v 0
    popz.v
    b L56
L57:
L56:
    exit.i
.script Dictionary_insert_bucket_entry
.args 4
    push.v arg.argument3
    pop.v.v local.current
L58:
    push.b 1
    bf L59
    push.v arg.argument0
    push.v arg.argument2
    push.v local.current
    dup.v 0
    push.v stacktop.match
    call.v 2
    bf L61
    push.v arg.argument1
    push.v local.current
    pop.v.v stacktop.value
    exit.i
    b L60
L61:
L60:
    push.v local.current
    push.v stacktop.next
    push.u
    set.u.v eq
    bf L63
    push.v self.size
    pushi 1
    add.i.v
    pop.v.v self.size
    push.u
    push.v arg.argument1
    push.v arg.argument0
    push.v arg.argument2
    push.i DictEntry
    call.i @@NewPFLObject@@ 5
    push.v local.current
    pop.v.v stacktop.next
    exit.i
    b L62
L63:
L62:
    push.v local.current
    push.v stacktop.next
    pop.v.v local.current
    b L58
L59:
    exit.i
.script Dictionary_resize
    push.v self.buckets
    pop.v.v local.old
    push.u
    push.v local.old
    call.i array_length 1
    pushi 2
    mul.i.v
    call.i array_create 2
    pop.v.v self.buckets
    push.v local.old
    call.i @@This@@ 0
    push.v self.transfer_entries
    call.v 1
    popz.v
    exit.i
.script Dictionary_transfer_entries
.args 1
    push.v arg.argument0
    call.i array_length 1
    pop.v.v local.n
    push.d 0.0
    pop.v.d local.i
L64:
    push.v local.i
    push.v local.n
    pushi 1
    sub.i.v
    set.v.v le
    bf L65
    push.v local.i
    push.v arg.argument0[]
    pop.v.v local.current
    push.v local.current
    push.u
    set.u.v ne
    bf L67
    push.u
    push.v local.i
    pop.v.v arg.argument0[]
    push.v local.current
    push.v stacktop.next
    push.u
    set.u.v eq
    bf L69
    push.v local.current
    push.v local.current
    push.v stacktop.hash
    push.v self.buckets
    call.i array_length 1
    pushi 1
    sub.i.v
    and.v.v
    pop.v.v self.buckets[]
    b L68
L69:
    push.v local.current
    push.v local.i
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.split_bucket
    call.v 3
    popz.v
L68:
    b L66
L67:
L66:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L64
L65:
    exit.i
.script Dictionary_split_bucket
.args 3
    push.v arg.argument0
    call.i array_length 1
    pop.v.v local.n
    push.u
    pop.v.v local.lo_head
    push.u
    pop.v.v local.lo_tail
    push.u
    pop.v.v local.hi_head
    push.u
    pop.v.v local.hi_tail
    push.v arg.argument2
    pop.v.v local.current
L70:
    push.v local.current
    push.u
    set.u.v ne
    bf L71
    push.v local.current
    push.v stacktop.hash
    push.v local.n
    and.v.v
    pushi 0
    set.i.v eq
    bf L73
    push.v local.lo_tail
    push.u
    set.u.v eq
    bf L75
    push.v local.current
    pop.v.v local.lo_head
    b L74
L75:
    push.v local.current
    push.v local.lo_tail
    pop.v.v stacktop.next
L74:
    push.v local.current
    pop.v.v local.lo_tail
    b L72
L73:
    push.v local.hi_tail
    push.u
    set.u.v eq
    bf L77
    push.v local.current
    pop.v.v local.hi_head
    b L76
L77:
    push.v local.current
    push.v local.hi_tail
    pop.v.v stacktop.next
L76:
    push.v local.current
    pop.v.v local.hi_tail
L72:
    push.v local.current
    push.v stacktop.next
    pop.v.v local.current
    b L70
L71:
    push.v local.lo_tail
    push.u
    set.u.v ne
    bf L79
    push.u
    push.v local.lo_tail
    pop.v.v stacktop.next
    push.v local.lo_head
    push.v arg.argument1
    pop.v.v self.buckets[]
    b L78
L79:
L78:
    push.v local.hi_tail
    push.u
    set.u.v ne
    bf L81
    push.u
    push.v local.hi_tail
    pop.v.v stacktop.next
    push.v local.hi_head
    push.v arg.argument1
    push.v local.n
    add.v.v
    pop.v.v self.buckets[]
    b L80
L81:
L80:
    exit.i
.script Dictionary_remove_all
    push.u
    push.v self.buckets
    call.i array_length 1
    call.i array_create 2
    pop.v.v self.buckets
    push.d 0.0
    pop.v.d self.size
    exit.i
.constructor IdentityDictionary
.args 1
    break isstaticok
    bt L82
    push.i Dictionary_hash
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.hash
    push.i Dictionary_at
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.at
    push.i Dictionary_at_put
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.at_put
    push.i Dictionary_insert_bucket_entry
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.insert_bucket_entry
    push.i Dictionary_resize
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.resize
    push.i Dictionary_transfer_entries
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.transfer_entries
    push.i Dictionary_split_bucket
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.split_bucket
    push.i Dictionary_remove_all
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.remove_all
    break setstatic
L82:
    push.u
    push.v arg.argument0
    call.i array_create 2
    pop.v.v self.buckets
    push.d 0.0
    pop.v.d self.size
    exit.i
