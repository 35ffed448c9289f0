// The host's undo: a hold gathers the restore objects of one change between Begin and Accept, which
// makes them one undo record under a name; Cancel restores them at once. Undo and Redo walk the
// accepted records.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Zint::Host {

class RestoreObj {
public:
    virtual ~RestoreObj() = default;
    virtual void Restore() = 0;
    virtual void Redo() = 0;
};

class Hold {
public:
    void Begin();
    bool Holding() const { return m_holding; }
    // Kept only while holding.
    void Put(std::unique_ptr<RestoreObj> obj);
    void Accept(std::string name);
    void Cancel();

    bool Undo();
    bool Redo();
    int UndoCount() const { return int(m_done.size()); }
    int RedoCount() const { return int(m_undone.size()); }
    // The name of the record Undo would take back ("" when none).
    std::string UndoName() const { return m_done.empty() ? std::string() : m_done.back().name; }
    void Clear();

private:
    struct Record {
        std::string name;
        std::vector<std::unique_ptr<RestoreObj>> objects;
    };
    bool m_holding = false;
    Record m_open;
    std::vector<Record> m_done, m_undone;
};

// The host's one hold.
Hold& TheHold();

}  // namespace Zint::Host
