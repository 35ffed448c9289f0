// The sound tests' fixture: a recording sound manager, the class-7 factory, a World made on demand and
// a check that no object outlives a test.
#pragma once

#include "World/Objects/Sound/SoundKinds.h"
#include "World/Objects/Sound/tests/RecordingSoundManager.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"
#include "World/tests/WorldTestDoubles.h"

#include "Kernel/ConVarTable.h"
#include "Undo/UndoInterface.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>

namespace Zint::Test {

class SoundFixture : public testing::Test, protected OnDemandWorld {
protected:
    void SetUp() override
    {
        ObjectClass::ClearUniqueNames();
        ObjectClass::EnableNameRegistration(true);
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ClearUndoHistory();
        g_soundenabled.SetBool(true);
        RegisterSoundKinds();
    }
    void TearDown() override
    {
        ClearUndoHistory();
        world.reset();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr) << "a test left objects alive";
        UnregisterObjectFactory(OBJ_CLASSID_SOUND);
        ObjectClass::ClearUniqueNames();
        g_soundenabled.SetBool(true);
    }
    // A new sound object owned by the World, named, at a position.
    SoundObject* Place(const char* name, const Vector3& at = {}) { return PlaceNew<SoundObject>(name, at); }

    LogCapture log;
    RecordingSoundManager manager;
};

} // namespace Zint::Test
