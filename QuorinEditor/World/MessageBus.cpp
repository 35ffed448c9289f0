/*
 * Delivers messages from servers to their clients and maps ids to servers for the whole process.
 * Lists and map hold plain pointers and own nothing, so a client must be removed before it dies
 * and a registered server unregistered before it is destroyed. Callbacks may change a client list
 * during a walk, so the walks use copies.
 */
#include "World/MessageBus.h"

#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"

#include <algorithm>
#include <map>

namespace Zint {

namespace {

std::map<uint32_t, IMessageServer*>& Registry()
{
    static std::map<uint32_t, IMessageServer*> registry;
    return registry;
}

} // namespace

IMessageServer::~IMessageServer()
{
    // A client told here may remove itself; work on a copy.
    const std::vector<IMessageClient*> clients = std::move(m_Clients);
    // A moved-from vector has no promised content; once cleared, a RemoveClient made from a
    // callback finds nothing and returns.
    m_Clients.clear();
    for (IMessageClient* client : clients)
        client->OnServerDestroyed(this);
}

void IMessageServer::Broadcast(uint32_t message, uint32_t a, uint32_t b)
{
    const std::vector<IMessageClient*> clients = m_Clients;
    const uint32_t removals = m_RemoveCount;
    for (IMessageClient* client : clients) {
        // The list is searched only after a removal. If A of A, B, C removes B, the count differs,
        // B is not found and is skipped, and C still gets the message.
        if (m_RemoveCount != removals && std::find(m_Clients.begin(), m_Clients.end(), client) == m_Clients.end())
            continue;
        client->OnMessage(this, message, a, b);
    }
}

void IMessageServer::AddClient(IMessageClient* client)
{
    if (!ZINT_CHECK_TEXT(client, "cl"))
        return;
    m_Clients.push_back(client);
}

void IMessageServer::RemoveClient(IMessageClient* client, bool tell)
{
    auto it = std::find(m_Clients.begin(), m_Clients.end(), client);
    if (it == m_Clients.end())
        return;
    if (tell) {
        client->OnServerDestroyed(this);
        // The client may have removed itself while told.
        it = std::find(m_Clients.begin(), m_Clients.end(), client);
        if (it == m_Clients.end())
            return;
    }
    // This iterator was looked up after the callback, because clients added or removed there can
    // invalidate the earlier one.
    m_Clients.erase(it);
    ++m_RemoveCount;
}

bool IMessageServer::Register(IMessageServer* server, uint32_t id)
{
    if (!ZINT_CHECK_TEXT(server, "s"))
        return false;
    auto& registry = Registry();
    if (registry.count(id)) {
        MessageBoxA(nullptr, "IMessageServer::Register() -> Colliding ServerUniqueID, failed to register",
                    "QuorinEditor:", MB_ICONERROR);
        return false;
    }
    server->m_ServerUniqueID = id;
    server->m_Registered = true;
    registry[id] = server;
    return true;
}

bool UnregisterServer(IMessageServer* server)
{
    if (!ZINT_CHECK_TEXT(server, "s"))
        return false;
    auto& registry = Registry();
    auto it = registry.find(server->m_ServerUniqueID);
    // Only the server's own entry: a server whose registration failed leaves the first one alone.
    if (!server->m_Registered || it == registry.end() || it->second != server)
        return false;
    registry.erase(it);
    server->m_Registered = false;
    return true;
}

IMessageServer* FindServer(uint32_t id)
{
    auto& registry = Registry();
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second;
}

// With no server under the id nothing happens, and the client is not kept for one registered
// later.
void AddClientById(IMessageClient* client, uint32_t id)
{
    if (IMessageServer* server = FindServer(id))
        server->AddClient(client);
}

void RemoveClientById(IMessageClient* client, uint32_t id)
{
    if (IMessageServer* server = FindServer(id))
        server->RemoveClient(client, false);
}

} // namespace Zint
