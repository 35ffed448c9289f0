// Window records, placement, file times, device contexts, gamma ramps and the synthetic font.
#include "Platform/win32/FileTime.h"
#include "Platform/win32/Gdi.h"
#include "Platform/win32/WindowRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

using namespace Zint::Win32;

TEST(WindowRecord, AdjustWindowRectAddsFrameByStyle)
{
    struct Case {
        DWORD style;
        RECT expected;
    } cases[] = {
        {WS_POPUP, {0, 0, 640, 480}},
        {WS_POPUP | WS_BORDER, {-1, -1, 641, 481}},
        {WS_OVERLAPPEDWINDOW, {-5, -25, 645, 485}},
        {WS_CHILD | WS_CLIPCHILDREN, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        RECT r;
        SetRect(&r, 0, 0, 640, 480);
        ASSERT_TRUE(AdjustWindowRect(&r, c.style, FALSE));
        EXPECT_EQ(r.left, c.expected.left) << c.style;
        EXPECT_EQ(r.top, c.expected.top) << c.style;
        EXPECT_EQ(r.right, c.expected.right) << c.style;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.style;
    }
}

TEST(WindowRecord, PlacementCallsReadAndWriteTheRecord)
{
    WindowRecordPtr w = CreateWindowRecord(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{10, 20, 660, 510});
    HWND h = w.get();
    RECT client;
    ASSERT_TRUE(GetClientRect(h, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 460);
    EXPECT_EQ(DWORD(GetWindowLongA(h, GWL_STYLE)), WS_OVERLAPPEDWINDOW | WS_VISIBLE);

    // Centre a 800 x 600 client on the screen, as a windowed mode change does.
    SetScreenSize(1280, 1024);
    RECT r;
    SetRect(&r, 0, 0, 800, 600);
    AdjustWindowRect(&r, DWORD(GetWindowLongA(h, GWL_STYLE)), FALSE);
    int x = (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) >> 1;
    int y = (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) >> 1;
    ASSERT_TRUE(MoveWindow(h, x, y, r.right - r.left, r.bottom - r.top, TRUE));
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(w->window.left, 235);
    EXPECT_EQ(w->window.top, 197);

    // Full screen: a popup at the top left, topmost.
    SetWindowLongA(h, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    ASSERT_TRUE(SetWindowPos(h, HWND_TOPMOST, 0, 0, 1280, 1024, SWP_SHOWWINDOW));
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 1024);
    EXPECT_TRUE(w->topmost);
    SetScreenSize(1920, 1080);

    // A destroyed record is no window any more.
    w.reset();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(GetClientRect(h, &client));
    EXPECT_FALSE(GetClientRect(nullptr, &client));
}

TEST(FileTime, LastWriteTimeFollowsTheFile)
{
    namespace fs = std::filesystem;
    fs::path p = fs::temp_directory_path() / ("zint_filetime_probe_" + std::to_string(getpid()) + ".txt");
    { FILE* f = std::fopen(p.c_str(), "wb"); ASSERT_TRUE(f); std::fputs("abc", f); std::fclose(f); }
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
    ASSERT_TRUE(GetFileAttributesExA(p.c_str(), GetFileExInfoStandard, &a));
    EXPECT_EQ(a.nFileSizeLow, 3u);
    EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &a.ftLastWriteTime), 0);
    fs::last_write_time(p, fs::file_time_type::clock::now());
    ASSERT_TRUE(GetFileAttributesExA(p.c_str(), GetFileExInfoStandard, &b));
    EXPECT_EQ(CompareFileTime(&b.ftLastWriteTime, &a.ftLastWriteTime), 1);
    EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime), -1);
    // Tool-side names find the file in another letter case and with backslashes.
    std::string toolName = (fs::temp_directory_path() / ("ZINT_FILETIME_PROBE_" + std::to_string(getpid()) + ".TXT")).string();
    for (char& c : toolName)
        if (c == '/')
            c = '\\';
    WIN32_FILE_ATTRIBUTE_DATA c{};
    ASSERT_TRUE(GetFileAttributesExA(toolName.c_str(), GetFileExInfoStandard, &c));
    EXPECT_EQ(CompareFileTime(&c.ftLastWriteTime, &b.ftLastWriteTime), 0);
    fs::remove(p);
    EXPECT_FALSE(GetFileAttributesExA(p.c_str(), GetFileExInfoStandard, &b));
    EXPECT_FALSE(GetFileAttributesExA("", GetFileExInfoStandard, &b));

    // 1970-01-01 is 116444736000000000 ticks after 1601-01-01.
    FILETIME epoch = FileTimeFromUnix(0, 0);
    EXPECT_EQ((uint64_t(epoch.dwHighDateTime) << 32) | epoch.dwLowDateTime, 116444736000000000ull);
}

// Before any ramp is set the display reads as the identity ramp: entry i is i x 257 in all three.
TEST(Gdi, GammaRampReadsAsIdentityUntilOneIsSet)
{
    if (LastGdiGammaRamp().count != 0)
        GTEST_SKIP() << "a ramp was set earlier in this process";
    WindowRecordPtr w = CreateWindowRecord(WS_POPUP, RECT{0, 0, 10, 10});
    HDC dc = GetDC(w.get());
    GammaRamp back{};
    ASSERT_TRUE(GetDeviceGammaRamp(dc, &back));
    EXPECT_EQ(ReleaseDC(w.get(), dc), 1);
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(back.red[i], WORD(i * 257)) << i;
        EXPECT_EQ(back.green[i], WORD(i * 257)) << i;
        EXPECT_EQ(back.blue[i], WORD(i * 257)) << i;
    }
}

TEST(Gdi, GammaRampIsRecordedWithItsWindow)
{
    WindowRecordPtr w = CreateWindowRecord(WS_POPUP, RECT{0, 0, 100, 100});
    GammaRamp ramp{};
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 100);
    HDC dc = GetDC(w.get());
    uint64_t before = LastGdiGammaRamp().count;
    ASSERT_TRUE(SetDeviceGammaRamp(dc, &ramp));
    GammaRamp back{};
    ASSERT_TRUE(GetDeviceGammaRamp(dc, &back));
    EXPECT_EQ(ReleaseDC(w.get(), dc), 1);
    EXPECT_EQ(LastGdiGammaRamp().count, before + 1);
    EXPECT_EQ(LastGdiGammaRamp().window, w.get());
    EXPECT_EQ(LastGdiGammaRamp().ramp.green[255], WORD(25500));
    EXPECT_EQ(back.blue[3], WORD(300));
    EXPECT_FALSE(SetDeviceGammaRamp(dc, &ramp)); // released context
}

TEST(Gdi, MulDivRoundsToNearest)
{
    struct Case { int n, num, den, expected; } cases[] = {
        {8, 96, 72, 11}, {10, 96, 72, 13}, {9, 96, 72, 12}, {-8, 96, 72, -11}, {7, 1, 2, 4}, {1, 1, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.expected) << c.n << "*" << c.num << "/" << c.den;
}

TEST(Gdi, SyntheticFontMetricsAndGlyphs)
{
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int height = MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    EXPECT_EQ(height, 11);
    HFONT font = CreateFontA(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Tahoma");
    ASSERT_TRUE(font);
    EXPECT_EQ(SelectObject(dc, font), nullptr);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(tm.tmAscent, 9);
    EXPECT_EQ(tm.tmDescent, 3);

    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // 'A' (65): advance = 11*(4+65%5)/8 = 5, box 4 x (9 - 65%3) = 4 x 7, no descent (65%4 != 0).
    GLYPHMETRICS gm{};
    DWORD size = GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
    EXPECT_EQ(size, 4u * 7u);
    EXPECT_EQ(gm.gmBlackBoxX, 4u);
    EXPECT_EQ(gm.gmBlackBoxY, 7u);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, 7);
    EXPECT_EQ(gm.gmCellIncX, 5);
    std::vector<uint8_t> bits(size);
    ASSERT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, &gm, size, bits.data(), &identity), size);
    uint8_t most = 0;
    for (uint8_t v : bits)
        most = std::max(most, v);
    EXPECT_LE(most, 64);
    EXPECT_EQ(bits[0], uint8_t(65 % 65));
    EXPECT_EQ(bits[4 + 1], uint8_t((7 + 13 + 65) % 65));
    // 'D' (68) descends: box 8 x (9 - 68%3 + 3), its top 9 - 2 above the baseline.
    size = GetGlyphOutlineA(dc, 'D', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
    EXPECT_EQ(gm.gmBlackBoxX, 8u);
    EXPECT_EQ(gm.gmBlackBoxY, 10u);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, 7);
    EXPECT_EQ(size, 8u * 10u);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'D', GGO_GRAY8_BITMAP, &gm, size - 1, bits.data(), &identity), GDI_ERROR);
    // The space has no bitmap; its extent is its advance by the line height.
    EXPECT_EQ(GetGlyphOutlineA(dc, ' ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), 0u);
    SIZE ext{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, " ", 1, &ext));
    EXPECT_EQ(ext.cx, 11 * (4 + 32 % 5) / 8);
    EXPECT_EQ(ext.cy, 12);

    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
}
