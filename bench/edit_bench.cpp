// Edit box benchmark: what a click, a typed key and a move of the selection
// cost in a one-line edit box holding 1 KB, 100 KB and 1 MB of text (the
// headless window layer, paint included), against the same at 1 KB: the
// cost must stay flat as the text grows, or grow with its logarithm.
//
// Each figure is the median of ROUNDS (default 200) actions, microseconds,
// the three boxes taking turns by ten rounds:
//   - click: a press and release of the left button at one of a few places
//     in the box (the caret placed, the box repainted);
//   - key: a character typed at the caret, then Backspace (the text
//     changed twice, OnChange fired, repainted), halved;
//   - shift+left: the selection extended by one character and back.
// The text is words of ASCII with an accented letter now and then; the caret
// sits in the middle of the text, the box scrolled there. What a key adds
// at 1 MB is the move of the text after the caret within the one string
// that Text() gives (some 25 microseconds for half a megabyte), as the
// platform's edit box moves its buffer.
// The last line reads "edit: click <ratio>x, key <ratio>x at 1 MB against
// 1 KB".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "winui/headless.h"
#include "winui/win_edit.h"

namespace {

namespace D = VXFormDriver;
using Clock = std::chrono::steady_clock;

double Micro(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string MakeText(size_t Bytes) {
  static const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "caf\xC3\xA9", "path/to/file.png"};
  std::string t;
  for (size_t i = 0; t.size() < Bytes; ++i) {
    t += kWords[(i * 7 + i / 3) % std::size(kWords)];
    t += ' ';
  }
  t.resize(Bytes);
  while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
  if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xC0) t.pop_back();
  return t;
}

struct TFigures {
  double Click, Key, Select;
};

// A box holding Bytes of text, focused in its own form, the caret in the
// middle of the text.
TEdit* MakeBox(TForm& Form, size_t Bytes, int Top) {
  Form.SetBounds(0, Top, 480, 100);
  auto* edit = new TEdit(&Form);
  edit->SetParent(&Form);
  edit->SetBounds(10, 10, 400, 24);
  Form.Show();
  D::Settle();
  edit->SetText(MakeText(Bytes));
  edit->SelectAll();
  const int units = edit->SelLength();
  SendMessageW(edit->Handle(), EM_SETSEL, WPARAM(units / 2), LPARAM(units / 2));
  D::Settle();
  return edit;
}

// Rounds of each action in each box, the boxes taking turns by ten rounds
// so that the load of the machine weighs alike on every size; the focus
// moves to a box (its form activated, the other box repainted) before its
// turn is timed.
std::vector<TFigures> Measure(const std::vector<TEdit*>& Boxes, int Rounds) {
  std::vector<std::vector<double>> click(Boxes.size()), key(Boxes.size()), select(Boxes.size());
  const int xs[] = {30, 150, 270, 390};
  for (int turn = 0; turn * 10 < Rounds; ++turn)
    for (size_t b = 0; b < Boxes.size(); ++b) {
      TEdit* edit = Boxes[b];
      D::ClickAt(edit, xs[0], 12);
      D::Advance(1000);
      for (int i = turn * 10; i < std::min(Rounds, turn * 10 + 10); ++i) {
        auto t0 = Clock::now();
        D::ClickAt(edit, xs[i % 4], 12);
        auto t1 = Clock::now();
        click[b].push_back(Micro(t0, t1));
        // Far enough apart for no double click.
        D::Advance(1000);

        t0 = Clock::now();
        VXHeadless::Char(u'x');
        D::Settle();
        VXHeadless::Char(8);
        D::Settle();
        t1 = Clock::now();
        key[b].push_back(Micro(t0, t1) / 2);

        t0 = Clock::now();
        D::Key(edit, VK_LEFT, VXShiftBit(ssShift));
        D::Key(edit, VK_RIGHT, VXShiftBit(ssShift));
        t1 = Clock::now();
        select[b].push_back(Micro(t0, t1) / 2);
      }
    }
  std::vector<TFigures> out;
  for (size_t b = 0; b < Boxes.size(); ++b) out.push_back(TFigures{Median(click[b]), Median(key[b]), Median(select[b])});
  return out;
}

}  // namespace

int main() {
  const char* env = std::getenv("ROUNDS");
  const int rounds = std::max(5, env ? std::atoi(env) : 200);
  const size_t sizes[] = {1000, 100000, 1000000};
  const char* names[] = {"1 KB", "100 KB", "1 MB"};
  VXHeadless::Reset();
  D::Reset();
  std::vector<std::unique_ptr<TForm>> forms;
  std::vector<TEdit*> boxes;
  // Side by side, none covering another.
  for (size_t i = 0; i < std::size(sizes); ++i) {
    forms.push_back(std::make_unique<TForm>(nullptr));
    boxes.push_back(MakeBox(*forms.back(), sizes[i], int(i) * 120));
  }
  const std::vector<TFigures> got = Measure(boxes, rounds);
  std::printf("%-8s %12s %12s %14s   (median of %d, microseconds)\n", "text", "click", "key", "shift+left", rounds);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const TFigures& f = got[i];
    std::printf("%-8s %12.1f %12.1f %14.1f   x%.2f x%.2f x%.2f\n", names[i], f.Click, f.Key, f.Select,
                f.Click / got[0].Click, f.Key / got[0].Key, f.Select / got[0].Select);
  }
  std::printf("edit: click %.2fx, key %.2fx at 1 MB against 1 KB\n", got.back().Click / got[0].Click,
              got.back().Key / got[0].Key);
  forms.clear();
  VXHeadless::Reset();
  return 0;
}
