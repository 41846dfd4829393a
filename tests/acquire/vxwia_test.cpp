// The library's image-acquisition client over our device manager's
// simulated scanners and cameras: the device list and connections,
// properties and their valid values, banded multi-page transfers into
// bitmaps, pictures taken on cameras, the tree view and thumbnails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/acquire/device_dialog_answers.h"
#include "acquire/vxwia.h"
#include "acquire/wia_sim.h"
#include "core/bitmap.h"
#include "core/startup.h"
#include "gui/treenodes.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "platform/win_clock.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector, which
// the callers' size checks then catch.
std::vector<uint8_t> FileBytes(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// Each test starts from an empty simulator and works in its own temporary folder, named by process
// id and test name, so concurrent runs and separate tests never share page files or memory cards.
class WiaClient : public ::testing::Test {
protected:
  void SetUp() override {
    // Devices added by an earlier test would otherwise still be listed and shift every device
    // index the tests expect.
    VXWiaSim::Reset();
    fTemp = fs::temp_directory_path() / ("vxwiaclient-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fTemp);
  }
  void TearDown() override {
    // The fifty-synchronisation test switches to the virtual clock; turning it off here restores
    // it even when an assertion ended that test early.
    VXClockSetVirtual(false);
    VXWiaSim::Reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(fTemp, ec);
  }
  // An 8-bit grey PNM page W x H whose pixel (x, y) is x * 7 + y * 13 + Seed.
  std::string Page(int W, int H, int Seed) {
    // The file name depends only on Seed, so two pages with the same seed in one test would
    // overwrite each other; the callers give each page its own seed.
    const std::string name = (fTemp / ("p" + std::to_string(Seed) + ".pnm")).string();
    std::ofstream f(name, std::ios::binary);
    // Binary greymap: magic, width and height, maximum 255, then W * H bytes written row by row
    // from the top.
    f << "P5\n" << W << " " << H << "\n255\n";
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) f.put(char((x * 7 + y * 13 + Seed) & 0xFF));
    return name;
  }
  // Describes one scanner whose feeder holds three pages, 5 x 3 with seed 1, 6 x 2 with seed 2 and
  // 7 x 4 with seed 3, in that order; the tests rely on that order to tell pages apart by seed.
  std::string ThreePages() {
    return R"({"Name": "Scanner", "Pages": [")" + Page(5, 3, 1) + R"(", ")" + Page(6, 2, 2) + R"(", ")" +
           Page(7, 4, 3) + R"("]})";
  }
  TVXLibraryGuard fLibrary;
  fs::path fTemp;
};

// A page's grey pixel as Page() made it, read from a 24-bit bitmap.
void ExpectPage(const TVXBitmap& b, int W, int H, int Seed) {
  ASSERT_EQ(b.Width(), W);
  ASSERT_EQ(b.Height(), H);
  // Mismatches are still counted after the third, but only the first three are reported, so one
  // wrong page does not flood the log.
  int bad = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t want = uint8_t((x * 7 + y * 13 + Seed) & 0xFF);
      uint8_t got;
      // In a 24-bit bitmap only the first of each pixel's three bytes is compared; any other
      // format is read one byte per pixel.
      if (b.PixelFormat() == vx24RGB)
        got = static_cast<const uint8_t*>(b.ScanLine(y))[3 * x];
      else
        got = static_cast<const uint8_t*>(b.ScanLine(y))[x];
      if (got != want && bad++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << " of page " << Seed;
    }
}

TEST_F(WiaClient, DeviceListTypesAndConnections) {
  const fs::path card = fTemp / "card";
  fs::create_directories(card);
  VXWiaSim::AddScanner(R"({"Name": "Scanner"})");
  // A type code the client does not know is still listed as a scanner, as the case table below
  // expects.
  VXWiaSim::AddScanner(R"({"Name": "Odd", "Type": 458752})");    // 7 << 16
  VXWiaSim::AddScanner(R"({"Name": "Video", "Type": 196608})");  // 3 << 16
  VXWiaSim::AddCamera("Camera", card.string());
  TVXWia wia;
  // Nothing is connected until something asks about the devices.
  EXPECT_EQ(wia.Device(), nullptr);
  // Counting the devices opens device 0.
  ASSERT_GE(wia.DevicesInfoCount(), 4);
  ASSERT_NE(wia.Device(), nullptr);
  EXPECT_EQ(wia.ConnectedDeviceIndex(), 0);
  EXPECT_TRUE(VXWiaHas(wia.Device()->ItemType, witRoot));
  struct {
    int Index;
    const char* Name;
    TVXWiaDeviceType Type;
    bool TakePicture;
  } cases[] = {{0, "Scanner", vxwScanner, true},
               {1, "Odd", vxwScanner, true},
               {2, "Video", vxwStreamingVideo, true},
               {3, "Camera", vxwDigitalCamera, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXWiaDeviceInfo* info = wia.GetDevicesInfo(c.Index);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Name, c.Name);
    // Simulated devices carry the ID "sim:" followed by their name, and the server name "local".
    EXPECT_EQ(info->ID, std::string("sim:") + c.Name);
    EXPECT_EQ(info->DeviceType, c.Type);
    EXPECT_EQ(info->ServerName, "local");
    // Each case first sets the opposite value, so the check after connecting proves that ConnectTo
    // itself sets TakePicture: true for scanners and video devices, false for a camera.
    wia.SetTakePicture(!c.TakePicture);
    // By name, ignoring case.
    std::string lower = c.Name;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(wia.SourceNameToIndex(lower), c.Index);
    ASSERT_TRUE(wia.ConnectTo(lower));
    EXPECT_EQ(wia.ConnectedDeviceIndex(), c.Index);
    EXPECT_EQ(wia.TakePicture(), c.TakePicture);
  }
  EXPECT_EQ(wia.SourceNameToIndex("nothing"), -1);
  EXPECT_FALSE(wia.ConnectTo(""));
  // One past the last index answers nullptr, while a negative index throws.
  EXPECT_EQ(wia.GetDevicesInfo(wia.DevicesInfoCount()), nullptr);
  EXPECT_THROW(wia.GetDevicesInfo(-1), EVXException);
  // An index past the list connects nothing.
  EXPECT_FALSE(wia.ConnectTo(wia.DevicesInfoCount() + 5));
  EXPECT_EQ(wia.Device(), nullptr);
  // The selection dialog: cancelled leaves nothing connected; answered
  // connects the chosen device.
  ASSERT_TRUE(wia.ConnectTo(0));
  VXCancelNextDialog();
  EXPECT_FALSE(wia.ConnectToUsingDialog());
  EXPECT_EQ(wia.Device(), nullptr);
  // Scripts the next selection dialog to pick the device of that name, the third added, so index
  // 2.
  VXChooseDeviceNamed("Video");
  EXPECT_TRUE(wia.ConnectToUsingDialog());
  EXPECT_EQ(wia.ConnectedDeviceIndex(), 2);
}

TEST_F(WiaClient, PropertiesAndTheirValidValues) {
  VXWiaSim::AddScanner(R"({"Name": "Scanner"})");
  TVXWia wia;
  // The format reads as lower-case GUID text and is written back as a GUID
  // (the scanner refuses it in any other form).
  const TVXVariant fmt = wia.GetItemProperty(WIA_IPA_FORMAT, nullptr);
  EXPECT_EQ(fmt.AsString(), "{b96b3caa-0728-11d3-9d7b-0000f81ef32e}");
  // The value read is accepted back unchanged and also as wide text; only the braced form is
  // taken, so the bare GUID text is refused.
  EXPECT_TRUE(wia.SetItemPropertyVariant(WIA_IPA_FORMAT, fmt, nullptr));
  EXPECT_TRUE(wia.SetItemPropertyVariant(WIA_IPA_FORMAT, TVXVariant(fmt.AsUString()), nullptr));
  EXPECT_FALSE(wia.SetItemPropertyVariant(WIA_IPA_FORMAT, TVXVariant("b96b3caa-0728-11d3-9d7b-0000f81ef32e"), nullptr));
  // Absent properties read empty, which is 0.
  const TVXVariant none = wia.GetItemProperty(12345, nullptr);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.AsInteger(), 0);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPA_ITEM_NAME, nullptr).AsString(), "Flatbed");
  // With nullptr as the item GetItemProperty reads the flatbed child, while GetDeviceProperty
  // reads the root item.
  EXPECT_EQ(wia.GetDeviceProperty(WIA_IPA_ITEM_NAME).AsString(), "Root");
  EXPECT_EQ(wia.GetDeviceProperty(WIA_DPS_DOCUMENT_HANDLING_SELECT).AsInteger(), FLATBED);
  EXPECT_FALSE(wia.SetDeviceProperty(WIA_DPS_HORIZONTAL_BED_SIZE, 5));  // read-only

  // Both outputs are reused across the calls below; each call replaces the values record, as the
  // missing-property case shows.
  TVXWiaAttrib attrib = 0;
  std::unique_ptr<TVXWiaValues> values;
  // A list of GUIDs.
  wia.GetItemPropertyAttrib(WIA_IPA_FORMAT, nullptr, attrib, values);
  EXPECT_TRUE(VXWiaHas(attrib, vxwaRead));
  EXPECT_TRUE(VXWiaHas(attrib, vxwaWrite));
  EXPECT_TRUE(VXWiaHas(attrib, vxwaList));
  EXPECT_FALSE(VXWiaHas(attrib, vxwaRange));
  ASSERT_EQ(values->count, 2);
  EXPECT_EQ(values->GetValues(0).AsString(), "{b96b3caa-0728-11d3-9d7b-0000f81ef32e}");  // MEMORYBMP
  EXPECT_EQ(values->GetValues(1).AsString(), "{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");  // JPEG
  // The nominal value of the GUID list does not read as an integer, so it gives 0; an index past
  // count reads empty.
  EXPECT_EQ(values->normal.AsInteger(), 0);
  EXPECT_TRUE(values->GetValues(2).IsEmpty());
  // A list of integers: count, nominal, values.
  wia.GetItemPropertyAttrib(WIA_IPA_TYMED, nullptr, attrib, values);
  EXPECT_TRUE(VXWiaHas(attrib, vxwaList));
  ASSERT_EQ(values->count, 1);
  EXPECT_EQ(values->normal.AsInteger(), TYMED_CALLBACK);
  EXPECT_EQ(values->GetValues(0).AsInteger(), TYMED_CALLBACK);
  // Flags: the nominal value.
  wia.GetItemPropertyAttrib(WIA_DPS_DOCUMENT_HANDLING_SELECT, wia.Device(), attrib, values);
  EXPECT_TRUE(VXWiaHas(attrib, vxwaFlag));
  EXPECT_EQ(values->normal.AsInteger(), FLATBED);
  // A flag property reports its nominal value and no list entries.
  EXPECT_EQ(values->count, 0);
  // No such property: a new empty record, the access as it was.
  attrib = 1u << vxwaCacheable;
  wia.GetItemPropertyAttrib(12345, nullptr, attrib, values);
  EXPECT_EQ(attrib, 1u << vxwaCacheable);
  EXPECT_EQ(values->count, 0);
  EXPECT_EQ(values->max.AsInteger(), 0);
}

TEST_F(WiaClient, AttributeAndItemTypeFlags) {
  // Each property flag maps to its own access bit.
  EXPECT_EQ(VXWiaAttribFromFlags(WIA_PROP_RW | WIA_PROP_RANGE | WIA_PROP_CACHEABLE),
            (1u << vxwaRead) | (1u << vxwaWrite) | (1u << vxwaRange) | (1u << vxwaCacheable));
  struct {
    uint32_t Flags;
    TVXWiaItemType Set;
  } cases[] = {{0, 0},
               {0x1, 1u << witImage | 1u << witMask},
               {0x4 | 0x8 | 0x40, 1u << witFolder | 1u << witRoot | 1u << witDevice | 1u << witMask},
               {0x20000, 1u << witTwainCapabilityPassThrough | 1u << witMask},
               {0x80000000u, 1u << witRemoved | 1u << witMask},
               {0x40000, 0}};  // outside the mask
  // The top bit makes the LONG negative, yet it still maps to witRemoved.
  for (const auto& c : cases) EXPECT_EQ(VXWiaItemTypeFromFlags(LONG(c.Flags)), c.Set) << std::hex << c.Flags;
}

TEST_F(WiaClient, MultiPageTransfersGiveEveryPage) {
  for (bool after : {true, false}) {
    SCOPED_TRACE(after ? "NEW_PAGE after" : "NEW_PAGE before");
    // A transfer empties the simulated feeder, so each pass starts over with a fresh scanner and
    // its three pages.
    VXWiaSim::Reset();  // the pages again
    VXWiaSim::AddScanner(ThreePages());
    VXWiaSim::SetNewPageAfter(after);
    // Small bands make every page arrive over several data messages, so pages must be assembled
    // across bands.
    VXWiaSim::SetBandSize(5);
    TVXWia wia;
    TVXBitmap dest;
    wia.ProcessingBitmap = &dest;
    std::vector<std::tuple<int, int, int>> seen;
    TIOParamsVals last;
    // Called once per finished page with the caller's bitmap; dx and dy are both 300, the
    // pixels-per-inch. The nth call holds the page with seed n, and handing out last lets the
    // client fill in that page's parameters.
    wia.SetOnGetPage([&](TVXBitmap* b, TIOParamsVals*& io, int32_t dx, int32_t dy) {
      EXPECT_EQ(b, &dest);
      seen.emplace_back(b->Width(), b->Height(), dx);
      EXPECT_EQ(dy, dx);
      const int seed = int(seen.size());
      ExpectPage(*b, b->Width(), b->Height(), seed);
      io = &last;
    });
    wia.SetTransferFormat(vxtfBitmap);
    // The feeder hands over every page; the medium the scanner refuses for
    // several pages falls back to one callback.
    ASSERT_TRUE(wia.Transfer(nullptr, true));
    EXPECT_EQ(wia.GetItemProperty(WIA_IPA_TYMED, nullptr).AsInteger(), TYMED_CALLBACK);
    // Every page arrives in order with its own size; the width of each entry comes from the bitmap
    // after that page was loaded.
    EXPECT_EQ(seen, (std::vector<std::tuple<int, int, int>>{{5, 3, 300}, {6, 2, 300}, {7, 4, 300}}));
    EXPECT_EQ(wia.TransferFormat(), vxtfRawBitmap);
    EXPECT_EQ(wia.ProcessingInfo.DPIX, 300);
    // last keeps the parameters of the final page, 7 x 4.
    EXPECT_EQ(last.Width(), 7);
    EXPECT_EQ(last.Height(), 4);
  }
}

TEST_F(WiaClient, ScannerPagesAsJpegOnRequest) {
  VXWiaSim::AddScanner(R"({"Name": "Scanner", "Pages": [")" + Page(40, 24, 1) + R"("]})");
  TVXWia wia;
  TVXBitmap b;
  wia.ProcessingBitmap = &b;
  wia.SetTransferFormat(vxtfJpeg);
  // The file is given a .tif name, but the check below reads scan.jpg: the saved buffer takes an
  // extension matching the JPEG data.
  wia.SetSaveTransferBufferAs((fTemp / "scan.tif").string());
  ASSERT_TRUE(wia.Transfer(nullptr, false));
  EXPECT_EQ(wia.TransferFormat(), vxtfJpeg);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPA_FORMAT, nullptr).AsString(), "{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");
  const std::vector<uint8_t> saved = FileBytes(fTemp / "scan.jpg");
  ASSERT_GE(saved.size(), 2u);
  // 0xFF 0xD8 is the JPEG start-of-image marker, so the raw transfer buffer was saved as received.
  EXPECT_EQ(saved[0], 0xFF);
  EXPECT_EQ(saved[1], 0xD8);
  ASSERT_EQ(b.Width(), 40);
  ASSERT_EQ(b.Height(), 24);
  EXPECT_EQ(wia.ProcessingInfo.DPIX, 300);
  // Lossy, but the page's picture.
  double err = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) {
      const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
      // In a 24-bit bitmap the middle byte of each pixel triple is compared.
      const int got = b.PixelFormat() == vx24RGB ? row[3 * x + 1] : row[x];
      err += std::abs(got - ((x * 7 + y * 13 + 1) & 0xFF));
    }
  // JPEG is lossy, so instead of exact pixels the mean absolute difference over all 960 pixels
  // must stay below 16.
  EXPECT_LT(err / (40 * 24), 16.0);
}

TEST_F(WiaClient, ProgressAnsweringFalseStopsAndKeepsEarlierPages) {
  VXWiaSim::AddScanner(ThreePages());
  TVXWia wia;
  int pages = 0;
  // No bitmap of the caller's: each page has one of its own.
  wia.SetOnGetPage([&](TVXBitmap* b, TIOParamsVals*&, int32_t, int32_t) {
    ASSERT_NE(b, nullptr);
    ExpectPage(*b, b->Width(), b->Height(), ++pages);
  });
  // Answers true only until the first page has arrived; the following false ends the transfer,
  // which then reports failure while the page already delivered stands.
  wia.SetOnProgress([&](int32_t) { return pages < 1; });
  EXPECT_FALSE(wia.Transfer(nullptr, false));
  EXPECT_EQ(pages, 1);
}

// The callback object alone, fed message sequences.
TEST_F(WiaClient, BandedMessagesMakePages) {
  // The header bytes as a device would send them; the first field, 28, is the header's own size.
  const WIA_DATA_CALLBACK_HEADER h{28, WiaImgFmt_MEMORYBMP, 0, 0};
  BYTE header[28];
  std::memcpy(header, &h, sizeof header);
  // Data messages read a prefix of these four bytes, so each page's length is the sum of its data
  // lengths, for example 4 + 2 = 6.
  BYTE bytes[4] = {1, 2, 3, 4};
  struct TMsg {
    LONG Msg, Length;
    HRESULT Want;
  };
  struct {
    const char* Name;
    std::vector<TMsg> Messages;
    std::vector<int> PageLengths;
  } cases[] = {
      {"termination without header", {{IT_MSG_DATA, 4, S_OK}, {IT_MSG_TERMINATION, 0, S_OK}}, {}},
      {"header, data, termination",
       {{IT_MSG_DATA_HEADER, 28, S_OK}, {IT_MSG_DATA, 4, S_OK}, {IT_MSG_DATA, 2, S_OK}, {IT_MSG_TERMINATION, 0, S_OK}},
       {6}},
      {"new page after each",
       {{IT_MSG_DATA_HEADER, 28, S_OK}, {IT_MSG_DATA, 4, S_OK}, {IT_MSG_NEW_PAGE, 0, S_OK},
        {IT_MSG_DATA_HEADER, 28, S_OK}, {IT_MSG_DATA, 3, S_OK}, {IT_MSG_NEW_PAGE, 0, S_OK},
        {IT_MSG_TERMINATION, 0, S_OK}},
       {4, 3}},
      {"new page before the second",
       {{IT_MSG_DATA_HEADER, 28, S_OK}, {IT_MSG_DATA, 4, S_OK}, {IT_MSG_NEW_PAGE, 0, S_OK},
        {IT_MSG_DATA_HEADER, 28, S_OK}, {IT_MSG_DATA, 1, S_OK}, {IT_MSG_TERMINATION, 0, S_OK}},
       {4, 1}},
      {"status is nothing", {{IT_MSG_STATUS, 0, S_OK}, {99, 0, S_OK}}, {}},
      {"negative band", {{IT_MSG_DATA_HEADER, 28, S_OK}, {IT_MSG_DATA, -4, S_FALSE}}, {}},
      {"band past the limits", {{IT_MSG_DATA_HEADER, 28, S_OK}, {IT_MSG_DATA, 4, S_OK}, {IT_MSG_DATA, INT32_MAX, S_FALSE}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The callback object is released at the end of each case rather than deleted.
    auto* cb = new TWiaDataCallBack();
    std::vector<int> lengths;
    cb->OnGetPage = [&](const WIA_DATA_CALLBACK_HEADER* hd, const uint8_t*, int32_t n) {
      EXPECT_TRUE(IsEqualGUID(hd->guidFormatID, WiaImgFmt_MEMORYBMP));
      lengths.push_back(n);
      return true;
    };
    std::vector<uint8_t> big(16);
    for (const TMsg& m : c.Messages) {
      // Only header and data messages carry a buffer; all others pass nullptr.
      BYTE* buf = m.Msg == IT_MSG_DATA_HEADER ? header : m.Msg == IT_MSG_DATA ? bytes : nullptr;
      // The over-long band points at too few bytes: it must be refused
      // before anything is read.
      EXPECT_EQ(cb->BandedDataCallback(m.Msg, 0, 0, 0, m.Length, 0, m.Length, buf), m.Want) << m.Msg;
    }
    EXPECT_EQ(lengths, c.PageLengths);
    cb->Release();
  }
  // A page refused by the handler answers S_FALSE; a progress handler's
  // answer alone decides.
  auto* cb = new TWiaDataCallBack();
  cb->OnGetPage = [](const WIA_DATA_CALLBACK_HEADER*, const uint8_t*, int32_t) { return false; };
  EXPECT_EQ(cb->BandedDataCallback(IT_MSG_DATA_HEADER, 0, 0, 0, 28, 0, 0, header), S_OK);
  EXPECT_EQ(cb->BandedDataCallback(IT_MSG_NEW_PAGE, 0, 0, 0, 0, 0, 0, nullptr), S_FALSE);
  // With a progress handler present, its true decides even though the page handler still refuses.
  cb->OnProgress = [](int32_t) { return true; };
  EXPECT_EQ(cb->BandedDataCallback(IT_MSG_NEW_PAGE, 0, 0, 0, 0, 0, 0, nullptr), S_OK);
  cb->OnProgress = [](int32_t p) { return p < 50; };
  // The third argument is the percent complete; 60 is not below 50, so the handler answers false
  // and the callback S_FALSE.
  EXPECT_EQ(cb->BandedDataCallback(IT_MSG_DATA, 0, 60, 0, 4, 0, 4, bytes), S_FALSE);
  cb->Release();
}

TEST_F(WiaClient, CameraTakesPicturesAndTransfersThem) {
  const fs::path card = fTemp / "card";
  fs::create_directories(card);
  VXWiaSim::AddCamera("Camera", card.string());
  VXWiaSim::AddScanner(ThreePages());
  TVexlaneIO owner;
  // The owner's parameters receive each transferred page's settings, which the checks below read.
  TVXWia wia(&owner);
  ASSERT_TRUE(wia.ConnectTo("Camera"));
  EXPECT_FALSE(wia.TakePicture());
  // Nothing to transfer yet and no picture to take.
  EXPECT_FALSE(wia.Transfer(nullptr, false));
  wia.SetTakePicture(true);
  int updates = 0;
  // Fires once when the taken picture adds an item, with the client itself as sender.
  wia.SetOnItemsTreeUpdated([&](void* Sender) {
    EXPECT_EQ(Sender, &wia);
    ++updates;
  });
  TVXBitmap dest;
  wia.ProcessingBitmap = &dest;
  wia.SetTransferFormat(vxtfJpeg);
  wia.SetSaveTransferBufferAs((fTemp / "p.tif").string());
  owner.Params().SetJPEG_Smooth(77);  // a JPEG page replaces every parameter
  ASSERT_TRUE(wia.Transfer(nullptr, false));
  EXPECT_EQ(wia.LastEvent(), vxeItemCreated);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(VXWiaSim::SynchronizeCount(), 1);  // the event came with the picture
  // The simulated camera stores its first picture under this folder and name.
  const fs::path first = card / "DCIM" / "100VXSIM" / "VX0001.jpg";
  ASSERT_TRUE(fs::exists(first));
  // The saved buffer matches the card's file byte for byte, under the .jpg extension instead of
  // the requested .tif.
  EXPECT_EQ(FileBytes(fTemp / "p.jpg"), FileBytes(first));
  EXPECT_FALSE(fs::exists(fTemp / "p.tif"));
  EXPECT_EQ(wia.TransferFormat(), vxtfJpeg);
  // 64 x 48 is the size of the simulated camera's picture.
  EXPECT_EQ(dest.Width(), 64);
  EXPECT_EQ(dest.Height(), 48);
  EXPECT_EQ(owner.Params().Width(), 64);
  EXPECT_EQ(owner.Params().JPEG_Smooth(), 0);
  // The tree holds the picture now.
  TTreeNodes nodes;
  // The tree is rebuilt before filling, so it includes the new picture; false gives plain item
  // names without type words.
  wia.UpdateItems();
  wia.FillTreeView(&nodes, false);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < nodes.Count(); ++i) texts.push_back(nodes.Item(i)->Text());
  EXPECT_EQ(texts, (std::vector<std::string>{"Root", "Memory card", "DCIM", "100VXSIM", "VX0001.jpg"}));
  // Deleting the taken picture after the transfer.
  wia.SetDeleteTakenPicture(true);
  ASSERT_TRUE(wia.Transfer(nullptr, false));
  // The second transfer took a new picture and deleted it afterwards, while the first picture
  // stays on the card.
  EXPECT_FALSE(fs::exists(card / "DCIM" / "100VXSIM" / "VX0002.jpg"));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(wia.LastEvent(), vxeItemDeleted);  // the deletion is reported as well

  // A bitmap page sets the resolution, sample layout and size only.
  ASSERT_TRUE(wia.ConnectTo("Scanner"));
  // Connecting a scanner turns TakePicture back on.
  EXPECT_TRUE(wia.TakePicture());
  owner.Params().SetJPEG_Smooth(77);
  wia.SetTransferFormat(vxtfBitmap);  // asks for MEMORYBMP
  ASSERT_TRUE(wia.Transfer(nullptr, false));  // a scanner takes no picture, harmlessly
  EXPECT_EQ(wia.TransferFormat(), vxtfRawBitmap);
  // A bitmap page leaves unrelated parameters such as JPEG smoothing untouched, unlike the JPEG
  // page above.
  EXPECT_EQ(owner.Params().JPEG_Smooth(), 77);
  EXPECT_EQ(owner.Params().Width(), 7);  // the last of its pages
  EXPECT_EQ(owner.Params().Height(), 4);
  EXPECT_EQ(owner.Params().DpiX(), 300);
  EXPECT_EQ(owner.Params().BitsPerSample(), 8);
}

TEST_F(WiaClient, CameraWithoutEventsIsSynchronisedFiftyTimes) {
  const fs::path card = fTemp / "card";
  fs::create_directories(card);
  // A camera created with false here reports no item events, which the vxeNone check below relies
  // on.
  VXWiaSim::AddCamera("Quiet", card.string(), false);
  TVXWia wia;
  ASSERT_TRUE(wia.ConnectTo("Quiet"));
  wia.SetTakePicture(true);
  // The virtual clock makes the waiting cost no real time and makes the elapsed ticks exact.
  VXClockSetVirtual(true);
  const uint64_t start = GetTickCount64();
  TVXBitmap dest;
  wia.ProcessingBitmap = &dest;
  ASSERT_TRUE(wia.Transfer(nullptr, false));
  // Fifty synchronisations over 5000 ticks, 100 each, before the client gives up waiting for an
  // event.
  EXPECT_EQ(GetTickCount64() - start, 5000u);
  EXPECT_EQ(VXWiaSim::SynchronizeCount(), 50);
  EXPECT_EQ(wia.LastEvent(), vxeNone);
  // The picture came from the rebuilt tree.
  EXPECT_EQ(dest.Width(), 64);
  EXPECT_TRUE(fs::exists(card / "DCIM" / "100VXSIM" / "VX0001.jpg"));
}

TEST_F(WiaClient, TreeViewWordsAndRepeats) {
  VXWiaSim::AddScanner(R"({"Name": "Scanner"})");
  TVXWia wia;
  TTreeNodes nodes;
  // true adds the item-type words in parentheses after each name.
  wia.FillTreeView(&nodes, true);
  ASSERT_EQ(nodes.TopCount(), 1);
  TTreeNode* root = nodes.Top(0);
  EXPECT_EQ(root->Text(), "Root (  Folder Root Device )");
  // Each node's data points at its item: the root at the device, the child at its first child
  // item.
  EXPECT_EQ(root->Data(), wia.Device());
  ASSERT_EQ(root->Count(), 1);
  // The scanner's items are programmable data sources (0x10000, the video bit).
  EXPECT_EQ(root->Item(0)->Text(), "Flatbed (  Image File Video )");
  EXPECT_EQ(root->Item(0)->Data(), wia.Device()->Children[0].get());
  // Filling again without clearing appends a second tree beside the first, so there are two top
  // nodes and four nodes in all.
  wia.FillTreeView(&nodes, false);
  ASSERT_EQ(nodes.TopCount(), 2);
  EXPECT_EQ(nodes.Top(1)->Text(), "Root");
  EXPECT_EQ(nodes.Count(), 4);
}

// An item with a scripted thumbnail.
class TThumbItem : public TVXComObject<IWiaItem> {
public:
  std::vector<uint8_t> Thumb;
  LONG W = 0, H = 0;
  class TProps : public TVXComObject<IWiaPropertyStorage> {
  public:
    TThumbItem* Item = nullptr;
    HRESULT ReadMultiple(ULONG n, const PROPSPEC prop[], PROPVARIANT out[]) override {
      for (ULONG i = 0; i < n; ++i) {
        // Properties other than the thumbnail and its two sides stay VT_EMPTY.
        PropVariantInit(&out[i]);
        if (prop[i].propid == WIA_IPC_THUMBNAIL) {
          out[i].vt = VT_VECTOR | VT_UI1;
          out[i].caub.cElems = ULONG(Item->Thumb.size());
          // The array is allocated with CoTaskMemAlloc so that the reader can free it with
          // PropVariantClear.
          out[i].caub.pElems = static_cast<uint8_t*>(CoTaskMemAlloc(Item->Thumb.size() + 1));
          std::copy(Item->Thumb.begin(), Item->Thumb.end(), out[i].caub.pElems);
        } else if (prop[i].propid == WIA_IPC_THUMB_WIDTH || prop[i].propid == WIA_IPC_THUMB_HEIGHT) {
          out[i].vt = VT_I4;
          out[i].lVal = prop[i].propid == WIA_IPC_THUMB_WIDTH ? Item->W : Item->H;
        }
      }
      return S_OK;
    }
    // Writes are refused, and attribute and count queries are not implemented.
    HRESULT WriteMultiple(ULONG, const PROPSPEC[], const PROPVARIANT[], PROPID) override { return E_ACCESSDENIED; }
    HRESULT GetPropertyAttributes(ULONG, PROPSPEC[], ULONG[], PROPVARIANT[]) override { return E_NOTIMPL; }
    HRESULT GetCount(ULONG*) override { return E_NOTIMPL; }
  };
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Each query makes a new storage object bound to this item, so every read sees the current
    // Thumb, W and H, which the test changes between calls.
    if (VXInterfaceAnswers<IWiaPropertyStorage>(riid)) {
      auto* p = new TProps();
      p->Item = this;
      *ppv = static_cast<IWiaPropertyStorage*>(p);
      return S_OK;
    }
    return TVXComObject<IWiaItem>::QueryInterface(riid, ppv);
  }
  HRESULT GetItemType(LONG* t) override {
    *t = WiaItemTypeImage;
    return S_OK;
  }
  HRESULT EnumChildItems(IEnumWiaItem**) override { return E_NOTIMPL; }
  HRESULT DeleteItem(LONG) override { return E_NOTIMPL; }
  HRESULT GetRootItem(IWiaItem**) override { return E_NOTIMPL; }
  HRESULT DeviceCommand(LONG, const GUID*, IWiaItem**) override { return E_NOTIMPL; }
  HRESULT DeviceDlg(HWND, LONG, LONG, LONG*, IWiaItem***) override { return E_NOTIMPL; }
};

TEST_F(WiaClient, ThumbnailsCopyTheirRowsBottomUp) {
  TVXWia wia;
  TVXWiaItem item;
  auto* fake = new TThumbItem();
  item.This = fake;  // the node releases it
  // 3 x 2: rows of 12 bytes, 9 of them pixels, the padding 0xEE.
  fake->W = 3;
  fake->H = 2;
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) fake->Thumb.push_back(i < 9 ? uint8_t(y * 20 + i) : 0xEE);
  TVXBitmap b;
  ASSERT_TRUE(wia.GetItemThumbnail(&item, &b));
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(b.PixelFormat(), vx24RGB);
  for (int y = 0; y < 2; ++y) {
    const auto* row = static_cast<const uint8_t*>(b.ScanLine(1 - y));  // the first row goes last
    for (int i = 0; i < 9; ++i) EXPECT_EQ(row[i], uint8_t(y * 20 + i)) << y << " " << i;
  }
  // Refused: a side of 0 or below, an array shorter than its rows.
  struct {
    LONG W, H;
    size_t Bytes;
  } bad[] = {{0, 2, 24}, {3, 0, 24}, {-3, 2, 24}, {3, -2, 24}, {3, 2, 23}, {5, 2, 24}};
  for (const auto& c : bad) {
    fake->W = c.W;
    fake->H = c.H;
    fake->Thumb.assign(c.Bytes, 1);
    EXPECT_FALSE(wia.GetItemThumbnail(&item, &b)) << c.W << "x" << c.H << " in " << c.Bytes;
  }
}

}  // namespace
