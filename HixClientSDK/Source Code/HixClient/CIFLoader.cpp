#include "CIFLoader.h"

#include <new>

#include "Logger.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace {

using GetJpegHeaderFn = int (*)(int*, int*, const wchar_t*);
using LoadJpegFileZFn = int (*)(uint8_t*, const wchar_t*, int, int, int, int, int, int, int, int);

// Sizes beyond this many pixels a side are refused before any allocation.
constexpr int kMaxFrameSide = 16384;
constexpr int kAllocTries = 10;
constexpr int kLoadTries = 10;
// The scale of a side that is not asked for.
constexpr float kNoLimit = 1.0e30f;

}  // namespace

CIFLoader::CIFLoader(const std::wstring& fileName) : m_fileName(fileName) { m_bitCount = 32; }

CIFLoader::~CIFLoader() { Close(); }

void CIFLoader::GetWindowSize(int& width, int& height) {
  width = 0;
  height = 0;
}

void CIFLoader::SetColorFormat(int format) {
  m_colorFormat = format;
  if (format == CF_RGB555 || format == CF_RGB565) {
    m_bitCount = 16;
    m_565 = (format == CF_RGB565);
  } else if (format >= CF_BGRX32 && format <= CF_BGRX32_5) {
    m_bitCount = 32;
  }
}

void CIFLoader::SetBitCount(uint16_t bits) {
  m_bitCount = bits;
  if (bits == 32) {
    m_colorFormat = CF_BGRX32;
  } else if (bits == 16) {
    m_colorFormat = m_565 ? CF_RGB565 : CF_RGB555;
  } else {
    m_colorFormat = CF_RGB555;
  }
}

void CIFLoader::Set16BitRGB(bool rgb565) {
  m_565 = rgb565;
  SetBitCount(m_bitCount);
}

void CIFLoader::GetFrameBufSize(int& width, int& height) {
  width = m_stride;
  height = m_frameHeight;
}

int CIFLoader::Open(Callback callback, void* user, int w, int h) {
  Close();
  m_callback = callback;
  m_user = user;

  // Loaded by its name from the program's folder.
  if (m_reader == nullptr) m_reader = plat::win::LoadLibrary("Pictrel");
  if (m_reader == nullptr) return IFLOADER_ERR_LOAD_READER;
  auto getHeader = reinterpret_cast<GetJpegHeaderFn>(plat::win::GetProcAddress(m_reader, "GetJpegHeader"));
  auto loadFile = reinterpret_cast<LoadJpegFileZFn>(plat::win::GetProcAddress(m_reader, "LoadJpegFileZ"));
  if (getHeader == nullptr || loadFile == nullptr) return IFLOADER_ERR_READER_API;

  int fw0 = 0, fh0 = 0;
  int r = getHeader(&fw0, &fh0, m_fileName.c_str());
  const std::string name = plat::win::ToNarrow(m_fileName);
  HIX_LOG(GetLogger(), LOG_DEBUG, "Get jpeg file header str:%s ret:%d Width:%d Height:%d", name.c_str(), r, fw0, fh0);
  if (r != 0) return r;
  // A reader that reports no picture, or one of an absurd size, gives nothing to fit.
  if (fw0 <= 0 || fh0 <= 0 || fw0 > kMaxFrameSide * 4 || fh0 > kMaxFrameSide * 4 || w < 0 || h < 0 ||
      w > kMaxFrameSide || h > kMaxFrameSide) {
    return IFLOADER_ERR_FRAME_BUFFER;
  }
  m_fileWidth = fw0;
  m_fileHeight = fh0;

  // Fit without enlarging, keeping the file's proportions. A side asked as 0
  // takes the picture's own size, so it sets no limit on the fit.
  const float sx = w > 0 ? static_cast<float>(w) / static_cast<float>(fw0) : kNoLimit;
  const float sy = h > 0 ? static_cast<float>(h) / static_cast<float>(fh0) : kNoLimit;
  if (sx >= 1.0f && sy >= 1.0f) {
    m_imageWidth = fw0;
    m_imageHeight = fh0;
  } else if (sx < sy) {
    m_imageWidth = w;
    m_imageHeight = static_cast<int>(static_cast<float>(fh0) * sx);
  } else {
    m_imageWidth = static_cast<int>(static_cast<float>(fw0) * sy);
    m_imageHeight = h;
  }
  m_frameWidth = w > 0 ? w : m_imageWidth;
  m_frameHeight = h > 0 ? h : m_imageHeight;
  if (m_frameWidth <= 0 || m_frameHeight <= 0 || m_imageWidth <= 0 || m_imageHeight <= 0 ||
      m_frameWidth > kMaxFrameSide || m_frameHeight > kMaxFrameSide) {
    return IFLOADER_ERR_FRAME_BUFFER;
  }
  m_stride = ((m_frameWidth * m_bitCount / 8 + 3) / 4) * 32 / m_bitCount;

  // The buffer holds every padded row: stride x height, not width x height.
  const size_t bytes = static_cast<size_t>(m_stride) * static_cast<size_t>(m_frameHeight) * m_bitCount / 8;
  bool allocated = false;
  for (int i = 0; i < kAllocTries && !allocated; ++i) {
    try {
      m_frameBuffer.assign(bytes, 0);
      allocated = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!allocated) return IFLOADER_ERR_FRAME_BUFFER;

  for (int i = 0; i < kLoadTries; ++i) {
    r = loadFile(m_frameBuffer.data(), m_fileName.c_str(), m_imageWidth, m_imageHeight,
                 (m_frameWidth - m_imageWidth) / 2, (m_frameHeight - m_imageHeight) / 2, m_frameWidth, m_frameHeight,
                 m_bitCount, m_565 ? 1 : 0);
    if (r == 0) break;
  }
  HIX_LOG(GetLogger(), LOG_DEBUG, "Load jpeg file str:%s iw:%d ih:%d dw:%d dh:%d bbp:%d 565:%d ret:%d", name.c_str(),
          m_imageWidth, m_imageHeight, m_frameWidth, m_frameHeight, m_bitCount, m_565 ? 1 : 0, r);
  if (r != 0) return r;

  // The block goes out from a thread of this source, never inside the caller's
  // Start: the caller (the capture pool) holds its lock there.
  m_delivery = std::make_shared<Delivery>();
  try {
    m_thread = std::thread(&CIFLoader::DeliveryThread, this, m_delivery);
  } catch (...) {
    m_delivery.reset();
    return IFLOADER_ERR_FRAME_BUFFER;
  }
  return 0;
}

void CIFLoader::DeliveryThread(std::shared_ptr<Delivery> d) {
  std::unique_lock<std::mutex> hold(d->lock);
  for (;;) {
    d->wake.wait(hold, [&] { return d->quit || d->pending > 0; });
    if (d->quit) return;
    d->pending = 0;
    // A start that was asked for is delivered even when a pause follows at once;
    // only Stop takes it back.
    if (m_state == STATUS_STOPPED) continue;
    IMAGE_BLOCK block{};
    block.data = m_frameBuffer.data();
    block.et = 0;
    block.byteCount = m_bitCount * m_frameHeight * m_frameWidth / 8;
    block.frameWidth = m_frameWidth;
    block.frameHeight = m_frameHeight;
    block.x1 = 0;
    block.y1 = 0;
    block.x2 = m_frameWidth - 1;
    block.y2 = m_frameHeight - 1;
    block.fullFrame = 1;
    block.srcBitCount = static_cast<uint8_t>(m_bitCount);
    block.src565 = m_565 ? 1 : 0;
    block.fsn = 1;
    block.ftot = 1;
    block.pixelFormat = m_colorFormat;
    Callback callback = m_callback;
    void* user = m_user;
    hold.unlock();
    if (callback != nullptr) callback(&block, user);
    hold.lock();
    // Closed from inside the callback: this object may be gone.
    if (d->quit) return;
    if (m_state == STATUS_RUNNING && d->pending == 0) m_state = STATUS_PAUSED;
  }
}

bool CIFLoader::Start() {
  if (!m_delivery) return false;
  {
    std::lock_guard<std::mutex> hold(m_delivery->lock);
    m_state = STATUS_RUNNING;
    ++m_delivery->pending;
  }
  m_delivery->wake.notify_all();
  return true;
}

void CIFLoader::RefreshScreen() { Start(); }

void CIFLoader::Pause() {
  if (!m_delivery) {
    m_state = STATUS_PAUSED;
    return;
  }
  std::lock_guard<std::mutex> hold(m_delivery->lock);
  m_state = STATUS_PAUSED;
}

void CIFLoader::Resume() {
  if (!m_delivery) {
    m_state = STATUS_RUNNING;
    return;
  }
  std::lock_guard<std::mutex> hold(m_delivery->lock);
  m_state = STATUS_RUNNING;
}

int CIFLoader::GetStatus() {
  if (!m_delivery) return m_state;
  std::lock_guard<std::mutex> hold(m_delivery->lock);
  return m_state;
}

void CIFLoader::Stop() {
  if (!m_delivery) {
    m_state = STATUS_STOPPED;
    return;
  }
  std::lock_guard<std::mutex> hold(m_delivery->lock);
  m_state = STATUS_STOPPED;
  m_delivery->pending = 0;
}

void CIFLoader::FreeReader() {
  if (m_reader != nullptr) {
    plat::win::FreeLibrary(m_reader);
    m_reader = nullptr;
  }
}

void CIFLoader::Close() {
  Stop();
  if (m_delivery) {
    {
      std::lock_guard<std::mutex> hold(m_delivery->lock);
      m_delivery->quit = true;
    }
    m_delivery->wake.notify_all();
    if (m_thread.joinable()) {
      if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
      } else {
        m_thread.join();
      }
    }
    m_delivery.reset();
  }
  FreeReader();
  std::vector<uint8_t>().swap(m_frameBuffer);
}
