/*
 * Turns file dialog filter strings into descriptions with patterns, matches names against such
 * patterns and completes names that lack an extension. The functions share no state and can be
 * called in any order.
 */
#include "Platform/ui/FileFilter.h"

#include <cctype>

namespace Zint::gui {

// "Text|*.txt; *.log||" splits at the bars into "Text" and "*.txt; *.log", which become one entry
// with two patterns. Blanks around a pattern are trimmed and empty patterns skipped.
std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos < filter.size()) {
        const size_t bar = filter.find('|', pos);
        const std::string_view part = filter.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
        if (part.empty()) break; // "||" ends the list
        parts.push_back(part);
        if (bar == std::string_view::npos) break;
        pos = bar + 1;
    }
    std::vector<FileFilterEntry> out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilterEntry e;
        e.description = std::string(parts[i]);
        std::string_view pats = parts[i + 1];
        size_t p = 0;
        while (p <= pats.size()) {
            const size_t semi = pats.find(';', p);
            std::string_view one = pats.substr(p, semi == std::string_view::npos ? std::string_view::npos : semi - p);
            while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
            while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
            if (!one.empty()) e.patterns.emplace_back(one);
            if (semi == std::string_view::npos) break;
            p = semi + 1;
        }
        out.push_back(std::move(e));
    }
    return out;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Iterative wildcard match with one backtrack point: linear in practice, never recursive.
    size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
    // tolower is undefined for negative values, which a plain char may hold for bytes above 127.
    auto eq = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || eq(pattern[p], name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star matches nothing at first; its place and the current name position are kept
            // for a retry.
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching resumes right
            // behind it. For "a.b.c" against "*.c" the star grows until it covers "a.b".
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // "*.*" also matches names without a dot.
    return p == pattern.size() || pattern.substr(p) == ".*";
}

std::string_view FileNamePart(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ApplyDefaultExtension(std::string_view path, std::string_view defaultExt) {
    while (!defaultExt.empty() && defaultExt.front() == '.') defaultExt.remove_prefix(1);
    // Only the name part is searched for a dot: "v1.2/readme" with "txt" becomes
    // "v1.2/readme.txt", while "notes." already has a dot and stays as it is.
    const std::string_view name = FileNamePart(path);
    if (defaultExt.empty() || name.empty() || name.find('.') != std::string_view::npos) return std::string(path);
    return std::string(path) + "." + std::string(defaultExt);
}

} // namespace Zint::gui
