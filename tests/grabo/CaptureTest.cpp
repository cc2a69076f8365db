// The X11 capture engine against the test's own Xvfb server.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "CaptureFixture.h"

namespace {

using Ms = std::chrono::milliseconds;

long Now() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(painter.dpy, nullptr) << "no X server (the test runs under its own Xvfb)";
    // A known background, so that the first frame is predictable.
    painter.Fill(0, 0, painter.Width(), painter.Height(), 0x203040);
  }

  // Opens at the screen size (or the given one) without the cursor, and starts.
  void OpenAndStart(int w = 0, int h = 0, bool cursor = false) {
    grabo.SetCursorMode(cursor);
    grabo.SetRectDist(32);
    ASSERT_EQ(grabo.Open(&Collector::Callback, &sink, w, h), 0);
    ASSERT_TRUE(grabo.Start());
    ASSERT_TRUE(sink.WaitFor([&] { return !sink.frames.empty(); })) << "no first frame";
  }

  // Every block delivered after the first frame.
  std::vector<GrabbedBlock> BlocksAfterFirst() {
    std::vector<GrabbedBlock> out;
    auto frames = sink.Snapshot();
    for (size_t i = 1; i < frames.size(); ++i) {
      for (auto& b : frames[i].blocks) out.push_back(b);
    }
    return out;
  }

  bool Covered(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; y += std::max(1, (y2 - y1) / 4)) {
      for (int x = x1; x <= x2; x += std::max(1, (x2 - x1) / 4)) {
        bool in = false;
        for (size_t i = 1; i < sink.frames.size() && !in; ++i) {
          for (auto& b : sink.frames[i].blocks) in = in || b.Contains(x, y);
        }
        if (!in) return false;
      }
    }
    return true;
  }

  Painter painter;
  Collector sink;
  CGrabo grabo;
};

TEST_F(CaptureTest, FirstFrameIsTheWholeScreenAsTheServerHoldsIt) {
  painter.Fill(10, 20, 30, 40, 0xFF0000);
  painter.Fill(500, 300, 64, 32, 0x00FF80);
  OpenAndStart();
  int fw = 0, fh = 0;
  grabo.GetFrameBufSize(fw, fh);
  EXPECT_EQ(fw, painter.Width());
  EXPECT_EQ(fh, painter.Height());
  int ww = 0, wh = 0;
  grabo.GetWindowSize(ww, wh);
  EXPECT_EQ(ww, painter.Width());
  EXPECT_EQ(wh, painter.Height());
  EXPECT_NE(grabo.GetFirstCapTime(), 0);
  EXPECT_NE(sink.firstThread, std::this_thread::get_id()) << "blocks must come on the engine's thread";

  auto frames = sink.Snapshot();
  ASSERT_EQ(frames[0].blocks.size(), 1u);
  const GrabbedBlock& b = frames[0].blocks[0];
  EXPECT_EQ(b.fsn, 1);
  EXPECT_EQ(b.ftot, 1);
  EXPECT_EQ(b.x1, 0);
  EXPECT_EQ(b.y1, 0);
  EXPECT_EQ(b.x2, painter.Width() - 1);
  EXPECT_EQ(b.y2, painter.Height() - 1);
  // Compare with XGetImage of a separate client at a grid of points and at the drawn edges.
  const int pts[][2] = {{10, 20}, {39, 59}, {40, 60}, {9, 19}, {500, 300}, {563, 331}, {564, 332}, {0, 0}, {700, 100}};
  for (auto& p : pts) EXPECT_EQ(b.At(p[0], p[1]), painter.Read(p[0], p[1])) << p[0] << "," << p[1];
  EXPECT_EQ(b.At(10, 20), 0xFF0000u);
  EXPECT_EQ(b.At(40, 60), 0x203040u);
}

TEST_F(CaptureTest, FullFrameMatchesImageMagickImport) {
  painter.Fill(100, 100, 200, 100, 0x11AA55);
  painter.Fill(640, 360, 50, 50, 0xFFFFFF);
  OpenAndStart();
  auto frames = sink.Snapshot();
  const GrabbedBlock& b = frames[0].blocks[0];

  char path[] = "/tmp/grabo_importXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string cmd = std::string("import -window root -depth 8 ppm:") + path + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w, h, maxv;
  in >> magic >> w >> h >> maxv;
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, b.x2 + 1);
  ASSERT_EQ(h, b.y2 + 1);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  std::remove(path);
  size_t differ = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    if (rgb[i] != b.bgr[i + 2] || rgb[i + 1] != b.bgr[i + 1] || rgb[i + 2] != b.bgr[i]) ++differ;
  }
  EXPECT_EQ(differ, 0u);
}

TEST_F(CaptureTest, BlocksCoverExactlyTheChangedAreas) {
  OpenAndStart();
  struct Drawn {
    int x, y, w, h;
    uint32_t rgb;
  };
  const Drawn drawn[] = {{100, 80, 50, 40, 0xFF0000}, {800, 500, 30, 30, 0x00FF00}, {400, 600, 7, 3, 0x0000FF}};
  for (auto& d : drawn) painter.Fill(d.x, d.y, d.w, d.h, d.rgb);

  // Far apart, so each area stays a block of its own.
  ASSERT_TRUE(sink.WaitFor([&] {
    for (auto& d : drawn) {
      if (!Covered(d.x, d.y, d.x + d.w - 1, d.y + d.h - 1)) return false;
    }
    return true;
  }));
  for (const GrabbedBlock& b : BlocksAfterFirst()) {
    bool matches = false;
    for (auto& d : drawn) {
      if (b.x1 == d.x && b.y1 == d.y && b.x2 == d.x + d.w - 1 && b.y2 == d.y + d.h - 1) {
        matches = true;
        EXPECT_EQ(b.At(d.x, d.y), d.rgb);
        EXPECT_EQ(b.At(b.x2, b.y2), d.rgb);
      }
    }
    EXPECT_TRUE(matches) << "block " << b.x1 << "," << b.y1 << "-" << b.x2 << "," << b.y2 << " is no drawn area";
  }
  // Blocks of a frame are numbered 1..ftot.
  for (auto& f : sink.Snapshot()) {
    for (size_t i = 0; i < f.blocks.size(); ++i) {
      EXPECT_EQ(f.blocks[i].fsn, i + 1);
      EXPECT_EQ(f.blocks[i].ftot, f.blocks.size());
    }
  }
}

TEST_F(CaptureTest, APictureAnotherProgramPutsOnTheRootArrives) {
  OpenAndStart();
  sink.Clear();
  char path[] = "/tmp/grabo_rootXXXXXX.png";
  int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string size = std::to_string(painter.Width()) + "x" + std::to_string(painter.Height());
  ASSERT_EQ(std::system(("convert -size " + size + " xc:'#102030' -fill '#ff0000' -draw 'rectangle 100,100 199,149' " +
                         "-fill '#00ff00' -draw 'rectangle 600,400 639,419' '" + path + "'").c_str()),
            0);
  // ImageMagick's display paints it as the root window's background and leaves.
  std::system(("display -window root '" + std::string(path) + "' >/dev/null 2>&1").c_str());
  std::remove(path);
  auto seen = [&](int x, int y, uint32_t rgb) {
    for (auto& f : sink.frames) {
      for (auto& b : f.blocks) {
        if (b.Contains(x, y) && b.At(x, y) == rgb) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(sink.WaitFor([&] {
    return seen(100, 100, 0xFF0000) && seen(199, 149, 0xFF0000) && seen(620, 410, 0x00FF00) && seen(5, 5, 0x102030);
  }));
  EXPECT_EQ(painter.Read(150, 120), 0xFF0000u);
}

TEST_F(CaptureTest, NearbyAreasMergeWithinTheRectDistance) {
  OpenAndStart();
  sink.Clear();
  // Two areas 20 pixels apart, drawn in one request batch so they land in one frame.
  XSetForeground(painter.dpy, painter.gc, 0xABCDEF);
  XFillRectangle(painter.dpy, painter.root, painter.gc, 200, 200, 40, 40);
  XFillRectangle(painter.dpy, painter.root, painter.gc, 260, 200, 40, 40);
  XSync(painter.dpy, False);
  ASSERT_TRUE(sink.WaitFor([&] {
    for (auto& f : sink.frames) {
      for (auto& b : f.blocks) {
        if (b.Contains(200, 200) && b.Contains(299, 239)) return true;
      }
    }
    return false;
  })) << "the two areas were not merged into one block";
}

TEST_F(CaptureTest, ScaledFrameMapsChangesIntoTheFrame) {
  const int W = painter.Width(), H = painter.Height();
  OpenAndStart(W / 2, H / 2);
  int fw = 0, fh = 0;
  grabo.GetFrameBufSize(fw, fh);
  EXPECT_EQ(fw, W / 2);
  EXPECT_EQ(fh, H / 2);
  painter.Fill(200, 200, 100, 100, 0xFF00FF);
  ASSERT_TRUE(sink.WaitFor([&] { return Covered(100, 100, 149, 149); }));
  for (const GrabbedBlock& b : BlocksAfterFirst()) {
    EXPECT_EQ(b.frameWidth, W / 2);
    EXPECT_GE(b.x1, 99);
    EXPECT_LE(b.x2, 150);
    if (b.Contains(125, 125)) {
      EXPECT_EQ(b.At(125, 125), 0xFF00FFu);
    }
  }
}

TEST_F(CaptureTest, FrameRateStaysUnderTheCap) {
  grabo.SetMaxFPS(5);
  OpenAndStart();
  sink.Clear();
  std::atomic<bool> run{true};
  const long t0 = Now();
  std::thread drawer([&] {
    Painter p;
    uint32_t c = 0;
    while (run) {
      p.Fill(10, 10, 20, 20, (c += 0x010203) & 0xFFFFFF);
      std::this_thread::sleep_for(Ms(5));
    }
  });
  // Let the drawer change the screen for a second; count what arrives.
  sink.WaitFor([&] { return sink.frames.size() > 50; }, 1000);
  run = false;
  drawer.join();
  const long elapsed = Now() - t0;
  const size_t frames = sink.FrameCount();
  EXPECT_GE(frames, 1u);
  EXPECT_LE(static_cast<long>(frames), elapsed * 5 / 1000 + 2) << "elapsed " << elapsed << " ms";

  // Raised while capturing, the cap lets more through.
  grabo.SetMaxFPS(100);
  sink.Clear();
  run = true;
  std::thread drawer2([&] {
    Painter p;
    uint32_t c = 0;
    while (run) {
      p.Fill(10, 10, 20, 20, (c += 0x030201) & 0xFFFFFF);
      std::this_thread::sleep_for(Ms(5));
    }
  });
  EXPECT_TRUE(sink.WaitFor([&] { return sink.frames.size() >= 8; }, 10000));
  run = false;
  drawer2.join();
}

TEST_F(CaptureTest, PauseHoldsBackChangesAndResumeDeliversThem) {
  OpenAndStart();
  grabo.Pause();
  EXPECT_EQ(grabo.GetStatus(), CFrameBufferBase::STATUS_PAUSED);
  sink.Clear();
  painter.Fill(300, 300, 20, 20, 0xFFFF00);
  // Nothing may come while paused; a quarter second is ample for an engine that would send.
  EXPECT_FALSE(sink.WaitFor([&] { return !sink.frames.empty(); }, 250));
  EXPECT_TRUE(grabo.Start());
  EXPECT_EQ(grabo.GetStatus(), CFrameBufferBase::STATUS_RUNNING);
  ASSERT_TRUE(sink.WaitFor([&] {
    for (auto& f : sink.frames) {
      for (auto& b : f.blocks) {
        if (b.Contains(300, 300) && b.Contains(319, 319)) return true;
      }
    }
    return false;
  }));
  // Resumed, not restarted: the change, not the whole screen.
  auto frames = sink.Snapshot();
  EXPECT_LT(frames[0].blocks[0].x2 - frames[0].blocks[0].x1, 100);
}

TEST_F(CaptureTest, RefreshSendsTheWholePictureAgain) {
  OpenAndStart();
  sink.Clear();
  grabo.RefreshScreen();
  ASSERT_TRUE(sink.WaitFor([&] {
    for (auto& f : sink.frames) {
      for (auto& b : f.blocks) {
        if (b.x1 == 0 && b.y1 == 0 && b.x2 == painter.Width() - 1 && b.y2 == painter.Height() - 1) return true;
      }
    }
    return false;
  }));
}

TEST_F(CaptureTest, IdleEngineSendsEmptyEndOfFrameTicks) {
  grabo.SetMaxFrameTime(30);
  OpenAndStart();
  EXPECT_TRUE(sink.WaitFor([&] { return sink.emptyTicks >= 2; }));
}

TEST_F(CaptureTest, AQuietSpellEndsWithOneEmptyBlockAlsoWithoutAFrameTime) {
  // Frame time 0: no periodic empty blocks, only the one that says the screen
  // has settled, once per quiet spell, a spell after the last change.
  std::atomic<long> lastPixels{0}, firstEmpty{0};
  sink.hook = [&](const CFrameBufferBase::IMAGE_BLOCK* b) {
    if (b->y1 >= 0) lastPixels = Now();
    else if (firstEmpty == 0) firstEmpty = Now();
  };
  grabo.SetMaxFrameTime(0);
  OpenAndStart();
  ASSERT_TRUE(sink.WaitFor([&] { return sink.emptyTicks >= 1; }));
  EXPECT_GE(firstEmpty - lastPixels, GRABO_QUIET_SPELL_MS - 50);
  EXPECT_FALSE(sink.WaitFor([&] { return sink.emptyTicks >= 2; }, GRABO_QUIET_SPELL_MS + 500))
      << "a settled screen got more than one";
  painter.Fill(100, 100, 20, 20, 0xFFFFFF);
  EXPECT_TRUE(sink.WaitFor([&] { return sink.emptyTicks >= 2; })) << "the next spell ended without one";
}

TEST_F(CaptureTest, CursorIsDrawnInAndFollowsThePointer) {
  grabo.SetMaxMouseFPS(100);
  OpenAndStart(0, 0, true);
  auto Drawn = [&](int x, int y) {
    // Some block holds the point, and its pixels there differ from the server's screen.
    for (auto& f : sink.frames) {
      for (auto& b : f.blocks) {
        if (b.Contains(x, y) && b.Contains(x + 3, y + 3)) {
          for (int dy = 0; dy < 4; ++dy) {
            for (int dx = 0; dx < 4; ++dx) {
              if (b.At(x + dx, y + dy) != 0x203040u) return true;
            }
          }
        }
      }
    }
    return false;
  };
  sink.Clear();
  ASSERT_EQ(std::system("xdotool mousemove 300 200"), 0);
  ASSERT_TRUE(sink.WaitFor([&] { return Drawn(298, 198); })) << "cursor not drawn at the pointer";
  // The server's screen itself has no cursor in it.
  EXPECT_EQ(painter.Read(300, 200), 0x203040u);

  // Moved by the caller: the drawn cursor goes there before the pointer does.
  sink.Clear();
  grabo.SetCursorPosition({700, 500});
  ASSERT_TRUE(sink.WaitFor([&] { return Drawn(698, 498); })) << "cursor not moved by SetCursorPosition";

  // Scaled: the drawn cursor grows.
  auto width = [&](int x0, int y0) {
    int maxX = -1;
    for (auto& f : sink.frames) {
      for (auto& b : f.blocks) {
        if (!b.Contains(x0, y0)) continue;
        for (int y = b.y1; y <= b.y2; ++y) {
          for (int x = b.x1; x <= b.x2; ++x) {
            if (b.At(x, y) != 0x203040u) maxX = std::max(maxX, x);
          }
        }
      }
    }
    return maxX;
  };
  sink.Clear();
  ASSERT_EQ(std::system("xdotool mousemove 400 300"), 0);
  ASSERT_TRUE(sink.WaitFor([&] { return Drawn(398, 298); }));
  int small = 0;
  sink.WaitFor([&] { small = width(400, 300); return small > 0; });
  grabo.SetCursorScale(3.0);
  sink.Clear();
  ASSERT_EQ(std::system("xdotool mousemove 200 150"), 0);
  int big = 0;
  ASSERT_TRUE(sink.WaitFor([&] { big = width(200, 150); return big > 0; }));
  EXPECT_GT(big - 200, (small - 400) * 2) << "small " << small - 400 << " big " << big - 200;
}

TEST_F(CaptureTest, WindowCaptureGrabsTheWindowAtItsSize) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = 0x336699;
  attrs.override_redirect = True;
  Window win = XCreateWindow(painter.dpy, painter.root, 50, 60, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWOverrideRedirect, &attrs);
  XMapWindow(painter.dpy, win);
  XSync(painter.dpy, False);
  grabo.SetWindowCapture(static_cast<GraboWindow>(win), true);
  int w = 0, h = 0;
  grabo.GetWindowSize(w, h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  OpenAndStart();
  painter.Fill(10, 10, 20, 20, 0xFFFFFF, win);
  ASSERT_TRUE(sink.WaitFor([&] {
    for (size_t i = 0; i < sink.frames.size(); ++i) {
      for (auto& b : sink.frames[i].blocks) {
        if (b.Contains(10, 10) && b.At(10, 10) == 0xFFFFFF) return true;
      }
    }
    return false;
  }));
  auto frames = sink.Snapshot();
  EXPECT_EQ(frames[0].blocks[0].x2, 299);
  EXPECT_EQ(frames[0].blocks[0].y2, 199);
  EXPECT_EQ(frames[0].blocks[0].At(100, 100), 0x336699u);
  grabo.Close();
  XDestroyWindow(painter.dpy, win);
  XSync(painter.dpy, False);
}

TEST_F(CaptureTest, RotatedCaptureTurnsThePicture) {
  const int W = painter.Width(), H = painter.Height();
  painter.Fill(0, 0, 40, 20, 0xFF0000);  // top-left corner of the screen
  grabo.SetRotation(1);
  int w = 0, h = 0;
  grabo.GetWindowSize(w, h);
  EXPECT_EQ(w, H);
  EXPECT_EQ(h, W);
  OpenAndStart();
  auto frames = sink.Snapshot();
  const GrabbedBlock& b = frames[0].blocks[0];
  EXPECT_EQ(b.x2, H - 1);
  EXPECT_EQ(b.y2, W - 1);
  // A quarter turn clockwise puts the screen's top-left at the frame's top-right.
  EXPECT_EQ(b.At(H - 1, 0), 0xFF0000u);
  EXPECT_EQ(b.At(H - 20, 39), 0xFF0000u);
  EXPECT_EQ(b.At(H - 21, 0), 0x203040u);
  EXPECT_EQ(b.At(0, 0), 0x203040u);
}

TEST_F(CaptureTest, AResizedWindowIsSentWholeAtTheSameFrameSize) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = 0x446688;
  attrs.override_redirect = True;
  Window win = XCreateWindow(painter.dpy, painter.root, 10, 10, 200, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWOverrideRedirect, &attrs);
  XMapWindow(painter.dpy, win);
  XSync(painter.dpy, False);
  grabo.SetWindowCapture(static_cast<GraboWindow>(win), true);
  OpenAndStart(200, 100);
  sink.Clear();
  XResizeWindow(painter.dpy, win, 400, 200);
  XSync(painter.dpy, False);
  ASSERT_TRUE(sink.WaitFor([&] {
    for (auto& f : sink.frames) {
      for (auto& b : f.blocks) {
        if (b.x1 == 0 && b.y1 == 0 && b.x2 == 199 && b.y2 == 99) return true;
      }
    }
    return false;
  }));
  int fw = 0, fh = 0;
  grabo.GetFrameBufSize(fw, fh);
  EXPECT_EQ(fw, 200);
  EXPECT_EQ(fh, 100);
  grabo.Close();
  XDestroyWindow(painter.dpy, win);
  XSync(painter.dpy, False);
}

TEST_F(CaptureTest, AWindowPartlyOffTheScreenGivesItsVisiblePart) {
  const int W = painter.Width(), H = painter.Height();
  XSetWindowAttributes attrs{};
  attrs.background_pixel = 0x55AA11;
  attrs.override_redirect = True;
  Window win = XCreateWindow(painter.dpy, painter.root, W - 100, H - 70, 300, 200, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
  XMapWindow(painter.dpy, win);
  XSync(painter.dpy, False);
  grabo.SetWindowCapture(static_cast<GraboWindow>(win), true);
  OpenAndStart();
  auto frames = sink.Snapshot();
  const GrabbedBlock& b = frames[0].blocks[0];
  EXPECT_EQ(b.x2, 299);
  EXPECT_EQ(b.y2, 199);
  EXPECT_EQ(b.At(0, 0), 0x55AA11u);
  EXPECT_EQ(b.At(99, 69), 0x55AA11u);
  EXPECT_EQ(b.At(100, 69), 0u);  // off the screen: nothing to read
  EXPECT_EQ(b.At(99, 70), 0u);
  sink.Clear();
  painter.Fill(10, 10, 20, 20, 0xFFFFFF, win);
  ASSERT_TRUE(sink.WaitFor([&] {
    for (auto& f : sink.frames) {
      for (auto& bl : f.blocks) {
        if (bl.Contains(15, 15) && bl.At(15, 15) == 0xFFFFFF) return true;
      }
    }
    return false;
  }));
  grabo.Close();
  XDestroyWindow(painter.dpy, win);
  XSync(painter.dpy, False);
}

TEST_F(CaptureTest, SharedSegmentsAreMarkedForRemovalWhileAttached) {
  OpenAndStart();
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);
  int ours = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long key, id, perms, size, cpid;
    f >> key >> id >> std::oct >> perms >> std::dec >> size >> cpid;
    if (cpid != getpid()) continue;
    ++ours;
    EXPECT_NE(perms & 01000, 0) << "segment " << id << " is not marked for removal";
  }
  EXPECT_GE(ours, 1);
}

TEST_F(CaptureTest, CloseJoinsWhileACallbackBlocks) {
  std::promise<void> inside;
  std::atomic<bool> release{false};
  std::atomic<bool> once{false};
  std::atomic<int> after{0};
  std::atomic<bool> closed{false};
  sink.hook = [&](const CFrameBufferBase::IMAGE_BLOCK*) {
    if (closed) ++after;
    if (!once.exchange(true)) {
      inside.set_value();
      while (!release) std::this_thread::sleep_for(Ms(1));
    }
  };
  grabo.SetCursorMode(false);
  ASSERT_EQ(grabo.Open(&Collector::Callback, &sink, 0, 0), 0);
  ASSERT_TRUE(grabo.Start());
  inside.get_future().wait();
  auto closing = std::async(std::launch::async, [&] {
    grabo.Close();
    closed = true;
  });
  // Close waits for the callback and returns as soon as it is released.
  EXPECT_EQ(closing.wait_for(Ms(100)), std::future_status::timeout);
  release = true;
  EXPECT_EQ(closing.wait_for(Ms(10000)), std::future_status::ready);
  painter.Fill(0, 0, 50, 50, 0x777777);
  std::this_thread::sleep_for(Ms(50));
  EXPECT_EQ(after.load(), 0);
  EXPECT_EQ(grabo.GetStatus(), CFrameBufferBase::STATUS_STOPPED);
}

// Closes its engine from inside the first callback; the store to done is its last
// touch of the test's objects, so the test may go on as soon as it sees it.
struct SelfCloser {
  CGrabo* grabo;
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
  static uint32_t Callback(const CFrameBufferBase::IMAGE_BLOCK*, void* user) {
    auto* self = static_cast<SelfCloser*>(user);
    if (self->calls.fetch_add(1) == 0) {
      self->grabo->Close();
      self->done.store(true);
    }
    return 0;
  }
};

TEST_F(CaptureTest, CloseFromInsideTheCallbackDoesNotHang) {
  SelfCloser closer{&grabo};
  grabo.SetCursorMode(false);
  ASSERT_EQ(grabo.Open(&SelfCloser::Callback, &closer, 0, 0), 0);
  ASSERT_TRUE(grabo.Start());
  for (int i = 0; i < 5000 && !closer.done; ++i) std::this_thread::sleep_for(Ms(2));
  ASSERT_TRUE(closer.done.load());
  EXPECT_EQ(closer.calls.load(), 1);
  EXPECT_EQ(grabo.GetStatus(), CFrameBufferBase::STATUS_STOPPED);
  // The engine can be opened again afterwards.
  ASSERT_EQ(grabo.Open(&Collector::Callback, &sink, 0, 0), 0);
  ASSERT_TRUE(grabo.Start());
  EXPECT_TRUE(sink.WaitFor([&] { return !sink.frames.empty(); }));
  grabo.Close();
}

TEST_F(CaptureTest, SixteenBitFramesPackAsAsked) {
  grabo.SetBitCount(16);
  grabo.Set16BitRGB(true);
  painter.Fill(0, 0, 64, 64, 0xFF8000);
  OpenAndStart();
  auto frames = sink.Snapshot();
  const GrabbedBlock& b = frames[0].blocks[0];
  // 5-6-5 keeps the top bits of each channel.
  uint32_t v = b.At(5, 5);
  EXPECT_EQ((v >> 16) & 0xF8, 0xF8u);
  EXPECT_EQ((v >> 8) & 0xFC, 0x80u);
  EXPECT_EQ(v & 0xF8, 0u);
}

TEST(CaptureNoDisplay, OpenFailsWithoutAServer) {
  const char* old = std::getenv("DISPLAY");
  std::string saved = old != nullptr ? old : "";
  setenv("DISPLAY", ":65000", 1);
  CGrabo g;
  Collector sink;
  EXPECT_EQ(g.Open(&Collector::Callback, &sink, 0, 0), GRABO_ERR_NO_DISPLAY);
  EXPECT_FALSE(g.Start());
  int w = -1, h = -1;
  g.GetWindowSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  if (old != nullptr) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
