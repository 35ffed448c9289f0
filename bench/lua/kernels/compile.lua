local parts = {}
for i = 1, 2000 do
  parts[i] = "do local v = " .. i .. " if v != 0 then x = x + v end end\n"
end
local body = "local t = {}\nfunction f(a, b) return a + b end\n" .. table.concat(parts) .. "return x"
local n = 0
for rep = 1, 60 do
  local chunk = loadstring(body)
  x = 0
  n = n + chunk()
end
print(n)
