// The computer's name as Win32 gives it: the host name, cut at its first dot.
#pragma once

#include "Platform/win32/Win32Types.h"

// Writes the name and its NUL into `buffer` (`*size` bytes) and sets `*size` to the name's length;
// FALSE, with `*size` set to the bytes needed, when the buffer is too small or the name is unknown.
BOOL GetComputerNameA(char* buffer, DWORD* size);
