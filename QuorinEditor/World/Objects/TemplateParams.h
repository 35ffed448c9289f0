// Typed parameter declarations read from VScript blocks (ITemplateManager) and the per-object sets of
// their current values (TemplateParams): entities, AI anchors and AI jobs each own one manager. A
// signature over the declarations tells when a stored set is out of date.
#pragma once

#include "Kernel/String.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IExporter;
class VScriptBlock;
class TemplateParams;
class PropertyRowList;
struct PropertyRow;

// An owner's extra rows beside a parameter set; the base does nothing.
class ICustomParams {
public:
    virtual ~ICustomParams() = default;
    virtual void FillPropertyGrid() {}
    virtual bool OnPropertyChanged(int row) { (void)row; return false; }
    virtual void OnParamsChanged() {}
    // Rows shown with the set's rows on a property page; their ids carry kCustomRow.
    static constexpr int kCustomRow = 0x40000000;
    virtual void FillPropertyRows(PropertyRowList& rows) { (void)rows; }
    virtual bool OnPropertyRowChanged(const PropertyRow& row) { (void)row; return false; }
    // The button of one of those rows: the new text, or null to keep the row's.
    virtual const char* BrowsePropertyRow(const PropertyRow& row) { (void)row; return nullptr; }
};

class ITemplateManager {
public:
    enum Type : int32_t {
        T_FLOAT = 1,
        T_INT = 2,
        T_BOOL = 3,
        T_STRING = 4,
        T_VECTOR = 5,
        T_VECTOR4 = 6,
        T_COLOR = 7,
        T_TEXTSELECT = 8,
        T_FILE = 9,
        T_EQUIPPACK = 10,
        T_MESHENABLE = 11,
        T_NOVALUE = 12,
        T_OBJECTNAME = 13,
        T_FORMTYPE = 14,
        T_TEXTSELECTSTRING = 15,
        T_LEVELFUNCTION = 16,
        T_ANIMATION = 17,
        T_ACTIONLIST = 18,
    };
    static constexpr float kFloatRangeMin = -1.7014117e38f;
    static constexpr float kFloatRangeMax = 1.7014117e38f;
    static constexpr int32_t kIntRangeMin = -1073741824;
    static constexpr int32_t kIntRangeMax = 1073741823;

    // One typed parameter; also the element of a TemplateParams set.
    struct Declaration {
        int32_t Decl = 0;        // type code
        String name;
        int32_t owner = -1;      // in a manager: file kind of a T_FILE; in a set: template index, -1 common
        int32_t flags = 0;       // bit 0: hidden
        int32_t exportOffset = 0;
        uint32_t value[4] = {0, 0, 0, 0};
        std::string text;
        uint32_t range[2] = {0, 0};

        float GetFloat(int i = 0) const;
        void SetFloat(int i, float f);
        int32_t GetInt() const { return int32_t(value[0]); }
        bool IsHidden() const { return (flags & 1) != 0; }
    };

    struct Template {
        String name;
        std::vector<Declaration> params;
    };

    ITemplateManager() = default;
    virtual ~ITemplateManager() = default;
    ITemplateManager(const ITemplateManager&) = delete;
    ITemplateManager& operator=(const ITemplateManager&) = delete;

    void Clear();
    // Builds the declarations from a block; the caller clears the manager first when it reloads.
    void Load(const VScriptBlock& block);
    bool HasParams() const { return !m_Common.empty() || !m_Templates.empty(); }
    int GetTemplateCount() const { return int(m_Templates.size()); }
    const Template* GetTemplate(int i) const;
    const std::vector<Declaration>& GetCommon() const { return m_Common; }
    int32_t GetSignature() const { return m_Signature; }
    // Index -1: the common declarations; otherwise that template's (null outside the templates).
    const Declaration* FindParam(const char* name, int templateIndex) const;
    // The first of that name in the common declarations, then in each template in order.
    const Declaration* FindDeclaration(const char* name) const;
    // Fills the set with copies of every declaration and the manager's signature.
    void InitParams(TemplateParams& params) const;
    // Rebuilds the set from the declarations, keeping the values of matching parameters.
    void UpdateParams(TemplateParams& params) const;

    static int32_t ParamsSignature(const std::vector<Declaration>& params);
    static int32_t TemplateSignature(const Template& t);

private:
    std::vector<Declaration> m_Common;
    std::vector<std::unique_ptr<Template>> m_Templates;
    int32_t m_Signature = 0;
};

// The option at the index of a "|"-separated list, "" outside it.
std::string GetSelectListItem(const std::string& options, int index);
// The index of the option equal to the text without regard to case, -1 when none.
int FindSelectListItem(const char* text, const std::string& options);

class TemplateParams {
public:
    using Declaration = ITemplateManager::Declaration;
    static constexpr uint32_t kTagD = 0x00645450;   // "PTd": no flags
    static constexpr uint32_t kTagE = 0x00655450;   // "PTe": no option list of select strings
    static constexpr uint32_t kTagF = 0x00665450;   // "PTf"
    static constexpr uint32_t kExportTag = 0x00C85450;

    // Removes the parameters and zeroes the signature, the custom params and the change callback.
    void Clear();
    bool IsEmpty() const { return m_Params.empty(); }
    int GetCount() const { return int(m_Params.size()); }
    Declaration* FindParam(const char* name);
    const Declaration* FindParam(const char* name) const;

    bool Write(FILE* file) const;
    // Replaces every parameter; an unknown tag warns and leaves the set as it was.
    bool Read(FILE* file);
    void Export(IExporter& exporter) const;

    std::vector<Declaration> m_Params;
    int32_t m_Signature = 0;
    ICustomParams* m_CustomParams = nullptr;   // not owned
    // Called with the changed parameter after a grid edit (null: the selected entities take the change).
    using ChangeCallback = void (*)(TemplateParams& params, Declaration& param, void* context);
    void SetChangeCallback(ChangeCallback callback, void* context)
    {
        m_ChangeCallback = callback;
        m_ChangeContext = context;
    }
    ChangeCallback m_ChangeCallback = nullptr;
    void* m_ChangeContext = nullptr;
    std::string m_TemplateName;
};

} // namespace Zint
