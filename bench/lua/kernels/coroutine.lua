local co = coroutine.wrap(function()
  local n = 0
  while true do n = n + 1 coroutine.yield(n) end
end)
local s = 0
for i = 1, 3000000 do s = s + co() if s > 1000000000 then s = s - 1000000000 end end
print(s)
