// Who answers the message box and the file dialogs: a test handler or
// script first, then, with a display open, the window a person answers
// there, and headless without either the default answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_filedlg.h"
#include "winui/win_msgbox.h"
#include "winui/win_window.h"

namespace {

class TFakeDisplay : public IVXDisplay {};

// Each test starts from VXHeadless::Reset(). TearDown removes every answerer a test may install:
// the display, the message box handler, the display's message box, the display file dialog and
// scripted file dialogs. This way the next test runs headless with no leftovers.
class DisplayDialogs : public ::testing::Test {
 protected:
  void SetUp() override { VXHeadless::Reset(); }
  void TearDown() override {
    VXSetDisplay(nullptr);
    SetMessageBoxHandler(nullptr);
    VXSetDisplayMessageBox(nullptr);
    VXHeadless::SetDisplayFileDialog(nullptr);
    VXHeadless::ResetFileDialogs();
    VXHeadless::Reset();
  }
  // Set with VXSetDisplay to stand for an open display. Its class overrides nothing, so no test
  // depends on anything it draws.
  TFakeDisplay display;
};

}  // namespace

TEST_F(DisplayDialogs, AMessageBoxIsAnsweredByTheHandlerThenTheDisplayThenItsDefault) {
  struct Case {
    bool Handler, Display;
    int Answer;
  };
  // The handler outranks the display, and the display outranks the default. The last case shows
  // the handler also answers when headless.
  const Case cases[] = {
      {false, false, IDCANCEL},  // headless: the default button
      {false, true, IDNO},       // the person on the display
      {true, true, IDYES},       // the test's handler first
      {true, false, IDYES},
  };
  // The display's box always answers IDNO and the handler always answers IDYES. So each expected
  // answer names who replied.
  VXSetDisplayMessageBox([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Handler) + " " + std::to_string(c.Display));
    SetMessageBoxHandler(c.Handler ? TMessageBoxHandler([](HWND, const std::string&, const std::string&, UINT) {
                           return IDYES;
                         })
                                   : nullptr);
    VXSetDisplay(c.Display ? &display : nullptr);
    // With MB_YESNOCANCEL, MB_DEFBUTTON3 makes Cancel the default button. That is why the headless
    // case expects IDCANCEL.
    EXPECT_EQ(MessageBoxW(nullptr, "Go on?", "Q", MB_YESNOCANCEL | MB_DEFBUTTON3), c.Answer);
  }
}

TEST_F(DisplayDialogs, TheFileDialogsPersonRunsOnADisplayWithoutAScriptAndAnswersThePrompts) {
  const std::string dir = testing::TempDir() + "/display_filedlg." + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  // The file already exists, so OFN_OVERWRITEPROMPT makes accepting "kept.txt" raise the replace
  // prompt.
  std::ofstream(dir + "/kept.txt") << "old";
  struct Case {
    bool Script, Display;
    int BoxAnswer;  // the person's answer to the overwrite prompt
    BOOL Result;
    const char* RanBy;
  };
  // Without a display or a script nobody runs the dialog, and it returns FALSE. A script outranks
  // the person even when a display is set.
  const Case cases[] = {
      {false, false, IDYES, FALSE, ""},            // headless: cancel
      {false, true, IDYES, TRUE, "person"},        // the person replaces the file
      {false, true, IDNO, FALSE, "person"},        // ... or keeps it (then cancels)
      {true, true, IDYES, FALSE, "script"},        // a script first; its prompt answers no
  };
  std::string ranBy;
  std::vector<std::string> boxes;
  // The box is replaced in each case, so this only clears any box left before the loop.
  VXSetDisplayMessageBox(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Script) + " " + std::to_string(c.Display) + " " + std::to_string(c.BoxAnswer));
    ranBy.clear();
    boxes.clear();
    // Records the caption and text of each box that reaches the display, and answers with the
    // case's answer. A scripted run's prompt never arrives here.
    VXSetDisplayMessageBox([&](HWND, const std::string& Text, const std::string& Caption, UINT) {
      boxes.push_back(Caption + ": " + Text);
      return c.BoxAnswer;
    });
    // Accept fails when the overwrite prompt is refused. The run then cancels so that
    // GetSaveFileNameW returns FALSE instead of waiting.
    auto act = [&](VXHeadless::TVXFileDialogRun& Run, const char* Who) {
      ranBy = Who;
      Run.TypeName("kept.txt");
      if (!Run.Accept()) Run.Cancel();
    };
    VXHeadless::SetDisplayFileDialog([&](VXHeadless::TVXFileDialogRun& Run) { act(Run, "person"); });
    if (c.Script) VXHeadless::OnFileDialog([&](VXHeadless::TVXFileDialogRun& Run) { act(Run, "script"); });
    VXSetDisplay(c.Display ? &display : nullptr);
    std::vector<char> file(512, '\0');
    OPENFILENAMEW ofn;
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_500;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrInitialDir = dir.c_str();
    ofn.lpstrTitle = "Keep";
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
    EXPECT_EQ(GetSaveFileNameW(&ofn), c.Result);
    EXPECT_EQ(ranBy, c.RanBy);
    // Only the person is asked in a box, in the dialog's title.
    EXPECT_EQ(boxes.size(), std::string(c.RanBy) == "person" ? 1u : 0u);
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0], "Keep: " + dir + "/kept.txt already exists.\nDo you want to replace it?");
    }
    // Clears the script so that only the case with Script set has one.
    VXHeadless::ResetFileDialogs();
  }
  std::filesystem::remove_all(dir);
}

// WM_CLOSE ends the run at once, yet the window lives until the callback returns. The call returns
// FALSE with CommDlgExtendedError 0: a cancel, not an error.
TEST_F(DisplayDialogs, ClosingTheFileDialogWindowCancelsIt) {
  VXHeadless::OnFileDialog([](VXHeadless::TVXFileDialogRun& Run) {
    SendMessageW(Run.Window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(Run.Window()));
    EXPECT_TRUE(Run.Done());
  });
  std::vector<char> file(512, '\0');
  OPENFILENAMEW ofn;
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_500;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = DWORD(file.size());
  ofn.Flags = OFN_EXPLORER;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}
