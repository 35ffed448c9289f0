// The base of a brush's custom parameter blocks (door, lift, water, ...) and the registry of their
// kinds. The kinds themselves register a factory for their registry name; a name whose kind is not
// built yet makes nothing, and the brush store skips such a block by its stored size.
#pragma once

#include "World/ObjectClass.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace Zint {

class IExporter;
class WorldBrush;

class IBrushCustomParams : public ILuaMetaTable, public IPropertyScript {
public:
    ~IBrushCustomParams() override = default;

    void Release() override {}   // owned by the brush, never by a script
    const char* GetScriptClassName() override { return "unknown"; }

    // The registry name ("Door", "Water", ...) and the kind's FourCC.
    virtual const char* GetTypeName() const = 0;
    virtual uint32_t GetTypeId() const = 0;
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

    WorldBrush* GetParent() const { return m_Parent; }
    void SetParent(WorldBrush* brush) { m_Parent = brush; }
    void SetPropertyIndex(uint32_t index) { m_PropertyIndex = index; }
    uint32_t GetPropertyIndex() const { return m_PropertyIndex; }

private:
    uint32_t m_PropertyIndex = 0xFFFFFFFFu;
    WorldBrush* m_Parent = nullptr;   // not owned
};

using CustomParamsFactory = std::unique_ptr<IBrushCustomParams> (*)();

// The fifteen kind names in registry order.
int GetCustomParamsKindCount();
const char* GetCustomParamsKindName(int index);
// Installs the factory of a registered kind name (exact name); false for any other name. Null removes it.
bool SetCustomParamsFactory(const char* kindName, CustomParamsFactory factory);
// A new block of the kind whose name equals `kindName` without regard to case, or null for an unknown
// name or a kind without a factory.
std::unique_ptr<IBrushCustomParams> CreateCustomParams(const char* kindName);

} // namespace Zint
