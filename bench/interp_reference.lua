-- Reference programs for bench_interp, the same ones bench_interp assembles for our interpreter:
--   fib      recursive fib(27)
--   loop     a 10-million-iteration while loop adding the counter to a sum
--   calls    1 million calls of a function value (x + 1)
-- Prints the CPU seconds of the program's run, then its result.
local which = arg[1]
local t0, result = os.clock(), nil
if which == "fib" then
  local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
  result = fib(27)
elseif which == "loop" then
  local i, s = 0, 0
  while i < 10000000 do s = s + i; i = i + 1 end
  result = s
elseif which == "calls" then
  local inc = function(x) return x + 1 end
  local i, acc = 0, 0
  while i < 1000000 do acc = inc(acc); i = i + 1 end
  result = acc
end
print(string.format("%.6f %s", os.clock() - t0, tostring(result)))
