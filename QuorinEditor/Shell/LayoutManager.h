// Keeps a resizable dialog's controls in place: each control is registered once with a rule and
// its initial rectangle; on every size change the controls are moved by scaling with the dialog
// (never below the initial size) or by the rule's pinned edges, centre lines, bounds and aspect.
#pragma once

#include "Platform/ui/Geometry.h"

#include <array>
#include <cstdint>
#include <map>

namespace Zint {

namespace gui { class Window; }

struct LayoutRule {
    enum Slot : int {
        MinWidth, MaxWidth, MinHeight, MaxHeight, Aspect, MinLeft, MaxLeft, MinTop, MaxTop, LeftOffset, TopOffset,
        RightOffset, BottomOffset, LeftLine, TopLine, RightLine, BottomLine, CentreX, CentreY, kSlots
    };
    LayoutRule() { Reset(); }
    void Reset();
    void Set(int slot, int32_t value);
    bool IsSet(int slot) const;
    bool GetValue(int slot, int32_t& out) const;

    int32_t decimals = 3;
    uint32_t mask = 0;
    std::array<int32_t, kSlots> values{};
    gui::Rect rect; // empty: the control's current rectangle
};

class LayoutManager {
public:
    enum Mode : int { Anchored = 0, Centred = 1 };
    LayoutManager() = default;
    ~LayoutManager() { RemoveAll(); }

    void SetParent(gui::Window* parent) { m_Parent = parent; }
    void ClearParent() { m_Parent = nullptr; }
    void SetMode(int mode) { m_Mode = mode; }
    void SetInitialSize(int width, int height) { m_InitialWidth = width, m_InitialHeight = height; }
    void SetMinSize(int width, int height) { m_MinWidth = width, m_MinHeight = height; }
    void SetResizeThreshold(int pixels) { m_Threshold = pixels; }
    int GetInitialWidth() const { return m_InitialWidth; }

    // False without a parent, for a control without a window or one captioned "CGroupLine".
    bool AddControl(gui::Window& control, const LayoutRule& rule);
    void RemoveAll();
    // The dialog's size handler: restored (0) and maximised (2) sizes lay the controls out.
    void OnSize(uint32_t kind, int width, int height);
    void Layout(int width, int height);
    size_t Count() const { return m_Entries.size(); }

private:
    struct Entry {
        LayoutRule rule;
        gui::Rect rect;
    };
    void LayoutAnchored(int width, int height);
    void LayoutCentred(int width, int height);

    gui::Window* m_Parent = nullptr;
    int m_Mode = Anchored;
    int m_InitialWidth = 0, m_InitialHeight = 0;
    int m_MinWidth = 0, m_MinHeight = 0;
    int m_Threshold = 0;
    int m_LastWidth = 0, m_LastHeight = 0;
    std::map<uint64_t, Entry> m_Entries; // by window id
};

} // namespace Zint
