// The attribute utility and the material attribute's rollout on the UI model: adding and removing
// attributes with their refusals and undo, and the rollout's skin, shader and texture edits.
#include "ExportFixture.h"

#include "ZintModel/AttribConfig.h"
#include "ZintModel/AttribRollouts.h"
#include "ZintModel/AttribUtility.h"
#include "ZintModel/MaterialAttribs.h"
#include "ZintModel/PlugIn.h"

#include "Kernel/Script.h"
#include "Platform/modelhost/Hold.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace {

// Gives each test a current material without attributes, an empty undo history and a shader list
// with a single shader, so every attribute and skin a test finds was put there by the test.
class AttribUi : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // The undo history is shared by the whole program, so it is emptied before a test and
        // again after it.
        Host::TheHold().Clear();
        Script doc;
        doc.InitRoot();
        Script* b = doc.AddBlock("shaderfx")->AddBlock("Shader", "Bumped");
        ScriptKey* k = b->AddKey("texture");
        k->AddValue(T_INT)->intValue = 0;
        // The part before the # is the texture's name, which the rollout test looks up as
        // "diffuseTexture"; the part after it is the default source the slot button shows.
        k->AddValue(T_STRING)->text = "diffuseTexture#max:DiffuseMap";
        ASSERT_TRUE(doc.Save((TempDir() + "/zmf.zintvs").c_str()));
        m_ip.SetDir(Host::APP_PLUGCFG_DIR, TempDir());
        UseHostFolders(m_ip);
        m_ip.SetCurrentMaterial(&m_mtl);
    }
    void TearDown() override
    {
        Host::TheHold().Clear();
        ExportTest::TearDown();
    }
    int Attribs() const { return m_mtl.GetCustAttribContainer() ? m_mtl.GetCustAttribContainer()->GetNumCustAttribs() : 0; }
    // Empty when no box was shown, so a comparison fails cleanly instead of calling back() on an
    // empty list.
    std::string LastBox() const { return MessageBoxes().empty() ? std::string() : MessageBoxes().back().text; }

    // Declared before m_ip, which is constructed with a reference to it.
    Host::HostScene m_scene;
    Host::Interface m_ip{m_scene};
    Host::StdMat m_mtl;
};

}  // namespace

TEST_F(AttribUi, TheUtilityAddsOnceRemovesAndUndoes)
{
    DetachAttrib(m_ip, 0, nullptr);
    EXPECT_TRUE(MessageBoxes().empty()) << "a material without attributes: nothing to say";
    // Attribute 1 is the surface attribute and 0 the material attribute. With only 1 attached the
    // material has a container but nothing for 0, and the removal now reports that.
    AttachAttrib(m_ip, 1, false, nullptr);
    DetachAttrib(m_ip, 0, nullptr);
    EXPECT_EQ(LastBox(), "Nothing to Remove");
    AttachAttrib(m_ip, 0, true, nullptr);
    ASSERT_EQ(Attribs(), 2);
    EXPECT_EQ(m_mtl.GetCustAttribContainer()->GetCustAttrib(0)->ClassName(), kMatAttribClassName) << "inserted in front";
    EXPECT_EQ(MatSkins(*FindMatAttrib(&m_mtl)->GetParamBlock(0)).GetSkinCount(), 1) << "a new attribute has its first skin";
    AttachAttrib(m_ip, 0, false, nullptr);
    EXPECT_EQ(LastBox(), "CustomAttribute Already Present, Not Loading");
    EXPECT_EQ(MessageBoxes().back().caption, "Warning");
    EXPECT_EQ(Attribs(), 2);

    EXPECT_EQ(Host::TheHold().UndoName(), "Add Zmf Custom Attribute");
    // The refused second add must have left no undo step: this single Undo has to take back the
    // successful one, from two attributes to one.
    ASSERT_TRUE(Host::TheHold().Undo());
    EXPECT_EQ(Attribs(), 1);
    EXPECT_EQ(FindMatAttrib(&m_mtl), nullptr);
    ASSERT_TRUE(Host::TheHold().Redo());
    EXPECT_NE(FindMatAttrib(&m_mtl), nullptr);
    DetachAttrib(m_ip, 1, nullptr);
    EXPECT_EQ(Host::TheHold().UndoName(), "Remove Zmf Custom Attribute");
    EXPECT_EQ(FindSurfaceAttrib(&m_mtl), nullptr);
    ASSERT_TRUE(Host::TheHold().Undo());
    EXPECT_NE(FindSurfaceAttrib(&m_mtl), nullptr);

    // An attribute without a parameter block stops both.
    m_mtl.GetCustAttribContainer()->InsertCustAttrib(0, std::make_unique<Host::GenericCustAttrib>(Host::Class_ID(1, 2), "Stand-in"));
    const size_t boxes = MessageBoxes().size();
    AttachAttrib(m_ip, 1, false, nullptr);
    DetachAttrib(m_ip, 0, nullptr);
    ASSERT_EQ(MessageBoxes().size(), boxes + 2);
    EXPECT_EQ(MessageBoxes()[boxes].text, "Unknown or standin CA Found, Aborting");
    EXPECT_EQ(LastBox(), "Unknown or standin CA Found, Aborting");
    EXPECT_EQ(Attribs(), 3);
}

TEST_F(AttribUi, TheRolloutRefusesWhatChangesNothing)
{
    AttachAttrib(m_ip, 0, false, nullptr);
    Host::CustAttrib& attrib = *FindMatAttrib(&m_mtl);
    // Works on the same parameter block as the page, so it sees what the page's buttons change.
    MatSkins skins(*attrib.GetParamBlock(0));
    MatAttribRollout page(attrib);
    ASSERT_TRUE(page.Create());

    // One skin: "Remove" asks nothing and removes nothing.
    page.PressButton(dlg1062::kRemove);
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_EQ(skins.GetSkinCount(), 1);

    // The shader picked, then picked again: the second pick changes nothing.
    Answers().AnswerDialog(104, [](gui::Dialog& d) {
        d.GetControl<gui::ComboBox>(1022)->SelectString(-1, "Bumped");
        return IDOK;
    });
    // The dialog opens and closes within PressButton, which is why its answer is set up
    // beforehand.
    page.PressButton(dlg1062::kShader);
    EXPECT_EQ(skins.Shader(0), "Bumped");
    EXPECT_EQ(page.GetDlgItemText(dlg1062::kSlotButtons[0]), "max:DiffuseMap") << "the slot's default";
    // A marker that the shader does not define: if the second pick set the skin up anew, this
    // texture would be lost.
    skins.AddTexture("stray", "x.tga", 255, 0, 0);
    Answers().AnswerDialog(104, [](gui::Dialog& d) {
        d.GetControl<gui::ComboBox>(1022)->SelectString(-1, "bumped");
        return IDOK;
    });
    page.PressButton(dlg1062::kShader);
    MatSkins::TextureRow row;
    EXPECT_TRUE(skins.FindTexture("stray", 0, row)) << "the same shader again keeps the skin as it is";

    // Accepting a slot's default unchanged stores no texture; another source is stored.
    Answers().AnswerDialog(105, IDOK);
    page.PressButton(dlg1062::kSlotButtons[0]);
    // The button showed "max:DiffuseMap" all the same, so its text can come from the shader's
    // default without a texture stored in the skin.
    EXPECT_FALSE(skins.FindTexture("diffuseTexture", 0, row));
    Answers().AnswerDialog(105, [](gui::Dialog& d) {
        d.GetControl<gui::ComboBox>(1050)->SelectString(-1, "BumpMap");
        return IDOK;
    });
    page.PressButton(dlg1062::kSlotButtons[0]);
    ASSERT_TRUE(skins.FindTexture("diffuseTexture", 0, row));
    // The list offers the bare name "BumpMap"; the stored source has "max:" in front.
    EXPECT_EQ(row.source, "max:BumpMap");
    EXPECT_EQ(page.GetDlgItemText(dlg1062::kSlotButtons[0]), "max:BumpMap");

    // A second skin; removing the shown one asks first, and No keeps it.
    Answers().AnswerDialog(110, IDOK);
    page.PressButton(dlg1062::kAdd);
    EXPECT_EQ(skins.GetSkinCount(), 2);
    EXPECT_EQ(page.GetDlgItemText(dlg1062::kSkinCount), "2");
    Answers().AnswerMessageBox(IDNO);
    page.PressButton(dlg1062::kRemove);
    EXPECT_EQ(MessageBoxes().back().text, "Remove skin?");
    EXPECT_EQ(MessageBoxes().back().caption, "ZmfMaterial:");
    EXPECT_EQ(skins.GetSkinCount(), 2);

    // At 255 skins "Add" adds nothing.
    while (skins.GetSkinCount() < kMaxSkins)
        skins.AddDefaultSkin();
    // The dialog would be accepted if it opened, so an unchanged count comes from the limit and
    // not from a cancelled dialog.
    Answers().AnswerDialog(110, IDOK);
    page.PressButton(dlg1062::kAdd);
    EXPECT_EQ(skins.GetSkinCount(), kMaxSkins);
    page.DestroyWindow();
}
