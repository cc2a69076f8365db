// The JPEG file frame source: fitting, centring and zero borders checked against
// djpeg and ImageMagick, delivery on a thread of its own, and the reader's failures.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CIFLoader.h"
#include "Logger.h"
#include "TempDir.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace {

using Ms = std::chrono::milliseconds;

std::string BinDir() {
  const char* bin = std::getenv("HIX_BIN_DIR");
  return bin != nullptr ? bin : ".";
}

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPpm(const std::string& path, Picture& p) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxv = 0;
  in >> magic >> p.w >> p.h >> maxv;
  in.get();
  if (magic != "P6" || maxv != 255) return false;
  p.rgb.resize(static_cast<size_t>(p.w) * static_cast<size_t>(p.h) * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  return static_cast<bool>(in);
}

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// What a delivered block holds, copied on the delivering thread.
struct Delivered {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<CFrameBufferBase::IMAGE_BLOCK> blocks;
  std::vector<std::vector<uint8_t>> frames;  // the frame bytes at delivery (stride x height)
  std::vector<std::thread::id> threads;
  size_t frameBytes = 0;
  std::function<void()> hook;

  static uint32_t Callback(const CFrameBufferBase::IMAGE_BLOCK* b, void* user) {
    auto* self = static_cast<Delivered*>(user);
    {
      std::lock_guard<std::mutex> hold(self->lock);
      self->blocks.push_back(*b);
      self->frames.emplace_back(b->data, b->data + self->frameBytes);
      self->threads.push_back(std::this_thread::get_id());
    }
    // Last: a hook may close the source, after which the block is gone.
    if (self->hook) self->hook();
    std::lock_guard<std::mutex> hold(self->lock);
    self->cv.notify_all();
    return 0;
  }
  bool WaitCount(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return cv.wait_for(hold, Ms(10000), [&] { return blocks.size() >= n; });
  }
};

class JpegFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.Ok());
    plat::win::SetProgramFolder(BinDir());
  }
  void TearDown() override { plat::win::SetProgramFolder(""); }

  // A picture with structure in both directions, made by ImageMagick.
  std::string MakeJpeg(int w, int h) {
    std::string path = dir + "/pic_" + std::to_string(w) + "x" + std::to_string(h) + ".jpg";
    std::ostringstream cmd;
    cmd << "convert -size " << w << "x" << h << " gradient:'#ff2000-#0040ff' "
        << "-fill '#20c040' -draw 'rectangle " << w / 8 << "," << h / 8 << " " << w / 2 << "," << h / 2 << "' "
        << "-fill white -draw 'circle " << 3 * w / 4 << "," << 3 * h / 4 << " " << 3 * w / 4 + h / 8 << "," << 3 * h / 4
        << "' -quality 95 '" << path << "'";
    EXPECT_EQ(Shell(cmd.str()), 0);
    return path;
  }

  // djpeg's decoding, resized by ImageMagick to the picture size the source must show.
  Picture Reference(const std::string& jpeg, int iw, int ih) {
    const std::string ref = dir + "/ref.ppm", scaled = dir + "/scaled.ppm";
    EXPECT_EQ(Shell("djpeg -ppm -outfile '" + ref + "' '" + jpeg + "'"), 0);
    Picture p;
    ReadPpm(ref, p);
    if (p.w != iw || p.h != ih) {
      EXPECT_EQ(Shell("convert '" + ref + "' -resize " + std::to_string(iw) + "x" + std::to_string(ih) + "! '" + scaled +
                    "'"),
                0);
      ReadPpm(scaled, p);
    }
    return p;
  }

  // PSNR of the picture area of a 32-bit frame against the reference, and whether
  // everything outside it is zero.
  double Psnr(const std::vector<uint8_t>& frame, int strideBytes, int x0, int y0, const Picture& ref,
              bool& bordersZero, int fw, int fh) {
    double se = 0;
    bordersZero = true;
    for (int y = 0; y < fh; ++y) {
      for (int x = 0; x < fw; ++x) {
        const uint8_t* px = frame.data() + static_cast<size_t>(y) * static_cast<size_t>(strideBytes) + static_cast<size_t>(x) * 4;
        const bool inside = x >= x0 && x < x0 + ref.w && y >= y0 && y < y0 + ref.h;
        if (!inside) {
          if (px[0] != 0 || px[1] != 0 || px[2] != 0) bordersZero = false;
          continue;
        }
        const uint8_t* r = ref.rgb.data() + (static_cast<size_t>(y - y0) * static_cast<size_t>(ref.w) + static_cast<size_t>(x - x0)) * 3;
        for (int c = 0; c < 3; ++c) {
          double d = static_cast<double>(px[2 - c]) - r[c];
          se += d * d;
        }
      }
    }
    const double mse = se / (3.0 * ref.w * ref.h);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
  }

  hixtest::TempDir temp{"jpegfile"};
  const std::string dir = temp.path();
};

TEST_F(JpegFileTest, PicturesAreFittedCentredAndFramedInZero) {
  struct Case {
    int fileW, fileH, w, h;
    int iw, ih, x, y;
  } cases[] = {
      {800, 600, 1024, 768, 800, 600, 112, 84},   // smaller: kept as it is, centred
      {2000, 500, 1024, 768, 1024, 256, 0, 256},  // wide: fitted to the width
      {4000, 3000, 1024, 768, 1024, 768, 0, 0},   // same proportions: fills the frame
      {500, 1000, 640, 480, 240, 480, 200, 0},    // tall: fitted to the height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fileW) + "x" + std::to_string(c.fileH));
    const std::string jpeg = MakeJpeg(c.fileW, c.fileH);
    CIFLoader loader(plat::win::ToWide(jpeg));
    Delivered got;
    got.frameBytes = static_cast<size_t>(c.w) * static_cast<size_t>(c.h) * 4;
    ASSERT_EQ(loader.Open(&Delivered::Callback, &got, c.w, c.h), 0);
    int fw = 0, fh = 0;
    loader.GetFrameBufSize(fw, fh);
    EXPECT_EQ(fw, c.w);
    EXPECT_EQ(fh, c.h);
    ASSERT_TRUE(loader.Start());
    ASSERT_TRUE(got.WaitCount(1));
    const auto& b = got.blocks[0];
    EXPECT_EQ(b.x1, 0);
    EXPECT_EQ(b.y1, 0);
    EXPECT_EQ(b.x2, c.w - 1);
    EXPECT_EQ(b.y2, c.h - 1);
    EXPECT_EQ(b.frameWidth, c.w);
    EXPECT_EQ(b.frameHeight, c.h);
    EXPECT_EQ(b.byteCount, c.w * c.h * 4);
    EXPECT_EQ(b.fullFrame, 1);
    EXPECT_EQ(b.refresh, 0);
    EXPECT_EQ(b.bottomUp, 0);
    EXPECT_EQ(b.fsn, 1);
    EXPECT_EQ(b.ftot, 1);
    EXPECT_EQ(b.et, 0);
    EXPECT_EQ(b.pixelFormat, CFrameBufferBase::CF_BGRX32);

    Picture ref = Reference(jpeg, c.iw, c.ih);
    ASSERT_EQ(ref.w, c.iw);
    ASSERT_EQ(ref.h, c.ih);
    bool zero = false;
    const double psnr = Psnr(got.frames[0], c.w * 4, c.x, c.y, ref, zero, c.w, c.h);
    EXPECT_TRUE(zero) << "the frame outside the picture is not zero";
    EXPECT_GT(psnr, (c.iw == c.fileW && c.ih == c.fileH) ? 45.0 : 30.0);
    loader.Close();
  }
}

TEST_F(JpegFileTest, WithoutARequestedSizeTheFrameIsThePicture) {
  const std::string jpeg = MakeJpeg(320, 200);
  CIFLoader loader(plat::win::ToWide(jpeg));
  Delivered got;
  got.frameBytes = 320 * 200 * 4;
  struct Case {
    int w, h, fw, fh;
  } cases[] = {{0, 0, 320, 200}, {320, 0, 320, 200}, {0, 400, 320, 400}, {160, 0, 160, 100}, {0, 50, 80, 50}};
  for (const Case& c : cases) {
    ASSERT_EQ(loader.Open(&Delivered::Callback, &got, c.w, c.h), 0) << c.w << "x" << c.h;
    int fw = 0, fh = 0;
    loader.GetFrameBufSize(fw, fh);
    EXPECT_EQ(fw, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(fh, c.fh) << c.w << "x" << c.h;
  }
}

TEST_F(JpegFileTest, SixteenBitFramesArePaddedRowsOfStrideTimesHeight) {
  const std::string jpeg = MakeJpeg(401, 301);
  CIFLoader loader(plat::win::ToWide(jpeg));
  loader.SetColorFormat(CFrameBufferBase::CF_RGB565);
  Delivered got;
  const int stride = ((801 * 2 + 3) / 4) * 2;  // 802 pixels
  got.frameBytes = static_cast<size_t>(stride) * 601 * 2;
  ASSERT_EQ(loader.Open(&Delivered::Callback, &got, 801, 601), 0);
  int fw = 0, fh = 0;
  loader.GetFrameBufSize(fw, fh);
  EXPECT_EQ(fw, stride);
  EXPECT_EQ(fh, 601);
  ASSERT_TRUE(loader.Start());
  ASSERT_TRUE(got.WaitCount(1));  // the copy of stride x height bytes stays inside the buffer
  const auto& b = got.blocks[0];
  EXPECT_EQ(b.pixelFormat, CFrameBufferBase::CF_RGB565);
  EXPECT_EQ(b.byteCount, 801 * 601 * 2);
  // The picture (401 x 301 at (200, 150)) packs to 24 bits like djpeg's decoding of it.
  CFrameBufferBase::IMAGE_BLOCK area = b;
  area.data = got.frames[0].data();
  area.x1 = 200;
  area.y1 = 150;
  area.x2 = 600;
  area.y2 = 450;
  area.pixelFormat = CFrameBufferBase::CF_BGR24;
  std::vector<uint8_t> bgr(static_cast<size_t>(IBMaskSize(&area)));
  ASSERT_EQ(bgr.size(), 401u * 301u * 3u);
  IBMask(bgr.data(), &area);
  Picture ref = Reference(jpeg, 401, 301);
  double se = 0;
  for (size_t i = 0; i < bgr.size(); i += 3) {
    for (int c = 0; c < 3; ++c) {
      double d = static_cast<double>(bgr[i + 2 - c]) - ref.rgb[i + c];
      se += d * d;
    }
  }
  const double psnr = 10.0 * std::log10(255.0 * 255.0 / (se / static_cast<double>(bgr.size())));
  EXPECT_GT(psnr, 30.0);  // 5-6-5 quantisation alone costs some
  // Left of the picture, zero.
  uint8_t z = 0;
  for (int x = 0; x < 200; ++x) z |= got.frames[0][static_cast<size_t>(300 * stride + x) * 2];
  EXPECT_EQ(z, 0);
}

TEST_F(JpegFileTest, DeliveryRunsOnItsOwnThreadOutsideTheCallersLock) {
  const std::string jpeg = MakeJpeg(64, 48);
  CIFLoader loader(plat::win::ToWide(jpeg));
  Delivered got;
  got.frameBytes = 64 * 48 * 4;
  std::mutex poolLock;  // what the capture pool holds around Start
  got.hook = [&] { std::lock_guard<std::mutex> hold(poolLock); };
  ASSERT_EQ(loader.Open(&Delivered::Callback, &got, 64, 48), 0);
  {
    std::lock_guard<std::mutex> hold(poolLock);
    ASSERT_TRUE(loader.Start());
  }
  ASSERT_TRUE(got.WaitCount(1));
  EXPECT_NE(got.threads[0], std::this_thread::get_id());
  // Delivered, then paused: the frame is waiting for a refresh.
  for (int i = 0; i < 1000 && loader.GetStatus() != CFrameBufferBase::STATUS_PAUSED; ++i) {
    std::this_thread::sleep_for(Ms(2));
  }
  EXPECT_EQ(loader.GetStatus(), CFrameBufferBase::STATUS_PAUSED);
  loader.RefreshScreen();
  ASSERT_TRUE(got.WaitCount(2));
  loader.Resume();
  EXPECT_EQ(loader.GetStatus(), CFrameBufferBase::STATUS_RUNNING);
  loader.Pause();
  EXPECT_EQ(loader.GetStatus(), CFrameBufferBase::STATUS_PAUSED);
  loader.Stop();
  EXPECT_EQ(loader.GetStatus(), CFrameBufferBase::STATUS_STOPPED);
  // A second Open reloads the file.
  ASSERT_EQ(loader.Open(&Delivered::Callback, &got, 64, 48), 0);
  ASSERT_TRUE(loader.Start());
  ASSERT_TRUE(got.WaitCount(3));
}

TEST_F(JpegFileTest, CloseWaitsForABlockingCallbackAndCanBeCalledFromIt) {
  const std::string jpeg = MakeJpeg(64, 48);
  {
    CIFLoader loader(plat::win::ToWide(jpeg));
    Delivered got;
    got.frameBytes = 64 * 48 * 4;
    std::promise<void> inside;
    std::atomic<bool> release{false};
    got.hook = [&] {
      inside.set_value();
      while (!release) std::this_thread::sleep_for(Ms(1));
    };
    ASSERT_EQ(loader.Open(&Delivered::Callback, &got, 64, 48), 0);
    ASSERT_TRUE(loader.Start());
    inside.get_future().wait();
    auto closing = std::async(std::launch::async, [&] { loader.Close(); });
    EXPECT_EQ(closing.wait_for(Ms(50)), std::future_status::timeout);
    release = true;
    EXPECT_EQ(closing.wait_for(Ms(10000)), std::future_status::ready);
  }
  {
    // Closed from inside its own callback; the store to closed is the callback's
    // last touch of the test's objects.
    struct SelfCloser {
      CIFLoader* loader;
      std::atomic<bool> closed{false};
      static uint32_t Callback(const CFrameBufferBase::IMAGE_BLOCK*, void* user) {
        auto* self = static_cast<SelfCloser*>(user);
        self->loader->Close();
        self->closed.store(true);
        return 0;
      }
    };
    CIFLoader loader(plat::win::ToWide(jpeg));
    SelfCloser closer{&loader};
    ASSERT_EQ(loader.Open(&SelfCloser::Callback, &closer, 64, 48), 0);
    ASSERT_TRUE(loader.Start());
    for (int i = 0; i < 5000 && !closer.closed; ++i) std::this_thread::sleep_for(Ms(2));
    EXPECT_TRUE(closer.closed.load());
    EXPECT_EQ(loader.GetStatus(), CFrameBufferBase::STATUS_STOPPED);
  }
}

TEST_F(JpegFileTest, OpenLogsTheHeaderAndTheLoad) {
  const std::string jpeg = MakeJpeg(100, 50);
  const std::string logPath = dir + "/conn.log";
  Logger log;
  ASSERT_EQ(log.Open(logPath.c_str(), LOG_DEBUG, false), 0);
  CIFLoader loader(plat::win::ToWide(jpeg));
  loader.SetLogger(&log);
  Delivered got;
  ASSERT_EQ(loader.Open(&Delivered::Callback, &got, 200, 100), 0);
  loader.Close();
  log.Close();
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Get jpeg file header str:" + jpeg + " ret:0 Width:100 Height:50"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("Load jpeg file str:" + jpeg + " iw:100 ih:50 dw:200 dh:100 bbp:32 565:0 ret:0"),
            std::string::npos)
      << text.str();
}

TEST_F(JpegFileTest, ReaderFailuresComeBackAsTheirCodes) {
  Delivered got;
  // No reader library at all.
  plat::win::SetProgramFolder(dir);
  {
    CIFLoader loader(L"/nowhere.jpg");
    EXPECT_EQ(loader.Open(&Delivered::Callback, &got, 100, 100), IFLOADER_ERR_LOAD_READER);
    EXPECT_FALSE(loader.Start());
  }
  // A library of that name without the reader's functions.
  ASSERT_EQ(Shell("cp '" + BinDir() + "/libGraboPP.so' '" + dir + "/libPictrel.so'"), 0);
  {
    CIFLoader loader(L"/nowhere.jpg");
    EXPECT_EQ(loader.Open(&Delivered::Callback, &got, 100, 100), IFLOADER_ERR_READER_API);
  }
  // The real reader on a missing file and on a file that is no JPEG: its own codes.
  plat::win::SetProgramFolder(BinDir());
  {
    CIFLoader loader(plat::win::ToWide(dir + "/missing.jpg"));
    int r = loader.Open(&Delivered::Callback, &got, 100, 100);
    EXPECT_NE(r, 0);
    EXPECT_NE(r, IFLOADER_ERR_LOAD_READER);
    std::ofstream(dir + "/text.jpg") << "not a picture";
    CIFLoader other(plat::win::ToWide(dir + "/text.jpg"));
    int r2 = other.Open(&Delivered::Callback, &got, 100, 100);
    EXPECT_NE(r2, 0);
    EXPECT_NE(r2, r);
  }
}

TEST_F(JpegFileTest, HeaderSizesAndLoadRetriesThroughAStandInReader) {
  void* fake = dlopen(HIX_FAKE_PICTREL_DIR "/libPictrel.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(fake, nullptr) << dlerror();
  auto set = reinterpret_cast<void (*)(int, int, int, int, int)>(dlsym(fake, "FakePictrelSet"));
  auto calls = reinterpret_cast<int (*)()>(dlsym(fake, "FakePictrelLoadCalls"));
  ASSERT_TRUE(set && calls);
  plat::win::SetProgramFolder(HIX_FAKE_PICTREL_DIR);
  Delivered got;
  struct Case {
    int w, h, headerResult, loadFailures, loadResult;
    int openW, openH;
    int expected, expectedCalls;
  } cases[] = {
      {640, 480, 0, 0, -9, 320, 240, 0, 1},
      {640, 480, 0, 3, -9, 320, 240, 0, 4},             // fails three times, then loads
      {640, 480, 0, 100, -9, 320, 240, -9, 10},         // gives up after ten calls with the last result
      {640, 480, 77, 0, 0, 320, 240, 77, 0},            // the header's own result
      {0, 480, 0, 0, 0, 320, 240, -7702, 0},            // a picture without width
      {640, -5, 0, 0, 0, 320, 240, -7702, 0},           // negative height
      {2000000000, 480, 0, 0, 0, 320, 240, -7702, 0},   // absurd
      {640, 480, 0, 0, 0, 0, 0, 0, 1},                  // nothing asked for: the picture's own size
      {640, 480, 0, 0, 0, 100000, 100000, -7702, 0},    // an absurd frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r" + std::to_string(c.headerResult));
    set(c.w, c.h, c.headerResult, c.loadFailures, c.loadResult);
    CIFLoader loader(L"/fake.jpg");
    EXPECT_EQ(loader.Open(&Delivered::Callback, &got, c.openW, c.openH), c.expected);
    EXPECT_EQ(calls(), c.expectedCalls);
  }
  // Never enlarged: 640x480 into 1000x600 stays 640x480, centred at (180, 60).
  set(640, 480, 0, 0, 0);
  {
    CIFLoader loader(L"/fake.jpg");
    got.frameBytes = 1000 * 600 * 4;
    ASSERT_EQ(loader.Open(&Delivered::Callback, &got, 1000, 600), 0);
    ASSERT_TRUE(loader.Start());
    ASSERT_TRUE(got.WaitCount(1));
    const auto& f = got.frames.back();
    auto at = [&](int x, int y) { return f[(static_cast<size_t>(y) * 1000 + static_cast<size_t>(x)) * 4]; };
    EXPECT_EQ(at(180, 60), 0x5A);
    EXPECT_EQ(at(819, 539), 0x5A);
    EXPECT_EQ(at(179, 60), 0);
    EXPECT_EQ(at(820, 539), 0);
    EXPECT_EQ(at(180, 59), 0);
    EXPECT_EQ(at(180, 540), 0);
  }
  dlclose(fake);
}

}  // namespace
