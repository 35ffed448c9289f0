// The base of a brush's custom parameter blocks (door, lift, water, ...) and the registry of their
// kinds. The kinds themselves register a factory for their registry name; a name whose kind is not
// built yet makes nothing, and the brush store skips such a block by its stored size.
//
// A block shows its values as rows of the brush's property grid: the rollout gives each block the
// first row id it owns (the property index), the block adds its rows at index + local id and reserves
// a fixed span. Scripts and the batch edit reach the same values by the names of the kind's property
// table; script writes are undo records, and every record or view over a block holds the block's
// life token, so a block removed while a script or the history still names it is never touched.
#pragma once

#include "World/ObjectClass.h"

#include "Undo/UndoInterface.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IExporter;
class WorldBrush;

// Row types in the property grid's codes.
enum CustomParamType : uint32_t {
    CPT_BOOL = 1,
    CPT_STRING = 2,
    CPT_INT = 3,
    CPT_FLOAT = 4,
    CPT_LIST = 6,
    CPT_BROWSE = 7,
    CPT_VECTOR3 = 8,
    CPT_VECTOR4 = 9,
    CPT_CATEGORY = 100,
};

// One row of a kind's property table: the script and batch-edit name of a local row id.
struct CustomParamProperty {
    const char* name;
    uint32_t id;
    uint32_t type;
};

// An edited value as the grid hands it to a block: the row id and the value in every form the row's
// type can use (a list row carries its index in `i` and the item text in `text`).
struct CustomParamItem {
    uint32_t id = 0;
    uint32_t type = 0;
    int32_t i = 0;
    float f = 0.0f;
    std::string text;
    float v[4] = {0, 0, 0, 0};

    bool On() const { return i != 0; }
    Vector3 Vec() const { return {v[0], v[1], v[2]}; }
};

// A grid row as a block adds it.
struct CustomParamRow : CustomParamItem {
    std::string label;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    bool live = false;
    std::string items;        // list rows: "A|B|C"
    int browseCode = 0;       // browse rows: 7 file, 8 light and sound, 9 other objects
    uint32_t pickClass = 0;   // object browse rows: the class the picker offers (0 for sound, file, function)
    std::string filter;       // file browse rows
    const void* user = nullptr;
};

// The rows of one grid fill, in the order they were added.
class CustomParamGrid {
public:
    void AddCategory(const char* label);
    void AddBool(const char* label, uint32_t id, bool value);
    void AddInt(const char* label, uint32_t id, int32_t value, float minimum, float maximum);
    void AddFloat(const char* label, uint32_t id, float value, float minimum, float maximum, float step, bool live = false);
    void AddString(const char* label, uint32_t id, const char* text);
    void AddList(const char* label, uint32_t id, int32_t index, const char* items);
    void AddVector3(const char* label, uint32_t id, const Vector3& value, float minimum, float maximum, float step,
                    bool live = false);
    void AddBrowse(const char* label, uint32_t id, const char* text, int browseCode, uint32_t pickClass,
                   const void* user = nullptr, const char* filter = nullptr);

    const std::vector<CustomParamRow>& Rows() const { return m_Rows; }
    // The row of an id (categories have none), null when not shown.
    const CustomParamRow* Find(uint32_t id) const;
    const CustomParamRow* FindLabel(const char* label) const;
    void Clear() { m_Rows.clear(); }

private:
    CustomParamRow& Add(const char* label, uint32_t id, uint32_t type);
    std::vector<CustomParamRow> m_Rows;
};

class IBrushCustomParams : public ILuaMetaTable, public IPropertyScript {
public:
    IBrushCustomParams() = default;
    IBrushCustomParams(const IBrushCustomParams& other);
    IBrushCustomParams& operator=(const IBrushCustomParams&) = delete;
    ~IBrushCustomParams() override;

    void Release() override {}   // owned by the brush, never by a script
    const char* GetScriptClassName() override { return "unknown"; }

    // ---- shared script protocol: names of the property table, without regard to case ----
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    // A table name becomes one executed undo record; other names are ignored.
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    int FindProperty(const char* name) override;
    // The row's value as a fill of the grid shows it; nil for lists, vectors, browse rows and hidden rows.
    LuaValue& GetProperty(LuaValue& out, int row) override;
    // Applies a value to a bool, string, int or float table row; false for other rows.
    bool SetProperty(int row, const LuaValue& value) override;

    // The registry name ("Door", "Water", ...) and the kind's FourCC.
    virtual const char* GetTypeName() const = 0;
    virtual uint32_t GetTypeId() const = 0;
    virtual const char* GetDisplayName() const { return GetTypeName(); }
    // A new block of the same kind with this one's values and no owner.
    virtual std::unique_ptr<IBrushCustomParams> Clone() const = 0;
    // Re-applies the block to its brush after a load or a clone.
    virtual void ApplyToBrush(WorldBrush* brush) { (void)brush; }
    // The block's editor drawing beside its brush.
    virtual void Render(WorldBrush* brush) { (void)brush; }
    // The kind's own bytes of the brush store record.
    virtual bool Serialize(FILE* file, bool save) = 0;
    // One chunk of the game export; false when nothing was written.
    virtual bool ExportToGame(IExporter* exporter) { (void)exporter; return false; }
    virtual bool IsExported() const { return true; }
    // The PlayAnimation kind's frame range and rate; false for every other kind.
    virtual bool GetAnimationRange(float* startFrame, float* endFrame, float* fps) const
    {
        (void)startFrame; (void)endFrame; (void)fps;
        return false;
    }

    // ---- property grid ----
    // Adds the shown rows at property index + local id; returns the span of local ids reserved, which
    // OwnsRow then answers for.
    uint32_t FillGrid(CustomParamGrid& grid) { return m_Span = FillPropertyGrid(grid); }
    // Writes the value of an edited row (item.id is a grid row id).
    virtual void OnPropertyChanged(const CustomParamItem& item) { (void)item; }
    virtual const CustomParamProperty* GetPropertyTable() const { return nullptr; }
    virtual int GetPropertyCount() const { return 0; }
    // Whether the row id lies in the span of the last fill.
    bool OwnsRow(uint32_t rowId) const;
    // Batch edit: the table row of exactly that name takes the text converted by its type (no undo).
    void SetPropertyText(const char* name, const char* text);
    // The value of that table row as SetPropertyText reads it back; empty for lists, colours, files and
    // hidden rows.
    std::string GetPropertyText(const char* name);

    WorldBrush* GetParent() const { return m_Parent; }
    void SetParent(WorldBrush* brush) { m_Parent = brush; }
    void SetPropertyIndex(uint32_t index) { m_PropertyIndex = index; }
    uint32_t GetPropertyIndex() const { return m_PropertyIndex; }

    // Expires when the block is destroyed.
    std::weak_ptr<void> GetLifeToken() const { return m_Life; }

    // Executes and pushes a record that is skipped once this block is gone.
    void PushGuarded(IUndoInterface* record) const;

protected:
    // The kind's rows (FillGrid is the way in).
    virtual uint32_t FillPropertyGrid(CustomParamGrid& grid) { (void)grid; return 0; }
    // The local id of an item.
    uint32_t LocalId(const CustomParamItem& item) const { return item.id - m_PropertyIndex; }
    // Announces the selection again, so the command panel rebuilds the grid.
    static void Regrid();
    static void Redraw();
    // Calls OnPropertyChanged with the index set to 0 for the call.
    void ApplyLocal(const CustomParamItem& item);
private:
    // The row of a local id as a fill shows it; false when the fill has none.
    bool GetShownRow(uint32_t localId, CustomParamRow& out);
    uint32_t m_PropertyIndex = 0xFFFFFFFFu;
    uint32_t m_Span = 0;
    WorldBrush* m_Parent = nullptr;   // not owned
    std::shared_ptr<int> m_Life = std::make_shared<int>(0);
};

// Runs an inner record only while the block it changes is alive.
class GuardedUndo : public IUndoInterface {
public:
    GuardedUndo(const IBrushCustomParams* block, IUndoInterface* inner) : m_Life(block->GetLifeToken()), m_Inner(inner) {}
    ~GuardedUndo() override;
    const char* GetName() override { return m_Inner ? m_Inner->GetName() : ""; }
    void Undo() override;
    void Redo() override;

private:
    std::weak_ptr<void> m_Life;
    IUndoInterface* m_Inner;
};

using CustomParamsFactory = std::unique_ptr<IBrushCustomParams> (*)();

// The fifteen kind names in registry order.
int GetCustomParamsKindCount();
const char* GetCustomParamsKindName(int index);
// Flag A: a brush holds at most one block of the kind. Flag B: the add command offers the kind.
bool GetCustomParamsFlagA(int index);
bool GetCustomParamsFlagB(int index);
// Flag A of the row whose name equals `name` exactly; true when no row does.
bool GetCustomParamsFlagAByName(const char* name);
// Appends the names of the kind's property table in table order (nothing for an index out of range or
// a kind without a factory).
void GetCustomParamsPropertyNames(int index, std::vector<std::string>& out);
// Installs the factory of a registered kind name (exact name); false for any other name. Null removes it.
bool SetCustomParamsFactory(const char* kindName, CustomParamsFactory factory);
// A new block of the kind whose name equals `kindName` without regard to case, or null for an unknown
// name or a kind without a factory.
std::unique_ptr<IBrushCustomParams> CreateCustomParams(const char* kindName);

} // namespace Zint
