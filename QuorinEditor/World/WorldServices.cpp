/*
 * Holds three global pointers, null until their setters run; storing one takes no ownership, so
 * whoever installs an object must outlive its use or set null again. A helper also builds command
 * panel pages through the host it is given.
 */
#include "World/WorldServices.h"

#include "World/SoundListener.h"

namespace Zint {

namespace {
IWorldServices* g_WorldServices = nullptr;
IBrowseDialogs* g_BrowseDialogs = nullptr;
ISoundListener* g_SoundListener = nullptr;
}

IWorldServices* GetWorldServices() { return g_WorldServices; }
void SetWorldServices(IWorldServices* services) { g_WorldServices = services; }

IBrowseDialogs* GetBrowseDialogs() { return g_BrowseDialogs; }
void SetBrowseDialogs(IBrowseDialogs* dialogs) { g_BrowseDialogs = dialogs; }

ISoundListener* GetSoundListener() { return g_SoundListener; }
void SetSoundListener(ISoundListener* listener) { g_SoundListener = listener; }

bool AddRolloutOfKind(IRolloutHost& host, const char* kind, ObjectClass* object, const char* title)
{
    std::unique_ptr<IRolloutPanel> page = host.MakeRollout(kind, object);
    if (!page || !host.AttachToContainer(*page, title))
        return false;
    // Ownership passes to the host here; a page that failed to attach is destroyed on the early
    // return instead.
    host.AddRollout(std::move(page));
    return true;
}

} // namespace Zint
