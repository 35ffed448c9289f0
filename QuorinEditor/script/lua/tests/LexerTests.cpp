// Tokens and numerals as the lexer reads them.
#include "LuaTestHost.h"

#include <gtest/gtest.h>

using Zint::Lua::Test::ScriptState;

// Eval puts "return " before each text and names the chunk "eval", hence the "error eval:1:"
// results and a `#' that is not first on its line. A decimal escape takes at most three digits:
// \65, \066 and \067 give A, B and C, and the 7 left over stays a plain character.
TEST(LuaLexer, TokensStringsAndComments) {
  ScriptState s;
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
    {"1 != 2", "boolean true"},
    {"'a' != 'a'", "boolean false"},
    {"[[line]]", "string line"},
    {"[[\nfirst newline dropped]]", "string first newline dropped"},
    {"[[a[[b]]c]]", "string a[[b]]c"},
    {"'tab\\tq\\'\\\"\\\\'", "string tab\tq'\"\\"},
    {"'\\65\\066\\0677'", "string ABC7"},
    {"'a\\\nb'", "string a\nb"},
    {"--[[ long\ncomment ]] 5", "number 5"},
    {"-- line comment\n6", "number 6"},
    {"#!not a comment elsewhere", "error eval:1: unexpected symbol near `#'"},
    {"0.5e-1", "float 0.0500000007"},
    {"2.5E+2", "float 250"},
    {"1.5e", "float 1.5"},
    {"00012", "number 12"},
    {"4294967296", "number 2147483647"},
    {"a~=b", "error eval:1: `<eof>' expected near `~'"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Eval(c.expr), c.expected) << c.expr;
}

TEST(LuaLexer, FirstLineHashIsSkipped) {
  ScriptState s;
  EXPECT_EQ(s.Run("#!/usr/bin/script\nresult = 1 != 2"), "");
  EXPECT_EQ(s.Eval("result"), "boolean true");
  // The hash begins a line here but not the chunk, so it is an ordinary unexpected symbol.
  EXPECT_EQ(s.Run("x = 1\n# not first"), "test:2: unexpected symbol near `#'");
}
