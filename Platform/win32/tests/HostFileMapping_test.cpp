#include "Platform/win32/HostFileMapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <utility>

#include "Platform/win32/tests/TempFolder.h"

namespace Zint {
namespace {

TEST(HostFileMapping, MapsTheWholeFileReadOnlyUntilClosed)
{
    ::Zint::Test::TempFolder dir("zint_mapping");
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 + 1);
    ::Zint::Test::WriteFileBytes(dir / "Model.bin", bytes);

    HostFileMapping map;
    // A tool-side name in another case and with a backslash finds the file.
    ASSERT_TRUE(map.Open((dir.path.string() + "\\model.BIN").c_str()));
    ASSERT_EQ(map.Size(), bytes.size());
    EXPECT_EQ(std::memcmp(map.Data(), bytes.data(), bytes.size()), 0);

    // The file growing afterwards leaves the view at the length it was opened with.
    std::ofstream(dir / "Model.bin", std::ios::binary | std::ios::app) << std::string(5000, 'x');
    EXPECT_EQ(map.Size(), bytes.size());

    // A moved view stays valid; the source is left empty.
    HostFileMapping other = std::move(map);
    EXPECT_FALSE(map.IsOpen());
    ASSERT_TRUE(other.IsOpen());
    EXPECT_EQ(other.Data()[bytes.size() - 1], uint8_t(bytes.back()));
    other.Close();
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.Data(), nullptr);
    EXPECT_EQ(other.Size(), 0u);
}

TEST(HostFileMapping, RefusesWhatItCannotMap)
{
    ::Zint::Test::TempFolder dir("zint_mapping");
    ::Zint::Test::WriteFileBytes(dir / "empty.bin", "");
    ::Zint::Test::WriteFileBytes(dir / "one.bin", "1");
    const std::string cases[] = {dir / "missing.bin", dir / "empty.bin", dir.path.string(), ""};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        HostFileMapping map;
        ASSERT_TRUE(map.Open((dir / "one.bin").c_str()));
        // A failed open leaves nothing mapped, also when a view was open before.
        EXPECT_FALSE(map.Open(name.c_str()));
        EXPECT_FALSE(map.IsOpen());
        EXPECT_EQ(map.Data(), nullptr);
        EXPECT_EQ(map.Size(), 0u);
    }
    HostFileMapping map;
    EXPECT_FALSE(map.Open(nullptr));
}

}  // namespace
}  // namespace Zint
