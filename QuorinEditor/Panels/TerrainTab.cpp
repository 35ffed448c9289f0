/*
 * Swaps the pages below the Terrain tab according to which section button is down. A click passes
 * from OnCommand to OnSectionClicked, which releases the other buttons, removes the old pages and
 * builds new ones from the section table or from the makers registered by title. A page that wants
 * the Environment section rebuilt goes through a posted message instead, because an immediate
 * rebuild would destroy that page while its own handler is still running. The queued flag joins
 * repeated requests together and lets a click cancel them.
 */
#include "Panels/TerrainTab.h"

#include "Panels/TerrainEnvironRollout.h"
#include "Panels/TerrainGameRollout.h"
#include "Panels/TerrainModifyDisplaceRollout.h"
#include "Panels/TerrainModifyVertexDlg.h"
#include "Panels/TerrainPaintMod.h"
#include "Panels/TerrainPaintTexRollout.h"
#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPropRollouts.h"
#include "Panels/TerrainTextureRollout.h"
#include "Panels/VegetationRollout.h"
#include "Panels/CommandPanelTabs.h"

#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

#include <map>

namespace Zint {

namespace {

constexpr uint32_t kRebuildMsg = WM_USER + 0x14A;

// Set by the constructor and cleared by the destructor; the assertion in the constructor holds it
// to one live tab.
TerrainTab* s_TerrainTab = nullptr;

// Gives each page type a plain function of the same signature, so that its address can stand in
// the constexpr table.
template <class Page>
std::unique_ptr<RolloutPanel> Make()
{
    return std::make_unique<Page>();
}

// The pages of each section in the order they are made. A page without a maker here is made by the
// maker registered under its title (RegisterSectionPage), when there is one.
struct SectionPage {
    uint32_t section;
    const char* title;
    std::unique_ptr<RolloutPanel> (*make)();
    bool collapsed;
};
// The row order is the order on screen. A null maker sends the lookup to the registry, where the
// title is the key and must match exactly. "Textures" may appear in two sections because both rows
// have their own maker.
constexpr SectionPage kSectionPages[] = {
    {TerrainTab::kVertexPaint, "Vertex Paint", &Make<TerrainPaintMod>, false},
    {TerrainTab::kModify, "Modify Height", &Make<TerrainModifyVertexDlg>, false},
    {TerrainTab::kModify, "Displace", &Make<TerrainModifyDisplaceRollout>, false},
    {TerrainTab::kTexture, "Textures", &Make<TerrainTextureRollout>, false},
    {TerrainTab::kTexture, "Paint", &Make<TerrainPaintTexRollout>, false},
    {TerrainTab::kVegetation, "Vegetation", &Make<VegetationRollout>, false},
    {TerrainTab::kProperties, "Textures", &Make<TerrainTexPropRollout>, false},
    {TerrainTab::kProperties, "Shaders", &Make<TerrainPropRollout>, true},
    {TerrainTab::kEnvironment, "Environment", &Make<TerrainEnvironRollout>, false},
    {TerrainTab::kEnvironment, "SunLight", nullptr, false},
    {TerrainTab::kEnvironment, "QuadTree", nullptr, false},
    {TerrainTab::kEnvironment, "PostFilters", nullptr, false},
    {TerrainTab::kEnvironment, "Ocean", &Make<OceanRollout>, true},
    {TerrainTab::kSky, "Sky Parameters", nullptr, false},
    {TerrainTab::kGame, "Export Properties", &Make<TerrainGameRollout>, false},
};

// The map is created on the first call, so makers can be registered during static initialization
// whatever the order of the source files.
std::map<std::string, TerrainTab::PageMaker>& RegisteredPages()
{
    static std::map<std::string, TerrainTab::PageMaker> s_Pages;
    return s_Pages;
}

bool VegetationHasQuadTree()
{
    Vegetation* vegetation = GetWorldVegetation();
    return vegetation && vegetation->GetQuadTree().HasRoot();
}

} // namespace

void RegisterTerrainTab()
{
    constexpr int kTerrainTabId = 2;
    RegisterCommandPanelTab(kTerrainTabId,
                            [](RolloutList& pages) { pages.Add(std::make_unique<TerrainTab>(), "Terrain Modifiers"); });
}

// Registering a title again replaces its maker. Pages already on screen are not affected; the new
// maker is used the next time the section is built.
void TerrainTab::RegisterSectionPage(const std::string& title, PageMaker maker) { RegisteredPages()[title] = std::move(maker); }
void TerrainTab::UnregisterSectionPage(const std::string& title) { RegisteredPages().erase(title); }

TerrainTab::TerrainTab() : RolloutPanel(IDD_TERRAIN_TAB)
{
    RegisterTerrainPanelTemplates();
    ZINT_ASSERT_TEXT(s_TerrainTab == nullptr, "s_TerrainTab==NULL");
    s_TerrainTab = this;
}

TerrainTab::~TerrainTab()
{
    // The list is bound to the current container before its pages are removed, as the panel's
    // container may have changed since the last click.
    BindPages();
    m_Pages.RemoveAll();
    if (s_TerrainTab == this)
        s_TerrainTab = nullptr;
}

TerrainTab* TerrainTab::Get() { return s_TerrainTab; }

// The command panel's container wins and is set again on each call. Otherwise the parent of the
// tab's own rollout is tried, but only while the list has no container. If that parent is of
// another type the cast gives null, and built pages are not kept.
void TerrainTab::BindPages()
{
    if (gui::RolloutContainer* container = GetCommandPanelContainer())
        m_Pages.SetContainer(container);
    else if (!m_Pages.GetContainer() && GetRolloutCtrl().IsWindow())
        m_Pages.SetContainer(dynamic_cast<gui::RolloutContainer*>(GetRolloutCtrl().GetParent()));
}

uint32_t TerrainTab::GetSection() const
{
    for (const Section& s : kSections)
        if (auto* b = GetControl<gui::Button>(s.buttonId); b && b->GetCheck() == BST_CHECKED)
            return s.buttonId;
    return 0;
}

void TerrainTab::OnSectionClicked(uint32_t buttonId)
{
    // The clicked button has already toggled, so only the others are released here. Its new state
    // decides further down whether the section is filled or left empty.
    BindPages();
    for (const Section& s : kSections)
        if (s.buttonId != buttonId)
            if (auto* b = GetControl<gui::Button>(s.buttonId))
                b->SetCheck(BST_UNCHECKED);
    m_Pages.RemoveAll();
    // Counted before the checks below, so a refused Vegetation click and a click that empties the
    // section count as well.
    ++m_SectionBuilds;
    auto* button = GetControl<gui::Button>(buttonId);
    if (buttonId == kVegetation && !VegetationHasQuadTree()) {
        gui::MessageBox("QuadTree not initialized. Vegetation can't be used", "QuorinEditor:", MB_OK | MB_ICONERROR, this);
        if (button)
            button->SetCheck(BST_UNCHECKED);
        return;
    }
    if (!button || button->GetCheck() != BST_CHECKED)
        return;   // the section is empty
    for (const SectionPage& entry : kSectionPages) {
        if (entry.section != buttonId)
            continue;
        std::unique_ptr<RolloutPanel> page;
        // A maker in the table takes precedence over the registry. The test of it->second skips an
        // empty std::function, which would throw when called.
        if (entry.make) {
            page = entry.make();
        } else if (const auto it = RegisteredPages().find(entry.title); it != RegisteredPages().end() && it->second) {
            page = it->second();
        }
        if (!page)
            continue;
        // Without a container the page is made but not kept.
        RolloutPanel* kept = m_Pages.GetContainer() ? m_Pages.Add(std::move(page), entry.title) : nullptr;
        if (kept && entry.collapsed)
            kept->GetRolloutCtrl().Expand(false);
    }
}

void TerrainTab::RebuildEnvironment()
{
    if (m_RebuildQueued || !IsWindow())
        return;
    // The flag takes the result of PostMessage, so if posting fails it stays false and a later
    // request can try again.
    m_RebuildQueued = PostMessage(kRebuildMsg);
}

int64_t TerrainTab::WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == kRebuildMsg) {
        // A click may have cleared the flag after the message was posted; the message then arrives
        // and does nothing. The flag is reset before the rebuild so that a page being built can
        // ask for another one.
        if (m_RebuildQueued) {
            m_RebuildQueued = false;
            OnSectionClicked(kEnvironment);
        }
        return 0;
    }
    return RolloutPanel::WindowProc(msg, wParam, lParam);
}

bool TerrainTab::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam);
    // The range test relies on the section ids running without gaps from 1007 to 1014.
    if (gui::HiWord(wParam) == BN_CLICKED && id >= kVertexPaint && id <= kGame) {
        // Drops a pending rebuild. Otherwise, after a click on Sky, the late message would run the
        // Environment section, release the Sky button and remove the pages just built.
        m_RebuildQueued = false;
        OnSectionClicked(id);
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

} // namespace Zint
