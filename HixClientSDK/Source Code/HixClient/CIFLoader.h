#pragma once
// A frame source that shows one JPEG file: decoded once through the reader
// library "Pictrel" into a frame of the requested size, scaled down to fit and
// centred, and delivered as one full-frame block at every start or refresh.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QLErrorHandler.h"
#include "platform/grabo/GraboPP.h"

// Open results of the JPEG file source.
constexpr int IFLOADER_ERR_LOAD_READER = -7600;  // the reader library cannot be loaded
constexpr int IFLOADER_ERR_READER_API = -7700;   // a reader function is missing
constexpr int IFLOADER_ERR_FRAME_BUFFER = -7702; // the frame buffer cannot be had (also: unusable sizes)

class CIFLoader : public QLErrorHandler, public CFrameBufferBase {
 public:
  explicit CIFLoader(const std::wstring& fileName);
  ~CIFLoader() override;

  void GetWindowSize(int& width, int& height) override;
  void SetColorFormat(int format) override;
  int Open(Callback callback, void* user, int width, int height) override;
  void GetFrameBufSize(int& width, int& height) override;
  bool Start() override;
  void RefreshScreen() override;
  void Pause() override;
  void Resume() override;
  int GetStatus() override;
  void Stop() override;
  void Close() override;
  void SetBitCount(uint16_t bits) override;
  void Set16BitRGB(bool rgb565) override;

 private:
  // Shared with the delivery thread, which may outlive a Close made from inside the callback.
  struct Delivery {
    std::mutex lock;
    std::condition_variable wake;
    int pending = 0;
    bool quit = false;
  };

  void FreeReader();
  void DeliveryThread(std::shared_ptr<Delivery> d);

  Callback m_callback = nullptr;
  int m_frameWidth = 0;
  int m_frameHeight = 0;
  int m_imageWidth = 0;
  int m_imageHeight = 0;
  int m_fileWidth = 0;
  int m_fileHeight = 0;
  int m_stride = 0;
  void* m_user = nullptr;
  std::wstring m_fileName;
  int m_state = STATUS_STOPPED;  // guarded by the delivery lock
  std::vector<uint8_t> m_frameBuffer;
  void* m_reader = nullptr;
  std::shared_ptr<Delivery> m_delivery;
  std::thread m_thread;
};
