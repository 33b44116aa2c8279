; Generated from havlak.src by awfyc.py: edit the source and regenerate it.
.constructor BasicBlock
.args 1
    break isstaticok
    bt L1
    push.i BasicBlock_num_pred
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.num_pred
    push.i BasicBlock_add_out_edge
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_out_edge
    push.i BasicBlock_add_in_edge
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_in_edge
    push.i BasicBlock_custom_hash
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.custom_hash
    break setstatic
L1:
    push.v arg.argument0
    pop.v.v self.name
    push.d 2.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.in_edges
    push.d 2.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.out_edges
    exit.i
.script BasicBlock_num_pred
    push.v self.in_edges
    dup.v 0
    push.v stacktop.size
    call.v 0
    ret.v
    exit.i
.script BasicBlock_add_out_edge
.args 1
    push.v arg.argument0
    push.v self.out_edges
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    exit.i
.script BasicBlock_add_in_edge
.args 1
    push.v arg.argument0
    push.v self.in_edges
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    exit.i
.script BasicBlock_custom_hash
    push.v self.name
    ret.v
    exit.i
.constructor BasicBlockEdge
.args 3
    break isstaticok
    bt L2
    break setstatic
L2:
    push.v arg.argument1
    push.v arg.argument0
    dup.v 0
    push.v stacktop.create_node
    call.v 1
    pop.v.v local.from
    push.v arg.argument2
    push.v arg.argument0
    dup.v 0
    push.v stacktop.create_node
    call.v 1
    pop.v.v local.to
    push.v local.to
    push.v local.from
    dup.v 0
    push.v stacktop.add_out_edge
    call.v 1
    popz.v
    push.v local.from
    push.v local.to
    dup.v 0
    push.v stacktop.add_in_edge
    call.v 1
    popz.v
    push.v local.from
    pop.v.v self.from
    push.v local.to
    pop.v.v self.to
    call.i @@This@@ 0
    push.v arg.argument0
    dup.v 0
    push.v stacktop.add_edge
    call.v 1
    popz.v
    exit.i
.constructor ControlFlowGraph
    break isstaticok
    bt L3
    push.i ControlFlowGraph_create_node
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.create_node
    push.i ControlFlowGraph_add_edge
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_edge
    push.i ControlFlowGraph_num_nodes
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.num_nodes
    break setstatic
L3:
    push.u
    pop.v.v self.start_node
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.basic_block_map
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.edge_list
    exit.i
.script ControlFlowGraph_create_node
.args 1
    push.v arg.argument0
    push.v self.basic_block_map
    dup.v 0
    push.v stacktop.at
    call.v 1
    pop.v.v local.node
    push.v local.node
    push.u
    set.u.v eq
    bf L5
    push.v arg.argument0
    push.i BasicBlock
    call.i @@NewPFLObject@@ 2
    pop.v.v local.node
    push.v local.node
    push.v arg.argument0
    push.v self.basic_block_map
    dup.v 0
    push.v stacktop.at_put
    call.v 2
    popz.v
    b L4
L5:
L4:
    call.i @@This@@ 0
    push.v self.num_nodes
    call.v 0
    pushi 1
    set.i.v eq
    bf L7
    push.v local.node
    pop.v.v self.start_node
    b L6
L7:
L6:
    push.v local.node
    ret.v
    exit.i
.script ControlFlowGraph_add_edge
.args 1
    push.v arg.argument0
    push.v self.edge_list
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    exit.i
.script ControlFlowGraph_num_nodes
    push.v self.basic_block_map
    dup.v 0
    push.v stacktop.size
    call.v 0
    ret.v
    exit.i
.constructor SimpleLoop
.args 2
    break isstaticok
    bt L8
    push.i SimpleLoop_add_node
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_node
    push.i SimpleLoop_add_child_loop
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_child_loop
    push.i SimpleLoop_set_parent
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.set_parent
    push.i SimpleLoop_set_is_root
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.set_is_root
    push.i SimpleLoop_set_nesting_level
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.set_nesting_level
    break setstatic
L8:
    push.v arg.argument0
    pop.v.v self.header
    push.v arg.argument1
    pop.v.v self.is_reducible
    push.u
    pop.v.v self.parent
    push.b 0
    pop.v.b self.is_root
    push.d 0.0
    pop.v.d self.nesting_level
    push.d 0.0
    pop.v.d self.depth_level
    push.d 0.0
    pop.v.d self.counter
    push.d 10.0
    push.i IdentitySet
    call.i @@NewPFLObject@@ 2
    pop.v.v self.basic_blocks
    push.d 10.0
    push.i IdentitySet
    call.i @@NewPFLObject@@ 2
    pop.v.v self.children
    push.v arg.argument0
    push.u
    set.u.v ne
    bf L10
    push.v arg.argument0
    push.v self.basic_blocks
    dup.v 0
    push.v stacktop.add
    call.v 1
    popz.v
    b L9
L10:
L9:
    exit.i
.script SimpleLoop_add_node
.args 1
    push.v arg.argument0
    push.v self.basic_blocks
    dup.v 0
    push.v stacktop.add
    call.v 1
    popz.v
    exit.i
.script SimpleLoop_add_child_loop
.args 1
    push.v arg.argument0
    push.v self.children
    dup.v 0
    push.v stacktop.add
    call.v 1
    popz.v
    exit.i
.script SimpleLoop_set_parent
.args 1
    push.v arg.argument0
    pop.v.v self.parent
    call.i @@This@@ 0
    push.v self.parent
    dup.v 0
    push.v stacktop.add_child_loop
    call.v 1
    popz.v
    exit.i
.script SimpleLoop_set_is_root
    push.b 1
    pop.v.b self.is_root
    exit.i
.script SimpleLoop_set_nesting_level
.args 1
    push.v arg.argument0
    pop.v.v self.nesting_level
    push.v arg.argument0
    pushi 0
    set.i.v eq
    bf L12
    call.i @@This@@ 0
    push.v self.set_is_root
    call.v 0
    popz.v
    b L11
L12:
L11:
    exit.i
.constructor LoopStructureGraph
    break isstaticok
    bt L13
    push.i LoopStructureGraph_create_new_loop
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.create_new_loop
    push.i LoopStructureGraph_calculate_nesting_level
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.calculate_nesting_level
    push.i LoopStructureGraph_calculate_nesting_level_rec
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.calculate_nesting_level_rec
    push.i LoopStructureGraph_num_loops
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.num_loops
    break setstatic
L13:
    push.d 0.0
    pop.v.d self.loop_counter
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.loops
    push.b 1
    push.u
    push.i SimpleLoop
    call.i @@NewPFLObject@@ 3
    pop.v.v self.root
    push.d 0.0
    push.v self.root
    dup.v 0
    push.v stacktop.set_nesting_level
    call.v 1
    popz.v
    push.v self.loop_counter
    push.v self.root
    pop.v.v stacktop.counter
    push.v self.loop_counter
    pushi 1
    add.i.v
    pop.v.v self.loop_counter
    push.v self.root
    push.v self.loops
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    exit.i
.script LoopStructureGraph_create_new_loop
.args 2
    push.v arg.argument1
    push.v arg.argument0
    push.i SimpleLoop
    call.i @@NewPFLObject@@ 3
    pop.v.v local.loop
    push.v self.loop_counter
    push.v local.loop
    pop.v.v stacktop.counter
    push.v self.loop_counter
    pushi 1
    add.i.v
    pop.v.v self.loop_counter
    push.v local.loop
    push.v self.loops
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.loop
    ret.v
    exit.i
.script LoopStructureGraph_calculate_nesting_level
    push.v self.loops
    pop.v.v local.loops
    push.v local.loops
    push.v stacktop.first_idx
    pop.v.v local.i
L14:
    push.v local.i
    push.v local.loops
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L15
    push.v local.loops
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.it
    push.v local.it
    push.v stacktop.is_root
    bt L17
    push.v local.it
    push.v stacktop.parent
    push.u
    set.u.v eq
    bf L19
    push.v self.root
    push.v local.it
    dup.v 0
    push.v stacktop.set_parent
    call.v 1
    popz.v
    b L18
L19:
L18:
    b L16
L17:
L16:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L14
L15:
    push.d 0.0
    push.v self.root
    call.i @@This@@ 0
    push.v self.calculate_nesting_level_rec
    call.v 2
    popz.v
    exit.i
.script LoopStructureGraph_calculate_nesting_level_rec
.args 2
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v stacktop.depth_level
    push.v arg.argument0
    push.v stacktop.children
    push.v stacktop.items
    pop.v.v local.children
    push.v local.children
    push.v stacktop.first_idx
    pop.v.v local.i
L20:
    push.v local.i
    push.v local.children
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L21
    push.v local.children
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.it
    push.v arg.argument1
    pushi 1
    add.i.v
    push.v local.it
    call.i @@This@@ 0
    push.v self.calculate_nesting_level_rec
    call.v 2
    popz.v
    pushi 1
    push.v local.it
    push.v stacktop.nesting_level
    add.v.i
    push.v arg.argument0
    push.v stacktop.nesting_level
    call.i max 2
    push.v arg.argument0
    dup.v 0
    push.v stacktop.set_nesting_level
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L20
L21:
    exit.i
.script LoopStructureGraph_num_loops
    push.v self.loops
    dup.v 0
    push.v stacktop.size
    call.v 0
    ret.v
    exit.i
.constructor UnionFindNode
    break isstaticok
    bt L22
    push.i UnionFindNode_init_node
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.init_node
    push.i UnionFindNode_find_set
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.find_set
    push.i UnionFindNode_union
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.union
    break setstatic
L22:
    push.d 0.0
    pop.v.d self.dfs_number
    push.u
    pop.v.v self.parent
    push.u
    pop.v.v self.bb
    push.u
    pop.v.v self.loop
    exit.i
.script UnionFindNode_init_node
.args 2
    call.i @@This@@ 0
    pop.v.v self.parent
    push.v arg.argument0
    pop.v.v self.bb
    push.v arg.argument1
    pop.v.v self.dfs_number
    push.u
    pop.v.v self.loop
    exit.i
.script UnionFindNode_find_set
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.node_list
    call.i @@This@@ 0
    pop.v.v local.node
L23:
    push.v local.node
    push.v local.node
    push.v stacktop.parent
    set.v.v ne
    bf L24
    push.v local.node
    push.v stacktop.parent
    push.v local.node
    push.v stacktop.parent
    push.v stacktop.parent
    set.v.v ne
    bf L26
    push.v local.node
    push.v local.node_list
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L25
L26:
L25:
    push.v local.node
    push.v stacktop.parent
    pop.v.v local.node
    b L23
L24:
    push.v local.node_list
    push.v stacktop.first_idx
    pop.v.v local.i
L27:
    push.v local.i
    push.v local.node_list
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L28
    push.v self.parent
    push.v local.node_list
    push.v local.i
    push.v stacktop.storage[]
    dup.v 0
    push.v stacktop.union
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L27
L28:
    push.v local.node
    ret.v
    exit.i
.script UnionFindNode_union
.args 1
    push.v arg.argument0
    pop.v.v self.parent
    exit.i
.constructor HavlakLoopFinder
.args 2
    break isstaticok
    bt L29
    push.i HavlakLoopFinder_is_ancestor
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.is_ancestor
    push.i HavlakLoopFinder_do_dfs
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.do_dfs
    push.i HavlakLoopFinder_init_all_nodes
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.init_all_nodes
    push.i HavlakLoopFinder_identify_edges
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.identify_edges
    push.i HavlakLoopFinder_process_edges
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.process_edges
    push.i HavlakLoopFinder_find_loops
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.find_loops
    push.i HavlakLoopFinder_step_e_process_non_back_preds
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.step_e_process_non_back_preds
    push.i HavlakLoopFinder_set_loop_attributes
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.set_loop_attributes
    push.i HavlakLoopFinder_step_d
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.step_d
    break setstatic
L29:
    push.v arg.argument0
    pop.v.v self.cfg
    push.v arg.argument1
    pop.v.v self.lsg
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.non_back_preds
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v self.back_preds
    push.d 16.0
    push.i IdentityDictionary
    call.i @@NewPFLObject@@ 2
    pop.v.v self.number
    push.d 0.0
    pop.v.d self.max_size
    push.u
    pop.v.v self.header
    push.u
    pop.v.v self.type
    push.u
    pop.v.v self.last
    push.u
    pop.v.v self.nodes
    exit.i
.script HavlakLoopFinder_is_ancestor
.args 2
    push.v arg.argument0
    push.v arg.argument1
    set.v.v le
    bf L30
    push.v arg.argument1
    push.v arg.argument0
    push.v self.last[]
    set.v.v le
    bf L30
    push.b 1
    b L31
L30:
    push.b 0
L31:
    ret.v
    exit.i
.script HavlakLoopFinder_do_dfs
.args 2
    push.v arg.argument1
    push.v arg.argument0
    push.v arg.argument1
    push.v self.nodes[]
    dup.v 0
    push.v stacktop.init_node
    call.v 2
    popz.v
    push.v arg.argument1
    push.v arg.argument0
    push.v self.number
    dup.v 0
    push.v stacktop.at_put
    call.v 2
    popz.v
    push.v arg.argument1
    pop.v.v local.last_id
    push.v arg.argument0
    push.v stacktop.out_edges
    pop.v.v local.outer
    push.v local.outer
    push.v stacktop.first_idx
    pop.v.v local.i
L32:
    push.v local.i
    push.v local.outer
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L33
    push.v local.outer
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.target
    push.v local.target
    push.v self.number
    dup.v 0
    push.v stacktop.at
    call.v 1
    push.d 2147483647.0
    set.d.v eq
    bf L35
    push.v local.last_id
    pushi 1
    add.i.v
    push.v local.target
    call.i @@This@@ 0
    push.v self.do_dfs
    call.v 2
    pop.v.v local.last_id
    b L34
L35:
L34:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L32
L33:
    push.v local.last_id
    push.v arg.argument1
    pop.v.v self.last[]
    push.v local.last_id
    ret.v
    exit.i
.script HavlakLoopFinder_init_all_nodes
    push.v self.cfg
    push.v stacktop.basic_block_map
    pop.v.v local.blocks
    push.v local.blocks
    push.v stacktop.first_idx
    pop.v.v local.i
L36:
    push.v local.i
    push.v local.blocks
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L37
    push.d 2147483647.0
    push.v local.blocks
    push.v local.i
    push.v stacktop.storage[]
    push.v self.number
    dup.v 0
    push.v stacktop.at_put
    call.v 2
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L36
L37:
    push.d 1.0
    push.v self.cfg
    push.v stacktop.start_node
    call.i @@This@@ 0
    push.v self.do_dfs
    call.v 2
    popz.v
    exit.i
.script HavlakLoopFinder_identify_edges
.args 1
    push.d 1.0
    pop.v.d local.w
L38:
    push.v local.w
    push.v arg.argument0
    set.v.v le
    bf L39
    push.d 1.0
    push.v local.w
    pop.v.d self.header[]
    push.d 1.0
    push.v local.w
    pop.v.d self.type[]
    push.v local.w
    push.v self.nodes[]
    push.v stacktop.bb
    pop.v.v local.node_w
    push.v local.node_w
    push.u
    set.u.v eq
    bf L41
    push.d 5.0
    push.v local.w
    pop.v.d self.type[]
    b L40
L41:
    push.v local.w
    push.v local.node_w
    call.i @@This@@ 0
    push.v self.process_edges
    call.v 2
    popz.v
L40:
    push.v local.w
    pushi 1
    add.i.v
    pop.v.v local.w
    b L38
L39:
    exit.i
.script HavlakLoopFinder_process_edges
.args 2
    push.v self.number
    pop.v.v local.number
    push.v arg.argument0
    dup.v 0
    push.v stacktop.num_pred
    call.v 0
    pushi 0
    set.i.v gt
    bf L43
    push.v arg.argument0
    push.v stacktop.in_edges
    pop.v.v local.in_edges
    push.v local.in_edges
    push.v stacktop.first_idx
    pop.v.v local.i
L44:
    push.v local.i
    push.v local.in_edges
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L45
    push.v local.in_edges
    push.v local.i
    push.v stacktop.storage[]
    push.v local.number
    dup.v 0
    push.v stacktop.at
    call.v 1
    pop.v.v local.v
    push.v local.v
    push.d 2147483647.0
    set.d.v ne
    bf L47
    push.v local.v
    push.v arg.argument1
    call.i @@This@@ 0
    push.v self.is_ancestor
    call.v 2
    bf L49
    push.v local.v
    push.v arg.argument1
    push.v self.back_preds
    dup.v 0
    push.v stacktop.at
    call.v 1
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L48
L49:
    push.v local.v
    push.v arg.argument1
    push.v self.non_back_preds
    dup.v 0
    push.v stacktop.at
    call.v 1
    dup.v 0
    push.v stacktop.add
    call.v 1
    popz.v
L48:
    b L46
L47:
L46:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L44
L45:
    b L42
L43:
L42:
    exit.i
.script HavlakLoopFinder_find_loops
    push.v self.cfg
    push.v stacktop.start_node
    push.u
    set.u.v eq
    bf L51
    exit.i
    b L50
L51:
L50:
    push.v self.cfg
    dup.v 0
    push.v stacktop.num_nodes
    call.v 0
    pop.v.v local.size
    push.v self.non_back_preds
    dup.v 0
    push.v stacktop.remove_all
    call.v 0
    popz.v
    push.v self.back_preds
    dup.v 0
    push.v stacktop.remove_all
    call.v 0
    popz.v
    push.v self.number
    dup.v 0
    push.v stacktop.remove_all
    call.v 0
    popz.v
    push.v local.size
    push.v self.max_size
    set.v.v gt
    bf L53
    push.v local.size
    pushi 1
    add.i.v
    call.i array_create 1
    pop.v.v self.header
    push.v local.size
    pushi 1
    add.i.v
    call.i array_create 1
    pop.v.v self.type
    push.v local.size
    pushi 1
    add.i.v
    call.i array_create 1
    pop.v.v self.last
    push.v local.size
    pushi 1
    add.i.v
    call.i array_create 1
    pop.v.v self.nodes
    push.v local.size
    pop.v.v self.max_size
    b L52
L53:
L52:
    push.d 1.0
    pop.v.d local.i
L54:
    push.v local.i
    push.v local.size
    set.v.v le
    bf L55
    push.d 10.0
    push.i Set
    call.i @@NewPFLObject@@ 2
    push.v self.non_back_preds
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    push.v self.back_preds
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.i UnionFindNode
    call.i @@NewPFLObject@@ 1
    push.v local.i
    pop.v.v self.nodes[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L54
L55:
    call.i @@This@@ 0
    push.v self.init_all_nodes
    call.v 0
    popz.v
    push.v local.size
    call.i @@This@@ 0
    push.v self.identify_edges
    call.v 1
    popz.v
    push.d 0.0
    push.d 0.0
    pop.v.d self.header[]
    push.v local.size
    pop.v.v local.w
L56:
    push.v local.w
    pushi 1
    set.i.v ge
    bf L57
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.node_pool
    push.v local.w
    push.v self.nodes[]
    push.v stacktop.bb
    pop.v.v local.node_w
    push.v local.node_w
    push.u
    set.u.v ne
    bf L59
    push.v local.node_pool
    push.v local.w
    call.i @@This@@ 0
    push.v self.step_d
    call.v 2
    popz.v
    push.d 0.0
    push.i Vector
    call.i @@NewPFLObject@@ 2
    pop.v.v local.work_list
    push.v local.node_pool
    push.v stacktop.first_idx
    pop.v.v local.i
L60:
    push.v local.i
    push.v local.node_pool
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L61
    push.v local.node_pool
    push.v local.i
    push.v stacktop.storage[]
    push.v local.work_list
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L60
L61:
    push.v local.node_pool
    dup.v 0
    push.v stacktop.size
    call.v 0
    pushi 0
    set.i.v ne
    bf L63
    push.d 2.0
    push.v local.w
    pop.v.d self.type[]
    b L62
L63:
L62:
L64:
    push.v local.work_list
    dup.v 0
    push.v stacktop.is_empty
    call.v 0
    bt L65
    push.v local.work_list
    dup.v 0
    push.v stacktop.remove_first
    call.v 0
    pop.v.v local.x
    push.v local.x
    push.v stacktop.dfs_number
    push.v self.non_back_preds
    dup.v 0
    push.v stacktop.at
    call.v 1
    dup.v 0
    push.v stacktop.size
    call.v 0
    pop.v.v local.non_back_size
    push.v local.non_back_size
    push.d 32768.0
    set.d.v gt
    bf L67
    exit.i
    b L66
L67:
L66:
    push.v local.x
    push.v local.work_list
    push.v local.node_pool
    push.v local.w
    call.i @@This@@ 0
    push.v self.step_e_process_non_back_preds
    call.v 4
    popz.v
    b L64
L65:
    b L58
L59:
L58:
    push.v local.node_pool
    dup.v 0
    push.v stacktop.size
    call.v 0
    pushi 0
    set.i.v gt
    bt L70
    push.v local.w
    push.v self.type[]
    pushi 3
    set.i.v eq
    bf L69
L70:
    push.v local.w
    push.v self.type[]
    pushi 4
    set.i.v ne
    push.v local.node_w
    push.v self.lsg
    dup.v 0
    push.v stacktop.create_new_loop
    call.v 2
    pop.v.v local.loop
    push.v local.loop
    push.v local.node_pool
    push.v local.w
    call.i @@This@@ 0
    push.v self.set_loop_attributes
    call.v 3
    popz.v
    b L68
L69:
L68:
    push.v local.w
    pushi -1
    add.i.v
    pop.v.v local.w
    b L56
L57:
    exit.i
.script HavlakLoopFinder_step_e_process_non_back_preds
.args 4
    push.v arg.argument3
    push.v stacktop.dfs_number
    push.v self.non_back_preds
    dup.v 0
    push.v stacktop.at
    call.v 1
    push.v stacktop.items
    pop.v.v local.preds
    push.v local.preds
    push.v stacktop.first_idx
    pop.v.v local.i
L71:
    push.v local.i
    push.v local.preds
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L72
    push.v local.preds
    push.v local.i
    push.v stacktop.storage[]
    push.v self.nodes[]
    pop.v.v local.y
    push.v local.y
    dup.v 0
    push.v stacktop.find_set
    call.v 0
    pop.v.v local.ydash
    push.v local.ydash
    push.v stacktop.dfs_number
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.is_ancestor
    call.v 2
    bt L74
    push.d 4.0
    push.v arg.argument0
    pop.v.d self.type[]
    push.v local.ydash
    push.v stacktop.dfs_number
    push.v arg.argument0
    push.v self.non_back_preds
    dup.v 0
    push.v stacktop.at
    call.v 1
    dup.v 0
    push.v stacktop.add
    call.v 1
    popz.v
    b L73
L74:
    push.v local.ydash
    push.v stacktop.dfs_number
    push.v arg.argument0
    set.v.v ne
    bf L76
    push.v local.ydash
    push.v arg.argument1
    dup.v 0
    push.v stacktop.contains
    call.v 1
    bt L78
    push.v local.ydash
    push.v arg.argument2
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    push.v local.ydash
    push.v arg.argument1
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L77
L78:
L77:
    b L75
L76:
L75:
L73:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L71
L72:
    exit.i
.script HavlakLoopFinder_set_loop_attributes
.args 3
    push.v arg.argument2
    push.v arg.argument0
    push.v self.nodes[]
    pop.v.v stacktop.loop
    push.v arg.argument1
    push.v stacktop.first_idx
    pop.v.v local.i
L79:
    push.v local.i
    push.v arg.argument1
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L80
    push.v arg.argument1
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.node
    push.v arg.argument0
    push.v local.node
    push.v stacktop.dfs_number
    pop.v.v self.header[]
    push.v arg.argument0
    push.v self.nodes[]
    push.v local.node
    dup.v 0
    push.v stacktop.union
    call.v 1
    popz.v
    push.v local.node
    push.v stacktop.loop
    push.u
    set.u.v ne
    bf L82
    push.v arg.argument2
    push.v local.node
    push.v stacktop.loop
    dup.v 0
    push.v stacktop.set_parent
    call.v 1
    popz.v
    b L81
L82:
    push.v local.node
    push.v stacktop.bb
    push.v arg.argument2
    dup.v 0
    push.v stacktop.add_node
    call.v 1
    popz.v
L81:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L79
L80:
    exit.i
.script HavlakLoopFinder_step_d
.args 2
    push.v arg.argument0
    push.v self.back_preds
    dup.v 0
    push.v stacktop.at
    call.v 1
    pop.v.v local.preds
    push.v local.preds
    push.v stacktop.first_idx
    pop.v.v local.i
L83:
    push.v local.i
    push.v local.preds
    push.v stacktop.last_idx
    pushi 1
    sub.i.v
    set.v.v le
    bf L84
    push.v local.preds
    push.v local.i
    push.v stacktop.storage[]
    pop.v.v local.v
    push.v local.v
    push.v arg.argument0
    set.v.v ne
    bf L86
    push.v local.v
    push.v self.nodes[]
    dup.v 0
    push.v stacktop.find_set
    call.v 0
    push.v arg.argument1
    dup.v 0
    push.v stacktop.append
    call.v 1
    popz.v
    b L85
L86:
    push.d 3.0
    push.v arg.argument0
    pop.v.d self.type[]
L85:
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L83
L84:
    exit.i
.constructor LoopTesterApp
    break isstaticok
    bt L87
    push.i LoopTesterApp_build_diamond
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_diamond
    push.i LoopTesterApp_build_connect
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_connect
    push.i LoopTesterApp_build_straight
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_straight
    push.i LoopTesterApp_build_base_loop
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.build_base_loop
    push.i LoopTesterApp_main
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.main
    push.i LoopTesterApp_construct_cfg
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.construct_cfg
    push.i LoopTesterApp_add_dummy_loops
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.add_dummy_loops
    push.i LoopTesterApp_find_loops
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.find_loops
    push.i LoopTesterApp_construct_simple_cfg
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.construct_simple_cfg
    break setstatic
L87:
    push.i ControlFlowGraph
    call.i @@NewPFLObject@@ 1
    pop.v.v self.cfg
    push.i LoopStructureGraph
    call.i @@NewPFLObject@@ 1
    pop.v.v self.lsg
    push.d 1.0
    push.v self.cfg
    dup.v 0
    push.v stacktop.create_node
    call.v 1
    popz.v
    exit.i
.script LoopTesterApp_build_diamond
.args 1
    push.v arg.argument0
    pop.v.v local.bb0
    push.v local.bb0
    pushi 1
    add.i.v
    push.v local.bb0
    push.v self.cfg
    push.i BasicBlockEdge
    call.i @@NewPFLObject@@ 4
    popz.v
    push.v local.bb0
    pushi 2
    add.i.v
    push.v local.bb0
    push.v self.cfg
    push.i BasicBlockEdge
    call.i @@NewPFLObject@@ 4
    popz.v
    push.v local.bb0
    pushi 3
    add.i.v
    push.v local.bb0
    pushi 1
    add.i.v
    push.v self.cfg
    push.i BasicBlockEdge
    call.i @@NewPFLObject@@ 4
    popz.v
    push.v local.bb0
    pushi 3
    add.i.v
    push.v local.bb0
    pushi 2
    add.i.v
    push.v self.cfg
    push.i BasicBlockEdge
    call.i @@NewPFLObject@@ 4
    popz.v
    push.v local.bb0
    pushi 3
    add.i.v
    ret.v
    exit.i
.script LoopTesterApp_build_connect
.args 2
    push.v arg.argument1
    push.v arg.argument0
    push.v self.cfg
    push.i BasicBlockEdge
    call.i @@NewPFLObject@@ 4
    popz.v
    exit.i
.script LoopTesterApp_build_straight
.args 2
    push.d 1.0
    pop.v.d local.i
L88:
    push.v local.i
    push.v arg.argument1
    set.v.v le
    bf L89
    push.v arg.argument0
    push.v local.i
    add.v.v
    push.v arg.argument0
    push.v local.i
    add.v.v
    pushi 1
    sub.i.v
    call.i @@This@@ 0
    push.v self.build_connect
    call.v 2
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L88
L89:
    push.v arg.argument0
    push.v arg.argument1
    add.v.v
    ret.v
    exit.i
.script LoopTesterApp_build_base_loop
.args 1
    push.d 1.0
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.build_straight
    call.v 2
    pop.v.v local.header
    push.v local.header
    call.i @@This@@ 0
    push.v self.build_diamond
    call.v 1
    pop.v.v local.diamond1
    push.d 1.0
    push.v local.diamond1
    call.i @@This@@ 0
    push.v self.build_straight
    call.v 2
    pop.v.v local.d11
    push.v local.d11
    call.i @@This@@ 0
    push.v self.build_diamond
    call.v 1
    pop.v.v local.diamond2
    push.d 1.0
    push.v local.diamond2
    call.i @@This@@ 0
    push.v self.build_straight
    call.v 2
    pop.v.v local.footer
    push.v local.d11
    push.v local.diamond2
    call.i @@This@@ 0
    push.v self.build_connect
    call.v 2
    popz.v
    push.v local.header
    push.v local.diamond1
    call.i @@This@@ 0
    push.v self.build_connect
    call.v 2
    popz.v
    push.v arg.argument0
    push.v local.footer
    call.i @@This@@ 0
    push.v self.build_connect
    call.v 2
    popz.v
    push.d 1.0
    push.v local.footer
    call.i @@This@@ 0
    push.v self.build_straight
    call.v 2
    ret.v
    exit.i
.script LoopTesterApp_main
.args 5
    call.i @@This@@ 0
    push.v self.construct_simple_cfg
    call.v 0
    popz.v
    push.v arg.argument0
    call.i @@This@@ 0
    push.v self.add_dummy_loops
    call.v 1
    popz.v
    push.v arg.argument4
    push.v arg.argument3
    push.v arg.argument2
    call.i @@This@@ 0
    push.v self.construct_cfg
    call.v 3
    popz.v
    push.v self.lsg
    call.i @@This@@ 0
    push.v self.find_loops
    call.v 1
    popz.v
    push.d 0.0
    pop.v.d local.i
L90:
    push.v local.i
    push.v arg.argument1
    set.v.v le
    bf L91
    push.i LoopStructureGraph
    call.i @@NewPFLObject@@ 1
    call.i @@This@@ 0
    push.v self.find_loops
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L90
L91:
    push.v self.lsg
    dup.v 0
    push.v stacktop.calculate_nesting_level
    call.v 0
    popz.v
    push.d 2.0
    call.i array_create 1
    pop.v.v local.result
    push.v self.lsg
    dup.v 0
    push.v stacktop.num_loops
    call.v 0
    push.d 0.0
    pop.v.v local.result[]
    push.v self.cfg
    dup.v 0
    push.v stacktop.num_nodes
    call.v 0
    push.d 1.0
    pop.v.v local.result[]
    push.v local.result
    ret.v
    exit.i
.script LoopTesterApp_construct_cfg
.args 3
    push.d 3.0
    pop.v.d local.n
    push.d 1.0
    pop.v.d local.i
L92:
    push.v local.i
    push.v arg.argument0
    set.v.v le
    bf L93
    push.v local.n
    pushi 1
    add.i.v
    push.v self.cfg
    dup.v 0
    push.v stacktop.create_node
    call.v 1
    popz.v
    push.v local.n
    pushi 1
    add.i.v
    push.d 3.0
    call.i @@This@@ 0
    push.v self.build_connect
    call.v 2
    popz.v
    push.v local.n
    pushi 1
    add.i.v
    pop.v.v local.n
    push.d 1.0
    pop.v.d local.j
L94:
    push.v local.j
    push.v arg.argument1
    set.v.v le
    bf L95
    push.v local.n
    pop.v.v local.top
    push.d 1.0
    push.v local.n
    call.i @@This@@ 0
    push.v self.build_straight
    call.v 2
    pop.v.v local.n
    push.d 1.0
    pop.v.d local.k
L96:
    push.v local.k
    push.v arg.argument2
    set.v.v le
    bf L97
    push.v local.n
    call.i @@This@@ 0
    push.v self.build_base_loop
    call.v 1
    pop.v.v local.n
    push.v local.k
    pushi 1
    add.i.v
    pop.v.v local.k
    b L96
L97:
    push.d 1.0
    push.v local.n
    call.i @@This@@ 0
    push.v self.build_straight
    call.v 2
    pop.v.v local.bottom
    push.v local.top
    push.v local.n
    call.i @@This@@ 0
    push.v self.build_connect
    call.v 2
    popz.v
    push.v local.bottom
    pop.v.v local.n
    push.v local.j
    pushi 1
    add.i.v
    pop.v.v local.j
    b L94
L95:
    push.d 1.0
    push.v local.n
    call.i @@This@@ 0
    push.v self.build_connect
    call.v 2
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L92
L93:
    exit.i
.script LoopTesterApp_add_dummy_loops
.args 1
    push.d 1.0
    pop.v.d local.i
L98:
    push.v local.i
    push.v arg.argument0
    set.v.v le
    bf L99
    push.v self.lsg
    call.i @@This@@ 0
    push.v self.find_loops
    call.v 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L98
L99:
    exit.i
.script LoopTesterApp_find_loops
.args 1
    push.v arg.argument0
    push.v self.cfg
    push.i HavlakLoopFinder
    call.i @@NewPFLObject@@ 3
    pop.v.v local.finder
    push.v local.finder
    dup.v 0
    push.v stacktop.find_loops
    call.v 0
    popz.v
    exit.i
.script LoopTesterApp_construct_simple_cfg
    push.d 1.0
    push.v self.cfg
    dup.v 0
    push.v stacktop.create_node
    call.v 1
    popz.v
    push.d 1.0
    call.i @@This@@ 0
    push.v self.build_base_loop
    call.v 1
    popz.v
    push.d 2.0
    push.v self.cfg
    dup.v 0
    push.v stacktop.create_node
    call.v 1
    popz.v
    push.d 3.0
    push.d 1.0
    push.v self.cfg
    push.i BasicBlockEdge
    call.i @@NewPFLObject@@ 4
    popz.v
    exit.i
.script havlak_verify
.args 2
    push.d -1.0
    pop.v.d local.loops
    push.v arg.argument1
    pushi 15000
    set.i.v eq
    bf L101
    push.d 46602.0
    pop.v.d local.loops
    b L100
L101:
    push.v arg.argument1
    pushi 1500
    set.i.v eq
    bf L102
    push.d 6102.0
    pop.v.d local.loops
    b L100
L102:
    push.v arg.argument1
    pushi 150
    set.i.v eq
    bf L103
    push.d 2052.0
    pop.v.d local.loops
    b L100
L103:
    push.v arg.argument1
    pushi 15
    set.i.v eq
    bf L104
    push.d 1647.0
    pop.v.d local.loops
    b L100
L104:
    push.v arg.argument1
    pushi 1
    set.i.v eq
    bf L105
    push.d 1605.0
    pop.v.d local.loops
    b L100
L105:
L100:
    push.d 0.0
    push.v arg.argument0[]
    push.v local.loops
    set.v.v eq
    bf L106
    push.d 1.0
    push.v arg.argument0[]
    pushi 5213
    set.i.v eq
    bf L106
    push.b 1
    b L107
L106:
    push.b 0
L107:
    ret.v
    exit.i
.script awfy_havlak
.args 1
    push.i LoopTesterApp
    call.i @@NewPFLObject@@ 1
    pop.v.v local.app
    push.v arg.argument0
    push.d 5.0
    push.d 10.0
    push.d 10.0
    push.d 50.0
    push.v arg.argument0
    push.v local.app
    dup.v 0
    push.v stacktop.main
    call.v 5
    call.i havlak_verify 2
    ret.v
    exit.i
