// The script converter: action sections rewritten into script calls, then the script compiled.
#include "GameExport/ResourceConverters.h"

#include "GameExport/ConvertPaths.h"
#include "Kernel/LineParser.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "script/lua/LuaAux.h"

#include <strings.h>
#include <vector>

namespace Zint {

namespace {

// Outside a section the pieces are copied back to back, so cutting a long line there does not
// change the text.
constexpr size_t kLinePiece = 511;      // longer lines are handled in pieces of this size
constexpr uint32_t kParsePool = 1024;   // both parsers' work pool
constexpr size_t kMaxArgument = 127;
constexpr uint64_t kMaxScriptBytes = 64u << 20;

// An action command's argument: "#expr" is an expression, "$name" a value turned into text, anything
// else a text.
std::string CommandArgument(const char* arg)
{
    // The argument "#hp+1" becomes hp+1, "$hp" becomes tostring(hp) and "door" becomes 'door'.
    std::string out;
    if (!arg || !*arg)
        out.clear();
    else if (arg[0] == '#')
        out = arg + 1;
    else if (arg[0] == '$')
        out = std::string("tostring(") + (arg + 1) + ")";
    else
        out = std::string("'") + arg + "'";
    if (out.size() > kMaxArgument)
        out.resize(kMaxArgument);
    return out;
}

// A direct call's argument: quoted ones stay texts unless they begin with '$'; a leading '$' and then
// one leading '#' are dropped.
std::string CallArgument(const char* arg, bool quoted)
{
    // The markers are tested in this order, '$' before '#': an unquoted "$#n" gives n, a quoted
    // "$n" gives n without quotes, and a quoted "#n" gives 'n'.
    std::string text = arg ? arg : "";
    const bool value = !text.empty() && text[0] == '$';
    if (value)
        text.erase(0, 1);
    if (!text.empty() && text[0] == '#')
        text.erase(0, 1);
    return quoted && !value ? "'" + text + "'" : text;
}

// One piece of a line inside a section; false when it does not parse.
bool RewriteActionLine(LineParser& parser, const char* line, std::string& out, bool& inSection)
{
    if (!parser.Parse(line))
        return false;
    const std::string name = parser.GetValue();
    const int args = parser.GetNumArgs();
    // Blank lines and the opening brace are accepted but add nothing to the script.
    if (name.empty() || name == "{")
        return true;
    // Clearing the flag hands the next line back to the section detector in RewriteActionSections;
    // the brace itself is not written.
    if (name == "}") {
        inSection = false;
        return true;
    }
    // A label is exactly four characters and a colon, so "LOOP:" gives self:ActLabel('LOOP').
    // "EXCEPT:" and "FINALLY:" are longer and need the tests of their own below, which also turn
    // any spelling of their case into capitals.
    if (name.size() == 5 && name[4] == ':') {
        out += "\tself:ActLabel('" + name.substr(0, 4) + "');\n";
    } else if (strcasecmp(name.c_str(), "EXCEPT:") == 0) {
        out += "\tself:ActLabel('EXCEPT');\n";
    } else if (strcasecmp(name.c_str(), "FINALLY:") == 0) {
        out += "\tself:ActLabel('FINALLY');\n";
    } else if (name[0] == '.') {
        // The call gets a fixed number of slots, three or seven, and the unused ones are filled
        // with ''. Two arguments give two values and one ''; four give four values and three ''.
        const int shown = args > 3 ? 7 : 3;
        out += "\tself:ActCommand('" + name.substr(1) + "'";
        for (int i = 0; i < shown; ++i) {
            const std::string value = i < args ? CommandArgument(parser.GetArg(i)) : std::string();
            out += ", " + (i < args ? value : std::string("''"));
        }
        out += ");\n";
    } else {
        // Any other word becomes a method call of its own, with just the arguments the line has;
        // none gives empty parentheses.
        out += std::string("\tself:Act") + UnderscoreToCamelCase(name.c_str()).GetText() + "(";
        for (int i = 0; i < args; ++i)
            out += (i ? ", " : "") + CallArgument(parser.GetArg(i), parser.IsArgQuoted(i));
        out += ");\n";
    }
    return true;
}

// The text goes through "%s" so that a percent sign in a compile message is not taken as a format
// directive.
void LogCompileLine(const char* text) { LogPrint("%s", text ? text : ""); }

} // namespace

bool RewriteActionSections(std::string_view text, std::string& out)
{
    out.clear();
    // Both parsers can share this pool because a pass of the loop uses only one of them, and its
    // results are read before the next parse.
    alignas(8) uint8_t pool[kParsePool];
    LineParser detector(pool, kParsePool);
    detector.SetValueFirst(true);
    detector.SetArgumentSeparator(0);
    detector.SetParameterStart(0);
    detector.SetClosingSeparator(0);
    LineParser actions(pool, kParsePool);
    actions.SetValueFirst(true);
    actions.SetArgumentSeparator(',');
    actions.SetParameterSeparator(',');
    actions.SetParameterStart(0);
    actions.SetClosingSeparator(0);
    actions.SetQuote('\'');
    actions.SetValueSeparator(0);
    actions.SetExtraInfoMarker(':');
    actions.SetEndCharacter(';');

    bool inSection = false;
    size_t at = 0;
    while (at < text.size()) {
        // A piece: up to and including the line end, at most kLinePiece characters.
        size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        // A line of 600 characters and its '\n' is taken as pieces of 511 and 90.
        end = std::min(end, at + kLinePiece);
        const std::string_view piece = text.substr(at, end - at);
        at = end;
        // Only the parsers see the line without its ending; the copy below uses the piece, so CR
        // LF and LF endings survive as they were.
        std::string line(piece);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!inSection) {
            // The marker line is replaced by the reset call and does not reach the output itself.
            if (detector.Parse(line.c_str()) && strcasecmp(detector.GetValue(), "__aias__") == 0) {
                out += "\tself:ResetActions();\n";
                inSection = true;
            } else {
                out += piece;
            }
            continue;
        }
        // On failure `out` keeps what was rewritten before the bad line, which ConvertScriptFile
        // then saves.
        if (!RewriteActionLine(actions, line.c_str(), out, inSection))
            return false;
    }
    // Added even for empty input, so a successful rewrite is at least these two characters. A
    // section still open at the end of the text is accepted.
    out += "\t\n";
    return true;
}

bool ConvertScriptFile(const char* gameFolder, const char* source, const char* destination)
{
    if (!ZINT_CHECK_TEXT(source, "str") || !destination)
        return false;
    const std::string input = HostPath(GameFilePath(gameFolder, source));
    const std::string intermediate = input + ".precomp.temp";
    std::vector<uint8_t> bytes;
    // A failed read is forgiven when the file's length is 0, so an empty script goes on as empty
    // text.
    if (!HostReadFile(input.c_str(), bytes, kMaxScriptBytes) && HostFileLength(input.c_str()) != 0)
        return false;
    std::string rewritten;
    const bool parsed = RewriteActionSections(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                              rewritten);
    if (!parsed) {
        LogPrint("WARNING: Can't parse the action section of %s", source);
        SafeSaveBytes(intermediate, rewritten.data(), rewritten.size());
        return false;
    }
    if (!SafeSaveBytes(intermediate, rewritten.data(), rewritten.size()))
        return false;
    const bool compiled = CompileScriptFile(intermediate.c_str(), HostPath(GameFilePath(gameFolder, destination)).c_str(),
                                            &LogCompileLine);
    // Removed whether or not the compile succeeded; the result was taken first because the
    // compiler reads this file.
    HostRemove(intermediate.c_str());
    return compiled;
}

} // namespace Zint
