local f = loadstring([[
  local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
  local t = {}
  for i = 1, 20 do t[i] = "s" .. i end
  return fib(10) + table.getn(t)
]])
local total = 0
for rep = 1, 20000 do
  local g = loadstring(string.dump(f))
  total = total + g()
end
print(total)
