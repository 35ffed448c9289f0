/*
 * Splits a QNWD file held in memory into chunks, decodes some of their payloads and sums them up
 * as text. A Cursor does the reading: it applies the byte order, checks bounds and stays failed
 * after its first failed read. ReadFile runs first and fills a File, whose chunks and byte order
 * the list check and Describe then use. Chunk payloads are views into the caller's bytes, so that
 * buffer must outlive the File. ReadTrace works apart from this and walks a side file and its data
 * in step, to check that one describes the other completely.
 */
#include "QwdReader.h"

#include "Kernel/BufferedExporter.h"
#include "Kernel/Script.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Zint::Qwd {

namespace {

constexpr uint32_t kMagic = 0x514E5744;   // QNWD
constexpr uint32_t kVersion = 0x100;

// The result is cut at 255 characters, so a long name in a message or a summary line can be
// shortened.
std::string Format(const char* format, auto... args)
{
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

// Builds the number byte by byte, so neither the machine's byte order nor the alignment of p
// matters.
uint32_t LittleU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool ReadBox(Cursor& in, float (&box)[6])
{
    for (float& v : box)
        if (!in.F32(v))
            return false;
    return true;
}

} // namespace

// Copies bytes out and moves on. A read that does not fit changes neither the output nor the
// position, but clears m_Good, and from then on every read fails. Callers can therefore make
// several reads in a row and test the state once at the end.
bool Cursor::Raw(void* out, size_t size, bool swap)
{
    if (!m_Good || Left() < size) {
        m_Good = false;
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, m_Bytes.data() + m_Pos, size);
    m_Pos += size;
    if (swap)
        std::reverse(bytes, bytes + size);
    return true;
}

bool Cursor::U8(uint8_t& out) { return Raw(&out, 1, false); }
bool Cursor::U16(uint16_t& out)
{
    uint8_t b[2];
    if (!Raw(b, 2, false))
        return false;
    out = m_Order == Order::Little ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[1] | b[0] << 8);
    return true;
}
// Turns big-endian bytes round first, so that one little-endian assembly serves both orders: 00 00
// 01 00 in a big-endian file becomes 00 01 00 00 and gives 256.
bool Cursor::U32(uint32_t& out)
{
    uint8_t b[4];
    if (!Raw(b, 4, false))
        return false;
    if (m_Order == Order::Big)
        std::reverse(b, b + 4);
    out = LittleU32(b);
    return true;
}
bool Cursor::I32(int32_t& out)
{
    uint32_t u;
    if (!U32(u))
        return false;
    out = int32_t(u);
    return true;
}
// Reads the bits as an integer so that the byte order is handled in U32, then copies them
// unchanged into the float.
bool Cursor::F32(float& out)
{
    uint32_t u;
    if (!U32(u))
        return false;
    std::memcpy(&out, &u, 4);
    return true;
}
// Divides instead of multiplying, so a huge count cannot overflow. With 100 bytes left and records
// of 12, a count of 8 fits and 9 does not. A false result does not mark the cursor as failed; the
// caller has to act on it.
bool Cursor::Has(uint64_t count, uint64_t size) const { return size == 0 || count <= Left() / size; }
// The size is compared as 64 bits before it is narrowed, so a value too large for size_t is
// refused and not cut down.
bool Cursor::Skip(uint64_t size)
{
    if (!m_Good || size > Left()) {
        m_Good = false;
        return false;
    }
    m_Pos += size_t(size);
    return true;
}
// A 16-bit length comes before the text, and a length of 0 is a failure. The text ends at the
// first zero byte inside the field, or at the field's end if there is none, while the cursor moves
// past the whole field.
bool Cursor::String16(std::string& out)
{
    uint16_t length = 0;
    if (!U16(length) || length == 0 || !Has(length, 1)) {
        m_Good = false;
        return false;
    }
    const std::span<const uint8_t> text = Take(length);
    out.assign(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), length));
    return true;
}
// Like String16, but the length has 32 bits and must be a multiple of 4 other than 0. A length of
// 8 holding "abcde" and three zero bytes gives "abcde"; a length of 6 is refused.
bool Cursor::PaddedString(std::string& out)
{
    uint32_t length = 0;
    if (!U32(length) || length == 0 || length % 4 != 0 || !Has(length, 1)) {
        m_Good = false;
        return false;
    }
    const std::span<const uint8_t> text = Take(length);
    out.assign(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), length));
    return true;
}
// Returns a view of the bytes, not a copy. Skip has already moved the position, so the view begins
// size bytes back. A failure gives an empty view.
std::span<const uint8_t> Cursor::Take(size_t size)
{
    if (!Skip(size))
        return {};
    return m_Bytes.subspan(m_Pos - size, size);
}

// Cuts the file into chunks without decoding them. The caller must know the byte order; with the
// wrong one the magic does not match. On failure error is set, and out keeps what was read up to
// that point.
bool ReadFile(std::span<const uint8_t> bytes, Order order, File& out, std::string& error)
{
    out = File();
    out.order = order;
    Cursor in(bytes, order);
    if (!in.U32(out.magic) || !in.U32(out.version)) {
        error = "the file is shorter than its header";
        return false;
    }
    if (out.magic != kMagic) {
        error = Format("wrong magic 0x%08X", unsigned(out.magic));
        return false;
    }
    if (out.version != kVersion) {
        error = Format("unknown version 0x%X", unsigned(out.version));
        return false;
    }
    while (in.Left() > 0) {
        Chunk chunk;
        chunk.offset = in.Position();
        uint32_t size = 0;
        if (!in.U32(chunk.id) || !in.U32(size)) {
            error = Format("a chunk head is cut at %zu", chunk.offset);
            return false;
        }
        // Checked before Take so that the message can name the chunk, its size and what is left.
        if (size > in.Left()) {
            error = Format("chunk %s at %zu holds %u bytes, %zu are left", ChunkName(chunk.id).c_str(), chunk.offset,
                           unsigned(size), in.Left());
            return false;
        }
        chunk.payload = in.Take(size);
        out.chunks.push_back(chunk);
    }
    return true;
}

// Returns the first match if an id occurs more than once, or null. The pointer refers into
// file.chunks and is good only while that vector is unchanged.
const Chunk* FindChunk(const File& file, uint32_t id)
{
    for (const Chunk& c : file.chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

// One byte outside printable ASCII turns the whole id into hexadecimal, so an odd id is shown
// exactly and not with placeholders.
std::string ChunkName(uint32_t id)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((id >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E)
            return Format("0x%08X", unsigned(id));
        name += c;
    }
    return name;
}

// The ids whose payload is taken to begin with a count and a version, as ReadListHead reads them.
bool IsObjectList(uint32_t id)
{
    for (uint32_t list : {Id("VISA"), Id("PRTL"), Id("BRSH"), Id("OCCL"), Id("ENTY"), Id("TRGR"), Id("SNDS"),
                          Id("TAGP"), Id("GHLP"), Id("SWAL"), Id("PTCL"), Id("FLAR"), Id("LITS"), Id("PRJL"), Id("ENVS")})
        if (id == list)
            return true;
    return false;
}

// Besides reading the head, this refuses a negative count and one that could not fit even if every
// record had the smallest size. It is a lower bound only; the records are not read.
bool ReadListHead(const Chunk& chunk, Order order, ListHead& out)
{
    Cursor in(chunk.payload, order);
    return in.I32(out.count) && in.U32(out.version) && out.count >= 0 && in.Has(uint64_t(out.count), kSmallestListRecord);
}

bool CheckListHeads(const File& file, std::string& error)
{
    for (const Chunk& chunk : file.chunks) {
        ListHead head;
        if (IsObjectList(chunk.id) && !ReadListHead(chunk, file.order, head)) {
            error = Format("the list %s at %zu: its head does not read or its count does not fit in its %zu bytes",
                           ChunkName(chunk.id).c_str(), chunk.offset, chunk.payload.size());
            return false;
        }
    }
    return true;
}

bool ReadLightmapPages(const Chunk& chunk, Order order, LightmapPages& out)
{
    Cursor in(chunk.payload, order);
    return in.U32(out.version) && in.PaddedString(out.folder) && in.U32(out.pages) && in.U32(out.lightBound);
}

// Reads the points and then the records that refer to them. A named record has 44 bytes, a 32-byte
// name and three words; an unnamed one has 8, two words, and leaves name and closed at their
// defaults. The payload must be used up exactly.
bool ReadPaths(const Chunk& chunk, Order order, bool named, Paths& out)
{
    out = Paths();
    Cursor in(chunk.payload, order);
    int32_t points = 0, count = 0;
    if (!in.I32(points) || points < 0 || !in.Has(uint64_t(points), 12))
        return false;
    // Has has confirmed 12 bytes per point, so the allocation is bounded by the payload and the
    // float reads below cannot run short.
    out.points.resize(size_t(points) * 3);
    for (float& v : out.points)
        in.F32(v);
    if (!in.I32(count) || count < 0 || !in.Has(uint64_t(count), named ? 44 : 8))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        Path p;
        if (named) {
            const std::span<const uint8_t> name = in.Take(32);
            p.name.assign(reinterpret_cast<const char*>(name.data()), strnlen(reinterpret_cast<const char*>(name.data()), 32));
        }
        in.U32(p.firstPoint);
        in.U32(p.numPoints);
        if (named)
            in.U32(p.closed);
        // Added as 64 bits: a first point of 0xFFFFFFFF with 2 points would wrap to 1 in 32 bits
        // and look valid.
        if (uint64_t(p.firstPoint) + p.numPoints > uint64_t(points))
            return false;
        out.paths.push_back(p);
    }
    return in.Good() && in.Left() == 0;
}

// Keeps the version, the box and four counts, and steps over the records. Obstacles take 80 bytes
// each, vision blockers 40 and hide boxes 28. Each count is checked before its records are
// skipped, and the last group must end the payload exactly.
bool ReadAIHelpers(const Chunk& chunk, Order order, AIHelpers& out)
{
    Cursor in(chunk.payload, order);
    uint32_t zero = 0;
    if (!in.U32(out.version) || !in.U32(zero) || !ReadBox(in, out.quadBox))
        return false;
    if (!in.I32(out.obstacles) || out.obstacles < 0 || !in.Has(uint64_t(out.obstacles), 4 + 12 + 64) ||
        !in.Skip(uint64_t(out.obstacles) * 80))
        return false;
    if (!in.I32(out.visionBlockers) || out.visionBlockers < 0 || !in.Has(uint64_t(out.visionBlockers), 40) ||
        !in.Skip(uint64_t(out.visionBlockers) * 40))
        return false;
    // A sound fader varies in length, so 27 is only its minimum: 24 fixed bytes, a 16-bit length
    // and at least one character. The records must be walked one at a time to find where the hide
    // boxes start.
    if (!in.I32(out.soundFaders) || out.soundFaders < 0 || !in.Has(uint64_t(out.soundFaders), 27))
        return false;
    for (int32_t i = 0; i < out.soundFaders; ++i) {
        std::string text;
        if (!in.Skip(24) || !in.String16(text))
            return false;
    }
    return in.I32(out.hideBoxes) && out.hideBoxes >= 0 && in.Has(uint64_t(out.hideBoxes), 28) &&
           in.Skip(uint64_t(out.hideBoxes) * 28) && in.Left() == 0;
}

// A water record has 36 bytes: a word of flags, six floats for the box, then density and
// viscosity. Has covers them all in advance, so the reads in the loop need no checks. Bytes after
// the path index count are not examined, unlike in ReadPaths.
bool ReadPhysics(const Chunk& chunk, Order order, Physics& out)
{
    out = Physics();
    Cursor in(chunk.payload, order);
    uint32_t zero = 0, count = 0;
    if (!in.U32(out.version) || !in.U32(zero) || !in.U32(count) || !in.Has(count, 36))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        Water w;
        in.U32(w.flags);
        ReadBox(in, w.box);
        in.F32(w.density);
        in.F32(w.viscosity);
        out.water.push_back(w);
    }
    return in.I32(out.pathIndices) && out.pathIndices >= 0;
}

// Walks the side file code by code at m and moves d through the data by what each code describes.
// It succeeds only if both end together. Numbers in the side file and the chunk marks in the data
// are read as little-endian.
bool ReadTrace(std::span<const uint8_t> meta, std::span<const uint8_t> data, Trace& out, std::string& error)
{
    out = Trace();
    if (meta.size() < 8 || LittleU32(meta.data()) != kTraceMagic || LittleU32(meta.data() + 4) != kTraceVersion) {
        error = "the side file has no trace header";
        return false;
    }
    size_t m = 8, d = 0;
    // Only checks that the bytes are there; the caller moves m and d afterwards. Neither may pass
    // the end of its buffer, or these subtractions would wrap.
    const auto need = [&](size_t metaBytes, uint64_t dataBytes) {
        if (meta.size() - m < metaBytes) {
            error = Format("the side file is cut at %zu", m);
            return false;
        }
        if (dataBytes > data.size() - d) {
            error = Format("the side file describes %llu bytes at %zu, %zu are left", (unsigned long long)dataBytes, d,
                           data.size() - d);
            return false;
        }
        return true;
    };
    while (m < meta.size()) {
        const char code = char(meta[m++]);
        ++out.items;
        // A size other than 0 marks a plain value: the code stands alone in the side file and
        // covers that many data bytes. A size of 0 leaves the code to the branches below.
        if (const size_t size = TraceCodeSize(code)) {
            if (!need(0, size))
                return false;
            d += size;
        } else if (code == '!') {
            if (!need(4, 0))
                return false;
            m += 4;
        } else if (code == '?') {
            if (!need(4, 4))
                return false;
            const uint32_t id = LittleU32(meta.data() + m);
            if (LittleU32(data.data() + d) != id) {
                error = Format("the chunk mark %s at %zu does not match the data", ChunkName(id).c_str(), d);
                return false;
            }
            out.chunkIds.push_back(id);
            // Only m moves. The id was compared but not consumed in the data, so a later code has
            // to cover those four bytes, or the count at the end does not come out.
            m += 4;
        } else if (code == '$' && m < meta.size() && meta[m] == 'f') {
            ++m;
            if (!need(8, 0))
                return false;
            // The first of the two words is the number of data bytes, and the second is passed
            // over. The data can be checked only now, once that size is known, hence the second
            // call to need.
            const uint32_t size = LittleU32(meta.data() + m);
            m += 8;
            if (!need(0, size))
                return false;
            d += size;
        } else if (code == '$' && m < meta.size() && meta[m] == 's') {
            ++m;
            Script tree;
            size_t used = 0;
            // The side file gives no length for a tree; the reader reports how many bytes it used,
            // and d moves by that. A tree that used none is treated as unreadable.
            if (!tree.ReadBytes(data.data() + d, data.size() - d, false, &used) || used == 0) {
                error = Format("the script tree at %zu does not read", d);
                return false;
            }
            d += used;
        } else {
            // m is already past the code, so m - 1 is its position.
            error = Format("unknown code 0x%02X at %zu", unsigned(uint8_t(code)), m - 1);
            return false;
        }
    }
    if (d != data.size()) {
        error = Format("the side file describes %zu of %zu bytes", d, data.size());
        return false;
    }
    return true;
}

// Gives each chunk a heading line and adds details where a reader succeeds. The reader is part of
// the branch condition, so a payload that does not read keeps just its heading; only object lists
// say so in words. The results are declared anew for each chunk, so nothing carries over from the
// one before.
std::string Describe(const File& file)
{
    std::string text = Format("QNWD version 0x%X, %zu chunks\n", unsigned(file.version), file.chunks.size());
    for (const Chunk& chunk : file.chunks) {
        text += Format("%s at %zu, %zu bytes\n", ChunkName(chunk.id).c_str(), chunk.offset, chunk.payload.size());
        ListHead head;
        LightmapPages pages;
        Paths paths;
        AIHelpers ai;
        Physics physics;
        if (IsObjectList(chunk.id)) {
            if (ReadListHead(chunk, file.order, head))
                text += Format("    records: %d, version 0x%X\n", int(head.count), unsigned(head.version));
            else
                text += "    the list head does not read\n";
        } else if (chunk.id == Id("LTPS") && ReadLightmapPages(chunk, file.order, pages)) {
            text += Format("    version 0x%X, folder \"%s\", pages %u, light-bound %u\n", unsigned(pages.version),
                           pages.folder.c_str(), unsigned(pages.pages), unsigned(pages.lightBound));
        } else if ((chunk.id == Id("PATH") || chunk.id == Id("AREA")) &&
                   ReadPaths(chunk, file.order, chunk.id == Id("PATH"), paths)) {
            // The coordinates lie in one flat array, three floats to a point. Records of an AREA
            // chunk are read without names and so print an empty one.
            text += Format("    points: %zu, records: %zu\n", paths.points.size() / 3, paths.paths.size());
            for (const Path& p : paths.paths)
                text += Format("    \"%s\" first %u, points %u, closed %u\n", p.name.c_str(), unsigned(p.firstPoint),
                               unsigned(p.numPoints), unsigned(p.closed));
        } else if (chunk.id == Id("AI  ") && ReadAIHelpers(chunk, file.order, ai)) {
            text += Format("    version 0x%X, quadtree box (%g %g %g) (%g %g %g)\n", unsigned(ai.version), ai.quadBox[0],
                           ai.quadBox[1], ai.quadBox[2], ai.quadBox[3], ai.quadBox[4], ai.quadBox[5]);
            text += Format("    obstacles %d, vision blockers %d, sound faders %d, hide boxes %d\n", int(ai.obstacles),
                           int(ai.visionBlockers), int(ai.soundFaders), int(ai.hideBoxes));
        } else if (chunk.id == Id("PHSC") && ReadPhysics(chunk, file.order, physics)) {
            text += Format("    version 0x%X, water volumes %zu, path indices %d\n", unsigned(physics.version),
                           physics.water.size(), int(physics.pathIndices));
            for (const Water& w : physics.water)
                text += Format("    water flags %u, density %g, viscosity %g\n", unsigned(w.flags), w.density, w.viscosity);
        } else if (chunk.id == Id("PROP") && file.order == Order::Little) {
            // Reached only for little-endian files; in a big-endian one this chunk shows just its
            // heading.
            Script tree;
            size_t used = 0;
            if (tree.ReadBytes(chunk.payload.data(), chunk.payload.size(), false, &used)) {
                text += "    blocks:";
                for (const auto& block : tree.Blocks())
                    text += " " + block->GetName();
                text += "\n";
            }
        }
    }
    return text;
}

} // namespace Zint::Qwd
