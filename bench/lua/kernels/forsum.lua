local s = 0
for i = 1, 60000000 do
  s = s + i
  if s > 1000000000 then s = s - 1000000000 end
end
print(s)
