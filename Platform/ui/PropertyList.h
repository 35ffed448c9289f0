#pragma once
// The declarations a property grid shows: categories of typed records, each with its value, range and
// change callback. Objects fill a list; the grid control (PropertyGrid.h) lays it out and edits it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zint {

class CPropertyCtrl;
namespace gui {
class IGridCellListener;
}

enum PropertyType : uint16_t {
    PROP_BOOL = 1,
    PROP_STRING = 2,
    PROP_INT = 3,
    PROP_FLOAT = 4,
    PROP_COLOR = 5,    // red in the low byte, then green, blue
    PROP_LIST = 6,     // index into the choices of the text, separated by "|"
    PROP_BUTTON = 7,   // a text with a push button calling the browse callback
    PROP_VECTOR3 = 8,
    PROP_VECTOR4 = 9,
};

// Record flags: bit 0 (names with an end ellipsis) is set by every Add; bit 1 makes the spin of a
// live number (float or int) report the start and the end of a drag. The other bits are the
// caller's own.
inline constexpr uint16_t PROPF_ELLIPSIS = 0x0001;
inline constexpr uint16_t PROPF_SPIN_PRESS_RELEASE = 0x0002;

struct DeclProperty;
// Called after a record's value changed through the grid.
using PropertyChangeCallback = std::function<void(CPropertyCtrl& ctrl, DeclProperty& record)>;
// A button record's browse: a new text, or nothing to keep the old one.
using PropertyBrowseCallback = std::function<std::optional<std::string>(CPropertyCtrl& ctrl, DeclProperty& record)>;

struct DeclProperty {
    std::string name;
    uint16_t type = 0;
    uint16_t flags = 0;
    int32_t row = -1;              // the grid row, written when the grid is filled
    void* userData = nullptr;
    int32_t id = -1;
    PropertyChangeCallback onChange;
    int32_t image = 0;             // 0: the type's icon; negative: none
    int32_t auxCode = 0;           // the caller's code for a browse row, carried
    void* auxValue = nullptr;      // the caller's value for a browse row, carried
    int32_t intValue = 0;          // bool 0/1, int, list index, colour
    float floatValue[4] = {0, 0, 0, 0};
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    PropertyBrowseCallback browse;
    uint8_t live = 0;              // numeric changes reported while spinning or dragging
    std::string text;              // string value, list choices, or button value

    uint32_t Color() const { return uint32_t(intValue); }
    int ComponentCount() const { return type == PROP_VECTOR3 ? 3 : type == PROP_VECTOR4 ? 4 : 0; }
    // The list's choices (each cut at 511 characters).
    std::vector<std::string> Choices() const;
};

struct DeclCategory {
    std::string name;              // empty: shown without a header row
    std::vector<DeclProperty> records;
    uint8_t expanded = 1;
    // The listener of the header row's cells, set by the grid when it is filled (owned by the grid).
    gui::IGridCellListener* headerListener = nullptr;
};

class CDeclPropertyList {
public:
    // The listener of a category's header row (PropertyGrid.h).
    class HeaderListener;

    virtual ~CDeclPropertyList() = default;

    // A null name makes the default unnamed category current (created once); any other name appends
    // a category and makes it current.
    DeclCategory* AddCategory(const char* name, bool expanded = true);

    // Every Add returns the new record (valid until the next Add), or null with no current category.
    DeclProperty* AddProperty(void* userData = nullptr);
    DeclProperty* AddString(std::string_view name, std::string_view text, int id);
    DeclProperty* AddBool(std::string_view name, bool value, int id);
    DeclProperty* AddColor(std::string_view name, uint32_t color, int id);
    DeclProperty* AddList(std::string_view name, int index, std::string_view choices, int id);
    DeclProperty* AddInt(std::string_view name, int value, int id, int minimum, int maximum);
    DeclProperty* AddFloat(std::string_view name, float value, int id, float minimum, float maximum, float step);
    DeclProperty* AddVector3(std::string_view name, const float value[3], int id, float minimum, float maximum,
                             float step);
    DeclProperty* AddVector4(std::string_view name, const float value[4], int id, float minimum, float maximum,
                             float step);

    // With a category index, that category; with -1, the first unnamed category only.
    DeclProperty* FindProperty(int id, int category = -1);
    // Names without regard to case; with -1, "Category/Name" or a name of the first unnamed category.
    DeclProperty* FindByName(std::string_view name, int category = -1);

    int GetCategoryCount() const { return int(m_Categories.size()); }
    DeclCategory* GetCategory(int index);
    const std::vector<DeclCategory>& Categories() const { return m_Categories; }

    // Removes every category and record; the callback, user data and flags stay.
    void Clear();
    void CollectProperties(std::vector<DeclProperty>& out) const;

    // Copied into every record added from now on.
    void SetChangeCallback(PropertyChangeCallback callback) { m_OnChange = std::move(callback); }
    void SetUserData(void* data) { m_UserData = data; }
    void* GetUserData() const { return m_UserData; }
    void SetFlags(uint16_t flags) { m_Flags = flags; }

    // A shown list lays out its rows again after records were added or removed; a bare list has none.
    virtual void SyncRows() {}
    // A shown list rewrites the record's value cell after the caller changed the value.
    virtual void RefreshProperty(DeclProperty& record) { (void)record; }

    // The grid reaches records by category and index only (record arrays move when they grow).
    DeclProperty* Record(int category, int index);

private:
    DeclProperty* Append(std::string_view name, uint16_t type, int id);
    DeclProperty* AppendRanged(std::string_view name, uint16_t type, int id, float minimum, float maximum,
                               float step);

    std::vector<DeclCategory> m_Categories;
    int m_Current = -1;
    int m_Default = -1;
    PropertyChangeCallback m_OnChange;
    void* m_UserData = nullptr;
    uint16_t m_Flags = 0;
};

} // namespace Zint
