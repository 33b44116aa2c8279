-- The agents of brains.src: each frame every brain thinks (a state machine over small vector
-- tables, two or three new ones a think) and its agent takes the position. States: wander 0, rest 2.
local sqrt = math.sqrt
local Vec2 = {}
Vec2.__index = Vec2
local function vec2(x, y) return setmetatable({x = x, y = y}, Vec2) end
function Vec2:add(o) return vec2(self.x + o.x, self.y + o.y) end
function Vec2:sub(o) return vec2(self.x - o.x, self.y - o.y) end
function Vec2:scale(s) return vec2(self.x * s, self.y * s) end
function Vec2:length() return sqrt(self.x * self.x + self.y * self.y) end

local Brain = {}
Brain.__index = Brain
local function brain(seed)
  local b = setmetatable({state = 0, timer = seed % 30, pos = vec2(seed % 640, (seed * 7) % 480), vel = vec2(1, 0),
    waypoints = {}, next = 0}, Brain)
  for i = 0, 3 do b.waypoints[i] = vec2((seed * (i + 3)) % 640, (seed * (i + 5)) % 480) end
  return b
end
function Brain:think()
  self.timer = self.timer - 1
  if self.state == 0 then
    local to = self.waypoints[self.next]:sub(self.pos)
    local d = to:length()
    if d < 4 then
      self.next = (self.next + 1) % 4
      if self.next == 0 then
        self.state = 2
        self.timer = 20
      end
    else
      self.vel = to:scale(2 / d)
    end
  elseif self.state == 2 then
    self.vel = self.vel:scale(0.5)
    if self.timer <= 0 then self.state = 0 end
  end
  self.pos = self.pos:add(self.vel)
  return self.pos
end

local agents = {}
return {
  setup = function(count)
    for i = 1, count do agents[i] = {x = ((i - 1) % 80) * 16, y = math.floor((i - 1) / 80) * 16, brain = brain(100000 + i - 1)} end
  end,
  frame = function()
    for i = 1, #agents do
      local a = agents[i]
      local p = a.brain:think()
      a.x, a.y = p.x, p.y
    end
  end,
}
