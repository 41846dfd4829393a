// What ZoLib builds when it starts: the calendar table, the Windows version
// flags, the binding of its millisecond counter, the character table of
// regular expressions and the German text tables; and their release.
#include <array>
#include <memory>
#include <mutex>

#include "tool/zolib.h"
#include "winui/win_module.h"

namespace {

// Everything one ZoLibStartup call builds is held here and replaced as a whole, so each accessor
// sees either a complete state or none.
struct TZoLibState {
  std::array<long double, ZoLibCalendarEntries> Calendar{};
  bool VersionFlags[ZoLibVersionFlagCount] = {};
  HMODULE Kernel = nullptr;
  uint64_t (*Milliseconds)() = nullptr;
  std::unique_ptr<TZoLibGermanTexts> German;
};

// gLock is taken only where gState is replaced or reset.
std::mutex gLock;
std::unique_ptr<TZoLibState> gState;

// The alphabets come out with 30 lower-case entries (a-z, then ä ö ü ß) and 29 upper-case ones
// (A-Z, then Ä Ö Ü), one character each. The umlauts and ß are two UTF-8 bytes.
std::unique_ptr<TZoLibGermanTexts> MakeGermanTexts() {
  auto t = std::make_unique<TZoLibGermanTexts>();
  t->ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  t->LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  t->ShortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  t->LongMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                       "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  t->ZodiacSigns = {"Widder", "Stier",    "Zwillinge", "Krebs",     "Löwe",       "Jungfrau",
                    "Waage",  "Skorpion", "Schütze",   "Steinbock", "Wassermann", "Fische"};
  t->FederalStates = {"Baden-Württemberg", "Bayern",        "Berlin",
                      "Brandenburg",       "Bremen",        "Hamburg",
                      "Hessen",            "Mecklenburg-Vorpommern", "Niedersachsen",
                      "Nordrhein-Westfalen", "Rheinland-Pfalz", "Saarland",
                      "Sachsen",           "Sachsen-Anhalt", "Schleswig-Holstein",
                      "Thüringen"};
  t->MoonPhases = {"Neumond", "Erstes Viertel", "Vollmond", "Letztes Viertel"};
  t->Seasons = {"Frühling", "Sommer", "Herbst", "Winter"};
  for (char c = 'a'; c <= 'z'; ++c) t->LowerAlphabet.emplace_back(1, c);
  for (const char* u : {"ä", "ö", "ü", "ß"}) t->LowerAlphabet.emplace_back(u);
  for (char c = 'A'; c <= 'Z'; ++c) t->UpperAlphabet.emplace_back(1, c);
  for (const char* u : {"Ä", "Ö", "Ü"}) t->UpperAlphabet.emplace_back(u);
  return t;
}

// The line of a version code: 1 the 9x line, 2 the NT desktop line, 3 the
// server line; 0 for Win32s and unknown systems.
int VersionLine(int32_t Code) {
  // Codes 0 and 1, and anything outside 2-23, fall through to 0.
  if (Code >= 2 && Code <= 6) return 1;
  if (Code >= 7 && Code <= 15) return 2;
  if (Code >= 16 && Code <= 23) return 3;
  return 0;
}

}  // namespace

int32_t ZoLibDaysOfYear(int32_t Year) {
  // The C++ remainder keeps the sign, so -4712 % 4 is 0 and -4712 counts 366 days, while -4711
  // leaves -3 and counts 365.
  if (Year < 1582) return Year % 4 == 0 ? 366 : 365;
  if (Year == 1582) return 355;
  // 1700 gives 365 and 2000 gives 366.
  const bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return leap ? 366 : 365;
}

// For example, code 9 (NT desktop line) sets the flags for versions 7, 8 and 9 (i = 5 to 7) and
// clears all others. Codes 0 and 1 clear every flag.
void ZoLibVersionFlagsOf(int32_t Code, bool (&Flags)[ZoLibVersionFlagCount]) {
  const int line = VersionLine(Code);
  for (int i = 0; i < ZoLibVersionFlagCount; ++i) {
    const int32_t version = i + 2;
    Flags[i] = line != 0 && VersionLine(version) == line && Code >= version;
  }
}

void ZoLibStartup() {
  auto s = std::make_unique<TZoLibState>();
  long double sum = 0;
  int stored = 0;
  // The loop runs over 8712 years and stores the running sum after every 30th. That gives exactly
  // 290 entries, the last after year 3987. The final 12 years add to sum but are never stored.
  for (int32_t year = ZoLibCalendarFirstYear; year <= ZoLibCalendarLastYear; ++year) {
    sum += ZoLibDaysOfYear(year);
    if ((year - ZoLibCalendarFirstYear + 1) % 30 == 0 && stored < ZoLibCalendarEntries) s->Calendar[stored++] = sum;
  }
  ZoLibVersionFlagsOf(GetWindowsVersionCode(), s->VersionFlags);
  // When Kernel32 cannot be loaded or lacks GetTickCount64, the counter falls back to
  // PerformanceMilliseconds.
  s->Kernel = LoadLibraryW("Kernel32.dll");
  if (FARPROC tick = s->Kernel ? GetProcAddress(s->Kernel, "GetTickCount64") : nullptr)
    s->Milliseconds = reinterpret_cast<uint64_t (*)()>(tick);
  else
    s->Milliseconds = &PerformanceMilliseconds;
  s->German = MakeGermanTexts();
  // The state is built without the lock, which is taken only for the swap. A state left by an
  // earlier start-up first gives back its Kernel32 reference.
  std::lock_guard<std::mutex> l(gLock);
  if (gState && gState->Kernel) FreeLibrary(gState->Kernel);
  gState = std::move(s);
}

void ZoLibShutdown() {
  std::lock_guard<std::mutex> l(gLock);
  // Shutting down before start-up, or a second time, does nothing.
  if (!gState) return;
  if (gState->Kernel) FreeLibrary(gState->Kernel);
  gState.reset();
}

// This and the accessors below return nullptr before start-up and after shut-down.
const long double* ZoLibCalendarTable() { return gState ? gState->Calendar.data() : nullptr; }
const bool* ZoLibVersionFlags() { return gState ? gState->VersionFlags : nullptr; }

// Without a state the counter still works, through PerformanceMilliseconds.
uint64_t ZoLibMilliseconds() { return gState ? gState->Milliseconds() : PerformanceMilliseconds(); }
// This is true only while the GetTickCount64 binding is in place.
bool ZoLibMillisecondsFromTickCount() { return gState && gState->Milliseconds != &PerformanceMilliseconds; }

const std::string& ZoLibRegExSpecialChars() {
  // The string is a function-local static, so unlike the other module data it exists regardless of
  // start-up and shut-down.
  static const std::string chars = "\\^$.|?*+()[]{}";
  return chars;
}

const TZoLibGermanTexts* ZoLibGermanTexts() { return gState ? gState->German.get() : nullptr; }
