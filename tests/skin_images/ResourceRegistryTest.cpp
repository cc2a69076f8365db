// The (id, kind) lookup the programs find their images through.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win/Resource.h"

using plat::win::FindResource;
using plat::win::RegisterResourceTable;
using plat::win::ResourceEntry;
using plat::win::ResourceType;

namespace {

const unsigned char kA[] = {1, 2, 3};
const unsigned char kB[] = {4, 5};

// Ids far from the programs' own, so that a linked image table cannot meet them.
constexpr int kId = 990001;

TEST(ResourceRegistry, FindsByIdAndKindAndNothingElse) {
  const ResourceEntry entries[] = {{kId, ResourceType::Png, kA, sizeof kA},
                                   {kId, ResourceType::Bitmap, kB, sizeof kB}};
  RegisterResourceTable(entries, 2);
  EXPECT_EQ(FindResource(kId, ResourceType::Png).data, kA);
  EXPECT_EQ(FindResource(kId, ResourceType::Png).size, sizeof kA);
  EXPECT_EQ(FindResource(kId, ResourceType::Bitmap).data, kB);
  // Same id, other kind: a BITMAP lookup never returns the PNG of that id.
  EXPECT_FALSE(FindResource(kId, ResourceType::Icon));
  EXPECT_FALSE(FindResource(kId + 1, ResourceType::Png));
  EXPECT_EQ(FindResource(kId + 1, ResourceType::Png).size, 0u);
}

TEST(ResourceRegistry, ALaterTableReplacesTheSameImageAndSkipsEmptyRows) {
  const ResourceEntry first[] = {{kId + 10, ResourceType::Icon, kA, sizeof kA}};
  const ResourceEntry second[] = {{kId + 10, ResourceType::Icon, kB, sizeof kB},
                                  {kId + 11, ResourceType::Icon, nullptr, 4},
                                  {kId + 12, ResourceType::Icon, kA, 0}};
  RegisterResourceTable(first, 1);
  RegisterResourceTable(second, 3);
  RegisterResourceTable(nullptr, 5);
  EXPECT_EQ(FindResource(kId + 10, ResourceType::Icon).data, kB);
  EXPECT_FALSE(FindResource(kId + 11, ResourceType::Icon));
  EXPECT_FALSE(FindResource(kId + 12, ResourceType::Icon));
}

// Widgets load images on the UI thread while library threads redraw; the
// lookup must hold up with registrations going on (run under TSan too).
TEST(ResourceRegistry, ReadsFromManyThreadsWhileATableRegisters) {
  const ResourceEntry stable[] = {{kId + 20, ResourceType::Png, kA, sizeof kA}};
  RegisterResourceTable(stable, 1);
  std::vector<ResourceEntry> more;
  for (int i = 0; i < 200; ++i) more.push_back({kId + 100 + i, ResourceType::Bitmap, kB, sizeof kB});
  std::vector<std::thread> readers;
  std::vector<int> misses(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([t, &misses] {
      for (int i = 0; i < 2000; ++i) {
        if (FindResource(kId + 20, ResourceType::Png).data != kA) ++misses[t];
      }
    });
  }
  for (const ResourceEntry& e : more) RegisterResourceTable(&e, 1);
  for (std::thread& r : readers) r.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(misses[t], 0) << "reader " << t;
  EXPECT_EQ(FindResource(kId + 299, ResourceType::Bitmap).data, kB);
}

}  // namespace
