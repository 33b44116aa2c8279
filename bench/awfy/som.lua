-- The suite's collection classes (DeltaBlue, Havlak, CD, Json), as som.src has them: a growable
-- vector indexed from 1 whose storage knows its capacity (n), sets over it, and a hash dictionary
-- whose keys give custom_hash().
local function storage(n)
  return {n = n}
end

Vector = class()
function Vector.new(size)
  return setmetatable({storage = (size and size > 0) and storage(size) or nil, first_idx = 1, last_idx = 1}, Vector)
end
function Vector:at(idx)
  if self.storage == nil or idx > self.storage.n then return nil end
  return self.storage[idx]
end
function Vector:at_put(idx, val)
  if self.storage == nil then
    self.storage = storage(math.max(idx, 10))
  elseif idx > self.storage.n then
    local new_n = self.storage.n
    while idx > new_n do new_n = new_n * 2 end
    local new_storage = storage(new_n)
    for i = 1, self.storage.n do new_storage[i] = self.storage[i] end
    self.storage = new_storage
  end
  self.storage[idx] = val
  if self.last_idx < idx + 1 then self.last_idx = idx + 1 end
end
function Vector:append(elem)
  if self.storage == nil then
    self.storage = storage(10)
  elseif self.last_idx > self.storage.n then
    local new_storage = storage(2 * self.storage.n)
    for i = 1, self.storage.n do new_storage[i] = self.storage[i] end
    self.storage = new_storage
  end
  self.storage[self.last_idx] = elem
  self.last_idx = self.last_idx + 1
end
function Vector:is_empty() return self.last_idx == self.first_idx end
function Vector:remove_first()
  if self.last_idx == self.first_idx then return nil end
  self.first_idx = self.first_idx + 1
  return self.storage[self.first_idx - 1]
end
-- Keeps every element but `obj`, in a new storage of the same capacity.
function Vector:remove(obj)
  if self.storage == nil or self.last_idx == self.first_idx then return false end
  local old = self.storage
  local new_storage = storage(old.n)
  local new_last, found = 1, false
  for i = self.first_idx, self.last_idx - 1 do
    local it = old[i]
    if it == obj then
      found = true
    else
      new_storage[new_last] = it
      new_last = new_last + 1
    end
  end
  self.storage, self.last_idx, self.first_idx = new_storage, new_last, 1
  return found
end
function Vector:remove_all()
  self.first_idx, self.last_idx = 1, 1
  if self.storage ~= nil then self.storage = storage(self.storage.n) end
end
function Vector:size() return self.last_idx - self.first_idx end
function Vector:capacity() return self.storage == nil and 0 or self.storage.n end
function Vector:contains(obj)
  for i = self.first_idx, self.last_idx - 1 do
    if self.storage[i] == obj then return true end
  end
  return false
end

Set = class()
function Set.new(size) return setmetatable({items = Vector.new(size)}, Set) end
function Set:size() return self.items:size() end
function Set:add(obj)
  if not self.items:contains(obj) then self.items:append(obj) end
end
function Set:remove_all() self.items:remove_all() end
function Set:contains(obj) return self.items:contains(obj) end

IdentitySet = class(Set)
function IdentitySet.new(size) return setmetatable({items = Vector.new(size)}, IdentitySet) end

local DictEntry = class()
function DictEntry.new(hash, key, value, next)
  return setmetatable({hash = hash, key = key, value = value, next = next}, DictEntry)
end
function DictEntry:match(hash, key) return self.hash == hash and self.key == key end

Dictionary = class()
function Dictionary.new(size) return setmetatable({buckets = storage(size), size = 0}, Dictionary) end
function Dictionary:hash(key)
  if key == nil then return 0 end
  local h = key:custom_hash()
  return bxor(h, rshift(h, 16))
end
function Dictionary:at(key)
  local hash = self:hash(key)
  local e = self.buckets[band(self.buckets.n - 1, hash) + 1]
  while e ~= nil do
    if e:match(hash, key) then return e.value end
    e = e.next
  end
  return nil
end
function Dictionary:at_put(key, value)
  local hash = self:hash(key)
  local i = band(self.buckets.n - 1, hash) + 1
  local current = self.buckets[i]
  if current == nil then
    self.buckets[i] = DictEntry.new(hash, key, value, nil)
    self.size = self.size + 1
  else
    self:insert_bucket_entry(key, value, hash, current)
  end
  if self.size > self.buckets.n then self:resize() end
end
function Dictionary:insert_bucket_entry(key, value, hash, head)
  local current = head
  while true do
    if current:match(hash, key) then
      current.value = value
      return
    end
    if current.next == nil then
      self.size = self.size + 1
      current.next = DictEntry.new(hash, key, value, nil)
      return
    end
    current = current.next
  end
end
function Dictionary:resize()
  local old = self.buckets
  self.buckets = storage(old.n * 2)
  self:transfer_entries(old)
end
function Dictionary:transfer_entries(old)
  for i = 1, old.n do
    local current = old[i]
    if current ~= nil then
      old[i] = nil
      if current.next == nil then
        self.buckets[band(current.hash, self.buckets.n - 1) + 1] = current
      else
        self:split_bucket(old, i, current)
      end
    end
  end
end
function Dictionary:split_bucket(old, i, head)
  local lo_head, lo_tail, hi_head, hi_tail = nil, nil, nil, nil
  local current = head
  while current ~= nil do
    if band(current.hash, old.n) == 0 then
      if lo_tail == nil then lo_head = current else lo_tail.next = current end
      lo_tail = current
    else
      if hi_tail == nil then hi_head = current else hi_tail.next = current end
      hi_tail = current
    end
    current = current.next
  end
  if lo_tail ~= nil then
    lo_tail.next = nil
    self.buckets[i] = lo_head
  end
  if hi_tail ~= nil then
    hi_tail.next = nil
    self.buckets[i + old.n] = hi_head
  end
end
function Dictionary:remove_all()
  self.buckets = storage(self.buckets.n)
  self.size = 0
end

IdentityDictionary = class(Dictionary)
function IdentityDictionary.new(size) return setmetatable({buckets = storage(size), size = 0}, IdentityDictionary) end
