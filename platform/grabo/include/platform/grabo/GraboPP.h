#pragma once
// GraboPP: screen capture and display settings.
//
// The capture engine CGrabo grabs the X screen (or one window) through its own
// display connection, finds the changed regions with DAMAGE, draws the XFixes
// cursor in, and hands the changed regions of each frame to a callback on its
// own thread. The display functions at the bottom are exported with C names,
// so that programs can bind them by name at run time.
#include <cstddef>
#include <cstdint>
#include <memory>

#define GRABO_API __attribute__((visibility("default")))

// An X window id. X ids are carried in 64 bits everywhere, never cut to 32.
using GraboWindow = uint64_t;

struct GraboPoint {
  int32_t x;
  int32_t y;
};

class GRABO_API CFrameBufferBase {
 public:
  // Pixel layout codes of a frame or of a packed copy made by IBMask.
  enum COLOR_FORMAT : int32_t {
    CF_RGB555 = 1,    // 16 bits, x1 r5 g5 b5, little-endian
    CF_RGB565 = 2,    // 16 bits, r5 g6 b5, little-endian
    CF_BGRX32 = 3,    // 32 bits, bytes B G R X (X unspecified)
    CF_BGRA32 = 4,    // 32 bits, bytes B G R A with A = 255
    CF_BGRX32_5 = 5,  // 32 bits, as 3
    CF_BGR24 = 7,     // 24 bits, bytes B G R, rows packed without padding (the JPEG coder's input)
  };

  enum STATUS : int32_t {
    STATUS_STOPPED = 0,
    STATUS_RUNNING = 1,
    STATUS_PAUSED = 2,
  };

  // One captured region. Field order is fixed; callers copy the record whole.
  struct IMAGE_BLOCK {
    uint8_t* data;        // the whole frame the region lies in
    int32_t et;           // ms since the engine's first frame; 0 in blocks made elsewhere
    int32_t byteCount;    // bytes of the region at the frame's pixel size
    int32_t frameWidth;   // size of the frame data points to
    int32_t frameHeight;
    int32_t x1, y1, x2, y2;  // inclusive; y1 < 0: no pixels, the end of a frame
    uint8_t fullFrame;    // a full frame of a still picture; paused users still take it
    uint8_t refresh;      // a refresh block made by the user
    uint8_t bottomUp;     // rows stored bottom-up (never set by this library)
    // Layout of the frame that data points to, for IBMask: bits per pixel
    // (0 means 32) and the 5-6-5 flag of 16-bit frames.
    uint8_t srcBitCount;
    uint8_t src565;
    uint8_t reserved[2];
    uint16_t fsn;         // number of this block in its frame, from 1
    uint16_t ftot;        // blocks in the frame
    int32_t pixelFormat;  // COLOR_FORMAT that IBMask packs into
  };

  // Called for every block on the engine's thread; the result is not used.
  using Callback = uint32_t (*)(const IMAGE_BLOCK* block, void* user);

  CFrameBufferBase() = default;
  CFrameBufferBase(const CFrameBufferBase&) = delete;
  CFrameBufferBase& operator=(const CFrameBufferBase&) = delete;

  // Source and pixel settings, given before Open.
  virtual void SetCursorMode(bool drawCursor);
  // 0: the whole X screen; n >= 1: the n-th RandR monitor (the whole screen when there is none).
  virtual void SetScreenCapture(int screen);
  // With the flag set and a window given, that window instead of the screen.
  virtual void SetWindowCapture(GraboWindow window, bool captureWindow);
  // Kept; X grabs always include every window on top.
  virtual void SetBitBltFlag(uint32_t flag);
  // Quarter turns clockwise of the picture (0 to 3).
  virtual void SetRotation(int rotation);
  // Size of the source (after rotation).
  virtual void GetWindowSize(int& width, int& height);
  virtual int GetWindowBitCount();
  // Rate settings, also accepted while capturing.
  // Frames with changed screen content per second.
  virtual void SetMaxFPS(int fps);
  // Frames that only move the cursor per second; also how often the pointer is looked at.
  virtual void SetMaxMouseFPS(int fps);
  virtual void SetColorFormat(int format);
  // Changed regions closer than this many pixels go out as one block.
  virtual void SetRectDist(int distance);
  // The longest time without a block: after it an empty end-of-frame block (y1 < 0)
  // is sent, so that users can act on a screen that has settled. 0: none but
  // the one that ends each quiet spell (GRABO_QUIET_SPELL_MS), which is sent
  // whatever this is set to.
  virtual void SetMaxFrameTime(int ms);
  // Negative = failure. Afterwards the callback receives every block.
  virtual int Open(Callback callback, void* user, int width, int height);
  virtual void GetFrameBufSize(int& width, int& height);
  // Monotonic milliseconds of the first captured frame, 0 before it.
  virtual long GetFirstCapTime();
  virtual bool Start();
  virtual void RefreshScreen();
  virtual void Pause();
  virtual void Resume();
  virtual int GetStatus();
  // Size of the drawn cursor relative to the pointer's own image.
  virtual void SetCursorScale(double scale);
  // Draws the cursor at this source position until the real pointer moves.
  virtual void SetCursorPosition(const GraboPoint& point);
  virtual void Stop();
  virtual void Close();
  virtual ~CFrameBufferBase();
  virtual void SetBitCount(uint16_t bits);
  virtual void Set16BitRGB(bool rgb565);

 protected:
  bool m_cursorMode = true;
  int m_screen = 0;
  GraboWindow m_window = 0;
  bool m_windowCapture = false;
  uint32_t m_bitBltFlag = 0;
  int m_rotation = 0;  // 0..3: quarter turns
  int m_maxFps = 30;
  int m_maxMouseFps = 70;
  int m_colorFormat = CF_BGRX32;
  int m_rectDist = 32;
  int m_maxFrameTime = 250;
  double m_cursorScale = 1.0;
  uint16_t m_bitCount = 32;
  bool m_565 = false;
};

// Naturally aligned (not byte-packed), so that its fields can be referenced safely.
static_assert(sizeof(CFrameBufferBase::IMAGE_BLOCK) == 56, "IMAGE_BLOCK layout changed");

// The X11 capture engine. Each engine has its own display connection and thread.
class GRABO_API CGrabo : public CFrameBufferBase {
 public:
  CGrabo();
  ~CGrabo() override;

  void GetWindowSize(int& width, int& height) override;
  int GetWindowBitCount() override;
  void SetMaxFPS(int fps) override;
  void SetMaxMouseFPS(int fps) override;
  void SetRectDist(int distance) override;
  void SetMaxFrameTime(int ms) override;
  int Open(Callback callback, void* user, int width, int height) override;
  void GetFrameBufSize(int& width, int& height) override;
  long GetFirstCapTime() override;
  bool Start() override;
  void RefreshScreen() override;
  void Pause() override;
  void Resume() override;
  int GetStatus() override;
  void SetCursorScale(double scale) override;
  void SetCursorPosition(const GraboPoint& point) override;
  void Stop() override;
  void Close() override;
  void SetBitCount(uint16_t bits) override;
  void Set16BitRGB(bool rgb565) override;

  struct Engine;

 private:
  // Shared with the engine thread, which keeps it alive while it winds down.
  std::shared_ptr<Engine> m_engine;
};

// A screen that has not changed for this long has settled: the engine sends
// one empty end-of-frame block then, once per quiet spell, so that its users
// can send the settled picture at full quality now rather than with the
// next change. Longer than the image channel's refresh age.
constexpr int GRABO_QUIET_SPELL_MS = 1250;

// Open results of CGrabo.
constexpr int GRABO_ERR_NO_DISPLAY = -1;    // the X display cannot be opened
constexpr int GRABO_ERR_NO_SOURCE = -2;     // the screen or window cannot be read
constexpr int GRABO_ERR_BAD_SIZE = -3;      // the frame size is not usable
constexpr int GRABO_ERR_NO_MEMORY = -4;     // frame or shared-memory buffers cannot be had
constexpr int GRABO_ERR_THREAD = -5;        // the engine thread cannot be started

extern "C" {

// Copies the block's rectangle out of its frame into dest as a packed image in
// the block's pixel format (rows top-down, no padding). Returns the bytes written.
GRABO_API int IBMask(uint8_t* dest, const CFrameBufferBase::IMAGE_BLOCK* block);
// Bytes IBMask writes for a block.
GRABO_API int IBMaskSize(const CFrameBufferBase::IMAGE_BLOCK* block);

// Capture mode of the process (0 or 1).
GRABO_API int SetDXEMode(int mode);

// Display acceleration level 0 (full) to 5 (off).
GRABO_API int BackupAccel();
GRABO_API int RestoreAccel();
GRABO_API int GetAccel();
GRABO_API int SetAccel(int level);

// Capture layer (layered windows) on or off.
GRABO_API int SetDirectDraw(int on);

// Desktop composition; 0 = failure.
GRABO_API int BackupComposition();
GRABO_API int GetComposition();
GRABO_API bool SetComposition(bool on);

GRABO_API int BackupUAC();
GRABO_API int SetUAC(int a, int b);

// The current setting of the display; true on success.
GRABO_API bool QueryDisplaySetting(int* level, int* width, int* height, int* bits);
// Switches the display (bits 0: unchanged); false is a failure.
GRABO_API bool SetDisplay(int level, int width, int height, int bits);
// As SetDisplay; 0 on success, non-zero on failure.
GRABO_API int SetDisplayEx(int level, int width, int height, int bits, int flag);
// Puts back every display setting changed through this library.
GRABO_API int RestoreAllDispSetting();

// Default projection size, kept across programs; -1, -1 = the receiver decides.
GRABO_API int SetDefaultResolution(int width, int height);
GRABO_API int GetDefaultResolution(int* width, int* height);

// Capture policy (acceleration off, composition off, slow full-screen capture), kept across programs.
GRABO_API int SetBenchmarkSetting(uint8_t a, uint8_t b, uint8_t c);
GRABO_API int GetBenchmarkSetting(uint8_t* a, uint8_t* b, uint8_t* c);

}  // extern "C"
