// The legacy level import. The file is read into memory and walked with readers that never pass the
// bytes present: a chunk or record that runs past its end is reported and ends its walk.
#include "World/LegacyImport.h"

#include "World/ObjectClass.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "MeshSystem/RecordIO.h"
#include "MeshSystem/ZmfOccluder.h"
#include "Platform/win32/HostFile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Zint {

namespace {

// Four id bytes and the u32 size; the stored size counts the payload alone, not these eight bytes.
constexpr size_t kChunkHeader = 8;

// Compares in file order, so `id` must have four readable bytes; the same id logged as a number
// shows them little-endian.
bool IsId(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// A sized chunk {id, u32 size, payload} at the reader's position; false at the end of the bytes or
// when the header or the payload is cut off (reported).
struct Chunk {
    const uint8_t* id = nullptr;
    uint32_t idValue = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

// On success `pos` stands at the next header, so callers just loop until false. With 20 bytes and
// a first payload of 12, `pos` goes from 0 to 8 to 20, and the next call ends quietly; a payload
// size of 13 would be reported instead.
bool NextChunk(const uint8_t* data, size_t size, size_t& pos, Chunk& out)
{
    if (pos >= size)
        return false;
    if (size - pos < kChunkHeader) {
        LogPrint("WARNING: ZLF chunk header cut off at offset %zu", pos);
        return false;
    }
    out.id = data + pos;
    out.idValue = ReadLE32(data + pos);
    const uint32_t payloadSize = ReadLE32(data + pos + 4);
    pos += kChunkHeader;
    // Compared with what is left rather than as pos + payloadSize, since that sum could wrap where
    // size_t has 32 bits.
    if (payloadSize > size - pos) {
        LogPrint("WARNING: ZLF chunk <0x%X> runs past the end of its data", out.idValue);
        return false;
    }
    out.payload = data + pos;
    out.size = payloadSize;
    pos += payloadSize;
    return true;
}

// A length-prefixed name of at most ImportZLF::kMaxNameBytes bytes, NUL included; a longer one is
// skipped and refused.
bool ReadName(RecordReader& in, char (&out)[ImportZLF::kMaxNameBytes + 1], bool& fits, const char* check)
{
    uint32_t length = 0;
    // The length is checked against the bytes present before anything is allocated or copied, so a
    // huge length fails here and the skip buffer below never outgrows the data.
    if (!in.U32(length) || !in.Has(length))
        return false;
    // An overlong name still returns true with `fits` false: the reader has moved past it, so the
    // caller can finish the record and drop just that one. A length of exactly 128 fits, its
    // terminator going into the last of the 129 elements.
    fits = ZINT_CHECK_TEXT(length <= ImportZLF::kMaxNameBytes, check);
    out[0] = 0;
    if (!fits) {
        std::vector<uint8_t> skip(length);
        return in.Bytes(skip.data(), length);
    }
    if (!in.Bytes(out, length))
        return false;
    out[length] = 0;   // terminated whether or not the stored bytes end with their NUL
    return true;
}

// All or nothing: the whole distance is checked first, so the reads in the loop stay within the
// data. Skipping 100 bytes takes a step of 64 and one of 36.
bool Skip(RecordReader& in, size_t bytes)
{
    if (!in.Has(bytes))
        return false;
    uint8_t scratch[64];
    while (bytes > 0) {
        const size_t step = bytes < sizeof scratch ? bytes : sizeof scratch;
        in.Bytes(scratch, step);
        bytes -= step;
    }
    return true;
}

} // namespace

bool ImportZLF::Import(const char* path, int flag)
{
    (void)flag;
    FILE* file = path ? HostOpen(path, "rb") : nullptr;
    if (!file) {
        SetErrorText("Failed to open");
        return false;
    }
    std::vector<uint8_t> bytes;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = ok && length >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(length));
        // An empty file counts as read here; ImportBytes then refuses it for its missing magic, so
        // the user sees the format error and not the open error.
        ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    if (!ok) {
        SetErrorText("Failed to open");
        return false;
    }
    return ImportBytes(bytes.data(), bytes.size(), g_WorldSg);
}

// Only the header decides the result. Once magic and version match, the import returns true, and
// trouble inside a chunk is only logged, so the chunks after it still get their turn.
bool ImportZLF::ImportBytes(const uint8_t* data, size_t size, World* world)
{
    RecordReader in(data, size);
    uint8_t magic[4] = {};
    uint32_t ignored = 0, version = 0;
    if (!in.Bytes(magic, 4) || !IsId(magic, "ZLEF") || !in.U32(ignored)) {
        SetErrorText("Unknown file format");
        return false;
    }
    if (!in.U32(version) || version != kFileVersion) {
        SetErrorText("Unsupported file version");
        return false;
    }
    // The chunk walk keeps its own offset, starting where the header reader stopped; `in` is not
    // used after this.
    size_t pos = in.Position();
    Chunk chunk;
    while (NextChunk(data, size, pos, chunk)) {
        if (IsId(chunk.id, "WOBJ"))
            ReadObjectsChunk(chunk.payload, chunk.size, world);
        else if (IsId(chunk.id, "OCLR"))
            ReadOccluders(chunk.payload, chunk.size, world);
        else
            LogPrint("WARNING: Unsupported ZLF chunk <0x%X>", chunk.idValue);
    }
    return true;
}

void ImportZLF::ReadObjectsChunk(const uint8_t* data, size_t size, World* world)
{
    RecordReader in(data, size);
    uint32_t version = 0;
    // Another version drops this chunk alone; the caller goes on with the next one in the file.
    if (!in.U32(version) || version != kObjectsChunkVersion) {
        LogPrint("WARNING: Unsupported Chunk('WOBJ') version");
        return;
    }
    size_t pos = in.Position();
    Chunk sub;
    while (NextChunk(data, size, pos, sub)) {
        if (IsId(sub.id, "OBJS"))
            ReadObjects(sub.payload, sub.size, world);
        else
            LogPrint("WARNING: Unrecognized ZLF brush chunk 0x%X", sub.idValue);
    }
}

void ImportZLF::ReadObjects(const uint8_t* data, size_t size, World* world)
{
    RecordReader in(data, size);
    uint32_t version = 0, count = 0;
    if (!in.U32(version) || version != kObjectsVersion) {
        LogPrint("WARNING: Unsupported ZLF 'OBJS' chunk version");
        return;
    }
    if (!in.U32(count) || count == 0 || !world)
        return;
    // Each record takes bytes, so the loop ends with the chunk whatever the count says.
    for (uint32_t i = 0; i < count; ++i) {
        Vector3 position, scale;
        Quaternion rotation;
        uint32_t skin = 0, pairs = 0;
        char name[kMaxNameBytes + 1], folder[kMaxNameBytes + 1];
        bool nameFits = true, folderFits = true;
        // The chain reads the fields in their stored order and stops at the first that is cut off.
        // Skipped fields must still be stepped over exactly, or each later record would be read
        // from the wrong place. HasArray comes before the multiplication by 8, so the product
        // describes bytes that are really there.
        const bool read = Skip(in, 4) && in.Vec3(position) && in.Vec3(scale) && in.F32(rotation.x) &&
                          in.F32(rotation.y) && in.F32(rotation.z) && in.F32(rotation.w) && Skip(in, 4) &&
                          ReadName(in, name, nameFits, "id <= 128") && ReadName(in, folder, folderFits, "folder <= 128") &&
                          in.U32(skin) && Skip(in, 4) && in.U32(pairs) && in.HasArray(pairs, 8) &&
                          Skip(in, size_t(pairs) * 8) && Skip(in, 4 + 24 + 8);
        // Records have no stored size, so there is no way to find the next one after a failed
        // read. Brushes made from earlier records stay in the world.
        if (!read) {
            LogPrint("WARNING: ZLF 'OBJS' record %u is cut off", i);
            return;
        }
        // The record has been read to its end by now, so passing over it leaves the reader at the
        // next one.
        if (!nameFits || !folderFits)
            continue;
        // Folder and name are joined as stored, with no separator put between them.
        std::string modelPath = folder[0] ? std::string(folder) + name : std::string(name);
        ObjectClass* brush = world->CreateBrush(modelPath.c_str(), position, scale, rotation, int(skin));
        if (!brush)
            continue;
        // The object name is the model name up to its first dot: "wall.zmf" and "wall.01.zmf" both
        // give "wall", and a name without a dot is taken whole. MakeUniqueName then settles such
        // duplicates.
        String brushName(std::string(name, std::strcspn(name, ".")).c_str());
        ObjectClass::MakeUniqueName(brushName);
        ObjectClass::EnableNameRegistration(true);
        brush->SetName(brushName.GetText());
    }
}

void ImportZLF::ReadOccluders(const uint8_t* data, size_t size, World* world)
{
    RecordReader in(data, size);
    uint32_t version = 0, count = 0;
    if (!in.U32(version) || version != kOccludersVersion) {
        LogPrint("WARNING: Unsupported occluder chunk version 0x%X", version);
        return;
    }
    if (!in.U32(count) || !world)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        // The object is made before its record is read, because the shape reads itself straight
        // into it. Until the world takes it, the unique_ptr deletes it on every way out.
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_OCCLUDER);
        auto* occluder = object ? dynamic_cast<IImportedOccluder*>(object.get()) : nullptr;
        Vector3 first, second;
        // A null `occluder`, from a failed creation or a kind without the interface, ends the walk
        // as a cut-off record does: without the shape's reader the length of the record is
        // unknown.
        if (!occluder || !occluder->GetOccluderShape().Read(in, false, false, false) || !in.Vec3(first) ||
            !in.Vec3(second)) {
            LogPrint("WARNING: Failed to import occluder %d", int(i));
            return;
        }
        // The two stored vectors change places: first (1,2,3) and second (4,5,6) become
        // {4,5,6,1,2,3}.
        const float bounds[6] = {second.x, second.y, second.z, first.x, first.y, first.z};
        occluder->SetBoundValues(bounds);
        String name("Occluder01");
        ObjectClass::MakeUniqueName(name);
        object->SetName(name.GetText());
        occluder->ResetTransform();
        // Ownership passes only when the attach succeeds; without the release the object would be
        // deleted while the world still holds it.
        if (world->AttachObject(object.get()))
            object.release();
    }
}

} // namespace Zint
