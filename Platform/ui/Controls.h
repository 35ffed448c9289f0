#pragma once
// The small controls: static text, buttons and check boxes, colour buttons, group boxes, progress
// bars, spin controls, track bars, image boxes holding a pixel buffer, and image lists of icon ids.
#include "Platform/ui/Window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::gui {

class Static : public Window {
public:
    bool Create(std::string_view text, uint32_t style, const Rect& rect, Window* parent, uint32_t id = 0xFFFF);

protected:
    bool WantsFocus() const override { return false; }
};

// Push button, default push button, check box, three-state box and radio button by style.
class Button : public Window {
public:
    bool Create(std::string_view text, uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    uint32_t GetButtonType() const;
    bool IsDefault() const;
    int GetCheck() const { return m_check; }
    // Sets the state without notifying.
    void SetCheck(int check);
    // The user's click: automatic boxes change their state (radio buttons clear the others of their
    // group), then the parent gets BN_CLICKED. Nothing while disabled.
    virtual void Click();
    // A picture the window shows in place of the text (the text stays the button's name).
    enum class Picture { None, NewFolder, NewFile, Copy, Delete, Save, Open };
    void SetPicture(Picture picture);
    Picture GetPicture() const { return m_picture; }

    void OnLButtonUp(uint32_t flags, Point p) override;
    void OnKeyUp(uint32_t vk, uint32_t repeat, uint32_t flags) override;

private:
    int m_check = 0;
    Picture m_picture = Picture::None;
};

// A push button that shows a colour (red in the low byte, then green, blue). A click runs the colour
// dialog on it: a chosen colour becomes the button's and the parent hears CPN_SELCHANGE, then
// CPN_SELENDOK (WM_COMMAND codes); Cancel sends CPN_SELENDCANCEL and keeps the colour.
inline constexpr uint32_t CPN_SELCHANGE = 0x8000 + 1;
inline constexpr uint32_t CPN_SELENDOK = 0x8000 + 3;
inline constexpr uint32_t CPN_SELENDCANCEL = 0x8000 + 4;

class ColorButton : public Button {
public:
    uint32_t GetColor() const { return m_color; }
    // Without a notification.
    void SetColor(uint32_t color);
    void Click() override;

private:
    uint32_t m_color = 0;
};

class GroupBox : public Button {
public:
    bool Create(std::string_view text, uint32_t style, const Rect& rect, Window* parent, uint32_t id = 0xFFFF);
};

class ProgressBar : public Window {
public:
    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const { lower = m_lower; upper = m_upper; }
    // Clamped to the range; returns the previous position.
    int SetPos(int pos);
    int GetPos() const { return m_pos; }
    int SetStep(int step);
    // Advances by the step, wrapping to the lower end past the upper one; returns the previous position.
    int StepIt();

private:
    int m_lower = 0, m_upper = 100, m_pos = 0, m_step = 10;
};

// Up-down control: an integer position in a range, optionally shown in a buddy window.
inline constexpr uint32_t UDS_WRAP = 0x0001;
inline constexpr uint32_t UDS_SETBUDDYINT = 0x0002;
inline constexpr uint32_t UDS_ALIGNRIGHT = 0x0004;

struct SpinNotify : NotifyHeader {
    int pos = 0;
    int delta = 0;
};

class SpinCtrl : public Window {
public:
    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const { lower = m_lower; upper = m_upper; }
    int SetPos32(int pos); // returns the previous position
    int GetPos32() const { return m_pos; }
    void SetBuddy(Window* buddy);
    Window* GetBuddy() const { return Window::FromId(m_buddy); }
    // The user's arrow press (+1 up, -1 down, or more): UDN_DELTAPOS to the parent, whose non-zero
    // answer cancels; then the clamped or wrapped new position.
    virtual void Spin(int delta);

    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;

private:
    void ShowInBuddy();
    int m_lower = 0, m_upper = 100, m_pos = 0;
    WindowId m_buddy = 0;
};

// Track bar: an integer position in a range. Each change of the position, the program's or the
// user's, redraws the bar, and the drawing tells the parent through NM_CUSTOMDRAW (WM_NOTIFY) as a
// real track bar's custom drawing does; the user's moves send WM_HSCROLL (TB_THUMBPOSITION with the
// position) before that.
inline constexpr int32_t NM_CUSTOMDRAW = -12;
inline constexpr uint32_t TB_THUMBPOSITION = 4;

class Slider : public Window {
public:
    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    // The position is clamped into the new range (without a notification).
    void SetRange(int minimum, int maximum);
    int GetRangeMin() const { return m_min; }
    int GetRangeMax() const { return m_max; }
    void SetPos(int pos);
    int GetPos() const { return m_pos; }
    // The user's move (clamped); nothing while disabled.
    void MoveByUser(int pos);
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;

private:
    void Drawn();
    int m_min = 0, m_max = 100, m_pos = 0;
};

// A control that shows a 32-bit ARGB pixel buffer (rows top first); a toolkit draws it.
class ImageBox : public Window {
public:
    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    // Sizes the buffer (contents cleared to `fill`); refuses sizes above 16384 on a side.
    bool ResizeBuffer(int width, int height, uint32_t fill = 0);
    int BufferWidth() const { return m_width; }
    int BufferHeight() const { return m_height; }
    uint32_t* Pixels() { return m_pixels.data(); }
    const uint32_t* Pixels() const { return m_pixels.data(); }
    void Fill(uint32_t argb);
    // Marks the buffer changed so that the control repaints.
    void BufferChanged() { Invalidate(false); }

protected:
    bool WantsFocus() const override { return false; }

private:
    std::vector<uint32_t> m_pixels;
    int m_width = 0, m_height = 0;
};

// Icons by resource id, in the order added.
class ImageList {
public:
    ImageList(int cx = 16, int cy = 16, uint32_t flags = 0) : m_cx(cx), m_cy(cy), m_flags(flags) {}
    int Add(uint32_t iconId) { m_icons.push_back(iconId); return static_cast<int>(m_icons.size()) - 1; }
    int GetImageCount() const { return static_cast<int>(m_icons.size()); }
    uint32_t GetIconId(int index) const;
    int Width() const { return m_cx; }
    int Height() const { return m_cy; }
    uint32_t Flags() const { return m_flags; }

private:
    int m_cx, m_cy;
    uint32_t m_flags;
    std::vector<uint32_t> m_icons;
};

} // namespace Zint::gui
