// The anchor types of the game's types file and the anchors' mission chunk (AIAN).
#include "World/AI/AIAnchorObject.h"

#include "World/LayerRecord.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptFormat.h"

#include <map>
#include <strings.h>

namespace Zint {

namespace {
AIAnchorManager* g_AIAnchorMgr = nullptr;
constexpr size_t kMaxBlockId = 511;   // the ID text is copied into 512 bytes with its terminator
} // namespace

// Splits "name:ID" at the last colon, so "Cover:Left:COVR" gives the name "Cover:Left" and the ID
// of "COVR". Without a colon the whole text is the name and the ID is kUnknownId. The text is cut
// before the search, so a colon past the first 511 characters is not found.
void ParseAnchorBlockId(const char* id, std::string& name, uint32_t& anchorId)
{
    std::string text = id ? id : "";
    if (text.size() > kMaxBlockId)
        text.resize(kMaxBlockId);
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        name = text;
        anchorId = AIAnchorManager::kUnknownId;
        return;
    }
    name = text.substr(0, colon);
    anchorId = StringToFourCC(text.c_str() + colon + 1);
}

AIAnchorManager::AIAnchorManager()
{
    ZINT_ASSERT_TEXT(g_AIAnchorMgr == nullptr, "g_AIAnchorMgr==NULL");
    g_AIAnchorMgr = this;
}

AIAnchorManager::~AIAnchorManager()
{
    ZINT_ASSERT_TEXT(g_AIAnchorMgr == this, "g_AIAnchorMgr==this");
    if (g_AIAnchorMgr == this)
        g_AIAnchorMgr = nullptr;
}

AIAnchorManager* AIAnchorManager::Get() { return g_AIAnchorMgr; }

bool AIAnchorManager::LoadFile(const char* path)
{
    // A file that does not load leaves the current types in place; Load clears them even if it
    // then finds no "Anchor" block.
    VScript script;
    return script.Load(path) && Load(script);
}

bool AIAnchorManager::Load(const VScriptBlock& root)
{
    m_Types.clear();
    for (int b = 0; b < root.GetNumBlocks(); ++b) {
        const VScriptBlock* block = root.GetBlockAt(b);
        if (!block || strcasecmp(block->GetName(), "Anchor") != 0)
            continue;
        AnchorType type;
        ParseAnchorBlockId(block->GetId(), type.name, type.anchorId);
        if (const VScriptKey* key = block->GetKey("Description");
            key && key->GetNumValues() == 1 && key->GetValue(0)->type == Zint::T_STRING)
            type.description = key->GetString(0);
        // Made even without a "params" block, so the params pointer of a stored type is not null.
        type.params = std::make_unique<ITemplateManager>();
        if (const VScriptBlock* params = block->GetBlock("params"))
            type.params->Load(*params);
        m_Types.push_back(std::move(type));
    }
    return !m_Types.empty();
}

bool AIAnchorManager::Check(int i) const
{
    return ZINT_CHECK_TEXT(i >= 0 && i < int(m_Types.size()), "i >= 0 && i < m_NumAnchors");
}

int AIAnchorManager::FindAnchorIndex(uint32_t anchorId) const
{
    // When types share an ID, the first in file order wins.
    for (size_t i = 0; i < m_Types.size(); ++i)
        if (m_Types[i].anchorId == anchorId)
            return int(i);
    return -1;
}

int AIAnchorManager::FindAnchorByName(const char* name) const
{
    for (size_t i = 0; name && i < m_Types.size(); ++i)
        if (strcasecmp(m_Types[i].name.c_str(), name) == 0)
            return int(i);
    return -1;
}

const char* AIAnchorManager::GetAnchorName(int i) const { return Check(i) ? m_Types[size_t(i)].name.c_str() : ""; }
uint32_t AIAnchorManager::GetAnchorId(int i) const { return Check(i) ? m_Types[size_t(i)].anchorId : 0; }
const ITemplateManager* AIAnchorManager::GetAnchorParams(int i) const
{
    return Check(i) ? m_Types[size_t(i)].params.get() : nullptr;
}
const char* AIAnchorManager::GetAnchorDescription(int i) const
{
    return Check(i) ? m_Types[size_t(i)].description.c_str() : "";
}
const ITemplateManager* AIAnchorManager::GetAnchorParamsByName(const char* name) const
{
    const int i = FindAnchorByName(name);
    return i >= 0 ? m_Types[size_t(i)].params.get() : nullptr;
}

// ---- the mission chunk ----

namespace {

// What the types file says about one parameter, kept so that ExportAnchorTypes can compare it with
// the anchor's own parameter at the same position.
struct DeclaredKey {
    std::string name;
    int32_t type = -1;   // the VScript value type of the key's first value, -1 without a value
};

// The keys each "Anchor" block's "params" declares, by AnchorId (a later block replaces the list).
std::map<uint32_t, std::vector<DeclaredKey>> ReadDeclaredKeys(const VScriptBlock& root)
{
    std::map<uint32_t, std::vector<DeclaredKey>> out;
    for (int b = 0; b < root.GetNumBlocks(); ++b) {
        const VScriptBlock* block = root.GetBlockAt(b);
        if (!block || strcasecmp(block->GetName(), "Anchor") != 0)
            continue;
        std::string name;
        uint32_t id = 0;
        ParseAnchorBlockId(block->GetId(), name, id);
        std::vector<DeclaredKey> keys;
        if (const VScriptBlock* params = block->GetBlock("params"))
            for (int k = 0; k < params->GetNumKeys(); ++k) {
                const VScriptKey* key = params->GetKeyAt(k);
                DeclaredKey d;
                d.name = key->GetName();
                d.type = key->GetNumValues() > 0 ? key->GetValue(0)->type : -1;
                keys.push_back(std::move(d));
            }
        out[id] = std::move(keys);
    }
    return out;
}

// The fixed-size part of an exported anchor. firstFloat, firstInt and firstText are the positions
// in the shared arrays where this anchor's values begin.
struct AnchorRecord {
    uint32_t action = 0, uniqueId = 0, firstFloat = 0, firstText = 0, firstInt = 0, mask = 0, waypoint = 0;
    Vector3 position, direction;
};

bool OnExcludedLayer(const ObjectClass& o)
{
    const LayerRecord* layer = o.GetLayer();
    return layer && (layer->GetFlags() & LAYER_NOT_EXPORTED);
}

} // namespace

// Works in two passes: the first collects the values of the anchors into shared arrays, the second
// writes them. The counts stand in front of the data, so nothing can be written before the
// collecting is done. Mismatches with the types file are reported, yet the anchor is exported all
// the same.
void ExportAnchorTypes(World& world, IExporter& exporter)
{
    VScript types;
    std::map<uint32_t, std::vector<DeclaredKey>> declared;
    if (types.Load("game:scripts/anchors.zintvs"))
        declared = ReadDeclaredKeys(types);
    else
        ReportError("WARNING: Can't load anchors zintvs ai file");
    // Without a single declared key, as when the file does not load, the comparisons below are
    // skipped.
    bool anyDeclared = false;
    for (const auto& [id, keys] : declared)
        anyDeclared = anyDeclared || !keys.empty();

    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::vector<AnchorRecord> records;
    using T = ITemplateManager;
    for (AIAnchorObject* anchor : GetWorldAnchors(world)) {
        anchor->CheckAnchor();
        AnchorRecord r;
        // Taken before this anchor adds anything: if earlier ones added 3 floats, firstFloat is 3.
        // The three starts are set even when it adds no values.
        r.firstFloat = uint32_t(floats.size());
        r.firstInt = uint32_t(ints.size());
        r.firstText = uint32_t(texts.size());
        Vector3 p;
        anchor->GetPosition(&p);
        Box3 box;
        anchor->GetAABB(&box);
        // The exported point takes its height from the bottom of the bounding box, and the
        // direction is row 2 of the world matrix flattened to the horizontal plane.
        r.position = {p.x, box.min.y, p.z};
        const Matrix* m = anchor->GetWorldMatrix();
        r.direction = {m->m[2][0], 0.0f, m->m[2][2]};
        r.direction.Normalize();
        r.uniqueId = anchor->GetUniqueId();
        r.waypoint = anchor->GetWayPointText().empty() ? 0 : StringToFourCC(anchor->GetWayPointText().c_str());
        r.action = anchor->GetAction();
        if (r.action != 0) {
            static const std::vector<DeclaredKey> kNone;
            const auto found = declared.find(r.action);
            // An action without a block is compared with an empty list, so its anchor is reported
            // if it has parameters and the checks are on.
            const std::vector<DeclaredKey>& keys = found != declared.end() ? found->second : kNone;
            const auto& params = anchor->GetParams().m_Params;
            if (anyDeclared && params.size() != keys.size())
                ReportError("ERROR: Bad anchor params. Anchor [%s]. AnchorId [0x%X]", anchor->GetName(), r.action);
            int booleans = 0;
            for (size_t i = 0; i < params.size(); ++i) {
                const auto& d = params[i];
                // Compares by position, parameter i with declared key i; names must match in case
                // too. Positions past the end of the declaration are left to the size check above.
                auto expect = [&](int32_t type, bool byName) {
                    if (!anyDeclared || i >= keys.size())
                        return;
                    if (keys[i].type != type || (byName && keys[i].name != d.name.GetText()))
                        ReportError("ERROR: Bad anchor params. Anchor [%s]. AnchorId [0x%X]. Incorrect param %d",
                                    anchor->GetName(), r.action, int(i));
                };
                switch (d.Decl) {
                case T::T_BOOL:
                    expect(Zint::T_BOOL, true);
                    // Each boolean takes the next bit, true or not, so true, false, true gives the
                    // mask 5. The limit of 32 keeps the shift within the word; further booleans
                    // have no bit.
                    if (d.GetInt() && booleans < 32)
                        r.mask |= 1u << booleans;
                    ++booleans;
                    break;
                case T::T_INT:
                case T::T_TEXTSELECT:
                    expect(Zint::T_INT, true);
                    ints.push_back(d.GetInt());
                    break;
                case T::T_FLOAT:
                case T::T_VECTOR:
                    expect(Zint::T_FLOAT, true);
                    // A vector exports its first component only.
                    floats.push_back(d.GetFloat(0));
                    break;
                case T::T_STRING: case T::T_FILE: case T::T_EQUIPPACK: case T::T_OBJECTNAME: case T::T_FORMTYPE:
                case T::T_LEVELFUNCTION: case T::T_ANIMATION: case T::T_ACTIONLIST:
                    expect(Zint::T_STRING, true);
                    texts.push_back(d.text);
                    break;
                case T::T_TEXTSELECTSTRING:
                    // Declared as an int, but the text of the chosen list entry is what gets
                    // exported; the name is not compared.
                    expect(Zint::T_INT, false);
                    texts.push_back(GetSelectListItem(d.text, d.GetInt()));
                    break;
                default:
                    break;
                }
            }
        }
        records.push_back(r);
    }

    // The texts are joined with a zero after each and found by byte offset: "ab" and "c" get
    // offsets 0 and 3 and fill 5 bytes, padded to 8. The padding comes before the header is
    // written, so the stored size includes it.
    std::vector<uint8_t> blob;
    std::vector<uint32_t> offsets;
    for (const std::string& t : texts) {
        offsets.push_back(uint32_t(blob.size()));
        blob.insert(blob.end(), t.begin(), t.end());
        blob.push_back(0);
    }
    while (blob.size() % 4)
        blob.push_back(0);

    // The counts go out as records, floats, text bytes, ints, texts, but the data as floats, ints,
    // text bytes, offsets, records, so the two orders must not be mixed up.
    exporter.WriteUInt(0x1000);
    exporter.WriteUInt(0);
    exporter.WriteUInt(uint32_t(records.size()));
    exporter.WriteUInt(uint32_t(floats.size()));
    exporter.WriteUInt(uint32_t(blob.size()));
    exporter.WriteUInt(uint32_t(ints.size()));
    exporter.WriteUInt(uint32_t(texts.size()));
    if (!floats.empty())
        exporter.WriteArray(floats.data(), sizeof(float), floats.size(), "f");
    if (!ints.empty())
        exporter.WriteArray(ints.data(), sizeof(int32_t), ints.size(), "i");
    exporter.WriteArray(blob.data(), 1, blob.size(), "b");
    if (!offsets.empty())
        exporter.WriteArray(offsets.data(), sizeof(uint32_t), offsets.size(), "i");
    for (const AnchorRecord& r : records) {
        for (uint32_t v : {r.action, r.uniqueId, r.firstFloat, r.firstText, r.firstInt, r.mask, r.waypoint})
            exporter.WriteUInt(v);
        exporter.WriteVector3(r.position);
        exporter.WriteVector3(r.direction);
    }
}

// Returns false with nothing written when no anchor lies outside the excluded layers.
bool ExportAnchorChunk(World& world, IExporter& exporter)
{
    bool any = false;
    for (AIAnchorObject* anchor : GetWorldAnchors(world))
        any = any || !OnExcludedLayer(*anchor);
    if (!any)
        return false;
    // The byte count that follows the two words is known only afterwards: patched through a mark.
    exporter.BeginChunk(MakeFourCC("AIAN"));
    exporter.WriteUInt(0);
    exporter.WriteUInt(0x200);
    const int size = exporter.PushOffsetMark();
    exporter.WriteUInt(0);
    ExportAnchorTypes(world, exporter);
    const int written = exporter.GetOffsetFromMark(size);
    exporter.SeekToMark(size);
    // The distance from the mark includes the size word itself, hence the 4 less: 100 bytes of
    // data give 104, and 100 is stored. RestorePosition has to come before EndChunk, as the chunk
    // ends after the data, not after this word.
    exporter.WriteUInt(uint32_t(written - 4));
    exporter.RestorePosition();
    exporter.EndChunk();
    return true;
}

} // namespace Zint
