// Waypoints: groups and colours, game unique IDs, creation and cloning, links, nearest queries, the
// link box and the network checks.
#include "World/AI/WayPointObject.h"

#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <span>
#include <unordered_map>

namespace Zint {

namespace {

// Holds the waypoint network together: it creates waypoints, links them, finds them by ID or
// position, and checks them before export. State shared by all waypoints lives in one
// WayPointGlobals object, with the ID list, its lookup, recorded link removals and the optional
// generator. Links are stored per direction, so a two-way connection is an entry on both sides.
// The ID list and its lookup are refreshed on demand, which is why code that changes an ID must
// rebuild the list or mark it. CheckNetwork changes nothing in the waypoint, Correct repairs its
// box or position, and CheckBeforeExport turns the check's result into an export index and flags.
constexpr uint32_t kBrushPhysics = 0x10000000u;
constexpr size_t kMessageLimit = 80;

struct WayPointGlobals {
    std::vector<WayPointObject*> uidList;
    // The first two waypoints of uidList with each ID, in list order; made again after the list or an
    // ID changed.
    std::unordered_map<uint32_t, std::pair<WayPointObject*, WayPointObject*>> firstWithUid;
    bool firstWithUidStale = true;
    // Raw pointers, one pair for each direction removed. The waypoint destructor takes its own
    // pairs out, so none is left pointing at a destroyed waypoint.
    std::vector<std::pair<WayPointObject*, WayPointObject*>> removedLinks;
    bool recording = false;
    bool uidListDirty = false;   // an ID was read before its waypoint was attached
    // While false, UpdateFreeBox and UpdateVisionLevel leave the stored values alone.
    bool automatic = true;
    // -1 stands for nothing remembered, and GetNewWayPointGroup then answers 0.
    int32_t rememberedGroup = -1;
    uint32_t colors[255] = {};
    std::vector<Vector3> errorPath;
    bool errorPathRead = false;
    IWayPointGenerator* generator = nullptr;

    WayPointGlobals()
    {
        static constexpr uint32_t kFixed[20] = {
            0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
            0xFF000000, 0xFF030A3F, 0xFFAAFF00, 0xFFF5FA23, 0xFF70BF09, 0xFF9999AA, 0xFFAA7777,
            0xFFAA99AA, 0xFFAFFAAF, 0xFF4F4402, 0xFF00B0F0, 0xFF0BBFBF, 0xFF111111};
        std::copy(std::begin(kFixed), std::end(kFixed), colors);
        // Stable for the run: a fixed seed of a small generator of our own, so rand() users are untouched.
        uint32_t state = 0x2545F491u;
        // Each draw gives 0 to 32767, which is scaled to a colour byte: 16384 gives 127.5 and is
        // cut to 127. The three channels are drawn in separate statements, so their order, and
        // with it every later colour, is fixed.
        auto draw = [&] {
            state = state * 1103515245u + 12345u;
            return int((state >> 16) & 0x7FFF);
        };
        for (int i = 20; i < 255; ++i) {
            const uint32_t r = uint32_t(draw() / 32767.0 * 255.0);
            const uint32_t g = uint32_t(draw() / 32767.0 * 255.0);
            const uint32_t b = uint32_t(draw() / 32767.0 * 255.0);
            colors[i] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
};

// Kept for the whole run: waypoints destroyed during shut-down still reach it.
WayPointGlobals& Globals()
{
    static WayPointGlobals* g = new WayPointGlobals;
    return *g;
}

WayPointObject* AsWayPoint(ObjectClass* object) { return dynamic_cast<WayPointObject*>(object); }

void ReadErrorPath()
{
    WayPointGlobals& g = Globals();
    if (g.errorPathRead)
        return;
    // Set before the file is opened, so a missing file is tried once and not again for each
    // waypoint constructed.
    g.errorPathRead = true;
    String path;
    ResolvePathToString("game:error_path.path", path);
    FILE* file = std::fopen(path.GetText(), "rb");
    if (!file)
        return;
    uint32_t count = 0;
    if (std::fread(&count, 4, 1, file) == 1)
        for (uint32_t i = 0; i < count && i < 1000000u; ++i) {
            float p[3];
            if (std::fread(p, 4, 3, file) != 3)
                break;
            g.errorPath.push_back({p[0], p[1], p[2]});
        }
    std::fclose(file);
}

std::string Format(const char* format, ...) ZINT_PRINTF_FORMAT(1, 2);
std::string Format(const char* format, ...)
{
    char buffer[kMessageLimit + 1];
    va_list args;
    va_start(args, format);
    // Text beyond 80 characters is cut and still terminated, so a message with long waypoint names
    // can lose its end.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A brush of the quadtree's channel 0 that touches the box and is a solid obstacle.
bool BrushTouches(World& world, const Box3& query, const Box3& test, bool stair)
{
    QuadTreeData* found[256];
    // The query box only gathers candidates, at most 256; whether one is touched is decided by the
    // test box, which callers may make smaller.
    const int n = world.GetQuadTree().QueryBoxByMask(query, found, 256, 0, 1);
    for (int i = 0; i < n; ++i) {
        auto* object = static_cast<ObjectClass*>(found[i]->m_Owner);
        if (!ZINT_CHECK_TEXT(object && object->GetClassID() == OBJ_CLASSID_BRUSH,
                             "object->GetClassID() == OBJ_CLASSID_BRUSH"))
            continue;
        const auto* brush = dynamic_cast<IWorldBrush*>(object);
        // Brushes with the physics bit, or with fewer than two collision sets, do not count as
        // obstacles.
        if (!brush || (brush->GetBrushFlags() & kBrushPhysics) || brush->GetCollisionSetCount() < 2)
            continue;
        // For a stair box, a brush whose bounds enclose the whole test box is passed over.
        if (stair) {
            Box3 box;
            object->GetAABB(&box);
            if (box.Contains(test))
                continue;
        }
        if (object->HitTestBox(test))
            return true;
    }
    return false;
}

bool GroundBelow(World& world, const Vector3& position, float above)
{
    Vector3 hit;
    // The ray starts above the position so that ground slightly higher is found as well. A hit
    // counts within 10 units either way: with above at 5, that is from 5 units over the position
    // to 10 under it.
    const Vector3 origin = position + Vector3(0.0f, above, 0.0f);
    if (!world.RaycastScreen(origin, {0.0f, -1.0f, 0.0f}, &hit, 1, true, true, 0))
        return false;
    return (hit - position).GetLength() <= 10.0f;
}

bool BoxContainsInclusive(const Box3& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

} // namespace

// ---- construction ----

WayPointObject::WayPointObject()
{
    m_Color = kDefaultColor;
    m_QTreeData.m_FlagMask = kQuadTreeFlagMask;
    // Written directly, so no model is loaded and the colour stays the default until SetGroupID or
    // UpdateGroupColor runs.
    m_GroupID = GetNewWayPointGroup();
    ReadErrorPath();
}

WayPointObject::~WayPointObject()
{
    // -2 with both switches on covers grouped, portal and mixed links alike, so each live target
    // is unlinked.
    ClearLinks(-2, true, true);
    WayPointGlobals& g = Globals();
    if (std::erase(g.uidList, this))
        g.firstWithUidStale = true;
    // Must follow ClearLinks: while recording is on, that call adds pairs which name this
    // waypoint.
    std::erase_if(g.removedLinks, [this](const auto& p) { return p.first == this || p.second == this; });
}

std::unique_ptr<ObjectClass> WayPointObject::Clone() const
{
    auto copy = std::make_unique<WayPointObject>();
    CopyFrom(copy.get());
    if (m_FirePoint) {
        copy->CreateFirePoint();
        FirePointInfo& f = *copy->m_FirePoint;
        f.flags = m_FirePoint->flags;
        f.offsetX = m_FirePoint->offsetX;
        f.offsetY = m_FirePoint->offsetY;
        f.offsetZ = m_FirePoint->offsetZ;
        f.classKey = m_FirePoint->classKey;
        f.classIndex = m_FirePoint->classIndex;
    }
    copy->SetGroupID(m_GroupID);
    copy->m_WayPointFlags = m_WayPointFlags;
    copy->m_VisionLevel = m_VisionLevel;
    // The model depends on the portal and fire point state, and the actor on the flags, so it is
    // loaded again once all of them are copied. SetGroupID alone reloads only when the portal
    // state changes.
    copy->ReloadEditorModel();
    return copy;
}

WayPointObject* CreateWayPoint(World& world, const Vector3& position, int32_t group)
{
    auto wp = std::make_unique<WayPointObject>();
    if (!wp->LoadEditorModel()) {
        LogPrint("WARNING: Failed to initialize waypoint object");
        return nullptr;
    }
    // The waypoint is not attached to the world yet, so the quadtree update is held back while its
    // position is set.
    wp->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    wp->SetTransform(&position, nullptr, nullptr);
    wp->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
    wp->SetGroupID(group);
    // The unique_ptr lets go only after attaching succeeded; on failure the waypoint is destroyed
    // on return.
    if (!world.AttachObject(wp.get()))
        return nullptr;
    WayPointObject* raw = wp.release();
    raw->SetMadeName("WayPoint_01");
    return raw;
}

std::vector<WayPointObject*> GetWorldWayPoints(const World& world)
{
    std::vector<WayPointObject*> out;
    world.ForEachInList(OBJ_CLASSID_WAYPOINT, [&](ObjectClass* o) {
        if (WayPointObject* wp = AsWayPoint(o))
            out.push_back(wp);
    });
    return out;
}

// ---- transform ----

void WayPointObject::SetPosition(const Vector3* position)
{
    DrawObject::SetTransform(position, nullptr, nullptr);
    // Comes after the transform, because the generator computes the box from the waypoint as it
    // now stands.
    UpdateFreeBox();
}

void WayPointObject::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    (void)scale;   // a waypoint keeps scale 1
    DrawObject::SetTransform(position, nullptr, rotation);
    UpdateFreeBox();
}

// ---- group and colour ----

uint32_t WayPointObject::GetGroupColor(int32_t group)
{
    // Has to be caught before the table lookup: as an unsigned number -1 leaves remainder 0 and
    // would take the colour of group 0.
    if (group == -1)
        return kPortalColor;
    // Groups above 254 share the colour of their low byte (255 wraps to 0).
    return Globals().colors[uint32_t(group) % 255u];
}

void WayPointObject::UpdateGroupColor() { m_Color = GetGroupColor(m_GroupID); }

int32_t WayPointObject::GetRememberedGroup() { return Globals().rememberedGroup; }
int32_t WayPointObject::GetNewWayPointGroup()
{
    // -1 would make each new waypoint a portal, so it is replaced by group 0.
    const int32_t remembered = Globals().rememberedGroup;
    return remembered == -1 ? 0 : remembered;
}
void WayPointObject::SetRememberedGroup(int32_t group) { Globals().rememberedGroup = group; }

void WayPointObject::SetGroupID(int32_t group)
{
    const bool wasPortal = IsPortal();
    m_GroupID = group;
    // Going from group 3 to 7 changes only the colour, while going from 3 to -1 also needs the
    // portal model.
    if (wasPortal != IsPortal())
        ReloadEditorModel();
    UpdateGroupColor();
}

void WayPointObject::SetPortal(bool on)
{
    const bool wasPortal = IsPortal();
    // The former group is not remembered: switching the portal off gives group 0.
    m_GroupID = on ? -1 : 0;
    if (wasPortal != on)
        ReloadEditorModel();
}

bool WayPointObject::ReloadEditorModel()
{
    // Portal wins over fire point when a waypoint is both, a state that CheckNetwork reports as an
    // error.
    const char* model = IsPortal() ? kPortalModel : IsFirePoint() ? kFirePointModel : kWayPointModel;
    if (!LoadModel(model))
        return false;
    const Vector3 one(1.0f, 1.0f, 1.0f);
    // Puts the scale back to 1 after the load; the null arguments leave position and rotation as
    // they were.
    DrawObject::SetTransform(nullptr, &one, nullptr);
    if (m_WayPointFlags & WAYPOINT_SHOW_ACTOR)
        ShowFirePointActor(true);
    return true;
}

// ---- game unique ID ----

uint32_t WayPointObject::ParseGameUID() const
{
    // 0xFFFFFFFF means no ID. The list rebuild, the link box and the network check all test for
    // this value.
    return m_GameUID.empty() ? 0xFFFFFFFFu : StringToFourCC(m_GameUID.c_str());
}

void WayPointObject::SetGameUID(const std::string& text)
{
    m_GameUID = text;
    // An ID that appears or vanishes changes who belongs in the list. The rebuild walks all
    // waypoints of the world, so setting many IDs one by one is costly.
    RebuildWayPointUIDList();
}

void WayPointObject::SetUniqueId(uint32_t id)
{
    char text[8];
    FourCCToString(id, text, sizeof text);
    SetGameUID(text);
}

void WayPointObject::AssignFreeGameUID()
{
    if (!m_GameUID.empty())
        return;
    // The last four characters of the name are the first try: WayPoint_01 gives t_01, and if that
    // is taken a_01, b_01 and so on.
    std::string candidate = GetName();
    if (candidate.size() > 4)
        candidate = candidate.substr(candidate.size() - 4);
    // The first character runs through a..z, then 0..9; the search gives up after that.
    static constexpr char kTries[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    size_t next = 0;
    while (!IsGameUIDFree(candidate.c_str())) {
        // After 36 replacements have all been found taken, the waypoint is left without an ID.
        if (next >= sizeof kTries - 1)
            return;
        // An empty name has no first character to replace, so it gets one.
        if (candidate.empty())
            candidate = " ";
        candidate[0] = kTries[next++];
    }
    for (size_t i = 0; i < candidate.size() && i < 4; ++i)
        if (candidate[i] == ' ')
            candidate[i] = '_';
    LogPrint("%s", candidate.c_str());
    // Turning spaces into underscores may have produced an ID that is already in use, so it is
    // checked once more; if it is taken, none is set.
    if (IsGameUIDFree(candidate.c_str()))
        SetGameUID(candidate);
}

void RebuildWayPointUIDList()
{
    WayPointGlobals& g = Globals();
    g.uidList.clear();
    g.uidListDirty = false;
    g.firstWithUidStale = true;
    // Without a world the list stays empty, but it no longer counts as dirty.
    if (!g_WorldSg)
        return;
    for (WayPointObject* wp : GetWorldWayPoints(*g_WorldSg))
        if (wp->ParseGameUID() != 0xFFFFFFFFu)
            g.uidList.push_back(wp);
}

// Dirty means the list itself may lack waypoints and is collected again at the next read. Stale,
// below, means only the lookup made from the list is out of date.
void MarkWayPointUIDListDirty() { Globals().uidListDirty = true; }
void MarkWayPointUIDLookupStale() { Globals().firstWithUidStale = true; }

const std::vector<WayPointObject*>& GetWayPointUIDList()
{
    if (Globals().uidListDirty)
        RebuildWayPointUIDList();
    return Globals().uidList;
}

namespace {

// The first two waypoints of the ID list that carry the ID, in list order (null where there are fewer).
std::pair<WayPointObject*, WayPointObject*> FirstTwoWithUID(uint32_t uid)
{
    // Fetch the list before testing the stale flag: a dirty list is rebuilt here and sets that
    // flag. In the other order the old lookup could still answer.
    const std::vector<WayPointObject*>& list = GetWayPointUIDList();
    WayPointGlobals& g = Globals();
    if (g.firstWithUidStale) {
        g.firstWithUid.clear();
        for (WayPointObject* wp : list) {
            // Two entries are enough to find another holder of the ID: with A, B and C sharing it,
            // A is told of B, while B and C are told of A.
            auto& [first, second] = g.firstWithUid[wp->ParseGameUID()];
            if (!first)
                first = wp;
            else if (!second)
                second = wp;
        }
        g.firstWithUidStale = false;
    }
    const auto it = g.firstWithUid.find(uid);
    return it != g.firstWithUid.end() ? it->second : std::pair<WayPointObject*, WayPointObject*>{};
}

} // namespace

WayPointObject* FindWayPointByUID(uint32_t uid) { return FirstTwoWithUID(uid).first; }

bool IsGameUIDFree(const char* text) { return FindWayPointByUID(StringToFourCC(text)) == nullptr; }

void ClearWayPointGlobalLists()
{
    // Drops the lists and stops recording; the remembered group, the error path, the automatic
    // switch and the generator stay.
    WayPointGlobals& g = Globals();
    g.uidList.clear();
    g.firstWithUidStale = true;
    g.removedLinks.clear();
    g.recording = false;
}

const std::vector<Vector3>& GetWayPointErrorPath() { return Globals().errorPath; }

// True means that automatic updates run and false suspends them. IsWayPointBatchOn returns the
// same value, so it too answers true while updates are running.
void SetWayPointBatchMode(bool automaticUpdates) { Globals().automatic = automaticUpdates; }
bool IsWayPointBatchOn() { return Globals().automatic; }
void SetWayPointGenerator(IWayPointGenerator* generator) { Globals().generator = generator; }

// ---- free box and vision level ----

void WayPointObject::SetHasVisionLevel(bool on)
{
    // The bit has to be cleared first, since UpdateVisionLevel computes nothing while it is set.
    SetBit(WAYPOINT_HAS_VISION_LEVEL, on);
    if (!on)
        UpdateVisionLevel();
}

void WayPointObject::GetDefaultFreeBox()
{
    // The default box is 2 wide and 2 deep, and 23 high, from 3 below the position to 20 above it.
    m_FreeBox.min = m_Position + Vector3(-1.0f, -3.0f, -1.0f);
    m_FreeBox.max = m_Position + Vector3(1.0f, 20.0f, 1.0f);
}

void WayPointObject::UpdateFreeBox()
{
    WayPointGlobals& g = Globals();
    if ((m_WayPointFlags & WAYPOINT_AUTO_FREEBOX) && g.automatic && g.generator)
        g.generator->ComputeFreeBox(*this);
}

void WayPointObject::SetVisionLevel(float value, bool isExplicit)
{
    m_VisionLevel = value;
    if (HasVisionLevel() && !isExplicit)
        return;
    // An explicit value sets the bit that keeps UpdateVisionLevel from computing a new one.
    SetBit(WAYPOINT_HAS_VISION_LEVEL, isExplicit);
    UpdateGroupColor();
}

void WayPointObject::UpdateVisionLevel()
{
    WayPointGlobals& g = Globals();
    if (g.automatic && !HasVisionLevel() && g.generator)
        g.generator->ComputeVisionLevel(*this);
}

// ---- links ----

std::vector<WayPointObject*> WayPointObject::GetLinkTargets() const
{
    // Returns a separate list, so callers can remove links while they walk through it.
    std::vector<WayPointObject*> out;
    ForEachLinkTarget([&](WayPointObject* t) { out.push_back(t); });
    return out;
}

bool WayPointObject::IsLinkedTo(const ObjectClass* other) const
{
    // A link whose target is gone holds null; testing for that first keeps a null argument from
    // matching it.
    for (const auto& link : m_Links)
        if (link->GetPtr() && link->GetPtr() == other)
            return true;
    return false;
}

bool WayPointObject::AddLink(ObjectClass* other)
{
    if (!ZINT_CHECK_TEXT(other, "object") ||
        !ZINT_CHECK_TEXT(other->GetClassID() == OBJ_CLASSID_WAYPOINT, "object->GetClassID()==OBJ_CLASSID_WAYPOINT"))
        return false;
    WayPointObject* wp = AsWayPoint(other);
    if (!wp || wp == this)
        return false;
    // Links between two groups must go through a portal. This is tested only when linking, so a
    // later group change can leave a crossing link, which CheckNetwork reports.
    if (!IsPortal() && !wp->IsPortal() && m_GroupID != wp->m_GroupID)
        return false;
    if (IsLinkedTo(wp))
        return false;
    // Adds this direction only; a two-way connection needs a second call on the other waypoint.
    m_Links.push_back(std::make_unique<ObjectRef>(wp));
    return true;
}

void WayPointObject::RemoveLink(WayPointObject* other)
{
    WayPointObject* p = this;
    WayPointObject* q = other;
    if (!q)
        return;
    // Each round removes one entry and then swaps sides, until a side has none left. For a plain
    // two-way link that is one removal on each side and a third round that stops. Nothing happens
    // when this side has no link, even if the other side links here.
    for (;;) {
        auto it = std::find_if(p->m_Links.begin(), p->m_Links.end(),
                               [q](const auto& link) { return link->GetPtr() == q; });
        if (it == p->m_Links.end())
            return;
        if (Globals().recording)
            Globals().removedLinks.emplace_back(p, q);
        p->m_Links.erase(it);
        std::swap(p, q);
    }
}

void WayPointObject::RemovePortalLinks()
{
    if (!IsPortal())
        return;
    // The targets are collected first, because RemoveLink erases from the list being examined.
    std::vector<WayPointObject*> targets;
    for (WayPointObject* t : GetLinkTargets())
        if (t->IsPortal())
            targets.push_back(t);
    for (WayPointObject* t : targets)
        RemoveLink(t);
}

void WayPointObject::ClearLinks(int32_t group, bool portalToPortal, bool portalToGroup)
{
    std::vector<WayPointObject*> targets;
    for (WayPointObject* t : GetLinkTargets()) {
        // Between two grouped waypoints, -2 takes any link and another number only links with both
        // ends in that group. Portal to portal and portal to group each follow their own switch,
        // whatever the group.
        bool take;
        if (!IsPortal() && !t->IsPortal())
            take = group == -2 || (m_GroupID == group && t->m_GroupID == group);
        else if (IsPortal() && t->IsPortal())
            take = portalToPortal;
        else
            take = portalToGroup;
        if (take)
            targets.push_back(t);
    }
    for (WayPointObject* t : targets)
        RemoveLink(t);
    // Links whose targets are gone are dropped with their owner anyway.
}

void BeginLinkRemovalRecording()
{
    // A new recording starts empty; the pairs of the last one stay readable after
    // EndLinkRemovalRecording until then.
    Globals().removedLinks.clear();
    Globals().recording = true;
}

void EndLinkRemovalRecording() { Globals().recording = false; }

const std::vector<std::pair<WayPointObject*, WayPointObject*>>& GetRemovedLinks() { return Globals().removedLinks; }

// ---- queries ----

namespace {

int QueryWayPoints(const Vector3& point, QuadTreeData** found)
{
    if (!g_WorldSg || !g_WorldSg->HasQuadTree())
        return 0;
    // Reaches 50 units to each side and 10 up and down; waypoints beyond that are not seen by the
    // two searches below. The caller's array must hold 256 entries.
    const Box3 box(point - Vector3(50.0f, 10.0f, 50.0f), point + Vector3(50.0f, 10.0f, 50.0f));
    return g_WorldSg->GetQuadTree().QueryBoxByMask(box, found, 256, DrawObject::kQuadTreeChannel,
                                                   WayPointObject::kQuadTreeFlagMask);
}

} // namespace

WayPointObject* FindNearestWayPoint(const Vector3& point, bool groupedOnly)
{
    QuadTreeData* found[256];
    const int n = QueryWayPoints(point, found);
    WayPointObject* best = nullptr;
    float bestSq = std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) {
        WayPointObject* wp = AsWayPoint(static_cast<ObjectClass*>(found[i]->m_Owner));
        if (!wp || (groupedOnly && wp->IsPortal()))
            continue;
        Vector3 p;
        wp->GetPosition(&p);
        // Squared lengths order the same way as lengths and spare the root; on a tie the first one
        // found stays.
        const float sq = (p - point).GetSquaredLength();
        if (sq < bestSq) {
            bestSq = sq;
            best = wp;
        }
    }
    return best;
}

bool HasWayPointNear(const Vector3& point)
{
    QuadTreeData* found[256];
    const int n = QueryWayPoints(point, found);
    const Vector3 raised = point + Vector3(0.0f, 2.0f, 0.0f);
    for (int i = 0; i < n; ++i) {
        WayPointObject* wp = AsWayPoint(static_cast<ObjectClass*>(found[i]->m_Owner));
        if (!wp)
            continue;
        Vector3 p;
        wp->GetPosition(&p);
        // Near means less than 3 units away (9 squared), or that the point raised by 2 units lies
        // in the waypoint's free box.
        if ((p - point).GetSquaredLength() < 9.0f || BoxContainsInclusive(wp->GetFreeBox(), raised))
            return true;
    }
    return false;
}

OBB GetLinkBox(const WayPointObject& a, const WayPointObject& b)
{
    Vector3 pa, pb;
    a.GetPosition(&pa);
    b.GetPosition(&pb);
    // The width starts at 7, drops to 2 when both ends have an ID, or else to 4 when either is a
    // door.
    float w = 7.0f;
    if (a.ParseGameUID() != 0xFFFFFFFFu && b.ParseGameUID() != 0xFFFFFFFFu)
        w = 2.0f;
    else if (a.IsDoor() || b.IsDoor())
        w = 4.0f;
    for (const auto& [p, box] : {std::pair{pa, a.GetFreeBox()}, std::pair{pb, b.GetFreeBox()}}) {
        // The box lies centred on the segment, so its width is held to twice the smallest sideways
        // clearance at either end: 1.5 units to one side limits it to 3.
        const float clearances[4] = {p.x - box.min.x, box.max.x - p.x, p.z - box.min.z, box.max.z - p.z};
        for (float c : clearances)
            w = std::min(w, 2.0f * c);
    }
    OBB obb;
    obb.FromSegment(pa, pb, 20.0f, w);
    return obb;
}

// ---- checks ----

bool WayPointObject::CheckNetwork(WayPointObject* wp, std::string* message, bool* ok, bool quick, ObjectClass** other)
{
    // The first finding ends the check with false, and ok tells whether it forbids export. With
    // quick set, the ground ray, the test that the box contains the waypoint and the brush test on
    // the free box are left out.
    bool dummy = true;
    bool& okFlag = ok ? *ok : dummy;
    okFlag = true;
    if (other)
        *other = nullptr;
    if (!wp)
        return true;
    auto fail = [&](bool error, std::string text, ObjectClass* second = nullptr) {
        if (message)
            *message = std::move(text);
        if (other)
            *other = second;
        // Warnings leave ok true, and so do errors on a waypoint marked m_Exportable.
        if (error && !wp->m_Exportable)
            okFlag = false;
        return false;
    };
    const char* name = wp->GetName();
    // Most waypoints have a handful of links: the list stays on the stack up to eight.
    WayPointObject* few[8];
    std::vector<WayPointObject*> many;
    size_t count = 0;
    wp->ForEachLinkTarget([&](WayPointObject* t) {
        if (!t->IsInQuadTree())
            return;
        if (count < std::size(few)) {
            few[count++] = t;
            return;
        }
        // The ninth target moves the eight on the stack into the vector, which holds the whole
        // list from then on.
        if (many.empty())
            many.assign(few, few + count);
        many.push_back(t);
        ++count;
    });
    const std::span<WayPointObject* const> placed = many.empty() ? std::span<WayPointObject* const>(few, count)
                                                                 : std::span<WayPointObject* const>(many);
    // 1-3: links
    if (placed.empty())
        return fail(true, Format("ERROR: Doesn't have links: <%s>", name));
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j)
            if (placed[i] == placed[j])
                return fail(true, Format("ERROR: More than one connection: <%s> - <%s>", name, placed[i]->GetName()),
                            placed[i]);
    for (WayPointObject* t : placed)
        if (!t->IsLinkedTo(wp))
            return fail(true, Format("ERROR: One directed connection <%s> - <%s>", name, t->GetName()), t);
    World* world = g_WorldSg;
    const Vector3 pos = wp->m_Position;
    const Box3& fb = wp->m_FreeBox;
    const bool hasUid = wp->ParseGameUID() != 0xFFFFFFFFu;
    // 4: an ID on a default-sized box beside a brush
    if (hasUid && fb.max.x - fb.min.x <= 2.000001f && fb.max.z - fb.min.z <= 2.000001f && world &&
        world->HasQuadTree()) {
        // The tested box is 10 by 4 by 10 and spans 3 to 7 units above the waypoint, so low
        // brushes near the ground do not count.
        const Vector3 c = pos + Vector3(0.0f, 5.0f, 0.0f);
        const Box3 box(c - Vector3(5.0f, 2.0f, 5.0f), c + Vector3(5.0f, 2.0f, 5.0f));
        if (BrushTouches(*world, box, box, false))
            return fail(false, Format("WARNING: Has game unique id and default freebox <%s>", name));
    }
    // 5-6: portals
    if (wp->IsPortal() && wp->IsFirePoint())
        return fail(true, Format("ERROR: Portal and firepoint in one time <%s>", name));
    if (wp->IsPortal()) {
        // A portal must join at least two different groups: targets in groups 3, 3 and 5 pass,
        // while group 3 and another portal count as one group and fail.
        std::vector<int32_t> groups;
        for (WayPointObject* t : wp->GetLinkTargets())
            if (!t->IsPortal() && std::find(groups.begin(), groups.end(), t->m_GroupID) == groups.end())
                groups.push_back(t->m_GroupID);
        if (groups.size() < 2)
            return fail(true, Format("ERROR: One group portal connection <%s>", name));
    }
    // 7-8: game unique ID
    if (hasUid) {
        // The first other waypoint of the ID list with the ID.
        const auto [first, second] = FirstTwoWithUID(wp->ParseGameUID());
        if (WayPointObject* twin = first != wp ? first : second)
            return fail(true, Format("ERROR: One game unique id <%s, %s>", name, twin->GetName()), twin);
        // A waypoint with an ID is expected to have exactly one link; other counts pass if a
        // target is a door or a portal.
        if (wp->m_Links.size() != 1) {
            bool doorOrPortal = false;
            for (WayPointObject* t : wp->GetLinkTargets())
                doorOrPortal = doorOrPortal || t->IsDoor() || t->IsPortal();
            if (!doorOrPortal)
                return fail(false, Format("WARNING: More than 1 link for waypoint with game unique id <%s>", name));
        }
    }
    // 9: ground
    if (!quick && world && !GroundBelow(*world, pos, 10.0f))
        return fail(false, Format("WARNING: Waypoint is not on ground <%s>", name));
    // 10-12: free box
    const Vector3 extent = fb.max - fb.min;
    if (extent.x < 1e-6f || extent.y < 1e-6f || extent.z < 1e-6f)
        return fail(true, Format("ERROR: Waypoint has no free box <%s>", name));
    if (!quick && !BoxContainsInclusive(fb, pos))
        return fail(true, Format("ERROR: free box doesn't contain waypoint <%s>", name));
    if (!quick && !wp->m_ManualFreeBox && extent.y > 14.0f && world && world->HasQuadTree()) {
        // Only the part more than 14 units above the box's floor is tested: of a default box 23
        // high, the upper 9.
        Box3 test = fb;
        test.min.y += 14.0f;
        if (BrushTouches(*world, fb, test, (wp->m_WayPointFlags & WAYPOINT_STAIR_FREEBOX) != 0))
            return fail(false, Format("WARNING: Free box intersects with brushes <%s>", name));
    }
    // 13-14: fire point
    if (wp->IsFirePoint()) {
        if (!(wp->m_FirePoint->flags & (FIREPOINT_KIND_A | FIREPOINT_KIND_B)))
            return fail(true, Format("ERROR: Bad fire flags <%s>", name));
        // The squared length is compared with 1, which allows for rounding without taking a root.
        if (std::fabs(wp->GetFacing().GetSquaredLength() - 1.0f) > 1e-6f)
            return fail(true, Format("ERROR: Not normalized fire direction <%s>", name));
    }
    // 15: groups
    if (!wp->IsPortal())
        for (WayPointObject* t : wp->GetLinkTargets())
            if (!t->IsPortal() && t->m_GroupID != wp->m_GroupID)
                return fail(true, Format("ERROR: Bad waypoints connection <%s:%d> - <%s:%d>", name, wp->m_GroupID,
                                         t->GetName(), t->m_GroupID), t);
    // 16: the room
    if (world && world->FindVisAreaAt(pos) != world->FindVisAreaAt(pos + Vector3(0.0f, 5.0f, 0.0f)))
        return fail(false, Format("WARNING: Stranger room around <%s>", name));
    return true;
}

void WayPointObject::MoveKeepingFirePosition(const Vector3& newPosition)
{
    // The way back to the old position has to be taken before SetPosition overwrites it. Moving 2
    // units along the facing makes it -2 there, so offsetZ drops by 2 and the fire position stays
    // put along that axis.
    const Vector3 d = m_Position - newPosition;
    SetPosition(&newPosition);
    if (m_FirePoint) {
        m_FirePoint->offsetX += d.Dot(m_FirePoint->GetFireDirection(m_Rotation));
        m_FirePoint->offsetZ += d.Dot(GetFacing());
    }
}

bool WayPointObject::Correct()
{
    // Missing links or ground make the result false, but the box and position are still repaired
    // below.
    bool result = !m_Links.empty();
    if (g_WorldSg && !GroundBelow(*g_WorldSg, m_Position, 5.0f))
        result = false;
    // An empty box is traced anew; if there is no generator or the trace fails, the old box stays.
    if ((m_FreeBox.max - m_FreeBox.min).GetLength() < 1e-6f) {
        Box3 traced;
        IWayPointGenerator* generator = Globals().generator;
        if (!generator || !generator->TraceFreeBoxSides(*this, traced))
            result = false;
        else
            m_FreeBox = traced;
    } else if (!BoxContainsInclusive(m_FreeBox, m_Position)) {
        const Box3& b = m_FreeBox;
        // The candidates lie 0.001 inside opposite faces, so a box narrower than 0.002 has no room
        // for them.
        if (b.max.x - b.min.x >= 0.002f && b.max.z - b.min.z >= 0.002f) {
            const Vector3 p = m_Position;
            // Each candidate changes one axis only. With x and z from -1 to 1 and the waypoint at
            // x 3, z 0, the nearest valid one is x 0.999. A waypoint outside on both axes, or in
            // height, has no valid candidate and is not moved.
            const Vector3 candidates[4] = {{p.x, p.y, b.min.z + 0.001f}, {p.x, p.y, b.max.z - 0.001f},
                                           {b.min.x + 0.001f, p.y, p.z}, {b.max.x - 0.001f, p.y, p.z}};
            // The nearest candidate that lies inside the box (the earlier wins a tie).
            const Vector3* best = nullptr;
            float bestSq = std::numeric_limits<float>::infinity();
            for (const Vector3& c : candidates) {
                const float sq = (c - p).GetSquaredLength();
                if (BoxContainsInclusive(b, c) && sq < bestSq) {
                    bestSq = sq;
                    best = &c;
                }
            }
            if (best)
                MoveKeepingFirePosition(*best);
        }
    }
    return result;
}

bool WayPointObject::CheckBeforeExport(int32_t index)
{
    // Cleared first, so a refused waypoint keeps -1 and no index from an earlier export.
    m_ExportIndex = -1;
    std::string message;
    bool ok = true;
    if (!CheckNetwork(this, &message, &ok, false)) {
        // Only a finding that cleared ok refuses the waypoint; a warning is logged and the export
        // goes on.
        if (!ok) {
            LogPrint("WARNING: %s. Skiped", message.c_str());
            return false;
        }
        LogPrint("WARNING: %s", message.c_str());
    }
    // The bits add up: a door that is also a fire point gives 2 + 8 = 10.
    m_ExportFlags = (IsPortal() ? 1u : 0u) | (IsDoor() ? 2u : 0u) | (IsFirePoint() ? 8u : 0u);
    m_ExportIndex = index;
    return true;
}

} // namespace Zint
