// Lexical analysis of script text.
#pragma once

#include "script/lua/LuaCore.h"

namespace Zint::Lua {

// Declares the tokens and the state that the lexer and the parser share. Single characters are
// their own token numbers, so named tokens start at 257, above any byte value. The parser reads
// ls->t, advances with lex_next and may peek once with lex_lookahead.
constexpr int FIRST_RESERVED = 257;

// Reserved words come first and TK_WHILE must stay the last of them, since NUM_RESERVED is
// computed from it.
enum RESERVED {
  TK_AND = FIRST_RESERVED, TK_BREAK, TK_DO, TK_ELSE, TK_ELSEIF, TK_END, TK_FALSE, TK_FOR, TK_FUNCTION,
  TK_IF, TK_IN, TK_LOCAL, TK_NIL, TK_NOT, TK_OR, TK_REPEAT, TK_RETURN, TK_THEN, TK_TRUE, TK_UNTIL,
  TK_WHILE,
  TK_NAME, TK_CONCAT, TK_DOTS, TK_EQ, TK_GE, TK_LE, TK_NE, TK_NUMBER, TK_STRING, TK_EOS, TK_FLOAT
};
constexpr int NUM_RESERVED = TK_WHILE - FIRST_RESERVED + 1;

// The token kind tells which field is valid; the others may hold values from earlier tokens.
struct SemInfo {
  int32_t n = 0;
  float f = 0.0f;
  TString* ts = nullptr;
};

struct Token {
  int token = 0;
  SemInfo seminfo;
};

struct FuncState;

struct LexState {
  int current = 0;
  int linenumber = 1;
  int lastline = 1;
  Token t;
  Token lookahead;
  FuncState* fs = nullptr;
  lua_State* L = nullptr;
  ZIO* z = nullptr;
  std::vector<char>* buff = nullptr;
  TString* source = nullptr;
  int nestlevel = 0;
};

void lex_init(lua_State* L);  // fixes the reserved words in the string table
void lex_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source);
void lex_next(LexState* ls);
void lex_lookahead(LexState* ls);
[[noreturn]] void lex_syntaxerror(LexState* ls, const char* msg);
[[noreturn]] void lex_errorlimit(LexState* ls, int limit, const char* what);
const char* lex_token2str(LexState* ls, int token);

}  // namespace Zint::Lua
