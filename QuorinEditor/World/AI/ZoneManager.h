// The AI zone model: which reaction type an AI actor of a form shows towards the player, by the
// player's form and the zone the player is in. Kept per level in a VScript file.
#pragma once

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zint {
class VScriptBlock;
class VScriptSave;
}

namespace Zint::ZoneManager {

class Exception : public std::exception {
public:
    explicit Exception(std::string text) : m_Text(std::move(text)) {}
    const char* what() const noexcept override { return m_Text.c_str(); }

private:
    std::string m_Text;
};

class ObjectBase {
public:
    // An empty name throws "Bad object name".
    explicit ObjectBase(std::string name);
    explicit ObjectBase(const VScriptBlock& block);
    virtual ~ObjectBase() = default;
    // Writes the name as the block's id.
    virtual void Save(VScriptSave* block) const;
    const std::string& GetName() const { return m_Name; }

private:
    std::string m_Name;
};

class Zone : public ObjectBase {
    using ObjectBase::ObjectBase;
};
class Form : public ObjectBase {
    using ObjectBase::ObjectBase;
};
class ReactionType : public ObjectBase {
    using ObjectBase::ObjectBase;
};

struct Reaction {
    Zone* zone = nullptr;
    Form* actorForm = nullptr;
    Form* playerForm = nullptr;
    ReactionType* type = nullptr;
};

class Database {
public:
    static constexpr const char* kDefaultTypesFile = "game:Scripts\\ai.zintvs";

    // The four default forms and the default reaction types.
    Database();
    // Loads the file; throws what Load throws.
    explicit Database(const char* path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void LoadDefaultReactionTypes();
    // Reads the whole file first; on any error the database stays exactly as it was.
    void Load(const char* path);
    // Keeps what the file holds besides the model; a file that cannot be written throws.
    void Save(const char* path) const;

    Zone* FindZone(const char* name) const;
    Form* FindForm(const char* name) const;
    ReactionType* FindReactionType(const char* name) const;
    void AddZone(const char* name);
    void AddForm(const char* name);
    void RemoveZone(const char* name);
    void RemoveForm(const char* name);
    // A null type removes the reaction.
    void SetReaction(const char* zoneName, const char* actorFormName, const char* playerFormName,
                     const char* reactionTypeName);
    std::vector<std::string> GetZoneNames() const;
    std::vector<std::string> GetFormNames() const;
    std::vector<std::string> GetReactionTypeNames() const;
    // Actor form, player form and type names of the zone's reactions (null form: any).
    std::vector<std::array<std::string, 3>> GetReactions(const char* zoneName, const char* actorFormName,
                                                         const char* playerFormName) const;

    // The file the default reaction types come from (tests point it elsewhere).
    static void SetDefaultTypesFile(const char* path);

private:
    static void ReadDefaultTypes(std::vector<std::unique_ptr<ReactionType>>& out);

    std::vector<std::unique_ptr<Zone>> m_Zones;
    std::vector<std::unique_ptr<Form>> m_Forms;
    std::vector<std::unique_ptr<ReactionType>> m_ReactionTypes;
    std::vector<std::unique_ptr<Reaction>> m_Reactions;
};

} // namespace Zint::ZoneManager
