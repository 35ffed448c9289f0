// The editing tools' notification bus: a server keeps an ordered list of clients and broadcasts coded
// messages to them; servers may be registered process-wide under a four-character id so that a client
// can attach to a server it holds no pointer to.
#pragma once

#include <cstdint>
#include <vector>

namespace Zint {

class ObjectClass;
class IMessageServer;

// Messages of the selection server.
inline constexpr uint32_t MSG_SELECTION_LOCK = 0x4001;
inline constexpr uint32_t kSelectionServerId = 0x534D4752;   // 'SMGR'

class IMessageClient {
public:
    virtual ~IMessageClient() = default;
    // A request from a tool to the page that started it.
    virtual void OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t reserved)
    {
        (void)code, (void)message, (void)out, (void)reserved;
    }
    virtual void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b)
    {
        (void)sender, (void)message, (void)a, (void)b;
    }
    // The client was detached from this server (it is going away, or removed the client with notice).
    virtual void OnServerDestroyed(IMessageServer* server) { (void)server; }
};

class IMessageServer {
public:
    IMessageServer() = default;
    IMessageServer(const IMessageServer&) = delete;
    IMessageServer& operator=(const IMessageServer&) = delete;
    // Tells every client, in list order, that the server goes; does not touch the registry.
    virtual ~IMessageServer();

    // Sends the message to the clients present when it starts, in order. Clients added during the
    // broadcast do not get it; a client removed during it is skipped.
    virtual void Broadcast(uint32_t message, uint32_t a, uint32_t b);
    virtual void HandleMessage(uint32_t, uint32_t, uint32_t) {}

    // Appends the client (a client added twice gets each message twice).
    void AddClient(IMessageClient* client);
    // Removes the first entry of the client, telling it first when asked; nothing when absent.
    void RemoveClient(IMessageClient* client, bool tell);
    int GetNumClients() const { return int(m_Clients.size()); }
    uint32_t GetServerUniqueID() const { return m_ServerUniqueID; }

    // Registers the server under the id; on a taken id shows the collision box and returns false.
    static bool Register(IMessageServer* server, uint32_t id);

private:
    friend bool UnregisterServer(IMessageServer* server);
    std::vector<IMessageClient*> m_Clients;
    uint32_t m_ServerUniqueID = 0;
    bool m_Registered = false;
    // Bumped by every removal, so a running broadcast knows its indices moved.
    uint32_t m_RemoveCount = 0;
};

// Removes the server's registry entry; false when it has none.
bool UnregisterServer(IMessageServer* server);
IMessageServer* FindServer(uint32_t id);
void AddClientById(IMessageClient* client, uint32_t id);
void RemoveClientById(IMessageClient* client, uint32_t id);

} // namespace Zint
