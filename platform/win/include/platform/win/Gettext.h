#pragma once
// GNU gettext bound by name at run time, as the Windows programs bind it from
// "libintl.dll": the library is loaded by name and "gettext", "textdomain",
// "bindtextdomain" (and, for a program that asks for a code set,
// "bind_textdomain_codeset") are looked up in it alone. Without the library or
// a function the program keeps its English texts. Both GUI programs bind their
// own text domain through one GettextLibrary each (one per process).
//
// Any thread may translate once the binding is made; Load, Bind and Unload run
// on the UI thread while no other thread translates.
#include <atomic>
#include <mutex>
#include <string>

namespace plat::win {

// The library that holds gettext on this platform (the C library).
constexpr const char* kGettextLibraryName = "libc.so.6";

// "<baseFolder>/Language/locale", where the catalogues of every domain lie
// ("<language>/LC_MESSAGES/<domain>.mo" below it).
std::string CatalogueFolder(const std::string& baseFolder);

class GettextLibrary {
 public:
  GettextLibrary() = default;
  ~GettextLibrary();
  GettextLibrary(const GettextLibrary&) = delete;
  GettextLibrary& operator=(const GettextLibrary&) = delete;

  // Loads the library by name; false when it cannot be loaded.
  bool Load(const char* name = kGettextLibraryName);

  // Binds the functions from the loaded library, binds the domain to the
  // folder, makes it current and lets gettext follow the user's locale
  // (LC_MESSAGES from the environment). With a code set the domain's texts
  // come in it (when the library has "bind_textdomain_codeset"); without one
  // that function is not looked up and texts come in the locale's code set.
  // Returns 1, or 0 when gettext, textdomain or bindtextdomain is missing
  // (gettext itself stays bound when it was found).
  int Bind(const char* domain, const std::string& catalogueFolder, const char* codeset);

  // Drops the binding and the library (translation off again).
  void Unload();

  bool IsBound() const { return m_gettext.load() != nullptr; }

  // The translation of msgid, or msgid itself when gettext is not bound or
  // the catalogue lacks it. An empty msgid stays empty (gettext would give the
  // catalogue's header).
  std::string Translate(const std::string& msgid) const;

 private:
  using GettextFn = char* (*)(const char*);
  std::mutex m_lock;
  void* m_library = nullptr;
  std::atomic<GettextFn> m_gettext{nullptr};
};

}  // namespace plat::win
