local s = 0
for i = 1, 10 do s = s + i * 2 - 1 end
local f = 1.5 * 2 / 3.0
local x = 7 / 2 local y = -7 / 2 local z = 2147483647 + 1
if s != 100 then print(s) end
while s > 0 do s = s - 7 end
repeat s = s + 1 until s >= 3
print(f, x, y, z, -s, not s, s == 3 and "yes" or "no")
