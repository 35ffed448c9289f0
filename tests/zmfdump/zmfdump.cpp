// zmfdump <file.zmf>: prints a model file's nodes (as a tree), their groups, collision sets and skins.
#include <cstdio>
#include <string>

#include "Arkive/Arkive.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfReader.h"

using namespace Zint;

namespace {

// The reader's warnings (a skeleton that does not load, say) go to the error stream.
class ZmfDumpWarnings : public OutputDevice {
public:
    // The text goes through "%s", so a percent sign in it prints as is, and standard output holds
    // nothing but the dump.
    void Output(const char* text) override { std::fprintf(stderr, "%s\n", text); }
};

// Prints one node and then, by recursion, its children one level deeper. The index counts within
// the given LOD, not within the whole node array.
void PrintNode(const ZmfModelData& m, int lod, int index, int depth)
{
    // All LODs share one flat array, nodeCount records per LOD: with 10 nodes, node 3 of LOD 2 is
    // element 23.
    const ZmfNodeRecord& n = m.nodes[size_t(lod) * size_t(m.nodeCount) + size_t(index)];
    // The empty string padded to a width makes the indent: 2 spaces at depth 0, 4 at depth 1.
    std::printf("%*s%s \"%s\"", 2 * depth + 2, "", n.helper ? "helper" : "mesh", n.name.c_str());
    if (!n.helper)
        std::printf(" vertices %u faces %u channels %d%s", n.vertexCount, n.faceCount, n.texChannels,
                    n.isStatic ? " static" : "");
    if (n.positionTrack || n.rotationTrack || n.scaleTrack)
        std::printf(" tracks%s%s%s", n.positionTrack ? " position" : "", n.rotationTrack ? " rotation" : "",
                    n.scaleTrack ? " scale" : "");
    if (n.shadowVolume)
        std::printf(" shadow volume");
    // One value packs both numbers, the skeleton in the low 16 bits and the bone above them:
    // 0x00050002 is bone 5 of skeleton 2. A negative value means no attachment.
    if (n.boneAttach >= 0)
        std::printf(" on skeleton %d bone %d", n.boneAttach & 0xFFFF, n.boneAttach >> 16);
    if (!n.attach.empty())
        std::printf(" attached to %s", n.attach.c_str());
    if (!n.skeleton.empty())
        std::printf(" skeleton \"%s\" (%u bones per vertex)", n.skeleton.c_str(), n.bonesPerVertex);
    if (n.animated)
        std::printf(" animated");
    std::printf("\n");
    for (size_t g = 0; g < n.groups.size(); ++g) {
        const ZmfGroupRecord& gr = n.groups[g];
        // Ranges print as first+count, so 12+30 covers 12 to 41.
        std::printf("%*sgroup %zu: material %u, vertices %u+%u, faces %u+%u\n", 2 * depth + 6, "", g, gr.material,
                    gr.firstVertex, gr.vertexCount, gr.firstFace, gr.faceCount);
    }
    // Parent links are indices within the LOD too, so they compare with index directly.
    for (int c = 0; c < m.nodeCount; ++c)
        if (m.nodes[size_t(lod) * size_t(m.nodeCount) + size_t(c)].parent == index)
            PrintNode(m, lod, c, depth + 1);
}

}  // namespace

// Exits with 2 for wrong arguments, 1 for a model that cannot be read and 0 after a full dump.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zmfdump <file.zmf>\n");
        return 2;
    }
    VFS_Init();
    ZmfDumpWarnings warnings;
    // Set before loading so the reader's warnings are caught; the device is a local, so each later
    // return unsets it first.
    SetOutputDevice(&warnings);
    ZmfModelData m;
    if (!ZmfLoadModelFile(argv[1], m)) {
        std::fprintf(stderr, "zmfdump: cannot read model <%s>\n", argv[1]);
        SetOutputDevice(nullptr);
        return 1;
    }
    std::printf("model \"%s\": version %u, %d nodes, %u LODs\n", argv[1], m.version, m.nodeCount, m.lodCount);
    for (uint32_t lod = 0; lod < m.lodCount; ++lod) {
        std::printf("LOD %u\n", lod);
        // A negative parent marks a root; a LOD may have several, each starting its own tree.
        for (int i = 0; i < m.nodeCount; ++i)
            if (m.nodes[size_t(lod) * size_t(m.nodeCount) + size_t(i)].parent < 0)
                PrintNode(m, int(lod), i, 0);
    }
    for (size_t s = 0; s < m.collisionSets.size(); ++s) {
        std::printf("collision set %zu\n", s);
        for (const ZmfShapeRecord& shape : m.collisionSets[s])
            std::printf("  mesh shape on \"%s\" (%u faces)\n", shape.mesh.c_str(), shape.collision->NumFaces);
    }
    for (size_t k = 0; k < m.skins.size(); ++k)
        std::printf("skin %zu id \"%s\", materials %d\n", k, m.skins[k].c_str(), m.skinSet[k]->GetNumMaterials());
    if (!m.occluders.empty())
        std::printf("occluders %zu\n", m.occluders.size());
    if (!m.hasScript)
        std::printf("no skins document\n");
    m = ZmfModelData();  // its skeletons are released while the warnings still have somewhere to go
    SetOutputDevice(nullptr);
    return 0;
}
