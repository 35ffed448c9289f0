/*
 * Samples a scene node's transform and writes it out, either as fixed values in the node header or
 * as animation tracks. Init has to come first, since it sets the node pointer and the initial
 * transform; Export then samples the tracks and may overwrite that transform, so WriteHeader and
 * WriteAnimFile belong after it. The samplings set their switches in shared sampling settings,
 * under a scope object that resets them. Free functions at the end sample a node's world transform
 * and build its engine matrix.
 */
#include "ZintModel/ZmfNode.h"

#include "ZintModel/ExportLog.h"
#include "ZintModel/SceneEnumerator.h"
#include "ZintModel/TrackExport.h"

namespace Zint::ZintModel {

using namespace Host;

namespace {

std::string& Folder()
{
    // Built on the first call, so static objects elsewhere can use it during start-up in whatever
    // order they are initialized.
    static std::string s_folder;
    return s_folder;
}

Control* Sub(INode* node, int which)
{
    Control* tm = node->GetTMController();
    if (!tm)
        return nullptr;
    return which == 0 ? tm->GetPositionController() : which == 1 ? tm->GetRotationController() : tm->GetScaleController();
}

// The switches one sampling sets, put back as they were when it ends.
class SamplingScope {
public:
    SamplingScope() : m_saved(Sampling()), m_collecting(IsWarningCollectionOn()) {}
    // Warning collection and worldSpace get their saved values back, while progress, noParentScale
    // and parentSampler go to fixed resting values whatever they were before.
    ~SamplingScope()
    {
        SetWarningCollection(m_collecting);
        SamplingSettings& s = Sampling();
        s.progress = true;
        s.worldSpace = m_saved.worldSpace;
        s.noParentScale = false;
        s.parentSampler = nullptr;
    }
    bool Collecting() const { return m_collecting; }

private:
    SamplingSettings m_saved;
    bool m_collecting;
};

bool NoParentScaleAnim(const INode* node) { return PropSet(node, "Zmf.Mesh.NoParentScaleAnim"); }

}  // namespace

const std::string& OutputFolder() { return Folder(); }
void SetOutputFolder(std::string folder) { Folder() = std::move(folder); }

ZmfNode::ZmfNode() = default;
ZmfNode::~ZmfNode() = default;

void ZmfNode::ReadLodProperties()
{
    int lod = 0;
    // Zero and negative levels are ignored, so lodIndex keeps its 0.
    if (maxNode->GetUserPropInt("Lod", lod) && lod > 0)
        lodIndex = lod;
    std::string base;
    if (maxNode->GetUserPropString("LodBase", base))
        lodBase = base;
}

void ZmfNode::SampleInitial(Interface* ip, const NodeExportOptions* entry)
{
    std::unique_ptr<AnimController> pos, scale, rot;
    {
        // The scope closes before the keys are read, so the warnings below are given with
        // collection back at its former setting, not switched off as during the sampling.
        SamplingScope scope;
        SetSamplingRange(1, 1);
        SetSamplingProgress(false);
        SetWarningCollection(false);
        SetUseWorldTransforms(entry && entry->noParentTransforms);
        SetApplyParentScale(NoParentScaleAnim(maxNode));
        const bool force = entry && entry->performSampling;
        pos = ExportPositionTrack(Sub(maxNode, 0), maxNode, ip, force);
        scale = ExportScaleTrack(Sub(maxNode, 2), maxNode, ip, force);
        rot = ExportRotationTrack(Sub(maxNode, 1), maxNode, ip, force);
    }
    if (pos && pos->NumKeys() > 0)
        initPosition = pos->Keys()[0].vector;
    else
        ExportWarning("WARNING: Can't get first translation vector for %s", maxNode->GetName());
    if (scale && scale->NumKeys() > 0)
        initScale = scale->Keys()[0].vector;
    else
        ExportWarning("WARNING: Can't get first scale vector for %s", maxNode->GetName());
    if (rot && rot->NumKeys() > 0)
        initRotation = rot->Keys()[0].quat;
    else
        ExportWarning("WARNING: Can't get rotation quat for %s", maxNode->GetName());
}

bool ZmfNode::Init(const EnumeratedNode& record, Interface* ip, const ExportOptions& options)
{
    maxNode = record.node;
    ReadLodProperties();
    name = record.exportName;
    SampleInitial(ip, options.FindEntry(maxNode));
    return true;
}

void ZmfNode::Export(const ExportOptions& options, Interface* ip)
{
    std::string file;
    // A node that names an animation file normally leaves here without tracks, and WriteAnimFile
    // then writes just the LANM reference. With forceExportAnimFile it is sampled, and its tracks
    // go into that file.
    if (maxNode->GetUserPropString("Zmf.UseAnimFile", file) && !file.empty()) {
        animFileName = file;
        if (!Settings().forceExportAnimFile)
            return;
    }
    SamplingScope scope;
    std::string sampler;
    if (maxNode->GetUserPropString("Zmf.Mesh.ParentSampler", sampler)) {
        Sampling().parentSampler = ip ? ip->GetINodeByName(sampler.c_str()) : nullptr;
        if (!Sampling().parentSampler)
            ExportWarning("WARNING: Failed to find ParentSampler <%s>..", sampler.c_str());
    }
    bool twoKeys = true;
    maxNode->GetUserPropBool("Zmf.ReduceTwoKeys", twoKeys);
    Sampling().twoKeyReduction = twoKeys;
    const NodeExportOptions* entry = options.FindEntry(maxNode);
    SetSamplingRange(entry ? entry->samplingStep : 10, entry ? entry->frames : -1);
    const bool force = entry && entry->performSampling;
    SetUseWorldTransforms(entry && entry->noParentTransforms);
    SetApplyParentScale(NoParentScaleAnim(maxNode));
    if (force && !options.showExportInfo)
        SetWarningCollection(false);

    Control* tm = maxNode->GetTMController();
    // A missing controller is sampled only by force. An existing one is also taken when it has
    // keys or is not keyable; a keyable one with 0 keys and no force gives no track, and the value
    // from SampleInitial stands.
    auto wanted = [&](Control* c) { return c ? (!c->IsKeyable() || c->NumKeys() > 0 || force) : force; };
    if (tm || force) {
        Control* pos = tm ? tm->GetPositionController() : nullptr;
        Control* rot = tm ? tm->GetRotationController() : nullptr;
        Control* scale = tm ? tm->GetScaleController() : nullptr;
        if (wanted(pos))
            positionTrack = ExportPositionTrack(pos, maxNode, ip, force);
        if (wanted(rot))
            rotationTrack = ExportRotationTrack(rot, maxNode, ip, force);
        if (wanted(scale))
            scaleTrack = ExportScaleTrack(scale, maxNode, ip, force);
    }
    // A track of fewer than two keys is only the initial value.
    const TimeValue start = ip ? ip->GetAnimRange().Start() : 0;
    TrackValue v;
    // A single key at (1, 2, 3) becomes initPosition and the track is dropped, so HasTracks no
    // longer counts it and WriteHeader carries the value instead.
    if (positionTrack && positionTrack->NumKeys() < 2) {
        positionTrack->Evaluate(start, v);
        initPosition = v.vector;
        positionTrack.reset();
    }
    if (rotationTrack && rotationTrack->NumKeys() < 2) {
        rotationTrack->Evaluate(start, v);
        initRotation = v.quat;
        rotationTrack.reset();
    }
    if (scaleTrack && scaleTrack->NumKeys() < 2) {
        scaleTrack->Evaluate(start, v);
        initScale = v.vector;
        scaleTrack.reset();
    }
}

bool ZmfNode::WriteHeader(OutFile& f) const
{
    f.U32(type);
    f.Text(name);
    f.I32(parentIndex);
    // The length counts one byte more than the characters: an empty linkBone gives 1, "Knee" gives
    // 5. The name above goes out without a length.
    f.U32(uint32_t(linkBone.size() + 1));
    f.Text(linkBone);
    WritePoint(f, initPosition);
    WritePoint(f, initScale);
    WriteQuat(f, initRotation);
    return true;
}

bool ZmfNode::WriteAnimFile(OutFile& f)
{
    if (!animFileName.empty()) {
        ChunkWriter lanm(f);
        lanm.Begin("LANM");
        f.U32(uint32_t(animFileName.size() + 1));
        f.Text(animFileName);
        lanm.End();
    }
    if (!HasTracks()) {
        // Without the force setting Export left early for such a node, so missing tracks are
        // expected and nothing is reported.
        if (Settings().forceExportAnimFile && !animFileName.empty())
            ExportWarning("Node <%s> contains no animation for export to file <%s>", name.c_str(), animFileName.c_str());
        return true;
    }
    OutFile animFile;
    std::string animPath;
    OutFile* out = &f;
    if (!animFileName.empty()) {
        // The file goes beside the model under the last component of the name (after its last
        // backslash or slash, else after its last colon), never into another folder.
        const size_t slash = animFileName.find_last_of("\\/");
        const size_t colon = animFileName.rfind(':');
        const size_t cut = slash != std::string::npos ? slash : colon;
        // For anims\walk.dat the slash at 5 cuts and leaves walk.dat; C:walk.dat has no slash, so
        // the colon at 1 cuts and leaves the same. A name with neither is used whole.
        const std::string last = cut == std::string::npos ? animFileName : animFileName.substr(cut + 1);
        animPath = JoinFolder(OutputFolder(), last);
        if (last.empty() || last == "." || last == "..") {
            ExportWarning("WARNING: Failed to create file <%s>", animPath.c_str());
            return false;
        }
        animFile.Id("FNAZ");
        animFile.U32(256);
        out = &animFile;
    }
    bool ok = true;
    ChunkWriter anim(*out);
    anim.Begin("ANIM");
    if (positionTrack && positionTrack->NumKeys() >= 1) {
        ChunkWriter c(*out);
        c.Begin("APOS");
        // Write stands before ok so that one failed track does not keep the later ones from being
        // written; the failure still reaches the caller.
        ok = positionTrack->Write(*out) && ok;
        c.End();
    }
    if (scaleTrack) {
        ChunkWriter c(*out);
        c.Begin("ASCL");
        ok = scaleTrack->Write(*out) && ok;
        c.End();
    }
    if (rotationTrack) {
        ChunkWriter c(*out);
        c.Begin("AROT");
        ok = rotationTrack->Write(*out) && ok;
        c.End();
    }
    anim.End();
    // animPath is empty when the tracks went into the model file itself. A separate file is saved
    // only after anim.End has closed its chunk.
    if (!animPath.empty() && !animFile.Save(animPath)) {
        ExportWarning("WARNING: Failed to create file <%s>", animPath.c_str());
        return false;
    }
    return ok;
}

ZmfHelper::ZmfHelper()
{
    type = ZmfId("HLPR");
    initPosition = {0, 0, 0};
    initScale = {1, 1, 1};
}

bool ZmfHelper::Write(OutFile& f, bool writeAnimation, const std::string&)
{
    if (!WriteHeader(f))
        return false;
    return writeAnimation ? WriteAnimFile(f) : true;
}

// Forces the sampling in world space whatever the node's export entry says, where SampleInitial
// follows the entry. Missing keys give the defaults without a warning.
void SampleInitialTransform(INode* node, Interface* ip, Point3& pos, Quat& rot, Point3& scale)
{
    std::unique_ptr<AnimController> p, s, r;
    {
        SamplingScope scope;
        SetSamplingRange(1, 1);
        SetSamplingProgress(false);
        SetWarningCollection(false);
        SetUseWorldTransforms(true);
        p = ExportPositionTrack(Sub(node, 0), node, ip, true);
        s = ExportScaleTrack(Sub(node, 2), node, ip, true);
        r = ExportRotationTrack(Sub(node, 1), node, ip, true);
    }
    pos = p && p->NumKeys() > 0 ? p->Keys()[0].vector : Point3(0, 0, 0);
    scale = s && s->NumKeys() > 0 ? s->Keys()[0].vector : Point3(1, 1, 1);
    rot = r && r->NumKeys() > 0 ? r->Keys()[0].quat : Quat();
}

Matrix3 EngineTransform(const Point3& pos, const Quat& rot, const Point3& scale)
{
    // The quaternion with its second and third components exchanged, turning as the engine turns
    // row vectors (the opposite sense of the host's, HostMath.h), its rows scaled, then translated.
    Matrix3 m;
    // A host turn of 90 degrees about z, (0, 0, 0.707, 0.707), becomes (0, -0.707, 0, 0.707),
    // which turns about the engine's y axis.
    Quat(-rot.x, -rot.z, -rot.y, rot.w).MakeMatrix(m);
    // With row vectors the left factor acts first: under scale (2, 1, 1) the point (1, 0, 0) is
    // already (2, 0, 0) when the rotation turns it.
    m = ScaleMatrix(scale) * m;
    m.SetTrans(pos);
    return m;
}

Matrix3 GetInitialTransformMatrix(INode* node, Interface* ip)
{
    Point3 pos, scale;
    Quat rot;
    SampleInitialTransform(node, ip, pos, rot, scale);
    return EngineTransform(pos, rot, scale);
}

}  // namespace Zint::ZintModel
