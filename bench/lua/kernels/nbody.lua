-- float field access and arithmetic: particles on springs toward the centre
local ps = {}
local seed = 1
for i = 1, 100 do
  seed = seed * 17 + 11
  if seed >= 1000 then seed = seed - floor(seed / 1000.0) * 1000 end
  ps[i] = {x = seed * 0.001, y = 0.5, vx = 0.0, vy = 0.25}
end
local dt = 0.01
for step = 1, 20000 do
  for i = 1, 100 do
    local p = ps[i]
    local ax, ay = -p.x, -p.y
    local d = sqrt(ax * ax + ay * ay) + 1.0
    p.vx = p.vx + ax / d * dt
    p.vy = p.vy + ay / d * dt
    p.x = p.x + p.vx * dt
    p.y = p.y + p.vy * dt
  end
end
local e = 0.0
for i = 1, 100 do local p = ps[i] e = e + p.vx * p.vx + p.vy * p.vy end
print(floor(e * 10.0))
