// Model files from arbitrary bytes: the reader and the console converter must refuse or read them
// without running past the input, looping or sizing memory from unchecked counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "MeshSystem/ConsoleConvert.h"
#include "MeshSystem/ZmfMeshBuild.h"
#include "MeshSystem/ZmfReader.h"

namespace {
class QuietDevice : public Zint::OutputDevice {
public:
    void Output(const char*) override {}
};
// The last element of an array, read (views into a freed file image would show under the sanitiser).
volatile unsigned char g_sink = 0;
template <typename T> void ReadLast(const Zint::MeshArray<T>& a)
{
    if (!a.empty())
        g_sink = g_sink ^ reinterpret_cast<const unsigned char*>(&a.back())[sizeof(T) - 1];
}

// Every vertex array as long as the positions and readable, and the groups inside the vertices and faces.
bool ArraysAgree(const Zint::Mesh& m)
{
    const size_t n = m.m_Vertices.size();
    ReadLast(m.m_Vertices);
    ReadLast(m.m_Normals);
    ReadLast(m.m_Tangents);
    ReadLast(m.m_Faces);
    bool ok = (m.m_Normals.empty() || m.m_Normals.size() == n) && (m.m_Tangents.empty() || m.m_Tangents.size() == n) &&
              (m.m_VertexWeights.empty() || m.m_VertexWeights.size() == n) && m.m_Faces.size() % 3 == 0;
    for (int c = 0; c < m.m_NumTexChannels; ++c) {
        ok = ok && m.m_TexChannels[c].size() == n;
        ReadLast(m.m_TexChannels[c]);
    }
    for (const Zint::MeshGroup& g : m.m_MeshGroups)
        ok = ok && size_t(g.FirstVertex) + size_t(g.NumVerts) <= n &&
             size_t(g.FirstFace) + size_t(g.NumFaces) <= m.m_Faces.size() / 3;
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietDevice quiet;
    Zint::SetOutputDevice(&quiet);
    Zint::ZmfModelData model;
    if (Zint::ZmfReadModel(data, size, "fuzz.zmf", model, /*resolve=*/false)) {  // no skeleton files
        // Whatever the reader accepted must turn into meshes that agree with their arrays.
        std::unique_ptr<Zint::Mesh[]> meshes = Zint::ZmfBuildMeshes(model);
        Zint::ZmfDropGeometry(model);
        for (size_t i = 0; meshes && i < model.nodes.size(); ++i)
            if (!ArraysAgree(meshes[i]))
                __builtin_trap();
    }
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> out, back;
    Zint::ZmfEndianConverter converter;
    for (bool little : {true, false})
        if (converter.ConvertModelBytes(bytes, out, little) && converter.ConvertModelBytes(out, back, !little) &&
            back != bytes)
            __builtin_trap();  // a copy converted back must give the source again
    converter.ConvertSkeletonBytes(bytes, out, true);
    converter.ConvertAnimationBytes(bytes, out, true);
    return 0;
}
