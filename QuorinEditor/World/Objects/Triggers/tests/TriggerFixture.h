// The trigger tests' fixture: a game folder with a scripts folder under the "scripts" alias, a script
// manager with the base and "Trigger" libraries, the class-10 factory and a World made on demand.
#pragma once

#include "World/Objects/Triggers/TriggerKinds.h"
#include "World/Objects/tests/TemplateFolder.h"

#include "Undo/UndoInterface.h"
#include "World/World.h"
#include "script/BaseScript.h"
#include "script/LuaObject.h"
#include "script/ScriptManager.h"
#include "script/ScriptRegistrator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace Zint::Test {

// TearDown runs SetUp backwards in a fixed order: the undo history goes first, then the World,
// then the script manager, so that the check for leftover objects afterwards sees just what a test
// itself kept alive.
class TriggerFixture : public TemplateFolderTest, protected OnDemandWorld {
protected:
    void SetUp() override
    {
        TemplateFolderTest::SetUp();
        std::filesystem::create_directories(dir / "Scripts" / "Triggers");
        SetPathID("scripts", (dir / "Scripts").string().append("/").c_str());
        ObjectClass::ClearUniqueNames();
        ObjectClass::EnableNameRegistration(true);
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but gtest still runs
        // TearDown.
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ClearUndoHistory();
        RegisterTriggerKinds();
        RegisterTriggerScriptLibrary();
        scripts = std::make_unique<ScriptManager>();
        GetBaseScript().Register(scripts.get());
        const char* name = "Trigger";
        ASSERT_TRUE(RegisterScriptsInOrder(&name, 1));
        // The parameter descriptions are static, shared by the triggers of one test and the next,
        // so they are reset at both ends.
        TriggerObject::ResetParamDescs();
    }
    void TearDown() override
    {
        ClearUndoHistory();
        world.reset();
        scripts.reset();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr) << "a test left objects alive";
        UnregisterObjectFactory(OBJ_CLASSID_TRIGGER);
        ObjectClass::ClearUniqueNames();
        TriggerObject::ResetParamDescs();
        SetPathID("scripts", nullptr);
        TemplateFolderTest::TearDown();
    }
    TriggerObject* Place(const char* name, const Vector3& at = {}) { return PlaceNew<TriggerObject>(name, at); }
    // Writes Scripts/Triggers/<name>.lua; returns its aliased path.
    std::string WriteScript(const std::string& name, const std::string& text)
    {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the path is returned. "Door" gives scripts:Triggers\Door.lua.
        std::ofstream(dir / "Scripts" / "Triggers" / (name + ".lua")) << text;
        return "scripts:Triggers\\" + name + ".lua";
    }
    void Run(const std::string& text)
    {
        // Checks after Run see just the messages of this one script.
        log.m_text.clear();
        scripts->DoString(text.c_str());
    }
    void Bind(ObjectClass* object, const char* global)
    {
        lua_State* L = scripts->GetState();
        // lua_setglobal pops the value pushed here, which keeps the stack level.
        ILuaObject::Push(object, L);
        lua_setglobal(L, global);
    }

    std::unique_ptr<ScriptManager> scripts;
};

} // namespace Zint::Test
