-- Reference heap for bench_gc: n small tables with three links each, all reachable from one root
-- array; prints the best CPU time of a full collection over `rounds`, in nanoseconds per table.
local n = tonumber(arg[1]) or 1000000
local rounds = tonumber(arg[2]) or 3
local seed = 12345
local function rand(m)   -- the same linear congruential links as the C++ heap
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed % m
end
local root = {}
for i = 1, n do root[i] = {} end
for i = 1, n do
  local t = root[i]
  t.a = root[(i % n) + 1]
  t.b = root[rand(n) + 1]
  t.c = root[rand(n) + 1]
end
collectgarbage("collect")
local best = math.huge
for _ = 1, rounds do
  local t0 = os.clock()
  collectgarbage("collect")
  local dt = os.clock() - t0
  if dt < best then best = dt end
end
print(string.format("%.3f", best * 1e9 / n))
