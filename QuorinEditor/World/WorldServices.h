// What the level objects need of the World and of the panels above them. The World container and the
// command panel implement these interfaces and install them at start-up; tests give doubles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;
class LayerRecord;
struct StoredKeyEntry;

// The World's side of the object model: layers, visibility areas and the level's object lists.
class IWorldServices {
public:
    virtual ~IWorldServices() = default;

    // The layer whose name equals the text exactly (case-sensitive), or null.
    virtual LayerRecord* FindLayerByName(const char* name) = 0;

    // The visibility area containing the object's reference point, or null. Areas are level objects of
    // class 4; their flags word is the area's ObjectClass flags word.
    virtual ObjectClass* FindVisAreaForObject(ObjectClass* object) = 0;
    // Files an object into an area (the area sets the object's area) and takes it out again.
    virtual void AddToVisArea(ObjectClass* area, ObjectClass* object) = 0;
    virtual void RemoveFromVisArea(ObjectClass* area, ObjectClass* object) = 0;

    // The AI generation data must be rebuilt before the next generation.
    virtual void MarkAIGenerationDirty() = 0;

    // Visits every object of the level in the order of the World's stored-pointer search: the class
    // lists brushes, occluders, visareas, portals, entities, sounds, tag points, waypoints, triggers,
    // AI areas, effects, lights (class 2 is never visited). Reference fix-up runs over this order.
    virtual void ForEachLevelObject(const std::function<void(ObjectClass*)>& visit) = 0;
    // Appends, in the same order, the stored key and class ID of every visited object whose key is not
    // 0, without reading the objects themselves; false, with nothing appended, when it cannot (the
    // fix-up then visits the objects).
    virtual bool CollectLevelObjectKeys(std::vector<StoredKeyEntry>& out)
    {
        (void)out;
        return false;
    }
};

// The installed World services, or null (objects outside any World then find no layers and areas, and
// the reference fix-up searches the global object list).
IWorldServices* GetWorldServices();
void SetWorldServices(IWorldServices* services);

// One page of the command panel (owned by the panel once listed).
class IRolloutPanel {
public:
    virtual ~IRolloutPanel() = default;
};

// What an object's CreateRollouts is given: the command panel's rollout container and the list of
// pages made for the current selection.
class IRolloutHost {
public:
    virtual ~IRolloutHost() = default;
    // The "Params" page bound to the object; null when the panel cannot make one.
    virtual std::unique_ptr<IRolloutPanel> MakeObjectParamsRollout(ObjectClass* object) = 0;
    // Creates the page's window in the container under the title; false when it could not.
    virtual bool AttachToContainer(IRolloutPanel& panel, const char* title) = 0;
    // Lists an attached page for the current selection.
    virtual void AddRollout(std::unique_ptr<IRolloutPanel> panel) = 0;
    // True when the pages are made for several selected objects of one class.
    virtual bool IsMultipleSelection() const { return false; }
    // A further page by its kind's name ("AreaEditRollout", ...) bound to the object; null when the
    // panel has no such page.
    virtual std::unique_ptr<IRolloutPanel> MakeRollout(const char* kind, ObjectClass* object)
    {
        (void)kind;
        (void)object;
        return nullptr;
    }
};

// Makes the panel's page of a kind for the object and lists it under the title when it attached;
// false when the panel has no such page or it could not be attached.
bool AddRolloutOfKind(IRolloutHost& host, const char* kind, ObjectClass* object, const char* title);

// The dialogs that the grid's browse rows open; installed by the shell. Each returns the chosen text,
// or nothing when the dialog was cancelled.
class IBrowseDialogs {
public:
    virtual ~IBrowseDialogs() = default;
    // The object selection dialog filtered to one class: the name of the first object picked.
    virtual std::optional<std::string> PickObjectName(uint32_t classId) = 0;
    // The "Open Texture" file dialog: the texture's file name in the engine's path-alias form.
    virtual std::optional<std::string> BrowseTextureFile() = 0;
    // The pickers of rows an object script describes by type: "zone" and "form" (the zone manager),
    // "animation", "action" and "function". The text picked, or nothing on Cancel or for another type.
    virtual std::optional<std::string> BrowseOfType(const std::string& type, const std::string& text)
    {
        (void)type;
        (void)text;
        return std::nullopt;
    }
};

// The installed dialogs, or null (browse buttons then change nothing).
IBrowseDialogs* GetBrowseDialogs();
void SetBrowseDialogs(IBrowseDialogs* dialogs);

} // namespace Zint
