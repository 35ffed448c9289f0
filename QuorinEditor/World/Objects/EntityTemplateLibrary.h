// The entity template library: every entity template the editor knows, grouped in template classes
// ("Actor" and others), read from the VScript files of the templates folder (e_templatesdir). Entities
// name their template by the path "class\template".
#pragma once

#include "World/Objects/TemplateParams.h"

#include "Kernel/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

struct EntityTemplateClass;
class VScriptBlock;

struct EntityTemplate {
    enum : uint32_t { EXTRA_POUCH_SLOT = 1 };

    String name;
    String visual;                       // the model file
    uint32_t flags = 0;                  // copied into an entity's flag word
    float lodDist = 0.0f;
    float viewDist = 0.0f;
    uint8_t scaleLock = 1;
    EntityTemplateClass* cls = nullptr;
    ITemplateManager* decl = nullptr;    // the own declaration or the class template's
    ITemplateManager ownDecl;
    uint32_t extraFlags = 0;
};

struct EntityTemplateClass {
    String name;
    uint32_t actor = 0;                  // 1 for the class "Actor"
    std::unique_ptr<EntityTemplate> classTemplate;
    std::vector<std::unique_ptr<EntityTemplate>> templates;   // in file order
};

class EntityTemplateLibrary {
public:
    static constexpr const char* kFilePattern = "*.zintvs";

    // The constructor makes this the global library, the destructor clears it.
    EntityTemplateLibrary();
    ~EntityTemplateLibrary();
    EntityTemplateLibrary(const EntityTemplateLibrary&) = delete;
    EntityTemplateLibrary& operator=(const EntityTemplateLibrary&) = delete;
    static EntityTemplateLibrary* Get();

    // Empties the library, then loads every template file of the e_templatesdir folder (no sub-folders)
    // in case-blind name order.
    void Load();
    // One template file; every failure warns and skips what failed.
    void LoadFile(const char* path);
    void Clear();

    int GetNumClasses() const { return int(m_Classes.size()); }
    EntityTemplateClass* GetClass(int i) const { return m_Classes[size_t(i)].get(); }
    EntityTemplateClass* FindClass(const char* name) const;
    // "class\template", both parts without regard to case; null without a "\".
    EntityTemplate* FindTemplateByPath(const char* path) const;
    // The template whose visual resolves to the same file (case ignored).
    EntityTemplate* FindTemplateByFile(const char* modelFile) const;

private:
    bool ParseTemplate(const VScriptBlock& block, EntityTemplate& record, EntityTemplateClass& cls);

    std::vector<std::unique_ptr<EntityTemplateClass>> m_Classes;
};

// The models folder (the game folder followed by the models folder variable).
String GetEntityModelsFolder();
// A name with ':' through the path aliases; any other name prefixed with the models folder.
String ResolveVisualPath(const char* name);
// The template path "class\template" of a template.
String MakeTemplatePath(const EntityTemplate& t);

} // namespace Zint
