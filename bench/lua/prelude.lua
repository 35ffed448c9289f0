-- Prelude for the peer interpreters: the names the kernels expect.
getn = table.getn or function(t) return #t end
sqrt = math.sqrt
floor = math.floor
loadstring = loadstring or load
unpack = unpack or table.unpack
table.getn = getn
