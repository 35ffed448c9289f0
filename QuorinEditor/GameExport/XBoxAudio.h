// Console sounds: XMA2 files (".wav" sources, through the console kit's XMA2 encoder, which only the
// console maker's kit has) and xWMA files (".ogg" sources, encoded in process from their ".ncf"
// companion). Both are big-endian RIFF files: every u16 and u32 reversed, the four-letter tags too, so
// the files begin with "FFIR"; sample data is copied unchanged. Every file is written through a
// temporary name, so a failed conversion leaves no partial output and keeps an old file.
#pragma once

#include "Platform/consolekit/Xma2Encoder.h"

#include <cstddef>
#include <cstdint>

namespace Zint {

// The 52-byte format record with its channel mask rebuilt (bit i for every channel below the count),
// then the file. False when the reported format size is below 52 or the file cannot be written.
bool WriteXma2File(const char* destination, const uint8_t* data, size_t dataSize, ConsoleKit::Xma2Format& format,
                   uint32_t formatSize);

// `source` and `destination` are relative to the PC game folder (or absolute).
bool EncodeWaveToXma2(const char* gameFolder, const char* source, const char* destination);

// Reads the source's ".ncf" companion (a RIFF WAVE file of 16-bit PCM, mono or stereo; the ".ogg" itself
// is not read), encodes it as WMA 2 at 96,000 bit/s, writes the PC-order xWMA file beside the
// destination (".xwma" appended), repacks it into the destination and removes it.
bool EncodeOggToXwma(const char* gameFolder, const char* source, const char* destination);

// The PC-order xWMA file (RIFF "XWMA", "fmt " of 18 bytes, "dpds", "data") into the console's order.
// False, without a message, for a malformed input.
bool RepackXwmaFile(const char* input, const char* output);

} // namespace Zint
