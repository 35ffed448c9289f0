// The shell's folders from the environment: an absolute XDG folder as it is (without a trailing
// separator), a relative one ignored for the folder under the home folder.
#include "Platform/win32/ShellFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets a variable for the scope and puts the old value back.
class ScopedShellEnv {
public:
    ScopedShellEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedShellEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

}  // namespace

TEST(ShellFolders, FoldersFromTheEnvironmentOrTheHomeFolder)
{
    struct Case {
        const char* variable;
        bool (*get)(std::string&);
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"XDG_CACHE_HOME", Zint::GetCacheFolder, "/var/cache/me/", "/var/cache/me"},
        {"XDG_CACHE_HOME", Zint::GetCacheFolder, "relative", "/home/tester/.cache"},
        {"XDG_CACHE_HOME", Zint::GetCacheFolder, nullptr, "/home/tester/.cache"},
        {"XDG_DOCUMENTS_DIR", Zint::GetPersonalFolder, "/data/docs", "/data/docs"},
        {"XDG_DOCUMENTS_DIR", Zint::GetPersonalFolder, nullptr, "/home/tester/Documents"},
    };
    ScopedShellEnv home("HOME", "/home/tester/");
    for (const Case& c : cases) {
        ScopedShellEnv v(c.variable, c.value);
        std::string out;
        ASSERT_TRUE(c.get(out)) << c.variable;
        EXPECT_EQ(out, c.expected) << c.variable << "=" << (c.value ? c.value : "(unset)");
    }
}
