// The waypoint's store record (versions 0x100 to 0x106), its per-object export record and the
// mission's WAYP tables.
#include "World/AI/WayPointObject.h"

#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/LevelFiles.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Zint {

// ---- store record ----

bool WayPointObject::Serialize(FILE* file, bool save) { return save ? WriteRecord(file) : ReadRecord(file); }

// Writes the whole current layout without conditions, so the order here must mirror what
// ReadRecord takes for kStoreVersion. Adding or moving a field needs a new version and a matching
// branch there.
bool WayPointObject::WriteRecord(FILE* file)
{
    const uint32_t uid = m_GameUID.empty() ? 0 : StringToFourCC(m_GameUID.c_str());
    // The mask 7 announces both optional fields that ReadRecord tests for: mask & 3 covers the
    // exportable byte and mask & 4 the uid. The last value tells whether a fire point record
    // follows.
    bool ok = DrawObject::Serialize(file, true) && WriteU32(file, kStoreVersion) && WriteU32(file, 7) &&
              WriteU8(file, m_Exportable ? 1 : 0) && WriteU32(file, uid) && WriteF32s(file, &m_FreeBox.min.x, 3) &&
              WriteF32s(file, &m_FreeBox.max.x, 3) && WriteU32(file, 0) && WriteU32(file, m_WayPointFlags) &&
              WriteU32(file, m_FirePoint ? 1 : 0);
    if (ok && m_FirePoint)
        ok = m_FirePoint->Serialize(file, true);
    ok = ok && WriteU8(file, m_ManualFreeBox ? 1 : 0) && WriteF32(file, m_VisionLevel) &&
         WriteF32(file, m_VLRadiusFactor) && WriteF32(file, m_VLAmbientFactor);
    // Links are filtered first because their count precedes them: of three links with one
    // unresolved, the count is 2 and two follow.
    std::vector<ObjectRef*> valid;
    for (const auto& link : m_Links)
        if (link->GetPtr())
            valid.push_back(link.get());
    ok = ok && WriteU32(file, uint32_t(valid.size()));
    for (ObjectRef* link : valid)
        ok = ok && link->Serialize(file, true);
    return ok && WriteI32(file, m_GroupID);
}

// Fields are assigned as they are read, so a false return can leave the waypoint partly
// overwritten and the file position inside the record.
bool WayPointObject::ReadRecord(FILE* file)
{
    if (!DrawObject::Serialize(file, false))
        return false;
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    if (version < 0x100 || version > kStoreVersion) {
        LogPrint("WARNING: Invalid store version for waypoint object");
        return false;
    }
    auto readFirePoint = [&](bool old) {
        m_FirePoint = std::make_unique<FirePointInfo>();
        return old ? m_FirePoint->ReadOldRecord(file) : m_FirePoint->Serialize(file, false);
    };
    uint32_t present = 0;
    // Version 0x100 matches neither branch and goes from the version number straight to the link
    // count. Version 0x101 has three words that must be read past to reach the flags.
    if (version == 0x101) {
        uint32_t ignored[3];
        if (!ReadU32(file, ignored[0]) || !ReadU32(file, ignored[1]) || !ReadU32(file, ignored[2]) ||
            !ReadU32(file, m_WayPointFlags) || !ReadU32(file, present))
            return false;
        if (present && !readFirePoint(true))
            return false;
    } else if (version >= 0x102) {
        uint32_t mask = 0;
        if (!ReadU32(file, mask))
            return false;
        if (mask & 3) {
            uint8_t b = 0;
            if (!ReadU8(file, b) || b > 1)
                return false;
            m_Exportable = b == 1;
        }
        if (mask & 4) {
            uint32_t uid = 0;
            if (!ReadU32(file, uid))
                return false;
            // A uid of 0 leaves the text empty, the reverse of WriteRecord storing 0 for an empty
            // id.
            char text[8] = "";
            if (uid)
                FourCCToString(uid, text, sizeof text);
            m_GameUID = text;
            MarkWayPointUIDLookupStale();
            if (uid)
                MarkWayPointUIDListDirty();   // rebuilt once the level's waypoints are attached
        }
        uint32_t reserved = 0;
        if (!ReadF32s(file, &m_FreeBox.min.x, 3) || !ReadF32s(file, &m_FreeBox.max.x, 3) || !ReadU32(file, reserved) ||
            !ReadU32(file, m_WayPointFlags) || !ReadU32(file, present))
            return false;
        if (present && !readFirePoint(version <= 0x103))
            return false;
    }
    // Defaults come first, and each version overwrites just what it has. A 0x104 record reads the
    // manual box byte and keeps 1.0, 1.3 and 1.0 for the other three.
    m_ManualFreeBox = false;
    m_VisionLevel = 1.0f;
    m_VLRadiusFactor = 1.3f;
    m_VLAmbientFactor = 1.0f;
    if (version >= 0x103) {
        uint8_t b = 0;
        if (!ReadU8(file, b))
            return false;
        m_ManualFreeBox = b != 0;
    }
    if (version >= 0x105 && !ReadF32(file, m_VisionLevel))
        return false;
    if (version >= 0x106 && (!ReadF32(file, m_VLRadiusFactor) || !ReadF32(file, m_VLAmbientFactor)))
        return false;
    uint32_t count = 0;
    if (!ReadU32(file, count))
        return false;
    // Each link takes at least four bytes: a count beyond the file is refused, not allocated.
    const long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    // The product is taken in 64 bits, since in 32 bits a count of 0x40000000 would wrap to 0 and
    // pass. With 20 bytes left, 5 links are accepted and 6 refused.
    if (here < 0 || end < here || uint64_t(count) * 4u > uint64_t(end - here))
        return false;
    m_Links.clear();
    for (uint32_t i = 0; i < count; ++i) {
        auto link = std::make_unique<ObjectRef>();
        // A link that fails to load is logged and still kept, so it neither fails the waypoint nor
        // shifts the later links.
        if (!link->Serialize(file, false))
            LogPrint("WARNING: Failed to load link %u for waypoint object", i);
        m_Links.push_back(std::move(link));
    }
    int32_t group = 0;
    if (!ReadI32(file, group))
        return false;
    m_GroupID = BoundWayPointGroup(group, GetName());
    UpdateGroupColor();
    ReloadEditorModel();   // a missing model leaves the waypoint undrawn, not unread
    return true;
}

// ---- per-object export record ----

bool WayPointObject::ExportToGame(IExporter* exporter)
{
    // The network uids written below are assigned by WriteTables, so the tables have to be
    // exported before this record. An index of -1 writes nothing.
    if (m_ExportIndex == -1 || !exporter)
        return false;
    exporter->WriteUInt(0);
    exporter->WriteUInt(uint32_t(m_ExportIndex));
    exporter->WriteUInt(m_ExportFlags);
    exporter->WriteUInt(m_dwNetworkUID);
    exporter->WriteUInt(m_GameUID.empty() ? 0 : StringToFourCC(m_GameUID.c_str()));
    exporter->WriteVector3(m_Position);
    exporter->WriteVector3(m_FreeBox.min);
    exporter->WriteVector3(m_FreeBox.max);
    exporter->WriteFloat(0.0f);
    exporter->WriteUChar(m_FirePoint ? 1 : 0);
    if (m_FirePoint) {
        exporter->WriteVector3(GetFacing());
        exporter->WriteUInt(m_FirePoint->flags);
    }
    // Maps 0 to 1 onto a byte and cuts off the fraction: 0.5 gives 127.5 and is written as 127.
    exporter->WriteUChar(uint8_t(int(m_VisionLevel * 255.0f)));
    exporter->WriteUChar(99);
    std::vector<WayPointObject*> targets;
    for (WayPointObject* t : GetLinkTargets())
        if (t->m_ExportIndex != -1)
            targets.push_back(t);
    exporter->WriteInt(int32_t(targets.size()));
    for (WayPointObject* t : targets)
        exporter->WriteUInt(t->m_dwNetworkUID);
    return true;
}

// ---- the WAYP tables ----

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kFormatVersion = 0x2000;

// Records are held in accepted order, so m_ExportIndex also indexes them. sortedIndex is the other
// numbering, the position in the written table, and is the one stored in links and portal lists.
// kNone marks a waypoint without that data.
struct ExportRecord {
    uint32_t group = 0, firstLink = 0, linkCount = 0, uid = 0, gameId = 0;
    uint32_t sortedIndex = 0, portalGroupOffset = kNone, firePoint = kNone;
    uint16_t portalGroupCount = 0;
    WayPointObject* wp = nullptr;
};

struct FireRecord {
    uint32_t flags = 0;
    Vector3 direction, facing, position;
    int32_t classKey = -1;
};

struct LinkBoxRecord {
    float length = 0.0f;
    float box[25] = {};
};

struct LinkEntry {
    uint32_t target = 0, box = kNone;
};

// The box starts inverted, min above max, so that the first point or box added replaces both
// corners. A group without waypoints is written with these values.
Box3 OpenBounds() { return Box3({1e7f, 1e7f, 1e7f}, {-1e7f, -1e7f, -1e7f}); }

void WriteBox(IExporter& e, const Box3& b)
{
    e.WriteVector3(b.min);
    e.WriteVector3(b.max);
}

bool OnExcludedLayer(const WayPointObject& wp)
{
    const LayerRecord* layer = wp.GetLayer();
    return layer && (layer->GetFlags() & LAYER_NOT_EXPORTED);
}

// An index left from an earlier export is cleared first. CheckBeforeExport is offered the position
// the waypoint would take in the list; a refusal uses up no number, so the next candidate gets the
// same one.
std::vector<WayPointObject*> AcceptedWayPoints(World& world)
{
    std::vector<WayPointObject*> accepted;
    for (WayPointObject* wp : GetWorldWayPoints(world)) {
        wp->m_ExportIndex = -1;
        if (!OnExcludedLayer(*wp) && wp->CheckBeforeExport(int32_t(accepted.size())))
            accepted.push_back(wp);
    }
    return accepted;
}

bool WriteTables(const std::vector<WayPointObject*>& accepted, IExporter& e)
{
    std::vector<ExportRecord> records(accepted.size());
    std::array<std::vector<uint32_t>, 256> slots;   // record indices per group slot
    std::vector<FireRecord> fires;
    Box3 bounds = OpenBounds();
    for (size_t i = 0; i < accepted.size(); ++i) {
        WayPointObject* wp = accepted[i];
        ExportRecord& r = records[i];
        r.wp = wp;
        r.group = wp->IsPortal() ? 255u : uint32_t(wp->GetGroupID()) & 0xFFu;
        // The slot goes in the top byte and the running number in the lower 24 bits: the fourth
        // waypoint of group 2 gets 0x02000003. Portals are numbered in slot 255.
        r.uid = r.group << 24 | uint32_t(slots[r.group].size());
        r.gameId = wp->ParseGameUID();
        bounds.AddBox(wp->GetFreeBox());
        wp->m_dwNetworkUID = r.uid;
        if (const FirePointInfo* f = wp->GetFirePoint()) {
            Quaternion rot;
            wp->GetRotation(&rot);
            FireRecord fr;
            fr.flags = f->flags;
            fr.facing = wp->GetFacing().GetNormalized();
            fr.direction = f->GetFireDirection(rot);
            fr.position = wp->GetFirePosition();
            fr.classKey = f->classKey;
            r.firePoint = uint32_t(fires.size());
            fires.push_back(fr);
        }
        slots[r.group].push_back(uint32_t(i));
    }
    // The table runs slot by slot and keeps accepted order inside a slot. Accepted groups 2, 0, 2
    // give the order 1, 0, 2. The portal and link passes store these positions, so they must be
    // settled here first.
    std::vector<uint32_t> order;   // record indices in table order
    for (const auto& slot : slots)
        for (uint32_t i : slot) {
            records[i].sortedIndex = uint32_t(order.size());
            records[i].wp->m_SortedIndex = records[i].sortedIndex;
            order.push_back(i);
        }
    auto recordOf = [&](const WayPointObject* wp) { return &records[size_t(wp->m_ExportIndex)]; };
    // The range test alone isn't enough: the entry at that index must be this very waypoint, as a
    // refused one could share a number with an accepted one. recordOf checks nothing, so call this
    // before it.
    auto accepts = [&](const WayPointObject* t) {
        return t->m_ExportIndex >= 0 && size_t(t->m_ExportIndex) < accepted.size() && accepted[size_t(t->m_ExportIndex)] == t;
    };

    // Portals
    std::array<std::vector<uint32_t>, 256> portalLists;
    std::vector<uint8_t> portalGroups;
    int32_t connections = 0;
    for (ExportRecord& r : records) {
        if (!r.wp->IsPortal())
            continue;
        std::vector<uint8_t> joined;
        for (WayPointObject* t : r.wp->GetLinkTargets()) {
            if (!accepts(t) || t->IsPortal())
                continue;
            const uint32_t slot = recordOf(t)->group;
            if (std::find(joined.begin(), joined.end(), uint8_t(slot)) == joined.end())
                joined.push_back(uint8_t(slot));
            std::vector<uint32_t>& list = portalLists[slot];
            // The sorted insert keeps each list ascending and free of duplicates. A portal with
            // two links into group 3 is listed there once and adds 1 to connections, which thus
            // equals the number of entries in the 'p' block.
            const auto at = std::lower_bound(list.begin(), list.end(), r.sortedIndex);
            if (at == list.end() || *at != r.sortedIndex) {
                list.insert(at, r.sortedIndex);
                ++connections;
            }
        }
        std::sort(joined.begin(), joined.end());
        r.portalGroupOffset = uint32_t(portalGroups.size());
        r.portalGroupCount = uint16_t(joined.size());
        portalGroups.insert(portalGroups.end(), joined.begin(), joined.end());
    }

    // Links
    std::vector<LinkBoxRecord> boxes;
    std::vector<LinkEntry> links;
    for (ExportRecord& r : records) {
        ZINT_CHECK_TEXT(r.uid == r.wp->m_dwNetworkUID, "wp_ewpd.uid == wp->m_dwNetworkUID");
        r.firstLink = uint32_t(links.size());
        for (WayPointObject* s : r.wp->GetLinkTargets()) {
            if (!accepts(s))
                continue;
            LinkEntry entry;
            entry.target = recordOf(s)->sortedIndex;
            // Both directions of a link share one box, made by the waypoint with the lower index.
            // With 0 and 1 linked both ways, 0 to 1 makes the box and 1 to 0 finds it among the
            // links of 0. Records are visited in index order, so the lower one already has its
            // linkCount. Without a link back the box stays kNone.
            if (s->m_ExportIndex >= r.wp->m_ExportIndex) {
                const OBB obb = GetLinkBox(*r.wp, *s);
                LinkBoxRecord box;
                Vector3 pa, pb;
                r.wp->GetPosition(&pa);
                s->GetPosition(&pb);
                box.length = (pb - pa).GetLength();
                // Transform, bounds and extents fill the 25 floats as 16, 6 and 3, which relies on
                // these members being plain consecutive floats.
                std::memcpy(box.box, &obb.transform, 16 * sizeof(float));
                std::memcpy(box.box + 16, &obb.bounds, 6 * sizeof(float));
                std::memcpy(box.box + 22, &obb.extents, 3 * sizeof(float));
                entry.box = uint32_t(boxes.size());
                boxes.push_back(box);
            } else {
                const ExportRecord* other = recordOf(s);
                for (uint32_t k = 0; k < other->linkCount; ++k)
                    if (links[other->firstLink + k].target == r.sortedIndex) {
                        entry.box = links[other->firstLink + k].box;
                        break;
                    }
            }
            links.push_back(entry);
        }
        r.linkCount = uint32_t(links.size()) - r.firstLink;
    }

    // Header
    e.WriteUInt(kFormatVersion);
    e.WriteUInt(0);
    e.WriteInt(int32_t(records.size()));
    e.WriteInt(int32_t(boxes.size()));
    e.WriteInt(int32_t(links.size()));
    e.WriteInt(int32_t(fires.size()));
    e.WriteInt(int32_t(portalGroups.size()));
    e.WriteInt(connections);
    WriteBox(e, bounds);
    e.WriteUChar('n');
    // Running sums give each group its start in the 'w' and 'p' blocks: sizes 3, 0 and 2 give
    // starts 0, 3 and 3. Empty slots are written too, so the header part has a fixed length.
    uint32_t first = 0, portalFirst = 0;
    for (size_t s = 0; s < 256; ++s) {
        Box3 b = OpenBounds();
        for (uint32_t i : slots[s]) {
            Vector3 p;
            records[i].wp->GetPosition(&p);
            b.AddPoint(p);
        }
        e.WriteInt(int32_t(slots[s].size()));
        WriteBox(e, b);
        e.WriteUInt(first);
        e.WriteUInt(uint32_t(portalLists[s].size()));
        e.WriteInt(int32_t(portalFirst));
        first += uint32_t(slots[s].size());
        portalFirst += uint32_t(portalLists[s].size());
    }
    // The sized blocks hold fixed-size records, so their byte counts are known before they are written.
    e.WriteUChar('f');
    e.WriteUInt(uint32_t(fires.size() * 44));
    for (const FireRecord& f : fires) {
        e.WriteUInt(f.flags);
        e.WriteVector3(f.direction);
        e.WriteVector3(f.facing);
        e.WriteVector3(f.position);
        e.WriteUInt(uint32_t(f.classKey));
    }
    e.WriteUChar('i');
    if (!portalGroups.empty())
        e.WriteArray(portalGroups.data(), 1, portalGroups.size(), "b");
    e.WriteUChar('w');
    // 72 bytes: 4 for the two bytes and the short, 20 for five integers, 12 for the position, 24
    // for the box, 4 for two shorts and 8 for the last two values.
    e.WriteUInt(uint32_t(order.size() * 72));
    for (uint32_t i : order) {
        const ExportRecord& r = records[i];
        Vector3 p;
        r.wp->GetPosition(&p);
        e.WriteUChar(uint8_t(r.wp->m_ExportFlags));
        e.WriteUChar(uint8_t(int(r.wp->GetVisionLevel() * 255.0f)));
        e.WriteShort(0);
        e.WriteUInt(r.group);
        e.WriteUInt(r.firstLink);
        e.WriteUInt(r.linkCount);
        e.WriteUInt(r.uid);
        e.WriteUInt(r.gameId);
        e.WriteVector3(p);
        WriteBox(e, r.wp->GetFreeBox());
        e.WriteShort(int16_t(r.portalGroupCount));
        e.WriteShort(0);
        e.WriteUInt(r.portalGroupOffset);
        e.WriteUInt(r.firePoint);
    }
    // The lists follow one another without a size or separators; the counts and starts written for
    // each group above divide them.
    e.WriteUChar('p');
    for (const auto& list : portalLists)
        for (uint32_t index : list)
            e.WriteUInt(index);
    e.WriteUChar('d');
    e.WriteUInt(uint32_t(boxes.size() * 104));
    for (const LinkBoxRecord& b : boxes) {
        ZINT_CHECK_TEXT(b.length > 1e-6f, "data.length > ZINT_EPSILON");
        e.WriteFloat(b.length);
        e.WriteArray(b.box, sizeof(float), std::size(b.box), "f");
    }
    e.WriteUChar('l');
    e.WriteUInt(uint32_t(links.size() * 8));
    for (const LinkEntry& l : links) {
        e.WriteUInt(l.box);
        e.WriteUInt(l.target);
    }
    return true;
}

} // namespace

bool ExportWayPoints(World& world, IExporter& exporter)
{
    RebuildWayPointUIDList();
    return WriteTables(AcceptedWayPoints(world), exporter);
}

bool ExportWayPointChunk(World& world, IExporter& exporter)
{
    RebuildWayPointUIDList();
    const std::vector<WayPointObject*> accepted = AcceptedWayPoints(world);
    // Tested before BeginChunk so that no empty chunk is opened; ExportWayPoints, by contrast,
    // writes its tables even with no waypoints.
    if (accepted.empty())
        return false;
    exporter.BeginChunk(LevelChunk::WAYP);
    WriteTables(accepted, exporter);
    exporter.EndChunk();
    return true;
}

} // namespace Zint
