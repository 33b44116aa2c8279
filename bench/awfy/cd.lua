-- CD, as cd.src has it. Node colours: red 1, black 2. The space: x and y from 0 to 1000, z from 0
-- to 10; the proximity radius is 1, the voxel size 2.
local sqrt, floor, cos, sin = math.sqrt, math.floor, math.cos, math.sin

local function compare_numbers(a, b)
  if a == b then return 0 end
  if a < b then return -1 end
  if a > b then return 1 end
  if a == a then return 1 end
  return -1
end

local Vector2D = class()
function Vector2D.new(x, y) return setmetatable({x = x, y = y}, Vector2D) end
function Vector2D:plus(other) return Vector2D.new(self.x + other.x, self.y + other.y) end
function Vector2D:minus(other) return Vector2D.new(self.x - other.x, self.y - other.y) end
function Vector2D:compare_to(other)
  local result = compare_numbers(self.x, other.x)
  if result ~= 0 then return result end
  return compare_numbers(self.y, other.y)
end

local Vector3D = class()
function Vector3D.new(x, y, z) return setmetatable({x = x, y = y, z = z}, Vector3D) end
function Vector3D:plus(other) return Vector3D.new(self.x + other.x, self.y + other.y, self.z + other.z) end
function Vector3D:minus(other) return Vector3D.new(self.x - other.x, self.y - other.y, self.z - other.z) end
function Vector3D:dot(other) return self.x * other.x + self.y * other.y + self.z * other.z end
function Vector3D:squared_magnitude() return self:dot(self) end
function Vector3D:magnitude() return sqrt(self:squared_magnitude()) end
function Vector3D:times(amount) return Vector3D.new(self.x * amount, self.y * amount, self.z * amount) end

local function tree_minimum(x)
  local current = x
  while current.left ~= nil do current = current.left end
  return current
end

local RbtNode = class()
function RbtNode.new(key, value)
  return setmetatable({key = key, value = value, left = nil, right = nil, parent = nil, color = 1}, RbtNode)
end
function RbtNode:successor()
  local x = self
  if x.right ~= nil then return tree_minimum(x.right) end
  local y = x.parent
  while y ~= nil and x == y.right do
    x = y
    y = y.parent
  end
  return y
end

local InsertResult = class()
function InsertResult.new(is_new_entry, new_node, old_value)
  return setmetatable({is_new_entry = is_new_entry, new_node = new_node, old_value = old_value}, InsertResult)
end

local RedBlackTree = class()
function RedBlackTree.new() return setmetatable({root = nil}, RedBlackTree) end
function RedBlackTree:put(key, value)
  local insertion = self:tree_insert(key, value)
  if not insertion.is_new_entry then return insertion.old_value end
  local x = insertion.new_node
  while x ~= self.root and x.parent.color == 1 do
    if x.parent == x.parent.parent.left then
      local y = x.parent.parent.right
      if y ~= nil and y.color == 1 then
        x.parent.color = 2
        y.color = 2
        x.parent.parent.color = 1
        x = x.parent.parent
      else
        if x == x.parent.right then
          x = x.parent
          self:left_rotate(x)
        end
        x.parent.color = 2
        x.parent.parent.color = 1
        self:right_rotate(x.parent.parent)
      end
    else
      local y = x.parent.parent.left
      if y ~= nil and y.color == 1 then
        x.parent.color = 2
        y.color = 2
        x.parent.parent.color = 1
        x = x.parent.parent
      else
        if x == x.parent.left then
          x = x.parent
          self:right_rotate(x)
        end
        x.parent.color = 2
        x.parent.parent.color = 1
        self:left_rotate(x.parent.parent)
      end
    end
  end
  self.root.color = 2
  return nil
end
function RedBlackTree:remove(key)
  local z = self:find_node(key)
  if z == nil then return nil end
  local y = z
  if z.left ~= nil and z.right ~= nil then y = z:successor() end
  local x = y.right
  if y.left ~= nil then x = y.left end
  local x_parent = y.parent
  if x ~= nil then
    x.parent = y.parent
    x_parent = x.parent
  end
  if y.parent == nil then
    self.root = x
  elseif y == y.parent.left then
    y.parent.left = x
  else
    y.parent.right = x
  end
  if y ~= z then
    if y.color == 2 then self:remove_fixup(x, x_parent) end
    y.parent, y.color, y.left, y.right = z.parent, z.color, z.left, z.right
    if z.left ~= nil then z.left.parent = y end
    if z.right ~= nil then z.right.parent = y end
    if z.parent ~= nil then
      if z.parent.left == z then z.parent.left = y else z.parent.right = y end
    else
      self.root = y
    end
  elseif y.color == 2 then
    self:remove_fixup(x, x_parent)
  end
  return z.value
end
function RedBlackTree:get(key)
  local node = self:find_node(key)
  if node ~= nil then return node.value end
  return nil
end
function RedBlackTree:find_node(key)
  local current = self.root
  while current ~= nil do
    local comparison = key:compare_to(current.key)
    if comparison == 0 then
      return current
    elseif comparison < 0 then
      current = current.left
    else
      current = current.right
    end
  end
  return nil
end
function RedBlackTree:tree_insert(key, value)
  local y = nil
  local x = self.root
  while x ~= nil do
    y = x
    local comparison = key:compare_to(x.key)
    if comparison < 0 then
      x = x.left
    elseif comparison > 0 then
      x = x.right
    else
      local old_value = x.value
      x.value = value
      return InsertResult.new(false, nil, old_value)
    end
  end
  local z = RbtNode.new(key, value)
  z.parent = y
  if y == nil then
    self.root = z
  elseif key:compare_to(y.key) < 0 then
    y.left = z
  else
    y.right = z
  end
  return InsertResult.new(true, z, nil)
end
function RedBlackTree:left_rotate(x)
  local y = x.right
  x.right = y.left
  if y.left ~= nil then y.left.parent = x end
  y.parent = x.parent
  if x.parent == nil then
    self.root = y
  elseif x == x.parent.left then
    x.parent.left = y
  else
    x.parent.right = y
  end
  y.left = x
  x.parent = y
  return y
end
function RedBlackTree:right_rotate(y)
  local x = y.left
  y.left = x.right
  if x.right ~= nil then x.right.parent = y end
  x.parent = y.parent
  if y.parent == nil then
    self.root = x
  elseif y == y.parent.left then
    y.parent.left = x
  else
    y.parent.right = x
  end
  x.right = y
  y.parent = x
  return x
end
function RedBlackTree:remove_fixup(x, x_parent)
  while x ~= self.root and (x == nil or x.color == 2) do
    if x == x_parent.left then
      local w = x_parent.right
      if w.color == 1 then
        w.color = 2
        x_parent.color = 1
        self:left_rotate(x_parent)
        w = x_parent.right
      end
      if (w.left == nil or w.left.color == 2) and (w.right == nil or w.right.color == 2) then
        w.color = 1
        x = x_parent
        x_parent = x.parent
      else
        if w.right == nil or w.right.color == 2 then
          w.left.color = 2
          w.color = 1
          self:right_rotate(w)
          w = x_parent.right
        end
        w.color = x_parent.color
        x_parent.color = 2
        if w.right ~= nil then w.right.color = 2 end
        self:left_rotate(x_parent)
        x = self.root
        x_parent = x.parent
      end
    else
      local w = x_parent.left
      if w.color == 1 then
        w.color = 2
        x_parent.color = 1
        self:right_rotate(x_parent)
        w = x_parent.left
      end
      if (w.right == nil or w.right.color == 2) and (w.left == nil or w.left.color == 2) then
        w.color = 1
        x = x_parent
        x_parent = x.parent
      else
        if w.left == nil or w.left.color == 2 then
          w.right.color = 2
          w.color = 1
          self:left_rotate(w)
          w = x_parent.left
        end
        w.color = x_parent.color
        x_parent.color = 2
        if w.left ~= nil then w.left.color = 2 end
        self:right_rotate(x_parent)
        x = self.root
        x_parent = x.parent
      end
    end
  end
  if x ~= nil then x.color = 2 end
end

local CallSign = class()
function CallSign.new(value) return setmetatable({value = value}, CallSign) end
function CallSign:compare_to(other)
  if self.value == other.value then return 0 end
  if self.value < other.value then return -1 end
  return 1
end

local Collision = class()
function Collision.new(aircraft_a, aircraft_b, position)
  return setmetatable({aircraft_a = aircraft_a, aircraft_b = aircraft_b, position = position}, Collision)
end

local Motion = class()
function Motion.new(callsign, pos_one, pos_two)
  return setmetatable({callsign = callsign, pos_one = pos_one, pos_two = pos_two}, Motion)
end
function Motion:delta() return self.pos_two:minus(self.pos_one) end
function Motion:find_intersection(other)
  local init1, init2 = self.pos_one, other.pos_one
  local vec1, vec2 = self:delta(), other:delta()
  local radius = 1.0
  local a = vec2:minus(vec1):squared_magnitude()
  if a ~= 0.0 then
    local b = 2.0 * init1:minus(init2):dot(vec1:minus(vec2))
    local c = 0.0 - radius * radius + init2:minus(init1):squared_magnitude()
    local discr = b * b - 4.0 * a * c
    if discr < 0.0 then return nil end
    local v1 = (0.0 - b - sqrt(discr)) / (2.0 * a)
    local v2 = (0.0 - b + sqrt(discr)) / (2.0 * a)
    if v1 <= v2 and ((v1 <= 1.0 and 1.0 <= v2) or (v1 <= 0.0 and 0.0 <= v2) or (0.0 <= v1 and v2 <= 1.0)) then
      local v = v1
      if v1 <= 0.0 then v = 0.0 end
      local result1 = init1:plus(vec1:times(v))
      local result2 = init2:plus(vec2:times(v))
      local result = result1:plus(result2):times(0.5)
      if result.x >= 0.0 and result.x <= 1000.0 and result.y >= 0.0 and result.y <= 1000.0 and result.z >= 0.0 and result.z <= 10.0 then
        return result
      end
    end
    return nil
  end
  local dist = init2:minus(init1):magnitude()
  if dist <= radius then return init1:plus(init2):times(0.5) end
  return nil
end

local CollisionDetector = class()
function CollisionDetector.new()
  return setmetatable({state = RedBlackTree.new(), horizontal = Vector2D.new(2.0, 0.0), vertical = Vector2D.new(0.0, 2.0)}, CollisionDetector)
end
function CollisionDetector:handle_new_frame(frame)
  local motions = Vector.new(0)
  local seen = RedBlackTree.new()
  for i = frame.first_idx, frame.last_idx - 1 do
    local aircraft = frame.storage[i]
    local old_position = self.state:put(aircraft.callsign, aircraft.position)
    local new_position = aircraft.position
    seen:put(aircraft.callsign, true)
    if old_position == nil then old_position = new_position end
    motions:append(Motion.new(aircraft.callsign, old_position, new_position))
  end
  local to_remove = Vector.new(0)
  if self.state.root ~= nil then
    local current = tree_minimum(self.state.root)
    while current ~= nil do
      if seen:get(current.key) == nil then to_remove:append(current.key) end
      current = current:successor()
    end
  end
  for i = to_remove.first_idx, to_remove.last_idx - 1 do self.state:remove(to_remove.storage[i]) end
  local all_reduced = self:reduce_collision_set(motions)
  local collisions = Vector.new(0)
  for r = all_reduced.first_idx, all_reduced.last_idx - 1 do
    local reduced = all_reduced.storage[r]
    for i = 1, reduced:size() do
      local motion1 = reduced:at(i)
      for j = i + 1, reduced:size() do
        local motion2 = reduced:at(j)
        local collision = motion1:find_intersection(motion2)
        if collision ~= nil then collisions:append(Collision.new(motion1.callsign, motion2.callsign, collision)) end
      end
    end
  end
  return collisions
end
function CollisionDetector:is_in_voxel(voxel, motion)
  if voxel.x > 1000.0 or voxel.x < 0.0 or voxel.y > 1000.0 or voxel.y < 0.0 then return false end
  local init, fin = motion.pos_one, motion.pos_two
  local v_s, r = 2.0, 1.0 / 2.0
  local v_x, x0, xv = voxel.x, init.x, fin.x - init.x
  local v_y, y0, yv = voxel.y, init.y, fin.y - init.y
  local low_x = (v_x - r - x0) / xv
  local high_x = (v_x + v_s + r - x0) / xv
  if xv < 0.0 then low_x, high_x = high_x, low_x end
  local low_y = (v_y - r - y0) / yv
  local high_y = (v_y + v_s + r - y0) / yv
  if yv < 0.0 then low_y, high_y = high_y, low_y end
  return ((xv == 0.0 and v_x <= x0 + r and x0 - r <= v_x + v_s) or (low_x <= 1.0 and 1.0 <= high_x) or (low_x <= 0.0 and 0.0 <= high_x) or (0.0 <= low_x and high_x <= 1.0)) and ((yv == 0.0 and v_y <= y0 + r and y0 - r <= v_y + v_s) or (low_y <= 1.0 and 1.0 <= high_y) or (low_y <= 0.0 and 0.0 <= high_y) or (0.0 <= low_y and high_y <= 1.0)) and (xv == 0.0 or yv == 0.0 or (low_y <= high_x and high_x <= high_y) or (low_y <= low_x and low_x <= high_y) or (low_x <= low_y and high_y <= high_x))
end
function CollisionDetector:put_into_map(voxel_map, voxel, motion)
  local array = voxel_map:get(voxel)
  if array == nil then
    array = Vector.new(0)
    voxel_map:put(voxel, array)
  end
  array:append(motion)
end
function CollisionDetector:recurse(voxel_map, seen, next_voxel, motion)
  if not self:is_in_voxel(next_voxel, motion) then return end
  if seen:put(next_voxel, true) ~= nil then return end
  self:put_into_map(voxel_map, next_voxel, motion)
  local h, v = self.horizontal, self.vertical
  self:recurse(voxel_map, seen, next_voxel:minus(h), motion)
  self:recurse(voxel_map, seen, next_voxel:plus(h), motion)
  self:recurse(voxel_map, seen, next_voxel:minus(v), motion)
  self:recurse(voxel_map, seen, next_voxel:plus(v), motion)
  self:recurse(voxel_map, seen, next_voxel:minus(h):minus(v), motion)
  self:recurse(voxel_map, seen, next_voxel:minus(h):plus(v), motion)
  self:recurse(voxel_map, seen, next_voxel:plus(h):minus(v), motion)
  self:recurse(voxel_map, seen, next_voxel:plus(h):plus(v), motion)
end
function CollisionDetector:reduce_collision_set(motions)
  local voxel_map = RedBlackTree.new()
  for i = motions.first_idx, motions.last_idx - 1 do self:draw_motion_on_voxel_map(voxel_map, motions.storage[i]) end
  local result = Vector.new(0)
  if voxel_map.root ~= nil then
    local current = tree_minimum(voxel_map.root)
    while current ~= nil do
      if current.value:size() > 1 then result:append(current.value) end
      current = current:successor()
    end
  end
  return result
end
function CollisionDetector:voxel_hash(position)
  local x = 2.0 * floor(position.x / 2.0)
  local y = 2.0 * floor(position.y / 2.0)
  if position.x < 0 then x = x - 2.0 end
  if position.y < 0 then y = y - 2.0 end
  return Vector2D.new(x, y)
end
function CollisionDetector:draw_motion_on_voxel_map(voxel_map, motion)
  local seen = RedBlackTree.new()
  self:recurse(voxel_map, seen, self:voxel_hash(motion.pos_one), motion)
end

local Aircraft = class()
function Aircraft.new(callsign, position) return setmetatable({callsign = callsign, position = position}, Aircraft) end

local Simulator = class()
function Simulator.new(num_aircrafts)
  local s = setmetatable({aircraft = Vector.new(0)}, Simulator)
  for i = 1, num_aircrafts do s.aircraft:append(CallSign.new(i)) end
  return s
end
function Simulator:simulate(time)
  local frame = Vector.new(0)
  for i = 1, self.aircraft:size() - 1, 2 do
    frame:append(Aircraft.new(self.aircraft:at(i), Vector3D.new(time, cos(time) * 2 + (i - 1) * 3, 10.0)))
    frame:append(Aircraft.new(self.aircraft:at(i + 1), Vector3D.new(time, sin(time) * 2 + (i - 1) * 3, 10.0)))
  end
  return frame
end

-- The suite's expected collision counts for its sizes.
local expected = {[1000] = 14484, [500] = 14484, [250] = 10830, [200] = 8655, [100] = 4305, [10] = 390, [2] = 42}
return function(inner)
  local simulator = Simulator.new(inner)
  local detector = CollisionDetector.new()
  local actual = 0
  for i = 0, 199 do
    local time = i / 10.0
    actual = actual + detector:handle_new_frame(simulator:simulate(time)):size()
  end
  return actual == expected[inner]
end
