#pragma once
// A module loader that hands out tables of fake functions instead of opening
// libraries, and remembers which paths it was asked for.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Module.h"

class FakeModules : public plat::win::ModuleBackend {
 public:
  using Table = std::map<std::string, void*>;

  FakeModules() { plat::win::SetModuleBackend(this); }
  ~FakeModules() override { plat::win::SetModuleBackend(nullptr); }

  // A library by its file name ("libServlina.so"); absent = cannot be loaded.
  void Provide(const std::string& fileName, Table table) { tables_[fileName] = std::move(table); }

  plat::win::ModuleHandle Open(const std::string& absolutePath) override {
    std::lock_guard<std::mutex> hold(lock_);
    opened_.push_back(absolutePath);
    std::string name = absolutePath.substr(absolutePath.rfind('/') + 1);
    auto it = tables_.find(name);
    return it == tables_.end() ? nullptr : &it->second;
  }
  void* Symbol(plat::win::ModuleHandle module, const char* name) override {
    auto* table = static_cast<Table*>(module);
    auto it = table->find(name);
    return it == table->end() ? nullptr : it->second;
  }
  void Close(plat::win::ModuleHandle) override {}

  std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> hold(lock_);
    return opened_;
  }

 private:
  std::map<std::string, Table> tables_;
  std::mutex lock_;
  std::vector<std::string> opened_;
};

template <typename Fn>
void* AsSymbol(Fn fn) {
  return reinterpret_cast<void*>(fn);
}
