local t = {5, 3, 8, 1, n = 4, ["k"] = "v"}
table.sort(t) table.insert(t, 9) table.insert(t, 1, 0) table.remove(t) table.remove(t, 1)
table.sort(t, function(a, b) return a > b end)
print(table.concat(t, ","), table.getn(t), unpack(t))
table.foreach(t, print) table.foreachi(t, function(i, v) return nil end)
for k, v in pairs(t) do print(k, v) end
for i, v in ipairs(t) do t[i] = v * 2 end
local big = {} for i = 1, 100 do big[i] = i end print(next(big), rawget(big, 5), table.setn(big, 3))
