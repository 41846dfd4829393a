// What ZoLib builds when it starts: the calendar table, the version flags,
// the millisecond counter's binding, the character table and the German texts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/win_clock.h"
#include "tool/zolib.h"
#include "winui/win_module.h"

namespace {

// Day number of a date counted from 1 January -4712 (the Julian day number at
// noon), by the usual integer formulas of either calendar.
int64_t DayNumber(int64_t Year, int64_t Month, int64_t Day, bool Gregorian) {
  const int64_t a = (14 - Month) / 12, y = Year + 4800 - a, m = Month + 12 * a - 3;
  const int64_t base = Day + (153 * m + 2) / 5 + 365 * y + y / 4;
  return Gregorian ? base - y / 100 + y / 400 - 32045 : base - 32083;
}

TEST(ZoLibStartup, DaysOfYearFollowEachCalendar) {
  const struct {
    int32_t year, days;
  } cases[] = {{-4712, 366}, {-1, 365}, {0, 366},    {1500, 366}, {1581, 365},
               {1582, 355},  {1584, 366}, {1600, 366}, {1700, 365}, {2000, 366}, {2100, 365}, {3999, 365}};
  for (const auto& c : cases) EXPECT_EQ(ZoLibDaysOfYear(c.year), c.days) << c.year;
}

TEST(ZoLibStartup, CalendarTableHoldsTheRunningSumEveryThirtyYears) {
  TZoLibGuard zolib;
  const long double* t = ZoLibCalendarTable();
  ASSERT_NE(t, nullptr);
  // Worked by hand: -4712 .. -4683 hold 8 leap years, -4682 .. -4653 seven.
  EXPECT_EQ(t[0], 30 * 365 + 8);
  EXPECT_EQ(t[1], 30 * 365 + 8 + 30 * 365 + 7);
  // 1558 .. 1587: 24 Julian years with 6 leap years, 1582 of 355 days, five
  // Gregorian years with 1584 the only leap year.
  EXPECT_EQ(t[209] - t[208], 24 * 365 + 6 + 355 + 5 * 365 + 1);
  // Each entry is the day number of 1 January of the year after its 30 years.
  EXPECT_EQ(DayNumber(-4712, 1, 1, false), 0);
  EXPECT_EQ(t[208], DayNumber(1558, 1, 1, false));
  EXPECT_EQ(t[209], DayNumber(1588, 1, 1, true));
  EXPECT_EQ(t[ZoLibCalendarEntries - 1], DayNumber(3988, 1, 1, true));
  for (int k = 0; k < ZoLibCalendarEntries; ++k) {
    const int32_t year = ZoLibCalendarFirstYear + 30 * (k + 1);
    ASSERT_EQ(t[k], DayNumber(year, 1, 1, year > 1582)) << k;
  }
}

TEST(ZoLibStartup, VersionFlagsHoldForTheVersionAndEarlierOnesOfItsLine) {
  const struct {
    int32_t code;
    int first, last;  // codes whose flags are set; none when first is 0
  } cases[] = {{0, 0, 0},   {1, 0, 0},   {2, 2, 2},   {4, 2, 4},   {6, 2, 6},   {7, 7, 7},
               {10, 7, 10}, {15, 7, 15}, {16, 16, 16}, {21, 16, 21}, {23, 16, 23}, {24, 0, 0}};
  for (const auto& c : cases) {
    bool flags[ZoLibVersionFlagCount];
    ZoLibVersionFlagsOf(c.code, flags);
    for (int i = 0; i < ZoLibVersionFlagCount; ++i) {
      const int version = i + 2;
      EXPECT_EQ(flags[i], c.first != 0 && version >= c.first && version <= c.last)
          << "running " << c.code << ", flag of " << version;
    }
  }
  TZoLibGuard zolib;
  bool want[ZoLibVersionFlagCount];
  ZoLibVersionFlagsOf(GetWindowsVersionCode(), want);
  ASSERT_NE(ZoLibVersionFlags(), nullptr);
  for (int i = 0; i < ZoLibVersionFlagCount; ++i) EXPECT_EQ(ZoLibVersionFlags()[i], want[i]) << i;
  EXPECT_TRUE(ZoLibVersionFlags()[15 - 2]);  // the stood-in Windows 8.1
  EXPECT_FALSE(ZoLibVersionFlags()[16 - 2]);
}

TEST(ZoLibStartup, MillisecondCounterIsTheTickCountWhenTheSystemHasIt) {
  VXClockSet(123456);
  {
    TZoLibGuard zolib;
    EXPECT_TRUE(ZoLibMillisecondsFromTickCount());
    EXPECT_EQ(ZoLibMilliseconds(), 123456u);
  }
  VXModules::RemoveEntry("Kernel32.dll", "GetTickCount64");
  {
    TZoLibGuard zolib;
    EXPECT_FALSE(ZoLibMillisecondsFromTickCount());
    const uint64_t before = PerformanceMilliseconds();
    const uint64_t now = ZoLibMilliseconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, PerformanceMilliseconds());
  }
  VXModules::RestoreAll();
  VXClockSetVirtual(false);
}

TEST(ZoLibStartup, CharacterTableHoldsTheFourteenSpecialCharactersOfRegularExpressions) {
  const std::string& chars = ZoLibRegExSpecialChars();
  EXPECT_EQ(chars.size(), 14u);
  EXPECT_EQ(std::set<char>(chars.begin(), chars.end()),
            (std::set<char>{'\\', '^', '$', '.', '|', '?', '*', '+', '(', ')', '[', ']', '{', '}'}));
}

TEST(ZoLibStartup, GermanTextsLiveFromStartUpToShutDown) {
  EXPECT_EQ(ZoLibGermanTexts(), nullptr);
  ZoLibStartup();
  const TZoLibGermanTexts* t = ZoLibGermanTexts();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ShortDayNames.size(), 7u);
  EXPECT_EQ(t->LongDayNames.front(), "Sonntag");
  EXPECT_EQ(t->LongDayNames.back(), "Samstag");
  EXPECT_EQ(t->ShortMonthNames[2], "Mär");
  EXPECT_EQ(t->LongMonthNames.size(), 12u);
  EXPECT_EQ(t->LongMonthNames[11], "Dezember");
  EXPECT_EQ(t->ZodiacSigns.size(), 12u);
  EXPECT_EQ(t->ZodiacSigns[4], "Löwe");
  EXPECT_EQ(t->FederalStates.size(), 16u);
  EXPECT_TRUE(std::is_sorted(t->FederalStates.begin(), t->FederalStates.end()));
  EXPECT_EQ(t->MoonPhases.size(), 4u);
  EXPECT_EQ(t->Seasons, (std::vector<std::string>{"Frühling", "Sommer", "Herbst", "Winter"}));
  EXPECT_EQ(t->LowerAlphabet.size(), 30u);
  EXPECT_EQ(t->LowerAlphabet.back(), "ß");
  EXPECT_EQ(t->UpperAlphabet.size(), 29u);
  EXPECT_EQ(t->UpperAlphabet[26], "Ä");
  ZoLibShutdown();
  EXPECT_EQ(ZoLibGermanTexts(), nullptr);
  EXPECT_EQ(ZoLibCalendarTable(), nullptr);
}

}  // namespace
