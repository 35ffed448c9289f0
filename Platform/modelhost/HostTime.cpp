/*
 * Keeps one frame rate for the whole host, held within 1 to 4800 so GetTicksPerFrame stays at
 * least 1.
 */
#include "Platform/modelhost/HostTime.h"

namespace Zint::Host {

namespace {
int s_frameRate = 30;
}

int GetTicksPerFrame() { return TIME_TICKSPERSEC / s_frameRate; }

void SetFrameRate(int framesPerSecond)
{
    if (framesPerSecond >= 1 && framesPerSecond <= TIME_TICKSPERSEC)
        s_frameRate = framesPerSecond;
}

int GetFrameRate() { return s_frameRate; }

}  // namespace Zint::Host
