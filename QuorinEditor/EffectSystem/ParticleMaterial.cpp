/*
 * Reads a particle system's material block from an effect stream, or copies the block value by
 * value to an exporter, and keeps the frames and texture the renderer draws with. Reading only
 * records a texture reference and marks it; the texture itself is fetched when LoadTexture runs,
 * so a read needs no render server. Read and Convert walk the same byte order and share the length
 * and count checks, so a change of layout has to be made in both. The material holds one reference
 * on its texture and gives it back before loading another, in ReleaseTexture and on destruction.
 */
#include "EffectSystem/ParticleMaterial.h"

#include "EffectSystem/EffectStream.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace Zint {

namespace {

constexpr int kNoMipOption = 255;

bool ValidNameLength(int32_t length) { return length >= 0 && length <= ParticleMaterial::kMaxNameLength; }

using NameBuffer = char[ParticleMaterial::kMaxNameLength + 1];

// A stored name: its length (the NUL counted, at most 256) and bytes, zero-terminated in the buffer;
// the length, or -1 when it is out of range (reported) or cut short.
int32_t ReadNameBytes(IFileStream* stream, NameBuffer& buffer)
{
    int32_t length = 0;
    if (!ReadStreamValue(stream, length))
        return -1;
    if (!ValidNameLength(length)) {
        LogPrint("WARNING: Invalid particle texture name length %d", int(length));
        return -1;
    }
    // The buffer is one byte longer than the longest name and is zeroed first, so even 256 bytes
    // without a NUL end as text.
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    return ReadStreamBytes(stream, buffer, uint32_t(length)) ? length : -1;
}

// The text ends at its first NUL.
bool ReadName(IFileStream* stream, std::string& out)
{
    NameBuffer buffer;
    if (ReadNameBytes(stream, buffer) < 0)
        return false;
    out = buffer;
    return true;
}

// Writes the length as stored, then that many bytes with the NUL among them; a length of 0 is
// written alone.
bool ConvertName(IFileStream* stream, IExporter* out)
{
    NameBuffer buffer;
    const int32_t length = ReadNameBytes(stream, buffer);
    if (length < 0)
        return false;
    out->WriteUInt(uint32_t(length));
    if (length > 0)
        out->WriteArray(buffer, 1, size_t(length), "b");
    return true;
}

bool ReadFrameHead(IFileStream* stream, int32_t& count)
{
    if (!ReadStreamValue(stream, count))
        return false;
    // The count is refused here, before SetNumFrames allocates for it or Convert multiplies it by
    // 8.
    if (!StreamCanHold(stream, count, sizeof(ParticleFrame))) {
        LogPrint("WARNING: Invalid particle frame count %d", int(count));
        return false;
    }
    return true;
}

} // namespace

ParticleMaterial::~ParticleMaterial()
{
    if (m_Texture)
        m_Texture->Release();
}

// One frame lives in the inline member, more take a heap array, and 0 leaves m_Frames null. An
// unchanged or negative count returns early and keeps the frames with their values; otherwise the
// old contents are lost and a pointer from GetFrames must be fetched again.
void ParticleMaterial::SetNumFrames(int n)
{
    if (n == m_NumFrames || n < 0)
        return;
    m_HeapFrames.reset();
    m_NumFrames = n;
    if (n == 0) {
        m_Frames = nullptr;
    } else if (n == 1) {
        m_InlineFrame = ParticleFrame{};
        m_Frames = &m_InlineFrame;
    } else {
        m_HeapFrames = std::make_unique<ParticleFrame[]>(size_t(n));
        m_Frames = m_HeapFrames.get();
    }
}

void ParticleMaterial::ResetFrames()
{
    SetNumFrames(1);
    // SetNumFrames returns early when there is one frame already, so the default values are put in
    // here as well.
    m_InlineFrame = ParticleFrame{};
}

void ParticleMaterial::SetTexture(const char* name, bool loadNow)
{
    m_TextureName.Assign(name);
    m_NeedsLoad = true;
    if (loadNow)
        LoadTexture();
}

bool ParticleMaterial::LoadTexture()
{
    if (!m_NeedsLoad)
        return true;
    if (m_Texture) {
        m_Texture->Release();
        m_Texture = nullptr;
    }
    if (m_TextureName.IsEmpty())
        return true;
    // The mark is cleared before the attempt, so a failed load is not repeated until SetTexture or
    // ReleaseTexture marks it again.
    m_NeedsLoad = false;
    m_Texture = g_pRenderSg ? g_pRenderSg->LoadTexture(m_TextureName.GetText()) : nullptr;
    return m_Texture != nullptr;
}

// The name is kept, so a later LoadTexture fetches the same texture again.
void ParticleMaterial::ReleaseTexture()
{
    if (m_Texture)
        m_Texture->Release();
    m_Texture = nullptr;
    m_NeedsLoad = true;
}

bool ParticleMaterial::Read(IFileStream* stream)
{
    int32_t loop = 0, blend = 0, frames = 0;
    float rate = 0.0f;
    if (!ReadStreamValue(stream, loop) || !ReadStreamValue(stream, rate) || !ReadStreamValue(stream, blend) ||
        !ReadFrameHead(stream, frames))
        return false;
    m_LoopFrames = loop != 0;
    m_FrameRate = rate;
    m_BlendMode = blend;
    if (frames == 0) {
        ResetFrames();
    } else {
        SetNumFrames(frames);
        for (int i = 0; i < frames; ++i) {
            ParticleFrame& f = m_Frames[i];
            // Eight floats at once, u and v in turn; the odd ones are then flipped, so a stored v
            // of 0.25 becomes 0.75.
            if (!ReadStreamBytes(stream, f.uv, sizeof f.uv))
                return false;
            // The file stores v from the other edge.
            for (int corner = 0; corner < 4; ++corner)
                f.uv[corner * 2 + 1] = 1.0f - f.uv[corner * 2 + 1];
        }
    }
    std::string file, folder;
    int32_t mips = 0;
    if (!ReadName(stream, file) || !ReadName(stream, folder) || !ReadStreamValue(stream, mips))
        return false;
    if (file.empty())
        return true;   // no texture: drawn untextured
    // The mip option becomes part of the reference: folder "fx/" and file "a.tga" give
    // "fx/a.tga<mips=3>" for 3, "fx/a.tga<mips=none>" for 0 and plain "fx/a.tga" for 255.
    std::string reference = folder + file;
    if (mips == 0) {
        reference += "<mips=none>";
    } else if (mips != kNoMipOption) {
        char option[32];
        std::snprintf(option, sizeof option, "<mips=%d>", int(mips));
        reference += option;
    }
    if (reference.size() > size_t(kMaxReferenceLength)) {
        LogPrint("WARNING: Too long particle texture name <%s>", reference.c_str());
        return false;
    }
    SetTexture(reference.c_str(), false);
    return true;
}

bool ParticleMaterial::Convert(IFileStream* stream, IExporter* out)
{
    int32_t loop = 0, blend = 0, frames = 0;
    float rate = 0.0f;
    if (!ReadStreamValue(stream, loop) || !ReadStreamValue(stream, rate) || !ReadStreamValue(stream, blend) ||
        !ReadFrameHead(stream, frames))
        return false;
    out->WriteUInt(uint32_t(loop));
    out->WriteFloat(rate);
    out->WriteUInt(uint32_t(blend));
    out->WriteInt(frames);
    // Four corners of u and v make 8 floats a frame; they are copied as stored, without Read's
    // flip of v.
    for (int i = 0; i < frames * 8; ++i) {
        float value = 0.0f;
        if (!ReadStreamValue(stream, value))
            return false;
        out->WriteFloat(value);
    }
    int32_t mips = 0;
    if (!ConvertName(stream, out) || !ConvertName(stream, out) || !ReadStreamValue(stream, mips))
        return false;
    out->WriteInt(mips);
    return true;
}

} // namespace Zint
