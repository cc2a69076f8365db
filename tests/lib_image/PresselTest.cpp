// The JPEG encoder library, loaded by name as the image channel loads it and
// checked against independent decoders (djpeg, Pillow).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ExternalTools.h"
#include "platform/pressel/Pressel.h"

namespace {

struct Bound {
  void* module = nullptr;
  PresselInitFn init = nullptr;
  PresselEncodeFn encode = nullptr;
  PresselCloseFn close = nullptr;
};

class PresselTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string path = imagetest::BinDir() + "/libPressel.so";
    lib_.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_.module, nullptr) << dlerror();
    lib_.init = reinterpret_cast<PresselInitFn>(dlsym(lib_.module, "Pressel_Init"));
    lib_.encode = reinterpret_cast<PresselEncodeFn>(dlsym(lib_.module, "Pressel_Encode"));
    lib_.close = reinterpret_cast<PresselCloseFn>(dlsym(lib_.module, "Pressel_Close"));
    ASSERT_TRUE(lib_.init && lib_.encode && lib_.close);
    enc_ = lib_.init();
    ASSERT_NE(enc_, nullptr);
  }
  void TearDown() override {
    if (enc_ != nullptr) lib_.close(enc_);
    if (lib_.module != nullptr) dlclose(lib_.module);
  }

  // A picture with smooth gradients, a hard-edged pure blue box and a red box,
  // packed B G R as the capture library hands JPEG blocks over.
  static std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &bgr[(size_t(y) * w + x) * 3];
        p[0] = uint8_t(x * 255 / w);
        p[1] = uint8_t(y * 255 / h);
        p[2] = uint8_t((x + y) * 127 / (w + h));
        if (x >= 16 && x < 48 && y >= 16 && y < 48) p[0] = 255, p[1] = 0, p[2] = 0;       // blue
        if (x >= 64 && x < 96 && y >= 16 && y < 48) p[0] = 0, p[1] = 0, p[2] = 255;       // red
      }
    return bgr;
  }

  std::string Encode(const std::vector<uint8_t>& bgr, int w, int h, int quality, int* result,
                     uint32_t capacity = 1 << 22) {
    std::string out(capacity + 64, '\xAA');
    uint32_t length = capacity;
    *result = lib_.encode(enc_, reinterpret_cast<uint8_t*>(&out[0]), &length, bgr.data(), w, h, 24, quality, 420);
    // Nothing past the stated capacity is touched.
    EXPECT_EQ(out.substr(capacity), std::string(64, '\xAA'));
    return *result == 0 ? out.substr(0, length) : std::string();
  }

  static double Psnr(const std::vector<uint8_t>& bgr, const std::string& rgb) {
    double se = 0;
    size_t n = bgr.size() / 3;
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) {
        double d = double(bgr[i * 3 + 2 - c]) - double(uint8_t(rgb[i * 3 + c]));
        se += d * d;
      }
    double mse = se / double(n * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
  }

  Bound lib_;
  PresselHandle enc_ = nullptr;
};

}  // namespace

TEST_F(PresselTest, EncodesAJpegThatDjpegDecodesFaithfully) {
  const int w = 160, h = 96;
  std::vector<uint8_t> bgr = Picture(w, h);
  int r = -1;
  std::string q85 = Encode(bgr, w, h, 85, &r);
  ASSERT_EQ(r, 0);
  ASSERT_GE(q85.size(), 4u);
  EXPECT_EQ(q85.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(q85.substr(q85.size() - 2), "\xFF\xD9");

  std::string rgb;
  int dw = 0, dh = 0;
  ASSERT_TRUE(imagetest::DecodeJpegWithDjpeg(q85, &rgb, &dw, &dh));
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  double p85 = Psnr(bgr, rgb);
  EXPECT_GT(p85, 30.0);
  // Channel order: the box packed as B=255 decodes blue, the other red.
  const uint8_t* blue = reinterpret_cast<const uint8_t*>(&rgb[(size_t(32) * w + 32) * 3]);
  EXPECT_GT(blue[2], 200);
  EXPECT_LT(blue[0], 60);
  const uint8_t* red = reinterpret_cast<const uint8_t*>(&rgb[(size_t(32) * w + 80) * 3]);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[2], 60);

  // Quality is honoured: 100 is closer to the source than 20, and bigger.
  std::string q100 = Encode(bgr, w, h, 100, &r);
  ASSERT_EQ(r, 0);
  std::string q20 = Encode(bgr, w, h, 20, &r);
  ASSERT_EQ(r, 0);
  ASSERT_TRUE(imagetest::DecodeJpegWithDjpeg(q100, &rgb, &dw, &dh));
  double p100 = Psnr(bgr, rgb);
  ASSERT_TRUE(imagetest::DecodeJpegWithDjpeg(q20, &rgb, &dw, &dh));
  double p20 = Psnr(bgr, rgb);
  EXPECT_GT(p100, p85);
  EXPECT_GT(p85, p20);
  EXPECT_GT(q100.size(), q20.size());
}

TEST_F(PresselTest, SubsamplesChromaFourTwoZero) {
  const int w = 64, h = 48;
  std::vector<uint8_t> bgr = Picture(w, h);
  int r = -1;
  std::string jpeg = Encode(bgr, w, h, 85, &r);
  ASSERT_EQ(r, 0);
  imagetest::TempDir dir;
  std::string in = dir.File("b.jpg"), out = dir.File("sampling.txt");
  imagetest::WriteFile(in, jpeg);
  ASSERT_EQ(imagetest::Run({imagetest::Python(), "-c",
                            "import sys\nfrom PIL import Image, JpegImagePlugin\n"
                            "im=Image.open(sys.argv[1]); print(JpegImagePlugin.get_sampling(im), im.size)",
                            in},
                           out),
            0);
  // Pillow numbers 4:2:0 as 2.
  EXPECT_EQ(imagetest::ReadFile(out), "2 (64, 48)\n");
}

TEST_F(PresselTest, RefusesWhatItCannotDo) {
  std::vector<uint8_t> bgr = Picture(32, 32);
  int r = -1;
  // Too small an output buffer: an error, the buffer is not overrun (checked in Encode).
  Encode(bgr, 32, 32, 85, &r, 100);
  EXPECT_EQ(r, PRESSEL_ERR_CAPACITY);
  uint8_t out[16];
  uint32_t len = sizeof out;
  EXPECT_EQ(lib_.encode(enc_, out, &len, bgr.data(), 0, 32, 24, 85, 420), PRESSEL_ERR_ARGUMENT);
  EXPECT_EQ(lib_.encode(enc_, out, &len, bgr.data(), 32, 32, 16, 85, 420), PRESSEL_ERR_ARGUMENT);
  EXPECT_EQ(lib_.encode(enc_, out, &len, bgr.data(), 32, 32, 24, 85, 421), PRESSEL_ERR_ARGUMENT);
  EXPECT_EQ(lib_.encode(nullptr, out, &len, bgr.data(), 32, 32, 24, 85, 420), PRESSEL_ERR_ARGUMENT);
  // The encoder still works afterwards, and a trailing argument is ignored.
  std::vector<uint8_t> big(1 << 16);
  len = uint32_t(big.size());
  EXPECT_EQ(lib_.encode(enc_, big.data(), &len, bgr.data(), 32, 32, 24, 85, 420, 1), 0);
  EXPECT_GT(len, 100u);
}
