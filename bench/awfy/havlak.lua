-- Havlak, as havlak.src has it. Block kinds: nonheader 1, reducible 2, self 3, irreducible 4,
-- dead 5. Unvisited blocks are numbered 2147483647.
local UNVISITED, MAXNONBACKPREDS = 2147483647, 32768

local BasicBlock = class()
function BasicBlock.new(name)
  return setmetatable({name = name, in_edges = Vector.new(2), out_edges = Vector.new(2)}, BasicBlock)
end
function BasicBlock:num_pred() return self.in_edges:size() end
function BasicBlock:add_out_edge(to) self.out_edges:append(to) end
function BasicBlock:add_in_edge(from) self.in_edges:append(from) end
function BasicBlock:custom_hash() return self.name end

local BasicBlockEdge = class()
function BasicBlockEdge.new(cfg, from_name, to_name)
  local from = cfg:create_node(from_name)
  local to = cfg:create_node(to_name)
  from:add_out_edge(to)
  to:add_in_edge(from)
  local e = setmetatable({from = from, to = to}, BasicBlockEdge)
  cfg:add_edge(e)
  return e
end

local ControlFlowGraph = class()
function ControlFlowGraph.new()
  return setmetatable({start_node = nil, basic_block_map = Vector.new(0), edge_list = Vector.new(0)}, ControlFlowGraph)
end
function ControlFlowGraph:create_node(name)
  local node = self.basic_block_map:at(name)
  if node == nil then
    node = BasicBlock.new(name)
    self.basic_block_map:at_put(name, node)
  end
  if self:num_nodes() == 1 then self.start_node = node end
  return node
end
function ControlFlowGraph:add_edge(edge) self.edge_list:append(edge) end
function ControlFlowGraph:num_nodes() return self.basic_block_map:size() end

local SimpleLoop = class()
function SimpleLoop.new(bb, is_reducible)
  local loop = setmetatable({header = bb, is_reducible = is_reducible, parent = nil, is_root = false,
    nesting_level = 0, depth_level = 0, counter = 0, basic_blocks = IdentitySet.new(10),
    children = IdentitySet.new(10)}, SimpleLoop)
  if bb ~= nil then loop.basic_blocks:add(bb) end
  return loop
end
function SimpleLoop:add_node(bb) self.basic_blocks:add(bb) end
function SimpleLoop:add_child_loop(loop) self.children:add(loop) end
function SimpleLoop:set_parent(parent)
  self.parent = parent
  self.parent:add_child_loop(self)
end
function SimpleLoop:set_is_root() self.is_root = true end
function SimpleLoop:set_nesting_level(level)
  self.nesting_level = level
  if level == 0 then self:set_is_root() end
end

local LoopStructureGraph = class()
function LoopStructureGraph.new()
  local g = setmetatable({loop_counter = 0, loops = Vector.new(0), root = SimpleLoop.new(nil, true)}, LoopStructureGraph)
  g.root:set_nesting_level(0)
  g.root.counter = g.loop_counter
  g.loop_counter = g.loop_counter + 1
  g.loops:append(g.root)
  return g
end
function LoopStructureGraph:create_new_loop(bb, is_reducible)
  local loop = SimpleLoop.new(bb, is_reducible)
  loop.counter = self.loop_counter
  self.loop_counter = self.loop_counter + 1
  self.loops:append(loop)
  return loop
end
function LoopStructureGraph:calculate_nesting_level()
  local loops = self.loops
  for i = loops.first_idx, loops.last_idx - 1 do
    local it = loops.storage[i]
    if not it.is_root then
      if it.parent == nil then it:set_parent(self.root) end
    end
  end
  self:calculate_nesting_level_rec(self.root, 0)
end
function LoopStructureGraph:calculate_nesting_level_rec(loop, depth)
  loop.depth_level = depth
  local children = loop.children.items
  for i = children.first_idx, children.last_idx - 1 do
    local it = children.storage[i]
    self:calculate_nesting_level_rec(it, depth + 1)
    loop:set_nesting_level(math.max(loop.nesting_level, 1 + it.nesting_level))
  end
end
function LoopStructureGraph:num_loops() return self.loops:size() end

local UnionFindNode = class()
function UnionFindNode.new() return setmetatable({dfs_number = 0, parent = nil, bb = nil, loop = nil}, UnionFindNode) end
function UnionFindNode:init_node(bb, dfs_number)
  self.parent, self.bb, self.dfs_number, self.loop = self, bb, dfs_number, nil
end
function UnionFindNode:find_set()
  local node_list = Vector.new(0)
  local node = self
  while node ~= node.parent do
    if node.parent ~= node.parent.parent then node_list:append(node) end
    node = node.parent
  end
  -- Path compression: every node on the way points to the first level's parent.
  for i = node_list.first_idx, node_list.last_idx - 1 do node_list.storage[i]:union(self.parent) end
  return node
end
function UnionFindNode:union(basic_block) self.parent = basic_block end

local HavlakLoopFinder = class()
function HavlakLoopFinder.new(cfg, lsg)
  return setmetatable({cfg = cfg, lsg = lsg, non_back_preds = Vector.new(0), back_preds = Vector.new(0),
    number = IdentityDictionary.new(16), max_size = 0}, HavlakLoopFinder)
end
-- Whether w is an ancestor of v in the depth-first spanning tree (pre-order numbers).
function HavlakLoopFinder:is_ancestor(w, v) return w <= v and v <= self.last[w] end
function HavlakLoopFinder:do_dfs(current_node, current)
  self.nodes[current]:init_node(current_node, current)
  self.number:at_put(current_node, current)
  local last_id = current
  local outer = current_node.out_edges
  for i = outer.first_idx, outer.last_idx - 1 do
    local target = outer.storage[i]
    if self.number:at(target) == UNVISITED then last_id = self:do_dfs(target, last_id + 1) end
  end
  self.last[current] = last_id
  return last_id
end
function HavlakLoopFinder:init_all_nodes()
  local blocks = self.cfg.basic_block_map
  for i = blocks.first_idx, blocks.last_idx - 1 do self.number:at_put(blocks.storage[i], UNVISITED) end
  self:do_dfs(self.cfg.start_node, 1)
end
function HavlakLoopFinder:identify_edges(size)
  for w = 1, size do
    self.header[w] = 1
    self.type[w] = 1
    local node_w = self.nodes[w].bb
    if node_w == nil then
      self.type[w] = 5
    else
      self:process_edges(node_w, w)
    end
  end
end
function HavlakLoopFinder:process_edges(node_w, w)
  local number = self.number
  if node_w:num_pred() > 0 then
    local in_edges = node_w.in_edges
    for i = in_edges.first_idx, in_edges.last_idx - 1 do
      local v = number:at(in_edges.storage[i])
      if v ~= UNVISITED then
        if self:is_ancestor(w, v) then
          self.back_preds:at(w):append(v)
        else
          self.non_back_preds:at(w):add(v)
        end
      end
    end
  end
end
function HavlakLoopFinder:find_loops()
  if self.cfg.start_node == nil then return end
  local size = self.cfg:num_nodes()
  self.non_back_preds:remove_all()
  self.back_preds:remove_all()
  self.number:remove_all()
  if size > self.max_size then
    self.header, self.type, self.last, self.nodes = {}, {}, {}, {}
    self.max_size = size
  end
  for i = 1, size do
    self.non_back_preds:append(Set.new(10))
    self.back_preds:append(Vector.new(0))
    self.nodes[i] = UnionFindNode.new()
  end
  self:init_all_nodes()
  self:identify_edges(size)
  self.header[0] = 0
  -- Through the nodes in reverse pre-order, so that inner loop headers come before outer ones.
  for w = size, 1, -1 do
    local node_pool = Vector.new(0)
    local node_w = self.nodes[w].bb
    if node_w ~= nil then
      self:step_d(w, node_pool)
      local work_list = Vector.new(0)
      for i = node_pool.first_idx, node_pool.last_idx - 1 do work_list:append(node_pool.storage[i]) end
      if node_pool:size() ~= 0 then self.type[w] = 2 end
      while not work_list:is_empty() do
        local x = work_list:remove_first()
        local non_back_size = self.non_back_preds:at(x.dfs_number):size()
        if non_back_size > MAXNONBACKPREDS then return end
        self:step_e_process_non_back_preds(w, node_pool, work_list, x)
      end
    end
    if node_pool:size() > 0 or self.type[w] == 3 then
      local loop = self.lsg:create_new_loop(node_w, self.type[w] ~= 4)
      self:set_loop_attributes(w, node_pool, loop)
    end
  end
end
function HavlakLoopFinder:step_e_process_non_back_preds(w, node_pool, work_list, x)
  local preds = self.non_back_preds:at(x.dfs_number).items
  for i = preds.first_idx, preds.last_idx - 1 do
    local y = self.nodes[preds.storage[i]]
    local ydash = y:find_set()
    if not self:is_ancestor(w, ydash.dfs_number) then
      self.type[w] = 4
      self.non_back_preds:at(w):add(ydash.dfs_number)
    else
      if ydash.dfs_number ~= w then
        if not node_pool:contains(ydash) then
          work_list:append(ydash)
          node_pool:append(ydash)
        end
      end
    end
  end
end
function HavlakLoopFinder:set_loop_attributes(w, node_pool, loop)
  self.nodes[w].loop = loop
  for i = node_pool.first_idx, node_pool.last_idx - 1 do
    local node = node_pool.storage[i]
    self.header[node.dfs_number] = w
    node:union(self.nodes[w])
    if node.loop ~= nil then
      node.loop:set_parent(loop)
    else
      loop:add_node(node.bb)
    end
  end
end
function HavlakLoopFinder:step_d(w, node_pool)
  local preds = self.back_preds:at(w)
  for i = preds.first_idx, preds.last_idx - 1 do
    local v = preds.storage[i]
    if v ~= w then
      node_pool:append(self.nodes[v]:find_set())
    else
      self.type[w] = 3
    end
  end
end

local LoopTesterApp = class()
function LoopTesterApp.new()
  local app = setmetatable({cfg = ControlFlowGraph.new(), lsg = LoopStructureGraph.new()}, LoopTesterApp)
  app.cfg:create_node(1)
  return app
end
-- Four blocks shaped as a diamond (an if-then-else).
function LoopTesterApp:build_diamond(start)
  local bb0 = start
  BasicBlockEdge.new(self.cfg, bb0, bb0 + 1)
  BasicBlockEdge.new(self.cfg, bb0, bb0 + 2)
  BasicBlockEdge.new(self.cfg, bb0 + 1, bb0 + 3)
  BasicBlockEdge.new(self.cfg, bb0 + 2, bb0 + 3)
  return bb0 + 3
end
function LoopTesterApp:build_connect(start, end_) BasicBlockEdge.new(self.cfg, start, end_) end
function LoopTesterApp:build_straight(start, n)
  for i = 1, n do self:build_connect(start + i - 1, start + i) end
  return start + n
end
-- A loop with two diamonds in it.
function LoopTesterApp:build_base_loop(from)
  local header = self:build_straight(from, 1)
  local diamond1 = self:build_diamond(header)
  local d11 = self:build_straight(diamond1, 1)
  local diamond2 = self:build_diamond(d11)
  local footer = self:build_straight(diamond2, 1)
  self:build_connect(diamond2, d11)
  self:build_connect(diamond1, header)
  self:build_connect(footer, from)
  return self:build_straight(footer, 1)
end
function LoopTesterApp:main(num_dummy_loops, find_loop_iterations, par_loops, ppar_loops, pppar_loops)
  self:construct_simple_cfg()
  self:add_dummy_loops(num_dummy_loops)
  self:construct_cfg(par_loops, ppar_loops, pppar_loops)
  self:find_loops(self.lsg)
  for _ = 0, find_loop_iterations do self:find_loops(LoopStructureGraph.new()) end
  self.lsg:calculate_nesting_level()
  return {self.lsg:num_loops(), self.cfg:num_nodes()}
end
function LoopTesterApp:construct_cfg(par_loops, ppar_loops, pppar_loops)
  local n = 3
  for _ = 1, par_loops do
    self.cfg:create_node(n + 1)
    self:build_connect(3, n + 1)
    n = n + 1
    for _ = 1, ppar_loops do
      local top = n
      n = self:build_straight(n, 1)
      for _ = 1, pppar_loops do n = self:build_base_loop(n) end
      local bottom = self:build_straight(n, 1)
      self:build_connect(n, top)
      n = bottom
    end
    self:build_connect(n, 1)
  end
end
function LoopTesterApp:add_dummy_loops(num_dummy_loops)
  for _ = 1, num_dummy_loops do self:find_loops(self.lsg) end
end
function LoopTesterApp:find_loops(loop_structure)
  local finder = HavlakLoopFinder.new(self.cfg, loop_structure)
  finder:find_loops()
end
function LoopTesterApp:construct_simple_cfg()
  self.cfg:create_node(1)
  self:build_base_loop(1)
  self.cfg:create_node(2)
  BasicBlockEdge.new(self.cfg, 1, 3)
end

-- The suite's expected loop and node counts for its sizes.
local expected = {[15000] = 46602, [1500] = 6102, [150] = 2052, [15] = 1647, [1] = 1605}
return function(inner)
  local result = LoopTesterApp.new():main(inner, 50, 10, 10, 5)
  return result[1] == expected[inner] and result[2] == 5213
end
