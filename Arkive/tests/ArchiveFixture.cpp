/*
 * Builds complete archive images in memory and supplies the node list that serves as standard test
 * input. BuildArchive makes two passes: the first packs and enciphers the file contents and notes
 * in the caller's nodes where they land, the second turns those positions into node records.
 * EncipherSpan and LowerKey compute the parts that depend on the seed and on the path. A test
 * takes StandardNodes or its own list, passes it to BuildArchive, then writes or patches the
 * returned bytes.
 */
#include "Arkive/tests/ArchiveFixture.h"

#include <gcrypt.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Zint::ArkiveTest {

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void PutU16(std::string& out, uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

uint32_t GetU32(const std::string& s, size_t at)
{
    // Starts at the highest byte, s[at + 3], and shifts down to s[at]. The uint8_t cast keeps a
    // byte such as 0xC5 from being sign-extended over the bits already gathered.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

uint16_t GetU16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

uint32_t LowerKey(const std::string& path)
{
    // Separators stay as they are, so "Data/x" and "Data\x" get different keys.
    std::string lower = path;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(lower.data()), uInt(lower.size())));
}

std::string EncipherSpan(const std::string& bytes, uint32_t seed)
{
    char key[16];
    // %x drops leading zeros, so 0x1234 gives the four-byte key "1234". Eight digits and the NUL
    // are the most the buffer must hold.
    std::snprintf(key, sizeof key, "%x", seed);
    gcry_cipher_hd_t h;
    if (gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) ||
        gcry_cipher_setkey(h, key, std::strlen(key)))
        throw std::runtime_error("libgcrypt Blowfish unavailable");
    // The archive reads each half as a little-endian word; Blowfish as specified is big-endian.
    std::string swapped = bytes;
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 3]), std::swap(swapped[i + 1], swapped[i + 2]);
    gcry_cipher_encrypt(h, swapped.data(), swapped.size(), nullptr, 0);
    gcry_cipher_close(h);
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 3]), std::swap(swapped[i + 1], swapped[i + 2]);
    return swapped;
}

std::string BuildArchive(std::vector<FixtureNode>& nodes, uint32_t seed, const std::string& desc, int64_t count)
{
    std::string data;
    for (FixtureNode& n : nodes) {
        if (n.dirId >= 0)
            continue;
        std::string stored = n.contents;
        if (n.level != 0) {
            uLongf len = compressBound(uLong(n.contents.size()));
            stored.resize(len);
            compress2(reinterpret_cast<Bytef*>(stored.data()), &len,
                      reinterpret_cast<const Bytef*>(n.contents.data()), uLong(n.contents.size()), n.level);
            stored.resize(len);
            if (n.encipher) {
                // Halves 1024 down to the largest power of two that fits: 600 packed bytes give a
                // span of 512 and the other 88 stay plain.
                size_t span = 1024;
                while (span > stored.size())
                    span >>= 1;
                stored.replace(0, span, EncipherSpan(stored.substr(0, span), seed));
            }
        }
        // Offsets count from the start of the archive: the first file sits at 276, and after 15
        // stored bytes the next one at 291.
        n.offset = uint32_t(276 + data.size());
        n.storedSize = uint32_t(stored.size());
        data += stored;
    }
    std::string table;
    for (const FixtureNode& n : nodes) {
        const bool dir = n.dirId >= 0;
        PutU32(table, dir ? 0 : n.offset);
        PutU32(table, dir ? 0 : n.storedSize);
        PutU32(table, dir ? 0 : uint32_t(n.contents.size()));
        PutU32(table, uint32_t(n.parent));
        PutU32(table, uint32_t(n.dirId));
        PutU16(table, uint16_t(dir ? 1 : (2 | (n.encipher ? 8 : 0))));
        PutU16(table, uint16_t(dir ? 255 : n.level));
        PutU32(table, uint32_t(n.name.size() + 1));
        PutU32(table, LowerKey(n.path));
        table += n.name;
        table += '\0';
    }
    std::string out = "VFSR";
    PutU32(out, 2);
    PutU32(out, 276);
    std::string d = desc;
    d.resize(256, '\0');
    out += d;
    PutU32(out, uint32_t(count >= 0 ? count : int64_t(nodes.size())));
    PutU32(out, seed);
    out += data;
    // Without nodes the archive ends after its 276-byte header. Otherwise the last eight bytes
    // give the unpacked and packed table sizes, so the table is found by counting back from the
    // end.
    if (!nodes.empty()) {
        uLongf len = compressBound(uLong(table.size()));
        std::string packed(len, '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(table.data()),
                 uLong(table.size()));
        packed.resize(len);
        out += packed;
        PutU32(out, uint32_t(table.size()));
        PutU32(out, uint32_t(packed.size()));
    }
    return out;
}

std::vector<FixtureNode> StandardNodes()
{
    std::vector<FixtureNode> nodes(4);
    nodes[0].name = nodes[0].path = "readme.txt";
    nodes[0].contents = "Hello, archive!";
    nodes[1].name = nodes[1].path = "Data";
    nodes[1].dirId = 0;
    nodes[2].name = "packed.bin";
    nodes[2].path = "Data\\packed.bin";
    // A parent is named by directory id, not by index: "Data" is nodes[1] but has id 0.
    nodes[2].parent = 0;
    nodes[2].level = 9;
    for (int i = 0; i < 3000; ++i)
        nodes[2].contents += char('a' + (i * 7) % 13);
    nodes[3].name = "Secret.BIN";
    nodes[3].path = "Data\\Secret.BIN";
    nodes[3].parent = 0;
    nodes[3].level = 6;
    nodes[3].encipher = true;
    for (int i = 0; i < 2000; ++i)
        nodes[3].contents += char(' ' + (i * 31 + i / 7) % 90);
    return nodes;
}

} // namespace Zint::ArkiveTest
