// The headless system file dialogs: the record's sizes, the hook's messages
// and notifications with the veto, the dialog messages, the names written
// back (one, several, old style), the checks and prompts, the default
// extension and the flags, the buffer limit and the 8-bit forms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_dialog.h"
#include "winui/win_filedlg.h"
#include "winui/win_window.h"

namespace {

namespace fs = std::filesystem;
using VXHeadless::TVXFileDialogRun;

// What LoggingHook records and how it behaves. The hook is a plain function pointer, so it reaches
// this through gLog; each hooked test points gLog at a local and TearDown clears it.
struct THookLog {
  std::vector<UINT> Codes;  // WM_INITDIALOG, or the notification codes
  // How many CDN_FILEOK offers the hook still refuses. Each veto costs one Accept.
  int VetoesLeft = 0;
  // The child window the hook got with WM_INITDIALOG. Tests check that its parent is the run's
  // window and that it is gone after the call returns.
  HWND Hooked = nullptr;
  std::string SetTextOnInit;  // sent with CDM_SETCONTROLTEXT at CDN_INITDONE
};
THookLog* gLog = nullptr;

// Logs WM_INITDIALOG and each notification code in arrival order. It can put text in the name box
// at CDN_INITDONE and refuse CDN_FILEOK while vetoes remain.
UINT_PTR LoggingHook(HWND Wnd, UINT Msg, WPARAM, LPARAM LParam) {
  if (Msg == WM_INITDIALOG) {
    gLog->Codes.push_back(WM_INITDIALOG);
    gLog->Hooked = Wnd;
  }
  if (Msg == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const OFNOTIFYW*>(LParam);
    gLog->Codes.push_back(n->hdr.code);
    // The CDM_ message goes to the parent, the dialog itself, and edt1 is the name box. The run
    // then starts with this text as its name.
    if (n->hdr.code == CDN_INITDONE && !gLog->SetTextOnInit.empty())
      SendMessageW(GetParent(Wnd), CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(gLog->SetTextOnInit.c_str()));
    // A veto needs both DWLP_MSGRESULT set nonzero and a nonzero return. The dialog then stays
    // open and that Accept returns false.
    if (n->hdr.code == CDN_FILEOK && gLog->VetoesLeft > 0) {
      --gLog->VetoesLeft;
      SetWindowLongPtrW(Wnd, DWLP_MSGRESULT, 1);
      return 1;
    }
  }
  return 0;
}

class FileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    // mkdtemp creates the folder with mode 0700 and replaces the X's with a unique suffix.
    char tmpl[] = "/tmp/vxfiledlgXXXXXX";
    fFolder = mkdtemp(tmpl);
    // The last name is UTF-8 on disk, for the 8-bit test. "sub" is the folder the folder-change
    // cases enter.
    for (const char* n : {"a.jpg", "b.png", "caf\xc3\xa9.jpg"}) std::ofstream(fFolder + "/" + n) << "x";
    fs::create_directory(fFolder + "/sub");
    // 600 bytes, matching nMaxFile below; tests that shrink nMaxFile keep this buffer.
    fFile.assign(600, '\0');
    fOfn.lStructSize = OPENFILENAME_SIZE_VERSION_500;
    fOfn.lpstrFile = fFile.data();
    fOfn.nMaxFile = 600;
    fOfn.lpstrInitialDir = fFolder.c_str();
    // Pairs of name and pattern, ended by a double NUL. Index 1 is the Pictures patterns and index
    // 2 matches any name.
    fOfn.lpstrFilter = "Pictures\0*.jpg;*.png\0All\0*.*\0";
    fOfn.nFilterIndex = 1;
    fOfn.Flags = OFN_EXPLORER;
  }
  void TearDown() override {
    VXHeadless::Reset();
    gLog = nullptr;
    fs::remove_all(fFolder);
  }
  // The NUL-separated items of the result.
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    // Stops at an empty item, that is two NULs in a row, or at the buffer's end. An Explorer
    // multiple selection gives the folder and then each name; the old style stays one item.
    for (size_t at = 0; at < fFile.size() && fFile[at];) {
      out.emplace_back(fFile.data() + at);
      at += out.back().size() + 1;
    }
    return out;
  }
  std::string fFolder;
  std::vector<char> fFile;
  OPENFILENAMEW fOfn;
};

// Bad sizes fail with CDERR_STRUCTSIZE before the run starts, so bar stays false. Size 76 shows
// the places bar even with OFN_EX_NOPLACESBAR; 88 honours the flag.
TEST_F(FileDialog, RecordSizesAndThePlacesBar) {
  struct Case {
    DWORD size, flagsEx;
    bool ok, placesBar;
  };
  for (const Case c : {Case{0, 0, false, false}, Case{100, 0, false, false}, Case{76, OFN_EX_NOPLACESBAR, true, true},
                       Case{88, 0, true, true}, Case{88, OFN_EX_NOPLACESBAR, true, false}}) {
    SCOPED_TRACE(c.size * 10 + c.flagsEx);
    fOfn.lStructSize = c.size;
    fOfn.FlagsEx = c.flagsEx;
    bool bar = false;
    VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
      // ctl1 is the places bar's control; its presence is what the case checks.
      bar = GetDlgItem(run.Window(), ctl1) != nullptr;
      run.Cancel();
    });
    // FALSE in every case: good sizes are cancelled by the run, bad ones never open.
    EXPECT_FALSE(GetOpenFileNameW(&fOfn));
    EXPECT_EQ(CommDlgExtendedError(), c.ok ? 0u : CDERR_STRUCTSIZE);
    EXPECT_EQ(bar, c.placesBar);
    VXHeadless::ResetFileDialogs();
  }
}

TEST_F(FileDialog, HookSeesNotificationsInOrderAndVetoesTheOffer) {
  THookLog log;
  gLog = &log;
  log.VetoesLeft = 1;
  log.SetTextOnInit = "typed.jpg";
  fOfn.Flags |= OFN_ENABLEHOOK;
  fOfn.lpfnHook = LoggingHook;
  std::string first, current;
  LRESULT need = 0;
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    first = run.NameText();
    EXPECT_EQ(GetParent(log.Hooked), run.Window());
    // A buffer too small gets nothing and the size needed.
    char small[4] = "zz";
    // With a 4-byte buffer nothing is written and the needed size is returned. Example: for a
    // 20-character folder it is 20 + 1 + 9 ("typed.jpg") + 1 NUL = 31.
    need = SendMessageW(run.Window(), CDM_GETFILEPATH, sizeof small, reinterpret_cast<LPARAM>(small));
    EXPECT_STREQ(small, "zz");
    // Picking a.jpg replaces the typed name, so CDM_GETSPEC then reads "a.jpg".
    run.SelectFiles({"a.jpg"});
    char buf[16];
    SendMessageW(run.Window(), CDM_GETSPEC, sizeof buf, reinterpret_cast<LPARAM>(buf));
    current = buf;
    EXPECT_TRUE(run.SelectFilter(2));
    // The single veto refuses the first offer, so the second Accept succeeds and CDN_FILEOK
    // appears twice in the log.
    EXPECT_FALSE(run.Accept());  // vetoed
    EXPECT_TRUE(run.Accept());
  });
  ASSERT_TRUE(GetOpenFileNameW(&fOfn));
  EXPECT_EQ(first, "typed.jpg");
  EXPECT_EQ(need, LRESULT(fFolder.size() + 1 + 9 + 1));
  EXPECT_EQ(current, "a.jpg");
  const std::vector<UINT> want = {WM_INITDIALOG,  CDN_INITDONE, CDN_FOLDERCHANGE, CDN_SELCHANGE,
                                  CDN_TYPECHANGE, CDN_FILEOK,   CDN_FILEOK};
  EXPECT_EQ(log.Codes, want);
  EXPECT_EQ(Items(), std::vector<std::string>{fFolder + "/a.jpg"});
  EXPECT_EQ(fOfn.nFilterIndex, 2u);
  // nFileOffset points just past the '/', at "a.jpg"; nFileExtension points 2 further, past "a.",
  // at "jpg".
  EXPECT_EQ(fOfn.nFileOffset, fFolder.size() + 1);
  EXPECT_EQ(fOfn.nFileExtension, fFolder.size() + 3);
  // The hook's child window is destroyed before GetOpenFileNameW returns.
  EXPECT_FALSE(IsWindow(log.Hooked));
}

TEST_F(FileDialog, ChecksPromptsDefaultExtensionAndFlags) {
  struct Case {
    bool save;
    DWORD flags;
    const char* defExt;
    const char* typed;
    std::vector<bool> answers;
    std::vector<bool> accepts;  // one Accept each
    const char* chosen;         // in the folder; nullptr: none
    bool extensionDifferent;
    size_t prompts;
    DWORD filterIndex = 1;  // 1 "*.jpg;*.png", 2 "*.*"
  };
  // answers feed the prompts in order. In the first case, the first overwrite prompt is refused,
  // failing the first Accept; the second is granted, making two prompts. A failed existence check
  // counts as one prompt: the message shown.
  const Case cases[] = {
      {true, OFN_OVERWRITEPROMPT, nullptr, "a.jpg", {false, true}, {false, true}, "a.jpg", false, 2},
      {true, OFN_OVERWRITEPROMPT, nullptr, "new.jpg", {}, {true}, "new.jpg", false, 0},
      {false, OFN_FILEMUSTEXIST, nullptr, "missing.jpg", {}, {false}, nullptr, false, 1},
      {false, OFN_PATHMUSTEXIST, nullptr, "nodir/x.jpg", {}, {false}, nullptr, false, 1},
      {false, OFN_CREATEPROMPT, nullptr, "new.jpg", {true}, {true}, "new.jpg", false, 1},
      {false, OFN_CREATEPROMPT, nullptr, "new.jpg", {}, {false}, nullptr, false, 1},
      {true, 0, "jpg", "pic", {}, {true}, "pic.jpg", false, 0},
      // The chosen type's extension before the default one; a type of any
      // extension leaves the default.
      {true, 0, "png", "pic", {}, {true}, "pic.jpg", true, 0},
      {true, 0, "png", "pic", {}, {true}, "pic.png", false, 0, 2},
      {true, 0, nullptr, "pic", {}, {true}, "pic", false, 0},
      {true, 0, ".jpg", "pic.png", {}, {true}, "pic.png", true, 0},
      {false, 0, "png", "b", {}, {true}, "b.png", false, 0},
      {false, OFN_READONLY, "jpg", "a.jpg", {}, {true}, "a.jpg", false, 0},
      {false, 0, nullptr, "sub", {}, {false}, nullptr, false, 0},  // a folder is opened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.flags));
    VXHeadless::ResetFileDialogs();
    std::fill(fFile.begin(), fFile.end(), '\0');
    fOfn.Flags = OFN_EXPLORER | c.flags;
    fOfn.lpstrDefExt = c.defExt;
    fOfn.nFilterIndex = c.filterIndex;
    // Queued before the dialog opens; each prompt takes the next answer.
    for (bool a : c.answers) VXHeadless::AnswerFilePrompt(a);
    std::vector<bool> accepted;
    std::string folderAfter;
    VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
      run.TypeName(c.typed);
      for (size_t i = 0; i < c.accepts.size(); ++i) accepted.push_back(run.Accept());
      folderAfter = run.Folder();
      // Without a chosen name the run cancels, so the call returns FALSE.
      if (!c.chosen) run.Cancel();
    });
    const BOOL ok = c.save ? GetSaveFileNameW(&fOfn) : GetOpenFileNameW(&fOfn);
    EXPECT_EQ(accepted, c.accepts);
    EXPECT_EQ(ok != FALSE, c.chosen != nullptr);
    if (c.chosen) {
      EXPECT_EQ(Items(), std::vector<std::string>{fFolder + "/" + c.chosen});
      // Set when the final extension differs from lpstrDefExt. "pic.png" against ".jpg" sets it,
      // and so does "pic" given "jpg" from the chosen type against default "png".
      EXPECT_EQ((fOfn.Flags & OFN_EXTENSIONDIFFERENT) != 0, c.extensionDifferent);
      // OFN_READONLY given by the caller is still set after the call, and it is absent when not
      // given.
      EXPECT_EQ(fOfn.Flags & OFN_READONLY, c.flags & OFN_READONLY);
    }
    EXPECT_EQ(VXHeadless::FilePrompts().size(), c.prompts);
    // Typing a folder's name and accepting enters that folder instead of choosing it. Accept
    // returns false and no prompt is shown.
    if (std::string(c.typed) == "sub") {
      EXPECT_EQ(folderAfter, fFolder + "/sub");
    }
  }
}

TEST_F(FileDialog, ANamePickedInTheListLeavesWithItsFolder) {
  THookLog log;
  gLog = &log;
  fOfn.Flags |= OFN_ENABLEHOOK;
  fOfn.lpfnHook = LoggingHook;
  struct Case {
    const char* Name;
    bool Picked;  // picked in the list, else typed
    const char* After;
  };
  for (const Case& c : {Case{"picked", true, ""}, Case{"typed", false, "a.jpg"}}) {
    SCOPED_TRACE(c.Name);
    log.Codes.clear();
    std::fill(fFile.begin(), fFile.end(), '\0');
    std::string after;
    bool accepted = true;
    VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
      if (c.Picked)
        run.SelectFiles({"a.jpg"});
      else
        run.TypeName("a.jpg");
      // A name picked in the list is dropped when the folder changes, and a typed one stays. After
      // therefore expects "" and "a.jpg".
      ASSERT_TRUE(run.ChangeFolder("sub"));
      after = run.NameText();
      char path[600] = {};
      // With no name, CDM_GETFILEPATH gives only the new folder.
      SendMessageW(run.Window(), CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
      if (c.Picked) {
        EXPECT_EQ(std::string(path), fFolder + "/sub");
        accepted = run.Accept();  // nothing named: stays open
      }
      run.Cancel();
    });
    EXPECT_FALSE(GetOpenFileNameW(&fOfn));
    EXPECT_EQ(after, c.After);
    // The picked case must not be accepted; the typed case is never accepted because the run
    // cancels.
    EXPECT_FALSE(accepted && c.Picked);
    // The hook hears that the selection went with the old folder.
    if (c.Picked) {
      ASSERT_GE(log.Codes.size(), 2u);
      EXPECT_EQ(log.Codes[log.Codes.size() - 2], CDN_FOLDERCHANGE);
      EXPECT_EQ(log.Codes.back(), CDN_SELCHANGE);
    }
  }
}

// The save dialog asks the folder to take the file: one the user cannot
// write to keeps the dialog open with the reason, unless the caller tests
// that itself. Run as a user without the right (root writes anywhere: a
// child process becomes nobody).
TEST_F(FileDialog, SavingWhereTheUserCannotWriteStaysOpenAndSaysSo) {
  fs::create_directory(fFolder + "/locked");
  fs::create_directory(fFolder + "/open");
  // mkdtemp made the folder 0700. 0755 lets the child, once it becomes another user, reach the
  // subfolders.
  chmod(fFolder.c_str(), 0755);
  // "locked" can be listed but not written by others; "open" can be written by anyone.
  chmod((fFolder + "/locked").c_str(), 0555);
  chmod((fFolder + "/open").c_str(), 0777);
  // The child alone changes user, so the parent keeps its rights for TearDown's removal.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A hung child gets SIGALRM after 20 seconds; the parent then sees a signal instead of an
    // exit.
    alarm(20);
    // The first failed check: 1 + case * 3 + check.
    int failed = 0;
    // Keeps only the first failure. Example: case 1, check 1 gives 1 + 3 + 1 = 5; the largest is 1
    // + 2 * 3 + 2 = 9, which fits an exit status.
    auto Fail = [&](size_t Case, int Check) {
      if (!failed) failed = 1 + int(Case) * 3 + Check;
    };
    // Only root drops rights. The group goes first because a process that has left root can no
    // longer change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    struct Case {
      const char* Folder;
      DWORD Flags;
      bool Saved;
      size_t Prompts;
    };
    const Case cases[] = {{"locked", 0, false, 1}, {"locked", OFN_NOTESTFILECREATE, true, 0}, {"open", 0, true, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      VXHeadless::ResetFileDialogs();
      std::fill(fFile.begin(), fFile.end(), '\0');
      fOfn.Flags = OFN_EXPLORER | c.Flags;
      fOfn.lpstrInitialDir = nullptr;
      const std::string folder = fFolder + "/" + c.Folder;
      fOfn.lpstrInitialDir = folder.c_str();
      bool accepted = false, open = false;
      VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
        run.TypeName("pic.png");
        accepted = run.Accept();
        // Done() is still false after a refused Accept, so the dialog is open and must be
        // cancelled for the call to return.
        open = !run.Done();
        if (open) run.Cancel();
      });
      const bool ok = GetSaveFileNameW(&fOfn) != FALSE;
      const std::vector<std::string> prompts = VXHeadless::FilePrompts();
      // The answer check: the return value, Accept's result and the dialog staying open must all
      // agree with Saved.
      if (ok != c.Saved || accepted != c.Saved || open == c.Saved) Fail(i, 0);
      if (prompts.size() != c.Prompts ||
          (c.Prompts && prompts[0] != folder + "/pic.png\nYou don't have permission to save in this location.\n"
                                         "Contact the administrator to obtain permission."))
        Fail(i, 1);
      // The test leaves nothing behind.
      if (fs::exists(folder + "/pic.png")) Fail(i, 2);
    }
    // _exit skips the fixture's TearDown, which would remove the folder the parent still uses, and
    // reports the first failure as the status.
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "first failed check, 1 + case * 3 + (0 answer, 1 message, 2 file left); 100: no user to become";
}

TEST_F(FileDialog, SeveralNamesBufferLimitAndEightBitTexts) {
  // Explorer style: folder, names, two NULs; old style: spaces.
  fOfn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT;
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.SelectFiles({"a.jpg", "b.png"});
    // While open, the name box shows each picked name in quotes, separated by spaces.
    EXPECT_EQ(run.NameText(), "\"a.jpg\" \"b.png\"");
    run.Accept();
  });
  ASSERT_TRUE(GetOpenFileNameW(&fOfn));
  EXPECT_EQ(Items(), (std::vector<std::string>{fFolder, "a.jpg", "b.png"}));
  // Points at the first name, just past the NUL after the folder.
  EXPECT_EQ(fOfn.nFileOffset, fFolder.size() + 1);

  std::fill(fFile.begin(), fFile.end(), '\0');
  // Without OFN_EXPLORER, the names are one string, separated from the folder by spaces.
  fOfn.Flags = OFN_ALLOWMULTISELECT;
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    EXPECT_EQ(GetDlgItem(run.Window(), ctl1), nullptr);  // no places bar, no shell view
    run.SelectFiles({"a.jpg", "b.png"});
    run.Accept();
  });
  ASSERT_TRUE(GetOpenFileNameW(&fOfn));
  EXPECT_EQ(Items(), std::vector<std::string>{fFolder + " a.jpg b.png"});

  // Several names without the flag are refused; a result longer than
  // nMaxFile fails the dialog and writes nothing.
  std::fill(fFile.begin(), fFile.end(), '\0');
  fOfn.Flags = OFN_EXPLORER;
  // "/a.jpg" needs 6 bytes plus the NUL, 7 past the folder, so a limit 6 past it is one byte
  // short.
  fOfn.nMaxFile = DWORD(fFolder.size() + 6);  // "/a.jpg" and the NUL do not fit
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.SelectFiles({"a.jpg", "b.png"});
    // Without OFN_ALLOWMULTISELECT, two names are refused and the dialog stays open.
    EXPECT_FALSE(run.Accept());
    run.SelectFiles({"a.jpg"});
    // The one name is too long for nMaxFile. That failure ends the call with FNERR_BUFFERTOOSMALL
    // and leaves the buffer untouched.
    EXPECT_FALSE(run.Accept());
  });
  EXPECT_FALSE(GetOpenFileNameW(&fOfn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(fFile[0], '\0');
  fOfn.nMaxFile = DWORD(fFolder.size() + 7);  // exactly enough
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.SelectFiles({"a.jpg"});
    EXPECT_TRUE(run.Accept());
  });
  EXPECT_TRUE(GetOpenFileNameW(&fOfn));

  // The 8-bit form: the preset name and the result in Windows-1252.
  std::fill(fFile.begin(), fFile.end(), '\0');
  fOfn.nMaxFile = 600;
  // The preset is in the 8-bit form GetOpenFileNameA reads. The run sees it as the UTF-8 name on
  // disk, while CDM_GETSPEC answers in the 8-bit form.
  const std::string preset = fFolder + "/caf\xe9.jpg";
  std::copy(preset.begin(), preset.end(), fFile.begin());
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    EXPECT_EQ(run.NameText(), "caf\xc3\xa9.jpg");
    char buf[600];
    SendMessageW(run.Window(), CDM_GETSPEC, sizeof buf, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "caf\xe9.jpg");
    EXPECT_TRUE(run.Accept());
  });
  ASSERT_TRUE(GetOpenFileNameA(&fOfn));
  EXPECT_EQ(Items(), std::vector<std::string>{preset});
}

// The dialog a person sizes (a display's, laid out for them) is no smaller
// than its first layout: its left side dragged inward past that stops
// there, the right side staying where it was (the least size comes through
// WM_GETMINMAXINFO); dragged outward it follows the drag.
TEST_F(FileDialog, ASideDraggedPastTheLeastSizeStopsThere) {
  // With a display set, the dialog goes to SetDisplayFileDialog's callback, laid out for a person.
  struct TQuietDisplay : IVXDisplay {
  } display;
  VXSetDisplay(&display);
  // Press, a midway move, a final move and a release. Each is followed by RunUntilIdle so the
  // dialog handles one event before the next.
  auto drag = [](POINT From, POINT To) {
    VXInputMouseButton(0, true, From);
    VXHeadless::RunUntilIdle();
    VXInputMouseMove(POINT{(From.x + To.x) / 2, To.y});
    VXHeadless::RunUntilIdle();
    VXInputMouseMove(To);
    VXHeadless::RunUntilIdle();
    VXInputMouseButton(0, false, To);
    VXHeadless::RunUntilIdle();
  };
  fOfn.Flags = OFN_EXPLORER | OFN_ENABLESIZING;
  RECT first{}, inward{}, outward{};
  VXHeadless::SetDisplayFileDialog([&](TVXFileDialogRun& Run) {
    HWND h = Run.Window();
    ShowWindow(h, SW_SHOW);
    GetWindowRect(h, &first);
    const int y = (first.top + first.bottom) / 2;
    // The left edge is dragged 300 inward, past the least size. It stays at the first layout's
    // left edge.
    drag(POINT{first.left + 2, y}, POINT{first.left + 302, y});
    GetWindowRect(h, &inward);
    // From the stopped edge, 100 outward: 2 in from the edge to 98 beyond it.
    drag(POINT{inward.left + 2, y}, POINT{inward.left - 98, y});
    GetWindowRect(h, &outward);
    Run.Cancel();
  });
  EXPECT_FALSE(GetOpenFileNameW(&fOfn));
  // Undone here, not by TearDown, so later tests run headless.
  VXHeadless::SetDisplayFileDialog(nullptr);
  VXSetDisplay(nullptr);
  EXPECT_EQ(std::vector<LONG>({inward.left, inward.top, inward.right, inward.bottom}),
            std::vector<LONG>({first.left, first.top, first.right, first.bottom}));
  // Only the left edge moves outward, by the 100 dragged; the top, right and bottom stay as first
  // laid out.
  EXPECT_EQ(std::vector<LONG>({outward.left, outward.top, outward.right, outward.bottom}),
            std::vector<LONG>({first.left - 100, first.top, first.right, first.bottom}));
}

}  // namespace
