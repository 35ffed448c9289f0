// Object set files (.qbj) and object layer files (.lyr).
#include "World/WorldFileIO.h"

#include "World/FileStore.h"
#include "World/ObjectRef.h"

#include "Kernel/ReadChecks.h"
#include "Kernel/Report.h"
#include "Platform/win32/SafeSave.h"

#include <cstdarg>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace Zint {

namespace {

// Writes the body into a scratch file, then the bytes through a safe save.
bool SaveFileThroughScratch(const char* path, const std::function<bool(FILE*)>& body)
{
    // Drops the error of an earlier save, so that what LastSaveError gives afterwards belongs to
    // this one.
    ClearSaveError();
    if (!path || !*path) {
        SetSaveErrorFromErrno(ENOENT);
        return false;
    }
    // The body writes to a temporary file first, so a body that fails halfway leaves the file at
    // `path` untouched; only the last line of this function goes near the target.
    FILE* scratch = std::tmpfile();
    if (!scratch) {
        SetSaveErrorFromErrno();
        return false;
    }
    std::vector<uint8_t> bytes;
    // The flush brings out write errors still waiting in the stream's buffer, before the length is
    // taken.
    bool ok = body(scratch) && std::fflush(scratch) == 0;
    // The body only appends, so the position after it is the length: three floats from
    // WritePositionFile give 12. -1 marks a failure here and in ftell alike.
    const long length = ok ? std::ftell(scratch) : -1;
    // C requires a seek or flush between writing and reading the same stream, and the read has to
    // begin at byte 0.
    ok = ok && length >= 0 && std::fseek(scratch, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(length));
        ok = ReadBytes(scratch, bytes.data(), bytes.size());
    }
    // Must come before fclose, which may change errno. A body can return false without setting
    // errno; EIO then takes its place so that a reason is still recorded.
    if (!ok)
        SetSaveErrorFromErrno(errno ? errno : EIO);
    std::fclose(scratch);
    return ok && SafeSaveBytes(path, bytes.data(), bytes.size());
}

// Finds the length by seeking to the end, then reads everything in one call. Returns false for a
// null path, a file that does not open, a failed seek or a short read. After a short read `bytes`
// already has its full size, so callers may use it only when the result is true.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = ok && length >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(length));
        ok = ReadBytes(file, bytes.data(), bytes.size());
    }
    std::fclose(file);
    return ok;
}

// Layer files carry kind values for entities, sounds, tag points and lights; version 257 also for
// triggers and effects.
bool LayerHasKindPrefix(uint32_t classId, uint32_t version)
{
    // Saving and loading must give the same answer for a class and version. Nothing in the file
    // marks whether the kind value is there, so a disagreement would shift everything read after
    // the class ID by four bytes.
    if (version >= kLayerFileKindsVersion)
        return HasKindPrefix(classId);
    return classId == OBJ_CLASSID_ENTITY || classId == OBJ_CLASSID_SOUND || classId == OBJ_CLASSID_TAGPOINT ||
           classId == OBJ_CLASSID_LIGHT;
}

std::string FormatObjectSetProblem(const char* format, ...)
{
    // vsnprintf cuts the message at 511 characters plus the NUL, so a very long path shortens the
    // text instead of overrunning the buffer.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Reads the objects of an object set or layer file. Stops at the first object that cannot be made or
// read: the file holds no record sizes, so what follows could not be placed. Returns how many objects
// were added; `problem` names the record that stopped the read, or stays empty.
size_t ReadObjectEntries(World& world, MemoryFile& in, const std::function<bool(uint32_t)>& withKind,
                         std::string& problem)
{
    // The callers have already checked that the stream exists and have read their own headers, so
    // it stands on the object count.
    FILE* file = in.Get();
    uint32_t count = 0;
    if (!ReadU32(file, count)) {
        problem = "The file ends before its object count";
        return 0;
    }
    // Attached objects are remembered here because their OnLevelLoaded has to wait until the loop
    // is over.
    std::vector<ObjectClass*> loaded;
    uint32_t i = 0;
    // A count larger than the data ends the loop through AtEnd. With a count of 10 and data for 4
    // objects, `i` stops at 4 and the check after the loop reports "after object 4 of 10".
    for (; i < count && !in.AtEnd(); ++i) {
        int32_t classId = 0;
        uint32_t kind = 0;
        const bool headRead = ReadI32(file, classId);
        const bool prefixed = headRead && withKind(uint32_t(classId));
        if (!headRead || (prefixed && !ReadU32(file, kind))) {
            problem = FormatObjectSetProblem("The file ends inside object %u of %u", i + 1, count);
            break;
        }
        // Until AttachLoaded takes it, the object belongs to this pointer, so one that fails to
        // read is destroyed here and does not reach the world.
        std::unique_ptr<ObjectClass> object =
            prefixed ? CreateObject(uint32_t(classId), kind) : CreateObject(uint32_t(classId));
        if (!object) {
            LogPrint("WARNING: Failed to create object, classID(%d)", classId);
            problem = FormatObjectSetProblem(
                "Object %u of %u (%s, classID %d) cannot be made; it and the objects after it are not loaded", i + 1,
                count, GetObjectClassName(uint32_t(classId)), classId);
            break;
        }
        if (!object->Serialize(file, false)) {
            // What follows a failed record starts at an unknown place: reading on would make objects of
            // its leftover bytes.
            LogPrint("WARNING: Failed to serialzie object, classID(%d)", classId);
            problem = FormatObjectSetProblem(
                "Object %u of %u (%s) does not read; it and the objects after it are not loaded", i + 1, count,
                GetObjectClassName(uint32_t(classId)));
            break;
        }
        // A null result means the object was not attached. It is left out of the returned count,
        // but its record was read whole, so the loop can go on.
        if (ObjectClass* attached = WorldFileIO::AttachLoaded(world, std::move(object), true))
            loaded.push_back(attached);
    }
    // Each break above has set its own text, so an empty one with objects left over means that the
    // data ran out between two records.
    if (problem.empty() && i < count)
        problem = FormatObjectSetProblem("The file ends after object %u of %u", i, count);
    if (!problem.empty())
        LogPrint("WARNING: %s", problem.c_str());
    // Runs once all objects are attached, so one can find another that came later in the file.
    // Objects read before a failed record get the call too. References are resolved after that,
    // over the complete set.
    for (ObjectClass* object : loaded)
        object->OnLevelLoaded();
    ResolveObjectRefs();
    return loaded.size();
}

} // namespace

bool World::SaveObjects(const char* path)
{
    const int count = m_SelectionManager->GetNumSelected();
    // Returns before the save begins, so an empty selection does not replace an existing file.
    if (count <= 0)
        return false;
    const bool ok = SaveFileThroughScratch(path, [&](FILE* f) {
        bool good = WriteU32(f, kObjectSetMagic) && WriteU32(f, kLevelFileVersion) && WriteU32(f, uint32_t(count));
        for (int i = 0; good && i < count; ++i) {
            ObjectClass* object = m_SelectionManager->GetSelected(i);
            // The count is already written, so a null entry fails the whole save; skipping it
            // would leave fewer records than the header promises.
            good = object && WorldFileIO::WriteObjectEntry(f, object, HasKindPrefix(object->GetClassID()));
        }
        return good;
    });
    if (!ok)
        LogPrint("WARNING: Failed to save objects <%s>: %s", path ? path : "", LastSaveError().c_str());
    return ok;
}

bool World::LoadObjects(const char* path, std::string* problem)
{
    std::string why;
    // The lambda lets each early return end in one place, where `why` is handed over. The result
    // is true when at least one object came in or nothing went wrong: 3 of 5 objects give true
    // with a problem text, a bad first object gives false, and a set with a count of 0 gives true.
    const bool ok = [&] {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes)) {
            why = FormatObjectSetProblem("Can't read <%s>", path ? path : "");
            return false;
        }
        MemoryFile in(bytes.data(), bytes.size());
        uint32_t magic = 0, version = 0;
        if (!in.Get() || !ReadU32(in.Get(), magic) || magic != kObjectSetMagic) {
            LogPrint("WARNING: Invalid objects store identifier");
            why = FormatObjectSetProblem("<%s> is not an objects file", path);
            return false;
        }
        // `version` stays 0 if the file ends here, so the message then shows 0.
        if (!ReadU32(in.Get(), version) || version != kLevelFileVersion) {
            LogPrint("WARNING: Invalid objects store version");
            why = FormatObjectSetProblem("<%s> has an unsupported version (%u)", path, version);
            return false;
        }
        // Whatever was made before a failed record stays in the level.
        return ReadObjectEntries(*this, in, [](uint32_t classId) { return HasKindPrefix(classId); }, why) > 0 ||
               why.empty();
    }();
    // Written on success as well, which clears any text the caller's string held before.
    if (problem)
        *problem = why;
    return ok;
}

void World::CollectLayerObjects(const LayerRecord* layer, std::vector<ObjectClass*>& out) const
{
    out.clear();
    // Walks the class IDs from brush to light, both included; objects of classes outside that
    // range are not collected. Layers are compared by address, not by name.
    for (uint32_t classId = OBJ_CLASSID_BRUSH; classId <= OBJ_CLASSID_LIGHT; ++classId)
        ForEachInList(classId, [&](ObjectClass* object) {
            if (object->GetLayer() == layer)
                out.push_back(object);
        });
}

bool World::SaveLayer(const LayerRecord* layer, const char* path)
{
    if (!layer)
        return false;
    std::vector<ObjectClass*> objects;
    CollectLayerObjects(layer, objects);
    // The version goes into the header and decides the layout of each entry, so it is settled
    // before anything is written. It is raised only when an effect has a non-zero kind, since
    // entries of the lower version have no kind value for effects.
    uint32_t version = kLevelFileVersion;
    for (ObjectClass* object : objects)
        if (object->GetClassID() == OBJ_CLASSID_EFFECT && GetStoredKind(object) != 0)
            version = kLayerFileKindsVersion;
    return SaveFileThroughScratch(path, [&](FILE* f) {
        // The layer record has its own version beside that of the file; LoadLayer reads it back as
        // `recordVersion` and passes it to LayerRecord::Read.
        bool ok = WriteU32(f, kLayerFileMagic) && WriteU32(f, version) && WriteU32(f, LayerRecord::kStoreVersion) &&
                  layer->Write(f) && WriteU32(f, uint32_t(objects.size()));
        for (ObjectClass* object : objects)
            ok = ok && WorldFileIO::WriteObjectEntry(f, object, LayerHasKindPrefix(object->GetClassID(), version));
        return ok;
    });
}

LayerRecord* World::LoadLayer(const char* path, std::string* problem)
{
    std::string why;
    LayerRecord* added = [&]() -> LayerRecord* {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes)) {
            why = FormatObjectSetProblem("Can't read <%s>", path ? path : "");
            return nullptr;
        }
        MemoryFile in(bytes.data(), bytes.size());
        FILE* f = in.Get();
        uint32_t magic = 0, version = 0, recordVersion = 0;
        if (!f || !ReadU32(f, magic) || magic != kLayerFileMagic) {
            LogPrint("WARNING: Unrecognized layer file <%s>", path);
            why = FormatObjectSetProblem("<%s> is not a layer file", path);
            return nullptr;
        }
        if (!ReadU32(f, version) || (version != kLevelFileVersion && version != kLayerFileKindsVersion)) {
            LogPrint("WARNING: Unsupported layer file version");
            why = FormatObjectSetProblem("<%s> has an unsupported layer file version (%u)", path, version);
            return nullptr;
        }
        // Held here until its record has been read, so the early return below frees it.
        auto layer = std::make_unique<LayerRecord>();
        if (!ReadU32(f, recordVersion) || !layer->Read(f, recordVersion)) {
            why = FormatObjectSetProblem("The layer record of <%s> does not read", path);
            LogPrint("WARNING: %s", why.c_str());
            return nullptr;
        }
        // Taken before the move, which leaves `layer` null. The list owns the record; the caller
        // gets a plain pointer.
        LayerRecord* made = layer.get();
        m_Layers.push_back(std::move(layer));   // before the objects, so that their layer name finds it
        const size_t loaded = ReadObjectEntries(
            *this, in, [version](uint32_t classId) { return LayerHasKindPrefix(classId, version); }, why);
        // A file with a count of 0 has no problem text and keeps its empty layer; one whose first
        // object fails is dropped. If some objects came in before a failure, the layer stays,
        // because they may point to it.
        if (loaded == 0 && !why.empty()) {
            // Nothing came in: no empty layer is left behind.
            m_Layers.pop_back();
            return nullptr;
        }
        return made;
    }();
    if (problem)
        *problem = why;
    return added;
}

bool WritePositionFile(World& world, const char* path)
{
    IRenderView* view = world.GetActiveView();
    if (!view || !path || !*path)
        return false;
    const Vector3& eye = view->GetCamera()->GetPosition();
    // The file is just x, y and z as 32-bit floats, 12 bytes with no header, which is the size
    // ReadPositionFile insists on.
    return SaveFileThroughScratch(path, [&](FILE* f) { return WriteF32(f, eye.x) && WriteF32(f, eye.y) && WriteF32(f, eye.z); });
}

bool ReadPositionFile(World& world, const char* path, std::string* why)
{
    std::string reason;
    // A caller without a string gets a local one, so the lines below can write the reason without
    // testing for null.
    if (!why)
        why = &reason;
    std::vector<uint8_t> bytes;
    IRenderView* view = world.GetActiveView();
    if (!view) {
        *why = "no view";
        return false;
    }
    // Some failures of ReadWholeFile, such as a null path, set no errno; without the reset the
    // message could describe an older error.
    errno = 0;
    if (!ReadWholeFile(path, bytes)) {
        *why = std::string(kPositionNotOpened) + (errno ? std::strerror(errno) : "unreadable");
        return false;
    }
    // There is no identifier to test, so the exact length is the one check of the format.
    if (bytes.size() != 12) {
        *why = "the file holds " + std::to_string(bytes.size()) + " bytes, a position is 12";
        return false;
    }
    MemoryFile in(bytes.data(), bytes.size());
    Vector3 read;
    if (!ReadF32(in.Get(), read.x) || !ReadF32(in.Get(), read.y) || !ReadF32(in.Get(), read.z)) {
        *why = "unreadable";
        return false;
    }
    // A NaN or far-off camera would leave the view blank: the camera stays where it is.
    Vector3 eye = view->GetCamera()->GetPosition();
    if (!TakeFiniteVector(eye, read, kReadCoordinateLimit, path, "camera position")) {
        *why = "the position is not a finite place";
        return false;
    }
    view->GetCamera()->SetPosition(eye);
    return true;
}

} // namespace Zint
