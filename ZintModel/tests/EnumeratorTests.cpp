// Scene enumeration: which nodes become meshes, helpers, collision shapes, occluders and the like,
// and the filter pass of export conditions.
#include "ExportFixture.h"

#include "ZintModel/SceneEnumerator.h"

#include <sstream>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace {

// Fixture that squeezes a whole enumeration into one string, so a test can compare records,
// occluders and collision shapes in a single check.
class Enumeration : public ExportTest {
protected:
    // "name:kind" of every record, then "|occluders:...|bsp:...|shapes:..." lists.
    std::string Enumerate(const std::string& nodes, bool selected = false)
    {
        // The scene header and a one-triangle mesh "m" go in front, so the node text of a test can
        // say "object mesh m" without defining it.
        auto scene = Scene("zintscene 1\nmesh m\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2\nend\n" + nodes);
        Host::Interface ip(*scene);
        SceneEnumerator e;
        e.Enumerate(scene.get(), &ip, 0, selected);
        // Filter needs the complete list, because an export condition on one node is settled by
        // the export names of the others.
        e.Filter();
        std::ostringstream out;
        // Each name is followed by a space, also the last, so expected strings read "a:mesh
        // |occluders:" with a space before the bar, and an empty list leaves nothing after its
        // colon.
        for (const auto& r : e.Nodes())
            out << r->exportName << ":" << (r->kind == kKindMesh ? "mesh" : "helper") << (r->skinned ? "+skin" : "") << " ";
        out << "|occluders:";
        for (auto* n : e.Occluders())
            out << n->GetName() << " ";
        out << "|shapes:";
        for (const auto& r : e.CollisionShapes())
            out << r->node->GetName() << " ";
        return out.str();
    }
};

// Builds one node block of scene text. props holds properties parted by ';', so "Zmf.Occluder =
// true;Zmf.Mesh = true" gives two prop lines. more is put in as it stands and must bring its own
// indentation and line ends.
std::string Node(const std::string& name, const std::string& object, const std::string& props, const std::string& more = "")
{
    std::string text = "node " + name + "\n object " + object + "\n" + more;
    std::istringstream in(props);
    // With empty props the first getline already fails, so the node gets no prop line at all.
    for (std::string p; std::getline(in, p, ';');)
        text += " prop " + p + "\n";
    return text + "end\n";
}

}  // namespace

TEST_F(Enumeration, PropertiesDecideWhatANodeBecomes)
{
    struct Case {
        const char* what;
        std::string nodes;
        const char* expected;
    };
    // A node can land in both the occluder and the shape list, but either one keeps it out of the
    // mesh records. The condition "none|BASE" is a list parted by '|' and compared without regard
    // to case. It matches the export name, not the node name: node "a" is exported as "base"
    // through Zmf.SetName, so "b" stays.
    const Case cases[] = {
        {"a mesh and a helper", Node("a", "mesh m", "Zmf.Mesh = true") + Node("d", "dummy", "Zmf.Mesh = yes") + Node("x", "mesh m", ""),
         "a:mesh d:helper |occluders:|shapes:"},
        {"collision shape and occluder, no mesh", Node("c", "mesh m", "Zmf.CollisionShape = 1;Zmf.Occluder = 1;Zmf.Mesh = 1"),
         "|occluders:c |shapes:c "},
        {"occluder and mesh: only the occluder", Node("o", "mesh m", "Zmf.Occluder = true;Zmf.Mesh = true"), "|occluders:o |shapes:"},
        {"a hidden dummy is left out, a hidden mesh is not",
         Node("hd", "dummy", "Zmf.Mesh = true", " hidden\n") + Node("hm", "mesh m", "Zmf.Mesh = true", " hidden\n"),
         "hm:mesh |occluders:|shapes:"},
        {"biped parts only as helpers",
         Node("b1", "mesh m", "Zmf.Mesh = true", " objectname \"Biped Object\"\n") +
             Node("b2", "mesh m", "Zmf.Mesh = true;Zmf.Mesh.Helper = true", " objectname \"Biped Object\"\n"),
         "b2:helper |occluders:|shapes:"},
        {"bones, cameras and lights never", Node("bo", "bone", "Zmf.Mesh = true") + Node("ca", "camera", "Zmf.Mesh = true") +
             Node("li", "light omni", "Zmf.Mesh = true"), "|occluders:|shapes:"},
        {"a Boolean reads only true", Node("f", "mesh m", "Zmf.Mesh = false") + Node("g", "mesh m", "Zmf.Mesh = maybe"), "|occluders:|shapes:"},
        {"a skinned mesh", Node("s", "mesh m", "Zmf.Mesh = true", " skin\n  w\n  w\n  w\n end\n"), "s:mesh+skin |occluders:|shapes:"},
        {"export condition naming another node stays", Node("a", "mesh m", "Zmf.Mesh = true;Zmf.SetName = base") +
             Node("b", "mesh m", "Zmf.Mesh = true;Zmf.IsExport = none|BASE"), "base:mesh b:mesh |occluders:|shapes:"},
        {"naming only itself or nodes not exported goes", Node("a", "mesh m", "Zmf.Mesh = true;Zmf.IsExport = a") +
             Node("b", "mesh m", "Zmf.Mesh = true;Zmf.IsExport = gone"), "|occluders:|shapes:"},
        {"two nodes of one export name both stay", Node("a", "mesh m", "Zmf.Mesh = true;Zmf.SetName = same") +
             Node("b", "mesh m", "Zmf.Mesh = true;Zmf.SetName = same"), "same:mesh same:mesh |occluders:|shapes:"},
    };
    for (const Case& c : cases) {
        // Adds the case's description to a failure, since the comparison below is the same line
        // for every case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Enumerate(c.nodes), c.expected);
    }
}

TEST_F(Enumeration, OnlyTheSelectionWhenAsked)
{
    // The occluder "o" is not selected, which shows that the selection limits the other lists as
    // well as the meshes.
    const std::string nodes = Node("a", "mesh m", "Zmf.Mesh = true", " selected\n") + Node("b", "mesh m", "Zmf.Mesh = true") +
                              Node("o", "mesh m", "Zmf.Occluder = true");
    EXPECT_EQ(Enumerate(nodes, true), "a:mesh |occluders:|shapes:");
    EXPECT_EQ(Enumerate(nodes, false), "a:mesh b:mesh |occluders:o |shapes:");
}

TEST_F(Enumeration, RecordsTakeTheirProperties)
{
    // Built without the Enumerate helper, as the checks need the record's fields and the
    // enumerator itself, not the summary string.
    auto scene = Scene("zintscene 1\nmesh m\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2\nend\n" +
                       Node("s", "mesh m",
                            "Zmf.Mesh = true;Zmf.ExportName = alt;Zmf.PerformSample = true;Zmf.ExportSkeleton = true;"
                            "Zmf.Skeleton = hero;Zmf.Mesh.NumBones = 3;Zmf.ExportFrames = 12;Zmf.ForceExportAnimFile = true;"
                            "Zmf.ExportAnimation = true;Zmf.ComputeBump = true",
                            " skin\n  w\n  w\n  w\n end\n"));
    Host::Interface ip(*scene);
    SceneEnumerator e;
    e.Enumerate(scene.get(), &ip, 0, false);
    // An assertion that stops the test, because the next line takes element 0.
    ASSERT_EQ(e.Nodes().size(), 1u);
    const EnumeratedNode& r = *e.Nodes()[0];
    // Zmf.ExportName fills only altName. With no Zmf.SetName the export name stays that of the
    // node.
    EXPECT_EQ(r.exportName, "s");
    EXPECT_EQ(r.altName, "alt");
    EXPECT_TRUE(r.performSampling && r.exportSkeleton && r.exportAnimation && r.computeBump && r.skinned);
    // Zmf.ExportSkeleton and Zmf.ExportAnimation together still do not turn on the skeleton's
    // animation.
    EXPECT_FALSE(r.exportSkeletonAnim);
    EXPECT_EQ(r.skeletonName, "hero");
    EXPECT_EQ(r.bonesPerVertex, 3);
    EXPECT_EQ(r.exportFrames, 12);
    // This property ends in the module-wide settings instead of the record, and enumeration alone
    // is enough to set it.
    EXPECT_TRUE(Settings().forceExportAnimFile);
    // The option set takes the records and switches the settings they ask for on.
    ExportOptions options(e, ip);
    // The count of 100 is independent of the 12 frames the node asks for; those show up in its
    // entry and in the maximum below.
    EXPECT_EQ(options.GetFrameCount(), 100);
    ASSERT_EQ(options.Entries().size(), 1u);
    EXPECT_EQ(options.Entries()[0].frames, 12);
    EXPECT_EQ(options.GetMaxFrames(), 12);
    EXPECT_TRUE(Settings().exportAnimationSet);
    EXPECT_TRUE(Settings().computeBumpInfo);
}
