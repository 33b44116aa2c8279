; Generated from richards.src by awfyc.py: edit the source and regenerate it.
.constructor Packet
.args 3
    break isstaticok
    bt L1
    push.i Packet_add_to
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_to
    break setstatic
L1:
    push.v arg.argument0
    pop.v.v self.link
    push.v arg.argument1
    pop.v.v self.identity
    push.v arg.argument2
    pop.v.v self.kind
    push.d 0.0
    pop.v.d self.datum
    push.d 0.0
    push.d 4.0
    call.i array_create 2
    pop.v.v self.data
    exit.i
.script Packet_add_to
.args 1
    push.u
    pop.v.v self.link
    push.v arg.argument0
    push.u
    set.u.v eq
    bf L3
    call.i @@This@@ 0
    ret.v
    b L2
L3:
L2:
    push.v arg.argument0
    pop.v.v local.next_packet
    push.v local.next_packet
    push.v stacktop.link
    pop.v.v local.peek
L4:
    push.v local.peek
    push.u
    set.u.v ne
    bf L5
    push.v local.peek
    pop.v.v local.next_packet
    push.v local.next_packet
    push.v stacktop.link
    pop.v.v local.peek
    b L4
L5:
    call.i @@This@@ 0
    push.v local.next_packet
    pop.v.v stacktop.link
    push.v arg.argument0
    ret.v
    exit.i
.constructor TaskState
.args 3
    break isstaticok
    bt L6
    break setstatic
L6:
    push.v arg.argument0
    pop.v.v self.packet_pending
    push.v arg.argument1
    pop.v.v self.task_waiting
    push.v arg.argument2
    pop.v.v self.task_holding
    exit.i
.constructor DeviceTaskDataRecord
    break isstaticok
    bt L7
    break setstatic
L7:
    push.u
    pop.v.v self.pending
    exit.i
.constructor HandlerTaskDataRecord
    break isstaticok
    bt L8
    push.i HandlerTaskDataRecord_device_in_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.device_in_add
    push.i HandlerTaskDataRecord_work_in_add
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.work_in_add
    break setstatic
L8:
    push.u
    pop.v.v self.work_in
    push.u
    pop.v.v self.device_in
    exit.i
.script HandlerTaskDataRecord_device_in_add
.args 1
    push.v self.device_in
    push.v arg.argument0
    dup.v 0
    push.v stacktop.add_to
    call.v 1
    pop.v.v self.device_in
    exit.i
.script HandlerTaskDataRecord_work_in_add
.args 1
    push.v self.work_in
    push.v arg.argument0
    dup.v 0
    push.v stacktop.add_to
    call.v 1
    pop.v.v self.work_in
    exit.i
.constructor IdleTaskDataRecord
    break isstaticok
    bt L9
    break setstatic
L9:
    push.d 1.0
    pop.v.d self.control
    push.d 10000.0
    pop.v.d self.count
    exit.i
.constructor WorkerTaskDataRecord
    break isstaticok
    bt L10
    break setstatic
L10:
    push.d 2.0
    pop.v.d self.destination
    push.d 0.0
    pop.v.d self.count
    exit.i
.constructor TaskControlBlock
.args 7
    break isstaticok
    bt L11
    push.i TaskControlBlock_is_task_holding_or_waiting
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_task_holding_or_waiting
    push.i TaskControlBlock_is_waiting_with_packet
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_waiting_with_packet
    push.i TaskControlBlock_add_input_and_check_priority
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_input_and_check_priority
    push.i TaskControlBlock_append
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.append
    push.i TaskControlBlock_run_task
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.run_task
    break setstatic
L11:
    push.v arg.argument0
    pop.v.v self.link
    push.v arg.argument1
    pop.v.v self.identity
    push.v arg.argument2
    pop.v.v self.priority
    push.v arg.argument3
    pop.v.v self.input
    push.v arg.argument4
    push.v stacktop.packet_pending
    pop.v.v self.packet_pending
    push.v arg.argument4
    push.v stacktop.task_waiting
    pop.v.v self.task_waiting
    push.v arg.argument4
    push.v stacktop.task_holding
    pop.v.v self.task_holding
    push.v arg.argument5
    pop.v.v self.fn
    push.v arg.argument6
    pop.v.v self.handle
    exit.i
.script TaskControlBlock_is_task_holding_or_waiting
    push.v self.task_holding
    bt L14
    push.v self.packet_pending
    bt L12
    push.v self.task_waiting
    bf L12
L14:
    push.b 1
    b L13
L12:
    push.b 0
L13:
    ret.v
    exit.i
.script TaskControlBlock_is_waiting_with_packet
    push.v self.packet_pending
    bf L15
    push.v self.task_waiting
    bf L15
    push.v self.task_holding
    bt L15
    push.b 1
    b L16
L15:
    push.b 0
L16:
    ret.v
    exit.i
.script TaskControlBlock_add_input_and_check_priority
.args 2
    push.v self.input
    push.u
    set.u.v eq
    bf L18
    push.v arg.argument0
    pop.v.v self.input
    push.b 1
    pop.v.b self.packet_pending
    push.v self.priority
    push.v arg.argument1
    push.v stacktop.priority
    set.v.v gt
    bf L20
    call.i @@This@@ 0
    ret.v
    b L19
L20:
L19:
    b L17
L18:
    push.v self.input
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.append
    call.v 2
    pop.v.v self.input
L17:
    push.v arg.argument1
    ret.v
    exit.i
.script TaskControlBlock_append
.args 2
    push.u
    push.v arg.argument0
    pop.v.v stacktop.link
    push.v arg.argument1
    push.u
    set.u.v eq
    bf L22
    push.v arg.argument0
    ret.v
    b L21
L22:
L21:
    push.v arg.argument1
    pop.v.v local.mouse
    push.v local.mouse
    push.v stacktop.link
    pop.v.v local.link
L23:
    push.v local.link
    push.u
    set.u.v ne
    bf L24
    push.v local.link
    pop.v.v local.mouse
    push.v local.mouse
    push.v stacktop.link
    pop.v.v local.link
    b L23
L24:
    push.v arg.argument0
    push.v local.mouse
    pop.v.v stacktop.link
    push.v arg.argument1
    ret.v
    exit.i
.script TaskControlBlock_run_task
    push.u
    pop.v.v local.message
    call.i @@This@@ 0
    push.v self.is_waiting_with_packet
    call.v 0
    bf L26
    push.v self.input
    pop.v.v local.message
    push.v local.message
    push.v stacktop.link
    pop.v.v self.input
    push.v self.input
    push.u
    set.u.v eq
    bf L28
    push.b 0
    pop.v.b self.packet_pending
    push.b 0
    pop.v.b self.task_waiting
    push.b 0
    pop.v.b self.task_holding
    b L27
L28:
    push.b 1
    pop.v.b self.packet_pending
    push.b 0
    pop.v.b self.task_waiting
    push.b 0
    pop.v.b self.task_holding
L27:
    b L25
L26:
L25:
    push.v self.handle
    push.v local.message
    push.v self.fn
    dup.v 0
    push.v stacktop.apply
    call.v 2
    ret.v
    exit.i
.constructor DeviceFn
.args 1
    break isstaticok
    bt L29
    push.i DeviceFn_apply
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.apply
    break setstatic
L29:
    push.v arg.argument0
    pop.v.v self.scheduler
    exit.i
.script DeviceFn_apply
.args 2
    push.v arg.argument1
    pop.v.v local.data_record
    push.v arg.argument0
    pop.v.v local.function_work
    push.v self.scheduler
    pop.v.v local.s
    push.v local.function_work
    push.u
    set.u.v eq
    bf L31
    push.v local.data_record
    push.v stacktop.pending
    pop.v.v local.function_work
    push.v local.function_work
    push.u
    set.u.v eq
    bf L33
    push.v local.s
    dup.v 0
    push.v stacktop.wait_task
    call.v 0
    ret.v
    b L32
L33:
L32:
    push.u
    push.v local.data_record
    pop.v.v stacktop.pending
    push.v local.function_work
    push.v local.s
    dup.v 0
    push.v stacktop.queue_packet
    call.v 1
    ret.v
    b L30
L31:
L30:
    push.v local.function_work
    push.v local.data_record
    pop.v.v stacktop.pending
    push.v local.s
    dup.v 0
    push.v stacktop.hold_self
    call.v 0
    ret.v
    exit.i
.constructor HandlerFn
.args 1
    break isstaticok
    bt L34
    push.i HandlerFn_apply
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.apply
    break setstatic
L34:
    push.v arg.argument0
    pop.v.v self.scheduler
    exit.i
.script HandlerFn_apply
.args 2
    push.v arg.argument1
    pop.v.v local.data_record
    push.v self.scheduler
    pop.v.v local.s
    push.v arg.argument0
    push.u
    set.u.v ne
    bf L36
    push.v arg.argument0
    push.v stacktop.kind
    pushi 1
    set.i.v eq
    bf L38
    push.v arg.argument0
    push.v local.data_record
    dup.v 0
    push.v stacktop.work_in_add
    call.v 1
    popz.v
    b L37
L38:
    push.v arg.argument0
    push.v local.data_record
    dup.v 0
    push.v stacktop.device_in_add
    call.v 1
    popz.v
L37:
    b L35
L36:
L35:
    push.v local.data_record
    push.v stacktop.work_in
    pop.v.v local.work_packet
    push.v local.work_packet
    push.u
    set.u.v eq
    bf L40
    push.v local.s
    dup.v 0
    push.v stacktop.wait_task
    call.v 0
    ret.v
    b L39
L40:
L39:
    push.v local.work_packet
    push.v stacktop.datum
    pop.v.v local.count
    push.v local.count
    pushi 4
    set.i.v ge
    bf L42
    push.v local.work_packet
    push.v stacktop.link
    push.v local.data_record
    pop.v.v stacktop.work_in
    push.v local.work_packet
    push.v local.s
    dup.v 0
    push.v stacktop.queue_packet
    call.v 1
    ret.v
    b L41
L42:
L41:
    push.v local.data_record
    push.v stacktop.device_in
    pop.v.v local.device_packet
    push.v local.device_packet
    push.u
    set.u.v eq
    bf L44
    push.v local.s
    dup.v 0
    push.v stacktop.wait_task
    call.v 0
    ret.v
    b L43
L44:
L43:
    push.v local.device_packet
    push.v stacktop.link
    push.v local.data_record
    pop.v.v stacktop.device_in
    push.v local.work_packet
    push.v local.count
    push.v stacktop.data[]
    push.v local.device_packet
    pop.v.v stacktop.datum
    push.v local.count
    pushi 1
    add.i.v
    push.v local.work_packet
    pop.v.v stacktop.datum
    push.v local.device_packet
    push.v local.s
    dup.v 0
    push.v stacktop.queue_packet
    call.v 1
    ret.v
    exit.i
.constructor IdleFn
.args 1
    break isstaticok
    bt L45
    push.i IdleFn_apply
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.apply
    break setstatic
L45:
    push.v arg.argument0
    pop.v.v self.scheduler
    exit.i
.script IdleFn_apply
.args 2
    push.v arg.argument1
    pop.v.v local.data_record
    push.v self.scheduler
    pop.v.v local.s
    push.v local.data_record
    push.v stacktop.count
    pushi 1
    sub.i.v
    push.v local.data_record
    pop.v.v stacktop.count
    push.v local.data_record
    push.v stacktop.count
    pushi 0
    set.i.v eq
    bf L47
    push.v local.s
    dup.v 0
    push.v stacktop.hold_self
    call.v 0
    ret.v
    b L46
L47:
L46:
    push.v local.data_record
    push.v stacktop.control
    pushi 1
    and.i.v
    pushi 0
    set.i.v eq
    bf L49
    push.v local.data_record
    push.v stacktop.control
    pushi 2
    rem.i.v
    push.v local.data_record
    pop.v.v stacktop.control
    push.d 4.0
    push.v local.s
    dup.v 0
    push.v stacktop.release
    call.v 1
    ret.v
    b L48
L49:
L48:
    push.v local.data_record
    push.v stacktop.control
    pushi 2
    rem.i.v
    push.d 53256.0
    xor.d.v
    push.v local.data_record
    pop.v.v stacktop.control
    push.d 5.0
    push.v local.s
    dup.v 0
    push.v stacktop.release
    call.v 1
    ret.v
    exit.i
.constructor WorkerFn
.args 1
    break isstaticok
    bt L50
    push.i WorkerFn_apply
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.apply
    break setstatic
L50:
    push.v arg.argument0
    pop.v.v self.scheduler
    exit.i
.script WorkerFn_apply
.args 2
    push.v arg.argument1
    pop.v.v local.data_record
    push.v self.scheduler
    pop.v.v local.s
    push.v arg.argument0
    push.u
    set.u.v eq
    bf L52
    push.v local.s
    dup.v 0
    push.v stacktop.wait_task
    call.v 0
    ret.v
    b L51
L52:
L51:
    push.v local.data_record
    push.v stacktop.destination
    pushi 2
    set.i.v eq
    bf L54
    push.d 3.0
    push.v local.data_record
    pop.v.d stacktop.destination
    b L53
L54:
    push.d 2.0
    push.v local.data_record
    pop.v.d stacktop.destination
L53:
    push.v local.data_record
    push.v stacktop.destination
    push.v arg.argument0
    pop.v.v stacktop.identity
    push.d 0.0
    push.v arg.argument0
    pop.v.d stacktop.datum
    push.d 0.0
    pop.v.d local.i
L55:
    push.v local.i
    pushi 3
    set.i.v le
    bf L56
    push.v local.data_record
    push.v stacktop.count
    pushi 1
    add.i.v
    push.v local.data_record
    pop.v.v stacktop.count
    push.v local.data_record
    push.v stacktop.count
    pushi 26
    set.i.v gt
    bf L58
    push.d 1.0
    push.v local.data_record
    pop.v.d stacktop.count
    b L57
L58:
L57:
    pushi 65
    push.v local.data_record
    push.v stacktop.count
    add.v.i
    pushi 1
    sub.i.v
    push.v arg.argument0
    push.v local.i
    pop.v.v stacktop.data[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L55
L56:
    push.v arg.argument0
    push.v local.s
    dup.v 0
    push.v stacktop.queue_packet
    call.v 1
    ret.v
    exit.i
.constructor Scheduler
    break isstaticok
    bt L59
    push.i Scheduler_start
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.start
    push.i Scheduler_create_device
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.create_device
    push.i Scheduler_create_handler
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.create_handler
    push.i Scheduler_create_idler
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.create_idler
    push.i Scheduler_create_worker
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.create_worker
    push.i Scheduler_create_task
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.create_task
    push.i Scheduler_find_task
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.find_task
    push.i Scheduler_hold_self
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.hold_self
    push.i Scheduler_queue_packet
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.queue_packet
    push.i Scheduler_release
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.release
    push.i Scheduler_schedule
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.schedule
    push.i Scheduler_wait_task
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.wait_task
    break setstatic
L59:
    push.u
    pop.v.v self.task_list
    push.u
    pop.v.v self.current_task
    push.d 0.0
    pop.v.d self.current_task_identity
    push.u
    push.d 6.0
    call.i array_create 2
    pop.v.v self.task_table
    push.d 0.0
    pop.v.d self.queue_packet_count
    push.d 0.0
    pop.v.d self.hold_count
    exit.i
.script Scheduler_start
    push.b 0
    push.b 0
    push.b 0
    push.i TaskState
    call.i @@NewPFLObject@@ 4
    push.u
    push.d 0.0
    push.d 0.0
    call.i @@This@@ 0
    push.v self.create_idler
    call.v 4
    popz.v
    push.d 1.0
    push.d 1.0
    push.u
    push.i Packet
    call.i @@NewPFLObject@@ 4
    pop.v.v local.wkq
    push.d 1.0
    push.d 1.0
    push.v local.wkq
    push.i Packet
    call.i @@NewPFLObject@@ 4
    pop.v.v local.wkq
    push.b 0
    push.b 1
    push.b 1
    push.i TaskState
    call.i @@NewPFLObject@@ 4
    push.v local.wkq
    push.d 1000.0
    push.d 1.0
    call.i @@This@@ 0
    push.v self.create_worker
    call.v 4
    popz.v
    push.d 0.0
    push.d 4.0
    push.u
    push.i Packet
    call.i @@NewPFLObject@@ 4
    pop.v.v local.wkq
    push.d 0.0
    push.d 4.0
    push.v local.wkq
    push.i Packet
    call.i @@NewPFLObject@@ 4
    pop.v.v local.wkq
    push.d 0.0
    push.d 4.0
    push.v local.wkq
    push.i Packet
    call.i @@NewPFLObject@@ 4
    pop.v.v local.wkq
    push.b 0
    push.b 1
    push.b 1
    push.i TaskState
    call.i @@NewPFLObject@@ 4
    push.v local.wkq
    push.d 2000.0
    push.d 2.0
    call.i @@This@@ 0
    push.v self.create_handler
    call.v 4
    popz.v
    push.d 0.0
    push.d 5.0
    push.u
    push.i Packet
    call.i @@NewPFLObject@@ 4
    pop.v.v local.wkq
    push.d 0.0
    push.d 5.0
    push.v local.wkq
    push.i Packet
    call.i @@NewPFLObject@@ 4
    pop.v.v local.wkq
    push.d 0.0
    push.d 5.0
    push.v local.wkq
    push.i Packet
    call.i @@NewPFLObject@@ 4
    pop.v.v local.wkq
    push.b 0
    push.b 1
    push.b 1
    push.i TaskState
    call.i @@NewPFLObject@@ 4
    push.v local.wkq
    push.d 3000.0
    push.d 3.0
    call.i @@This@@ 0
    push.v self.create_handler
    call.v 4
    popz.v
    push.b 0
    push.b 1
    push.b 0
    push.i TaskState
    call.i @@NewPFLObject@@ 4
    push.u
    push.d 4000.0
    push.d 4.0
    call.i @@This@@ 0
    push.v self.create_device
    call.v 4
    popz.v
    push.b 0
    push.b 1
    push.b 0
    push.i TaskState
    call.i @@NewPFLObject@@ 4
    push.u
    push.d 5000.0
    push.d 5.0
    call.i @@This@@ 0
    push.v self.create_device
    call.v 4
    popz.v
    call.i @@This@@ 0
    push.v self.schedule
    call.v 0
    popz.v
    push.v self.queue_packet_count
    pushi 23246
    set.i.v eq
    bf L60
    push.v self.hold_count
    pushi 9297
    set.i.v eq
    bf L60
    push.b 1
    b L61
L60:
    push.b 0
L61:
    ret.v
    exit.i
.script Scheduler_create_device
.args 4
    push.i DeviceTaskDataRecord
    call.i @@NewPFLObject@@ 1
    call.i @@This@@ 0
    push.i DeviceFn
    call.i @@NewPFLObject@@ 2
    push.v arg.argument3
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.create_task
    call.v 6
    popz.v
    exit.i
.script Scheduler_create_handler
.args 4
    push.i HandlerTaskDataRecord
    call.i @@NewPFLObject@@ 1
    call.i @@This@@ 0
    push.i HandlerFn
    call.i @@NewPFLObject@@ 2
    push.v arg.argument3
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.create_task
    call.v 6
    popz.v
    exit.i
.script Scheduler_create_idler
.args 4
    push.i IdleTaskDataRecord
    call.i @@NewPFLObject@@ 1
    call.i @@This@@ 0
    push.i IdleFn
    call.i @@NewPFLObject@@ 2
    push.v arg.argument3
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.create_task
    call.v 6
    popz.v
    exit.i
.script Scheduler_create_worker
.args 4
    push.i WorkerTaskDataRecord
    call.i @@NewPFLObject@@ 1
    call.i @@This@@ 0
    push.i WorkerFn
    call.i @@NewPFLObject@@ 2
    push.v arg.argument3
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.create_task
    call.v 6
    popz.v
    exit.i
.script Scheduler_create_task
.args 6
    push.v arg.argument5
    push.v arg.argument4
    push.v arg.argument3
    push.v arg.argument2
    push.v arg.argument1
    push.v arg.argument0
    push.v self.task_list
    push.i TaskControlBlock
    call.i @@NewPFLObject@@ 8
    pop.v.v local.t
    push.v local.t
    pop.v.v self.task_list
    push.v local.t
    push.v arg.argument0
    pop.v.v self.task_table[]
    exit.i
.script Scheduler_find_task
.args 1
    push.v arg.argument0
    push.v self.task_table[]
    pop.v.v local.t
    push.v local.t
    push.u
    set.u.v eq
    bf L63
    push.s "findTask failed"
    call.i @@throw@@ 1
    popz.v
    b L62
L63:
L62:
    push.v local.t
    ret.v
    exit.i
.script Scheduler_hold_self
    push.v self.hold_count
    pushi 1
    add.i.v
    pop.v.v self.hold_count
    push.b 1
    push.v self.current_task
    pop.v.b stacktop.task_holding
    push.v self.current_task
    push.v stacktop.link
    ret.v
    exit.i
.script Scheduler_queue_packet
.args 1
    push.v arg.argument0
    push.v stacktop.identity
    call.i @@This@@ 0
    push.v self.find_task
    call.v 1
    pop.v.v local.t
    push.v local.t
    push.u
    set.u.v eq
    bf L65
    push.u
    ret.v
    b L64
L65:
L64:
    push.v self.queue_packet_count
    pushi 1
    add.i.v
    pop.v.v self.queue_packet_count
    push.u
    push.v arg.argument0
    pop.v.v stacktop.link
    push.v self.current_task_identity
    push.v arg.argument0
    pop.v.v stacktop.identity
    push.v self.current_task
    push.v arg.argument0
    push.v local.t
    dup.v 0
    push.v stacktop.add_input_and_check_priority
    call.v 2
    ret.v
    exit.i
.script Scheduler_release
.args 1
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.find_task
    call.v 1
    pop.v.v local.t
    push.v local.t
    push.u
    set.u.v eq
    bf L67
    push.u
    ret.v
    b L66
L67:
L66:
    push.b 0
    push.v local.t
    pop.v.b stacktop.task_holding
    push.v local.t
    push.v stacktop.priority
    push.v self.current_task
    push.v stacktop.priority
    set.v.v gt
    bf L69
    push.v local.t
    ret.v
    b L68
L69:
L68:
    push.v self.current_task
    ret.v
    exit.i
.script Scheduler_schedule
    push.v self.task_list
    pop.v.v self.current_task
L70:
    push.v self.current_task
    push.u
    set.u.v ne
    bf L71
    push.v self.current_task
    dup.v 0
    push.v stacktop.is_task_holding_or_waiting
    call.v 0
    bf L73
    push.v self.current_task
    push.v stacktop.link
    pop.v.v self.current_task
    b L72
L73:
    push.v self.current_task
    push.v stacktop.identity
    pop.v.v self.current_task_identity
    push.v self.current_task
    dup.v 0
    push.v stacktop.run_task
    call.v 0
    pop.v.v self.current_task
L72:
    b L70
L71:
    exit.i
.script Scheduler_wait_task
    push.b 1
    push.v self.current_task
    pop.v.b stacktop.task_waiting
    push.v self.current_task
    ret.v
    exit.i
.script awfy_richards
.args 1
    push.d 1.0
    pop.v.d local.i
L74:
    push.v local.i
    push.v arg.argument0
    set.v.v le
    bf L75
    push.i Scheduler
    call.i @@NewPFLObject@@ 1
    pop.v.v local.scheduler
    push.v local.scheduler
    dup.v 0
    push.v stacktop.start
    call.v 0
    bt L77
    push.b 0
    ret.v
    b L76
L77:
L76:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L74
L75:
    push.b 1
    ret.v
    exit.i
