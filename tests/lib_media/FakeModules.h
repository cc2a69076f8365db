#pragma once
// A module loader that hands out tables of fake functions instead of opening
// libraries, and remembers which paths it was asked for.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Module.h"

// Put in place for the life of the object; the loader it replaced comes back
// afterwards. A module opened meanwhile keeps its tables until it is freed.
class FakeModules {
 public:
  using Table = std::map<std::string, void*>;

  FakeModules() : loader_(std::make_shared<Loader>()) { previous_ = plat::win::SetModuleBackend(loader_); }
  ~FakeModules() { plat::win::SetModuleBackend(previous_); }
  FakeModules(const FakeModules&) = delete;
  FakeModules& operator=(const FakeModules&) = delete;

  // A library by its file name ("libServlina.so"); absent = cannot be loaded.
  void Provide(const std::string& fileName, Table table) { loader_->Provide(fileName, std::move(table)); }
  std::vector<std::string> Opened() { return loader_->Opened(); }

 private:
  class Loader : public plat::win::ModuleBackend {
   public:
    void Provide(const std::string& fileName, Table table) {
      std::lock_guard<std::mutex> hold(lock_);
      tables_[fileName] = std::move(table);
    }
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

  std::shared_ptr<Loader> loader_;
  std::shared_ptr<plat::win::ModuleBackend> previous_;
};

template <typename Fn>
void* AsSymbol(Fn fn) {
  return reinterpret_cast<void*>(fn);
}
