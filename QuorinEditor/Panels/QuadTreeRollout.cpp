/*
 * Edits the five parameters of the World's quadtree in a property grid and rebuilds the tree from
 * them. OnRolloutCreated reads the World's values, scales them to grid units, creates the grid and
 * keeps a pointer to each row's record; GetValue and SetValue work through those pointers, so they
 * depend on it having run. Fitting to the terrain and resetting to defaults change just the grid;
 * Build is the step that scales the rows back and hands them to the World.
 */
#include "Panels/QuadTreeRollout.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Panels/TerrainTab.h"

#include "Shell/EditorView.h"
#include "World/Terrain/Terrain.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"

#include <algorithm>
#include <cstdio>

namespace Zint {

namespace {

constexpr const char* kCaption = "QuorinEditor:";
constexpr uint32_t kGridImages = 160;
constexpr float kGridScale = 0.1f;   // grid units per World unit

struct RowRange {
    float minimum, maximum;
};
// Limits in grid units, in row order: the smallest width, 50, stands for 500 World units. The two
// height rows may go below zero.
constexpr RowRange kRanges[5] = {{50, 500000}, {50, 500000}, {-500000, 500000}, {-500000, 500000}, {10, 1000}};
// Already in grid units, so SetDefaults writes them unscaled; Build turns the cell size of 15 into
// 150 World units.
constexpr float kDefaultValues[5] = {1000, 1000, -30, 100, 15};

} // namespace

// BuildPage looks the template up when the page is attached, so it has to be registered by then.
QuadTreeRollout::QuadTreeRollout() : RolloutPanel(IDD_QUADTREE) { RegisterEditorDialogTemplates(); }

void QuadTreeRollout::OnRolloutCreated()
{
    float values[5] = {};
    if (g_WorldSg)
        g_WorldSg->GetQuadTreeParams(&values[0], &values[1], &values[2], &values[3], &values[4]);
    m_Grid.AddCategory(nullptr);
    // The row's index doubles as its record id. A World value of 10000 is passed as 1000; without
    // a World the values passed are 0.
    for (int i = 0; i < 5; ++i)
        m_Grid.AddFloat(kRows[i], values[i] * kGridScale, i, kRanges[i].minimum, kRanges[i].maximum, 0.01f);
    m_Grid.SetCellColor(0xFFFFFF);
    m_Grid.SetBackgroundColor(0xC8C8C8);
    const int width = GetClientRect().Width();
    if (m_Grid.Create(gui::Rect{0, 5, width, m_Grid.GetContentHeight() + 5}, this, kGridId,
                      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP)) {
        m_Grid.LoadImageList(kGridImages);
        m_Grid.SetColumnWidth(0, 18);
        m_Grid.SetColumnWidth(1, 85);
        m_Grid.SetColumnWidth(2, 84);
        m_Grid.Populate();
    }
    // The records live in the list from here on; they are found by name in every category.
    for (int i = 0; i < 5; ++i)
        m_Records[i] = m_Grid.FindByName(kRows[i]);
    ShowStatus();
}

void QuadTreeRollout::OnRolloutRemoved()
{
    // The check covers a grid whose window could not be made.
    if (m_Grid.GetGridCtrl().IsWindow())
        m_Grid.GetGridCtrl().DestroyWindow();
}

float QuadTreeRollout::GetValue(int row) const
{
    return row >= 0 && row < 5 && m_Records[row] ? m_Records[row]->floatValue[0] : 0.0f;
}

void QuadTreeRollout::SetValue(int row, float value)
{
    // The row is not range-checked here, so callers must pass 0 to 4; a row without a record is
    // skipped.
    if (DeclProperty* record = m_Records[row]) {
        record->floatValue[0] = value;
        m_Grid.RefreshProperty(*record);
    }
}

void QuadTreeRollout::ShowStatus()
{
    char text[64];
    if (g_WorldSg && g_WorldSg->HasQuadTree())
        std::snprintf(text, sizeof text, "Created %d subdivs...", int(g_WorldSg->GetQuadTreeParams().subdiv));
    else
        std::snprintf(text, sizeof text, "Not created...");
    SetDlgItemText(kStatus, text);
}

bool QuadTreeRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) == BN_CLICKED) {
        switch (gui::LoWord(wParam)) {
        case kBuild: Build(); return true;
        case kCalcForTerrain: CalcForTerrain(); return true;
        case kDefaults: SetDefaults(); return true;
        default: break;
        }
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void QuadTreeRollout::Build()
{
    // Without a World the question is not even asked.
    if (!g_WorldSg || gui::MessageBox("Build quadtree?", kCaption, MB_YESNO) != IDYES)
        return;
    const float scale = 1.0f / kGridScale;
    if (g_WorldSg->RebuildQuadTree(GetValue(0) * scale, GetValue(1) * scale, GetValue(2) * scale, GetValue(3) * scale,
                                   GetValue(4) * scale)) {
        LogPrint("Quad tree builded...");
        // The section's pages (the vegetation's too) show the new tree; this page goes with them
        // once its handler is done.
        if (TerrainTab* tab = TerrainTab::Get())
            tab->RebuildEnvironment();
    } else {
        LogPrint("WARNING: Failed to create quadtree...");
    }
    ShowStatus();
    RedrawEditorView();
}

void QuadTreeRollout::SetDefaults()
{
    if (gui::MessageBox("Reset for defaults?", kCaption, MB_YESNO) != IDYES)
        return;
    for (int i = 0; i < 5; ++i)
        SetValue(i, kDefaultValues[i]);
}

void QuadTreeRollout::CalcForTerrain()
{
    const Terrain* terrain = GetWorldTerrain();
    if (!terrain || !terrain->IsValid()) {
        gui::MessageBox("No terrain found", kCaption, MB_ICONERROR);
        return;
    }
    // Both corners start from a real vertex and not from zero, so that a terrain far from the
    // origin is not stretched to reach it.
    Vector3 lo = terrain->m_Vertices.front(), hi = lo;
    for (const Vector3& v : terrain->m_Vertices)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    // The area takes the extent, not the position: x from -2000 to 6000 gives 8000 World units,
    // written as 800. The heights go in as positions, and the cell size row keeps its value.
    SetValue(0, (hi.x - lo.x) * kGridScale);
    SetValue(1, (hi.z - lo.z) * kGridScale);
    SetValue(2, lo.y * kGridScale);
    SetValue(3, hi.y * kGridScale);
}

} // namespace Zint
