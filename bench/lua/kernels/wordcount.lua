local counts = {}
local j = 0
for i = 1, 3000000 do
  j = j + 7
  if j >= 1000 then j = j - 1000 end
  local w = "w" .. j
  counts[w] = (counts[w] or 0) + 1
end
local distinct, total = 0, 0
for k, v in pairs(counts) do distinct = distinct + 1 total = total + v end
print(distinct, total, counts.w7)
