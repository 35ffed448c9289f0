// A script manager on a capturing output device, with helpers to run text and read globals.
#pragma once

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "script/BaseScript.h"
#include "script/ScriptManager.h"
#include "Kernel/TaskProgress.h"
#include "script/lua/LuaAux.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Zint::testing {

// Stores one entry per Output call, so tests can count messages as well as search them. Has
// matches a part of a single entry, not text spread over two.
class CaptureDevice : public OutputDevice {
public:
    void Output(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
    bool Has(const std::string& part) const
    {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = GetOutputDevice();
        // The capturing device goes in before the manager is built, so messages from its
        // construction are caught too.
        SetOutputDevice(&out);
        manager = std::make_unique<ScriptManager>();
        GetBaseScript().Register(manager.get());
        L = manager->GetState();
    }
    void TearDown() override
    {
        // The manager goes first, so that anything it prints while closing still lands in the
        // capture. After that the earlier device is put back.
        manager.reset();
        SetOutputDevice(m_previous);
    }
    void Run(const std::string& text)
    {
        // Has and Errored therefore speak about the latest run. Eval passes through here as well,
        // so check the output before calling it.
        out.lines.clear();
        manager->DoString(text.c_str());
    }
    // Runs "return <expr>" and gives the result's text as tostring gives it, with its type.
    std::string Eval(const std::string& expr)
    {
        // Goes through globals because the chunk's results aren't returned to C++.
        Run("__r = " + expr + "; __t = type(__r); __s = tostring(__r)");
        lua_getglobal(L, "__t");
        std::string type = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_getglobal(L, "__s");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return type + ":" + text;
    }
    bool Errored() const { return out.Has("ScriptError"); }

    CaptureDevice out;
    std::unique_ptr<ScriptManager> manager;
    lua_State* L = nullptr;

private:
    OutputDevice* m_previous = nullptr;
};

} // namespace Zint::testing
