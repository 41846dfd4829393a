// The character index of the edit boxes against a plain model (a list of
// characters with their widths): after random replacements over texts long
// enough to span many chunks, every look-up agrees with a walk over the
// model, characters of one to four bytes and of two units among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gui/edit_index.h"
#include "platform/utf.h"

namespace {

// A character of the model.
struct TChar {
  uint32_t Code;
  int Bytes, Units;
  int64_t Advance;
};

// Advances (1/65536 pixel) that differ from character to character, with
// fractions of a pixel and zero ones among them.
int64_t AdvanceOf(uint32_t Code) {
  return Code == 0x301 ? 0 : int64_t(Code % 7 + 1) * TVXEditIndex::kOne + int64_t(Code % 5) * 13107;
}
int64_t Px(int64_t Advance) { return TVXEditIndex::Pixel(Advance); }

struct TModel {
  std::vector<TChar> Chars;
  // Units, bytes and advances before each character, and in all last.
  std::vector<int> UnitsBefore{0};
  std::vector<int64_t> BytesBefore{0}, AdvanceBefore{0};
  void Sums() {
    UnitsBefore.assign(1, 0);
    BytesBefore.assign(1, 0);
    AdvanceBefore.assign(1, 0);
    for (const TChar& c : Chars) {
      UnitsBefore.push_back(UnitsBefore.back() + c.Units);
      BytesBefore.push_back(BytesBefore.back() + c.Bytes);
      AdvanceBefore.push_back(AdvanceBefore.back() + c.Advance);
    }
  }
  int Units() const { return UnitsBefore.back(); }
  int64_t Width() const { return Px(AdvanceBefore.back()); }
  int64_t XOfChar(size_t I) const { return Px(AdvanceBefore[I]); }
  int UnitOfChar(size_t I) const { return UnitsBefore[I]; }
  int64_t ByteOfChar(size_t I) const { return BytesBefore[I]; }
  // The character that holds unit U (Chars.size() at the end), and its start.
  size_t CharOfUnit(int U, int& Start) const {
    const size_t i = size_t(std::upper_bound(UnitsBefore.begin(), UnitsBefore.end(), U) - UnitsBefore.begin()) - 1;
    Start = UnitsBefore[i];
    return std::min(i, Chars.size());
  }
};

uint32_t RandomCode(std::mt19937& R) {
  // ASCII, two-, three- and four-byte characters, and a zero-width mark.
  static const uint32_t kCodes[] = {'a', 'W', ' ', '.', 0xE9, 0x3B1, 0x301, 0x20AC, 0x4E2D, 0x1F600, 0x10348};
  return kCodes[R() % std::size(kCodes)];
}

}  // namespace

TEST(EditIndex, AgreesWithAWalkOverTheCharactersAfterRandomReplacements) {
  std::mt19937 rng(161);
  const TVXEditIndex::TMeasure measure = AdvanceOf;
  TVXEditIndex index;
  TModel model;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    // Mostly small edits, now and then a long insertion or a wide deletion.
    const int units = model.Units();
    int a = units ? int(rng() % uint32_t(units + 1)) : 0;
    int b = a + int(rng() % 4 == 0 ? rng() % uint32_t(units - a + 1) : rng() % 3);
    b = std::min(b, units);
    const size_t added = rng() % 10 == 0 ? 300 + rng() % 900 : rng() % 4;
    std::vector<TChar> chars;
    std::string with;
    for (size_t k = 0; k < added; ++k) {
      const uint32_t c = RandomCode(rng);
      std::string one;
      VXAppendUTF8(one, c);
      with += one;
      chars.push_back(TChar{c, int(one.size()), c >= 0x10000 ? 2 : 1, AdvanceOf(c)});
    }
    // The index takes character boundaries; the model's replacement too.
    int sa, sb;
    const size_t ca = model.CharOfUnit(a, sa), cb = model.CharOfUnit(b, sb);
    a = sa;
    b = cb < model.Chars.size() ? sb : units;
    index.Replace(a, b, with, measure);
    model.Chars.erase(model.Chars.begin() + ptrdiff_t(ca), model.Chars.begin() + ptrdiff_t(cb));
    model.Chars.insert(model.Chars.begin() + ptrdiff_t(ca), chars.begin(), chars.end());
    model.Sums();

    ASSERT_EQ(index.Units(), model.Units());
    ASSERT_EQ(index.Bytes(), model.BytesBefore.back());
    ASSERT_EQ(index.Width(), model.Width());
    // Look-ups at a few places, the ends included.
    for (int probe = 0; probe < 8; ++probe) {
      const int u = probe == 0 ? 0 : probe == 1 ? model.Units() : int(rng() % uint32_t(model.Units() + 1));
      int start;
      const size_t ci = model.CharOfUnit(u, start);
      const int boundary = ci < model.Chars.size() ? start : model.Units();
      EXPECT_EQ(index.Snap(u), boundary) << u;
      EXPECT_EQ(index.ByteOf(u), model.ByteOfChar(ci)) << u;
      EXPECT_EQ(index.XOf(u), model.XOfChar(ci)) << u;
      // Forward and back from there.
      TVXEditIndex::TCursor c = index.At(u);
      if (ci < model.Chars.size()) {
        EXPECT_EQ(index.CharWidth(c), model.XOfChar(ci + 1) - model.XOfChar(ci));
        ASSERT_TRUE(index.Forward(c));
        EXPECT_EQ(c.Unit, boundary + model.Chars[ci].Units);
        EXPECT_EQ(c.Byte, model.ByteOfChar(ci + 1));
        ASSERT_TRUE(index.Backward(c));
        EXPECT_EQ(c.Unit, boundary);
      } else {
        EXPECT_FALSE(index.Forward(c));
      }

      // Pixels to units, against the rules walked over the model.
      const int64_t x = int64_t(rng() % uint64_t(model.Width() + 20)) - 10;
      int nearest = x <= 0 ? 0 : model.Units(), under = 0, from = model.Units();
      for (size_t i = 0; i < model.Chars.size(); ++i) {
        const TChar& ch = model.Chars[i];
        const int unit = model.UnitOfChar(i);
        const int64_t left = model.XOfChar(i), w = model.XOfChar(i + 1) - left;
        if (x > 0 && x < model.Width() && x >= left && x < left + w) nearest = x - left >= w / 2 ? unit + ch.Units : unit;
        if (x >= left && x < left + w) under = unit;
      }
      if (x >= model.Width() && !model.Chars.empty()) under = model.UnitOfChar(model.Chars.size() - 1);
      for (size_t i = 0; i <= model.Chars.size(); ++i)
        if (model.XOfChar(i) >= x) {
          from = model.UnitOfChar(i);
          break;
        }
      EXPECT_EQ(index.UnitAt(x), nearest) << x;
      EXPECT_EQ(index.CharAt(x), x <= 0 ? 0 : under) << x;
      EXPECT_EQ(index.UnitFrom(x), x > model.Width() ? model.Units() : from) << x;
    }
  }
}

// A whole text assigned at once, then taken away piece by piece: the index
// shrinks with it to nothing.
TEST(EditIndex, AssignsAWholeTextAndEmptiesAgain) {
  TVXEditIndex index;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += i % 3 ? "ab" : "\xC3\xA9\xF0\x9F\x98\x80";
  index.Assign(text, [](uint32_t) { return 3 * TVXEditIndex::kOne; });
  const int units = index.Units();
  EXPECT_EQ(index.Bytes(), int64_t(text.size()));
  int64_t chars = 0;
  for (char b : text) chars += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  EXPECT_EQ(index.Width(), 3 * chars);
  for (int left = units; left > 0;) {
    const int cut = std::min(left, 977);
    index.Replace(index.Snap(left - cut), left, "", [](uint32_t) { return 3 * TVXEditIndex::kOne; });
    left = index.Snap(left - cut);
    ASSERT_EQ(index.Units(), left);
  }
  EXPECT_EQ(index.Bytes(), 0);
  EXPECT_EQ(index.Width(), 0);
  EXPECT_EQ(index.UnitAt(5), 0);
}
