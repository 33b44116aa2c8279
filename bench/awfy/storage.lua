local Storage = class()
function Storage.new() return setmetatable({count = 0}, Storage) end
function Storage:benchmark()
  local random = Random.new()
  self.count = 0
  self:build_tree_depth(7, random)
  return self.count
end
-- An array of n elements, as array_create(n) makes.
local function array(n)
  local a = {}
  for i = 1, n do a[i] = 0 end
  return a
end
function Storage:build_tree_depth(depth, random)
  self.count = self.count + 1
  if depth == 1 then return array(random:next() % 10 + 1) end
  local arr = {0, 0, 0, 0}
  for i = 1, 4 do arr[i] = self:build_tree_depth(depth - 1, random) end
  return arr
end
function Storage:verify(result) return result == 5461 end
return Storage
