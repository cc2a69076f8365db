#include "MediaFileProbe.h"

#include <dlfcn.h>
#include <link.h>
#include <locale.h>
#include <stdlib.h>

#include <cwctype>
#include <mutex>

#include "SenderSettings.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Module.h"

namespace sender {

const char* const kMediaInfoLibraryName = "libmediainfo.so.0";
const wchar_t* const kMediaInfoMissingText = L"Unable to load MediaInfo.dll";
const wchar_t* const kMediaFileFilter =
    L"Media files (all types)|*.mpg;*.mpeg;*.avi;*.vob;*.dat;*.mp3;*.wav;*.wmv;*.wma;*.mov;*.mp4|"
    L"All Files (*.*)|*.*";

namespace {

// 26 entries, "AVC1" twice, as the receiver's firmware lists them.
const wchar_t* const kVideoCodecs[] = {
    L"BLZ0", L"DIV3", L"DIV4", L"DIV5", L"DIVX", L"DX50", L"MPEG", L"MP2V", L"MPEG-1V",
    L"MPEG-2V", L"MPG1", L"MPG2", L"MPG3", L"MPGI", L"V_MPEG1", L"V_MPEG2", L"XVID", L"XVIX",
    L"WMV3", L"WMVA", L"WMVP", L"MP43", L"AVC1", L"DAVC", L"V_MPEG4/ISO/AVC", L"AVC1",
};
static_assert(sizeof kVideoCodecs / sizeof kVideoCodecs[0] == 26, "video codec table");

const wchar_t* const kAudioCodecs[] = {
    L"AAC", L"AAC LC", L"AAC LC-SBR", L"AAC LC-SBR-PS", L"AAC LTP", L"AAC MAIN", L"AAC SSR", L"AAC+",
    L"AAC-HE", L"AAC-LC", L"AC3", L"MPEG-1 AUDIO", L"MPEG-1 AUDIO LAYER 1", L"MPEG-1 AUDIO LAYER 2",
    L"MPEG-1 AUDIO LAYER 3", L"MPEG-2 AUDIO", L"MPEG-2 AUDIO LAYER 1", L"MPEG-2 AUDIO LAYER 2",
    L"MPEG-2 AUDIO LAYER 3", L"MPEG1/2 L1", L"MPEG-1/2 L1", L"MPEG1/2 L2", L"MPEG-1/2 L2", L"MPEG1/2 L3",
    L"WMA1", L"WMA2", L"WMA3", L"MPEG-1A", L"MPEG-1A L1", L"PCM",
};
static_assert(sizeof kAudioCodecs / sizeof kAudioCodecs[0] == 30, "audio codec table");

constexpr const wchar_t* kCodecListSeparator = L" / ";
constexpr const wchar_t* kMpeg2ProgramStream = L"MPEG-2PS";

// MediaInfo's C interface (its wide-character build).
using NewFn = void* (*)();
using OpenFn = size_t (*)(void*, const wchar_t*);
using GetFn = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);
using CloseFn = void (*)(void*);
using DeleteFn = void (*)(void*);
constexpr int kInfoName = 0;
constexpr int kInfoText = 1;

struct Library {
  void* module = nullptr;
  NewFn create = nullptr;
  OpenFn open = nullptr;
  GetFn get = nullptr;
  CloseFn close = nullptr;
  DeleteFn destroy = nullptr;
};

std::mutex g_libraryLock;
Library g_library;
std::string g_libraryName = kMediaInfoLibraryName;

std::string RealFolder(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  free(real);
  return out;
}

// dlopen by the bare name searches the system's library path; a library that
// turns out to come from the program's or the current folder is refused.
void* OpenSystemLibrary(const std::string& name) {
  void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    dlclose(module);
    return nullptr;
  }
  std::string path = RealFolder(map->l_name);
  std::string folder = path.substr(0, path.rfind('/'));
  if (folder == RealFolder(plat::win::ProgramFolder()) || folder == RealFolder(plat::win::GetCurrentFolder())) {
    dlclose(module);
    return nullptr;
  }
  return module;
}

bool EnsureLibrary() {
  std::lock_guard<std::mutex> guard(g_libraryLock);
  if (g_library.module != nullptr) return true;
  void* module = OpenSystemLibrary(g_libraryName);
  if (module == nullptr) return false;
  Library lib;
  lib.module = module;
  lib.create = reinterpret_cast<NewFn>(dlsym(module, "MediaInfo_New"));
  lib.open = reinterpret_cast<OpenFn>(dlsym(module, "MediaInfo_Open"));
  lib.get = reinterpret_cast<GetFn>(dlsym(module, "MediaInfo_Get"));
  lib.close = reinterpret_cast<CloseFn>(dlsym(module, "MediaInfo_Close"));
  lib.destroy = reinterpret_cast<DeleteFn>(dlsym(module, "MediaInfo_Delete"));
  if (lib.create == nullptr || lib.open == nullptr || lib.get == nullptr || lib.close == nullptr ||
      lib.destroy == nullptr) {
    dlclose(module);
    return false;
  }
  g_library = lib;
  return true;
}

Library CurrentLibrary() {
  std::lock_guard<std::mutex> guard(g_libraryLock);
  return g_library;
}

// MediaInfo turns the wide path into the locale's multibyte text to open it:
// for the call, this thread speaks UTF-8, whatever the process's locale is.
class Utf8Locale {
 public:
  Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
  }
  ~Utf8Locale() {
    if (locale_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(locale_);
  }

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) {
    if (c < 0x80) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  }
  return text;
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// "Version 2" -> "2", "Layer 3" -> "3"; empty when the text has another form.
std::wstring NumberAfter(const std::wstring& text, const std::wstring& word) {
  if (text.compare(0, word.size(), word) != 0) return std::wstring();
  return text.substr(word.size());
}

size_t CountOf(const MediaInfoGetter& get, const wchar_t* field) {
  int n = LeadingInt(get(kStreamGeneral, 0, field));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

std::wstring OldAudioName(const MediaInfoGetter& get, size_t i) {
  const std::wstring format = get(kStreamAudio, i, L"Format");
  const std::wstring version = NumberAfter(get(kStreamAudio, i, L"Format_Version"), L"Version ");
  if (format == L"MPEG Audio") {
    const std::wstring layer = NumberAfter(get(kStreamAudio, i, L"Format_Profile"), L"Layer ");
    if (!version.empty() && !layer.empty()) return L"MPEG-" + version + L" Audio layer " + layer;
  } else if (format == L"AC-3") {
    return L"AC3";
  } else if (format == L"WMA") {
    return L"WMA" + version;
  } else if (format == L"AAC") {
    std::wstring features = get(kStreamAudio, i, L"Format_AdditionalFeatures");
    if (features.empty()) return format;
    for (wchar_t& c : features) {
      if (c == L' ') c = L'-';
    }
    return L"AAC " + features;  // "LC", "LC SBR" -> "AAC LC-SBR"
  }
  return format;
}

}  // namespace

std::wstring MapMediaInfoField(const MediaInfoGetter& get, MediaStreamKind kind, const std::wstring& field) {
  if (kind == kStreamVideo && field == L"Codec") {
    std::wstring id = get(kStreamVideo, 0, L"CodecID");
    if (!id.empty()) return id;
    if (get(kStreamVideo, 0, L"Format") == L"MPEG Video") {
      const std::wstring version = get(kStreamVideo, 0, L"Format_Version");
      if (version == L"Version 1") return L"MPEG-1V";
      if (version == L"Version 2") return L"MPEG-2V";
    }
    return std::wstring();
  }
  if (kind == kStreamGeneral && field == L"Audio_Codec_List") {
    std::wstring list;
    const size_t count = CountOf(get, L"AudioCount");
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) list += kCodecListSeparator;
      list += OldAudioName(get, i);
    }
    return list;
  }
  if (kind == kStreamGeneral && field == L"Encryption") {
    std::wstring general = get(kStreamGeneral, 0, L"Encryption");
    if (!general.empty()) return general;
    struct Kind {
      MediaStreamKind kind;
      const wchar_t* count;
    } kinds[] = {{kStreamVideo, L"VideoCount"}, {kStreamAudio, L"AudioCount"}, {kStreamText, L"TextCount"},
                 {kStreamOther, L"OtherCount"}, {kStreamImage, L"ImageCount"}, {kStreamMenu, L"MenuCount"}};
    for (const Kind& k : kinds) {
      const size_t count = CountOf(get, k.count);
      for (size_t i = 0; i < count; ++i) {
        std::wstring value = get(k.kind, i, L"Encryption");
        if (!value.empty()) return value;
      }
    }
    return std::wstring();
  }
  if (kind == kStreamGeneral && field == L"PlayTime") {
    std::wstring value = get(kStreamGeneral, 0, L"PlayTime");
    return value.empty() ? get(kStreamGeneral, 0, L"Duration") : value;
  }
  return get(kind, 0, field);
}

bool MediaInfoAvailable() {
  std::string name;
  {
    std::lock_guard<std::mutex> guard(g_libraryLock);
    name = g_libraryName;
  }
  void* module = OpenSystemLibrary(name);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

void SetMediaInfoLibraryName(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_libraryLock);
  if (g_library.module != nullptr) dlclose(g_library.module);
  g_library = Library();
  g_libraryName = name.empty() ? kMediaInfoLibraryName : name;
}

bool IsSupportedVideoCodec(const std::wstring& upperCodec) {
  for (const wchar_t* c : kVideoCodecs) {
    if (upperCodec == c) return true;
  }
  return false;
}

bool IsSupportedAudioCodec(const std::wstring& upperCodec) {
  for (const wchar_t* c : kAudioCodecs) {
    if (upperCodec == c) return true;
  }
  return false;
}

struct MediaFileProbe::Handle {
  Library lib;
  void* handle = nullptr;
};

MediaFileProbe::MediaFileProbe() {
  if (!EnsureLibrary()) return;
  Library lib = CurrentLibrary();
  void* handle = lib.create();
  if (handle == nullptr) return;
  m_pHandle = std::make_unique<Handle>();
  m_pHandle->lib = lib;
  m_pHandle->handle = handle;
}

MediaFileProbe::~MediaFileProbe() { Close(); }

void DeleteMediaFileProbe(MediaFileProbe* probe) { delete probe; }

void MediaFileProbe::Close() {
  if (!m_pHandle) return;
  m_pHandle->lib.close(m_pHandle->handle);
  m_pHandle->lib.destroy(m_pHandle->handle);
  m_pHandle.reset();
}

std::wstring MediaFileProbe::Get(MediaStreamKind kind, const std::wstring& field) {
  if (!m_pHandle) return kMediaInfoMissingText;
  Handle* h = m_pHandle.get();
  MediaInfoGetter raw = [h](MediaStreamKind k, size_t number, const std::wstring& name) {
    const wchar_t* value = h->lib.get(h->handle, k, number, name.c_str(), kInfoText, kInfoName);
    return value != nullptr ? std::wstring(value) : std::wstring();
  };
  return MapMediaInfoField(raw, kind, field);
}

int MediaFileProbe::Describe(const std::wstring& path) {
  if (!MediaInfoAvailable()) return 0;
  m_strDescription.clear();
  m_strVideoFormat.clear();
  m_strAudioCodecs.clear();
  m_strEncryption.clear();
  const std::wstring name = FileNameOf(path);
  size_t opened = 0;
  if (m_pHandle) {
    Utf8Locale utf8;
    opened = m_pHandle->lib.open(m_pHandle->handle, path.c_str());
  }
  if (opened != 1) {
    m_strDescription = L"\nCannot open this file!" + name;
    return 0;
  }
  m_strDescription = L"File name: " + name;
  m_strVideoFormat = Get(kStreamVideo, L"Codec");
  if (m_strVideoFormat.empty()) m_strVideoFormat = Get(kStreamGeneral, L"Format");
  m_strDescription += L"\nVideo format: " + m_strVideoFormat;
  m_strAudioCodecs = Get(kStreamGeneral, L"Audio_Codec_List");
  m_strDescription += L"\nAudio format: " + m_strAudioCodecs;
  m_strEncryption = Get(kStreamGeneral, L"Encryption");
  if (!m_strEncryption.empty()) m_strDescription += L"\n( Encryption )";
  return 1;
}

bool MediaFileProbe::IsEncrypted() {
  m_strEncryption = Get(kStreamGeneral, L"Encryption");
  return !m_strEncryption.empty();
}

bool MediaFileProbe::IsVideoCodecSupported() {
  const std::wstring codec = Upper(Get(kStreamVideo, L"Codec"));
  if (codec.empty()) return Upper(Get(kStreamGeneral, L"Format")) == kMpeg2ProgramStream;
  return IsSupportedVideoCodec(codec);
}

bool MediaFileProbe::AreAudioCodecsSupported() {
  const std::wstring list = Upper(Get(kStreamGeneral, L"Audio_Codec_List"));
  if (list.empty()) return true;
  const std::wstring sep = kCodecListSeparator;
  size_t start = 0;
  while (true) {
    size_t end = list.find(sep, start);
    if (!IsSupportedAudioCodec(list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start))) {
      return false;
    }
    if (end == std::wstring::npos) return true;
    start = end + sep.size();
  }
}

int MediaFileProbe::GetPlayTime() { return LeadingInt(Get(kStreamGeneral, L"PlayTime")); }

MediaFileChoice CheckMediaFile(const std::wstring& path, bool receiversPlayFbf40) {
  MediaFileChoice choice;
  const std::wstring name = FileNameOf(path);
  std::wstring ext = name.size() >= 3 ? name.substr(name.size() - 3) : name;
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));

  const bool container = ext == L"m4t" || ext == L"mov" || ext == L"mp4";
  const bool audio = ext == L"mp3" || ext == L"wma" || ext == L"wav";
  if (container || audio) {
    choice.audioOnly = audio;
    choice.playTimeSeconds = 0;
    MediaFileProbe probe;
    probe.Describe(path);
    const bool codecs = probe.AreAudioCodecsSupported();
    const bool encrypted = probe.IsEncrypted();
    probe.Close();
    choice.accepted = codecs && !encrypted && receiversPlayFbf40;
    return choice;
  }
  if (!MediaInfoAvailable()) {
    choice.accepted = true;  // nothing to check with
    return choice;
  }
  MediaFileProbe probe;
  probe.Describe(path);
  const bool video = probe.IsVideoCodecSupported();
  const bool codecs = probe.AreAudioCodecsSupported();
  const bool encrypted = probe.IsEncrypted();
  choice.accepted = video && codecs && !encrypted;
  if (choice.accepted) choice.playTimeSeconds = probe.GetPlayTime() / 1000;
  probe.Close();
  return choice;
}

}  // namespace sender
