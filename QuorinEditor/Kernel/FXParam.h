#pragma once
// FXParam: one value of an effect description statement, handed to the reader in arrays.

#include <cstdint>

namespace Zint {

enum FXParamType : int
{
    VP_FLOAT = 0,
    VP_INT = 1,
    VP_STRING = 2,  // a quoted text; the text keeps its double quotes
    VP_NAME = 3,    // a bare word or a define's non-numeric value
    VP_FORMULA = 4, // an expression handed to the reader; ValueI is the id the reader returned
};

struct FXParam
{
    int Type = VP_INT;
    const char* Label = nullptr; // the word before ':' in "label : value"
    union
    {
        float ValueF;
        int ValueI;
        const char* ValueS; // VP_STRING, VP_NAME: valid during the reader call
        intptr_t ValueP;    // the whole (pointer-wide) word
    };

    FXParam() : ValueP(0) {}
};

} // namespace Zint
