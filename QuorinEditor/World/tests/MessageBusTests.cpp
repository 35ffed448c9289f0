// The message bus: registration by id, broadcast order, removal with and without notice, and the
// server's end telling its clients.
#include "World/MessageBus.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// Writes what it receives into a shared log, and may run an action when it gets a message.
class LogClient : public IMessageClient {
public:
    LogClient(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override
    {
        (void)sender;
        m_log.push_back(m_name + ":" + std::to_string(message) + "," + std::to_string(a) + "," + std::to_string(b));
        if (onMessage)
            onMessage();
    }
    void OnServerDestroyed(IMessageServer*) override { m_log.push_back(m_name + ":gone"); }
    std::function<void()> onMessage;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

constexpr uint32_t kTestId = 0x54455354;   // 'TEST'

TEST(MessageBus, CollidingIdShowsTheBoxAndLeavesTheFirstServerRegistered)
{
    ScopedMessageBoxRecorder boxes;
    std::vector<std::string> log;
    IMessageServer first, second;
    ASSERT_TRUE(IMessageServer::Register(&first, kTestId));
    EXPECT_FALSE(IMessageServer::Register(&second, kTestId));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "IMessageServer::Register() -> Colliding ServerUniqueID, failed to register");
    EXPECT_EQ(boxes.boxes[0].caption, "QuorinEditor:");
    EXPECT_EQ(boxes.boxes[0].style, MB_ICONERROR);

    LogClient c("c", log);
    AddClientById(&c, kTestId);
    EXPECT_EQ(first.GetNumClients(), 1);
    EXPECT_EQ(second.GetNumClients(), 0);
    // The failed server has no entry: unregistering it leaves the first one in place.
    EXPECT_FALSE(UnregisterServer(&second));
    EXPECT_EQ(FindServer(kTestId), &first);
    RemoveClientById(&c, kTestId);
    EXPECT_TRUE(log.empty()) << "removal by id never tells the client";
    EXPECT_TRUE(UnregisterServer(&first));
    EXPECT_EQ(FindServer(kTestId), nullptr);
    AddClientById(&c, kTestId);   // no server: nothing
}

TEST(MessageBus, BroadcastGoesInOrderAndTwiceToAClientAddedTwice)
{
    std::vector<std::string> log;
    IMessageServer server;
    LogClient a("a", log), b("b", log);
    server.AddClient(&a);
    server.AddClient(&b);
    server.AddClient(&a);
    server.Broadcast(0x4001, 1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:16385,1,0", "b:16385,1,0", "a:16385,1,0"}));

    log.clear();
    server.RemoveClient(&a, true);   // the first entry only, told first
    server.Broadcast(7, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:gone", "b:7,0,0", "a:7,0,0"}));
    server.RemoveClient(&a, false);
    server.RemoveClient(&a, true);   // not in the list any more: nothing
    server.RemoveClient(&b, false);
}

TEST(MessageBus, ClientsChangedDuringABroadcast)
{
    std::vector<std::string> log;
    IMessageServer server;
    LogClient a("a", log), b("b", log), c("c", log), late("late", log);
    server.AddClient(&a);
    server.AddClient(&b);
    server.AddClient(&c);
    // a takes b out and adds another client: b is skipped, the new one waits for the next message.
    a.onMessage = [&] {
        server.RemoveClient(&b, false);
        server.AddClient(&late);
        a.onMessage = nullptr;
    };
    server.Broadcast(1, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1,0,0", "c:1,0,0"}));
    log.clear();
    server.Broadcast(2, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:2,0,0", "c:2,0,0", "late:2,0,0"}));
    for (IMessageClient* cl : {static_cast<IMessageClient*>(&a), static_cast<IMessageClient*>(&c),
                               static_cast<IMessageClient*>(&late)})
        server.RemoveClient(cl, false);
}

TEST(MessageBus, DestroyingAServerTellsEachClientInOrder)
{
    std::vector<std::string> log;
    LogClient a("a", log), b("b", log), c("c", log);
    {
        IMessageServer server;
        server.AddClient(&a);
        server.AddClient(&b);
        server.AddClient(&c);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a:gone", "b:gone", "c:gone"}));
}

} // namespace
} // namespace Zint::Test
