/*
 * Keeps several material indices for each face, one per layer, and copies them to or from the
 * mesh's own face materials. The values travel in a face data channel on the mesh, while the
 * modifier holds its own copy, with the material indices, in local data for each object it is
 * applied to. The rollout's buttons do not touch the mesh: they mark an operation as pending, and
 * the next ModifyObject carries it out on the local copy. Each evaluation then writes the local
 * copy over the incoming mesh, so earlier results persist without being repeated.
 */
#include "Loamcraft/TerrainLayers.h"

#include "Loamcraft/PlugIn.h"

#include "Loamcraft/DialogHelpers.h"

#include "MeshSystem/RecordIO.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Messages.h"

#include <algorithm>
#include <cstring>

namespace Zint::Loamcraft {

using namespace Host;

namespace {
// These two numbers open the modifier's record and the local data's record; files already saved
// depend on them.
constexpr uint32_t kLayerChunk = 256;
constexpr uint32_t kLocalChunk = 512;
}  // namespace

// ---- the channel

bool TerrainFaceChannel::FacesCreated(uint32_t at, uint32_t num)
{
    if (num == 0)
        return false;
    // A position past the end is treated as the end: with 10 entries, inserting at 50 appends. The
    // new faces get default entries.
    at = std::min(at, Count());
    m_entries.insert(m_entries.begin() + at, num, Entry{});
    return true;
}

bool TerrainFaceChannel::FacesClonedAndAppended(const BitArray& faces)
{
    BitArray set = faces;
    // The copy is resized to the entry count so that each index below has a bit; faces beyond the
    // given set count as not selected.
    set.resize(m_entries.size(), false);
    // The count is taken before the loop, so the appended clones are not visited. With 4 entries
    // and faces 1 and 3 set, their copies become entries 4 and 5.
    const size_t n = m_entries.size();
    for (size_t i = 0; i < n; ++i)
        if (set[i])
            m_entries.push_back(m_entries[i]);
    return true;
}

bool TerrainFaceChannel::FacesDeleted(const BitArray& set)
{
    // Runs from the back because each erase moves the later entries down: with faces 1 and 3 set,
    // 3 goes first and 1 still names the right entry. Bits beyond the entries are ignored.
    for (size_t i = std::min(set.size(), m_entries.size()); i-- > 0;)
        if (set[i])
            m_entries.erase(m_entries.begin() + long(i));
    return true;
}

bool TerrainFaceChannel::FacesDeleted(uint32_t from, uint32_t num)
{
    if (from >= Count() || num == 0)
        return false;
    // The count is cut to what remains before it is added, so a huge num cannot overflow the sum.
    // With 10 entries, from 8 and num 5 the end is 8 + 2 = 10.
    const uint32_t end = std::min(Count(), from + std::min(num, Count() - from));
    m_entries.erase(m_entries.begin() + from, m_entries.begin() + end);
    return true;
}

// Reads the other channel through the general interface, so it may be of another class as long as
// its id and its number of values per face match. On a mismatch nothing is appended.
bool TerrainFaceChannel::AppendChannel(const IFaceDataChannel& other)
{
    if (!(other.DataChannelID() == DataChannelID()) || other.ValuesPerFace() != kNumLayers)
        return false;
    for (uint32_t f = 0; f < other.Count(); ++f) {
        Entry e;
        for (int k = 0; k < kNumLayers; ++k)
            e[size_t(k)] = uint16_t(other.Value(f, k));
        m_entries.push_back(e);
    }
    return true;
}

// Makes a channel of this class from one with the same layout, or returns null when id or layout
// differ; ModifyObject then starts with a fresh channel.
std::unique_ptr<TerrainFaceChannel> TerrainFaceChannel::FromValues(const IFaceDataChannel& other)
{
    auto chan = CreateChannel();
    if (!chan->AppendChannel(other))
        return nullptr;
    return chan;
}

bool TerrainFaceChannel::FaceCopy(uint32_t from, uint32_t to)
{
    if (from >= Count() || to >= Count())
        return false;
    m_entries[to] = m_entries[from];
    return true;
}

bool TerrainFaceChannel::FaceInterpolate(uint32_t numSources, const uint32_t* sources, const float* weights, uint32_t target)
{
    if (numSources == 0 || !sources || numSources == Count() || !weights)
        return false;
    if (sources[0] >= Count() || target >= Count())
        return false;
    // Material indices cannot be blended: halfway between 2 and 6 lies 4, an unrelated material.
    // The target therefore takes the whole entry of the first source, and the weight values are
    // not used.
    m_entries[target] = m_entries[sources[0]];
    return true;
}

// Writes the face count, then each face's layer values in order, 16 bits each: three faces of four
// layers take 4 + 3 * 8 = 28 bytes.
void TerrainFaceChannel::Save(std::vector<uint8_t>& out) const
{
    RecordWriter w(out);
    w.U32(Count());
    for (const Entry& e : m_entries)
        for (uint16_t v : e)
            w.U16(v);
}

bool TerrainFaceChannel::Load(const uint8_t* data, size_t size, size_t* used)
{
    RecordReader r(data, size);
    uint32_t count = 0;
    // The 8 is the size of one entry, four 16-bit values. Checking the count against the remaining
    // data first keeps a damaged count from causing a huge allocation.
    if (!r.U32(count) || !r.HasArray(count, 8))
        return false;
    std::vector<Entry> entries(count);
    for (Entry& e : entries)
        for (uint16_t& v : e)
            r.U16(v);
    // Replaced only after the checks have passed, so a failed load leaves the old entries in
    // place.
    m_entries = std::move(entries);
    if (used)
        *used = r.Position();
    return true;
}

// ---- local data

std::unique_ptr<LocalModData> TLocalData::Clone() const { return std::make_unique<TLocalData>(*this); }

void TLocalData::Save(std::vector<uint8_t>& out) const
{
    RecordWriter w(out);
    w.U32(kLocalChunk);
    // The size is not known yet, so a zero holds its place and is overwritten at the end. An
    // offset is kept rather than a pointer because the buffer may move as it grows.
    const size_t sizeAt = out.size();
    w.U32(0);
    w.I32(numFaces);
    // Exactly numFaces indices are written, with 0 for missing ones, since Load reads that many
    // without a count of their own.
    for (int i = 0; i < numFaces; ++i)
        w.U16(size_t(i) < materialIds.size() ? materialIds[size_t(i)] : 0);
    channel.Save(out);
    // The size excludes the id and the size field itself. Two faces with two channel entries give
    // 4 + 4 + 4 + 16 = 28.
    const uint32_t size = uint32_t(out.size() - sizeAt - 4);
    std::memcpy(out.data() + sizeAt, &size, 4);
}

bool TLocalData::Load(const uint8_t* data, size_t size)
{
    RecordReader r(data, size);
    uint32_t id = 0, chunk = 0;
    int32_t faces = 0;
    if (!r.U32(id) || id != kLocalChunk || !r.U32(chunk) || !r.Has(chunk) || !r.I32(faces) || faces < 0 ||
        !r.HasArray(size_t(faces), 2))
        return false;
    std::vector<uint16_t> ids(static_cast<size_t>(faces));
    for (uint16_t& v : ids)
        r.U16(v);
    TerrainFaceChannel loaded;
    if (!loaded.Load(data + r.Position(), size - r.Position()))
        return false;
    // The members change only once the channel has loaded too, so they cannot end up from two
    // different records.
    numFaces = faces;
    materialIds = std::move(ids);
    channel = std::move(loaded);
    return true;
}

// ---- the modifier

ParamBlockDesc2 TerrainLayersBlockDesc()
{
    ParamBlockDesc2 desc;
    desc.id = 0;
    desc.int_name = "params";
    ParamDef& selected = desc.Add(ParamID(kSelectedParam), "selected", TYPE_INT);
    selected.def.i = 1;
    selected.local_name = "Selected";
    return desc;
}

TerrainLayers::TerrainLayers()
{
    const ParamBlockDesc2* desc = TerrainLayersClassDesc().GetParamBlockDescByID(0);
    m_block = std::make_unique<IParamBlock2>(desc ? *desc : TerrainLayersBlockDesc());
}

Class_ID TerrainLayers::ClassID() const { return kTerrainLayersClassID; }

// Ignores numbers out of range, so the layer stays a valid index into an entry. Load passes the
// number from the file through here for the same reason.
void TerrainLayers::SetCurrentLayer(int layer)
{
    if (layer >= 0 && layer < kNumLayers)
        m_layer = layer;
}

bool TerrainLayers::SelectedOnly() const { return m_block->GetInt(ParamID(kSelectedParam)) != 0; }
void TerrainLayers::SetSelectedOnly(bool on) { m_block->SetValue(ParamID(kSelectedParam), 0, on ? 1 : 0); }

// Marks each known object: 1 copies the current layer to the mesh, 2 the mesh to the current
// layer. The work is done by ModifyObject, and the layer used is the one current at that time.
void TerrainLayers::StartOperation(int op)
{
    for (auto& d : m_instances)
        d->pending = op;
}

// Finds or makes the channel and the local data, applies a pending operation to the local data,
// then writes the local data to the mesh and its channel.
void TerrainLayers::ModifyObject(TimeValue t, ModContext& mc, TriObject& obj, INode*)
{
    Mesh& mesh = obj.GetMesh();
    auto* mgr = static_cast<IFaceDataMgr*>(mesh.GetInterface(I_FACEDATAMGR));
    if (!mgr)
        return;
    const int meshFaces = mesh.getNumFaces();
    IFaceDataChannel* found = mgr->GetFaceDataChan(kTerrainFaceChannelID);
    auto* chan = dynamic_cast<TerrainFaceChannel*>(found);
    // Layer values read from a scene file become a channel of this plug-in.
    if (found && !chan)
        if (auto taken = TerrainFaceChannel::FromValues(*found)) {
            // The plain pointer is taken before the move, because afterwards the manager owns the
            // channel and the local unique_ptr is empty.
            chan = taken.get();
            mgr->AddFaceDataChan(std::move(taken));
        }
    if (!chan) {
        auto made = TerrainFaceChannel::CreateChannel();
        made->Entries().assign(size_t(meshFaces), TerrainFaceChannel::Entry{});
        chan = made.get();
        mgr->AddFaceDataChan(std::move(made));
    }
    auto* local = static_cast<TLocalData*>(mc.localData);
    // Local data counts only when it is in this modifier's own list; the pointer is compared there
    // before it is used. Otherwise new data is made, starting from the incoming material indices
    // and channel values.
    if (!local || std::find_if(m_instances.begin(), m_instances.end(), [&](const auto& d) { return d.get() == local; }) ==
                      m_instances.end()) {
        auto data = std::make_unique<TLocalData>(this, meshFaces);
        data->materialIds.resize(size_t(meshFaces));
        for (int f = 0; f < meshFaces; ++f)
            data->materialIds[size_t(f)] = mesh.getFaceMtlIndex(f);
        data->channel = *chan;
        local = data.get();
        mc.localData = local;
        m_instances.push_back(std::move(data));
    }
    // The selection limits the operation only while the mesh is at face selection level; at other
    // levels all faces are taken.
    const bool selectedOnly = m_block->GetInt(ParamID(kSelectedParam), t) != 0 && mesh.selLevel == MESH_FACE;
    // The smallest of the counts bounds the loops when the face count has changed since the data
    // was made. With 100 stored faces and a mesh of 120, the last 20 keep their incoming
    // materials.
    const size_t visit = std::min({size_t(local->numFaces), size_t(meshFaces), local->materialIds.size()});
    auto& entries = local->channel.Entries();
    if (entries.size() < visit)
        entries.resize(visit, TerrainFaceChannel::Entry{});
    if (chan->Entries().size() < visit)
        chan->Entries().resize(visit, TerrainFaceChannel::Entry{});
    const int op = local->pending;
    for (size_t f = 0; f < visit; ++f) {
        const bool taken = !selectedOnly || (f < mesh.faceSel.size() && mesh.faceSel[f]);
        if (!taken)
            continue;
        // With layer 1 current and face 7 using material 3, operation 2 stores 3 in entry 7, layer
        // 1, and leaves its other layers alone. It reads the incoming mesh, so it has to run
        // before the loop below overwrites those indices.
        if (op == 1)
            local->materialIds[f] = entries[f][size_t(m_layer)];
        else if (op == 2)
            entries[f][size_t(m_layer)] = mesh.getFaceMtlIndex(int(f));
    }
    // Cleared so that the next evaluation replays the stored result instead of running the
    // operation again.
    local->pending = 0;
    // Covers unselected faces too, and runs without any operation: the incoming mesh does not
    // carry the earlier results.
    for (size_t f = 0; f < visit; ++f) {
        mesh.setFaceMtlIndex(int(f), local->materialIds[f]);
        chan->Entries()[f] = entries[f];
    }
}

// The record holds just the current layer; the face data is saved by the local data.
void TerrainLayers::Save(std::vector<uint8_t>& out) const
{
    RecordWriter w(out);
    w.U32(kLayerChunk);
    w.U32(4);
    w.I32(m_layer);
}

bool TerrainLayers::Load(const uint8_t* data, size_t size)
{
    RecordReader r(data, size);
    uint32_t id = 0, chunk = 0;
    // Goes through the records until the data ends or one claims more bytes than are left. Unknown
    // records are stepped over by their size.
    while (r.U32(id) && r.U32(chunk) && r.Has(chunk)) {
        if (id == kLayerChunk && chunk >= 4) {
            int32_t layer = 0;
            r.I32(layer);
            SetCurrentLayer(layer);
            // A longer record is accepted and its remainder skipped: with a size of 12, 4 bytes
            // are the layer and 8 are passed over.
            std::vector<uint8_t> rest(chunk - 4);
            r.Bytes(rest.data(), rest.size());
            continue;
        }
        std::vector<uint8_t> skip(chunk);
        r.Bytes(skip.data(), skip.size());
    }
    return true;
}

// Copies the settings but not the per-object data, so the clone builds its own at its first
// ModifyObject.
std::unique_ptr<TerrainLayers> TerrainLayers::CloneModifier() const
{
    auto m = std::make_unique<TerrainLayers>();
    m->SetSelectedOnly(SelectedOnly());
    m->m_layer = m_layer;
    return m;
}

// ---- the rollout

void RegisterTerrainLayersTemplate()
{
    if (gui::FindDialogTemplate(kLayersRollout))
        return;
    gui::DialogTemplate t;
    t.id = kLayersRollout;
    t.caption = "Terrain Layers";
    t.rect = {0, 0, 108, 70};
    t.style = WS_CHILD | WS_VISIBLE;
    t.Add(0xFFFF, gui::ControlKind::GroupBox, "Layer", {4, 2, 104, 66});
    t.Add(kLayerCombo, gui::ControlKind::ComboBox, "", {8, 12, 100, 60}, WS_TABSTOP | WS_VSCROLL);
    t.Add(kLayerToMesh, gui::ControlKind::PushButton, "Layer -> Mesh", {8, 28, 54, 40}, WS_TABSTOP);
    t.Add(kMeshToLayer, gui::ControlKind::PushButton, "Mesh -> Layer", {56, 28, 100, 40}, WS_TABSTOP);
    t.Add(kSelectedOnly, gui::ControlKind::AutoCheckBox, "Selected faces only", {8, 46, 100, 56}, BS_AUTOCHECKBOX | WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

TerrainLayersRollout::TerrainLayersRollout(TerrainLayers& mod) : gui::Dialog(kLayersRollout, nullptr), m_mod(mod)
{
    RegisterTerrainLayersTemplate();
}

bool TerrainLayersRollout::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (auto* combo = GetControl<gui::ComboBox>(kLayerCombo)) {
        combo->ResetContent();
        // The order matters: a name's position in the box is the layer number passed to
        // SetCurrentLayer.
        for (const char* name : {"Base Layer", "Splat Layer", "Lightmap Layer", "Detail Layer"})
            combo->AddString(name);
        combo->SetCurSel(m_mod.CurrentLayer());
    }
    SetChecked(*this, kSelectedOnly, m_mod.SelectedOnly());
    return true;
}

bool TerrainLayersRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    // Tested before the click check below, which would hand this notification to the base dialog.
    if (id == kLayerCombo && code == CBN_SELCHANGE) {
        if (auto* combo = GetControl<gui::ComboBox>(kLayerCombo); combo && combo->GetCurSel() >= 0)
            m_mod.SetCurrentLayer(combo->GetCurSel());
        return true;
    }
    if (code != BN_CLICKED)
        return gui::Dialog::OnCommand(wParam, lParam);
    if (id == kLayerToMesh || id == kMeshToLayer) {
        m_mod.StartOperation(id == kLayerToMesh ? 1 : 2);
        return true;
    }
    if (id == kSelectedOnly) {
        // The automatic check box has already changed its state when the click arrives, so the
        // state read here is the new one.
        m_mod.SetSelectedOnly(IsChecked(*this, kSelectedOnly));
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

}  // namespace Zint::Loamcraft
