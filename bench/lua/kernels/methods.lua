local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:add(o) return Point.new(self.x + o.x, self.y + o.y) end
function Point:len1() return self.x + self.y end
local acc = Point.new(0, 0)
local one = Point.new(1, 2)
local s = 0
for i = 1, 2000000 do
  acc = acc:add(one)
  s = s + one:len1()
  if acc.x > 100000 then acc = Point.new(0, 0) end
end
print(acc.x, acc.y, s)
