; A small game for kk-runner: one counter object that counts frames, sets an alarm, makes and
; removes a spark instance, and ends the game at frame 10.

.code counter_create
    push.s "hello from the counter"
    call.i show_debug_message 1
    popz.v
    push.d 0
    pop.v.d global.frames
    push.d 3                     ; alarm[0] = 3
    pushi 0
    pop.v.d self.alarm[]
    exit.i

.code counter_alarm0
    push.s "alarm 0 rang after "
    push.v global.frames
    call.i string 1
    add.v.s
    push.s " steps"
    add.s.v
    call.i show_debug_message 1
    popz.v
    exit.i

.code counter_step
    push.v global.frames
    push.d 1
    add.d.v
    pop.v.v global.frames
    push.v global.frames
    push.d 5
    set.d.v eq
    bf not_five
    push.s "obj_spark"           ; instance_create_depth(0, 0, 0, obj_spark)
    call.i asset_get_index 1
    pushi 0
    pushi 0
    pushi 0
    call.i instance_create_depth 4
    popz.v
not_five:
    push.v global.frames
    push.d 10
    set.d.v eq
    bf done
    push.s "game over after 10 frames"
    call.i show_debug_message 1
    popz.v
    call.i game_end 0
    popz.v
done:
    exit.i

.code spark_create
    push.s "spark made"
    call.i show_debug_message 1
    popz.v
    exit.i

.code spark_step
    call.i instance_destroy 0
    popz.v
    exit.i

.code spark_destroy
    push.s "spark gone"
    call.i show_debug_message 1
    popz.v
    exit.i
