// Documents for the script editor's tests, made by the editor's own tree code, and the old file
// layout written by hand for the readers.
#pragma once

#include "ZintScript/Script.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintScript::Test {

// root
//   Materials [ 1 ]
//     Stone
//       colour = 1, 2, 3;         Int x3
//       name = granite;           String
//     shine = 0.500;              Float
//   Sounds
//     volume = 5;                 Int
//     loop = true;                Bool
//     mix = 0, 0.000, false, 0, 0;  Int, Float, Bool, String "0", Token "0"
//   version = 2;                  Int
//   flag                          no values
std::unique_ptr<Script> SampleScript();

// Every kind of value and field: quotes in a string, a token, an unknown code, empty ids and names.
std::unique_ptr<Script> EveryValueScript();

// Names, ids, keys and values of a tree, one line each, indented by depth.
std::string Describe(const Script& script);

// The old layout (versions 256 and 257): lengths without NUL, block count before key count.
std::string OldLayoutBytes(const Script& root, uint32_t version, bool littleEndian, bool withMagic = true);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

} // namespace Zint::ZintScript::Test
