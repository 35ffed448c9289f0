// For tests that must show what an ordinary user gets: a death-test child with the nice limit at its
// default (a thread cannot lower its niceness again) and, when the tests run as root, the user nobody.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace Zint::Test {

inline void DropNicePrivilege()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_NICE, &none);
    if (geteuid() == 0) {
        setgroups(0, nullptr);
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(3);
    }
}

// Runs the scenario in such a child; it returns what went wrong, or nothing.
inline void ExpectWithoutPrivilege(std::string (*scenario)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DropNicePrivilege();
            const std::string why = scenario();
            std::fprintf(stderr, "%s", why.c_str());
            std::_Exit(why.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace Zint::Test
