; Generated from json.src by awfyc.py: edit the source and regenerate it.
.constructor JsonValue
    break isstaticok
    bt L1
    push.i JsonValue_is_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_object
    push.i JsonValue_is_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_array
    push.i JsonValue_is_number
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_number
    push.i JsonValue_is_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_string
    push.i JsonValue_is_boolean
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_boolean
    push.i JsonValue_as_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_object
    push.i JsonValue_as_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_array
    break setstatic
L1:
    exit.i
.script JsonValue_is_object
    push.b 0
    ret.v
    exit.i
.script JsonValue_is_array
    push.b 0
    ret.v
    exit.i
.script JsonValue_is_number
    push.b 0
    ret.v
    exit.i
.script JsonValue_is_string
    push.b 0
    ret.v
    exit.i
.script JsonValue_is_boolean
    push.b 0
    ret.v
    exit.i
.script JsonValue_as_object
    push.s "Unsupported operation, not an object"
    call.i @@throw@@ 1
    popz.v
    exit.i
.script JsonValue_as_array
    push.s "Unsupported operation, not an array"
    call.i @@throw@@ 1
    popz.v
    exit.i
.constructor JsonArray
    break isstaticok
    bt L2
    push.i JsonValue_is_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_object
    push.i JsonArray_is_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_array
    push.i JsonValue_is_number
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_number
    push.i JsonValue_is_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_string
    push.i JsonValue_is_boolean
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_boolean
    push.i JsonValue_as_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_object
    push.i JsonArray_as_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_array
    push.i JsonArray_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add
    push.i JsonArray_size
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.size
    push.i JsonArray_get
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.get
    break setstatic
L2:
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.values
    exit.i
.script JsonArray_add
.args 1
    push.v arg.argument0
    push.v self.values
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    call.i @@This@@ 0
    ret.v
    exit.i
.script JsonArray_size
    push.v self.values
    dup.v 0
    push.v stacktop.size
    call.v 0
    ret.v
    exit.i
.script JsonArray_get
.args 1
    push.v arg.argument0
    push.v self.values
    dup.v 0
    push.v stacktop.at
    call.v 1
    ret.v
    exit.i
.script JsonArray_is_array
    push.b 1
    ret.v
    exit.i
.script JsonArray_as_array
    call.i @@This@@ 0
    ret.v
    exit.i
.constructor JsonLiteral
.args 1
    break isstaticok
    bt L3
    push.i JsonValue_is_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_object
    push.i JsonValue_is_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_array
    push.i JsonValue_is_number
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_number
    push.i JsonValue_is_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_string
    push.i JsonLiteral_is_boolean
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_boolean
    push.i JsonValue_as_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_object
    push.i JsonValue_as_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_array
    push.i JsonLiteral_as_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_string
    break setstatic
L3:
    push.v arg.argument0
    pop.v.v self.value
    push.s "null"
    push.v arg.argument0
    set.v.s eq
    pop.v.b self.is_null
    push.s "true"
    push.v arg.argument0
    set.v.s eq
    pop.v.b self.is_true
    push.s "false"
    push.v arg.argument0
    set.v.s eq
    pop.v.b self.is_false
    exit.i
.script JsonLiteral_as_string
    push.v self.value
    ret.v
    exit.i
.script JsonLiteral_is_boolean
    push.v self.is_true
    bt L6
    push.v self.is_false
    bf L4
L6:
    push.b 1
    b L5
L4:
    push.b 0
L5:
    ret.v
    exit.i
.constructor JsonNumber
.args 1
    break isstaticok
    bt L7
    push.i JsonValue_is_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_object
    push.i JsonValue_is_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_array
    push.i JsonNumber_is_number
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_number
    push.i JsonValue_is_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_string
    push.i JsonValue_is_boolean
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_boolean
    push.i JsonValue_as_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_object
    push.i JsonValue_as_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_array
    push.i JsonNumber_as_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_string
    break setstatic
L7:
    push.v arg.argument0
    pop.v.v self.text
    exit.i
.script JsonNumber_as_string
    push.v self.text
    ret.v
    exit.i
.script JsonNumber_is_number
    push.b 1
    ret.v
    exit.i
.constructor JsonString
.args 1
    break isstaticok
    bt L8
    push.i JsonValue_is_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_object
    push.i JsonValue_is_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_array
    push.i JsonValue_is_number
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_number
    push.i JsonString_is_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_string
    push.i JsonValue_is_boolean
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_boolean
    push.i JsonValue_as_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_object
    push.i JsonValue_as_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_array
    push.i JsonString_as_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_string
    break setstatic
L8:
    push.v arg.argument0
    pop.v.v self.text
    exit.i
.script JsonString_as_string
    push.v self.text
    ret.v
    exit.i
.script JsonString_is_string
    push.b 1
    ret.v
    exit.i
.constructor HashIndexTable
    break isstaticok
    bt L9
    push.i HashIndexTable_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add
    push.i HashIndexTable_get
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.get
    push.i HashIndexTable_hash_slot_for
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.hash_slot_for
    break setstatic
L9:
    push.d 0.0
    push.d 32.0
    call.i array_create 2
    pop.v.v self.hash_table
    exit.i
.script HashIndexTable_add
.args 2
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.hash_slot_for
    call.v 1
    pop.v.v local.slot
    push.v arg.argument1
    pushi 255
    set.i.v lt
    bf L11
    push.v arg.argument1
    pushi 1
    add.i.v
    pushi 255
    and.i.v
    push.v local.slot
    pop.v.v self.hash_table[]
    b L10
L11:
    push.d 0.0
    push.v local.slot
    pop.v.d self.hash_table[]
L10:
    exit.i
.script HashIndexTable_get
.args 1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.hash_slot_for
    call.v 1
    pop.v.v local.slot
    push.v local.slot
    push.v self.hash_table[]
    pushi 255
    and.i.v
    pushi 1
    sub.i.v
    ret.v
    exit.i
.script HashIndexTable_hash_slot_for
.args 1
    push.v arg.argument0
    call.i string_length 1
    push.d 1402589.0
    mul.d.v
    push.v self.hash_table
    call.i array_length 1
    pushi 1
    sub.i.v
    and.v.v
    ret.v
    exit.i
.constructor JsonObject
    break isstaticok
    bt L12
    push.i JsonObject_is_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_object
    push.i JsonValue_is_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_array
    push.i JsonValue_is_number
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_number
    push.i JsonValue_is_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_string
    push.i JsonValue_is_boolean
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_boolean
    push.i JsonObject_as_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_object
    push.i JsonValue_as_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.as_array
    push.i JsonObject_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add
    push.i JsonObject_get
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.get
    push.i JsonObject_size
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.size
    push.i JsonObject_is_empty
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_empty
    push.i JsonObject_index_of
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.index_of
    break setstatic
L12:
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.names
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.values
    push.i HashIndexTable
    call.i @@NewPFLObject@@ 1
    pop.v.v self.table
    exit.i
.script JsonObject_add
.args 2
    push.v arg.argument0
    push.v self.names
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v arg.argument1
    push.v self.values
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v self.names
    dup.v 0
    push.v stacktop.size
    call.v 0
    push.v arg.argument0
    push.v self.table
    dup.v 0
    push.v stacktop.add
    call.v 2
    popz.v
    call.i @@This@@ 0
    ret.v
    exit.i
.script JsonObject_get
.args 1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.index_of
    call.v 1
    pop.v.v local.index
    push.v local.index
    pushi -1
    set.i.v eq
    bf L14
    push.u
    ret.v
    b L13
L14:
L13:
    push.v local.index
    push.v self.values
    dup.v 0
    push.v stacktop.at
    call.v 1
    ret.v
    exit.i
.script JsonObject_size
    push.v self.names
    dup.v 0
    push.v stacktop.size
    call.v 0
    ret.v
    exit.i
.script JsonObject_is_empty
    push.v self.names
    dup.v 0
    push.v stacktop.is_empty
    call.v 0
    ret.v
    exit.i
.script JsonObject_is_object
    push.b 1
    ret.v
    exit.i
.script JsonObject_as_object
    call.i @@This@@ 0
    ret.v
    exit.i
.script JsonObject_index_of
.args 1
    push.v arg.argument0
    push.v self.table
    dup.v 0
    push.v stacktop.get
    call.v 1
    pop.v.v local.index
    push.v local.index
    pushi -1
    set.i.v ne
    bf L16
    push.v arg.argument0
    push.v local.index
    push.v self.names
    dup.v 0
    push.v stacktop.at
    call.v 1
    set.v.v eq
    bf L16
    push.v local.index
    ret.v
    b L15
L16:
L15:
    push.s "NotImplemented"
    call.i @@throw@@ 1
    popz.v
    exit.i
.constructor JsonParser
.args 1
    break isstaticok
    bt L17
    push.i JsonParser_parse
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.parse
    push.i JsonParser_read_value
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_value
    push.i JsonParser_read_array
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_array
    push.i JsonParser_read_object
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_object
    push.i JsonParser_read_name
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_name
    push.i JsonParser_read_null
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_null
    push.i JsonParser_read_true
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_true
    push.i JsonParser_read_false
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_false
    push.i JsonParser_read_required_char
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_required_char
    push.i JsonParser_read_string
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_string
    push.i JsonParser_read_string_internal
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_string_internal
    push.i JsonParser_read_escape
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_escape
    push.i JsonParser_read_number
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_number
    push.i JsonParser_read_fraction
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_fraction
    push.i JsonParser_read_exponent
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_exponent
    push.i JsonParser_read_char
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_char
    push.i JsonParser_read_digit
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read_digit
    push.i JsonParser_skip_white_space
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.skip_white_space
    push.i JsonParser_read
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.read
    push.i JsonParser_start_capture
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.start_capture
    push.i JsonParser_pause_capture
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.pause_capture
    push.i JsonParser_end_capture
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.end_capture
    push.i JsonParser_expected
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.expected
    push.i JsonParser_error
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.error
    push.i JsonParser_is_white_space
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_white_space
    push.i JsonParser_is_digit
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_digit
    push.i JsonParser_is_end_of_text
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_end_of_text
    break setstatic
L17:
    push.v arg.argument0
    pop.v.v self.input
    push.d 0.0
    pop.v.d self.index
    push.d 1.0
    pop.v.d self.line
    push.d -1.0
    pop.v.d self.capture_start
    push.d 0.0
    pop.v.d self.column
    push.s ""
    pop.v.s self.current
    push.s ""
    pop.v.s self.capture_buffer
    exit.i
.script JsonParser_parse
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.read_value
    call.v 0
    pop.v.v local.result
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.is_end_of_text
    call.v 0
    bt L19
    push.s "Unexpected character"
    call.i @@This@@ 0
    push.v self.error
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L18
L19:
L18:
    push.v local.result
    ret.v
    exit.i
.script JsonParser_read_value
    push.v self.current
    pop.v.v local.current
    push.v local.current
    push.s "n"
    set.s.v eq
    bf L21
    call.i @@This@@ 0
    push.v self.read_null
    call.v 0
    ret.v
    b L20
L21:
    push.v local.current
    push.s "t"
    set.s.v eq
    bf L22
    call.i @@This@@ 0
    push.v self.read_true
    call.v 0
    ret.v
    b L20
L22:
    push.v local.current
    push.s "f"
    set.s.v eq
    bf L23
    call.i @@This@@ 0
    push.v self.read_false
    call.v 0
    ret.v
    b L20
L23:
    push.v local.current
    push.s "\""
    set.s.v eq
    bf L24
    call.i @@This@@ 0
    push.v self.read_string
    call.v 0
    ret.v
    b L20
L24:
    push.v local.current
    push.s "["
    set.s.v eq
    bf L25
    call.i @@This@@ 0
    push.v self.read_array
    call.v 0
    ret.v
    b L20
L25:
    push.v local.current
    push.s "{"
    set.s.v eq
    bf L26
    call.i @@This@@ 0
    push.v self.read_object
    call.v 0
    ret.v
    b L20
L26:
    push.v local.current
    push.s "-"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "0"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "1"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "2"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "3"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "4"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "5"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "6"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "7"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "8"
    set.s.v eq
    bt L28
    push.v local.current
    push.s "9"
    set.s.v eq
    bf L27
L28:
    call.i @@This@@ 0
    push.v self.read_number
    call.v 0
    ret.v
    b L20
L27:
L20:
    push.s "value"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    exit.i
.script JsonParser_read_array
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.i JsonArray
    call.i @@NewPFLObject@@ 1
    pop.v.v local.array
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    push.s "]"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bf L30
    push.v local.array
    ret.v
    b L29
L30:
L29:
L31:
    push.b 1
    bf L32
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.read_value
    call.v 0
    push.v local.array
    dup.v 0
    push.v stacktop.add
    call.v 1
    popz.v
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    push.s ","
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L34
    b L32
    b L33
L34:
L33:
    b L31
L32:
    push.s "]"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L36
    push.s "',' or ']'"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L35
L36:
L35:
    push.v local.array
    ret.v
    exit.i
.script JsonParser_read_object
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.i JsonObject
    call.i @@NewPFLObject@@ 1
    pop.v.v local.object
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    push.s "}"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bf L38
    push.v local.object
    ret.v
    b L37
L38:
L37:
L39:
    push.b 1
    bf L40
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.read_name
    call.v 0
    pop.v.v local.name
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    push.s ":"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L42
    push.s "':'"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L41
L42:
L41:
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.read_value
    call.v 0
    push.v local.name
    push.v local.object
    dup.v 0
    push.v stacktop.add
    call.v 2
    popz.v
    call.i @@This@@ 0
    push.v self.skip_white_space
    call.v 0
    popz.v
    push.s ","
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L44
    b L40
    b L43
L44:
L43:
    b L39
L40:
    push.s "}"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L46
    push.s "',' or '}'"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L45
L46:
L45:
    push.v local.object
    ret.v
    exit.i
.script JsonParser_read_name
    push.v self.current
    push.s "\""
    set.s.v ne
    bf L48
    push.s "name"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L47
L48:
L47:
    call.i @@This@@ 0
    push.v self.read_string_internal
    call.v 0
    ret.v
    exit.i
.script JsonParser_read_null
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.s "u"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.s "l"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.s "l"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.v global.json_null
    ret.v
    exit.i
.script JsonParser_read_true
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.s "r"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.s "u"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.s "e"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.v global.json_true
    ret.v
    exit.i
.script JsonParser_read_false
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.s "a"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.s "l"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.s "s"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.s "e"
    call.i @@This@@ 0
    push.v self.read_required_char
    call.v 1
    popz.v
    push.v global.json_false
    ret.v
    exit.i
.script JsonParser_read_required_char
.args 1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L50
    push.s "'"
    push.v arg.argument0
    add.v.s
    push.s "'"
    add.s.v
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L49
L50:
L49:
    exit.i
.script JsonParser_read_string
    call.i @@This@@ 0
    push.v self.read_string_internal
    call.v 0
    push.i JsonString
    call.i @@NewPFLObject@@ 2
    ret.v
    exit.i
.script JsonParser_read_string_internal
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.start_capture
    call.v 0
    popz.v
L51:
    push.v self.current
    push.s "\""
    set.s.v ne
    bf L52
    push.v self.current
    push.s "\\"
    set.s.v eq
    bf L54
    call.i @@This@@ 0
    push.v self.pause_capture
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.read_escape
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.start_capture
    call.v 0
    popz.v
    b L53
L54:
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
L53:
    b L51
L52:
    call.i @@This@@ 0
    push.v self.end_capture
    call.v 0
    pop.v.v local.text
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.v local.text
    ret.v
    exit.i
.script JsonParser_read_escape
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.v self.current
    pop.v.v local.current
    push.v local.current
    push.s "\""
    set.s.v eq
    bt L57
    push.v local.current
    push.s "/"
    set.s.v eq
    bt L57
    push.v local.current
    push.s "\\"
    set.s.v eq
    bf L56
L57:
    push.v self.capture_buffer
    push.v local.current
    add.v.v
    pop.v.v self.capture_buffer
    b L55
L56:
    push.v local.current
    push.s "b"
    set.s.v eq
    bf L58
    push.v self.capture_buffer
    push.d 8.0
    call.i chr 1
    add.v.v
    pop.v.v self.capture_buffer
    b L55
L58:
    push.v local.current
    push.s "f"
    set.s.v eq
    bf L59
    push.v self.capture_buffer
    push.d 12.0
    call.i chr 1
    add.v.v
    pop.v.v self.capture_buffer
    b L55
L59:
    push.v local.current
    push.s "n"
    set.s.v eq
    bf L60
    push.v self.capture_buffer
    push.d 10.0
    call.i chr 1
    add.v.v
    pop.v.v self.capture_buffer
    b L55
L60:
    push.v local.current
    push.s "r"
    set.s.v eq
    bf L61
    push.v self.capture_buffer
    push.d 13.0
    call.i chr 1
    add.v.v
    pop.v.v self.capture_buffer
    b L55
L61:
    push.v local.current
    push.s "t"
    set.s.v eq
    bf L62
    push.v self.capture_buffer
    push.d 9.0
    call.i chr 1
    add.v.v
    pop.v.v self.capture_buffer
    b L55
L62:
    push.s "valid escape sequence"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
L55:
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    exit.i
.script JsonParser_read_number
    call.i @@This@@ 0
    push.v self.start_capture
    call.v 0
    popz.v
    push.s "-"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    popz.v
    push.v self.current
    pop.v.v local.first_digit
    call.i @@This@@ 0
    push.v self.read_digit
    call.v 0
    bt L64
    push.s "digit"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L63
L64:
L63:
    push.v local.first_digit
    push.s "0"
    set.s.v ne
    bf L66
L67:
    call.i @@This@@ 0
    push.v self.read_digit
    call.v 0
    bf L68
    b L67
L68:
    b L65
L66:
L65:
    call.i @@This@@ 0
    push.v self.read_fraction
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.read_exponent
    call.v 0
    popz.v
    call.i @@This@@ 0
    push.v self.end_capture
    call.v 0
    push.i JsonNumber
    call.i @@NewPFLObject@@ 2
    ret.v
    exit.i
.script JsonParser_read_fraction
    push.s "."
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L70
    push.b 0
    ret.v
    b L69
L70:
L69:
    call.i @@This@@ 0
    push.v self.read_digit
    call.v 0
    bt L72
    push.s "digit"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L71
L72:
L71:
L73:
    call.i @@This@@ 0
    push.v self.read_digit
    call.v 0
    bf L74
    b L73
L74:
    push.b 1
    ret.v
    exit.i
.script JsonParser_read_exponent
    push.s "e"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L76
    push.s "E"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L76
    push.b 0
    ret.v
    b L75
L76:
L75:
    push.s "+"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    bt L78
    push.s "-"
    call.i @@This@@ 0
    push.v self.read_char
    call.v 1
    popz.v
    b L77
L78:
L77:
    call.i @@This@@ 0
    push.v self.read_digit
    call.v 0
    bt L80
    push.s "digit"
    call.i @@This@@ 0
    push.v self.expected
    call.v 1
    call.i @@throw@@ 1
    popz.v
    b L79
L80:
L79:
L81:
    call.i @@This@@ 0
    push.v self.read_digit
    call.v 0
    bf L82
    b L81
L82:
    push.b 1
    ret.v
    exit.i
.script JsonParser_read_char
.args 1
    push.v self.current
    push.v arg.argument0
    set.v.v ne
    bf L84
    push.b 0
    ret.v
    b L83
L84:
L83:
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.b 1
    ret.v
    exit.i
.script JsonParser_read_digit
    call.i @@This@@ 0
    push.v self.is_digit
    call.v 0
    bt L86
    push.b 0
    ret.v
    b L85
L86:
L85:
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    push.b 1
    ret.v
    exit.i
.script JsonParser_skip_white_space
L87:
    call.i @@This@@ 0
    push.v self.is_white_space
    call.v 0
    bf L88
    call.i @@This@@ 0
    push.v self.read
    call.v 0
    popz.v
    b L87
L88:
    exit.i
.script JsonParser_read
    push.v self.current
    push.s "\n"
    set.s.v eq
    bf L90
    push.v self.line
    pushi 1
    add.i.v
    pop.v.v self.line
    push.d 0.0
    pop.v.d self.column
    b L89
L90:
L89:
    push.v self.index
    pushi 1
    add.i.v
    pop.v.v self.index
    push.v self.index
    push.v self.input
    call.i string_length 1
    set.v.v le
    bf L92
    push.v self.index
    push.v self.input
    call.i string_char_at 2
    pop.v.v self.current
    b L91
L92:
    push.s ""
    pop.v.s self.current
L91:
    exit.i
.script JsonParser_start_capture
    push.v self.index
    pop.v.v self.capture_start
    exit.i
.script JsonParser_pause_capture
    push.v self.index
    pushi 1
    sub.i.v
    pop.v.v local.end_
    push.v self.current
    push.s ""
    set.s.v eq
    bf L94
    push.v self.index
    pop.v.v local.end_
    b L93
L94:
L93:
    push.v self.capture_buffer
    push.v local.end_
    push.v self.capture_start
    sub.v.v
    pushi 1
    add.i.v
    push.v self.capture_start
    push.v self.input
    call.i string_copy 3
    add.v.v
    pop.v.v self.capture_buffer
    push.d -1.0
    pop.v.d self.capture_start
    exit.i
.script JsonParser_end_capture
    push.v self.index
    pushi 1
    sub.i.v
    pop.v.v local.end_
    push.v self.current
    push.s ""
    set.s.v eq
    bf L96
    push.v self.index
    pop.v.v local.end_
    b L95
L96:
L95:
    push.s ""
    pop.v.s local.captured
    push.v self.capture_buffer
    push.s ""
    set.s.v eq
    bf L98
    push.v local.end_
    push.v self.capture_start
    sub.v.v
    pushi 1
    add.i.v
    push.v self.capture_start
    push.v self.input
    call.i string_copy 3
    pop.v.v local.captured
    b L97
L98:
    push.v self.capture_buffer
    push.v local.end_
    push.v self.capture_start
    sub.v.v
    pushi 1
    add.i.v
    push.v self.capture_start
    push.v self.input
    call.i string_copy 3
    add.v.v
    pop.v.v self.capture_buffer
    push.v self.capture_buffer
    pop.v.v local.captured
    push.s ""
    pop.v.s self.capture_buffer
L97:
    push.d -1.0
    pop.v.d self.capture_start
    push.v local.captured
    ret.v
    exit.i
.script JsonParser_expected
.args 1
    call.i @@This@@ 0
    push.v self.is_end_of_text
    call.v 0
    bf L100
    push.s "Unexpected end of input"
    call.i @@This@@ 0
    push.v self.error
    call.v 1
    ret.v
    b L99
L100:
L99:
    push.s "Expected "
    push.v arg.argument0
    add.v.s
    call.i @@This@@ 0
    push.v self.error
    call.v 1
    ret.v
    exit.i
.script JsonParser_error
.args 1
    push.s "JSON:"
    push.v self.line
    call.i string 1
    add.v.s
    push.s ":"
    add.s.v
    push.v self.column
    pushi 1
    sub.i.v
    call.i string 1
    add.v.v
    push.s " ("
    add.s.v
    push.v self.index
    call.i string 1
    add.v.v
    push.s "): "
    add.s.v
    push.v arg.argument0
    add.v.v
    ret.v
    exit.i
.script JsonParser_is_white_space
    push.v self.current
    pop.v.v local.current
    push.v local.current
    push.s " "
    set.s.v eq
    bt L103
    push.v local.current
    push.s "\t"
    set.s.v eq
    bt L103
    push.v local.current
    push.s "\n"
    set.s.v eq
    bt L103
    push.v local.current
    push.s ""
    set.s.v eq
    bf L101
L103:
    push.b 1
    b L102
L101:
    push.b 0
L102:
    ret.v
    exit.i
.script JsonParser_is_digit
    push.v self.current
    pop.v.v local.current
    push.v local.current
    push.s "0"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "1"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "2"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "3"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "4"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "5"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "6"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "7"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "8"
    set.s.v eq
    bt L106
    push.v local.current
    push.s "9"
    set.s.v eq
    bf L104
L106:
    push.b 1
    b L105
L104:
    push.b 0
L105:
    ret.v
    exit.i
.script JsonParser_is_end_of_text
    push.v self.current
    push.s ""
    set.s.v eq
    ret.v
    exit.i
.constructor Json
    break isstaticok
    bt L107
    push.i Json_benchmark
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.benchmark
    push.i Json_verify
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.verify
    break setstatic
L107:
    exit.i
.script Json_benchmark
    push.s "{\"head\":{\"requestCounter\":4},\"operations\":[[\"destroy\",\"w54\"],[\"set\",\"w2\",{\"activeControl\":\"w99\"}],[\"set\",\"w21\",{\"customVariant\":\"variant_navigation\"}],[\"set\",\"w28\",{\"customVariant\":\"variant_selected\"}],[\"set\",\"w53\",{\"children\":[\"w95\"]}],[\"create\",\"w95\",\"ui.Composite\",{\"parent\":\"w53\",\"style\":[\"NONE\"],\"bounds\":[0,0,1008,586],\"children\":[\"w96\",\"w97\"],\"tabIndex\":-1,\"clientArea\":[0,0,1008,586]}],[\"create\",\"w96\",\"ui.Label\",{\"parent\":\"w95\",\"style\":[\"NONE\"],\"bounds\":[10,30,112,26],\"tabIndex\":-1,\"customVariant\":\"variant_pageHeadline\",\"text\":\"Pieces\"}],[\"create\",\"w97\",\"ui.Composite\",{\"parent\":\"w95\",\"style\":[\"NONE\"],\"bounds\":[0,61,1008,525],\"children\":[\"w98\",\"w99\",\"w226\",\"w228\"],\"tabIndex\":-1,\"clientArea\":[0,0,1008,525]}],[\"create\",\"w98\",\"ui.Text\",{\"parent\":\"w97\",\"style\":[\"LEFT\",\"SINGLE\",\"BORDER\"],\"bounds\":[10,10,988,32],\"tabIndex\":22,\"activeKeys\":[\"#13\",\"#27\",\"#40\"]}],[\"listen\",\"w98\",{\"KeyDown\":true,\"Modify\":true}],[\"create\",\"w99\",\"ui.Grid\",{\"parent\":\"w97\",\"style\":[\"SINGLE\",\"BORDER\"],\"appearance\":\"table\",\"indentionWidth\":0,\"treeColumn\":-1,\"markupEnabled\":false}],[\"create\",\"w100\",\"ui.ScrollBar\",{\"parent\":\"w99\",\"style\":[\"HORIZONTAL\"]}],[\"create\",\"w101\",\"ui.ScrollBar\",{\"parent\":\"w99\",\"style\":[\"VERTICAL\"]}],[\"set\",\"w99\",{\"bounds\":[10,52,988,402],\"children\":[],\"tabIndex\":23,\"activeKeys\":[\"CTRL+#70\",\"CTRL+#78\",\"CTRL+#82\",\"CTRL+#89\",\"CTRL+#83\",\"CTRL+#71\",\"CTRL+#69\"],\"cancelKeys\":[\"CTRL+#70\",\"CTRL+#78\",\"CTRL+#82\",\"CTRL+#89\",\"CTRL+#83\",\"CTRL+#71\",\"CTRL+#69\"]}],[\"listen\",\"w99\",{\"MouseDown\":true,\"MouseUp\":true,\"MouseDoubleClick\":true,\"KeyDown\":true}],[\"set\",\"w99\",{\"itemCount\":118,\"itemHeight\":28,\"itemMetrics\":[[0,0,50,3,0,3,44],[1,50,50,53,0,53,44],[2,100,50,103,0,103,44],[3,150,50,153,0,153,44],[4,200,50,203,0,203,44],[5,250,50,253,0,253,44]],\"columnCount\":6,\"headerHeight\":35,\"headerVisible\":true,\"linesVisible\":true,\"focusItem\":\"w108\",\"selection\":[\"w108\"]}],[\"listen\",\"w99\",{\"Selection\":true,\"DefaultSelection\":true}],[\"set\",\"w99\",{\"enableCellToolTip\":true}],[\"listen\",\"w100\",{\"Selection\":true}],[\"set\",\"w101\",{\"visibility\":true}],[\"listen\",\"w101\",{\"Selection\":true}],[\"create\",\"w102\",\"ui.GridColumn\",{\"parent\":\"w99\",\"text\":\"Nr.\",\"width\":50,\"moveable\":true}],[\"listen\",\"w102\",{\"Selection\":true}],[\"create\",\"w103\",\"ui.GridColumn\",{\"parent\":\"w99\",\"text\":\"Cell\",\"index\":1,\"left\":50,\"width\":50,\"moveable\":true}],[\"listen\",\"w103\",{\"Selection\":true}],[\"create\",\"w104\",\"ui.GridColumn\",{\"parent\":\"w99\",\"text\":\"Piece\",\"index\":2,\"left\":100,\"width\":140,\"moveable\":true}],[\"listen\",\"w104\",{\"Selection\":true}],[\"create\",\"w105\",\"ui.GridColumn\",{\"parent\":\"w99\",\"text\":\"Layer\",\"index\":3,\"left\":240,\"width\":180,\"moveable\":true}],[\"listen\",\"w105\",{\"Selection\":true}],[\"create\",\"w106\",\"ui.GridColumn\",{\"parent\":\"w99\",\"text\":\"Group\",\"index\":4,\"left\":420,\"width\":50,\"moveable\":true}],[\"listen\",\"w106\",{\"Selection\":true}],[\"create\",\"w107\",\"ui.GridColumn\",{\"parent\":\"w99\",\"text\":\"Page\",\"index\":5,\"left\":470,\"width\":50,\"moveable\":true}],[\"listen\",\"w107\",{\"Selection\":true}],[\"create\",\"w108\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":0,\"texts\":[\"1\",\"Gr0\",\"Ground 1\",\"Land\",\"1\",\"1\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w109\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":1,\"texts\":[\"2\",\"Sa0\",\"Sand 1\",\"Shore\",\"2\",\"1\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w110\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":2,\"texts\":[\"3\",\"De0\",\"Deep water 1\",\"Water\",\"3\",\"1\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w111\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":3,\"texts\":[\"4\",\"Ro0\",\"Road 1\",\"Path\",\"4\",\"1\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w112\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":4,\"texts\":[\"5\",\"Tr0\",\"Tree 1\",\"Object\",\"5\",\"1\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w113\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":5,\"texts\":[\"6\",\"Mo0\",\"Mountain 1\",\"Object\",\"6\",\"1\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w114\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":6,\"texts\":[\"7\",\"Bu0\",\"Building 1\",\"Object\",\"7\",\"1\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w115\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":7,\"texts\":[\"8\",\"Ca0\",\"Castle 1\",\"Object\",\"8\",\"1\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w116\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":8,\"texts\":[\"9\",\"Wa0\",\"Wall 1\",\"Object\",\"9\",\"1\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w117\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":9,\"texts\":[\"10\",\"Du0\",\"Dungeon 1\",\"Object\",\"10\",\"1\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w118\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":10,\"texts\":[\"11\",\"Ba0\",\"Banner 1\",\"Text\",\"11\",\"1\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w119\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":11,\"texts\":[\"12\",\"Co0\",\"Compass 1\",\"Text\",\"12\",\"1\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w120\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":12,\"texts\":[\"13\",\"Gr1\",\"Ground 2\",\"Land\",\"13\",\"1\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w121\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":13,\"texts\":[\"14\",\"Sa1\",\"Sand 2\",\"Shore\",\"14\",\"1\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w122\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":14,\"texts\":[\"15\",\"De1\",\"Deep water 2\",\"Water\",\"15\",\"1\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w123\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":15,\"texts\":[\"16\",\"Ro1\",\"Road 2\",\"Path\",\"16\",\"1\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w124\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":16,\"texts\":[\"17\",\"Tr1\",\"Tree 2\",\"Object\",\"17\",\"1\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w125\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":17,\"texts\":[\"18\",\"Mo1\",\"Mountain 2\",\"Object\",\"18\",\"1\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w126\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":18,\"texts\":[\"19\",\"Bu1\",\"Building 2\",\"Object\",\"1\",\"2\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w127\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":19,\"texts\":[\"20\",\"Ca1\",\"Castle 2\",\"Object\",\"2\",\"2\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w128\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":20,\"texts\":[\"21\",\"Wa1\",\"Wall 2\",\"Object\",\"3\",\"2\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w129\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":21,\"texts\":[\"22\",\"Du1\",\"Dungeon 2\",\"Object\",\"4\",\"2\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w130\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":22,\"texts\":[\"23\",\"Ba1\",\"Banner 2\",\"Text\",\"5\",\"2\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w131\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":23,\"texts\":[\"24\",\"Co1\",\"Compass 2\",\"Text\",\"6\",\"2\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w132\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":24,\"texts\":[\"25\",\"Gr2\",\"Ground 3\",\"Land\",\"7\",\"2\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w133\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":25,\"texts\":[\"26\",\"Sa2\",\"Sand 3\",\"Shore\",\"8\",\"2\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w134\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":26,\"texts\":[\"27\",\"De2\",\"Deep water 3\",\"Water\",\"9\",\"2\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w135\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":27,\"texts\":[\"28\",\"Ro2\",\"Road 3\",\"Path\",\"10\",\"2\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w136\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":28,\"texts\":[\"29\",\"Tr2\",\"Tree 3\",\"Object\",\"11\",\"2\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w137\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":29,\"texts\":[\"30\",\"Mo2\",\"Mountain 3\",\"Object\",\"12\",\"2\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w138\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":30,\"texts\":[\"31\",\"Bu2\",\"Building 3\",\"Object\",\"13\",\"2\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w139\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":31,\"texts\":[\"32\",\"Ca2\",\"Castle 3\",\"Object\",\"14\",\"2\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w140\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":32,\"texts\":[\"33\",\"Wa2\",\"Wall 3\",\"Object\",\"15\",\"2\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w141\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":33,\"texts\":[\"34\",\"Du2\",\"Dungeon 3\",\"Object\",\"16\",\"2\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w142\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":34,\"texts\":[\"35\",\"Ba2\",\"Banner 3\",\"Text\",\"17\",\"2\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w143\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":35,\"texts\":[\"36\",\"Co2\",\"Compass 3\",\"Text\",\"18\",\"2\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w144\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":36,\"texts\":[\"37\",\"Gr3\",\"Ground 4\",\"Land\",\"1\",\"3\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w145\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":37,\"texts\":[\"38\",\"Sa3\",\"Sand 4\",\"Shore\",\"2\",\"3\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w146\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":38,\"texts\":[\"39\",\"De3\",\"Deep water 4\",\"Water\",\"3\",\"3\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w147\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":39,\"texts\":[\"40\",\"Ro3\",\"Road 4\",\"Path\",\"4\",\"3\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w148\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":40,\"texts\":[\"41\",\"Tr3\",\"Tree 4\",\"Object\",\"5\",\"3\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w149\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":41,\"texts\":[\"42\",\"Mo3\",\"Mountain 4\",\"Object\",\"6\",\"3\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w150\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":42,\"texts\":[\"43\",\"Bu3\",\"Building 4\",\"Object\",\"7\",\"3\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w151\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":43,\"texts\":[\"44\",\"Ca3\",\"Castle 4\",\"Object\",\"8\",\"3\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w152\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":44,\"texts\":[\"45\",\"Wa3\",\"Wall 4\",\"Object\",\"9\",\"3\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w153\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":45,\"texts\":[\"46\",\"Du3\",\"Dungeon 4\",\"Object\",\"10\",\"3\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w154\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":46,\"texts\":[\"47\",\"Ba3\",\"Banner 4\",\"Text\",\"11\",\"3\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w155\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":47,\"texts\":[\"48\",\"Co3\",\"Compass 4\",\"Text\",\"12\",\"3\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w156\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":48,\"texts\":[\"49\",\"Gr4\",\"Ground 5\",\"Land\",\"13\",\"3\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w157\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":49,\"texts\":[\"50\",\"Sa4\",\"Sand 5\",\"Shore\",\"14\",\"3\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w158\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":50,\"texts\":[\"51\",\"De4\",\"Deep water 5\",\"Water\",\"15\",\"3\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w159\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":51,\"texts\":[\"52\",\"Ro4\",\"Road 5\",\"Path\",\"16\",\"3\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w160\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":52,\"texts\":[\"53\",\"Tr4\",\"Tree 5\",\"Object\",\"17\",\"3\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w161\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":53,\"texts\":[\"54\",\"Mo4\",\"Mountain 5\",\"Object\",\"18\",\"3\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w162\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":54,\"texts\":[\"55\",\"Bu4\",\"Building 5\",\"Object\",\"1\",\"4\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w163\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":55,\"texts\":[\"56\",\"Ca4\",\"Castle 5\",\"Object\",\"2\",\"4\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w164\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":56,\"texts\":[\"57\",\"Wa4\",\"Wall 5\",\"Object\",\"3\",\"4\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w165\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":57,\"texts\":[\"58\",\"Du4\",\"Dungeon 5\",\"Object\",\"4\",\"4\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w166\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":58,\"texts\":[\"59\",\"Ba4\",\"Banner 5\",\"Text\",\"5\",\"4\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w167\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":59,\"texts\":[\"60\",\"Co4\",\"Compass 5\",\"Text\",\"6\",\"4\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w168\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":60,\"texts\":[\"61\",\"Gr5\",\"Ground 6\",\"Land\",\"7\",\"4\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w169\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":61,\"texts\":[\"62\",\"Sa5\",\"Sand 6\",\"Shore\",\"8\",\"4\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w170\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":62,\"texts\":[\"63\",\"De5\",\"Deep water 6\",\"Water\",\"9\",\"4\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w171\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":63,\"texts\":[\"64\",\"Ro5\",\"Road 6\",\"Path\",\"10\",\"4\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w172\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":64,\"texts\":[\"65\",\"Tr5\",\"Tree 6\",\"Object\",\"11\",\"4\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w173\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":65,\"texts\":[\"66\",\"Mo5\",\"Mountain 6\",\"Object\",\"12\",\"4\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w174\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":66,\"texts\":[\"67\",\"Bu5\",\"Building 6\",\"Object\",\"13\",\"4\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w175\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":67,\"texts\":[\"68\",\"Ca5\",\"Castle 6\",\"Object\",\"14\",\"4\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w176\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":68,\"texts\":[\"69\",\"Wa5\",\"Wall 6\",\"Object\",\"15\",\"4\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w177\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":69,\"texts\":[\"70\",\"Du5\",\"Dungeon 6\",\"Object\",\"16\",\"4\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w178\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":70,\"texts\":[\"71\",\"Ba5\",\"Banner 6\",\"Text\",\"17\",\"4\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w179\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":71,\"texts\":[\"72\",\"Co5\",\"Compass 6\",\"Text\",\"18\",\"4\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w180\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":72,\"texts\":[\"73\",\"Gr6\",\"Ground 7\",\"Land\",\"1\",\"5\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w181\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":73,\"texts\":[\"74\",\"Sa6\",\"Sand 7\",\"Shore\",\"2\",\"5\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w182\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":74,\"texts\":[\"75\",\"De6\",\"Deep water 7\",\"Water\",\"3\",\"5\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w183\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":75,\"texts\":[\"76\",\"Ro6\",\"Road 7\",\"Path\",\"4\",\"5\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w184\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":76,\"texts\":[\"77\",\"Tr6\",\"Tree 7\",\"Object\",\"5\",\"5\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w185\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":77,\"texts\":[\"78\",\"Mo6\",\"Mountain 7\",\"Object\",\"6\",\"5\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w186\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":78,\"texts\":[\"79\",\"Bu6\",\"Building 7\",\"Object\",\"7\",\"5\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w187\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":79,\"texts\":[\"80\",\"Ca6\",\"Castle 7\",\"Object\",\"8\",\"5\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w188\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":80,\"texts\":[\"81\",\"Wa6\",\"Wall 7\",\"Object\",\"9\",\"5\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w189\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":81,\"texts\":[\"82\",\"Du6\",\"Dungeon 7\",\"Object\",\"10\",\"5\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w190\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":82,\"texts\":[\"83\",\"Ba6\",\"Banner 7\",\"Text\",\"11\",\"5\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w191\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":83,\"texts\":[\"84\",\"Co6\",\"Compass 7\",\"Text\",\"12\",\"5\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w192\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":84,\"texts\":[\"85\",\"Gr7\",\"Ground 8\",\"Land\",\"13\",\"5\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w193\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":85,\"texts\":[\"86\",\"Sa7\",\"Sand 8\",\"Shore\",\"14\",\"5\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w194\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":86,\"texts\":[\"87\",\"De7\",\"Deep water 8\",\"Water\",\"15\",\"5\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w195\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":87,\"texts\":[\"88\",\"Ro7\",\"Road 8\",\"Path\",\"16\",\"5\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w196\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":88,\"texts\":[\"89\",\"Tr7\",\"Tree 8\",\"Object\",\"17\",\"5\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w197\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":89,\"texts\":[\"90\",\"Mo7\",\"Mountain 8\",\"Object\",\"18\",\"5\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w198\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":90,\"texts\":[\"91\",\"Bu7\",\"Building 8\",\"Object\",\"1\",\"6\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w199\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":91,\"texts\":[\"92\",\"Ca7\",\"Castle 8\",\"Object\",\"2\",\"6\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w200\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":92,\"texts\":[\"93\",\"Wa7\",\"Wall 8\",\"Object\",\"3\",\"6\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w201\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":93,\"texts\":[\"94\",\"Du7\",\"Dungeon 8\",\"Object\",\"4\",\"6\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w202\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":94,\"texts\":[\"95\",\"Ba7\",\"Banner 8\",\"Text\",\"5\",\"6\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w203\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":95,\"texts\":[\"96\",\"Co7\",\"Compass 8\",\"Text\",\"6\",\"6\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w204\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":96,\"texts\":[\"97\",\"Gr8\",\"Ground 9\",\"Land\",\"7\",\"6\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w205\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":97,\"texts\":[\"98\",\"Sa8\",\"Sand 9\",\"Shore\",\"8\",\"6\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w206\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":98,\"texts\":[\"99\",\"De8\",\"Deep water 9\",\"Water\",\"9\",\"6\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w207\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":99,\"texts\":[\"100\",\"Ro8\",\"Road 9\",\"Path\",\"10\",\"6\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w208\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":100,\"texts\":[\"101\",\"Tr8\",\"Tree 9\",\"Object\",\"11\",\"6\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w209\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":101,\"texts\":[\"102\",\"Mo8\",\"Mountain 9\",\"Object\",\"12\",\"6\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w210\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":102,\"texts\":[\"103\",\"Bu8\",\"Building 9\",\"Object\",\"13\",\"6\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w211\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":103,\"texts\":[\"104\",\"Ca8\",\"Castle 9\",\"Object\",\"14\",\"6\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w212\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":104,\"texts\":[\"105\",\"Wa8\",\"Wall 9\",\"Object\",\"15\",\"6\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w213\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":105,\"texts\":[\"106\",\"Du8\",\"Dungeon 9\",\"Object\",\"16\",\"6\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w214\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":106,\"texts\":[\"107\",\"Ba8\",\"Banner 9\",\"Text\",\"17\",\"6\"],\"cellBackgrounds\":[null,null,null,[252,233,79,255],null,null]}],[\"create\",\"w215\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":107,\"texts\":[\"108\",\"Co8\",\"Compass 9\",\"Text\",\"18\",\"6\"],\"cellBackgrounds\":[null,null,null,[238,238,236,255],null,null]}],[\"create\",\"w216\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":108,\"texts\":[\"109\",\"Gr9\",\"Ground 10\",\"Land\",\"1\",\"7\"],\"cellBackgrounds\":[null,null,null,[138,226,52,255],null,null]}],[\"create\",\"w217\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":109,\"texts\":[\"110\",\"Sa9\",\"Sand 10\",\"Shore\",\"2\",\"7\"],\"cellBackgrounds\":[null,null,null,[233,185,110,255],null,null]}],[\"create\",\"w218\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":110,\"texts\":[\"111\",\"De9\",\"Deep water 10\",\"Water\",\"3\",\"7\"],\"cellBackgrounds\":[null,null,null,[114,159,207,255],null,null]}],[\"create\",\"w219\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":111,\"texts\":[\"112\",\"Ro9\",\"Road 10\",\"Path\",\"4\",\"7\"],\"cellBackgrounds\":[null,null,null,[156,159,153,255],null,null]}],[\"create\",\"w220\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":112,\"texts\":[\"113\",\"Tr9\",\"Tree 10\",\"Object\",\"5\",\"7\"],\"cellBackgrounds\":[null,null,null,[78,154,6,255],null,null]}],[\"create\",\"w221\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":113,\"texts\":[\"114\",\"Mo9\",\"Mountain 10\",\"Object\",\"6\",\"7\"],\"cellBackgrounds\":[null,null,null,[136,138,133,255],null,null]}],[\"create\",\"w222\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":114,\"texts\":[\"115\",\"Bu9\",\"Building 10\",\"Object\",\"7\",\"7\"],\"cellBackgrounds\":[null,null,null,[239,41,41,255],null,null]}],[\"create\",\"w223\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":115,\"texts\":[\"116\",\"Ca9\",\"Castle 10\",\"Object\",\"8\",\"7\"],\"cellBackgrounds\":[null,null,null,[173,127,168,255],null,null]}],[\"create\",\"w224\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":116,\"texts\":[\"117\",\"Wa9\",\"Wall 10\",\"Object\",\"9\",\"7\"],\"cellBackgrounds\":[null,null,null,[252,175,62,255],null,null]}],[\"create\",\"w225\",\"ui.GridItem\",{\"parent\":\"w99\",\"index\":117,\"texts\":[\"118\",\"Du9\",\"Dungeon 10\",\"Object\",\"10\",\"7\"],\"cellBackgrounds\":[null,null,null,[85,87,83,255],null,null]}],[\"create\",\"w226\",\"ui.Composite\",{\"parent\":\"w97\",\"style\":[\"BORDER\"],\"bounds\":[10,464,988,25],\"children\":[\"w227\"],\"tabIndex\":-1,\"clientArea\":[0,0,986,23]}],[\"create\",\"w227\",\"ui.Label\",{\"parent\":\"w226\",\"style\":[\"NONE\"],\"bounds\":[10,10,966,3],\"tabIndex\":-1,\"text\":\"Ground (Gr0)\"}],[\"create\",\"w228\",\"ui.Label\",{\"parent\":\"w97\",\"style\":[\"WRAP\"],\"bounds\":[10,499,988,16],\"tabIndex\":-1,\"foreground\":[150,150,150,255],\"font\":[[\"Verdana\",\"Lucida Sans\",\"Arial\",\"Helvetica\",\"sans-serif\"],10,false,false],\"text\":\"Shortcuts: [CTRL+F] - Filter | Sort by: [CTRL+R] - Number, [CTRL+Y] - Cell, [CTRL+N] - Piece, [CTRL+S] - Layer, [CTRL+G] - Group, [CTRL+E] - Page\"}],[\"set\",\"w1\",{\"focusControl\":\"w99\"}],[\"call\",\"ui.client.Navigation\",\"addToHistory\",{\"entries\":[[\"pieces\",\"Pieces\"]]}]]}"
    push.i JsonParser
    call.i @@NewPFLObject@@ 2
    pop.v.v local.parser
    push.v local.parser
    dup.v 0
    push.v stacktop.parse
    call.v 0
    ret.v
    exit.i
.script Json_verify
.args 1
    push.v arg.argument0
    dup.v 0
    push.v stacktop.is_object
    call.v 0
    bt L109
    push.b 0
    ret.v
    b L108
L109:
L108:
    push.s "head"
    push.v arg.argument0
    dup.v 0
    push.v stacktop.as_object
    call.v 0
    dup.v 0
    push.v stacktop.get
    call.v 1
    dup.v 0
    push.v stacktop.is_object
    call.v 0
    bt L111
    push.b 0
    ret.v
    b L110
L111:
L110:
    push.s "operations"
    push.v arg.argument0
    dup.v 0
    push.v stacktop.as_object
    call.v 0
    dup.v 0
    push.v stacktop.get
    call.v 1
    dup.v 0
    push.v stacktop.is_array
    call.v 0
    bt L113
    push.b 0
    ret.v
    b L112
L113:
L112:
    push.s "operations"
    push.v arg.argument0
    dup.v 0
    push.v stacktop.as_object
    call.v 0
    dup.v 0
    push.v stacktop.get
    call.v 1
    dup.v 0
    push.v stacktop.as_array
    call.v 0
    dup.v 0
    push.v stacktop.size
    call.v 0
    pushi 156
    set.i.v eq
    ret.v
    exit.i
.script awfy_json
.args 1
    push.s "null"
    push.i JsonLiteral
    call.i @@NewPFLObject@@ 2
    pop.v.v global.json_null
    push.s "true"
    push.i JsonLiteral
    call.i @@NewPFLObject@@ 2
    pop.v.v global.json_true
    push.s "false"
    push.i JsonLiteral
    call.i @@NewPFLObject@@ 2
    pop.v.v global.json_false
    push.v arg.argument0
    push.i Json
    call.i @@NewPFLObject@@ 1
    call.i awfy_loop 2
    ret.v
    exit.i
