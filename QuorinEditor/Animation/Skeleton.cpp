// Skeletons: the shared list, the ".skl" reader and writer, bones and bind matrices, contexts.
#include "Animation/Skeleton.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// The list holds plain pointers and no reference of its own: Acquire adds a skeleton after a good
// load, and Release takes it out just before deleting it.
std::vector<Skeleton*>& LoadedSkeletons()
{
    static std::vector<Skeleton*> list;
    return list;
}

class Cursor {
public:
    Cursor(const uint8_t* p, uint32_t n) : m_p(p), m_end(p + n) {}
    bool Get(void* dst, uint32_t n)
    {
        if (Remaining() < n)
            return false;
        std::memcpy(dst, m_p, n);
        m_p += n;
        return true;
    }
    uint32_t Remaining() const { return uint32_t(m_end - m_p); }
    // A NUL-terminated name below 255 characters; the first 31 are kept.
    bool Name(char (&out)[32])
    {
        // The terminator must lie in the first 255 bytes, so the longest accepted name has 254
        // characters. The position moves past the whole name even when it is cut: a 40-character
        // name takes 41 bytes and keeps 31.
        const uint32_t limit = std::min<uint32_t>(Remaining(), 255);
        const void* nul = std::memchr(m_p, 0, limit);
        if (!nul)
            return false;
        const size_t len = size_t(static_cast<const uint8_t*>(nul) - m_p);
        std::memset(out, 0, sizeof out);
        std::memcpy(out, m_p, std::min<size_t>(len, 31));
        m_p += len + 1;
        return true;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

void Put(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Put(out, b, 4);
}

// The smallest bone record is 41 bytes: the terminator of an empty name, position, rotation,
// parent and two zero key counts. Read uses it to refuse a false bone count before allocating.
constexpr uint32_t kMinBoneBytes = 1 + 12 + 16 + 4 + 4 + 4;

} // namespace

Skeleton* Skeleton::Acquire(const char* name)
{
    if (!ZINT_CHECK(name))
        return nullptr;
    const std::string full = std::strchr(name, ':') || HostIsAbsolute(name) ? std::string(name) : "game:" + std::string(name);
    const std::string resolved = ResolvePath(full.c_str());
    for (Skeleton* s : LoadedSkeletons())
        if (strcasecmp(s->GetName(), resolved.c_str()) == 0) {
            s->AddRef();
            return s;
        }
    auto* s = new Skeleton;
    if (!s->Load(resolved.c_str())) {
        LogPrint("WARNING: Failed to load skeleton <%s>\n", resolved.c_str());
        delete s;
        return nullptr;
    }
    s->SetName(resolved.c_str());
    LoadedSkeletons().push_back(s);
    return s;
}

// The call that finds the count already at zero deletes the object and returns -1; the call that
// lowers it to zero does not. The object must have been made with `new`.
int Skeleton::Release()
{
    if (m_nRefCount > 0)
        return --m_nRefCount;
    auto& list = LoadedSkeletons();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete this;
    return -1;
}

bool Skeleton::Load(const char* path)
{
    IFileStream* f = path ? VFS_OpenFile(path, VFS_OPEN_EXISTING) : nullptr;
    if (!f)
        return false;
    uint32_t head[2] = {0, 0};
    bool ok = f->Read(head, 8) > 0;
    if (ok && head[0] != kChunkId) {
        VFS_CloseFile(f);
        LogPrint("WARNING: File is not skeleton file <%s>\n", path);
        return false;
    }
    if (ok && head[1] != 0) {
        // The stated size must be there before it is allocated.
        const uint32_t at = f->Tell(), size = f->GetSize();
        // Testing `at <= size` first keeps the unsigned subtraction from wrapping. With 12 bytes
        // in the file and 8 read, a stated size of 5 fails against the 4 left.
        ok = at <= size && head[1] <= size - at;
        std::vector<uint8_t> payload;
        if (ok) {
            payload.resize(head[1]);
            ok = f->Read(payload.data(), head[1]) > 0 && Read(payload.data(), head[1]);
        }
    }
    VFS_CloseFile(f);
    return ok;
}

bool Skeleton::Read(const uint8_t* data, uint32_t size)
{
    Cursor c(data, size);
    uint32_t count = 0;
    uint8_t hier = 0;
    if (!c.Get(&count, 4))
        return false;
    if (count == 0)
        return true;
    // The product is taken in 64 bits because a large count would wrap in 32 and pass. Three bones
    // need at least 123 bytes here.
    if (!c.Get(&hier, 1) || uint64_t(count) * kMinBoneBytes > c.Remaining())
        return false;
    Clear();
    // Curves and bones get their full number before a bone is filled, since bones keep pointers
    // into both vectors that a later resize would break.
    m_curves.resize(size_t(count) * 2);
    m_NumAnimations = 0;
    // SetBone reads this flag to decide on the parent pointer, so it must be set first.
    m_Hierarchical = hier != 0;
    AllocateBones(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        char name[32];
        float pos[3], rot[4];
        int32_t parent = -1;
        uint32_t n = 0;
        if (!c.Name(name) || !c.Get(pos, 12) || !c.Get(rot, 16) || !c.Get(&parent, 4)) {
            Clear();
            return false;
        }
        // A parent must come before its child, because matrices are built in index order from the
        // parent's finished one. Bone 2 may name 0 or 1; 2 or higher becomes -1.
        if (parent < -1 || parent >= int32_t(i)) {
            LogPrint("WARNING: Bad parent %d of bone <%s>, made a root..\n", parent, name);
            parent = -1;
        }
        SetBone(int(i), name, parent, {pos[0], pos[1], pos[2]}, {rot[0], rot[1], rot[2], rot[3]});
        Bone& bone = m_bones[i];
        for (int kind = 0; kind < 2; ++kind) {
            const uint32_t keyBytes = kind == 0 ? 16 : 20;
            // Once all the keys are known to fit, the unchecked Get in the loop below cannot fail.
            // A position key is a time and three floats, a rotation key a time and four.
            if (!c.Get(&n, 4) || uint64_t(n) * keyBytes > c.Remaining()) {
                Clear();
                return false;
            }
            if (n == 0)
                continue;
            AnimCurve* curve = NewCurve();
            curve->m_Interpolation = kind == 0 ? AnimCurve::kLinear : AnimCurve::kSpherical;
            curve->Allocate(int(n));
            for (uint32_t k = 0; k < n; ++k) {
                float v[5] = {0, 0, 0, 0, 1};
                c.Get(v, keyBytes);
                curve->SetKey(int(k), v[0], v[1], v[2], v[3], v[4]);
            }
            (kind == 0 ? bone.position : bone.rotation) = curve;
        }
    }
    // Animate writes only the values a bone has curves for, so a bone with just one curve takes
    // the other value from here.
    for (Bone& b : m_bones) {
        b.animPosition = {0, 0, 0};
        b.animRotation = {0, 0, 0, 1};
        b.animMatrix.SetIdentity();
    }
    return true;
}

void Skeleton::Write(std::vector<uint8_t>& out) const
{
    PutU32(out, kChunkId);
    // The size is not known yet, so a zero holds its place until the end. It counts neither the id
    // nor itself: an empty skeleton gives 13 bytes and a size of 5.
    const size_t sizeAt = out.size();
    PutU32(out, 0);
    PutU32(out, uint32_t(m_bones.size()));
    const uint8_t hier = m_Hierarchical ? 1 : 0;
    Put(out, &hier, 1);
    for (const Bone& b : m_bones) {
        Put(out, b.name, std::strlen(b.name) + 1);
        Put(out, &b.restPosition.x, 12);
        Put(out, &b.restRotation.x, 16);
        Put(out, &b.parentIndex, 4);
        // Each key is copied as raw floats starting at `time`, which relies on the value's
        // components following it in memory. A missing curve is written as zero keys, and Read
        // turns that back into a null pointer.
        for (int kind = 0; kind < 2; ++kind) {
            const AnimCurve* curve = kind == 0 ? b.position : b.rotation;
            const int n = curve ? curve->GetNumKeys() : 0;
            PutU32(out, uint32_t(n));
            for (int k = 0; k < n; ++k)
                Put(out, &curve->GetKey(k).time, kind == 0 ? 16 : 20);
        }
    }
    const uint32_t size = uint32_t(out.size() - sizeAt - 4);
    std::memcpy(out.data() + sizeAt, &size, 4);
}

bool Skeleton::Save(const char* path) const
{
    if (!path)
        return false;
    std::vector<uint8_t> bytes;
    Write(bytes);
    // Written beside the target and renamed over it, so a failed save keeps the old file.
    return SafeSaveBytes(HostPath(path), bytes.data(), bytes.size());
}

int Skeleton::FindBone(const char* name) const
{
    if (!ZINT_CHECK(name))
        return -1;
    for (size_t i = 0; i < m_bones.size(); ++i)
        if (strcasecmp(m_bones[i].name, name) == 0)
            return int(i);
    return -1;
}

const char* Skeleton::GetBoneName(int i) const
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < GetNumBones(), "i >= 0 && i < m_NumBones"))
        return "";
    return m_bones[size_t(i)].name;
}

void Skeleton::AllocateBones(int n)
{
    m_bones.clear();
    if (n > 0)
        m_bones.resize(size_t(n));
}

void Skeleton::SetBone(int i, const char* name, int parentId, const Vector3& position, const Quaternion& rotation)
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < GetNumBones(), "i >= 0 && i < m_NumBones"))
        return;
    if (!ZINT_CHECK_TEXT(parentId == -1 || (parentId >= 0 && parentId < i), "parentID == -1 || parentID < i"))
        parentId = -1;
    Bone& b = m_bones[size_t(i)];
    std::memset(b.name, 0, sizeof b.name);
    if (name)
        std::strncpy(b.name, name, 31);
    b.parentIndex = parentId;
    // Without the hierarchy flag `parentIndex` is still stored but the pointer stays null, and the
    // bone's transform then counts as model space.
    b.parent = m_Hierarchical && parentId >= 0 ? &m_bones[size_t(parentId)] : nullptr;
    SetBoneTransform(b, position, rotation);
}

// Turns a rest transform relative to the parent into model space. Without rotations, a root at (1,
// 2, 3) and a child at (1, 2, 3) put the child's bind position at (2, 4, 6). The parent's bind
// matrix must be final, and children already built are not updated.
void Skeleton::SetBoneTransform(Bone& bone, const Vector3& position, const Quaternion& rotation)
{
    bone.restPosition = position;
    bone.restRotation = rotation;
    rotation.ToMatrixTransposed(bone.bindMatrix);
    bone.bindMatrix.SetRow(3, position);
    if (bone.parent)
        bone.bindMatrix.MultiplyAffine(bone.parent->bindMatrix);
    bone.bindMatrix.GetInverseAffine(bone.invBindMatrix);
}

// Hands out the next slot of the pool, which Read sizes at two per bone. The pool does not grow
// here, so pointers given out earlier stay valid.
AnimCurve* Skeleton::NewCurve()
{
    if (!ZINT_CHECK_TEXT(m_NumAnimations < int(m_curves.size()), "m_NumAnimations<m_NumBones*2"))
        return nullptr;
    return &m_curves[size_t(m_NumAnimations++)];
}

// The context keeps a plain pointer and takes no reference, so the skeleton must outlive it.
void Skeleton::InitContext(SkeletonContext& context)
{
    ZINT_ASSERT(context.m_BonesTM.empty());
    context.m_Skeleton = this;
    context.m_BonesTM.assign(m_bones.size(), Matrix{});
    for (Matrix& m : context.m_BonesTM)
        m.SetIdentity();
}

void Skeleton::Clear()
{
    m_bones.clear();
    m_curves.clear();
    m_NumAnimations = 0;
}

void SkeletonContext::Init(Skeleton* skeleton)
{
    if (!ZINT_CHECK_TEXT(skeleton, "pSkeleton"))
        return;
    m_BonesTM.clear();
    skeleton->InitContext(*this);
}

// The pose is written into the shared bones and only the final matrices into the context, so two
// contexts of one skeleton must not be animated at the same time.
void SkeletonContext::Animate(float time)
{
    if (!ZINT_CHECK(m_Skeleton))
        return;
    for (int i = 0; i < m_Skeleton->GetNumBones() && size_t(i) < m_BonesTM.size(); ++i) {
        Bone& b = m_Skeleton->GetBone(i);
        if (b.position)
            b.position->Evaluate(time, b.animPosition, -1);
        if (b.rotation)
            b.rotation->EvaluateRotation(time, b.animRotation, -1);
        if (b.position || b.rotation) {
            b.animRotation.ToMatrixTransposed(b.animMatrix);
            b.animMatrix.SetRow(3, b.animPosition);
            if (b.parent)
                b.animMatrix.MultiplyAffine(b.parent->animMatrix);
            // Undoes the rest pose, then applies the animated one. A root resting at (1, 2, 3) and
            // animated to (10, 0, 0) without rotation moves its vertices by (9, -2, -3).
            b.invBindMatrix.Multiply(m_BonesTM[size_t(i)], b.animMatrix);
        } else if (b.parent) {
            b.invBindMatrix.Multiply(m_BonesTM[size_t(i)], b.parent->animMatrix);
        } else {
            m_BonesTM[size_t(i)] = b.invBindMatrix;
        }
    }
}

} // namespace Zint
