local t = "hello world from the script"
print(string.find(t, "wor"), string.find(t, "(%w+) (%w+)"), string.sub(t, 2, -3))
print(string.gsub(t, "(%w+)", "<%1>"), string.gsub(t, "%s", function(c) return "_" end))
for w in string.gfind(t, "%a+") do print(string.upper(w), string.len(w)) end
print(string.format("%5.2f %d %s %q %x %c", 3, 42, "s", "a\nb", 255, 65))
print(string.rep("ab", 5), string.byte("A"), string.char(72, 105), string.lower("ABC"))
print(string.find("a(b)c", "%((%a)%)"), string.find("[x]", "%b[]"), tostring(1.5) .. 10)
