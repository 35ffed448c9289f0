// FXParser, first stage: loading texts, directives, includes, recorded macros, "#param" and messages.
#include "Kernel/FXParser.h"

#include "Arkive/Arkive.h"
#include "Kernel/FXParserShared.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zint {

namespace {

constexpr size_t kChunkSize = 16384;
constexpr uint32_t kMaxFileSize = 64u << 20; // an effect text larger than this is refused

// The values index kDirectives, so both lists must keep the same order, and D_PARAM must stay last
// because DirectiveCode stops there.
enum Directive
{
    D_NONE = 0,
    D_DEFINE = 1,
    D_IFDEF,
    D_IFNDEF,
    D_IF,
    D_ELSE,
    D_ELIF,
    D_ENDIF,
    D_UNDEF,
    D_ERROR,
    D_WARNING,
    D_INCLUDE,
    D_BEGINMACRO,
    D_ENDMACRO,
    D_MACRO,
    D_PARAM,
};

const char* const kDirectives[] = {nullptr,    "#define", "#ifdef",      "#ifndef",   "#if",
                                   "#else",    "#elif",   "#endif",      "#undef",    "#error",
                                   "#warning", "#include", "#beginmacro", "#endmacro", "#macro",
                                   "#param"};

// The cast matters where char is signed: without it bytes from 128 up would be negative and count
// as blanks.
inline bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Skips blanks; null when nothing is left or the rest is a comment.
const char* SkipBlanks(const char* s)
{
    if (!s)
        return nullptr;
    while (*s && IsSpace(*s))
        ++s;
    if (!*s || (s[0] == '/' && s[1] == '/'))
        return nullptr;
    return s;
}

// The text up to the first "//", without trailing blanks.
std::string CutComment(const char* s)
{
    if (!s)
        return {};
    const char* c = std::strstr(s, "//");
    size_t n = c ? size_t(c - s) : std::strlen(s);
    while (n > 0 && IsSpace(s[n - 1]))
        --n;
    return std::string(s, n);
}

// The first word (up to a character at or below ' ').
std::string Word(const char* s)
{
    if (!s)
        return {};
    const char* e = s;
    while (*e && !IsSpace(*e))
        ++e;
    return std::string(s, e);
}

// Compares without regard to ASCII case, as the table is lower case and a capital plus 32 gives
// its small letter. Both texts must end together, so "#if" does not match "#ifdef".
int DirectiveCode(const char* word, size_t len)
{
    for (int i = 1; i <= D_PARAM; ++i) {
        const char* d = kDirectives[i];
        size_t k = 0;
        while (k < len && d[k] && (word[k] == d[k] || (word[k] >= 'A' && word[k] <= 'Z' && word[k] + 32 == d[k])))
            ++k;
        if (k == len && !d[k])
            return i;
    }
    return D_NONE;
}

} // namespace

void IFXParserReader::OnError(const char* message)
{
    ReportError("%s", message ? message : "");
}

void IFXParserReader::OnWarning(const char* message)
{
    LogPrint("WARNING: %s", message ? message : "");
}

std::vector<std::string>& FXIncludeChain()
{
    static std::vector<std::string> chain;
    return chain;
}

FXParser::FXParser() = default;
FXParser::~FXParser() = default;

const char* FXParser::GetOutputLine(int i) const
{
    return (i >= 0 && i < GetNumOutputLines()) ? m_Output[i] : nullptr;
}

// The output lines point into m_Texts, m_ParamLines and m_Chunks, so all are dropped together.
// m_MacrosRecorded still points to the freed texts until Begin clears it, before a macro can be
// expanded.
void FXParser::ResetParse()
{
    m_Output.clear();
    m_Texts.clear();
    m_ParamLines.clear();
    m_Chunks.clear();
    m_ChunkCursor = nullptr;
    m_ChunkFree = 0;
    m_Tokens.clear();
    m_Span = {};
    m_Reader = nullptr;
    m_NestDepth = 0;
    m_MacroExpansions = 0;
    m_LineIndex = 0;
}

// Lets go of the caller's reader and define table, so that no pointer to them outlasts the call;
// the output lines stay.
void FXParser::Detach()
{
    m_Reader = nullptr;
    m_WantsLookup = false;
    m_Defines = &m_OwnDefines;
}

// Hands out pieces of a shared block, all freed together by ResetParse. With 384 characters left,
// a request for 500 opens a new block and gives up the rest of the old one.
char* FXParser::AllocChars(size_t n)
{
    if (n > kChunkSize) {
        m_Chunks.push_back(std::make_unique<char[]>(n));
        return m_Chunks.back().get();
    }
    if (m_ChunkFree < n) {
        m_Chunks.push_back(std::make_unique<char[]>(kChunkSize));
        m_ChunkCursor = m_Chunks.back().get();
        m_ChunkFree = kChunkSize;
    }
    char* r = m_ChunkCursor;
    m_ChunkCursor += n;
    m_ChunkFree -= n;
    return r;
}

// Loads a file and cuts it in place into lines. The result belongs to m_Texts and keeps its
// address while more texts are added. Null means a circular include, a failed open or read, or a
// size of zero or above the limit.
FXParser::Text* FXParser::LoadText(const char* name)
{
    if (!name || !*name)
        return nullptr;
    auto& chain = FXIncludeChain();
    // Names are compared as given, before ResolvePathToString; a loop through differing names is
    // ended by MAX_NEST_DEPTH instead.
    for (const std::string& open : chain)
        if (StringEqualsToUpper(open.c_str(), name)) {
            ReportError("FXParser: Circular loading detected <%s>, parent <%s>", name, chain.back().c_str());
            return nullptr;
        }
    String path;
    ResolvePathToString(name, path);
    IFileStream* stream = VFS_OpenFile(path.GetText(), VFS_OPEN_EXISTING);
    if (!stream)
        return nullptr;
    const uint32_t size = stream->GetSize();
    if (size == 0 || size > kMaxFileSize) {
        VFS_CloseFile(stream);
        return nullptr;
    }
    auto text = std::make_unique<Text>();
    // The last line has no CR to be replaced, so the spare zeros end it.
    text->owned = std::make_unique<char[]>(size_t(size) + 10); // zeroed
    char* buf = text->owned.get();
    const int got = stream->Read(buf, size);
    VFS_CloseFile(stream);
    if (got <= 0)
        return nullptr;
    char* const end = buf + size;
    // CR ends a line (CR LF files); LF alone does not.
    char* line = buf;
    // For "A", CR, LF, "B" the lines are "A" and "B"; a text that ends in CR LF has one more,
    // empty line.
    for (char* p = buf; p < end; ++p) {
        if (*p == '\r') {
            *p = 0;
            text->lines.push_back(line);
            line = p + 1;
            if (line < end && *line == '\n')
                ++line, ++p;
        }
    }
    text->lines.push_back(line);
    m_Texts.push_back(std::move(text));
    return m_Texts.back().get();
}

// Shared first half of a parse. On success the reader and the table stay attached, and the caller
// must call Detach when done; on failure they are already detached.
bool FXParser::Begin(const char* path, IFXParserReader* reader, FXDefines* defines)
{
    ResetParse();
    Detach();
    Text* top = LoadText(path);
    if (!top)
        return false;
    m_FileName = path;
    m_Reader = reader;
    m_Defines = defines ? defines : &m_OwnDefines;
    m_WantsLookup = reader && reader->WantsSymbolLookup();
    m_Marks.clear();
    m_MarkIndex.clear();
    m_MacrosRecorded.clear();
    m_Defines->PurgeHidden();
    if (!Preprocess(*top)) {
        m_Defines->PurgeHidden();
        Detach();
        return false;
    }
    return true;
}

bool FXParser::PreprocessFile(const char* path, IFXParserReader* reader, FXDefines* defines)
{
    if (!Begin(path, reader, defines))
        return false;
    FinishMarks();
    // Entries the text undefined were only hidden so far; the purge really removes them from the
    // table, which may be the caller's.
    m_Defines->PurgeHidden();
    Detach();
    return true;
}

void FXParser::SendError(const char* message)
{
    if (m_Reader)
        m_Reader->OnError(message);
    else
        LogPrint("WARNING: %s", message);
}

void FXParser::SendWarning(const char* message)
{
    if (m_Reader)
        m_Reader->OnWarning(message);
    else
        LogPrint("WARNING: %s", message);
}

// Returns false so that a caller can report and fail in one statement; whether the parse ends is
// the caller's choice. Messages count lines from 1.
bool FXParser::Error(int kind, const char* symbol)
{
    char msg[1024];
    const char* file = m_FileName.c_str();
    const int line = m_LineIndex + 1;
    if (!symbol)
        symbol = "null";
    switch (kind) {
    case ERR_EXPECTED:
        std::snprintf(msg, sizeof(msg), "FXParser error at line (%s,%d), expected '%s' .. ", file, line, symbol);
        break;
    case ERR_INCLUDE:
        std::snprintf(msg, sizeof(msg), "FXParser failed to include file (%s,%s)..", file, symbol);
        break;
    case ERR_SYMBOL:
        std::snprintf(msg, sizeof(msg), "FXParser error at line (%s,%d), unknown symbol '%s'", file, line, symbol);
        break;
    default:
        std::snprintf(msg, sizeof(msg), "FXParser error at line (%s,%d), unknown error..", file, line);
        break;
    }
    SendError(msg);
    return false;
}

// Runs one text line by line; DoInclude and DoMacro call it again for nested ones. The condition
// stack and the recording are local, so a "#if" or "#beginmacro" must be closed in the text that
// opened it.
bool FXParser::Preprocess(const Text& text)
{
    CondState stack[MAX_COND_DEPTH];
    int depth = 0;
    bool active = true, pending = false;
    int recording = -1;
    const int numLines = static_cast<int>(text.lines.size());

    for (int i = 0; i < numLines; ++i) {
        m_LineIndex = i;
        char* p = text.lines[i];
        while (*p && IsSpace(*p))
            ++p;
        if (!*p || (p[0] == '/' && p[1] == '/'))
            continue;
        if (*p != '#') {
            if (recording < 0 && active)
                m_Output.push_back(p);
            continue;
        }

        const char* w = p;
        while (*w && !IsSpace(*w) && w - p < 255)
            ++w;
        // Looked up before the active and recording tests, so an unknown directive fails the parse
        // even in a skipped branch or a macro body.
        const int code = DirectiveCode(p, size_t(w - p));
        if (code == D_NONE)
            return Error(ERR_SYMBOL, std::string(p, size_t(w - p)).c_str());
        const char* arg = w;

        if (recording >= 0) {
            if (code == D_ENDMACRO) {
                m_MacrosRecorded[recording].end = i;
                recording = -1;
            }
            continue;
        }

        // Condition directives are followed even in a skipped branch to keep the nesting right;
        // all others need active.
        switch (code) {
        case D_IFDEF:
        case D_IFNDEF:
        case D_IF: {
            if (depth >= MAX_COND_DEPTH) {
                ZINT_ASSERT_TEXT(false, "numStack<maxDepth");
                return Error(ERR_OTHER, nullptr);
            }
            // pending means that a later branch of this group may still be taken. For "#if 0",
            // "#elif 1", "#else" the pair active, pending goes false, true, then true, false, then
            // false, false, so only the middle branch is output.
            stack[depth++] = {active, pending};
            if (active) {
                bool test = code == D_IF ? EvaluateCondition(arg) : IfdefTest(arg);
                if (code == D_IFNDEF)
                    test = !test;
                active = test;
                pending = !test;
            } else {
                // With the outer branch off, clearing both keeps the "#elif" and "#else" branches
                // of this group off.
                active = pending = false;
            }
            break;
        }
        case D_ELSE:
            if (depth == 0)
                return Error(ERR_SYMBOL, "#else");
            active = pending;
            break;
        case D_ELIF:
            if (depth == 0)
                return Error(ERR_SYMBOL, "#elif");
            // After a taken "#if" or "#elif" pending is already false, so the rest stays off and
            // further conditions are not even evaluated.
            if (active)
                active = false;
            else if (pending && EvaluateCondition(arg)) {
                active = true;
                pending = false;
            }
            break;
        case D_ENDIF:
            if (depth == 0)
                return Error(ERR_SYMBOL, "#endif");
            --depth;
            active = stack[depth].active;
            pending = stack[depth].pending;
            break;
        default:
            if (!active)
                break;
            switch (code) {
            case D_DEFINE:
                DoDefine(arg);
                break;
            case D_UNDEF: {
                const std::string name = Word(SkipBlanks(arg));
                if (!name.empty()) {
                    // Hidden rather than erased. The mark keeps the output line count, which is
                    // the index of the next output line, to place the change within the output.
                    m_Defines->Remove(name.c_str(), true);
                    m_Marks.push_back(Mark{name, {}, 8, GetNumOutputLines()});
                }
                break;
            }
            // "#error" reports its text and preprocessing goes on.
            case D_ERROR: {
                const std::string msg = CutComment(SkipBlanks(arg));
                if (!msg.empty())
                    SendError(msg.c_str());
                break;
            }
            case D_WARNING: {
                const std::string msg = CutComment(SkipBlanks(arg));
                if (!msg.empty())
                    SendWarning(msg.c_str());
                break;
            }
            case D_INCLUDE:
                if (!DoInclude(arg))
                    return false;
                m_LineIndex = i;
                break;
            case D_BEGINMACRO: {
                const std::string name = Word(SkipBlanks(arg));
                if (name.empty())
                    break;
                int found = -1;
                for (int m = 0; m < static_cast<int>(m_MacrosRecorded.size()); ++m)
                    if (StringEqualsNoCase(m_MacrosRecorded[m].name.c_str(), name.c_str())) {
                        found = m;
                        break;
                    }
                // A repeated name records a new body: the latest definition wins.
                if (found < 0) {
                    m_MacrosRecorded.push_back(Macro{name, nullptr, 0, 0});
                    found = static_cast<int>(m_MacrosRecorded.size()) - 1;
                }
                // The pointer holds after an include returns, since m_Texts keeps every text until
                // the next parse.
                m_MacrosRecorded[found].source = &text;
                m_MacrosRecorded[found].first = i + 1;
                m_MacrosRecorded[found].end = i + 1;
                recording = found;
                break;
            }
            case D_ENDMACRO:
                ZINT_ASSERT_TEXT(false, "recordMacro>=0&&recordMacro<m_MacrosRecorded.Size()");
                break;
            case D_MACRO:
                if (!DoMacro(arg))
                    return false;
                m_LineIndex = i;
                break;
            case D_PARAM:
                DoParam(arg);
                break;
            }
        }
    }

    m_LineIndex = numLines > 0 ? numLines - 1 : 0;
    if (depth > 0)
        return Error(ERR_EXPECTED, "#endif");
    if (recording >= 0)
        return Error(ERR_EXPECTED, "#endmacro");
    return true;
}

// An unquoted value with an operator character or parenthesis is evaluated once, here, and its
// result stored as text: "4*8" becomes "32". If it cannot be evaluated, the text is kept as
// written.
void FXParser::DoDefine(const char* arg)
{
    const char* s = SkipBlanks(arg);
    if (!s)
        return;
    const std::string name = Word(s);
    s += name.size();
    while (*s && IsSpace(*s))
        ++s;
    std::string value = CutComment(s);
    if (!value.empty() && value[0] != '"' && value.find_first_of("+/-*()|") != std::string::npos) {
        FXParam result;
        if (EvaluateExpression(value.c_str(), result)) {
            char buf[64];
            if (result.Type == VP_FLOAT)
                std::snprintf(buf, sizeof(buf), "%f", static_cast<double>(result.ValueF));
            else
                std::snprintf(buf, sizeof(buf), "%d", result.ValueI);
            value = buf;
        }
    }
    if (!ZINT_CHECK_TEXT(name.size() + value.size() < FXDefines::MAX_DEFINE, "(l+strlen(define))<510"))
        return;
    if (!m_Defines->Set(name.c_str(), value.c_str(), true))
        return;
    m_Marks.push_back(Mark{name, value, 1, GetNumOutputLines()});
}

// A word starting with a digit is tested as a number, so "#ifdef 0" is false. For a name only its
// presence counts, so a define with value 0 passes here, though it is false in EvaluateCondition.
bool FXParser::IfdefTest(const char* arg) const
{
    const char* s = SkipBlanks(arg);
    if (!s)
        return false;
    const std::string word = Word(s);
    if (fx::IsDigit(word[0])) {
        bool isFloat = false;
        return fx::FloatToInt(fx::ReadNumber(word.c_str(), &isFloat)) != 0;
    }
    if (m_Defines->Find(word.c_str(), true) >= 0)
        return true;
    return word.compare(0, 4, "true") == 0 || StringEqualsNoCase(word.c_str(), "editor");
}

// Preprocesses another file into the same output, sharing defines and macros with the including
// text. A file that cannot be loaded is reported and passed over; only a failure inside the
// included text gives false.
bool FXParser::DoInclude(const char* arg)
{
    std::string path = Word(SkipBlanks(arg));
    if (!path.empty() && path[0] == '"')
        path.erase(0, 1);
    const size_t q = path.rfind('"');
    if (q != std::string::npos)
        path.resize(q);
    if (path.empty())
        return true;

    // Balanced even when a report throws (the reporter's throw mode).
    struct ChainEntry
    {
        // The including file goes on the chain before LoadText runs, so a file that includes
        // itself is found there.
        explicit ChainEntry(const std::string& name) { FXIncludeChain().push_back(name); }
        ~ChainEntry() { FXIncludeChain().pop_back(); }
    } entry(m_FileName);
    const char* resolved = m_Reader ? m_Reader->ResolvePath(path.c_str()) : path.c_str();
    const std::string target = resolved ? resolved : "";
    Text* text = nullptr;
    if (m_NestDepth >= MAX_NEST_DEPTH)
        ZINT_ASSERT_TEXT(false, "nestDepth<maxNestDepth");
    else
        text = LoadText(target.c_str());
    if (!text) {
        Error(ERR_INCLUDE, target.c_str());
        return true;
    }
    // Preprocess overwrites the line index and messages use both values, so both are put back for
    // the including file.
    const int savedLine = m_LineIndex;
    std::string savedName = std::move(m_FileName);
    m_FileName = target;
    ++m_NestDepth;
    const bool ok = Preprocess(*text);
    --m_NestDepth;
    m_FileName = std::move(savedName);
    m_LineIndex = savedLine;
    return ok;
}

// Expands a recorded macro by running Preprocess over a copy of its body, so its directives act
// under the defines in force now. An unknown name only warns.
bool FXParser::DoMacro(const char* arg)
{
    const std::string name = Word(SkipBlanks(arg));
    const Macro* macro = nullptr;
    for (const Macro& m : m_MacrosRecorded)
        if (StringEqualsNoCase(m.name.c_str(), name.c_str())) {
            macro = &m;
            break;
        }
    if (!macro) {
        char msg[512];
        std::snprintf(msg, sizeof(msg), "FXParser (%s,%d) failed to include macro (%s)..", m_FileName.c_str(),
                      m_LineIndex + 1, name.c_str());
        SendWarning(msg);
        return true;
    }
    const int numSource = static_cast<int>(macro->source->lines.size());
    const int first = macro->first;
    const int end = macro->end < numSource ? macro->end : numSource;
    if (end <= first)
        return true;
    // A macro that invokes itself, directly or through others, stops here.
    if (m_NestDepth >= MAX_NEST_DEPTH || m_MacroExpansions >= MAX_MACRO_EXPANSIONS) {
        // Depth alone would not be enough: macros that each invoke the next one twice reach over a
        // million expansions in 20 levels, so the total is limited too. Unlike a missing include,
        // this ends the parse.
        ReportError("FXParser: Circular loading detected <%s>, parent <%s>", name.c_str(), m_FileName.c_str());
        return false;
    }
    ++m_MacroExpansions;

    // The body is copied, so that every expansion has lines of its own to cut into tokens.
    size_t bytes = 0;
    for (int l = first; l < end; ++l)
        bytes += std::strlen(macro->source->lines[l]) + 1;
    char* buf = AllocChars(bytes);
    auto text = std::make_unique<Text>();
    text->lines.reserve(size_t(end - first));
    for (int l = first; l < end; ++l) {
        const size_t n = std::strlen(macro->source->lines[l]) + 1;
        std::memcpy(buf, macro->source->lines[l], n);
        text->lines.push_back(buf);
        buf += n;
    }
    m_Texts.push_back(std::move(text));
    const int savedLine = m_LineIndex;
    ++m_NestDepth;
    // The body may record macros and so move the elements of m_MacrosRecorded; macro must not be
    // used from here on.
    const bool ok = Preprocess(*m_Texts.back());
    --m_NestDepth;
    m_LineIndex = savedLine;
    return ok;
}

// Turns a list of names into one statement that keeps just the defined ones. With FOG as 2 and HDR
// undefined, "#param Flags FOG HDR" gives "Flags = { FOG: 2 };".
void FXParser::DoParam(const char* arg)
{
    const char* s = SkipBlanks(arg);
    if (!s)
        return;
    const std::string name = Word(s);
    s += name.size();
    if (!*s)
        return; // needs the name followed by a blank
    std::string line = name + " = { ";
    bool firstListed = true;
    for (;;) {
        s = SkipBlanks(s);
        if (!s)
            break;
        const std::string word = Word(s);
        s += word.size();
        const int idx = m_Defines->Find(word.c_str(), true);
        if (idx < 0)
            continue;
        if (!firstListed)
            line += ", ";
        firstListed = false;
        line += word;
        const char* value = m_Defines->GetValueAt(idx);
        if (!value || !*value)
            line += ": 1";
        else
            line.append(": ").append(value);
    }
    line += " };";
    // A deque leaves its strings in place when it grows at the end, so the pointers already in
    // m_Output stay valid; in a vector they could move.
    m_ParamLines.push_back(std::move(line));
    m_Output.push_back(m_ParamLines.back().data());
}

} // namespace Zint
