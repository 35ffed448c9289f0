// Fuzz targets run silent: the current output device writes nowhere and message boxes answer OK
// unseen, so that the reports refused inputs raise cost nothing and print nothing.
#pragma once

namespace Zint::Fuzz {

// Installs the quiet device and the silent message box handler. Call it at the start of every input:
// code under test may make another device current.
void KeepQuiet();

} // namespace Zint::Fuzz
