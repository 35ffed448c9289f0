#pragma once
// FXParser reads effect description files: it loads a text through the file system, preprocesses it
// (conditionals, defines, includes, recorded macros, "#param" lists) into output lines, cuts those into
// tokens and parses them as nested statements handed to an IFXParserReader.

#include "Kernel/FXDefines.h"
#include "Kernel/FXParam.h"
#include "Kernel/FXParserReader.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zint {

class FXParser
{
public:
    static constexpr int MAX_COND_DEPTH = 64;     // nested #if/#ifdef/#ifndef
    static constexpr int MAX_NEST_DEPTH = 64;     // nested includes and macro expansions
    static constexpr int MAX_MACRO_EXPANSIONS = 65536; // per parse
    static constexpr int MAX_COND_GROUPS = 32;    // parentheses in one condition
    static constexpr int MAX_OPERANDS = 64;       // items of one flat condition
    static constexpr int MAX_LINE_TOKENS = 512;
    static constexpr int MAX_VALUES = 32;         // values of one statement
    static constexpr int MAX_VALUE_TOKENS = 64;   // tokens of one value
    static constexpr int MAX_EXPR_TOKENS = 126;   // tokens of one arithmetic value
    static constexpr int MAX_STATEMENT_WORDS = 64;
    static constexpr int MAX_BLOCK_DEPTH = 64;

    FXParser();
    ~FXParser();
    FXParser(const FXParser&) = delete;
    FXParser& operator=(const FXParser&) = delete;

    // Loads, preprocesses and parses path, delivering everything to reader (required). defines is the
    // table to use, or null for the parser's own. True on success.
    bool ParseFile(const char* path, IFXParserReader* reader, FXDefines* defines = nullptr);
    // The first stage only: loads and preprocesses path; the output lines stay readable until the next
    // call. reader may be null (messages are then printed as warnings).
    bool PreprocessFile(const char* path, IFXParserReader* reader, FXDefines* defines = nullptr);
    int GetNumOutputLines() const { return static_cast<int>(m_Output.size()); }
    const char* GetOutputLine(int i) const;

    FXDefines& GetOwnDefines() { return m_OwnDefines; }
    // The file being read and the index of its line last read (for the reader's messages).
    const char* GetCurrentFileName() const { return m_FileName.c_str(); }
    int GetCurrentLine() const { return m_LineIndex; }

    // Evaluates a value expression with no reader (unknown words count as 0), as "#define" does.
    // True with the result in out (VP_INT or VP_FLOAT).
    bool EvaluateExpression(const char* text, FXParam& out);

private:
    struct Text
    {
        std::unique_ptr<char[]> owned;
        std::vector<char*> lines;
    };
    struct Macro
    {
        std::string name;
        const Text* source = nullptr;
        int first = 0;
        int end = 0;
    };
    struct Mark
    {
        std::string name;
        std::string value;
        int kind = 0; // 1 define, 8 undefine
        int line = 0; // output line count when met
    };
    struct Token
    {
        const char* text;
        int line;
    };
    struct CondState
    {
        bool active;
        bool pending;
    };
    struct Span
    {
        int begin = 0;
        int end = 0;
    };
    enum class Mode
    {
        Top,
        Annotation,
    };

    void ResetParse();
    void Detach();
    bool Begin(const char* path, IFXParserReader* reader, FXDefines* defines);

    // Loading and preprocessing (FXParserPreprocess.cpp).
    Text* LoadText(const char* name);
    bool Preprocess(const Text& text);
    bool Directive(const Text& text, int lineIndex, const char* line, std::vector<CondState>& stack,
                   bool& active, bool& pending, int& recording);
    void DoDefine(const char* arg);
    bool DoInclude(const char* arg);
    bool DoMacro(const char* arg);
    void DoParam(const char* arg);
    bool IfdefTest(const char* arg) const;
    char* AllocChars(size_t n);

    // Messages.
    enum ErrorKind
    {
        ERR_EXPECTED = 0,
        ERR_OTHER = 1,
        ERR_INCLUDE = 2,
        ERR_SYMBOL = 3,
        ERR_SYNTAX = 4,
    };
    bool Error(int kind, const char* symbol);
    bool SyntaxError(Span span, const char* expected);
    void SendError(const char* message);
    void SendWarning(const char* message);

    // Condition expressions (FXParserConditions.cpp).
    bool EvaluateCondition(const char* arg);
    bool EvaluateFlat(const char* text, size_t len);

    // Statements (FXParserStatements.cpp).
    void FinishMarks();
    void SplitLines();
    bool SplitLine(char* line, int lineIndex);
    bool ParseList(int begin, int end, Mode mode, int parentId, int depth);
    bool PlainStatement(int begin, int end, Mode mode);
    bool ParseAssignment(int begin, int eq, int end, Mode mode, int parentId, int depth, int& next);
    bool ParseAnnotations(int begin, int end, int parentId, int depth);
    int CollectValues(int begin, int end, const char* context, FXParam* params);

    // Values (FXParserValues.cpp).
    bool EvaluateValue(const Token* tokens, int count, const char* context, bool defineMode, FXParam& out);
    const char* LookupDefine(const char* name, int line, bool defineMode) const;
    bool IsPunct(const char* token) const;

    // Output of the preprocessor.
    std::vector<char*> m_Output;
    std::deque<std::unique_ptr<Text>> m_Texts;
    std::deque<std::string> m_ParamLines;
    std::vector<std::unique_ptr<char[]>> m_Chunks;
    char* m_ChunkCursor = nullptr;
    size_t m_ChunkFree = 0;

    std::vector<Mark> m_Marks;
    // Upper-cased name to the indices of its marks, in order (built when preprocessing ends).
    std::unordered_map<std::string, std::vector<int>> m_MarkIndex;
    std::vector<Macro> m_MacrosRecorded;
    FXDefines m_OwnDefines;
    FXDefines* m_Defines = &m_OwnDefines;
    IFXParserReader* m_Reader = nullptr;
    bool m_WantsLookup = false;
    std::string m_FileName;
    int m_LineIndex = 0;
    int m_NestDepth = 0;
    int m_MacroExpansions = 0;

    // Statement stage.
    std::vector<Token> m_Tokens;
    Span m_Span;
};

// The files currently being included, shared by every parser (balanced around each include).
std::vector<std::string>& FXIncludeChain();

} // namespace Zint
