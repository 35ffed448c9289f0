local function adder(n) return function(x) return x + n end end
local sum = 0
for i = 1, 2000000 do
  local f = adder(i)
  sum = sum + f(1) - i
  local g = function() sum = sum + 1 end
  g()
end
print(sum)
