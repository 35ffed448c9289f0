local text = string.rep("the quick brown fox jumps over the lazy dog 12345 ", 2000)
local hits, subs = 0, 0
for rep = 1, 80 do
  local pos = 1
  while true do
    local s, e = string.find(text, "o%a+", pos)
    if not s then break end
    hits = hits + 1
    pos = e + 1
  end
  local r, n = string.gsub(text, "%d+", "#")
  subs = subs + n + string.len(r)
end
print(hits, subs)
