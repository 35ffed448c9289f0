#pragma once
// IFXParserReader: the consumer of FXParser. The parser knows no keyword beyond its directives; blocks,
// statements and values mean what the reader makes of them. Every operation has a default.

#include "Kernel/FXParam.h"

namespace Zint {

class IFXParserReader
{
public:
    virtual ~IFXParserReader() = default;

    // name is null when the block has one word. Returns a block id.
    virtual int OnBeginBlock(const char* type, const char* name) { return -1; }
    virtual void OnEndBlock(const char* type, const char* name, int blockId) {}
    virtual void OnStatement(const char* first, const char* const* words, int count) {}
    // second is "" when absent; index is null when there is none. Returns a parameter id (-1 refuses).
    virtual int OnParameter(const char* first, const char* second, const int* index, const FXParam* params,
                            int count)
    {
        return -1;
    }
    virtual void OnAnnotation(int parentId, const char* first, const char* second, int index,
                              const FXParam* params, int count)
    {
    }
    // Returns a formula id (-1 refuses).
    virtual int OnFormula(const char* const* tokens, int count) { return -1; }
    // Reports the text through the error reporter.
    virtual void OnError(const char* message);
    // Prints "WARNING: <message>".
    virtual void OnWarning(const char* message);
    // context is the first token of the statement (null for an index). Returns -1 unknown, 0 when a
    // float was written, 1 when an int was written.
    virtual int OnResolveSymbol(const char* context, const char* name, float* f, int* i) { return -1; }
    virtual bool WantsSymbolLookup() { return false; }
    // The path to open for an include written as path.
    virtual const char* ResolvePath(const char* path) { return path; }
};

} // namespace Zint
