-- Reference programs for bench_strings' index scans: the text that bench_strings builds, read
-- character by character as a Lua program reads text, `reps` times over.
--   ascii    a 25 KB ASCII text read by index: #s, s:sub(i, i) compared with "{", s:byte(i)
--   utf8     a 25 KB UTF-8 text read character by character: utf8.offset to the next character,
--            s:sub of the character compared with "{", utf8.codepoint of it
-- Prints the CPU seconds of the scans, then their result (the same sum the interpreted scans give).
local which, reps = arg[1], tonumber(arg[2])
local ascii = '{"name": "sprite_42", "x": 1.5, "tags": ["a", "b"], "visible": true}, '
local utf8text = '{"name": "dr\u{E1}gon", "say": "\u{C7}a va \u{2014} \u{2603} \u{65E5}\u{672C}\u{8A9E}", "n": 7}, '
local function build(piece)
  return string.rep(piece, (25000 + #piece - 1) // #piece)
end

local t0, total = nil, 0
if which == "ascii" then
  local s = build(ascii)
  t0 = os.clock()
  for _ = 1, reps do
    local h, k, i = 0, 0, 1
    while i <= #s do
      local c = s:sub(i, i)
      if c == "{" then k = k + 1 end
      h = h + s:byte(i)
      i = i + 1
    end
    total = total + h + k
  end
elseif which == "utf8" then
  local s = build(utf8text)
  t0 = os.clock()
  for _ = 1, reps do
    local h, k, p = 0, 0, 1
    while p <= #s do
      local q = utf8.offset(s, 2, p)
      local c = s:sub(p, q - 1)
      if c == "{" then k = k + 1 end
      h = h + utf8.codepoint(s, p)
      p = q
    end
    total = total + h + k
  end
end
print(string.format("%.6f %d", os.clock() - t0, total))
