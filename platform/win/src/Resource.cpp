#include "platform/win/Resource.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace plat::win {
namespace {

using Key = std::pair<int, ResourceType>;

struct Registry {
  std::shared_mutex lock;
  std::map<Key, ResourceView> entries;
};

// Built on first use: the generated tables register from static constructors
// of other translation units, whose order against this one is unknown.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterResourceTable(const ResourceEntry* entries, std::size_t count) {
  if (entries == nullptr) return;
  Registry& r = TheRegistry();
  std::unique_lock<std::shared_mutex> guard(r.lock);
  for (std::size_t i = 0; i < count; ++i) {
    const ResourceEntry& e = entries[i];
    if (e.data == nullptr || e.size == 0) continue;
    r.entries[Key(e.id, e.type)] = ResourceView{e.data, e.size};
  }
}

ResourceView FindResource(int id, ResourceType type) {
  Registry& r = TheRegistry();
  std::shared_lock<std::shared_mutex> guard(r.lock);
  auto it = r.entries.find(Key(id, type));
  return it == r.entries.end() ? ResourceView{} : it->second;
}

}  // namespace plat::win
