/*
 * Converts numbers, dates, colors and booleans to and from text using one shared format-settings
 * object, and adds small helpers for strings, C strings, file names, file details and temporary
 * names. Float output runs through ToDecimal, which turns a value into rounded significant digits
 * plus a decimal exponent. The general, exponent and fixed formatters lay those digits out, and
 * the number and currency forms add grouping and currency placement. Float parsing rewrites the
 * text into dot form for std::from_chars. Dates are day counts from 1899-12-30, with the time of
 * day as the fraction, converted through civil-day arithmetic and laid out by the short date and
 * long time formats.
 */
#include "core/textutils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "core/settings.h"
#include "core/vxdefs.h"

// ---------------------------------------------------------------------------
// Format settings

TVXFormatSettings& VXFormatSettings() {
  // A function-local static gives one settings object that every caller shares, created on first
  // use. Formatters read it on each call, so a changed separator affects only later calls.
  static TVXFormatSettings s;
  return s;
}

char VXGetDecimalSeparator() { return VXFormatSettings().DecimalSeparator; }
void VXSetDecimalSeparator(char c) { VXFormatSettings().DecimalSeparator = c; }

// ---------------------------------------------------------------------------
// Float text

namespace {

// Decimal digits of Value rounded to Precision significant digits:
// Value = 0.Digits x 10^Exponent. Digits has exactly Precision characters.
struct TDecimal {
  bool Negative = false;
  bool Zero = false;
  std::string Digits;
  int32_t Exponent = 0;
};

// Gets exactly Precision significant digits from printf's %Le, which also does the rounding, then
// keeps only the digit characters before 'e'. Example: 1234.5 at Precision 3 prints "1.23e+03",
// giving Digits "123". Adding one to the printed exponent converts d.dd form to 0.ddd form, so
// Exponent is 4. Zero yields Precision '0' characters.
TDecimal ToDecimal(long double Value, int32_t Precision) {
  TDecimal d;
  // Negative zero is reported as not negative, so no formatter prints "-0".
  d.Negative = std::signbit(Value) && Value != 0;
  if (Value == 0) {
    d.Zero = true;
    d.Digits.assign(size_t(Precision), '0');
    return d;
  }
  char buf[128];
  // The absolute value is printed so the buffer holds only digits, the point and the exponent.
  std::snprintf(buf, sizeof buf, "%.*Le", Precision - 1, std::fabs(Value));
  // "d.ddde[+-]xx"
  char* e = std::strchr(buf, 'e');
  int32_t exp10 = e ? std::atoi(e + 1) : 0;
  for (char* p = buf; p != e && *p; ++p)
    if (*p >= '0' && *p <= '9') d.Digits.push_back(*p);
  d.Exponent = exp10 + 1;
  return d;
}

// Keeps at least one character, so "000" becomes "0".
std::string TrimTrailingZeros(std::string s) {
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  return s;
}

// Example: exp -5, minDigits 2 gives "-05"; exp 3 with alwaysSign and minDigits 0 gives "+3".
std::string ExponentText(int32_t exp, int32_t minDigits, bool alwaysSign) {
  std::string s;
  if (exp < 0)
    s = "-";
  else if (alwaysSign)
    s = "+";
  std::string digits = std::to_string(std::abs(exp));
  if (int32_t(digits.size()) < minDigits) digits.insert(0, size_t(minDigits) - digits.size(), '0');
  return s + digits;
}

// Returns nullptr for finite values, so callers can test the result and fall through to normal
// formatting.
const char* SpecialText(long double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  return nullptr;
}

// Shortest form: trailing zeros are dropped, and exponent form is used when Exponent exceeds
// Precision or is below -3. Example: 0.00012345 has Exponent -3 and prints "0.00012345".
// 0.000012345 has Exponent -4 and prints "1.2345E-5".
std::string FormatGeneral(long double Value, int32_t Precision, int32_t Digits, char DecSep) {
  TDecimal d = ToDecimal(Value, Precision);
  if (d.Zero) return "0";
  std::string digits = TrimTrailingZeros(d.Digits);
  std::string s = d.Negative ? "-" : "";
  if (d.Exponent > Precision || d.Exponent < -3) {
    s += digits[0];
    if (digits.size() > 1) {
      s += DecSep;
      s += digits.substr(1);
    }
    s += 'E';
    s += ExponentText(d.Exponent - 1, Digits, false);
    return s;
  }
  // For values below 1 with Exponent 0 to -3, the -Exponent zeros between the separator and the
  // first significant digit are written out.
  if (d.Exponent <= 0) {
    s += '0';
    s += DecSep;
    s.append(size_t(-d.Exponent), '0');
    s += digits;
    return s;
  }
  // Example: 1200 has Digits "12" and Exponent 4, so two zeros are appended, giving "1200". 12.5
  // has Digits "125" and Exponent 2, so the separator goes after two digits, giving "12.5".
  if (int32_t(digits.size()) <= d.Exponent) {
    s += digits;
    s.append(size_t(d.Exponent) - digits.size(), '0');
  } else {
    s += digits.substr(0, size_t(d.Exponent));
    s += DecSep;
    s += digits.substr(size_t(d.Exponent));
  }
  return s;
}

// Rounds the decimal string (half away from zero) so that it keeps Keep
// digits; may carry into a new leading digit (then Exponent grows).
void RoundDigits(TDecimal& d, int32_t Keep) {
  // A negative Keep means the rounding place lies more than one place to the left of the first
  // digit, so the value becomes zero.
  if (Keep < 0) {
    d.Digits = "0";
    d.Zero = true;
    return;
  }
  if (Keep >= int32_t(d.Digits.size())) return;
  // With Keep 0, the first digit decides. For 0.6 (Exponent 0) it rounds up: Digits empties, the
  // loop does nothing, and the carry below makes "1" with Exponent 1.
  bool up = d.Digits[size_t(Keep)] >= '5';
  d.Digits.resize(size_t(Keep));
  if (up) {
    int32_t i = Keep - 1;
    for (; i >= 0; --i) {
      if (d.Digits[size_t(i)] == '9') {
        d.Digits[size_t(i)] = '0';
      } else {
        ++d.Digits[size_t(i)];
        break;
      }
    }
    // The carry ran through every digit. Example: "999" with Keep 2 becomes "00", then "100" with
    // Exponent one higher.
    if (i < 0) {
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exponent;
    }
  }
  // An empty result (Keep 0 without rounding up, such as 0.4) also counts as zero.
  if (d.Digits.empty() || std::all_of(d.Digits.begin(), d.Digits.end(), [](char c) { return c == '0'; }))
    d.Zero = true;
}

// A separator goes before each position whose remaining digit count is a multiple of three.
// Example: "1234567" becomes "1,234,567" when Sep is ','.
std::string GroupThousands(const std::string& intPart, char Sep) {
  std::string r;
  int32_t n = int32_t(intPart.size());
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) r += Sep;
    r += intPart[size_t(i)];
  }
  return r;
}

// Fixed-point text of Value at Precision significant digits and Digits decimals.
bool FormatFixedParts(long double Value, int32_t Precision, int32_t Digits, bool& Negative, std::string& IntPart,
                      std::string& FracPart) {
  // The value is first rounded to Precision significant digits and then, through RoundDigits with
  // Keep = Exponent + Digits, to Digits decimal places. Example: 3.14159 with Digits 2 keeps
  // "314", giving IntPart "3" and FracPart "14".
  TDecimal d = ToDecimal(Value, Precision);
  // False means the integer part needs more digits than Precision, and the caller switches to
  // exponent form.
  if (!d.Zero && d.Exponent > Precision) return false;  // too large: exponent form
  Negative = d.Negative;
  if (!d.Zero) RoundDigits(d, d.Exponent + Digits);
  if (d.Zero) {
    // A value that rounds to zero loses its sign, so -0.001 with two decimals prints "0.00".
    Negative = false;
    IntPart = "0";
    FracPart.assign(size_t(Digits), '0');
    return true;
  }
  std::string all = d.Digits;
  int32_t e = d.Exponent;
  if (e <= 0) {
    // Inserts -e zeros to fill the gap before the digits, plus one for the integer zero. Example:
    // 0.05 with Digits 1 rounds to "1" with Exponent 0, becomes "01" with e 1, and prints "0.1".
    all.insert(0, size_t(-e) + 1, '0');
    e = 1;
  }
  // Pads with zeros when the digits end before the last requested decimal.
  if (int32_t(all.size()) < e + Digits) all.append(size_t(e + Digits) - all.size(), '0');
  IntPart = all.substr(0, size_t(e));
  FracPart = all.substr(size_t(e), size_t(Digits));
  return true;
}

// Keeps all Precision digits, trailing zeros included, and always signs the exponent. Example:
// 1234.6 at Precision 4 with Digits 2 prints "1.235E+03". Zero prints as "0.000E+00", because its
// exponent is forced to 0.
std::string FormatExponent(long double Value, int32_t Precision, int32_t Digits, char DecSep) {
  TDecimal d = ToDecimal(Value, Precision);
  std::string s = d.Negative ? "-" : "";
  s += d.Digits[0];
  if (d.Digits.size() > 1) {
    s += DecSep;
    s += d.Digits.substr(1);
  }
  s += 'E';
  s += ExponentText(d.Zero ? 0 : d.Exponent - 1, Digits, true);
  return s;
}

// Replaces both ',' and the current separator, so the result uses '.' whatever the settings say.
// Exponent text never contains either character.
std::string ReplaceSeparatorsByDot(std::string s) {
  char sep = VXGetDecimalSeparator();
  for (char& c : s)
    if (c == ',' || c == sep) c = '.';
  return s;
}

// Run-time text-to-float: blanks around, sign, digits with one decimal
// separator, optional exponent; nothing else.
bool TextToFloat(const std::string& S, char DecSep, long double& Result) {
  // Only spaces are trimmed, not tabs. A '+' sign is dropped because std::from_chars does not
  // accept a leading '+'.
  size_t i = 0, n = S.size();
  while (i < n && S[i] == ' ') ++i;
  while (n > i && S[n - 1] == ' ') --n;
  std::string norm;
  if (i < n && (S[i] == '+' || S[i] == '-')) {
    if (S[i] == '-') norm += '-';
    ++i;
  }
  bool anyDigit = false, sepSeen = false;
  for (; i < n; ++i) {
    char c = S[i];
    if (c >= '0' && c <= '9') {
      norm += c;
      anyDigit = true;
    } else if (c == DecSep && !sepSeen) {
      norm += '.';
      sepSeen = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  // An exponent needs at least one digit, so "1e" and "1e+" fail.
  if (i < n && (S[i] == 'e' || S[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < n && (S[i] == '+' || S[i] == '-')) norm += S[i++];
    bool expDigit = false;
    while (i < n && S[i] >= '0' && S[i] <= '9') {
      norm += S[i++];
      expDigit = true;
    }
    if (!expDigit) return false;
  }
  // Anything left unread, such as letters or a thousands separator, rejects the whole text.
  if (i != n) return false;
  long double v = 0;
  auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as the run-time conversion would fail: refuse.
    return false;
  }
  if (res.ec != std::errc() || res.ptr != norm.data() + norm.size()) return false;
  Result = v;
  return true;
}

}  // namespace

// Uses 15 significant digits with no exponent padding. Example: 1e20 gives "1E20".
std::string VXFloatToAnsiStrDot(long double Value) {
  if (const char* sp = SpecialText(Value)) return sp;
  return ReplaceSeparatorsByDot(FormatGeneral(Value, 15, 0, VXGetDecimalSeparator()));
}
std::string VXFloatToStrDot(long double Value) { return VXFloatToAnsiStrDot(Value); }
std::string VXFloatToWideStrDot(long double Value) { return VXFloatToAnsiStrDot(Value); }

// Tries a strict parse first. If that fails, it turns the first comma into a dot, or, when there
// is no comma, the first dot into a comma, and tries again. So with separator ',' the text "1.5"
// still parses as 1.5, while "1,234.5" under separator '.' becomes "1.234.5" and returns Default.
long double VXStrToFloatDefAnsi(const std::string& S, long double Default) {
  char sep = VXGetDecimalSeparator();
  long double v;
  if (TextToFloat(S, sep, v)) return v;
  std::string s2 = S;
  size_t p = s2.find(',');
  if (p != std::string::npos) {
    s2[p] = '.';
  } else {
    p = s2.find('.');
    if (p != std::string::npos) s2[p] = ',';
  }
  if (TextToFloat(s2, sep, v)) return v;
  return Default;
}
bool VXTryStrToFloat(const std::string& S, long double& Value) {
  return TextToFloat(S, VXGetDecimalSeparator(), Value);
}
long double VXStrToFloatDefWide(const std::string& S, long double Default) { return VXStrToFloatDefAnsi(S, Default); }
long double VXStrToFloatDef(const std::string& S, long double Default) { return VXStrToFloatDefAnsi(S, Default); }

std::string VXFloatToStrF(long double Value, TFloatFormat Format, int32_t Precision, int32_t Digits) {
  if (const char* sp = SpecialText(Value)) return sp;
  const TVXFormatSettings& fs = VXFormatSettings();
  // Precision is clamped to 2..18. Digits means the minimum exponent digits (0..4) for the general
  // and exponent formats, and the number of decimals (0..18) for the fixed forms.
  Precision = std::clamp<int32_t>(Precision, 2, 18);
  switch (Format) {
    case ffGeneral:
      return FormatGeneral(Value, Precision, std::clamp<int32_t>(Digits, 0, 4), fs.DecimalSeparator);
    case ffExponent:
      return FormatExponent(Value, Precision, std::clamp<int32_t>(Digits, 0, 4), fs.DecimalSeparator);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      Digits = std::clamp<int32_t>(Digits, 0, 18);
      bool neg = false;
      std::string ip, fp;
      if (!FormatFixedParts(Value, Precision, Digits, neg, ip, fp))
        return FormatExponent(Value, Precision, 0, fs.DecimalSeparator);
      // ffNumber and ffCurrency get thousands grouping; ffFixed does not.
      if (Format != ffFixed) ip = GroupThousands(ip, fs.ThousandSeparator);
      std::string num = ip;
      if (Digits > 0) {
        num += fs.DecimalSeparator;
        num += fp;
      }
      if (Format != ffCurrency) return (neg ? "-" : "") + num;
      std::string cur;
      // CurrencyFormat 1 and 3 put the currency string after the number, and 2 puts it before with
      // a space. Any other value puts it before with no space. The minus sign always leads the
      // whole text.
      switch (fs.CurrencyFormat) {
        case 1:
          cur = num + fs.CurrencyString;
          break;
        case 2:
          cur = fs.CurrencyString + " " + num;
          break;
        case 3:
          cur = num + " " + fs.CurrencyString;
          break;
        default:
          cur = fs.CurrencyString + num;
          break;
      }
      return (neg ? "-" : "") + cur;
    }
  }
  // Reached only for a Format value outside the enumerated cases; it formats as general with no
  // exponent padding.
  return FormatGeneral(Value, Precision, 0, fs.DecimalSeparator);
}

std::string VXFormatFloatAnsi(int32_t Decimals, bool TrimZeros, double Value) {
  // printf's %f does the rounding. The 400-byte buffer fits the largest double, which has 309
  // integer digits, plus 30 decimals and a sign.
  Decimals = std::clamp<int32_t>(Decimals, 0, 30);
  char buf[400];
  if (std::isnan(Value) || std::isinf(Value)) return SpecialText(Value);
  std::snprintf(buf, sizeof buf, "%.*f", int(Decimals), Value);
  std::string s = buf;
  char sep = VXGetDecimalSeparator();
  for (char& c : s)
    if (c == '.') c = sep;
  // With '.' as the separator, "2.50" becomes "2.5" and "3.00" becomes "3".
  if (TrimZeros && s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}
std::string VXFormatFloat(int32_t Decimals, bool TrimZeros, double Value) {
  return VXFormatFloatAnsi(Decimals, TrimZeros, Value);
}

std::string VXFormatThousands(int64_t N) {
  // The magnitude is negated as unsigned, so INT64_MIN converts without signed overflow.
  uint64_t mag = N < 0 ? uint64_t(0) - uint64_t(N) : uint64_t(N);
  std::string s = GroupThousands(std::to_string(mag), VXFormatSettings().ThousandSeparator);
  return N < 0 ? "-" + s : s;
}

std::string VXFormatBytesKB(int64_t N, int64_t Threshold) {
  if (N < Threshold) return VXFormatThousands(N) + " bytes";
  // Kilobytes are truncated, not rounded: 5000 bytes gives "4 KB".
  return VXFormatThousands(N / 1024) + " KB";
}

std::string VXFormatFileSize(int64_t Size) {
  // Below 10 MiB the size goes through VXFormatBytesKB with a 1024 threshold, so 5242880 gives
  // "5,120 KB" when ',' is the thousands separator. From 1 GiB up, it shows GB with up to two
  // decimals, and MB in between.
  if (Size < 10485760) return VXFormatBytesKB(Size, 1024);
  if (Size >= 1073741824) return VXFormatFloat(2, true, double(Size) / 1073741824.0) + " GB";
  return VXFormatFloat(2, true, double(Size) / 1048576.0) + " MB";
}

// Builds continued-fraction convergents. Each denominator follows d = a*d_prev + d_prev2, and the
// numerator is x*d rounded. It stops when within Accuracy, when the expansion ends, or when a term
// exceeds 32 bits. Example: 0.75 first gives 1/1 (off by 0.25), then denominator 1*3+1 = 4 with
// numerator 3, which is exact, so the result is 3/4.
void VXFloatToFraction(double Value, double Accuracy, int32_t& Numerator, int32_t& Denominator) {
  const long double kMax = 2147483647.0L;
  int32_t sign = Value < 0 ? -1 : 1;
  long double x = std::fabs((long double)Value);
  if (std::isnan(x)) {
    Numerator = 0;
    Denominator = 1;
    return;
  }
  // Whole numbers that fit in int32 are returned over 1 with no search.
  if (x == std::trunc(x) && x <= kMax) {
    Numerator = int32_t(sign * int64_t(x));
    Denominator = 1;
    return;
  }
  if (x < 1e-19L) {
    Numerator = sign;
    Denominator = 999999999;
    return;
  }
  // Infinity also lands here, because it passes the whole-number test only to fail its range
  // check.
  if (x > 1e19L) {
    Numerator = sign * 999999999;
    Denominator = 1;
    return;
  }
  if (x > kMax) {  // integral or not, no fraction of 32-bit terms comes closer
    Numerator = sign * 2147483647;
    Denominator = 1;
    return;
  }
  // If the loop exits at once, the result is the integer part over 1.
  int64_t bestN = int64_t(std::trunc(x)), bestD = 1;
  long double z = x, p = 0, d = 1;
  for (;;) {
    long double frac = z - std::trunc(z);
    if (frac <= 0) break;
    z = 1.0L / frac;
    long double dn = d * std::trunc(z) + p;
    p = d;
    d = dn;
    // Written as a negation, so a NaN denominator also ends the search.
    if (!(d <= kMax)) break;
    long double n = std::trunc(x * d + 0.5L);
    if (!(n <= kMax)) break;
    bestN = int64_t(n);
    bestD = int64_t(d);
    if (std::fabs(x - n / d) < Accuracy || z == std::trunc(z)) break;
  }
  Numerator = int32_t(sign * bestN);
  Denominator = int32_t(bestD);
}

std::string VXIntToAnsiStr(int64_t Value) { return std::to_string(Value); }

// Skips leading spaces only, so a trailing space returns Default. A '$' or "0x" prefix selects
// hexadecimal. A sign with nothing after it, or a prefix with nothing after it, returns Default.
int32_t VXStrToIntDefAnsi(const std::string& S, int32_t Default) {
  size_t i = 0, n = S.size();
  while (i < n && S[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (S[i] == '+' || S[i] == '-')) neg = S[i++] == '-';
  int base = 10;
  if (i < n && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return Default;
  uint64_t v = 0;
  for (; i < n; ++i) {
    int digit;
    char c = S[i];
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return Default;
    v = v * uint64_t(base) + uint64_t(digit);
    // Checking after each digit keeps v at or below 0xFFFFFFFF, so the next multiplication cannot
    // overflow.
    if (v > 0xFFFFFFFFull) return Default;
  }
  if (base == 10) {
    // Decimal text must fit -2147483648..2147483647.
    if (neg ? v > 2147483648ull : v > 2147483647ull) return Default;
    return neg ? int32_t(-int64_t(v)) : int32_t(v);
  }
  // Hexadecimal text may spell the full 32-bit pattern.
  int32_t r = int32_t(uint32_t(v));
  // Example: "$FFFFFFFF" gives -1, and "-$1" also gives -1.
  return neg ? int32_t(0u - uint32_t(r)) : r;
}

std::string VXIntToHexAnsi(int64_t Value, int32_t Digits) {
  char buf[32];
  // Negative values print as their 64-bit two's-complement pattern: -1 gives sixteen 'F's. Digits
  // only pads and never truncates.
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(Value));
  std::string s = buf;
  Digits = std::clamp<int32_t>(Digits, 0, 32);
  if (int32_t(s.size()) < Digits) s.insert(0, size_t(Digits) - s.size(), '0');
  return s;
}

std::string VXRGBToStr(int32_t RGB) {
  uint32_t v = uint32_t(RGB);
  // Red comes from bits 16..23: 0x102030 gives "16, 32, 48".
  return std::to_string((v >> 16) & 255) + ", " + std::to_string((v >> 8) & 255) + ", " + std::to_string(v & 255);
}
std::string VXRGBToWideStr(int32_t RGB) { return VXRGBToStr(RGB); }
std::string VXRGBToAnsiStr(int32_t RGB) { return VXRGBToStr(RGB); }

// Reads up to three comma-separated items, each trimmed and parsed with VXStrToIntDefAnsi. An
// invalid item becomes 0, and each value is masked to 8 bits. Example: "300, x, 5" gives channels
// 44, 0 and 5. Missing items stay 0, and text after a third comma is ignored.
int32_t VXStrToRGB(const std::string& S) {
  uint32_t ch[3] = {0, 0, 0};
  size_t start = 0;
  for (int part = 0; part < 3; ++part) {
    size_t comma = S.find(',', start);
    std::string item = S.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    ch[part] = uint32_t(VXStrToIntDefAnsi(VXTrimAnsi(item), 0)) & 255u;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return int32_t((ch[0] << 16) | (ch[1] << 8) | ch[2]);
}
int32_t VXWideStrToRGB(const std::string& S) { return VXStrToRGB(S); }

std::string VXBoolToStr(bool B) { return B ? "1" : "0"; }
std::string VXBoolToWideStr(bool B) { return VXBoolToStr(B); }

// Case-insensitive. Any other text is false, including "yes" and text with surrounding spaces.
bool VXStrToBool(const std::string& S) {
  std::string u = VXUpperCaseAnsi(S);
  return u == "1" || u == "TRUE" || u == "T";
}
bool VXWideStrToBool(const std::string& S) { return VXStrToBool(S); }

bool VXColorsWithinTolerance(int32_t Tolerance, int32_t A, int32_t B) {
  // Compares the three low bytes at shifts 0, 8 and 16 independently. A negative Tolerance rejects
  // every pair.
  for (int shift = 0; shift <= 16; shift += 8) {
    int32_t a = (A >> shift) & 255, b = (B >> shift) & 255;
    if (std::abs(a - b) > Tolerance) return false;
  }
  return true;
}

bool VXIsBlankChar(uint8_t C) { return C == 8 || C == 9 || C == 10 || C == 13 || C == 32; }

// Drops bytes below 32 and DEL (127). Bytes from 128 up are kept, so multi-byte UTF-8 characters
// survive.
std::string VXStripControlChars(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  for (char c : S) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) r += c;
  }
  return r;
}

std::u16string VXStripControlCharsW(const std::u16string& S) {
  std::u16string r;
  r.reserve(S.size());
  for (char16_t c : S)
    if (c >= 32 && c != 127) r += c;
  return r;
}

// ---------------------------------------------------------------------------
// String kinds

namespace {

// Windows-1252 characters 0x80..0x9F (unassigned ones keep their C1 value).
const uint16_t kCP1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

std::string VXUTF8ToAnsi(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    uint32_t cp = VXNextUTF8(S, i);
    // Code points below 0x80 and from 0xA0 to 0xFF map to the same byte. Others are looked up in
    // the table, and any not found become '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      r += char(cp);
      continue;
    }
    char c = '?';
    for (int k = 0; k < 32; ++k)
      if (kCP1252High[k] == cp) {
        c = char(0x80 + k);
        break;
      }
    r += c;
  }
  return r;
}

std::string VXAnsiToUTF8(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  for (char ch : S) {
    auto u = static_cast<unsigned char>(ch);
    // Only bytes 0x80..0x9F go through the table; every other byte is its own code point.
    VXAppendUTF8(r, u >= 0x80 && u < 0xA0 ? kCP1252High[u - 0x80] : u);
  }
  return r;
}

// ---------------------------------------------------------------------------
// NUL-terminated strings

size_t VXStrLenA(const char* S) { return S ? std::strlen(S) : 0; }

size_t VXStrLenW(const char16_t* S) {
  if (!S) return 0;
  size_t n = 0;
  while (S[n]) ++n;
  return n;
}

char* VXStrCopyA(char* Dest, const char* Source) { return std::strcpy(Dest, Source); }

// The do-while copies the terminating zero as well. Dest must hold the source length plus one.
char16_t* VXStrCopyW(char16_t* Dest, const char16_t* Source) {
  size_t i = 0;
  do {
    Dest[i] = Source[i];
  } while (Source[i++]);
  return Dest;
}

char* VXStrPCopyA(char* Dest, const std::string& Source) {
  // Copies size()+1 bytes from c_str(), so the terminator is included. Any embedded NULs are
  // copied too.
  std::memcpy(Dest, Source.c_str(), Source.size() + 1);
  return Dest;
}

char16_t* VXWStrPCopy(char16_t* Dest, const std::u16string& Source) {
  std::memcpy(Dest, Source.c_str(), (Source.size() + 1) * sizeof(char16_t));
  return Dest;
}

char* VXStrMoveA(char* Dest, const char* Source, size_t Count) {
  // memmove allows Source and Dest to overlap.
  std::memmove(Dest, Source, Count);
  return Dest;
}

const char* VXStrScanA(const char* S, char C) {
  // UTF-8: the bytes of a multi-byte character never equal an ASCII
  // character, so a byte scan respects characters; a non-ASCII C is looked
  // for as a byte.
  return VXStrScanByteA(S, C);
}

// Stops before the terminator, so searching for '\0' returns nullptr rather than the end of the
// string.
const char* VXStrScanByteA(const char* S, char C) {
  if (!S) return nullptr;
  for (; *S; ++S)
    if (*S == C) return S;
  return nullptr;
}

// Returns the last match, or nullptr when there is none. As in the forward scan, the terminator is
// never matched.
const char* VXStrRScanA(const char* S, char C) {
  if (!S) return nullptr;
  const char* last = nullptr;
  for (; *S; ++S)
    if (*S == C) last = S;
  return last;
}

// Null in, null out. The caller owns the copy and frees it with delete[].
char* VXStrNewA(const char* S) {
  if (!S) return nullptr;
  size_t n = std::strlen(S);
  char* p = new char[n + 1];
  std::memcpy(p, S, n + 1);
  return p;
}

char16_t* VXStrNewW(const char16_t* S) {
  if (!S) return nullptr;
  size_t n = VXStrLenW(S);
  char16_t* p = new char16_t[n + 1];
  std::memcpy(p, S, (n + 1) * sizeof(char16_t));
  return p;
}

// Trims every byte at or below space, control characters included.
std::string VXTrimAnsi(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

// ASCII letters only; bytes from 128 up are unchanged.
std::string VXUpperCaseAnsi(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

std::string VXLowerCaseAnsi(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

// From is 1-based and clamped up to 1, and Count is clipped at the end. Example: "abcdef" with
// From 3 and Count 10 gives "cdef".
std::string VXCopyAnsi(const std::string& S, int64_t From, int64_t Count) {
  if (From < 1) From = 1;
  if (Count <= 0 || From > int64_t(S.size())) return {};
  return S.substr(size_t(From - 1), size_t(std::min<int64_t>(Count, int64_t(S.size()) - From + 1)));
}

// Returns a 1-based position, or 0 when Sub is empty or not found.
int64_t VXPosAnsi(const std::string& Sub, const std::string& S) {
  if (Sub.empty()) return 0;
  size_t p = S.find(Sub);
  return p == std::string::npos ? 0 : int64_t(p) + 1;
}

void VXCopyByteArray(const std::vector<uint8_t>& Source, std::vector<uint8_t>& Dest) { Dest = Source; }

// ---------------------------------------------------------------------------
// File names

std::string VXLowerFileExt(const std::string& Name, bool IncludeDot) {
  size_t slash = Name.rfind('/');
  size_t dot = Name.rfind('.');
  // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension. A leading dot
  // counts: ".bashrc" gives ".bashrc".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = VXLowerCaseAnsi(Name.substr(dot));
  return IncludeDot ? ext : ext.substr(1);
}
std::string VXLowerFileExtAnsi(const std::string& Name, bool IncludeDot) { return VXLowerFileExt(Name, IncludeDot); }
std::string VXLowerFileExtW(const std::string& Name, bool IncludeDot) { return VXLowerFileExt(Name, IncludeDot); }

// Normalizes the extension to ".x;" and the list to lower case with a trailing ';', then accepts a
// match only at the start, after ';', or after a '*' that itself follows ';' or the start.
// Example: ".jpg" in "*.png;*.JPG" matches at index 7, after '*' at 6 and ';' at 5. An empty
// extension becomes "." and is rejected.
bool VXExtInList(const std::string& Ext, const std::string& List) {
  std::string e = VXLowerCaseAnsi(Ext);
  if (e.empty() || e[0] != '.') e.insert(0, 1, '.');
  if (e.size() < 2) return false;
  e += ';';
  std::string l = VXLowerCaseAnsi(List) + ";";
  // Whole items only: ".pg" is not in ".jpg". An item may be a mask
  // ("*.jpg;*.png").
  for (size_t p = l.find(e); p != std::string::npos; p = l.find(e, p + 1)) {
    const size_t start = (p > 0 && l[p - 1] == '*') ? p - 1 : p;
    if (start == 0 || l[start - 1] == ';') return true;
  }
  return false;
}

bool VXFileExtInList(const std::string& FileName, const std::string& List) {
  return VXExtInList(VXLowerFileExt(FileName, true), List);
}

int32_t VXGetURLScheme(const std::string& Name) {
  std::string l = VXLowerCaseAnsi(Name.substr(0, 8));
  if (l.rfind("http://", 0) == 0) return 1;
  if (l.rfind("https://", 0) == 0) return 2;
  if (l.rfind("ftp://", 0) == 0) return 3;
  return 0;
}
int32_t VXGetURLSchemeW(const std::string& Name) { return VXGetURLScheme(Name); }

std::string VXExtractFilePathW(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  // Keeps the trailing slash. A name with no slash has an empty path.
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string VXExtractFileNameW(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

bool VXFileExists(const std::string& FileName) {
  if (FileName.empty()) return false;
  struct stat st {};
  if (VXGetGlobalSettings()->UseDefaultFileExists()) {
    // The run-time test follows links.
    return ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  // Falling back to lstat makes a dangling symbolic link count as existing; the default branch
  // above treats it as missing.
  if (::stat(FileName.c_str(), &st) != 0 && ::lstat(FileName.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}
bool VXFileExistsW(const std::string& FileName) { return VXFileExists(FileName); }

// Counts days from 1970-01-01 in the proleptic Gregorian calendar. Years are shifted to start in
// March so the leap day falls last, and a 400-year era is 146097 days. Example: 2000-03-01 gives
// era 5 and day-of-era 0, so 730485 - 719468 = 11017.
int64_t VXDaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void VXCivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // The inverse of VXDaysFromCivil: the day count is shifted to the March-based era, then split
  // into year of era, day of year, and month from March.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

namespace {
constexpr int64_t kDelphiEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01
// FileTime counts 100-nanosecond ticks. This is the tick count at the Unix epoch, equal to the
// 11644473600-second shift used in VXGetFileDetails times 10^7.
constexpr uint64_t kFileTimeUnixOffset = 116444736000000000ull;

// The runs of the short date format: 'y', 'm', 'd' with their length, or a
// literal character (length 0).
struct TDateRun {
  char Kind;
  size_t Length;
};
// Letters are matched case-insensitively, '/' becomes DateSeparator, and other characters stay
// literal. Example: "dd/mm/yyyy" with separator '.' gives d2, '.', m2, '.', y4.
std::vector<TDateRun> DateRuns(const TVXFormatSettings& fs) {
  std::vector<TDateRun> runs;
  const std::string& f = fs.ShortDateFormat;
  for (size_t i = 0; i < f.size();) {
    const char c = char(std::tolower(static_cast<unsigned char>(f[i])));
    if (c == 'y' || c == 'm' || c == 'd') {
      size_t n = 0;
      while (i < f.size() && std::tolower(static_cast<unsigned char>(f[i])) == c) ++i, ++n;
      runs.push_back({c, n});
    } else {
      runs.push_back({f[i] == '/' ? fs.DateSeparator : f[i], 0});
      ++i;
    }
  }
  return runs;
}

// Years 1..9999, with the Gregorian leap rule: divisible by 4, except centuries not divisible by
// 400.
bool ValidDate(int64_t y, int64_t m, int64_t d) {
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kMonthDays[m - 1] + (m == 2 && leap ? 1 : 0);
}
}  // namespace

std::string VXDateToStr(double Value) {
  const TVXFormatSettings& fs = VXFormatSettings();
  // Non-finite values and values beyond ±3e6 days print as day 0, which is 1899-12-30.
  if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6) Value = 0;
  int64_t y;
  unsigned m, d;
  VXCivilFromDays(int64_t(Value) - kDelphiEpochOffset, y, m, d);
  std::string out;
  char buf[32];
  for (const TDateRun& r : DateRuns(fs)) {
    if (r.Length == 0) {
      out += r.Kind;
      continue;
    }
    // A year run of one or two letters prints the year modulo 100. Example: 36526 is day 10957
    // from 1970, which is 2000-01-01; "dd/mm/yyyy" with '/' gives "01/01/2000".
    const long long v = r.Kind == 'y' ? (r.Length <= 2 ? (long long)(y % 100) : (long long)y) : r.Kind == 'm' ? m : d;
    std::snprintf(buf, sizeof buf, r.Kind == 'y' && r.Length > 2 ? "%04lld" : r.Length >= 2 ? "%02lld" : "%lld", v);
    out += buf;
  }
  return out;
}

std::string VXTimeToStr(double Value) {
  const TVXFormatSettings& fs = VXFormatSettings();
  if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6) Value = 0;
  // Whole seconds of the day (rounded to the millisecond first, so that a
  // time stored as a fraction does not lose a second).
  const double frac = Value - std::floor(Value);
  // Negative values keep their positive fraction through floor, so -0.25 gives 18:00:00.
  int64_t ms = int64_t(std::llrint(frac * 86400000.0));
  // Caps the time so a fraction just below 1 does not round up to 24:00:00.
  if (ms >= 86400000) ms = 86399999;
  const int64_t secs = ms / 1000;
  const int64_t h = secs / 3600, n = secs / 60 % 60, sec = secs % 60;
  const std::string& f = fs.LongTimeFormat;
  std::string out;
  char buf[16];
  for (size_t i = 0; i < f.size();) {
    const char c = char(std::tolower(static_cast<unsigned char>(f[i])));
    if (c == 'h' || c == 'n' || c == 's') {
      size_t len = 0;
      while (i < f.size() && std::tolower(static_cast<unsigned char>(f[i])) == c) ++i, ++len;
      const long long v = c == 'h' ? h : c == 'n' ? n : sec;
      std::snprintf(buf, sizeof buf, len >= 2 ? "%02lld" : "%lld", v);
      out += buf;
    } else {
      out += f[i] == ':' ? fs.TimeSeparator : f[i];
      ++i;
    }
  }
  return out;
}

namespace {
// While set, VXNow returns gFixedNow instead of reading the clock.
std::atomic<bool> gNowFixed{false};
std::atomic<double> gFixedNow{0};
}  // namespace

// The value is stored before the flag, so a caller that sees the flag set reads the new value.
void VXFixNow(double Value) {
  gFixedNow = Value;
  gNowFixed = true;
}

void VXUnfixNow() { gNowFixed = false; }

// Local time in whole seconds; sub-second parts are dropped. A failed conversion to local time
// returns 0.
double VXNow() {
  if (gNowFixed) return gFixedNow;
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  struct tm lt {};
  if (!localtime_r(&secs, &lt)) return 0;
  const int64_t days =
      VXDaysFromCivil(lt.tm_year + 1900, unsigned(lt.tm_mon + 1), unsigned(lt.tm_mday)) + kDelphiEpochOffset;
  return double(days) + (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 86400.0;
}

// Follows the short date runs. A literal position accepts either that character or DateSeparator.
// Each field takes up to four digits, and a one- or two-digit year gets 2000 added. Example:
// "m/d/yy" reads "5/3/24" as 2024-05-03. Extra text, or a format missing any of the three fields,
// fails.
bool VXTryStrToDate(const std::string& Text, double& Value) {
  const TVXFormatSettings& fs = VXFormatSettings();
  const std::string t = VXTrimAnsi(Text);
  int64_t fields[3] = {0, 0, 0};  // year, month, day
  bool seen[3] = {false, false, false};
  size_t i = 0;
  for (const TDateRun& r : DateRuns(fs)) {
    if (r.Length == 0) {
      if (i >= t.size() || (t[i] != r.Kind && t[i] != fs.DateSeparator)) return false;
      ++i;
      continue;
    }
    size_t digits = 0;
    int64_t v = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 4) v = v * 10 + (t[i++] - '0'), ++digits;
    if (digits == 0) return false;
    const int k = r.Kind == 'y' ? 0 : r.Kind == 'm' ? 1 : 2;
    if (k == 0 && digits <= 2) v += 2000;
    fields[k] = v;
    seen[k] = true;
  }
  if (i != t.size() || !seen[0] || !seen[1] || !seen[2]) return false;
  if (!ValidDate(fields[0], fields[1], fields[2])) return false;
  Value = double(VXDaysFromCivil(fields[0], unsigned(fields[1]), unsigned(fields[2])) + kDelphiEpochOffset);
  return true;
}

double VXFileTimeToDateTime(uint64_t FileTime) {
  // Ticks before the Unix epoch, and zero, give 0, meaning no date.
  if (FileTime == 0 || FileTime < kFileTimeUnixOffset) return 0;
  time_t secs = time_t((FileTime - kFileTimeUnixOffset) / 10000000ull);
  struct tm lt {};
  if (!localtime_r(&secs, &lt)) return 0;
  int year = lt.tm_year + 1900;
  // Years outside 1980..2107 also return 0.
  if (year < 1980 || year > 2107) return 0;  // outside the DOS date range
  // Rounds seconds down to even: 13:45:07 becomes 13:45:06.
  int sec = (lt.tm_sec / 2) * 2;
  int64_t days = VXDaysFromCivil(year, unsigned(lt.tm_mon + 1), unsigned(lt.tm_mday)) + kDelphiEpochOffset;
  return double(days) + (lt.tm_hour * 3600 + lt.tm_min * 60 + sec) / 86400.0;
}

int64_t VXMakeInt64(uint32_t High, uint32_t Low) { return int64_t((uint64_t(High) << 32) | Low); }

// The outputs are zeroed first, so every failure leaves zeros. When no birth time is reported, or
// it converts to 0, the create date falls back to the edit date.
bool VXGetFileDetails(const std::string& FileName, int64_t& Size, double& CreateDate, double& EditDate) {
  Size = 0;
  CreateDate = 0;
  EditDate = 0;
  try {
    struct statx stx {};
    if (::statx(AT_FDCWD, FileName.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &stx) != 0) return false;
    auto toFileTime = [](const statx_timestamp& t) -> uint64_t {
      // Timestamps before 1601 map to 0, which VXFileTimeToDateTime treats as no date.
      if (t.tv_sec < -11644473600LL) return 0;
      return uint64_t(t.tv_sec + 11644473600LL) * 10000000ull + t.tv_nsec / 100;
    };
    Size = int64_t(stx.stx_size);
    EditDate = VXFileTimeToDateTime(toFileTime(stx.stx_mtime));
    CreateDate = (stx.stx_mask & STATX_BTIME) ? VXFileTimeToDateTime(toFileTime(stx.stx_btime)) : 0;
    if (CreateDate == 0) CreateDate = EditDate;
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Temporary names

std::string VXGetSystemTempPath() {
  // Uses a non-empty TMPDIR, otherwise /tmp, and always ends the path with '/'.
  const char* t = std::getenv("TMPDIR");
  std::string p = (t && *t) ? t : "/tmp";
  if (p.back() != '/') p += '/';
  return p;
}

// Names are Path + Descriptor + "-" + eight hex digits + ".tmp", so Path must end with '/'. O_EXCL
// creates an empty 0600 file, reserving the name on disk. EEXIST retries with a new random value,
// up to 100000 times, after which an exception is thrown. The mutex serializes use of the shared
// generator.
void VXGetTempFileName(const std::string& Descriptor, const std::string& Path, std::string& FileName) {
  static std::mutex lock;
  static std::mt19937 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100000; ++attempt) {
    uint32_t r;
    {
      std::lock_guard<std::mutex> g(lock);
      // Values up to 2147483646 keep the hex part at eight digits with the top bit clear.
      r = std::uniform_int_distribution<uint32_t>(0, 2147483646u)(rng);
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", r);
    FileName = Path + Descriptor + "-" + hex + ".tmp";
    int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    // Any other failure (missing folder, no permission) is reported by
    // whoever creates the file under this name.
    if (errno != EEXIST) return;
  }
  throw EVXException("Unable to create a temporary file name in " + Path);
}

void VXGetDefaultTempFileName(std::string& FileName) {
  // The configured default path is used when set, with a trailing slash ensured; otherwise the
  // system temporary folder is used.
  std::string path = VXGetGlobalSettings()->DefTempPath();
  if (path.empty())
    path = VXGetSystemTempPath();
  else if (path.back() != '/')
    path += '/';
  VXGetTempFileName("vxtemp", path, FileName);
}
