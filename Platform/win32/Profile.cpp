// INI-style profile file: see Profile.h.
#include "Platform/win32/Profile.h"

#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/SafeSave.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zint {

namespace {

using Ascii::EqualsNoCase;

// Strips spaces and tabs only. The result points into the caller's text, so that text has to
// outlive it.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Picks the values that would not stand out or survive as plain text: a line break would end the
// entry early, and a leading quote could make Parse strip quotes that belong to the value.
bool NeedsQuotes(std::string_view v)
{
    if (v.empty())
        return false;
    return v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t' || v.front() == '"' ||
           HasLineBreak(v);
}

// Escapes the backslash as well as the quote, so that Unquote can tell a real line break from a
// backslash followed by n.
std::string Quote(std::string_view v)
{
    std::string out = "\"";
    for (char c : v) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string Unquote(std::string_view v)
{
    // v starts and ends with a double quote.
    std::string out;
    // The bounds leave out both surrounding quotes.
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        char c = v[i];
        // A backslash directly before the closing quote has nothing to escape and is kept as it
        // is. Before other characters than n and r it simply drops out, which turns a doubled
        // backslash back into one.
        if (c == '\\' && i + 2 < v.size()) {
            char n = v[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += c;
        }
    }
    return out;
}

// Accepts only names that Parse would read back unchanged: it trims outer blanks and ends the name
// at the first closing bracket.
bool ValidSectionName(std::string_view s)
{
    return !Trim(s).empty() && Trim(s).size() == s.size() && !HasLineBreak(s) &&
           s.find(']') == std::string_view::npos;
}

// A first character of '[', ';' or '#' would make Parse take the written line for a header or a
// comment. The emptiness test comes first, so front() has a character to look at.
bool ValidEntryName(std::string_view s)
{
    return !Trim(s).empty() && Trim(s).size() == s.size() && !HasLineBreak(s) &&
           s.find('=') == std::string_view::npos && s.front() != '[' && s.front() != ';' && s.front() != '#';
}

// Creates missing parents first by calling itself on the part before the last slash. With only /a
// present, /a/b/c makes /a/b and then /a/b/c.
bool MakeDirs(const std::string& dir)
{
    if (dir.empty())
        return true;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash)))
        return false;
    // EEXIST counts as success because another process may create the folder between the stat and
    // this call.
    return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return ".";
}

} // namespace

bool Profile::Open(const std::string& path)
{
    m_path = path;
    m_sections.clear();
    m_readError.clear();
    m_skippedText.clear();
    m_skippedLines = m_firstSkippedLine = 0;
    m_dirty = false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        // A missing file is a valid empty profile, as on a first run; other failures are reported.
        if (errno == ENOENT)
            return true;
        m_readError = std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    errno = 0;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    bool ok = !ferror(f);
    if (!ok)
        m_readError = std::strerror(errno ? errno : EIO);
    fclose(f);
    // After a read error the part that was read is still parsed, while the result stays false and
    // the error text is kept.
    Parse(text);
    return ok;
}

void Profile::Parse(std::string_view text)
{
    m_sections.clear();
    m_skippedText.clear();
    m_skippedLines = m_firstSkippedLine = 0;
    Section* current = nullptr;
    int lineNumber = 0;
    std::string_view line;
    // Keeps the text of a line that cannot be understood, so that Format can write it back, and
    // remembers the number of the first one.
    const auto skipped = [&] {
        if (m_skippedLines++ == 0)
            m_firstSkippedLine = lineNumber;
        m_skippedText.emplace_back(line);
    };
    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view t = Trim(line);
        // Blank and comment lines are not recorded, so the next save leaves them out.
        if (t.empty() || t.front() == ';' || t.front() == '#')
            continue;
        if (t.front() == '[') {
            size_t close = t.find(']');
            if (close == std::string_view::npos) {
                skipped();
                continue;
            }
            std::string_view name = Trim(t.substr(1, close - 1));
            if (name.empty()) {
                skipped();
                // Without a current section, the entries below a nameless header are skipped too
                // instead of landing in the section above it.
                current = nullptr;
                continue;
            }
            // A section that appears twice is merged into its first occurrence, ignoring case.
            current = FindSection(name);
            if (!current) {
                m_sections.push_back({std::string(name), {}});
                current = &m_sections.back();
            }
            continue;
        }
        size_t eq = t.find('=');
        if (!current || eq == std::string_view::npos) {
            skipped();
            continue;
        }
        std::string_view name = Trim(t.substr(0, eq));
        if (name.empty()) {
            skipped();
            continue;
        }
        // Taken from the untrimmed line so that blanks around an unquoted value survive: "a= x"
        // gives " x", which Format later writes in quotes.
        std::string_view raw = line.substr(line.find('=') + 1);
        std::string_view trimmed = Trim(raw);
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        std::string value = trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"'
                                ? Unquote(trimmed)
                                : std::string(raw);
        // For a repeated entry the last value wins, but the entry keeps the position and spelling
        // of the first.
        Entry* existing = nullptr;
        for (Entry& e : current->entries)
            if (EqualsNoCase(e.name, name))
                existing = &e;
        if (existing)
            existing->value = std::move(value);
        else
            current->entries.push_back({std::string(name), std::move(value)});
    }
}

std::string Profile::Format() const
{
    std::string out;
    // Skipped lines go ahead of the first header. Further down, a stray name=value line would
    // become an entry of the section above it when the file is read again.
    for (const std::string& line : m_skippedText)
        out += line + '\n';
    for (const Section& s : m_sections) {
        if (!out.empty())
            out += '\n';
        out += '[' + s.name + "]\n";
        for (const Entry& e : s.entries) {
            out += e.name;
            out += '=';
            out += NeedsQuotes(e.value) ? Quote(e.value) : e.value;
            out += '\n';
        }
    }
    return out;
}

Profile::Section* Profile::FindSection(std::string_view name)
{
    for (Section& s : m_sections)
        if (EqualsNoCase(s.name, name))
            return &s;
    return nullptr;
}

const Profile::Section* Profile::FindSection(std::string_view name) const
{
    // The cast is sound because the other overload only searches and changes nothing.
    return const_cast<Profile*>(this)->FindSection(name);
}

std::string Profile::GetString(std::string_view section, std::string_view entry, std::string_view def) const
{
    if (const Section* s = FindSection(section))
        for (const Entry& e : s->entries)
            if (EqualsNoCase(e.name, entry))
                return e.value;
    return std::string(def);
}

bool Profile::HasEntry(std::string_view section, std::string_view entry) const
{
    if (const Section* s = FindSection(section))
        for (const Entry& e : s->entries)
            if (EqualsNoCase(e.name, entry))
                return true;
    return false;
}

// The whole trimmed text has to be a number that fits an int: " +42 " gives 42, while "12px" and
// an overflowing number give the default.
int Profile::GetInt(std::string_view section, std::string_view entry, int def) const
{
    if (!HasEntry(section, entry))
        return def;
    std::string v = GetString(section, entry);
    std::string_view t = Trim(v);
    // std::from_chars does not accept a leading plus sign.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || ptr != t.data() + t.size())
        return def;
    return value;
}

std::vector<std::string> Profile::GetEntries(std::string_view section) const
{
    std::vector<std::string> names;
    if (const Section* s = FindSection(section))
        for (const Entry& e : s->entries)
            names.push_back(e.name);
    return names;
}

// A null value deletes the entry, while an empty string stores an empty value. Names are checked
// before anything changes, so a refused call leaves the profile as it was.
bool Profile::WriteString(std::string_view section, std::string_view entry, const char* value)
{
    if (!IsOpen() || !ValidSectionName(section) || !ValidEntryName(entry))
        return false;
    Section* s = FindSection(section);
    if (!value) {
        // Nothing to delete, so the file is not written.
        if (!s)
            return true;
        std::erase_if(s->entries, [&](const Entry& e) { return EqualsNoCase(e.name, entry); });
        return SaveIfNotDeferred();
    }
    if (!s) {
        m_sections.push_back({std::string(section), {}});
        s = &m_sections.back();
    }
    for (Entry& e : s->entries) {
        if (EqualsNoCase(e.name, entry)) {
            e.value = value;
            return SaveIfNotDeferred();
        }
    }
    s->entries.push_back({std::string(entry), value});
    return SaveIfNotDeferred();
}

bool Profile::WriteInt(std::string_view section, std::string_view entry, int value)
{
    return WriteString(section, entry, std::to_string(value).c_str());
}

bool Profile::RemoveSection(std::string_view section)
{
    if (!IsOpen())
        return false;
    std::erase_if(m_sections, [&](const Section& s) { return EqualsNoCase(s.name, section); });
    return SaveIfNotDeferred();
}

// Inside a batch, true only means that the change is held in memory; the outcome of the write
// comes from ProfileBatch::End.
bool Profile::SaveIfNotDeferred()
{
    if (m_deferDepth > 0) {
        m_dirty = true;
        return true;
    }
    return Save();
}

bool Profile::Save()
{
    if (!IsOpen())
        return false;
    size_t slash = m_path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(m_path.substr(0, slash))) {
        SetSaveErrorFromErrno();
        return false;
    }
    std::string text = Format();
    if (!SafeSaveBytes(m_path, text.data(), text.size()))
        return false;
    // Cleared only after a successful write, so a batch whose save fails leaves the profile marked
    // as changed.
    m_dirty = false;
    return true;
}

// Batches on one profile may nest, since each adds one to the depth. The profile has to outlive
// its batches.
ProfileBatch::ProfileBatch(Profile& profile) : m_profile(&profile) { ++profile.m_deferDepth; }

// The result is lost here; a caller that needs to know whether the save worked calls End itself.
ProfileBatch::~ProfileBatch() { End(); }

bool ProfileBatch::End()
{
    if (!m_profile)
        return true;
    Profile& p = *m_profile;
    // Cleared first so that a second End, such as the destructor's after an explicit call, does
    // not lower the depth twice.
    m_profile = nullptr;
    // Only the batch that brings the depth to zero saves, and only when something was written
    // meanwhile.
    if (--p.m_deferDepth > 0)
        return true;
    return !p.m_dirty || p.Save();
}

// Backslashes in the key become folders: key "A\B" and name "App" give A/B/App.ini below the
// configuration folder. An empty key adds no folder.
std::string ProfilePathFor(std::string_view registryKey, std::string_view appName)
{
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored.
    const char* config = getenv("XDG_CONFIG_HOME");
    std::string path = config && config[0] == '/' ? std::string(config) : HomeFolder() + "/.config";
    std::string key(registryKey);
    for (char& c : key)
        if (c == '\\')
            c = '/';
    if (!key.empty())
        path += '/' + key;
    path += '/';
    path += appName;
    path += ".ini";
    return path;
}

Profile& GetAppProfile()
{
    // Built on the first call and shared by the free functions below.
    static Profile profile;
    return profile;
}

// Loading replaces what the shared profile holds in memory, so changes still deferred by a batch
// are dropped, not saved.
bool SetRegistryKey(std::string_view registryKey, std::string_view appName)
{
    return GetAppProfile().Open(ProfilePathFor(registryKey, appName));
}

std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view def)
{
    return GetAppProfile().GetString(section, entry, def);
}

bool WriteProfileString(std::string_view section, std::string_view entry, const char* value)
{
    return GetAppProfile().WriteString(section, entry, value);
}

int GetProfileInt(std::string_view section, std::string_view entry, int def)
{
    return GetAppProfile().GetInt(section, entry, def);
}

bool WriteProfileInt(std::string_view section, std::string_view entry, int value)
{
    return GetAppProfile().WriteInt(section, entry, value);
}

} // namespace Zint
