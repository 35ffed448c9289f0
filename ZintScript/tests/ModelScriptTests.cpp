// The script behind the root chunk of a model file: exported into models of each version, read back
// by the importer and by the editor's model reader, refused for files that are not models, and never
// losing the model when a write fails.
#include "ScriptFixture.h"

#include "ZintScript/ModelScript.h"
#include "ZintScript/ScriptArchive.h"
#include "ZintScript/ScriptResources.h"

#include "MeshSystem/ZmfReader.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Platform/win32/HostSeam.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Zint;
using namespace Zint::ZintScript;
using namespace Zint::ZintScript::Test;

namespace {

// A model with its skins document: "skin" blocks with "material" blocks (key "Name").
std::unique_ptr<Script> SkinsScript() {
    auto root = MakeRootScript();
    // The tree owns the new block and the reference only points into it, so root must outlive its
    // use. The ids "0" and "rusty" are the skin names the model reader is expected to list.
    Script& skin = root->AppendBlock(std::make_unique<Script>("skin", "0"));
    Script& material = skin.AppendBlock(std::make_unique<Script>("material"));
    material.AppendKey(std::make_unique<ScriptKey>("Name")).AddValue(kString).SetText("Metal");
    Script& other = root->AppendBlock(std::make_unique<Script>("skin", "rusty"));
    other.AppendBlock(std::make_unique<Script>("material"))
        .AppendKey(std::make_unique<ScriptKey>("Name"))
        .AddValue(kString)
        .SetText("Rust");
    root->AppendKey(std::make_unique<ScriptKey>("author")).AddValue(kToken).SetText("tools");
    return root;
}

// Without a script the model gets no tail at all, which is not the same as a tail of size 0: the
// importer refuses the first and accepts the second.
std::string ModelBytes(uint32_t version, std::optional<std::string> script = std::nullopt) {
    Zint::Test::ZmfModelLayout m = Zint::Test::UnitCubeTopModel();
    m.version = version;
    m.script = std::move(script);
    const std::vector<uint8_t> bytes = Zint::Test::WriteZmf(m);
    return std::string(bytes.begin(), bytes.end());
}

// Copies the four bytes because the offset need not be aligned for a uint32_t. They are taken in
// the host's byte order, and the caller must make sure that at + 4 lies within the string.
uint32_t U32At(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

class ModelScript : public ScriptAppTest {};

} // namespace

TEST_F(ModelScript, ExportWritesTheTailTheModelFileLayoutHasAndTheEditorReadsIt) {
    const auto script = SkinsScript();
    for (uint32_t version : {201u, 202u, 203u}) {
        const std::string path = Path("model" + std::to_string(version) + ".zmf");
        const std::string model = ModelBytes(version);
        ASSERT_TRUE(WriteFile(path, model));
        ExportZMF exporter;
        ASSERT_TRUE(exporter.Export(path, script.get())) << version;
        const std::string written = ReadFile(path);
        // The model's own writer of the same model with the same script makes the same bytes.
        EXPECT_EQ(written, ModelBytes(version, script->ToBytes(false, true))) << version;
        // The model was built without a script, so its length is the offset where the exported
        // tail has to begin.
        const size_t tail = model.size();
        EXPECT_EQ(written.substr(0, tail), model) << version;
        EXPECT_EQ(written.substr(tail, 4), "ZTVS");
        // The size word counts everything after the tag and itself, hence the 8. From version 203
        // on that includes the pad count and the pad bytes.
        EXPECT_EQ(U32At(written, tail + 4), written.size() - tail - 8) << version;
        size_t scriptAt = tail + 8;
        // From version 203 on a pad count and that many bytes come before the script, so that it
        // starts on a multiple of 4 in the file. With a tail at 1001 the script could start at
        // 1013 at the earliest; a pad of 3 moves it to 1016.
        if (version >= 203) {
            const uint32_t pad = U32At(written, tail + 8);
            EXPECT_LE(pad, 3u);
            scriptAt += 4 + pad;
            EXPECT_EQ(scriptAt % 4, 0u);
        }
        // The script's first word is 512 in each version, which shows that the offset worked out
        // above really lands on the script.
        EXPECT_EQ(U32At(written, scriptAt), 512u) << version;

        // The editor's model reader takes the model and its skins.
        ZmfModelData data;
        ASSERT_TRUE(ZmfReadModel(reinterpret_cast<const uint8_t*>(written.data()), written.size(), path.c_str(), data, false))
            << version;
        EXPECT_TRUE(data.hasScript);
        // The skins are the ids of the "skin" blocks in tree order; the "author" key beside them
        // must not disturb the list.
        EXPECT_EQ(data.skins, (std::vector<std::string>{"0", "rusty"}));

        Script back;
        ImportZMF importer;
        ASSERT_TRUE(importer.Import(path, &back)) << version;
        EXPECT_EQ(Describe(back), Describe(*script)) << version;
        EXPECT_TRUE(back.IsLittleEndian());
    }
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(ModelScript, ExportingTwiceLeavesOneScriptAndAnEmptyScriptImportsAsNothing) {
    const std::string path = Path("twice.zmf");
    // The file starts out with a longer script than the one exported next. The export must replace
    // that tail and also shorten the file, or the old script's last bytes would stay behind the
    // new one.
    ASSERT_TRUE(WriteFile(path, ModelBytes(203, SkinsScript()->ToBytes(false, true))));
    const auto small = MakeRootScript();
    ExportZMF exporter;
    ASSERT_TRUE(exporter.Export(path, small.get()));
    const std::string once = ReadFile(path);
    ASSERT_TRUE(exporter.Export(path, small.get()));
    EXPECT_EQ(ReadFile(path), once);
    // The result equals a model that never had another script, so nothing of the first one is
    // left.
    EXPECT_EQ(once, ModelBytes(203, small->ToBytes(false, true)));

    // "ZTVS" with a size of 0: success, and the root as it was.
    std::string empty = ModelBytes(202);
    empty += std::string("ZTVS") + std::string(4, '\0');
    ASSERT_TRUE(WriteFile(path, empty));
    // A filled tree is used on purpose: with an empty root, an import that wrongly cleared it
    // would go unnoticed.
    auto root = SampleScript();
    const std::string before = Describe(*root);
    ImportZMF importer;
    EXPECT_TRUE(importer.Import(path, root.get()));
    EXPECT_EQ(Describe(*root), before);
}

TEST_F(ModelScript, FilesThatAreNoModelsOrHaveNoScriptAreRefused) {
    const std::string model = ModelBytes(203);
    std::string damagedScript = ModelBytes(203, SkinsScript()->ToBytes(false, true));
    // Only the end is cut off. The size word in the tail still states the full length, so the
    // reader runs out of bytes inside the script.
    damagedScript.resize(damagedScript.size() - 9);
    // In the last case the tail states a size of 8 and a pad count of 65535, far past the end of
    // the file. Its string is built with an explicit length because the bytes contain zeros, at
    // which a plain literal would end.
    const struct {
        const char* name;
        std::string bytes;
        const char* box; // empty: refused quietly
    } cases[] = {
        {"no model", "ZTVS and more", "Not a ZMF file"},
        {"ends after its root chunk", model, "Script not found in model"},
        {"another chunk after the root", model + "XXXX" + std::string(4, '\0'), "Script not found in model"},
        {"script that ends early", damagedScript, "Unexpected end of file."},
        {"pad count past the end", model + "ZTVS" + std::string("\x08\0\0\0\xff\xff\0\0", 8), ""},
    };
    for (const auto& c : cases) {
        const std::string path = Path("bad.anything");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        auto root = SampleScript();
        // The message boxes add up over the cases, so each case is measured against the count
        // before it.
        const size_t boxes = MessageBoxes().size();
        // Any extension is taken as a model file.
        std::unique_ptr<IImportScript> importer = MakeScriptImporter("anything");
        ASSERT_TRUE(importer);
        EXPECT_FALSE(importer->Import(path, root.get())) << c.name;
        // A refused import must leave the target tree as it was, even when the failure comes in
        // the middle of reading the script.
        EXPECT_EQ(Describe(*root), Describe(*SampleScript())) << c.name;
        if (*c.box) {
            ASSERT_EQ(MessageBoxes().size(), boxes + 1) << c.name;
            EXPECT_EQ(MessageBoxes().back().text, c.box) << c.name;
            EXPECT_EQ(MessageBoxes().back().caption, "Error") << c.name;
        } else {
            EXPECT_EQ(MessageBoxes().size(), boxes) << c.name;
        }
    }
}

TEST_F(ModelScript, AFailedExportNeverLosesTheModel) {
    const std::string path = Path("keep.zmf");
    // The model already carries a script, so the comparisons below notice the loss of the old
    // script as well as damage to the model.
    const std::string model = ModelBytes(203, SkinsScript()->ToBytes(false, true));
    ASSERT_TRUE(WriteFile(path, model));
    const auto script = SampleScript();
    ExportZMF exporter;
    // The write steps of one export, counted on a copy.
    const std::string copy = Path("copy.zmf");
    // The copy has the same bytes and gets the same script, so its export takes as many writes as
    // the exports that are made to fail.
    ASSERT_TRUE(WriteFile(copy, model));
    HostSeamReset();
    ASSERT_TRUE(exporter.Export(copy, script.get()));
    const uint64_t steps = HostSeamCount(HostStep::Write);
    // With a count of 0 the loop below would not run and the test would pass without checking
    // anything.
    ASSERT_GT(steps, 0u);
    // Each of them fails in turn: the old model stays whole.
    for (uint64_t step = 1; step <= steps; ++step) {
        // The reset makes the step count from the start of this export. With 3 writes, the rounds
        // fail the first, the second and the third.
        HostSeamReset();
        HostSeamFail(HostStep::Write, step);
        EXPECT_FALSE(exporter.Export(path, script.get())) << step;
        // The fault is cleared before the file is read back, so that it cannot reach past the
        // export it was meant for.
        HostSeamReset();
        EXPECT_EQ(ReadFile(path), model) << step;
    }
    HostSeamFail(HostStep::OpenForWrite, 1);
    EXPECT_FALSE(exporter.Export(path, script.get()));
    HostSeamReset();
    EXPECT_EQ(ReadFile(path), model);

    // A root chunk that claims more than the file holds is refused before anything is written.
    std::string truncated = model.substr(0, 40);
    ASSERT_TRUE(WriteFile(path, truncated));
    EXPECT_FALSE(exporter.Export(path, script.get()));
    EXPECT_EQ(ReadFile(path), truncated);
    EXPECT_NE(MessageBoxes().back().text.find("Not a ZMF file"), std::string::npos);
}

TEST_F(ModelScript, ImportAndExportCommandsThroughTheMenus) {
    const std::string path = Path("crate.zmf");
    ASSERT_TRUE(WriteFile(path, ModelBytes(203, SkinsScript()->ToBytes(false, true))));
    // The answer has to be queued before the command, because the file dialog opens and closes
    // while Command runs.
    Answers().AnswerFile({path});
    Command(res::ID_IMPORT);
    // The title comes from the file name with its dot replaced, but the path stays empty and the
    // document counts as modified: an import makes an unsaved script, not an opened model.
    EXPECT_EQ(Doc()->GetTitle(), "crate_zmf");
    EXPECT_TRUE(Doc()->GetPathName().empty());
    EXPECT_TRUE(Doc()->IsModified());
    EXPECT_EQ(Describe(Root()), Describe(*SkinsScript()));
    EXPECT_EQ(TreeText(), "root\n  skin [ 0 ]\n    material\n      Name = Metal;\n  skin [ rusty ]\n    material\n"
                          "      Name = Rust;\n  author = tools;\n");
    ASSERT_EQ(Answers().FileDialogs().size(), 1u);
    EXPECT_EQ(Answers().FileDialogs()[0].title, "Import script:");
    EXPECT_EQ(Answers().FileDialogs()[0].filter, "Zint Model (.zmf)|*.zmf||");

    // Export into another model; the document is not changed by it.
    const std::string other = Path("barrel.zmf");
    ASSERT_TRUE(WriteFile(other, ModelBytes(202)));
    // The id is changed after the import, so finding "7" in the other model proves that the
    // current tree was exported and not the one read from crate.zmf.
    Root().Blocks()[0]->SetId("7");
    Answers().AnswerFile({other});
    Command(res::ID_EXPORT);
    EXPECT_EQ(Doc()->GetTitle(), "crate_zmf");
    Script back;
    ImportZMF importer;
    ASSERT_TRUE(importer.Import(other, &back));
    EXPECT_EQ(back.Blocks()[0]->GetId(), "7");

    // A failed import says so (the new-document step has run).
    ASSERT_TRUE(WriteFile(Path("nothing.zmf"), "ZMF1"));
    Answers().AnswerFile({Path("nothing.zmf")});
    Answers().AnswerMessageBox(IDNO); // reset script?
    Command(res::ID_IMPORT);
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "Failed to import");
    // The id set before the export is still there: with the question answered No, the failed
    // import has not replaced the tree.
    EXPECT_EQ(Root().Blocks()[0]->GetId(), "7");
}
