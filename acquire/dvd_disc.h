// A DVD read through libdvdnav, bound at run time by soname
// ("libdvdnav.so.4"): the navigation of titles, chapters and menus, and the
// disc's 2048-byte MPEG program stream packs in playing order. Not
// thread-safe: the navigator filter serialises the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TVXDVDDisc {
 public:
  // The disc in a folder holding VIDEO_TS (or VIDEO_TS itself), an image or
  // a drive; null when libdvdnav is missing or there is no disc there.
  static std::unique_ptr<TVXDVDDisc> Open(const std::string& Path);
  // The first optical drive of the machine ("" when it has none).
  static std::string DefaultDrive();
  // Whether libdvdnav can be loaded.
  static bool Available();
  ~TVXDVDDisc();

  enum TEvent { evBlock, evUnit, evStill, evHop, evStop, evError };
  // The next event: a pack in Block (evBlock), the navigation pack that
  // starts a video unit (evUnit, in Block; Unit() tells where the unit
  // lies), a still frame of StillSeconds (255: until a command), a jump
  // that breaks the stream (evHop), the end of playback or a read error.
  TEvent Next(uint8_t Block[2048], int& StillSeconds);
  // The video unit last read: its title (0 in a menu), its start in 90 kHz
  // ticks from the title's start, and the presentation times (90 kHz) its
  // pictures span, from Start up to End.
  struct TUnit {
    int Title = 0;
    int64_t Ticks = 0, Start = 0, End = 0;
  };
  const TUnit& Unit() const { return fUnit; }
  // Leaves a still frame.
  void SkipStill();

  int Titles();
  int Chapters(int Title);
  // Commands; false when the disc refuses them.
  bool PlayTitle(int Title);
  bool PlayChapter(int Title, int Chapter);
  // Time in 90 kHz ticks from the title's start, below the title's length:
  // playing goes on from the start of the video unit that holds that time
  // or of one before it (Unit() tells which, its navigation pack being the
  // next event).
  bool PlayAtTime(int Title, int64_t Ticks);
  // Menu ids as the platform's: 2 title, 3 root, 4 subpicture, 5 audio,
  // 6 angle, 7 chapter.
  bool Menu(int Id);
  // The button at a point of the picture (720-wide coordinates), and
  // activating the selected one.
  bool SelectAt(int X, int Y);
  bool Activate();
  // Title 0 in a menu; time in 90 kHz ticks from the title's start.
  void Location(int& Title, int& Chapter, int64_t& Ticks);
  // The title's length in 90 kHz ticks (0 when unknown).
  int64_t TitleLength(int Title);
  // The chapter of the title that holds the time (0 when unknown).
  int ChapterAt(int Title, int64_t Ticks);
  // The video's frame rate in the current domain (25 or 30).
  int FrameRate();
  // The disc's 64-bit identity: a CRC-64 over the names, sizes and times
  // of the files of VIDEO_TS and the start of its first information files
  // (0 for a drive, whose files are not listed).
  uint64_t DiscID() const { return fDiscID; }

 private:
  TVXDVDDisc() = default;
  void Start();
  // The next event of libdvdnav (the one held first); false on an error.
  bool Read(uint8_t Block[2048], int32_t& Event, int32_t& Length);
  // Reads on to the next video unit's navigation pack, held for Next;
  // false when playback stops, fails or holds still first.
  bool ReadToUnit();
  void* fNav = nullptr;
  TUnit fUnit;
  uint64_t fDiscID = 0;
  bool fStarted = false, fHeld = false, fHeldError = false;
  int32_t fHeldEvent = 0, fHeldLen = 0;
  uint8_t fHeldBlock[2048] = {};
};
