-- Runs one game-shaped workload: lua run.lua DIR NAME COUNT FRAMES. DIR/NAME.lua returns
-- setup(count), which makes the entities, and frame(), which runs one frame's Step of them all.
-- Prints the CPU seconds of the frames alone and "ok".
local dir, name, count, frames = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
local workload = dofile(dir .. "/" .. name .. ".lua")
workload.setup(count)
local t0 = os.clock()
for _ = 1, frames do workload.frame() end
print(string.format("%.6f ok", os.clock() - t0))
