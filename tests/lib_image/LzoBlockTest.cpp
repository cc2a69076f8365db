// Raw blocks compressed here must come back whole through python-lzo.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ExternalTools.h"
#include "LzoBlock.h"

namespace {

std::string DecompressWithPythonLzo(const std::string& compressed, size_t rawSize) {
  imagetest::TempDir dir;
  std::string in = dir.File("in.lzo"), out = dir.File("out.raw");
  imagetest::WriteFile(in, compressed);
  int r = imagetest::Run({imagetest::Python(), "-c",
                          "import lzo,sys\n"
                          "d=open(sys.argv[1],'rb').read()\n"
                          "open(sys.argv[2],'wb').write(lzo.decompress(d, False, int(sys.argv[3])))\n",
                          in, out, std::to_string(rawSize)});
  if (r != 0) return "<python-lzo failed>";
  return imagetest::ReadFile(out);
}

}  // namespace

TEST(LzoBlock, WorkMemoryIsTheLibrarysOwnSize) {
  // LZO1X-1 wants 16,384 pointers' worth: 64 KiB on 32-bit, 128 KiB on 64-bit.
  EXPECT_EQ(lzoblock::WorkMemorySize(), 16384 * sizeof(void*));
}

TEST(LzoBlock, RoundTripsThroughAnIndependentDecoder) {
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    std::string raw;
  };
  std::string noise(300000, '\0');
  for (char& c : noise) c = char(rng());
  std::string pixels;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      pixels.push_back(char(x));
      pixels.push_back(char(y));
      pixels.push_back(char((x / 16 + y / 16) % 2 ? 255 : 0));
      pixels.push_back(char(255));
    }
  const Case cases[] = {{"flat", std::string(1 << 20, '\x7f')}, {"noise", noise}, {"gradient", pixels},
                        {"one byte", "x"}};
  std::vector<uint8_t> work(lzoblock::WorkMemorySize());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(lzoblock::WorstCase(c.raw.size()));
    size_t written = 0;
    ASSERT_EQ(lzoblock::Compress(reinterpret_cast<const uint8_t*>(c.raw.data()), c.raw.size(), out.data(), &written,
                                 work.data()),
              0);
    ASSERT_LE(written, out.size());
    std::string compressed(reinterpret_cast<const char*>(out.data()), written);
    EXPECT_TRUE(DecompressWithPythonLzo(compressed, c.raw.size()) == c.raw);
  }
}
