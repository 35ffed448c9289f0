// The page under the command panel's "Terrain" tab ("Terrain Modifiers"): eight push-like section
// buttons (dialog 136) that act as one radio group which may also be empty. Pressing one replaces the
// pages below the tab by that section's pages (a second press leaves none); the tab owns the pages of
// the current section and nothing else.
//
// What each section shows is the table kSectionPages of TerrainTab.cpp. A page whose maker is not in
// the table (the sun light, quad tree, post filter, sky and vegetation pages are built with their own
// parts) is found by its title among the makers registered with RegisterSectionPage, and left out
// while none is.
#pragma once

#include "Panels/RolloutPanel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Zint {

class TerrainTab : public RolloutPanel {
public:
    struct Section {
        uint32_t buttonId;
        const char* caption;
    };
    static constexpr uint32_t kVertexPaint = 1007, kModify = 1008, kTexture = 1009, kVegetation = 1010,
                              kProperties = 1011, kEnvironment = 1012, kSky = 1013, kGame = 1014;
    static constexpr Section kSections[] = {
        {kVertexPaint, "Vertex Paint"}, {kModify, "Modify"},         {kTexture, "Texture"}, {kVegetation, "Vegetation"},
        {kProperties, "Properties"},    {kEnvironment, "Environment"}, {kSky, "Sky"},       {kGame, "Game"},
    };

    using PageMaker = std::function<std::unique_ptr<RolloutPanel>()>;
    // A page of a section that its own part builds, by the title it has in the section table.
    static void RegisterSectionPage(const std::string& title, PageMaker maker);
    static void UnregisterSectionPage(const std::string& title);

    TerrainTab();
    ~TerrainTab() override;
    // The one live tab, or null.
    static TerrainTab* Get();

    // A section button was clicked (it has toggled already).
    void OnSectionClicked(uint32_t buttonId);
    // Builds the Environment section again (or clears it when its button is up) once the handler
    // that asks has returned: a page of that section may ask from its own command.
    void RebuildEnvironment();
    bool IsRebuildQueued() const { return m_RebuildQueued; }
    // How many times a section's pages were made anew (each click and each rebuild counts one).
    int GetSectionBuilds() const { return m_SectionBuilds; }
    // The checked section's button, 0 for none.
    uint32_t GetSection() const;

    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    int64_t WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam) override;

    RolloutList& GetPages() { return m_Pages; }

private:
    void BindPages();

    RolloutList m_Pages;
    bool m_RebuildQueued = false;
    int m_SectionBuilds = 0;
};

// The Terrain tab's page for the command panel's second tab ("Terrain Modifiers").
void RegisterTerrainTab();

} // namespace Zint
