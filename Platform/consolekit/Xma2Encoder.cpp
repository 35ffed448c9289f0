/*
 * Keeps one non-owning encoder pointer for the program, null until one is registered.
 */
#include "Platform/consolekit/Xma2Encoder.h"

namespace Zint::ConsoleKit {

namespace {
IXma2Encoder* g_xma2Encoder = nullptr;
}

IXma2Encoder* GetXma2Encoder() { return g_xma2Encoder; }
void SetXma2Encoder(IXma2Encoder* encoder) { g_xma2Encoder = encoder; }

} // namespace Zint::ConsoleKit
