#include "platform/win/Gettext.h"

#include <clocale>
#include <dlfcn.h>
#include <link.h>

namespace plat::win {

namespace {

using TextdomainFn = char* (*)(const char*);
using BindtextdomainFn = char* (*)(const char*, const char*);
using BindCodesetFn = char* (*)(const char*, const char*);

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

}  // namespace

std::string CatalogueFolder(const std::string& baseFolder) {
  if (baseFolder.empty()) return "Language/locale";
  return baseFolder.back() == '/' ? baseFolder + "Language/locale" : baseFolder + "/Language/locale";
}

GettextLibrary::~GettextLibrary() { Unload(); }

bool GettextLibrary::Load(const char* name) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_library != nullptr) return true;
  m_library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  return m_library != nullptr;
}

int GettextLibrary::Bind(const char* domain, const std::string& catalogueFolder, const char* codeset) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_library == nullptr) return 0;
  auto gettextFn = BindByName<GettextFn>(m_library, "gettext");
  if (gettextFn == nullptr) return 0;
  m_gettext.store(gettextFn);
  auto textdomainFn = BindByName<TextdomainFn>(m_library, "textdomain");
  auto bindFn = BindByName<BindtextdomainFn>(m_library, "bindtextdomain");
  if (textdomainFn == nullptr || bindFn == nullptr) return 0;
  auto codesetFn = codeset != nullptr ? BindByName<BindCodesetFn>(m_library, "bind_textdomain_codeset") : nullptr;

  bindFn(domain, catalogueFolder.c_str());
  textdomainFn(domain);
  if (codesetFn != nullptr) codesetFn(domain, codeset);
  // gettext picks the language from the user's locale; a locale that is not
  // installed leaves "C", and so the English texts.
  std::setlocale(LC_MESSAGES, "");
  return 1;
}

void GettextLibrary::Unload() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_gettext.store(nullptr);
  if (m_library != nullptr) ::dlclose(m_library);
  m_library = nullptr;
}

std::string GettextLibrary::Translate(const std::string& msgid) const {
  GettextFn fn = m_gettext.load();
  if (fn == nullptr || msgid.empty()) return msgid;
  const char* result = fn(msgid.c_str());
  return result != nullptr ? std::string(result) : msgid;
}

}  // namespace plat::win
