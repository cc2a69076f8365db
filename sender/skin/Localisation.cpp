#include "Localisation.h"

#include <atomic>
#include <clocale>
#include <dlfcn.h>
#include <link.h>
#include <mutex>

#include "StringTable.h"
#include "platform/win/Text.h"

namespace sender {

namespace {

using GettextFn = char* (*)(const char*);
using TextdomainFn = char* (*)(const char*);
using BindtextdomainFn = char* (*)(const char*, const char*);
using BindCodesetFn = char* (*)(const char*, const char*);

std::mutex g_bindLock;
void* g_library = nullptr;
std::atomic<GettextFn> g_gettext{nullptr};

// A function of the loaded library itself, as GetProcAddress finds it: dlsym
// would also find the name in the libraries that this one depends on.
template <typename Fn>
Fn BindByName(void* library, const char* name) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return nullptr;
  link_map* own = nullptr;
  link_map* holder = nullptr;
  Dl_info info;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 ||
      ::dladdr1(symbol, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 || own != holder) {
    return nullptr;
  }
  return reinterpret_cast<Fn>(symbol);
}

std::string Translate(const std::string& msgid) {
  GettextFn fn = g_gettext.load();
  // An empty message id would fetch the catalogue's header.
  if (fn == nullptr || msgid.empty()) return msgid;
  const char* result = fn(msgid.c_str());
  return result != nullptr ? std::string(result) : msgid;
}

}  // namespace

bool LoadGettextLibrary(const char* name) {
  std::lock_guard<std::mutex> guard(g_bindLock);
  if (g_library != nullptr) return true;
  g_library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  return g_library != nullptr;
}

int BindGettext(const std::string& baseFolder) {
  std::lock_guard<std::mutex> guard(g_bindLock);
  if (g_library == nullptr) return 0;
  auto gettextFn = BindByName<GettextFn>(g_library, "gettext");
  if (gettextFn == nullptr) return 0;
  g_gettext.store(gettextFn);
  auto textdomainFn = BindByName<TextdomainFn>(g_library, "textdomain");
  auto bindFn = BindByName<BindtextdomainFn>(g_library, "bindtextdomain");
  if (textdomainFn == nullptr || bindFn == nullptr) return 0;
  auto codesetFn = BindByName<BindCodesetFn>(g_library, "bind_textdomain_codeset");

  const std::string folder = CatalogueFolder(baseFolder);
  bindFn(kTextDomain, folder.c_str());
  textdomainFn(kTextDomain);
  if (codesetFn != nullptr) codesetFn(kTextDomain, kTextCodeset);
  // gettext picks the language from the user's locale; a locale that is not
  // installed leaves "C", and so the English texts.
  std::setlocale(LC_MESSAGES, "");
  return 1;
}

void UnbindGettext() {
  std::lock_guard<std::mutex> guard(g_bindLock);
  g_gettext.store(nullptr);
  if (g_library != nullptr) ::dlclose(g_library);
  g_library = nullptr;
}

bool IsGettextBound() { return g_gettext.load() != nullptr; }

std::string CatalogueFolder(const std::string& baseFolder) {
  if (baseFolder.empty()) return "Language/locale";
  return baseFolder.back() == '/' ? baseFolder + "Language/locale" : baseFolder + "/Language/locale";
}

std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::wstring TranslateResourceString(uint32_t id) {
  const char* entry = LoadTableString(id);
  if (entry == nullptr) return std::wstring();
  return Utf8ToWide(Translate(CutUtf8(entry, kResourceStringBytes)));
}

std::wstring TranslateText(const std::wstring& literal) {
  if (!IsGettextBound()) return literal;
  const std::string ansi = WideToAnsi(literal);
  if (ansi.empty()) return literal;
  return Utf8ToWide(Translate(ansi));
}

std::wstring Utf8ToWide(const std::string& text) { return plat::win::ToWide(text); }

std::string WideToAnsi(const std::wstring& text) {
  std::wstring held = text;
  for (wchar_t& c : held) {
    auto code = static_cast<uint32_t>(c);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) c = L'?';
  }
  return plat::win::ToNarrow(held);
}

}  // namespace sender
