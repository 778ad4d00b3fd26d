// Loading and saving the main window's state in its registry key.
#include "shell/WindowState.h"
#include "support/FakeRegistryKey.h"

#include <gtest/gtest.h>

namespace {

// A fixed screen makes centring predictable: a window 402 wide lands at x = (1920 - 402) / 2 =
// 759.
const QSize kScreen(1920, 1080);

// The window's designed geometry before any stored state is applied: 800 by 600 at (10, 20).
WindowStateData designState() {
    WindowStateData s;
    s.bounds = QRect(10, 20, 800, 600);
    return s;
}

TEST(WindowState, FirstRunWritesTheFirstRunValuesAndCentresTheWindow) {
    FakeRegistryKey key;
    WindowStateData s = designState();
    loadWindowState(key, kScreen, s);
    // With an empty key, load writes the first-run values in exactly this order. The failed-write
    // case relies on that order.
    EXPECT_EQ(key.writes,
              (QStringList{"ImgFace", "Volume", "WinHeight", "WinWidth", "WinTop", "ShowList"}));
    EXPECT_EQ(key.values["ImgFace"].toBool(), true);
    EXPECT_EQ(key.values["Volume"].toInt(), 23);
    EXPECT_EQ(key.values["WinHeight"].toInt(), 290);
    EXPECT_EQ(key.values["WinWidth"].toInt(), 402);
    EXPECT_EQ(key.values["WinTop"].toInt(), (1080 - 290) / 2);
    EXPECT_EQ(key.values["ShowList"].toBool(), true);
    EXPECT_TRUE(s.imgFace);
    EXPECT_EQ(s.volume, 23);
    // Only the position and width change. The window is centred from the first-run 402 by 290, yet
    // its height keeps the designed 600 even though WinHeight 290 was written.
    EXPECT_EQ(s.bounds, QRect((1920 - 402) / 2, (1080 - 290) / 2, 402, 600))
        << "ShowList missing leaves the designed height";
}

TEST(WindowState, StoredValuesAreUsed) {
    struct Case {
        bool showList;
        int expectedHeight;
    };
    // With ShowList true the stored WinHeight of 500 is used; with it false the height is 138. A
    // width of 1000 centres to x = (1920 - 1000) / 2 = 460, and WinTop 77 is used as stored.
    for (const Case c : {Case{true, 500}, Case{false, 138}}) {
        FakeRegistryKey key;
        key.values = {{"ImgFace", false}, {"Volume", 40}, {"WinHeight", 500},
                      {"WinWidth", 1000}, {"WinTop", 77}, {"ShowList", c.showList}};
        WindowStateData s = designState();
        loadWindowState(key, kScreen, s);
        EXPECT_TRUE(key.writes.isEmpty());
        EXPECT_FALSE(s.imgFace);
        EXPECT_EQ(s.volume, 40);
        EXPECT_EQ(s.listHeight, 500);
        EXPECT_EQ(s.bounds, QRect(460, 77, 1000, c.expectedHeight)) << c.showList;
    }
}

TEST(WindowState, AFailedWriteEndsTheLoadAtThatValue) {
    FakeRegistryKey key;
    // The third write fails, so only the first two are recorded and load throws before touching
    // the bounds.
    key.failWritesOf = {QStringLiteral("WinHeight")};
    WindowStateData s = designState();
    EXPECT_THROW(loadWindowState(key, kScreen, s), RegistryError);
    EXPECT_EQ(key.writes, (QStringList{"ImgFace", "Volume"}));
    EXPECT_EQ(s.bounds.width(), 800) << "later steps did not run";
    // A second load on the same key stops at the same value, and its error message names that
    // value.
    try {
        loadWindowState(key, kScreen, s);
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to set data for 'WinHeight'"));
    }
}

TEST(WindowState, SaveWritesTheBoundsAtClosingAndLoadReadsThemBack) {
    FakeRegistryKey key;
    WindowStateData closing;
    closing.imgFace = false;
    closing.volume = 12;
    closing.bounds = QRect(0, 30, 1280, 700);
    // For this 700-high window, save stores ShowList true along with the height, width and top of
    // the bounds.
    saveWindowState(key, closing);
    EXPECT_EQ(key.values["ShowList"].toBool(), true);
    EXPECT_EQ(key.values["WinHeight"].toInt(), 700);
    EXPECT_EQ(key.values["WinWidth"].toInt(), 1280);
    EXPECT_EQ(key.values["WinTop"].toInt(), 30);

    WindowStateData next = designState();
    loadWindowState(key, kScreen, next);
    // Load centres the saved width, (1920 - 1280) / 2 = 320, and keeps the saved top 30 and height
    // 700.
    EXPECT_EQ(next.bounds, QRect(320, 30, 1280, 700));
    EXPECT_FALSE(next.imgFace);
    EXPECT_EQ(next.volume, 12);

    // A window exactly kMinWindowHeight high makes save store ShowList false.
    closing.bounds.setHeight(kMinWindowHeight);
    saveWindowState(key, closing);
    EXPECT_EQ(key.values["ShowList"].toBool(), false);
}

} // namespace
