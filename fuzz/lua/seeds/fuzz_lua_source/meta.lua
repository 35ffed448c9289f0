local mt = {}
mt.__add = function(a, b) return a.v + b.v end
mt.__index = function(t, k) return k .. "!" end
mt.__newindex = function(t, k, v) rawset(t, k, v * 2) end
mt.__call = function(self, x) return x end
mt.__lt = function(a, b) return a.v < b.v end
mt.__concat = function(a, b) return "cat" end
mt.__eq = function(a, b) return true end
local a = setmetatable({v = 1}, mt) local b = setmetatable({v = 2}, mt)
print(a + b, a.zzz, a(5), a < b, a .. "x", a == b, getmetatable(a) == mt)
a.w = 21 print(rawget(a, "w"), tostring(setmetatable({}, {__tostring = function() return "T" end})))
local p = newproxy(true) getmetatable(p).__gc = function() end
