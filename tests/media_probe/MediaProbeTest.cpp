// The media-file probe over files that ffmpeg makes for the test, read by the
// system's real MediaInfo; the field mapping by a table of MediaInfo answers.
#include <gtest/gtest.h>

#include <map>

#include "../media_server/RunProgram.h"
#include "MediaFileProbe.h"
#include "TempDir.h"
#include "platform/win/Text.h"

using sender::CheckMediaFile;
using sender::MediaFileProbe;

namespace {

int Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"});
  return testutil::Run(args, "/dev/null").exitCode;
}

const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5"};
const std::vector<std::string> kSound = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class MediaProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new hixtest::TempDir("hix-media-probe");
    const std::vector<std::string> one = {"-t", "1"};
    struct Make {
      const char* name;
      std::vector<std::string> args;
    } files[] = {
        {"xvid.avi", Join({kVideo, kSound, one, {"-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame"}})},
        {"dx50.avi", Join({kVideo, kSound, one, {"-c:v", "mpeg4", "-vtag", "DX50", "-c:a", "ac3"}})},
        {"silent.avi", Join({kVideo, one, {"-c:v", "mpeg4", "-vtag", "XVID"}})},
        {"program.mpg", Join({kVideo, kSound, one, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}})},
        {"aac.mp4", Join({kVideo, kSound, one, {"-c:v", "libx264", "-c:a", "aac"}})},
        {"ac3.mp4", Join({kVideo, kSound, one, {"-c:v", "libx264", "-c:a", "ac3"}})},
        {"dts.mp4", Join({kVideo, kSound, one, {"-c:v", "libx264", "-c:a", "dca", "-strict", "-2"}})},
        {"cenc.mp4", Join({kVideo, kSound, one,
                           {"-c:v", "libx264", "-c:a", "aac", "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
                            "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid",
                            "a7e61c373e219033c21091fa607bf3b8"}})},
        {"movie.wmv", Join({kVideo, kSound, one, {"-c:v", "wmv2", "-c:a", "wmav2"}})},
        {"song.mp3", Join({kSound, one, {"-c:a", "libmp3lame"}})},
        {"tone.wav", Join({kSound, one})},
        {"tone.wma", Join({kSound, one, {"-c:a", "wmav2"}})},
        {"vidéo ñ.avi", Join({kVideo, kSound, one, {"-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame"}})},
        {"long.avi", Join({{"-f", "lavfi", "-i", "testsrc=size=32x24:rate=2"}, {"-t", "95.5"},
                           {"-c:v", "mpeg4", "-vtag", "XVID"}})},
    };
    for (Make& f : files) {
      f.args.push_back(dir->path() + "/" + f.name);
      made &= Ffmpeg(f.args) == 0;
    }
    dir->MakeFile("noise.avi", 20000, 7);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the files"; }
  void TearDown() override { sender::SetMediaInfoLibraryName(""); }

  static std::wstring Path(const std::string& name) { return plat::win::ToWide(dir->path() + "/" + name); }

  static hixtest::TempDir* dir;
  static bool made;
};
hixtest::TempDir* MediaProbe::dir = nullptr;
bool MediaProbe::made = true;

}  // namespace

TEST_F(MediaProbe, VerdictsByFileType) {
  struct Row {
    const char* file;
    bool fbf40;
    bool accepted;
    bool audioOnly;
    const char* why;
  } rows[] = {
      {"xvid.avi", true, true, false, "XVID with MPEG-1 Audio layer 3"},
      {"dx50.avi", true, true, false, "DX50 with AC3"},
      {"silent.avi", true, true, false, "no audio stream: an empty list passes"},
      {"program.mpg", true, true, false, "MPEG-2 video with MPEG-1 Audio layer 2"},
      {"aac.mp4", true, true, false, "AAC LC in MP4"},
      {"aac.mp4", false, false, false, "a receiver without the feature refuses MP4"},
      {"ac3.mp4", true, true, false, "AC3 in MP4"},
      {"dts.mp4", true, false, false, "DTS is not played"},
      {"cenc.mp4", true, false, false, "encrypted streams are refused"},
      {"movie.wmv", true, false, false, "WMV2 is not in the video table"},
      {"song.mp3", true, true, true, "MP3 is audio only"},
      {"tone.wav", true, true, true, "PCM"},
      {"tone.wma", true, true, true, "WMA2"},
      {"vidéo ñ.avi", true, true, false, "a name beyond ASCII opens as well"},
      {"noise.avi", true, false, false, "not a media file"},
  };
  for (const Row& r : rows) {
    sender::MediaFileChoice c = CheckMediaFile(Path(r.file), r.fbf40);
    EXPECT_EQ(c.accepted, r.accepted) << r.file << ": " << r.why;
    EXPECT_EQ(c.audioOnly, r.audioOnly) << r.file;
  }
}

TEST_F(MediaProbe, DescribesWhatItFound) {
  MediaFileProbe probe;
  ASSERT_EQ(probe.Describe(Path("dx50.avi")), 1);
  EXPECT_EQ(probe.Description(), L"File name: dx50.avi\nVideo format: DX50\nAudio format: AC3");
  ASSERT_EQ(probe.Describe(Path("cenc.mp4")), 1);
  EXPECT_EQ(probe.Description().substr(probe.Description().size() - 15), L"\n( Encryption )");
  EXPECT_TRUE(probe.IsEncrypted());
  EXPECT_EQ(probe.Describe(Path("gone.avi")), 0);
  EXPECT_EQ(probe.Description(), L"\nCannot open this file!gone.avi");
  EXPECT_FALSE(probe.IsVideoCodecSupported());
  // MediaInfo takes any bytes for a file, but finds nothing in them.
  EXPECT_EQ(probe.Describe(Path("noise.avi")), 1);
  EXPECT_EQ(probe.Description(), L"File name: noise.avi\nVideo format: \nAudio format: ");
}

TEST_F(MediaProbe, PlayTimeIsWholeSeconds) {
  MediaFileProbe probe;
  ASSERT_EQ(probe.Describe(Path("long.avi")), 1);
  EXPECT_EQ(probe.GetPlayTime(), 95500);
  sender::MediaFileChoice c = CheckMediaFile(Path("long.avi"), true);
  ASSERT_TRUE(c.accepted);
  ASSERT_TRUE(c.playTimeSeconds.has_value());
  EXPECT_EQ(*c.playTimeSeconds, 95);
  EXPECT_EQ(CheckMediaFile(Path("aac.mp4"), true).playTimeSeconds, 0) << "MP4 sets no play time";
}

TEST_F(MediaProbe, WithoutTheLibraryProbesRefuseButOtherTypesPass) {
  sender::SetMediaInfoLibraryName("libmediainfo-not-here.so.0");
  EXPECT_FALSE(sender::MediaInfoAvailable());
  MediaFileProbe probe;
  EXPECT_EQ(probe.Describe(Path("xvid.avi")), 0);
  EXPECT_FALSE(probe.IsVideoCodecSupported());
  EXPECT_FALSE(probe.AreAudioCodecsSupported());
  EXPECT_TRUE(probe.IsEncrypted());
  EXPECT_EQ(probe.Encryption(), L"Unable to load MediaInfo.dll");
  EXPECT_EQ(probe.GetPlayTime(), 0);
  EXPECT_FALSE(CheckMediaFile(Path("aac.mp4"), true).accepted);
  EXPECT_FALSE(CheckMediaFile(Path("song.mp3"), true).accepted);
  EXPECT_TRUE(CheckMediaFile(Path("movie.wmv"), true).accepted) << "other types are not checked";
  EXPECT_TRUE(CheckMediaFile(Path("noise.avi"), true).accepted);
}

TEST(MediaInfoFields, OlderFieldsAreMadeFromTodaysOnes) {
  using Key = std::tuple<int, size_t, std::wstring>;
  struct Row {
    std::map<Key, std::wstring> answers;
    sender::MediaStreamKind kind;
    const wchar_t* field;
    const wchar_t* expected;
    const char* why;
  } rows[] = {
      {{{Key{1, 0, L"CodecID"}, L"xvid"}}, sender::kStreamVideo, L"Codec", L"xvid", "the codec id, case kept"},
      {{{Key{1, 0, L"Format"}, L"MPEG Video"}, {Key{1, 0, L"Format_Version"}, L"Version 1"}},
       sender::kStreamVideo, L"Codec", L"MPEG-1V", "MPEG-1 video has no codec id"},
      {{{Key{1, 0, L"Format"}, L"AVC"}}, sender::kStreamVideo, L"Codec", L"", "nothing to go by"},
      {{{Key{0, 0, L"AudioCount"}, L"2"},
        {Key{2, 0, L"Format"}, L"AAC"},
        {Key{2, 0, L"Format_AdditionalFeatures"}, L"LC SBR"},
        {Key{2, 1, L"Format"}, L"AC-3"}},
       sender::kStreamGeneral, L"Audio_Codec_List", L"AAC LC-SBR / AC3", "each stream, joined"},
      {{{Key{0, 0, L"AudioCount"}, L"3"},
        {Key{2, 0, L"Format"}, L"MPEG Audio"},
        {Key{2, 0, L"Format_Version"}, L"Version 2"},
        {Key{2, 0, L"Format_Profile"}, L"Layer 3"},
        {Key{2, 1, L"Format"}, L"WMA"},
        {Key{2, 1, L"Format_Version"}, L"Version 2"},
        {Key{2, 2, L"Format"}, L"DTS"}},
       sender::kStreamGeneral, L"Audio_Codec_List", L"MPEG-2 Audio layer 3 / WMA2 / DTS", "older names, else the format"},
      {{{Key{0, 0, L"AudioCount"}, L"0"}}, sender::kStreamGeneral, L"Audio_Codec_List", L"", "no audio"},
      {{{Key{0, 0, L"VideoCount"}, L"1"}, {Key{0, 0, L"AudioCount"}, L"2"}, {Key{2, 1, L"Encryption"}, L"Encrypted"}},
       sender::kStreamGeneral, L"Encryption", L"Encrypted", "any stream's encryption"},
      {{{Key{0, 0, L"Duration"}, L"95500.000"}}, sender::kStreamGeneral, L"PlayTime", L"95500.000",
       "the duration when there is no play time"},
      {{{Key{0, 0, L"Format"}, L"MPEG-PS"}}, sender::kStreamGeneral, L"Format", L"MPEG-PS", "other fields as they are"},
  };
  for (const Row& r : rows) {
    sender::MediaInfoGetter get = [&](sender::MediaStreamKind kind, size_t n, const std::wstring& name) {
      auto it = r.answers.find(Key{kind, n, name});
      return it == r.answers.end() ? std::wstring() : it->second;
    };
    EXPECT_EQ(sender::MapMediaInfoField(get, r.kind, r.field), r.expected) << r.why;
  }
  EXPECT_TRUE(sender::IsSupportedAudioCodec(L"AAC LC-SBR-PS"));
  EXPECT_FALSE(sender::IsSupportedVideoCodec(L"H264"));
}
