// The application profile: named sections of text entries kept between runs.
//
// One INI-style text file per profile key and application:
//   $XDG_CONFIG_HOME/<registry key with "\" as "/">/<application>.ini   (default ~/.config/...)
// e.g. ~/.config/MorvaneGames/Quorin2Tools/QuorinEditor.ini with sections such as "ConVars".
//
//   [ConVars]
//   g_gamedir=/home/me/game/
//
// Sections and entries are found without regard to ASCII case and keep the spelling of their first
// write. Values are stored as written; a value with leading or trailing blanks, a line break or a
// leading double quote is stored in double quotes with \\, \", \n and \r escapes. Every write saves
// the whole file through a temporary file and a rename, so a failed save keeps the previous file.
// Use `ProfileBatch` around many writes to save once at its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Zint {

class Profile {
public:
    Profile() = default;

    // Opens the profile file at `path` (a host path) and reads it. A missing file is an empty profile
    // (true); an unreadable one is empty too (false). Lines that are neither sections nor entries are
    // skipped.
    bool Open(const std::string& path);
    const std::string& GetPath() const { return m_path; }
    bool IsOpen() const { return !m_path.empty(); }
    // Why the last Open could not read the file (the system's words), empty when it read.
    const std::string& GetReadError() const { return m_readError; }
    // Lines of the last Open or Parse that were skipped: entries before any section, lines that are
    // neither a section nor an entry. The first such line's number (1-based), 0 when none. A save
    // writes them back, in their order, before the first section: what a user wrote is not lost.
    int GetSkippedLines() const { return m_skippedLines; }
    int GetFirstSkippedLine() const { return m_firstSkippedLine; }

    // Stored text, or `def` when the section or entry does not exist.
    std::string GetString(std::string_view section, std::string_view entry, std::string_view def = {}) const;
    // Stored text read as a decimal integer, or `def` when missing or not a number.
    int GetInt(std::string_view section, std::string_view entry, int def) const;
    bool HasEntry(std::string_view section, std::string_view entry) const;
    // Entry names of a section, in file order.
    std::vector<std::string> GetEntries(std::string_view section) const;

    // Stores the text and saves. A null value removes the entry. False when the section or entry name
    // cannot be stored (empty, or holding a line break, '=' in an entry, ']' in a section), when no
    // profile is open, or when the save fails (the previous file is then kept; the value stays in
    // memory).
    bool WriteString(std::string_view section, std::string_view entry, const char* value);
    bool WriteInt(std::string_view section, std::string_view entry, int value);
    // Removes a whole section and saves.
    bool RemoveSection(std::string_view section);

    // Writes the file now (creating its folders). False when the save fails.
    bool Save();

    // The text form of the file.
    std::string Format() const;
    // Replaces the contents by those of a text in the file's form.
    void Parse(std::string_view text);

private:
    friend class ProfileBatch;
    struct Entry {
        std::string name;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    bool SaveIfNotDeferred();

    std::string m_path;
    std::string m_readError;
    std::vector<std::string> m_skippedText;
    std::vector<Section> m_sections;
    int m_skippedLines = 0;
    int m_firstSkippedLine = 0;
    int m_deferDepth = 0;
    bool m_dirty = false;
};

// Defers the saves of a profile until the batch ends; `End` (or the destructor) saves once when
// anything changed and tells whether that save (and every save on the way) succeeded.
class ProfileBatch {
public:
    explicit ProfileBatch(Profile& profile);
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;
    bool End();

private:
    Profile* m_profile;
};

// The profile file for a registry key ("MorvaneGames\Quorin2Tools") and an application name
// ("QuorinEditor"): under $XDG_CONFIG_HOME, or ~/.config when it is unset or not an absolute path.
std::string ProfilePathFor(std::string_view registryKey, std::string_view appName);

// The application's profile, as the application object keeps it.
Profile& GetAppProfile();
// Opens the application's profile for the registry key and application name (see ProfilePathFor).
bool SetRegistryKey(std::string_view registryKey, std::string_view appName);
std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view def = {});
bool WriteProfileString(std::string_view section, std::string_view entry, const char* value);
int GetProfileInt(std::string_view section, std::string_view entry, int def);
bool WriteProfileInt(std::string_view section, std::string_view entry, int value);

} // namespace Zint
