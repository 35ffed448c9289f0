// Lexical analysis of script text: names, reserved words, numerals of both kinds, strings and comments.
#include "script/lua/LuaLexer.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace Zint::Lua {

// Turns a character stream into tokens, with the value of a name, string or number left in the
// token's SemInfo. One character is held ahead in current; llex chooses a branch by it, and the
// readers collect text in a shared buffer that llex empties before each token. lex_init must have
// marked the reserved words and lex_setinput must have loaded the first character before lex_next
// runs. Errors push a message with chunk name and line, then throw. The table here is indexed by
// token - FIRST_RESERVED, so its order must match the RESERVED enum.
static const char* const kTokens[] = {
  "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if", "in", "local", "nil",
  "not", "or", "repeat", "return", "then", "true", "until", "while",
  "*name", "..", "...", "==", ">=", "<=", "!=", "*number", "*string", "<eof>", "*float"
};

constexpr size_t MAX_TOKEN_LEN = size_t(1) << 30;

void lex_init(lua_State* L) {
  for (int i = 0; i < NUM_RESERVED; i++) {
    TString* ts = str_new(L, kTokens[i]);
    // The number set below lives on the string object itself, so that object has to stay in the
    // string table for reserved words to be recognized.
    ts->marked |= FIXED_BIT;
    // Stored one up, which leaves 0 for ordinary names. For `while`, i is 20 and 21 is stored;
    // llex turns it back into 21 - 1 + 257 = 277, which is TK_WHILE.
    ts->reserved = uint8_t(i + 1);
  }
}

const char* lex_token2str(LexState* ls, int token) {
  // Tokens below FIRST_RESERVED are single characters and serve as their own text.
  if (token < FIRST_RESERVED) {
    return pushfstring(ls->L, "%c", token);
  }
  return kTokens[token - FIRST_RESERVED];
}

static void save(LexState* ls, int c) {
  if (ls->buff->size() >= MAX_TOKEN_LEN) {
    ls->buff->clear();
    lex_syntaxerror(ls, "lexical element too long");
  }
  ls->buff->push_back(char(c));
}

// Keeps current on the first character not yet used. Each reader relies on this and leaves it
// there when done.
static void next(LexState* ls) { ls->current = ls->z->getc(); }
static void save_and_next(LexState* ls) {
  save(ls, ls->current);
  next(ls);
}

// Quotes the text being scanned, straight from the buffer, whereas lex_syntaxerror quotes the
// token in ls->t. The buffer has no terminating zero, hence the std::string.
static const char* txtToken(LexState* ls, int token) {
  switch (token) {
    case TK_NAME: case TK_STRING: case TK_NUMBER: case TK_FLOAT:
      return pushfstring(ls->L, "%s", std::string(ls->buff->data(), ls->buff->size()).c_str());
    default: return lex_token2str(ls, token);
  }
}

[[noreturn]] static void errorat(LexState* ls, const char* msg, const char* near) {
  char buff[LUA_IDSIZE];
  chunkid(buff, ls->source->data(), LUA_IDSIZE);
  if (near) pushfstring(ls->L, "%s:%d: %s near `%s'", buff, ls->linenumber, msg, near);
  else pushfstring(ls->L, "%s:%d: %s", buff, ls->linenumber, msg);
  do_throw(ls->L, LUA_ERRSYNTAX);
}

// A token of 0 leaves the near part out of the message.
[[noreturn]] static void lexerror(LexState* ls, const char* msg, int token) {
  errorat(ls, msg, token ? txtToken(ls, token) : nullptr);
}

void lex_syntaxerror(LexState* ls, const char* msg) {
  const char* near;
  switch (ls->t.token) {
    case TK_NAME: case TK_STRING: near = ls->t.seminfo.ts->data(); break;
    case TK_NUMBER: near = pushfstring(ls->L, "%d", ls->t.seminfo.n); break;
    case TK_FLOAT: {
      char b[32];
      float2str(ls->t.seminfo.f, b);
      near = pushfstring(ls->L, "%s", b);
      break;
    }
    default: near = lex_token2str(ls, ls->t.token); break;
  }
  errorat(ls, msg, near);
}

void lex_errorlimit(LexState* ls, int limit, const char* what) {
  lex_syntaxerror(ls, pushfstring(ls->L, "too many %s (limit=%d)", what, limit));
}

static void inclinenumber(LexState* ls) {
  next(ls);  // skip '\n'
  ++ls->linenumber;
  // Stops short of the largest int, so the line count cannot overflow.
  if (ls->linenumber >= INT32_MAX - 2) lex_syntaxerror(ls, "chunk has too many lines");
}

// Does not touch buff, which the caller must set before the first token is read. TK_EOS in
// lookahead means that no token is held there.
void lex_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source) {
  ls->L = L;
  ls->lookahead.token = TK_EOS;
  ls->z = z;
  ls->fs = nullptr;
  ls->linenumber = 1;
  ls->lastline = 1;
  ls->source = source;
  ls->nestlevel = 0;
  next(ls);
  if (ls->current == '#') {  // first line "#...": skipped
    while (ls->current != '\n' && ls->current != EOF) next(ls);
  }
}

// A dot anywhere makes the numeral a float; without one it goes through str2int, even when it has
// an exponent. With startsWithDot the caller has already consumed the dot, so it is put into the
// buffer here.
static void read_numeral(LexState* ls, SemInfo* seminfo, bool startsWithDot) {
  bool hasdot = startsWithDot;
  if (startsWithDot) save(ls, '.');
  while (std::isdigit(ls->current)) save_and_next(ls);
  if (!startsWithDot && ls->current == '.') {
    hasdot = true;
    save_and_next(ls);
    // `1..2` could be a number or a concatenation, so it is refused; `1 ..2` with a space gets
    // past this test.
    if (ls->current == '.') {
      save_and_next(ls);
      lexerror(ls, "ambiguous syntax (decimal point x string concatenation)", TK_NUMBER);
    }
  }
  while (std::isdigit(ls->current)) save_and_next(ls);
  if (ls->current == 'e' || ls->current == 'E') {
    save_and_next(ls);
    if (ls->current == '+' || ls->current == '-') save_and_next(ls);
    while (std::isdigit(ls->current)) save_and_next(ls);
  }
  std::string text(ls->buff->data(), ls->buff->size());
  if (hasdot) {
    float f;
    if (std::sscanf(text.c_str(), "%f", &f) != 1) lexerror(ls, "malformed number", TK_FLOAT);
    seminfo->f = f;
  } else {
    int32_t n;
    if (!str2int(text.data(), text.size(), &n)) lexerror(ls, "malformed number", TK_NUMBER);
    seminfo->n = n;
  }
}

// Expects the first '[' in the buffer and the second in current. A null seminfo means a comment,
// whose text is dropped. Inner pairs nest through cont: `[[a[[b]]c]]` takes it to 1 and back to 0,
// and yields `a[[b]]c`.
static void read_long_string(LexState* ls, SemInfo* seminfo) {
  int cont = 0;
  save_and_next(ls);  // second '['
  // A line break right after the opening brackets is counted but not stored; "\r\n" counts as one
  // line.
  if (ls->current == '\r' || ls->current == '\n') {
    if (ls->current == '\r') next(ls);
    if (ls->current == '\n') inclinenumber(ls);
    else ++ls->linenumber;
  }
  for (;;) {
    switch (ls->current) {
      case EOF:
        lexerror(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
      case '[':
        save_and_next(ls);
        if (ls->current == '[') {
          cont++;
          save_and_next(ls);
        }
        continue;
      case ']':
        save_and_next(ls);
        if (ls->current == ']') {
          if (cont == 0) goto endloop;
          cont--;
          save_and_next(ls);
        }
        continue;
      case '\n':
        save(ls, '\n');
        inclinenumber(ls);
        // Brackets in a comment are still saved, so the buffer is emptied at each line to keep it
        // small.
        if (!seminfo) ls->buff->clear();
        continue;
      default:
        if (seminfo) save_and_next(ls);
        else next(ls);
    }
  }
endloop:
  save_and_next(ls);  // closing ']'
  // Cuts two brackets off each end: `[[ab]]` is 6 characters in the buffer and gives 2 from offset
  // 2.
  if (seminfo) seminfo->ts = str_new(ls->L, ls->buff->data() + 2, ls->buff->size() - 4);
}

static void read_string(LexState* ls, int del, SemInfo* seminfo) {
  save_and_next(ls);
  while (ls->current != del) {
    switch (ls->current) {
      case EOF: lexerror(ls, "unfinished string", TK_EOS);
      case '\n': lexerror(ls, "unfinished string", TK_STRING);
      case '\\': {
        next(ls);
        int c;
        switch (ls->current) {
          case 'a': c = '\a'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'v': c = '\v'; break;
          case '\n':
            // A backslash before a line break keeps the break in the string, and the line is still
            // counted.
            save(ls, '\n');
            inclinenumber(ls);
            continue;
          case EOF: continue;  // reported as unfinished on the next turn
          default:
            if (!std::isdigit(ls->current)) {
              save_and_next(ls);  // \\, \", \' and any other character stand for themselves
              continue;
            }
            c = 0;
            // Takes at most three decimal digits, so `\0651` is character 65 followed by a plain
            // '1'.
            for (int i = 0; i < 3 && std::isdigit(ls->current); i++) {
              c = 10 * c + (ls->current - '0');
              next(ls);
            }
            if (c > 255) {
              save(ls, c & 0xFF);
              lexerror(ls, "escape sequence too large", TK_STRING);
            }
            save(ls, c);
            continue;
        }
        save(ls, c);
        next(ls);
        continue;
      }
      default: save_and_next(ls);
    }
  }
  save_and_next(ls);
  // Both quotes are in the buffer and are cut off here; an empty string has size 2 and gives
  // length 0.
  seminfo->ts = str_new(ls->L, ls->buff->data() + 1, ls->buff->size() - 2);
}

static int llex(LexState* ls, SemInfo* seminfo) {
  for (;;) {
    ls->buff->clear();
    switch (ls->current) {
      case '\n':
        inclinenumber(ls);
        continue;
      case '-':
        next(ls);
        if (ls->current != '-') return '-';
        next(ls);
        // Two brackets open a long comment that may span lines. With a single one the rest of the
        // line is skipped, as for a plain comment.
        if (ls->current == '[') {
          next(ls);
          if (ls->current == '[') {
            save(ls, '[');
            read_long_string(ls, nullptr);
            continue;
          }
        }
        while (ls->current != '\n' && ls->current != EOF) next(ls);
        continue;
      case '[':
        next(ls);
        if (ls->current != '[') return '[';
        save(ls, '[');
        read_long_string(ls, seminfo);
        return TK_STRING;
      case '=':
        next(ls);
        if (ls->current != '=') return '=';
        next(ls);
        return TK_EQ;
      case '<':
        next(ls);
        if (ls->current != '=') return '<';
        next(ls);
        return TK_LE;
      case '>':
        next(ls);
        if (ls->current != '=') return '>';
        next(ls);
        return TK_GE;
      case '!':
        next(ls);
        if (ls->current != '=') return '!';
        next(ls);
        return TK_NE;
      case '"':
      case '\'':
        read_string(ls, ls->current, seminfo);
        return TK_STRING;
      case '.':
        next(ls);
        if (ls->current == '.') {
          next(ls);
          if (ls->current == '.') {
            next(ls);
            return TK_DOTS;
          }
          return TK_CONCAT;
        }
        if (!std::isdigit(ls->current)) return '.';
        read_numeral(ls, seminfo, true);
        return TK_FLOAT;
      case EOF:
        return TK_EOS;
      default: {
        if (std::isspace(ls->current)) {
          next(ls);
          continue;
        }
        if (std::isdigit(ls->current)) {
          read_numeral(ls, seminfo, false);
          // Must decide by the same rule as read_numeral, the presence of a dot, because the token
          // kind tells the parser whether to read f or n.
          for (char ch : *ls->buff)
            if (ch == '.') return TK_FLOAT;
          return TK_NUMBER;
        }
        if (std::isalpha(ls->current) || ls->current == '_') {
          do save_and_next(ls);
          while (std::isalnum(ls->current) || ls->current == '_');
          TString* ts = str_new(ls->L, ls->buff->data(), ls->buff->size());
          if (ts->reserved > 0) return ts->reserved - 1 + FIRST_RESERVED;
          seminfo->ts = ts;
          return TK_NAME;
        }
        int c = ls->current;
        // Shown by its code, as in char(1), because the character itself would not print.
        if (std::iscntrl(c)) {
          char buff[16];
          std::snprintf(buff, sizeof buff, "char(%d)", c);
          errorat(ls, "invalid control char", buff);
        }
        next(ls);
        return c;
      }
    }
  }
}

// lastline keeps the line on which the previous token ended; funcargs compares it with the current
// line. If the held token was TK_EOS it looks like an empty slot, but llex then returns TK_EOS
// again, since current is still EOF.
void lex_next(LexState* ls) {
  ls->lastline = ls->linenumber;
  if (ls->lookahead.token != TK_EOS) {
    ls->t = ls->lookahead;
    ls->lookahead.token = TK_EOS;
  } else {
    ls->t.token = llex(ls, &ls->t.seminfo);
  }
}

// There is room for one token, so a second call before lex_next would lose the first.
void lex_lookahead(LexState* ls) {
  ls->lookahead.token = llex(ls, &ls->lookahead.seminfo);
}

}  // namespace Zint::Lua
