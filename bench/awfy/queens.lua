local Queens = class()
function Queens.new() return setmetatable({}, Queens) end
local function filled(n, v)
  local t = {}
  for i = 1, n do t[i] = v end
  return t
end
function Queens:benchmark()
  local result = true
  for i = 1, 10 do result = result and self:queens() end
  return result
end
function Queens:queens()
  self.free_rows = filled(8, true)
  self.free_maxs = filled(16, true)
  self.free_mins = filled(16, true)
  self.queen_rows = filled(8, -1)
  return self:place_queen(1)
end
function Queens:place_queen(c)
  for r = 1, 8 do
    if self:get_row_column(r, c) then
      self.queen_rows[r] = c
      self:set_row_column(r, c, false)
      if c == 8 then return true end
      if self:place_queen(c + 1) then return true end
      self:set_row_column(r, c, true)
    end
  end
  return false
end
function Queens:get_row_column(r, c)
  return self.free_rows[r] and self.free_maxs[c + r - 1] and self.free_mins[c - r + 8]
end
function Queens:set_row_column(r, c, v)
  self.free_rows[r] = v
  self.free_maxs[c + r - 1] = v
  self.free_mins[c - r + 8] = v
end
function Queens:verify(result) return result end
return Queens
