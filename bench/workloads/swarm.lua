-- The swarm of swarm.src: movers that move, bounce, keep a trail of 16 x positions, build their
-- label and once in 20 frames look for the nearest mover (a scan of them all). Seeds from 100000.
local floor = math.floor
local movers = {}
local function nearest(x, y)
  local best, best_d = nil, math.huge
  for i = 1, #movers do
    local m = movers[i]
    local dx, dy = m.x - x, m.y - y
    local d = dx * dx + dy * dy
    if d < best_d then best, best_d = m, d end
  end
  return best
end
local function step(m)
  m.tick = m.tick + 1
  m.x = m.x + m.vx
  m.y = m.y + m.vy
  if m.x < 0 or m.x > 1280 then m.vx = 0 - m.vx end
  if m.y < 0 or m.y > 720 then m.vy = 0 - m.vy end
  local trail = m.trail
  trail[#trail + 1] = m.x
  if #trail > 16 then table.remove(trail, 1) end
  if (m.seed + m.tick) % 20 == 0 then m.near = nearest(m.x, m.y) end
  m.label = "mover " .. m.seed .. " at " .. floor(m.x) .. "," .. floor(m.y)
end
return {
  setup = function(count)
    for i = 1, count do
      local seed = 100000 + i - 1
      movers[i] = {seed = seed, x = ((i - 1) % 80) * 16, y = floor((i - 1) / 80) * 16, vx = (seed % 7) - 3 + 0.5,
        vy = (floor(seed / 7) % 5) - 2 + 0.25, trail = {}, label = "", near = 0, tick = 0}
    end
  end,
  frame = function()
    for i = 1, #movers do step(movers[i]) end
  end,
}
