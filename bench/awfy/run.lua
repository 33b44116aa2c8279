-- Runs one program of the suite: lua run.lua DIR NAME INNER. DIR/NAME.lua returns its benchmark
-- class (new, benchmark and verify: run INNER times, each result verified) or, for the programs
-- whose inner iterations are their size, a function of INNER that gives true when its result
-- verified. Prints the CPU seconds of the run and "ok" or "failed".
local dir, name, inner = arg[1], arg[2], tonumber(arg[3])
awfy_dir = dir
-- Bit operations: Lua 5.4's operators, or LuaJIT's bit library.
if bit then
  band, bor, bxor, lshift, rshift = bit.band, bit.bor, bit.bxor, bit.lshift, bit.rshift
else
  band, bor, bxor, lshift, rshift = load([[return function(a, b) return a & b end, function(a, b) return a | b end,
    function(a, b) return a ~ b end, function(a, b) return a << b end, function(a, b) return a >> b end]])()
end
-- A class: the metatable of its instances; a subclass finds what it lacks in its base.
function class(base)
  local c = {}
  c.__index = c
  if base then setmetatable(c, base) end
  return c
end
Random = class()
function Random.new() return setmetatable({seed = 74755}, Random) end
function Random:next()
  self.seed = band((self.seed * 1309) + 13849, 65535)
  return self.seed
end
dofile(dir .. "/som.lua")
local program = dofile(dir .. "/" .. name .. ".lua")
local function loop(n)
  local bench = program.new()
  for i = 1, n do
    if not bench:verify(bench:benchmark()) then return false end
  end
  return true
end
local run = type(program) == "table" and loop or program
local t0 = os.clock()
local ok = run(inner)
print(string.format("%.6f %s", os.clock() - t0, ok and "ok" or "failed"))
