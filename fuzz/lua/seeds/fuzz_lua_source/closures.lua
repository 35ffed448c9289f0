local function counter() local n = 0 return function() n = n + 1 return n end end
local c = counter() c() c()
local function va(...) return arg.n, unpack(arg) end
print(c(), va(1, nil, 3))
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function tail(n) if n == 0 then return "done" end return tail(n - 1) end
print(fib(15), tail(1000), select_n)
local env = {print = print} local f = function() return x end setfenv(f, env) print(f(), getfenv(f) == env)
