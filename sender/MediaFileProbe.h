#pragma once
// Checks a local media file before the sender offers it to the receiver:
// whether MediaInfo opens it, whether it is encrypted, whether its video codec
// and every audio codec are ones the receiver plays, and how long it runs.
//
// MediaInfo is loaded at run time by its system name (kMediaInfoLibraryName),
// from the system's library path only: a copy in the program folder or the
// current folder is never taken. Without it every field reads as
// kMediaInfoMissingText. The fields the checks compare are MediaInfo's older
// ones; MapMediaInfoField makes them from what this MediaInfo reports. One
// thread uses a probe at a time.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sender {

// libmediainfo's name on this system.
extern const char* const kMediaInfoLibraryName;  // "libmediainfo.so.0"
extern const wchar_t* const kMediaInfoMissingText;  // "Unable to load MediaInfo.dll"

// MediaInfo's stream kinds.
enum MediaStreamKind : int { kStreamGeneral = 0, kStreamVideo = 1, kStreamAudio = 2, kStreamText = 3,
                             kStreamOther = 4, kStreamImage = 5, kStreamMenu = 6 };

// One MediaInfo_Get as the library answers it: kind, stream number, field name.
using MediaInfoGetter = std::function<std::wstring(MediaStreamKind, size_t, const std::wstring&)>;

// The value of an older MediaInfo field (stream 0) made from this MediaInfo's fields:
// - video "Codec": the video "CodecID", else "MPEG-1V" or "MPEG-2V" for MPEG video by its "Format_Version";
// - general "Audio_Codec_List": each audio stream's older name ("MPEG-1 Audio layer 3",
//   "AC3", "WMA2", "AAC LC", else its "Format"), joined by " / ";
// - general "Encryption": the first stream's "Encryption" that is set (any kind);
// - general "PlayTime": "PlayTime", else "Duration";
// every other field as MediaInfo reports it.
std::wstring MapMediaInfoField(const MediaInfoGetter& get, MediaStreamKind kind, const std::wstring& field);

// Whether the library can be loaded at all (loaded and released again).
bool MediaInfoAvailable();
// Tests: another library name (a missing one makes MediaInfo unavailable);
// empty goes back to kMediaInfoLibraryName. Unloads the library.
void SetMediaInfoLibraryName(const std::string& name);

class MediaFileProbe {
 public:
  MediaFileProbe();
  ~MediaFileProbe();
  MediaFileProbe(const MediaFileProbe&) = delete;
  MediaFileProbe& operator=(const MediaFileProbe&) = delete;

  // 1 when the file was opened and described, else 0.
  int Describe(const std::wstring& path);
  bool IsEncrypted();
  bool IsVideoCodecSupported();
  bool AreAudioCodecsSupported();
  // The play time in milliseconds, 0 when absent.
  int GetPlayTime();
  void Close();

  const std::wstring& Description() const { return m_strDescription; }
  const std::wstring& VideoFormat() const { return m_strVideoFormat; }
  const std::wstring& AudioCodecs() const { return m_strAudioCodecs; }
  const std::wstring& Encryption() const { return m_strEncryption; }

 private:
  struct Handle;
  std::wstring Get(MediaStreamKind kind, const std::wstring& field);

  std::unique_ptr<Handle> m_pHandle;
  std::wstring m_strDescription;
  std::wstring m_strVideoFormat;
  std::wstring m_strAudioCodecs;
  std::wstring m_strEncryption;
};

// Closes and frees a probe made with new.
void DeleteMediaFileProbe(MediaFileProbe* probe);

// The supported codec tables (upper case).
bool IsSupportedVideoCodec(const std::wstring& upperCodec);
bool IsSupportedAudioCodec(const std::wstring& upperCodec);

// The open-file dialog's filter: "Media files (all types)" with its patterns, then "All Files (*.*)".
extern const wchar_t* const kMediaFileFilter;

// What the main window does with a file the user picked.
struct MediaFileChoice {
  bool accepted = false;
  bool audioOnly = false;
  std::optional<int> playTimeSeconds;  // set when the check sets it
};
// The checks by file type for a picked file (its extension is the name's last
// three characters, lower-cased). receiversPlayFbf40: every receiver chosen
// for the playback reports SupportFbf40. The caller shows the refusal.
MediaFileChoice CheckMediaFile(const std::wstring& path, bool receiversPlayFbf40);

}  // namespace sender
