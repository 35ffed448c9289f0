local total = 0
for rep = 1, 200 do
  local parts = {}
  for i = 1, 5000 do parts[i] = "item" .. i .. ";" end
  local s = table.concat(parts)
  local t = ""
  for i = 1, 400 do t = t .. i .. "," end
  total = total + string.len(s) + string.len(t)
end
print(total)
