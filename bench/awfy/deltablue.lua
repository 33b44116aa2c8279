-- DeltaBlue, as deltablue.src has it: strengths by symbol (absolute strongest 0, required 1, strong
-- preferred 2, preferred 3, strong default 4, default 5, weak default 6, absolute weakest 7); a
-- binary constraint's direction: none 0, forward 1, backward 2.
local Strength = class()
function Strength.new(sym, value) return setmetatable({symbolic_value = sym, arithmetic_value = value}, Strength) end
function Strength:same_as(s) return self.arithmetic_value == s.arithmetic_value end
function Strength:stronger(s) return self.arithmetic_value < s.arithmetic_value end
function Strength:weaker(s) return self.arithmetic_value > s.arithmetic_value end
function Strength:strongest(s)
  if s:stronger(self) then return s end
  return self
end
function Strength:weakest(s)
  if s:weaker(self) then return s end
  return self
end
local strengths = {}
do
  local values = {[0] = -10000, -800, -600, -400, -200, 0, 500, 10000}
  for i = 0, 7 do strengths[i] = Strength.new(i, values[i]) end
end

local AbstractConstraint = class()
function AbstractConstraint:build(sym) self.strength = strengths[sym] end
function AbstractConstraint:is_input() return false end
function AbstractConstraint:add_constraint(planner)
  self:add_to_graph()
  planner:incremental_add(self)
end
function AbstractConstraint:destroy_constraint(planner)
  if self:is_satisfied() then planner:incremental_remove(self) end
  self:remove_from_graph()
end
function AbstractConstraint:satisfy(mark, planner)
  local overridden
  self:choose_method(mark)
  if self:is_satisfied() then
    self:mark_inputs(mark)
    local out = self:output()
    overridden = out.determined_by
    if overridden ~= nil then overridden:mark_unsatisfied() end
    out.determined_by = self
    if not planner:add_propagate(self, mark) then error("Cycle encountered adding: Constraint removed") end
    out.mark = mark
  else
    overridden = nil
    if self.strength:same_as(strengths[1]) then error("Failed to satisfy a required constraint") end
  end
  return overridden
end

local BinaryConstraint = class(AbstractConstraint)
function BinaryConstraint:build_binary(v1, v2, sym)
  self:build(sym)
  self.v1, self.v2, self.direction = v1, v2, 0
end
function BinaryConstraint:is_satisfied() return self.direction ~= 0 end
function BinaryConstraint:add_to_graph()
  self.v1:add_constraint(self)
  self.v2:add_constraint(self)
  self.direction = 0
end
function BinaryConstraint:remove_from_graph()
  if self.v1 ~= nil then self.v1:remove_constraint(self) end
  if self.v2 ~= nil then self.v2:remove_constraint(self) end
  self.direction = 0
end
function BinaryConstraint:choose_method(mark)
  if self.v1.mark == mark then
    if self.v2.mark ~= mark and self.strength:stronger(self.v2.walk_strength) then
      self.direction = 1
    else
      self.direction = 0
    end
    return self.direction
  end
  if self.v2.mark == mark then
    if self.v1.mark ~= mark and self.strength:stronger(self.v1.walk_strength) then
      self.direction = 2
    else
      self.direction = 0
    end
    return self.direction
  end
  if self.v1.walk_strength:weaker(self.v2.walk_strength) then
    if self.strength:stronger(self.v1.walk_strength) then self.direction = 2 else self.direction = 0 end
  else
    if self.strength:stronger(self.v2.walk_strength) then self.direction = 1 else self.direction = 0 end
  end
  return self.direction
end
function BinaryConstraint:mark_inputs(mark)
  if self.direction == 1 then self.v1.mark = mark else self.v2.mark = mark end
end
-- True when every input is marked, stays or is determined by nothing.
function BinaryConstraint:inputs_known(mark)
  local v = self.v2
  if self.direction == 1 then v = self.v1 end
  return v.mark == mark or v.stay or v.determined_by == nil
end
function BinaryConstraint:mark_unsatisfied() self.direction = 0 end
function BinaryConstraint:output()
  if self.direction == 1 then return self.v2 end
  return self.v1
end
function BinaryConstraint:recalculate()
  local ihn, out = self.v2, self.v1
  if self.direction == 1 then ihn, out = self.v1, self.v2 end
  out.walk_strength = self.strength:weakest(ihn.walk_strength)
  out.stay = ihn.stay
  if out.stay then self:execute() end
end

local UnaryConstraint = class(AbstractConstraint)
function UnaryConstraint:build_unary(v, sym, planner)
  self:build(sym)
  self.output_, self.satisfied = v, false
  self:add_constraint(planner)
end
function UnaryConstraint:is_satisfied() return self.satisfied end
function UnaryConstraint:add_to_graph()
  self.output_:add_constraint(self)
  self.satisfied = false
end
function UnaryConstraint:remove_from_graph()
  if self.output_ ~= nil then self.output_:remove_constraint(self) end
  self.satisfied = false
end
function UnaryConstraint:choose_method(mark)
  self.satisfied = self.output_.mark ~= mark and self.strength:stronger(self.output_.walk_strength)
  return nil
end
function UnaryConstraint:mark_inputs(mark) end
function UnaryConstraint:inputs_known(mark) return true end
function UnaryConstraint:mark_unsatisfied() self.satisfied = false end
function UnaryConstraint:output() return self.output_ end
function UnaryConstraint:recalculate()
  self.output_.walk_strength = self.strength
  self.output_.stay = not self:is_input()
  if self.output_.stay then self:execute() end
end

local EditConstraint = class(UnaryConstraint)
function EditConstraint.new(v, sym, planner)
  local c = setmetatable({}, EditConstraint)
  c:build_unary(v, sym, planner)
  return c
end
function EditConstraint:is_input() return true end
function EditConstraint:execute() end

local StayConstraint = class(UnaryConstraint)
function StayConstraint.new(v, sym, planner)
  local c = setmetatable({}, StayConstraint)
  c:build_unary(v, sym, planner)
  return c
end
function StayConstraint:execute() end

local EqualityConstraint = class(BinaryConstraint)
function EqualityConstraint.new(v1, v2, sym, planner)
  local c = setmetatable({}, EqualityConstraint)
  c:build_binary(v1, v2, sym)
  c:add_constraint(planner)
  return c
end
function EqualityConstraint:execute()
  if self.direction == 1 then self.v2.value = self.v1.value else self.v1.value = self.v2.value end
end

local ScaleConstraint = class(BinaryConstraint)
function ScaleConstraint.new(src, scale, offset, dest, sym, planner)
  local c = setmetatable({scale = scale, offset = offset}, ScaleConstraint)
  c:build_binary(src, dest, sym)
  c:add_constraint(planner)
  return c
end
function ScaleConstraint:add_to_graph()
  self.v1:add_constraint(self)
  self.v2:add_constraint(self)
  self.scale:add_constraint(self)
  self.offset:add_constraint(self)
  self.direction = 0
end
function ScaleConstraint:remove_from_graph()
  if self.v1 ~= nil then self.v1:remove_constraint(self) end
  if self.v2 ~= nil then self.v2:remove_constraint(self) end
  if self.scale ~= nil then self.scale:remove_constraint(self) end
  if self.offset ~= nil then self.offset:remove_constraint(self) end
  self.direction = 0
end
function ScaleConstraint:execute()
  if self.direction == 1 then
    self.v2.value = self.v1.value * self.scale.value + self.offset.value
  else
    self.v1.value = (self.v2.value - self.offset.value) / self.scale.value
  end
end
function ScaleConstraint:mark_inputs(mark)
  if self.direction == 1 then self.v1.mark = mark else self.v2.mark = mark end
  self.scale.mark = mark
  self.offset.mark = mark
end
function ScaleConstraint:recalculate()
  local ihn, out = self.v2, self.v1
  if self.direction == 1 then ihn, out = self.v1, self.v2 end
  out.walk_strength = self.strength:weakest(ihn.walk_strength)
  out.stay = ihn.stay and self.scale.stay and self.offset.stay
  if out.stay then self:execute() end
end

local Variable = class()
function Variable.new(initial_value)
  return setmetatable({value = initial_value, constraints = Vector.new(2), determined_by = nil,
    walk_strength = strengths[7], stay = true, mark = 0}, Variable)
end
function Variable:add_constraint(c) self.constraints:append(c) end
function Variable:remove_constraint(c)
  self.constraints:remove(c)
  if self.determined_by == c then self.determined_by = nil end
end

local Plan = class(Vector)
function Plan.new() return setmetatable({storage = {n = 15}, first_idx = 1, last_idx = 1}, Plan) end
function Plan:execute()
  for i = self.first_idx, self.last_idx - 1 do self.storage[i]:execute() end
end

-- Sorts a vector of constraints, strongest first.
local function sort_by_strength(v, i, j)
  local n = j + 1 - i
  if n <= 1 then return end
  local storage = v.storage
  local di, dj = storage[i], storage[j]
  if not di.strength:stronger(dj.strength) then
    storage[i], storage[j] = dj, di
    di, dj = dj, di
  end
  if n > 2 then
    local ij = math.floor((i + j) / 2)
    local dij = storage[ij]
    if di.strength:stronger(dij.strength) then
      if not dij.strength:stronger(dj.strength) then
        storage[ij], storage[j] = dj, dij
        dij = dj
      end
    else
      storage[ij], storage[i] = di, dij
      dij = di
    end
    if n > 3 then
      local k, l = i, j - 1
      while true do
        while k <= l and dij.strength:stronger(storage[l].strength) do l = l - 1 end
        k = k + 1
        while k <= l and storage[k].strength:stronger(dij.strength) do k = k + 1 end
        if k > l then break end
        storage[k], storage[l] = storage[l], storage[k]
      end
      sort_by_strength(v, i, l)
      sort_by_strength(v, k, j)
    end
  end
end

local Planner = class()
function Planner.new() return setmetatable({current_mark = 1}, Planner) end
function Planner:incremental_add(c)
  local mark = self:new_mark()
  local overridden = c:satisfy(mark, self)
  while overridden ~= nil do overridden = overridden:satisfy(mark, self) end
end
function Planner:incremental_remove(c)
  local out = c:output()
  c:mark_unsatisfied()
  c:remove_from_graph()
  local unsatisfied = self:remove_propagate_from(out)
  for i = unsatisfied.first_idx, unsatisfied.last_idx - 1 do self:incremental_add(unsatisfied.storage[i]) end
end
function Planner:extract_plan_from_constraints(constraints)
  local sources = Vector.new(0)
  for i = constraints.first_idx, constraints.last_idx - 1 do
    local c = constraints.storage[i]
    if c:is_input() and c:is_satisfied() then sources:append(c) end
  end
  return self:make_plan(sources)
end
function Planner:make_plan(sources)
  local mark = self:new_mark()
  local plan = Plan.new()
  local todo = sources
  while not todo:is_empty() do
    local c = todo:remove_first()
    if c:output().mark ~= mark and c:inputs_known(mark) then
      plan:append(c)
      c:output().mark = mark
      self:add_constraints_consuming_to(c:output(), todo)
    end
  end
  return plan
end
function Planner:add_constraints_consuming_to(v, coll)
  local determining = v.determined_by
  local cs = v.constraints
  for i = cs.first_idx, cs.last_idx - 1 do
    local c = cs.storage[i]
    if c ~= determining and c:is_satisfied() then coll:append(c) end
  end
end
function Planner:add_propagate(c, mark)
  local todo = Vector.new(1)
  todo:append(c)
  while not todo:is_empty() do
    local d = todo:remove_first()
    if d:output().mark == mark then
      self:incremental_remove(c)
      return false
    end
    d:recalculate()
    self:add_constraints_consuming_to(d:output(), todo)
  end
  return true
end
function Planner:change_var(v, val)
  local edit = EditConstraint.new(v, 3, self)
  local edits = Vector.new(1)
  edits:append(edit)
  local plan = self:extract_plan_from_constraints(edits)
  for _ = 1, 10 do
    v.value = val
    plan:execute()
  end
  edit:destroy_constraint(self)
end
function Planner:new_mark()
  local current = self.current_mark
  self.current_mark = current + 1
  return current
end
function Planner:remove_propagate_from(out)
  local unsatisfied = Vector.new(0)
  out.determined_by = nil
  out.walk_strength = strengths[7]
  out.stay = true
  local todo = Vector.new(1)
  todo:append(out)
  while not todo:is_empty() do
    local v = todo:remove_first()
    local cs = v.constraints
    for i = cs.first_idx, cs.last_idx - 1 do
      local c = cs.storage[i]
      if not c:is_satisfied() then unsatisfied:append(c) end
    end
    local determining = v.determined_by
    for i = cs.first_idx, cs.last_idx - 1 do
      local c = cs.storage[i]
      if c ~= determining and c:is_satisfied() then
        c:recalculate()
        todo:append(c:output())
      end
    end
  end
  if unsatisfied:size() > 0 then sort_by_strength(unsatisfied, unsatisfied.first_idx, unsatisfied.last_idx - 1) end
  return unsatisfied
end

-- A chain of equality constraints with a stay at one end and an edit at the other: every plan
-- execution carries the edited value down the whole chain.
local function chain_test(n)
  local planner = Planner.new()
  local vars = {}
  for i = 1, n + 1 do vars[i] = Variable.new(0) end
  for i = 1, n do EqualityConstraint.new(vars[i], vars[i + 1], 1, planner) end
  StayConstraint.new(vars[n + 1], 4, planner)
  local edit = EditConstraint.new(vars[1], 3, planner)
  local edits = Vector.new(1)
  edits:append(edit)
  local plan = planner:extract_plan_from_constraints(edits)
  for v = 1, 100 do
    vars[1].value = v
    plan:execute()
    if vars[n + 1].value ~= v then error("Chain test failed!") end
  end
  edit:destroy_constraint(planner)
  return true
end

-- Two sets of variables related by a scale and an offset, changed on either side.
local function projection_test(n)
  local planner = Planner.new()
  local dests = Vector.new(0)
  local scale, offset = Variable.new(10), Variable.new(1000)
  local src, dst
  for i = 1, n do
    src, dst = Variable.new(i), Variable.new(i)
    dests:append(dst)
    StayConstraint.new(src, 5, planner)
    ScaleConstraint.new(src, scale, offset, dst, 1, planner)
  end
  planner:change_var(src, 17)
  if dst.value ~= 1170 then return false end
  planner:change_var(dst, 1050)
  if src.value ~= 5 then return false end
  planner:change_var(scale, 5)
  for i = 1, n - 1 do
    if dests:at(i).value ~= i * 5 + 1000 then return false end
  end
  planner:change_var(offset, 2000)
  for i = 1, n - 1 do
    if dests:at(i).value ~= i * 5 + 2000 then return false end
  end
  return true
end

return function(inner)
  if not chain_test(inner) then return false end
  return projection_test(inner)
end
