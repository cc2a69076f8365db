// The facade's own rules, without a receiver: frame-buffer arithmetic and its
// refusals, split normalisation, the choice of image coding, the status
// mapping, the setter bounds and the default login code setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "HixClient.h"
#include "platform/grabo/DisplayBackend.h"
#include "platform/grabo/GraboPP.h"

namespace {

struct FrameCase {
  const char* name;
  int cw, ch, enlarge, aspect, ox, oy, iw, ih;
  int w, h;  // expected; 0 = refused
};

class FrameBufferTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBufferTest, FrameForCapture) {
  const FrameCase& c = GetParam();
  int w = -1, h = -1;
  const int r = HixClient::FrameForCapture(c.cw, c.ch, c.enlarge, c.aspect, c.ox, c.oy, c.iw, c.ih, w, h);
  if (c.w == 0) {
    EXPECT_EQ(r, HixClient::kFrameBufferSizeError) << c.name;
    EXPECT_EQ(w, -1) << "a refused frame leaves the outputs alone: " << c.name;
  } else {
    ASSERT_EQ(r, 0) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
  }
}

constexpr int kT = HixClient::kAspectTrue;
constexpr int kF = HixClient::kAspectFalse;
constexpr int kI = HixClient::kAspectIndeterminate;

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameBufferTest,
    ::testing::Values(
        FrameCase{"same proportions", 1920, 1080, 1, kT, 0, 0, 1280, 720, 1920, 1080},
        FrameCase{"4:3 receiver grows the height", 1920, 1080, 1, kT, 0, 0, 1024, 768, 1920, 1440},
        FrameCase{"indeterminate keeps proportions too", 1920, 1080, 1, kI, 0, 0, 1024, 768, 1920, 1440},
        FrameCase{"aspect false takes the capture", 1920, 1080, 1, kF, 0, 0, 1024, 768, 1920, 1080},
        FrameCase{"taller receiver grows the width", 1000, 1000, 1, kT, 0, 0, 1280, 720, 1777, 1000},
        FrameCase{"fits: the receiver's image", 800, 600, 1, kT, 0, 0, 1280, 720, 1280, 720},
        FrameCase{"fits with enlarge 8, in capture units", 100, 50, 8, kT, 0, 0, 1280, 720, 160, 90},
        FrameCase{"enlarge 8 of a big capture", 1920, 1080, 8, kT, 0, 0, 1280, 720, 1920, 1080},
        FrameCase{"offsets force the plain size", 1920, 1080, 1, kT, 10, 20, 1024, 768, 1940, 1120},
        FrameCase{"zero capture width", 0, 1080, 1, kT, 0, 0, 1280, 720, 0, 0},
        FrameCase{"zero enlarge factor", 1920, 1080, 0, kT, 0, 0, 1280, 720, 0, 0},
        FrameCase{"negative enlarge factor", 1920, 1080, -2, kT, 0, 0, 1280, 720, 0, 0},
        FrameCase{"zero receiver image width", 1920, 1080, 1, kT, 0, 0, 0, 720, 0, 0},
        FrameCase{"zero receiver image height", 1920, 1080, 1, kT, 0, 0, 1280, 0, 0, 0},
        FrameCase{"negative offset", 1920, 1080, 1, kT, -1, 0, 1280, 720, 0, 0},
        FrameCase{"absurd capture", 1 << 30, 1080, 1, kT, 0, 0, 1280, 720, 0, 0},
        FrameCase{"frame beyond the request's 16 bits", 70000, 1080, 1, kF, 0, 0, 1280, 720, 0, 0},
        FrameCase{"proportions push the height past 16 bits", 60000, 60000, 1, kT, 0, 0, 1280, 720, 0, 0}),
    [](const ::testing::TestParamInfo<FrameCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

TEST(SplitTest, AnythingButAQuarterIsTheWholeScreen) {
  EXPECT_EQ(HixClient::NormalizeSplit(0), 0x80);
  EXPECT_EQ(HixClient::NormalizeSplit(9), 0x80);
  EXPECT_EQ(HixClient::NormalizeSplit(5), 0x80);
  EXPECT_EQ(HixClient::NormalizeSplit(0x80), 0x80);
  EXPECT_EQ(HixClient::NormalizeSplit(0xFF), 0x80);
  for (uint8_t q = 1; q <= 4; ++q) EXPECT_EQ(HixClient::NormalizeSplit(q), q);
}

TEST(FormatTest, CodingFromTheReceiversFormats) {
  struct C {
    bool jpeg, raw, encoder;
    uint8_t split;
    int coding;
    int expected;
  } cases[] = {
      {true, false, false, 0x80, 0, 0},   // JPEG only, no encoder: refused
      {true, false, true, 0x80, 0, 4},
      {true, false, true, 1, 0, 4},       // no raw to fall back to for a quarter
      {true, true, true, 0x80, 0, 4},     // whole screen: JPEG when the encoder loads
      {true, true, true, 2, 0, 2},        // quarter: raw
      {true, true, true, 0x80, 2, 2},     // coding setting 2 asks for raw
      {true, true, false, 0x80, 0, 2},    // no encoder: raw
      {false, true, true, 0x80, 0, 2},
      {false, false, true, 0x80, 0, 2},   // nothing listed: raw
  };
  for (const C& c : cases) {
    EXPECT_EQ(HixClient::ChooseImageFormat(c.jpeg, c.raw, c.encoder, c.split, c.coding), c.expected)
        << c.jpeg << c.raw << c.encoder << " split " << int(c.split) << " coding " << c.coding;
  }
}

TEST(StatusTest, Mapping) {
  struct C {
    bool connected;
    int play;
    bool video;
    int image;
    int expected;
  } cases[] = {
      {false, 1, false, 1, 200},  {true, 0, false, 200, 0}, {true, 1, false, 200, 1}, {true, 1, false, 0, 1},
      {true, 0, false, 2, 2},     {true, 1, false, 2, 2},   {true, 3, true, 1, 5},    {true, 3, false, 1, 3},
      {true, 4, true, 1, 4},      {true, 2, false, 200, 2},
  };
  for (const C& c : cases) {
    EXPECT_EQ(HixClient::StatusFrom(c.connected, c.play, c.video, c.image), c.expected)
        << c.connected << " " << c.play << " " << c.video << " " << c.image;
  }
}

// Exposes what the setters stored.
class Probe : public HixClient {
 public:
  int OverscanX() const { return m_overscanX; }
  int OverscanY() const { return m_overscanY; }
  int PreBuf() const { return m_preBufTime; }
  int Aspect() const { return m_aspectRatio; }
  float EnlargeFloat() const { return m_enlargeFloat; }
  int Rotation() const { return m_rotation; }
  bool Demand() const { return m_demandScaler; }
};

TEST(SetterTest, BoundsAndDefaults) {
  Probe p;
  EXPECT_EQ(p.Aspect(), HixClient::kAspectIndeterminate);
  EXPECT_EQ(p.GetStatus(), 200) << "no connection";
  EXPECT_EQ(p.GetDeviceBitCount(), 16) << "before the first login";
  EXPECT_EQ(p.GetSplitMode(), 0x80);
  EXPECT_FALSE(p.IsBusy());

  p.SetDeOverscanOffset(-5, 7);
  EXPECT_EQ(p.OverscanX(), 0);
  EXPECT_EQ(p.OverscanY(), 7);
  p.SetPreBufTime(70000);
  EXPECT_EQ(p.PreBuf(), 70000 & 0xFFFF) << "stored as u16";
  p.SetEnlargeFactor(8);
  EXPECT_FLOAT_EQ(p.EnlargeFloat(), 8.0f);

  // SetAllOptions ends with SetRotation and returns its result.
  EXPECT_EQ(p.SetAllOptions(0, false, 1, 1, 1, false, 0, 0, true, 250, 30, 80, 0, 0, -3, -4, 500, 1.0, true, 2), 0);
  EXPECT_EQ(p.Rotation(), 2);
  EXPECT_EQ(p.OverscanX(), 0);
  EXPECT_EQ(p.OverscanY(), 0);
  EXPECT_EQ(p.PreBuf(), 500);
  EXPECT_EQ(p.Aspect(), 1);
  EXPECT_TRUE(p.Demand());
}

TEST(SetterTest, StartWithoutConnectionIsRefused) {
  HixClient c;
  EXPECT_EQ(c.StartPlayImage(0x80), HIXERR_DISCONNECTED);
  EXPECT_EQ(c.PausePlayImage(), HIXERR_DISCONNECTED);
  EXPECT_EQ(c.RefreshScreenImage(), HIXERR_DISCONNECTED);
  EXPECT_EQ(c.HideScreen(), HIXERR_DISCONNECTED);
  EXPECT_EQ(c.StopPlayImage(), 0) << "nothing to stop";
  EXPECT_EQ(c.PlayImageFile(L"/nonexistent/picture.jpg", 0x80), HIXERR_FILE_MISSING);
  EXPECT_NE(c.GetErrorString().find(L"/nonexistent/picture.jpg"), std::wstring::npos);
}

TEST(DefaultLoginCodeTest, OneSettingWithItsDefault) {
  const std::string before = HixClient::GetDefaultLoginCode();
  EXPECT_EQ(before, HixClient::kDefaultLoginCodeDefault);
  EXPECT_EQ(before.size(), 4u);
  for (const char* bad : {"", "123", "12345", "12a4", " 123", "-123"}) {
    EXPECT_FALSE(HixClient::SetDefaultLoginCode(bad)) << bad;
    EXPECT_EQ(HixClient::GetDefaultLoginCode(), before) << bad;
  }
  EXPECT_TRUE(HixClient::SetDefaultLoginCode("4711"));
  EXPECT_EQ(HixClient::GetDefaultLoginCode(), "4711");
  EXPECT_TRUE(HixClient::IsDefaultLoginCode("4711"));
  EXPECT_FALSE(HixClient::IsDefaultLoginCode(before));
  EXPECT_TRUE(HixClient::SetDefaultLoginCode(before));
}

TEST(LogTest, UnopenablePathIsReported) {
  HixClient c;
  EXPECT_EQ(c.SetLog("/nonexistent-dir/x/hix.log", LOG_DEBUG, false), HIXERR_CREATE_LOG);
  EXPECT_NE(c.GetErrorString().find(L"/nonexistent-dir/x/hix.log"), std::wstring::npos);
}

TEST(LogTest, BannersOpenAndCloseTheConnectionLog) {
  char name[] = "/tmp/hix-facade-log-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    HixClient c;
    ASSERT_EQ(c.SetLog(name, LOG_DEBUG, false), 0);
    c.SetJpegQuality(77);
  }
  std::ifstream in(name);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(name);
  const size_t begin = text.find("======== Begin HixClient Log ========");
  const size_t setter = text.find("SetJpegQuality 77");
  const size_t end = text.find("======== End HixClient Log ========");
  ASSERT_NE(begin, std::string::npos) << text;
  EXPECT_NE(text.find("Hix Client SDK Version: 110715"), std::string::npos) << text;
  ASSERT_NE(setter, std::string::npos) << text;
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_LT(begin, setter);
  EXPECT_LT(setter, end);
}

// The display preparation on a scripted display: nothing here touches a real one.
class ClientDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::grabo::ResetDisplayState();
    backend.current = {1280, 720, 24};
    backend.modes = {{1280, 720, 24}, {1024, 768, 24}, {1920, 1080, 24}};
    previous = plat::grabo::SetDisplayBackend(owned);
  }
  void TearDown() override {
    plat::grabo::SetDisplayBackend(previous);
    plat::grabo::ResetDisplayState();
  }
  std::shared_ptr<plat::grabo::ScriptedDisplayBackend> owned = std::make_shared<plat::grabo::ScriptedDisplayBackend>();
  plat::grabo::ScriptedDisplayBackend& backend = *owned;
  std::shared_ptr<plat::grabo::DisplayBackend> previous;
  HixClient c;
};

TEST_F(ClientDisplayTest, SameSizeChangesNothing) {
  EXPECT_EQ(c.SetClientDisplay(1280, 720, false, false, false), 0);
  EXPECT_TRUE(backend.applied.empty());
}

TEST_F(ClientDisplayTest, OtherSizeSwitchesTheDisplay) {
  EXPECT_EQ(c.SetClientDisplay(1024, 768, false, false, false), 0);
  ASSERT_EQ(backend.applied.size(), 1u);
  EXPECT_EQ(backend.applied[0].width, 1024);
  EXPECT_EQ(backend.applied[0].height, 768);
  EXPECT_EQ(GetAccel(), 0);
}

TEST_F(ClientDisplayTest, SwitchOffTurnsAccelerationOffEvenAtTheSameSize) {
  SetAccel(0);
  EXPECT_EQ(c.SetClientDisplay(1280, 720, true, false, false), 0);
  EXPECT_EQ(GetAccel(), 5);
}

TEST_F(ClientDisplayTest, FailuresNameTheSize) {
  backend.failApply = true;
  EXPECT_EQ(c.SetClientDisplay(1024, 768, false, false, false), HIXERR_DISPLAY_SETTING);
  EXPECT_NE(c.GetErrorString().find(L"1024x768"), std::wstring::npos);
  EXPECT_EQ(c.SetClientDisplay(1920, 1080, false, false, true), HIXERR_DISPLAY_SETTING);
  EXPECT_NE(c.GetErrorString().find(L"1920x1080 -1"), std::wstring::npos) << "with the extended call's result";
}

}  // namespace
