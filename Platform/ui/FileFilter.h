#pragma once
// File dialog filter strings ("Text (*.txt)|*.txt;*.log|All Files (*.*)|*.*||") and the rules of a
// dialog's answer: patterns, default extension.
#include <string>
#include <string_view>
#include <vector>

namespace Zint::gui {

struct FileFilterEntry {
    std::string description;
    std::vector<std::string> patterns; // "*.txt"
};

// Pairs of description and patterns; an unpaired last description is dropped.
std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter);
// Wildcards '*' and '?', letters compared without regard to case.
bool MatchesPattern(std::string_view name, std::string_view pattern);
// Appends "." and the default extension when the file name has none.
std::string ApplyDefaultExtension(std::string_view path, std::string_view defaultExt);
// The name part after the last '/' or '\'.
std::string_view FileNamePart(std::string_view path);

} // namespace Zint::gui
