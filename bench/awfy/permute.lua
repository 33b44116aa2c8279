local Permute = class()
function Permute.new() return setmetatable({count = 0, v = nil}, Permute) end
function Permute:benchmark()
  self.count = 0
  self.v = {0, 0, 0, 0, 0, 0}
  self:permute(6)
  return self.count
end
function Permute:permute(n)
  self.count = self.count + 1
  if n ~= 0 then
    local n1 = n - 1
    self:permute(n1)
    for i = n1, 0, -1 do
      self:swap(n1, i)
      self:permute(n1)
      self:swap(n1, i)
    end
  end
end
-- Indices 0-5 as in the port: the table's part beyond 1 holds them all.
function Permute:swap(i, j)
  local tmp = self.v[i + 1]
  self.v[i + 1] = self.v[j + 1]
  self.v[j + 1] = tmp
end
function Permute:verify(result) return result == 8660 end
return Permute
