// The level project file: the frame, the chunk order and conditions, the loader's dispatch and the
// steps after the last chunk. Payloads whose subsystem is not built yet are kept as read and written
// back in their place; chunks of unknown ids are kept and written after the known ones.
#include "World/WorldFileIO.h"

#include "World/FileStore.h"
#include "World/LightmapDesc.h"
#include "World/ObjectRef.h"
#include "World/TerrainSettings.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "MeshSystem/LightmapInfo.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Zint {

namespace {

using namespace LevelChunk;

// Class IDs of the object chunks in the order they are written.
constexpr uint32_t kObjectChunkOrder[] = {
    OBJ_CLASSID_OCCLUDER, OBJ_CLASSID_VISAREA, OBJ_CLASSID_PORTAL, OBJ_CLASSID_ENTITY,
    OBJ_CLASSID_TAGPOINT, OBJ_CLASSID_AIAREA,  OBJ_CLASSID_WAYPOINT, OBJ_CLASSID_TRIGGER,
    OBJ_CLASSID_SOUND,    OBJ_CLASSID_EFFECT,  OBJ_CLASSID_LIGHT,
};

// Chunks whose payload belongs to a subsystem not built yet: kept as read.
bool IsKeptChunk(uint32_t id)
{
    // LoadProject asks this before it looks for an owner, so on load an owner is offered these ids
    // and no others.
    return id == QNTF || id == TREX || id == BRSH || id == EQPK || id == VEGT || id == CCAM;
}

// Inverts ObjectChunkId by trying each class of the table. Zero means "not an object chunk" and
// LoadProject uses it as a condition, so no class in the table may have the id 0. Brushes are not
// in the table; BRSH has its own branches in saving and loading.
uint32_t ClassOfObjectChunk(uint32_t id)
{
    for (uint32_t classId : kObjectChunkOrder)
        if (ObjectChunkId(classId) == id)
            return classId;
    return 0;
}

// Writes the chunks into a scratch file and remembers where each one ends, so that the real file can
// be written one chunk per step.
class ProjectWriter {
public:
    // std::tmpfile gives null on failure, and the file vanishes when it is closed. Ok() then stays
    // false, but Mark() does not test for null, so SaveProject leaves early in that case.
    ProjectWriter() : m_file(std::tmpfile()) {}
    ~ProjectWriter()
    {
        if (m_file)
            std::fclose(m_file);
    }
    FILE* File() const { return m_file; }
    bool Ok() const { return m_file && m_ok; }
    // Has to be called with the position at the end of what was written, as the offset becomes the
    // end of a step. A failed ftell pushes -1, but it also clears m_ok, and CopyTo refuses to run
    // then.
    void Mark()
    {
        const long at = std::ftell(m_file);
        if (at < 0)
            m_ok = false;
        m_ends.push_back(at);
    }
    template <class Body>
    void Chunk(uint32_t id, Body&& body)
    {
        // Failure sticks: after one failed chunk the later ones are skipped and their bodies never
        // run, so SaveProject can list its chunks without testing each result.
        if (!Ok())
            return;
        ChunkWriter writer(m_file);
        // The body writes straight to the same stream and must leave the position at the end of
        // its payload, for End() and Mark() both work from there. End() is not reached when the
        // body fails.
        m_ok = writer.Begin(id) && body() && writer.End();
        Mark();
    }
    void Raw(uint32_t id, const std::vector<uint8_t>& payload)
    {
        Chunk(id, [&] { return WriteBytes(m_file, payload.data(), payload.size()); });
    }
    void Fail() { m_ok = false; }
    bool CopyTo(SafeSaveFile& out)
    {
        // The flush brings out write errors still waiting in the buffer, and the stream has to be
        // repositioned before it changes from writing to reading.
        if (!Ok() || std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0)
            return false;
        std::vector<uint8_t> buffer;
        long from = 0;
        // Each mark gives one write. With ends 8, 100 and 150 the steps are 8, 92 and 50 bytes.
        // Bytes after the last mark would not be copied, so everything written needs a Mark().
        for (long end : m_ends) {
            buffer.resize(size_t(end - from));
            if (!ReadBytes(m_file, buffer.data(), buffer.size()) || !out.Write(buffer.data(), buffer.size()))
                return false;
            from = end;
        }
        return true;
    }

private:
    FILE* m_file;
    bool m_ok = true;
    // End offsets from the start of the scratch file, in ascending order; the first one closes the
    // file header.
    std::vector<long> m_ends;
};

} // namespace

// Every chunk goes to the scratch file first, and the target path is opened only when all of them
// succeeded. A chunk writer that fails therefore leaves the level file on disk as it was. The
// order of the calls below is the order of the chunks in the file.
bool World::SaveProject(const char* path)
{
    ClearSaveError();
    if (!path || !*path)
        return false;
    LevelFileData& files = GetLevelFiles();
    ProjectWriter w;
    FILE* f = w.File();
    if (!f) {
        SetSaveErrorFromErrno();
        LogPrint("WARNING: Failed to save level <%s>: no scratch file: %s", path, LastSaveError().c_str());
        return false;
    }
    if (!WriteU32(f, kProjectMagic) || !WriteU32(f, kLevelFileVersion))
        w.Fail();
    // Closes the first step: magic and version, 8 bytes, which is where LoadProject starts reading
    // chunks.
    w.Mark();
    auto kept = [&](uint32_t id) {
        if (const KeptChunk* chunk = files.FindKept(id))
            w.Raw(id, chunk->payload);
    };
    // A chunk a part owns is written by it; otherwise the payload as read goes back in its place.
    auto owned = [&](uint32_t id) {
        // An owner decides alone: when it has no data, nothing is written, even if a payload of
        // that id was kept.
        if (ILevelChunkOwner* owner = FindChunkOwner(id)) {
            if (owner->HasChunk(id))
                w.Chunk(id, [&] { return owner->WriteChunk(id, f); });
        } else {
            kept(id);
        }
    };
    // Mirrors the choice made in owned(): true exactly when owned() would have something to write.
    auto present = [&](uint32_t id) {
        ILevelChunkOwner* owner = FindChunkOwner(id);
        return owner ? owner->HasChunk(id) : files.FindKept(id) != nullptr;
    };

    w.Chunk(SPRM, [&] { return WorldFileIO::WriteParams(*this, f); });
    w.Chunk(VIEW, [&] { return WorldFileIO::WriteViews(*this, f); });
    w.Chunk(MISS, [&] { return m_MissionProperties.Save(f); });
    if (!m_Lightmaps.empty())
        w.Chunk(LTMP, [&] { return WorldFileIO::WriteLightmaps(*this, f); });
    // Live storage wins over a kept payload. LoadProject makes the same choice, keeping LINF only
    // while there is no storage.
    if (g_LightmapInfoStorage)
        w.Chunk(LINF, [&] { return g_LightmapInfoStorage->Write(f); });
    else
        kept(LINF);
    if (!m_Layers.empty())
        w.Chunk(LAYR, [&] {
            bool ok = WriteU32(f, LayerRecord::kStoreVersion) && WriteU32(f, uint32_t(m_Layers.size()));
            for (size_t i = 0; i < m_Layers.size(); ++i) {
                // Renumbers the live layers to their list positions before each is written, so
                // gaps close: indices 0, 2 and 5 become 0, 1 and 2. Saving thus changes the layers
                // in memory too.
                m_Layers[i]->m_Index = int32_t(i);
                ok = ok && m_Layers[i]->Write(f);
            }
            return ok;
        });
    // The terrain chunks go together; until the terrain is built they come from the level as read.
    if (present(QNTF) || present(TREX)) {
        // TRLM sits between the two and is written whenever either is present. Without terrain
        // data it is left out, and a later load keeps the lightmap description the World has after
        // Clear().
        owned(QNTF);
        w.Chunk(TRLM, [&] { return m_TerrainLightmap->Write(f); });
        owned(TREX);
    }
    w.Chunk(SSKY, [&] {
        Script doc;
        doc.InitRoot();
        files.m_Sky.Save(doc);
        return doc.Write(f, true, false);
    });
    // An owner or a kept payload comes before the brushes in the World's list; the generic writer
    // below serves only when there is neither.
    if (FindChunkOwner(BRSH) || files.FindKept(BRSH)) {
        owned(BRSH);
    } else if (CountObjects(OBJ_CLASSID_BRUSH) > 0) {
        w.Chunk(BRSH, [&] {
            // The count is not known until the list was walked, so a zero holds its place after
            // the 4-byte version. With the payload starting at 500, the real count goes to 504.
            const long countAt = std::ftell(f);
            bool ok = countAt >= 0 && WriteI32(f, int32_t(kBrushStoreVersion)) && WriteU32(f, 0);
            uint32_t count = 0;
            ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* brush) {
                ok = ok && brush->Serialize(f, true);
                ++count;
            });
            // The seek back to the end is needed: otherwise the chunk would be closed, and the
            // next one written, right behind the count.
            return ok && std::fseek(f, countAt + 4, SEEK_SET) == 0 && WriteU32(f, count) &&
                   std::fseek(f, 0, SEEK_END) == 0;
        });
    }
    for (uint32_t classId : kObjectChunkOrder) {
        const uint32_t id = ObjectChunkId(classId);
        // A payload that could not be read as objects goes back whole and replaces the class's
        // normal chunk, so the two are never written side by side. A class with no live objects
        // still gets its chunk when single objects of it were left unread.
        if (files.FindKept(id))
            kept(id);
        else if (CountObjects(classId) > 0 || files.FindUnreadObjects(classId))
            w.Chunk(id, [&] { return WorldFileIO::WriteObjectChunk(*this, f, classId); });
    }
    // A manager with its own store decides alone; the list in the level files is used only when it
    // has none.
    if (m_SelectionManager->HasNamedSelectionStore()) {
        if (m_SelectionManager->HasNamedSelections())
            w.Chunk(NAMS, [&] { return m_SelectionManager->WriteNamedSelections(f); });
    } else if (!files.m_NamedSelections.empty()) {
        w.Chunk(NAMS, [&] { return WorldFileIO::WriteNamedSelections(*this, f); });
    }
    owned(EQPK);
    owned(VEGT);
    owned(CCAM);
    w.Chunk(PFIL, [&] { return WorldFileIO::WritePostFilter(*this, f); });
    w.Chunk(OCEN, [&] { return WorldFileIO::WriteOcean(*this, f); });
    w.Chunk(ACLS, [&] { return m_ActionList.Serialize(f, true); });
    w.Chunk(ODVM, [&] { return WorldFileIO::WriteVisionMap(*this, f); });
    // A list, not a lookup by id: several chunks with the same id all return, in the order they
    // were read. Terrain scripts that were not taken over are among them.
    for (const KeptChunk& chunk : files.m_Unknown)
        w.Raw(chunk.id, chunk.payload);

    SafeSaveFile out;
    // errno may be zero when a step failed without a system error; EIO then stands in, so that the
    // message reports a failure.
    if (!w.Ok())
        SetSaveErrorFromErrno(errno ? errno : EIO);   // the scratch file did not take the chunks
    // The chain stops at the first failure, so Commit() runs only after a full copy. Abandon() is
    // reached as well when Open() failed or was never called.
    if (!w.Ok() || !out.Open(path) || !w.CopyTo(out) || !out.Commit()) {
        out.Abandon();
        LogPrint("WARNING: Failed to save level <%s>: %s", path, LastSaveError().c_str());
        return false;
    }
    // The level's databases are written into its folder.
    CreateLevelFolder(GetMissionName());
    // The folder's result is not used: the level file is already committed, so a folder that
    // cannot be made does not turn the save into a failure.
    return true;
}

namespace {

// One plain folder name: not "." or "..", no separator, ':' or control character.
bool IsPlainLevelFolderName(std::string_view level)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
    // 32 and reject names with accented letters. "a/b" and "C:x" are refused, while ".x" passes.
    return !level.empty() && level != "." && level != ".." && std::none_of(level.begin(), level.end(), [](char c) {
        return static_cast<unsigned char>(c) < 32 || c == '\\' || c == '/' || c == ':';
    });
}

// Another process may make the folder between the test and the make.
bool EnsureLevelSubfolder(const std::string& dir)
{
    return HostIsDirectory(dir.c_str()) || HostMakeDir(dir.c_str()) || HostIsDirectory(dir.c_str());
}

} // namespace

// A missing game folder or an empty name returns false silently; the warning is for a folder that
// was wanted and could not be made.
bool World::CreateLevelFolder(const char* levelName)
{
    const std::string game = g_gamedir.GetType() == ConVar::T_STRING && g_gamedir.GetString() ? g_gamedir.GetString() : "";
    const std::string_view level = levelName ? levelName : "";
    if (game.empty() || level.empty() || !HostIsDirectory(game.c_str()))
        return false;
    // The separator is added only when the setting does not end in one, so "game" and "game\" both
    // lead to "game\Levels".
    const std::string levels = game + (game.back() == '/' || game.back() == '\\' ? "" : "\\") + "Levels";
    // The name is checked first, so a refused name creates nothing, not even "Levels". The parent
    // has to exist before the level's own folder is made.
    const bool made = IsPlainLevelFolderName(level) && EnsureLevelSubfolder(levels) &&
                      EnsureLevelSubfolder(levels + "\\" + std::string(level));
    if (!made)
        LogPrint("WARNING: Failed to create the level folder of <%s>", std::string(level).c_str());
    return made;
}

bool World::CreateLightmapFolders(const char* levelName)
{
    const char* base = GetPathID("editor");
    const std::string_view level = levelName ? levelName : "";
    if (!base || !*base || level.empty())
        return false;
    const bool plainName = IsPlainLevelFolderName(level);
    // Joined without a separator, unlike the game folder above, so the path behind "editor" is
    // expected to end in one.
    std::string path = std::string(base) + "Lightmaps";
    const auto ensure = EnsureLevelSubfolder;
    bool made = plainName && ensure(path);
    if (made) {
        path += "\\";
        path += level;
        // The level's folder comes first because the other two lie inside it. A failure stops the
        // chain and leaves the folders made so far.
        made = ensure(path) && ensure(path + "\\Indirect") && ensure(path + "\\Occlusion");
    }
    if (!made)
        LogPrint("WARNING: Failed to create the lightmap folders of <%s>", std::string(level).c_str());
    return made;
}

// Returns false only before Clear(), so a file that is missing, unreadable or of another kind
// leaves the current level as it is. After Clear() the result is true even when chunks were
// damaged; those are reported in the log alone.
bool World::LoadProject(const char* path)
{
    if (!path || !*path)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    // The whole file in memory: every chunk is then checked against what is really there.
    bool readOk = std::fseek(file, 0, SEEK_END) == 0;
    const long length = readOk ? std::ftell(file) : -1;
    readOk = readOk && length >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    // The buffer is not filled before the read.
    const size_t fileSize = readOk ? size_t(length) : 0;
    std::unique_ptr<uint8_t[]> storage;
    if (readOk) {
        // An empty file still gets a one-byte buffer; its size of 0 then fails the ident test
        // below.
        storage = std::make_unique_for_overwrite<uint8_t[]>(fileSize ? fileSize : 1);
        readOk = ReadBytes(file, storage.get(), fileSize);
    }
    std::fclose(file);
    if (!readOk) {
        LogPrint("WARNING: Failed to read level <%s>", path);
        return false;
    }
    const std::span<const uint8_t> bytes(storage.get(), fileSize);
    // Reads little-endian whatever the host: 01 02 00 00 gives 0x0201, or 513. It does not check
    // the range, so callers first make sure that four bytes are there. The casts keep the shift by
    // 24 out of signed arithmetic.
    auto u32At = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 4 || u32At(0) != kProjectMagic) {
        LogPrint("WARNING: Unrecognized project ident <%s>", path);
        return false;
    }
    // Only the exact version passes; older and newer files are both turned away.
    if (bytes.size() < 8 || u32At(4) != kLevelFileVersion) {
        LogPrint("WARNING: Unsupported project version <%s>", path);
        return false;
    }

    Clear();
    ObjectClass::ResetIdentifierCounter();
    LevelFileData& files = GetLevelFiles();
    // While an object chunk is kept unread, some holders of lightmap descriptions are unknown.
    bool holdersUnknown = false;
    // The named-selection payload when the selection manager reads it itself.
    std::vector<uint8_t> namedSelections;

    // Chunks follow the 8-byte file header, each with its id at +0, its payload size at +4 and the
    // payload at +8.
    size_t at = 8;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) {
            LogPrint("WARNING: Level <%s> ends inside a chunk header", path);
            break;
        }
        const uint32_t id = u32At(at);
        const uint32_t size = u32At(at + 4);
        // Written as a subtraction, which cannot wrap because the test above left at least 8
        // bytes, whereas adding the size to the offset could on a 32-bit build. In a 100-byte file
        // with a chunk at 80, a size of 12 fits and 13 stops the load.
        if (size > bytes.size() - at - 8) {
            LogPrint("WARNING: Chunk 0x%X of level <%s> runs past the end of the file; the load stops there", id,
                     path);
            break;
        }
        const uint8_t* payload = bytes.data() + at + 8;
        MemoryFile in(payload, size);
        FILE* pf = in.Get();
        // Copies, because the payload points into the file buffer, which is freed when the load
        // ends.
        auto keep = [&] { return std::vector<uint8_t>(payload, payload + size); };
        auto failed = [&] {
            LogPrint("WARNING: Failed to load chunk %c%c%c%c", char(id >> 24), char(id >> 16), char(id >> 8), char(id));
        };
        // Moves on before the dispatch, so a reader that fails or stops halfway cannot put the
        // next chunk out of step. Widening the size first keeps the sum from wrapping at 32 bits.
        at += 8 + size_t(size);
        if (!pf) {
            LogPrint("WARNING: Chunk 0x%X could not be read", id);
            continue;
        }

        if (const uint32_t classId = ClassOfObjectChunk(id)) {
            // Once a chunk of this class is kept, a further one is kept too and not read into
            // objects. A chunk that was read but left single objects unread also means that some
            // lightmap holders are unknown.
            if (files.FindKept(id) || !WorldFileIO::ReadObjectChunk(*this, in, classId, path)) {
                files.Keep(id, keep());
                holdersUnknown = true;
            } else if (files.FindUnreadObjects(classId)) {
                holdersUnknown = true;
            }
        } else if (ILevelChunkOwner* owner = IsKeptChunk(id) ? FindChunkOwner(id) : nullptr) {
            if (!owner->ReadChunk(id, pf, size))
                failed();
        } else if (IsKeptChunk(id)) {
            // Among the kept kinds only brushes count as possible holders of lightmap
            // descriptions.
            files.Keep(id, keep());
            if (id == BRSH)
                holdersUnknown = true;
        } else if (id == SPRM) {
            VScript doc;
            if (ReadScriptPayload(payload, size, doc))
                WorldFileIO::ReadParams(*this, doc);
            else
                LogPrint("WARNING: Failed to load world parameters");
        } else if (id == VIEW) {
            if (!WorldFileIO::ReadViews(*this, in))
                LogPrint("WARNING: Failed to load views");
        } else if (id == MISS) {
            if (!m_MissionProperties.Load(pf))
                failed();
            else {
                // Made only when the properties loaded, so the folders are not created for a
                // mission name whose chunk failed. Neither result is tested; the load goes on.
                CreateLightmapFolders(GetMissionName());
                CreateLevelFolder(GetMissionName());
            }
        } else if (id == LTMP) {
            WorldFileIO::ReadLightmaps(*this, in);
        } else if (id == LINF) {
            if (g_LightmapInfoStorage) {
                if (!g_LightmapInfoStorage->Read(pf))
                    failed();
            } else
                files.Keep(id, keep());
        } else if (id == LAYR) {
            // The count comes from the file, so no memory is reserved by it and the loop ends at
            // the first record that fails. Layers read before that stay in the level.
            uint32_t version = 0, count = 0;
            bool ok = ReadU32(pf, version) && ReadU32(pf, count);
            for (uint32_t i = 0; ok && i < count; ++i) {
                auto layer = std::make_unique<LayerRecord>();
                ok = layer->Read(pf, version);
                if (ok)
                    m_Layers.push_back(std::move(layer));
            }
            if (!ok)
                failed();
        } else if (id == TRLM) {
            // Taken only whole: a cut description leaves the fresh one.
            auto desc = std::make_unique<LightmapDesc>();
            if (desc->Read(pf))
                m_TerrainLightmap = std::move(desc);
            else
                failed();
        } else if (id == SSKY) {
            VScript doc;
            if (ReadScriptPayload(payload, size, doc))
                files.m_Sky.Load(doc);
            else
                LogPrint("WARNING: Failed to load sky script");
        } else if (id == NAMS) {
            // A manager that keeps them reads them once every object is there.
            if (m_SelectionManager->HasNamedSelectionStore())
                namedSelections.assign(payload, payload + size);
            else
                WorldFileIO::ReadNamedSelections(*this, in);
        } else if (id == PFIL) {
            if (!WorldFileIO::ReadPostFilter(*this, in))
                failed();
        } else if (id == OCEN) {
            if (!WorldFileIO::ReadOcean(*this, in))
                failed();
        } else if (id == ACLS) {
            if (!m_ActionList.Serialize(pf, false))
                LogPrint("WARNING: action list store version");
        } else if (id == ODVM) {
            if (!WorldFileIO::ReadVisionMap(*this, in))
                failed();
        } else if (id == CAMR) {
            // The older single camera: it becomes the Perspective view's camera.
            uint32_t ignored = 0, count = 0;
            // The conditions read the stream in field order, two numbers, a string and then the
            // camera, so they must not be rearranged. One camera is read even when the count is
            // higher.
            char unused[256];
            IRenderView* view = FindView("Perspective");
            if (ReadU32(pf, ignored) && ReadU32(pf, count) && count > 0 && ReadFileString(pf, unused, sizeof unused) &&
                view && view->GetCamera()->Read(pf))
                SetActiveViewByName("Perspective");
            else
                LogPrint("WARNING: Failed to load camera chunk");
        } else if (id == SSCT && GetTerrainSettings()) {
            // Read, the settings go out in the world parameters; a script that does not read stays.
            if (!GetTerrainSettings()->LoadTerrainScript(*this, payload, size)) {
                LogPrint("WARNING: Failed to load terrain script");
                files.m_Unknown.push_back({id, keep()});
            }
        } else {
            // SSCT gets here only when there are no terrain settings to take it; its id is known,
            // so it is kept without a warning.
            if (id != SSCT)
                LogPrint("WARNING: Unrecognized chunk 0x%X", id);
            files.m_Unknown.push_back({id, keep()});
        }
    }

    for (auto& tool : m_Tools)
        tool->Refresh();
    LogPrint("Initializing objects...");
    // Built after the last chunk, so that waypoints from anywhere in the file are in it. It is
    // needed only while the references are resolved and is freed straight after.
    BuildWayPointLookup();
    ResolveObjectRefs();
    FreeWayPointLookup();
    ObjectClass::AssignLoadedIdentifiers();
    UpdateSoundListener();
    // These classes get their call only now, when every object is loaded and the references
    // between objects have been resolved.
    for (uint32_t classId : {uint32_t(OBJ_CLASSID_PORTAL), uint32_t(OBJ_CLASSID_AIAREA), uint32_t(OBJ_CLASSID_SOUND)})
        ForEachInList(classId, [](ObjectClass* object) { object->OnLevelLoaded(); });
    m_RenderValue = 0.0f;
    WorldFileIO::ResolveNamedSelections(*this);
    // Filled only when the manager keeps named selections itself and the file had such a chunk.
    // The payload was copied because the chunk's own stream ended with its turn of the loop.
    if (!namedSelections.empty()) {
        MemoryFile nams(namedSelections.data(), namedSelections.size());
        m_SelectionManager->ReadNamedSelections(nams.Get(), namedSelections.size());
    }

    // Descriptions no loaded object took are dropped, unless some holders were kept unread.
    if (!holdersUnknown)
        for (size_t i = m_Lightmaps.size(); i-- > 0;)
            if (m_Lightmaps[i]->GetRefCount() < 0) {
                // A count below zero, not zero itself, marks a description without a holder. The
                // walk runs backwards so that erasing shifts only entries already visited:
                // removing index 3 of five moves 4 to 3. The pointer is taken out of the list
                // before the object is deleted, so the list never holds a dead one.
                LightmapDesc* desc = m_Lightmaps[i];
                m_Lightmaps.erase(m_Lightmaps.begin() + long(i));
                delete desc;
            }
    return true;
}

} // namespace Zint
