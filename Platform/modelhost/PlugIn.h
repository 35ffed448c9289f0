// The plug-in frame: class descriptors (the identity of a plug-in class and how to create it), the
// scene exporter, importer and utility bases, the entry points a plug-in library gives the host, and
// the host's class directory that a loaded plug-in's classes join.
#pragma once

#include "Platform/modelhost/Animatable.h"
#include "Platform/modelhost/ParamBlock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Host {

class Interface;
class ExpInterface;
class ImpInterface;
class IScene;

using HINSTANCE = void*;
using HWND_HOST = void*;

class ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() const = 0;
    // A new instance (null when the class cannot be made here).
    virtual std::unique_ptr<Animatable> Create(bool loading = false) = 0;
    virtual const char* ClassName() const = 0;
    virtual SClass_ID SuperClassID() const = 0;
    virtual Class_ID ClassID() const = 0;
    virtual const char* Category() const = 0;
};

class ClassDesc2 : public ClassDesc {
public:
    virtual const char* InternalName() const = 0;
    virtual HINSTANCE HInstance() const = 0;
    virtual uint32_t InitialRollupPageState() const { return 0x7fffffff; }
    // Parameter block descriptors of the class.
    void AddParamBlockDesc(ParamBlockDesc2 desc) { m_blockDescs.push_back(std::move(desc)); }
    int NumParamBlockDescs() const { return int(m_blockDescs.size()); }
    const ParamBlockDesc2* GetParamBlockDesc(int i) const
    {
        return i >= 0 && i < NumParamBlockDescs() ? &m_blockDescs[size_t(i)] : nullptr;
    }
    const ParamBlockDesc2* GetParamBlockDescByID(BlockID id) const;

private:
    std::vector<ParamBlockDesc2> m_blockDescs;
};

// A plug-in's descriptor that makes its class with a factory (nothing for a class the build does not
// have); its name and category are fixed texts or, by number, strings of the plug-in's string table
// (null before the module started).
class FactoryClassDesc : public ClassDesc2 {
public:
    using Factory = std::function<std::unique_ptr<Animatable>()>;
    using StringLookup = const char* (*)(int id);
    struct Text {
        const char* fixed = nullptr;
        int string = 0;  // used when there is no fixed text; 0: none (null)
    };
    FactoryClassDesc(SClass_ID sid, Class_ID cid, Text name, Text category, const char* internalName,
                     const HINSTANCE* instance, StringLookup strings, Factory factory)
        : m_sid(sid), m_cid(cid), m_name(name), m_category(category), m_internalName(internalName), m_instance(instance),
          m_strings(strings), m_factory(std::move(factory))
    {
    }
    int IsPublic() const override { return 1; }
    std::unique_ptr<Animatable> Create(bool) override { return m_factory ? m_factory() : nullptr; }
    const char* ClassName() const override { return Resolve(m_name); }
    SClass_ID SuperClassID() const override { return m_sid; }
    Class_ID ClassID() const override { return m_cid; }
    const char* Category() const override { return Resolve(m_category); }
    const char* InternalName() const override { return m_internalName; }
    HINSTANCE HInstance() const override { return m_instance ? *m_instance : nullptr; }

private:
    const char* Resolve(const Text& t) const
    {
        return t.fixed ? t.fixed : t.string && m_strings ? m_strings(t.string) : nullptr;
    }
    SClass_ID m_sid;
    Class_ID m_cid;
    Text m_name, m_category;
    const char* m_internalName;
    const HINSTANCE* m_instance;
    StringLookup m_strings;
    Factory m_factory;
};

template <class T> FactoryClassDesc::Factory MakeFactory()
{
    return [] { return std::make_unique<T>(); };
}

// A plug-in's string table: the text of that number copied into the buffer (cut to fit), or null
// when the table has no such number.
struct PluginString {
    int id;
    const char* text;
};
const char* FindPluginString(const PluginString* table, size_t count, int id, char* buffer, size_t size);

inline constexpr uint32_t SCENE_EXPORT_SELECTED = 1;

// What the host shows of a scene file plug-in, exporter or importer.
class SceneFilePlugIn : public Animatable {
public:
    virtual int ExtCount() = 0;
    virtual const char* Ext(int n) = 0;
    virtual const char* LongDesc() = 0;
    virtual const char* ShortDesc() = 0;
    virtual const char* AuthorName() = 0;
    virtual const char* CopyrightMessage() = 0;
    virtual const char* OtherMessage1() = 0;
    virtual const char* OtherMessage2() = 0;
    virtual unsigned int Version() = 0;
    virtual void ShowAbout(HWND_HOST hWnd) = 0;
};

class SceneExport : public SceneFilePlugIn {
public:
    SClass_ID SuperClassID() const override { return SCENE_EXPORT_CLASS_ID; }
    // 1 when the host should take the export as done.
    virtual int DoExport(const char* name, ExpInterface* ei, Interface* i, bool suppressPrompts = false,
                         uint32_t options = 0) = 0;
    virtual bool SupportsOptions(int ext, uint32_t options) { return false; }
};

class SceneImport : public SceneFilePlugIn {
public:
    SClass_ID SuperClassID() const override { return SCENE_IMPORT_CLASS_ID; }
    virtual int DoImport(const char* name, ImpInterface* ii, Interface* i, bool suppressPrompts = false) = 0;
};

// A utility panel: opened in the host's command panel (the plug-in builds its page on the UI model).
class UtilityObj : public Animatable {
public:
    SClass_ID SuperClassID() const override { return UTILITY_CLASS_ID; }
    virtual void BeginEditParams(Interface* ip) = 0;
    virtual void EndEditParams(Interface* ip) = 0;
};

// The four entry points of a plug-in library.
struct PluginEntry {
    const char* (*LibDescription)() = nullptr;
    int (*LibNumberClasses)() = nullptr;
    ClassDesc* (*LibClassDesc)(int i) = nullptr;
    unsigned long (*LibVersion)() = nullptr;
};

// The SDK version word a plug-in built for this host answers.
inline constexpr unsigned long kHostSdkVersion = 0x2AF81900;

// The classes of the loaded plug-ins.
class ClassDirectory {
public:
    static ClassDirectory& Get();
    // Adds the plug-in's classes; false (nothing added) when its version word is another or an entry
    // point is missing. A class already known by id is not added twice.
    bool LoadPlugin(const PluginEntry& entry);
    void AddClass(ClassDesc* desc);
    void Clear() { m_classes.clear(); m_descriptions.clear(); }
    int Count() const { return int(m_classes.size()); }
    ClassDesc* At(int i) const { return i >= 0 && i < Count() ? m_classes[size_t(i)] : nullptr; }
    ClassDesc* Find(SClass_ID sid, const Class_ID& cid) const;
    // By class name (compared without regard to case) within a super class (0: any).
    ClassDesc* FindByName(SClass_ID sid, const std::string& name) const;
    const std::vector<std::string>& Descriptions() const { return m_descriptions; }

private:
    std::vector<ClassDesc*> m_classes;
    std::vector<std::string> m_descriptions;
};

}  // namespace Zint::Host
