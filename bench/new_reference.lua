-- Reference programs for bench_new, the same loops bench_new assembles for our interpreter:
--   struct   N constructions of a two-member object (a table with a metatable, made by a
--            constructor function as the suite's Lua ports make them), each dropped at the next
--   array    N arrays of four zeros
-- A full collection ends each run, as the frame's end collects ours. Prints the CPU seconds of
-- the run, then a check value.
local which, n = arg[1], tonumber(arg[2])
local Pair = {}
Pair.__index = Pair
function Pair.new(a, b) return setmetatable({a = a, b = b}, Pair) end
local t0, check = os.clock(), 0
if which == "struct" then
  local p
  for i = 0, n - 1 do p = Pair.new(i, i) end
  check = p.a + p.b
elseif which == "array" then
  local a
  for i = 0, n - 1 do a = {0, 0, 0, 0} end
  check = #a
end
collectgarbage("collect")
print(string.format("%.6f %s", os.clock() - t0, tostring(check)))
