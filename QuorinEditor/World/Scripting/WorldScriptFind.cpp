// "find" and "near" without the script stack: the class lists and masks, the script-class filter,
// the parameter scanner and the expression translation.
#include "World/Scripting/WorldScript.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "World/ObjectClass.h"
#include "World/World.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>
#include <strings.h>

namespace Zint {

namespace {

// The comparison is exact, so callers pass lower-case names. The name must not be null, because
// comparing a std::string with a null pointer is undefined; that is why the loop over kFindLists
// tests its unused slots first.
bool Contains(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// ---- expression translation ----

class RegexTranslator {
public:
    // A null pattern is read as an empty one, which translates to an empty expression and so
    // matches every text.
    explicit RegexTranslator(const char* text) : m_text(text ? text : "") {}

    // Good for one run, since m_pos is not set back. The output is appended to, and after a
    // failure it holds the part translated so far.
    bool Run(std::string& out)
    {
        // The text comes from a C string and so holds no '\0': at the top level the closer never
        // matches, and Sequence succeeds only at the end of the text.
        if (!Sequence(out, '\0') || m_pos != m_text.size())
            return false;
        return true;
    }

private:
    // Atoms up to the closing character (none at the top level).
    bool Sequence(std::string& out, char close)
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // The closer is left unread. Atom, which opened the group, steps over it and writes
            // the ")".
            if (c == close)
                return true;
            if (c == '}' || c == ')')
                return false;   // a closer without its opener
            // Operators are copied without a check of what they apply to. A pattern such as "*"
            // therefore translates, and it is the std::regex constructor that refuses it.
            if (c == '*' || c == '+' || c == '?' || c == '|' || c == '^' || c == '$') {
                out += c;
                ++m_pos;
                continue;
            }
            if (!Atom(out))
                return false;
        }
        // Running out of text is fine at the top level but not inside a group, so "{ab" fails.
        return close == '\0';
    }

    // Reads one unit: a character, an escape, a class, a group, or "!" with the unit after it. The
    // caller makes sure a character is left, as the first read has no test of its own.
    bool Atom(std::string& out)
    {
        const char c = m_text[m_pos++];
        switch (c) {
        case '\\': return Escape(out);
        case '[': return Class(out);
        case '{':
        case '(': {
            // Braces become a capturing group and parentheses a plain one: "{a|b}(c)" turns into
            // "(a|b)(?:c)". The closer must be of the same kind, so "{a)" fails in Sequence.
            const char close = c == '{' ? '}' : ')';
            out += c == '{' ? "(" : "(?:";
            if (!Sequence(out, close) || m_pos >= m_text.size())
                return false;
            ++m_pos;
            out += ')';
            return true;
        }
        // A negative lookahead over the one atom that follows, which takes up no text itself:
        // "!ab" becomes "(?!a)b", and "!{ab}c" becomes "(?!(ab))c".
        case '!': {
            if (m_pos >= m_text.size())
                return false;
            out += "(?!";
            if (!Atom(out))
                return false;
            out += ')';
            return true;
        }
        default:
            out += c;   // "." and plain characters mean the same in both syntaxes
            return true;
        }
    }

    // Expands the letter shorthands, which differ from those of ECMAScript: "\w" and "\z" stand
    // for a whole run of letters or digits, not for one character. A backslash at the end of the
    // pattern fails.
    bool Escape(std::string& out)
    {
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos++];
        switch (c) {
        case 'a': out += "[a-zA-Z0-9]"; break;
        case 'b': out += "[ \\t]"; break;
        case 'c': out += "[a-zA-Z]"; break;
        case 'd': out += "[0-9]"; break;
        case 'h': out += "[0-9a-fA-F]"; break;
        case 'n': out += "(?:\\r?\\n)"; break;
        case 'q': out += "(?:\"[^\"]*\"|'[^']*')"; break;
        case 'w': out += "[a-zA-Z]+"; break;
        case 'z': out += "[0-9]+"; break;
        default:
            // A letter or digit without a meaning here must lose its backslash, or std::regex
            // would read "\s" as white space and "\1" as a back reference. Other characters keep
            // it, so "\." stays a literal dot.
            if (std::isalnum(static_cast<unsigned char>(c)))
                out += c;   // a plain letter or digit
            else {
                out += '\\';
                out += c;
            }
        }
        return true;
    }

    bool Class(std::string& out)
    {
        out += '[';
        if (m_pos < m_text.size() && m_text[m_pos] == '^')
            out += m_text[m_pos++];
        bool first = true;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == ']' && !first) {
                out += ']';
                return true;
            }
            first = false;
            if (c == '\\') {
                if (m_pos >= m_text.size())
                    return false;
                // Escapes inside a class are copied as they are and don't go through Escape, so
                // here they have the meaning std::regex gives them.
                out += '\\';
                out += m_text[m_pos++];
            } else if (c == '[') {
                // Inside a class std::regex takes "[:", "[." and "[=" as the start of a named set,
                // so a plain "[" has to be escaped.
                out += "\\[";
            } else {
                out += c;
            }
        }
        return false;   // no closing bracket
    }

    std::string m_text;
    // Index of the next unread character.
    size_t m_pos = 0;
};

// One object list and the names that ask for it. Slots left out of the initializer are null, so a
// reader has to test each name.
struct ClassList {
    const char* names[4];
    uint32_t classId;
};

// The World's class lists in the order "find" appends them.
const ClassList kFindLists[] = {
    {{"brush"}, OBJ_CLASSID_BRUSH},
    {{"occluder"}, OBJ_CLASSID_OCCLUDER},
    {{"visarea"}, OBJ_CLASSID_VISAREA},
    {{"portal"}, OBJ_CLASSID_PORTAL},
    {{"actor", "entity"}, OBJ_CLASSID_ENTITY},
    {{"sound"}, OBJ_CLASSID_SOUND},
    {{"anchor", "tagpoint", "helper", "geomhelper"}, OBJ_CLASSID_TAGPOINT},
    {{"waypoint"}, OBJ_CLASSID_WAYPOINT},
    {{"trigger"}, OBJ_CLASSID_TRIGGER},
    {{"aiarea"}, OBJ_CLASSID_AIAREA},
    {{"effect"}, OBJ_CLASSID_EFFECT},
    {{"light"}, OBJ_CLASSID_LIGHT},
};

} // namespace

bool TranslateFindRegex(const char* pattern, std::string& out)
{
    out.clear();
    return RegexTranslator(pattern).Run(out);
}

// False means either no match or a bad pattern; the optional valid flag tells the two apart.
bool FindRegexMatches(const char* pattern, const char* text, bool* valid)
{
    std::string translated;
    if (!TranslateFindRegex(pattern, translated)) {
        if (valid)
            *valid = false;
        return false;
    }
    // The search stands inside the try as well: if it throws for a text that is too complex, valid
    // goes back to false.
    try {
        const std::regex re(translated, std::regex::ECMAScript | std::regex::icase);
        if (valid)
            *valid = true;
        return std::regex_search(text ? text : "", re);
    } catch (const std::regex_error&) {
        if (valid)
            *valid = false;
        return false;
    }
}

// Scans "key=value" pairs parted by commas. The states are: 0 before a key, 1 in a key, 2 blanks
// after a key, 3 before a value, 4 in a value, 5 blanks after a value. "name=wall, id=ABCD" gives
// {name, wall} and {id, ABCD}. Only ' ' counts as a blank. After a failure the pairs read before
// it remain in the output.
bool ReadFindParams(const char* text, std::vector<FindParam>& out)
{
    std::string token, key, value;
    int state = 0;
    const char* p = text ? text : "";
    auto add = [&] { out.push_back({key, value}); };
    for (;; ++p) {
        const char c = *p;
        const bool end = c == '\0';
        const bool space = c == ' ';
        switch (state) {
        case 0:
            if (end)
                return true;
            if (space)
                break;
            if (c == ',' || c == '=')
                return false;
            token.assign(1, c);
            state = 1;
            break;
        case 1:
            // A last word without "=" becomes a value under the key read before it, or under an
            // empty key if there was none: "name" gives {"", name}, and "name=a,b" gives {name, a}
            // and {name, b}.
            if (end) {
                value = token;
                add();
                return true;
            }
            if (space) {
                key = token;
                state = 2;
            } else if (c == '=') {
                key = token;
                state = 3;
            } else if (c == ',') {
                return false;
            } else {
                token += c;
            }
            break;
        // Only "=" may follow here, so "name " with a blank at its end fails although "name" is
        // accepted.
        case 2:
            if (space)
                break;
            if (c == '=') {
                state = 3;
                break;
            }
            return false;
        case 3:
            if (end)
                return true;   // the key is dropped
            if (space)
                break;
            if (c == ',' || c == '=')
                return false;
            token.assign(1, c);
            state = 4;
            break;
        case 4:
            if (end) {
                value = token;
                add();
                return true;
            }
            if (space) {
                value = token;
                // The pair waits until a comma or the end is seen. "name=big wall" fails at the
                // "w" and adds nothing, as a value can't hold blanks.
                state = 5;
            } else if (c == ',') {
                value = token;
                add();
                // State 0 accepts the end of the text, so a comma after the last pair does no
                // harm.
                state = 0;
            } else if (c == '=') {
                return false;
            } else {
                token += c;
            }
            break;
        default:   // 5
            if (end) {
                add();
                return true;
            }
            if (c == ',') {
                add();
                state = 0;
            } else if (!space) {
                return false;
            }
            break;
        }
        if (end)
            return false;
    }
}

// The result has at least one element: null gives one empty name, and "Brush||Light" gives
// "brush", "" and "light". Blanks are kept as part of a name.
std::vector<std::string> SplitClassList(const char* list)
{
    std::vector<std::string> names(1);
    for (const char* p = list ? list : ""; *p; ++p) {
        if (*p == '|')
            names.emplace_back();
        else
            names.back() += char(std::tolower(static_cast<unsigned char>(*p)));
    }
    return names;
}

// Synonyms share a bit, and a name outside the table adds none: "actor|entity|light" gives 0x10 |
// 0x800 = 0x810.
uint32_t ParseClassMask(const std::vector<std::string>& names)
{
    static const struct {
        const char* name;
        uint32_t bit;
    } kBits[] = {
        {"brush", 0x1},      {"occluder", 0x2}, {"visarea", 0x4}, {"portal", 0x8},     {"entity", 0x10},
        {"actor", 0x10},     {"sound", 0x20},   {"tagpoint", 0x40}, {"anchor", 0x40},  {"waypoint", 0x80},
        {"trigger", 0x100},  {"aiarea", 0x200}, {"effect", 0x400}, {"light", 0x800},
    };
    uint32_t mask = 0;
    for (const std::string& name : names)
        for (const auto& b : kBits)
            if (name == b.name)
                mask |= b.bit;
    return mask;
}

ObjectClass* AsLevelObject(ILuaObject* object) { return dynamic_cast<ObjectClass*>(object); }

bool IsVegetationInstance(ILuaObject* object)
{
    // The type tag has to be tested before the static_cast below, which does no check of its own.
    if (!object || AsLevelObject(object) || object->GetTypeTag() != ILuaMetaTable::kTypeTag)
        return false;
    return std::strcmp(static_cast<ILuaMetaTable*>(object)->GetScriptClassName(), "vegetation") == 0;
}

// Entities and actors share one class list, as do the tag point kinds, so asking for one of these
// names needs a second look at each element's script class. Requests without such a name are left
// alone. The names are lower case, so the script class must be too.
void FilterByScriptClass(std::vector<ILuaObject*>& list, const std::vector<std::string>& names)
{
    static const char* const kAmbiguous[] = {"actor", "entity", "anchor", "tagpoint", "helper", "geomhelper"};
    if (std::none_of(std::begin(kAmbiguous), std::end(kAmbiguous), [&](const char* n) { return Contains(names, n); }))
        return;
    std::erase_if(list, [&](ILuaObject* element) {
        ObjectClass* object = AsLevelObject(element);
        return !object || !Contains(names, object->GetScriptClassName());
    });
}

std::vector<ILuaObject*> FindObjectsByClass(const char* classes, const char* params)
{
    std::vector<std::string> names = SplitClassList(classes);
    // The general name takes in the special ones but not the reverse: "entity" also finds actors,
    // while "actor" finds actors alone.
    if (Contains(names, "entity"))
        names.emplace_back("actor");
    if (Contains(names, "tagpoint"))
        for (const char* extra : {"anchor", "helper", "geomhelper"})
            names.emplace_back(extra);

    std::vector<ILuaObject*> list;
    World* world = World::GetSg();
    if (!world)
        return list;
    // The outer loop runs over the table, so the result follows the table's order and not the
    // request's: "light|brush" lists brushes first. Each list is visited at most once, so two
    // synonyms give no duplicates.
    for (const ClassList& entry : kFindLists) {
        const bool wanted = std::any_of(std::begin(entry.names), std::end(entry.names),
                                        [&](const char* n) { return n && Contains(names, n); });
        if (wanted)
            world->ForEachInList(entry.classId, [&](ObjectClass* object) { list.push_back(object); });
    }
    IScriptVegetation* vegetation = GetScriptVegetation();
    if (vegetation && Contains(names, "vegetation"))
        vegetation->GetAllInstances(list);
    FilterByScriptClass(list, names);

    if (!params || !*params)
        return list;
    std::vector<FindParam> pairs;
    // All pairs are read before any is applied, so a mistake at the end of the text leaves the
    // list unfiltered by parameters.
    if (!ReadFindParams(params, pairs)) {
        LogPrint("Can't parse params: %s", params);
        return list;
    }
    // Each pair narrows what the one before left, so an element must meet them all. Keys other
    // than "name" and "id" are ignored.
    for (const FindParam& pair : pairs) {
        if (strcasecmp(pair.key.c_str(), "name") == 0) {
            std::string translated;
            std::regex re;
            bool ok = TranslateFindRegex(pair.value.c_str(), translated);
            if (ok) {
                try {
                    re = std::regex(translated, std::regex::ECMAScript | std::regex::icase);
                } catch (const std::regex_error&) {
                    ok = false;
                }
            }
            if (!ok) {
                LogPrint("WARNING: Bad regex <%s>", pair.value.c_str());
                // Filters already applied stay in force, and the pairs after the bad one are
                // skipped.
                return list;
            }
            std::erase_if(list, [&](ILuaObject* element) {
                const char* text = nullptr;
                if (ObjectClass* object = AsLevelObject(element))
                    text = object->GetName();
                else if (vegetation && IsVegetationInstance(element))
                    text = vegetation->GetPlantName(element);
                else
                    return false;
                // The match may lie anywhere in the name, so "wall" keeps "BigWALL". A null name
                // is matched as an empty text.
                return !std::regex_search(text ? text : "", re);
            });
        } else if (strcasecmp(pair.key.c_str(), "id") == 0) {
            // The value is read as a four-character code, not as a number. Elements that are not
            // level objects are dropped by this filter.
            const uint32_t id = StringToFourCC(pair.value.c_str());
            std::erase_if(list, [&](ILuaObject* element) {
                ObjectClass* object = AsLevelObject(element);
                return !object || object->GetUniqueId() != id;
            });
        }
    }
    return list;
}

} // namespace Zint
