; A game that draws: one object whose Draw event fills a yellow rectangle on the room's colour.
; Arguments are pushed last first, so the first argument is on top when the call takes them.
; The Step event ends the game after 150 frames (5 seconds at the room's 30 frames a second).

.code box_create
    push.d 0
    pop.v.d global.frames
    exit.i

.code box_step
    push.v global.frames
    push.d 1
    add.d.v
    pop.v.v global.frames
    push.v global.frames
    push.d 150
    set.d.v eq
    bf running
    push.s "drawn for 150 frames"
    call.i show_debug_message 1
    popz.v
    call.i game_end 0
    popz.v
running:
    exit.i

.code box_draw
    push.d 65535                 ; draw_set_colour(c_yellow): colours are 0xBBGGRR
    call.i draw_set_colour 1
    popz.v
    pushi 0                      ; draw_rectangle(40, 40, 280, 200, false): the outline flag first
    push.d 200
    push.d 280
    push.d 40
    push.d 40
    call.i draw_rectangle 5
    popz.v
    exit.i
