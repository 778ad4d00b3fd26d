/*
 * Tests the free-space helpers: half-even rounding at a chosen number of decimals, measuring free
 * bytes on the real file system with StatvfsFreeSpace, and turning a free-space seam's byte count
 * into gigabytes.
 */
#include "platform/filesystem/FreeSpace.h"

#include "support/FakeFreeSpace.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

// At four decimals, 2.00005 rounds to 2.0000, while 2.00015 and 2.00025 both round to 2.0002,
// whose last digit is even. Values that are not ties round to the nearest.
TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    struct Case {
        double value;
        double expected;
    };
    const Case cases[] = {
        {2.00005, 2.0000}, {2.00015, 2.0002}, {2.00025, 2.0002},    {3.00004, 3.0000},
        {3.00006, 3.0001}, {0.0, 0.0},        {1.23456789, 1.2346},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(roundHalfEven(c.value, 4), c.expected) << c.value;
}

// A path that does not exist yet is measured at its nearest existing parent, here the temp folder.
// The two figures must therefore lie within 64 MiB of each other, and an empty path yields no
// value.
TEST(StatvfsFreeSpace, MeasuresAFolderAndTheNearestExistingParentOfAMissingOne) {
    TempDir dir;
    StatvfsFreeSpace space;
    const auto here = space.freeBytes(dir.path());
    ASSERT_TRUE(here.has_value());
    EXPECT_GT(*here, 0u);
    const auto missing = space.freeBytes(dir.file(QStringLiteral("not/made/yet")));
    ASSERT_TRUE(missing.has_value());
    // Same file system: the figures are close (other writers may move them).
    EXPECT_LT(std::llabs(qint64(*missing) - qint64(*here)), qint64(64) << 20);
    EXPECT_FALSE(space.freeBytes(QString()).has_value());
}

// Before bytes is set, the fake gives no figure, so DriveFreeGB has none. With 3 << 30 bytes it
// divides to exactly 3.0.
TEST(DriveFreeGB, GigabytesOfTheSeamOrNothing) {
    FakeFreeSpace fake;
    EXPECT_FALSE(DriveFreeGB(fake, QStringLiteral("/x")).has_value());
    fake.bytes = quint64(3) << 30;
    EXPECT_DOUBLE_EQ(*DriveFreeGB(fake, QStringLiteral("/x")), 3.0);
}
