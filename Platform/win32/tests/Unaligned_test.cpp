// Loads and stores at odd offsets read and write the little-endian bytes of the stored formats.
#include "Platform/win32/Unaligned.h"

#include <gtest/gtest.h>

#include <array>

using namespace Zint;

TEST(Unaligned, LoadsAndStoresAtOddOffsetsAreLittleEndian)
{
    std::array<uint8_t, 12> b{0xEE, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Unaligned::Load<uint32_t>(b.data() + 1), 0x12345678u);
    EXPECT_EQ(Unaligned::Load<uint16_t>(b.data() + 3), 0x1234u);
    EXPECT_EQ(Unaligned::Load<int16_t>(b.data() + 7), int16_t(0x3F80));
    EXPECT_EQ(Unaligned::Load<float>(b.data() + 5), 1.0f);

    Unaligned::Store(b.data() + 9, uint16_t(0xBEEF));
    Unaligned::Store(b.data() + 1, -2.0f);
    EXPECT_EQ((std::array<uint8_t, 4>{b[1], b[2], b[3], b[4]}), (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0xC0}));
    EXPECT_EQ(b[9], 0xEF);
    EXPECT_EQ(b[10], 0xBE);
    EXPECT_EQ(b[0], 0xEE) << "bytes around a store stay";
    EXPECT_EQ(b[11], 0xEE);
}
