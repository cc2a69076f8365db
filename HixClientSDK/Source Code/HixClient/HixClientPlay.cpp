// The facade's screen projection: start, frame-buffer negotiation, stop,
// pause, refresh, hide, and the display preparation.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "HixClient.h"
#include "platform/grabo/GraboPP.h"
#include "platform/net/Socket.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace {

std::wstring Wide(const std::string& text) { return plat::win::ToWide(text); }

// The sender-id packet that follows the image channel's opening.
constexpr char kSenderIdTag[8] = {'S', 'e', 'n', 'd', 'e', 'r', 'I', 'd'};
constexpr size_t kSenderIdSize = 32;

}  // namespace

// ---------------------------------------------------------------- small rules

uint8_t HixClient::NormalizeSplit(uint8_t split) { return (split == 0 || split > 4) ? kSplitFull : split; }

int HixClient::ChooseImageFormat(bool listsJpeg, bool listsRaw, bool encoderLoads, uint8_t split, int imageCoding) {
  if (listsJpeg && !listsRaw && !encoderLoads) return 0;
  int format = kFormatRaw;
  if (listsJpeg && encoderLoads) format = kFormatJpeg;
  if (listsRaw && (split != kSplitFull || imageCoding == 2)) format = kFormatRaw;
  return format;
}

bool HixClient::ProbePressel() {
  plat::win::ModuleHandle library = plat::win::LoadLibrary("Pressel");
  if (library == nullptr) return false;
  plat::win::FreeLibrary(library);
  return true;
}

// ---------------------------------------------------------------- frame arithmetic

int HixClient::FrameForCapture(int captureWidth, int captureHeight, int enlarge, int aspectRatio, int offsetX,
                               int offsetY, int imageWidth, int imageHeight, int& width, int& height) {
  auto usable = [](int v) { return v > 0 && v <= kMaxFrameInput; };
  if (!usable(captureWidth) || !usable(captureHeight) || !usable(enlarge) || !usable(imageWidth) ||
      !usable(imageHeight) || offsetX < 0 || offsetY < 0 || offsetX > kMaxFrameInput || offsetY > kMaxFrameInput) {
    return kFrameBufferSizeError;
  }
  const int64_t e = enlarge;
  const int64_t iw = imageWidth, ih = imageHeight;
  const int64_t w = e * (captureWidth + 2 * int64_t(offsetX));
  const int64_t h = e * (captureHeight + 2 * int64_t(offsetY));
  int64_t fw = 0, fh = 0;
  if (w <= iw && h <= ih) {
    fw = iw;
    fh = ih;
  } else {
    int mode = aspectRatio == kAspectFalse ? 1 : aspectRatio == kAspectTrue ? 0 : 2;
    if (offsetX > 0 || offsetY > 0) mode = 1;
    if (mode == 1) {
      fw = w;
      fh = h;
    } else if (double(ih) / double(h) > double(iw) / double(w)) {
      fw = w;
      fh = ih * w / iw;
    } else {
      fw = iw * h / ih;
      fh = h;
    }
  }
  fw /= e;
  fh /= e;
  if (fw < 1 || fh < 1 || fw > kMaxFrameSide || fh > kMaxFrameSide) return kFrameBufferSizeError;
  width = int(fw);
  height = int(fh);
  return 0;
}

int HixClient::CaptureSize(GraboWindow window, int screen, int rotation, int& width, int& height) {
  CGrabo grabo;
  grabo.SetScreenCapture(screen);
  grabo.SetWindowCapture(window, false);
  grabo.SetRotation(rotation);
  width = 0;
  height = 0;
  grabo.GetWindowSize(width, height);
  return 0;
}

int HixClient::CalcFrameBuffer(GraboWindow window, int screen, int rotation, int offsetX, int offsetY, int& width,
                               int& height) {
  int cw = 0, ch = 0;
  CaptureSize(window, screen, rotation, cw, ch);
  const DeviceCap cap = GetDeviceCap();
  const int r = FrameForCapture(cw, ch, m_enlargeFactor, m_aspectRatio, offsetX, offsetY, cap.ImageWidth(),
                                cap.ImageHeight(), width, height);
  if (r < 0) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "capture %dx%d x%d, receiver %dx%d", cw, ch, m_enlargeFactor,
                  cap.ImageWidth(), cap.ImageHeight());
    return HIX_SET_ERROR(r, L"FrameBuffer", Wide(detail));
  }
  return 0;
}

// One frame-buffer request and the capabilities that follow it. On success
// `width`, `height` and `depth` hold what the receiver took.
int HixClient::NegotiateFrameBuffer(uint16_t& width, uint16_t& height, uint8_t& depth, uint8_t formatCode) {
  uint8_t format = formatCode;
  const int r = m_cmdClient.SetFrameBuffer(width, height, depth, format, m_demandScaler);
  if (r < 0) {
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  if (r != 0) return HIX_SET_ERROR(HIXERR_DEVICE_OCCUPIED, L"", L"");
  DeviceCap cap;
  if (RefreshDeviceCap(cap) < 0) return GetErrorCode();
  if (m_cmdClient.IsVersion119()) {
    width = cap.Width();
    height = cap.Height();
    depth = cap.Abpp();
  }
  return 0;
}

int HixClient::ChangeFrameBuffer(GraboWindow window, int screen, int rotation, uint8_t split, int format,
                                 bool& scaled) {
  scaled = false;
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  m_frameBufferDepth = 0;
  if (!m_cmdClient.HasFbf08()) return HIX_CLEAR_ERROR();

  const DeviceCap cap = GetDeviceCap();
  uint8_t depth = 0;
  if (m_format16 != 0) {
    depth = static_cast<uint8_t>(m_format16);
  } else if (cap.Bpp() == 16) {
    depth = cap.PixelFormat() == "565" ? 16 : 15;
  } else if (cap.Bpp() == 32) {
    depth = m_alpha32 ? 32 : 24;
  } else {
    depth = cap.Bpp();
  }
  HIX_LOG(GetLogger(), LOG_DEBUG, "ChangeFrameBuffer iw:%d ih:%d bpp:%d", cap.ImageWidth(), cap.ImageHeight(), depth);
  const uint8_t formatCode = format == kFormatJpeg ? 2 : 1;

  if (m_imageFile.empty() && split == kSplitFull && m_imageScaler) {
    int w = 0, h = 0;
    if (CalcFrameBuffer(window, screen, rotation, m_overscanX, m_overscanY, w, h) < 0) return GetErrorCode();
    uint16_t fw = static_cast<uint16_t>(w), fh = static_cast<uint16_t>(h);
    uint8_t fd = depth;
    if (NegotiateFrameBuffer(fw, fh, fd, formatCode) < 0) return GetErrorCode();
    m_frameBufferDepth = fd;
    if (fw == w && fh == h) {
      m_enlargeFloat = 1.0f;
      scaled = false;
      return HIX_CLEAR_ERROR();
    }
    m_enlargeFloat = static_cast<float>(m_enlargeFactor);
    scaled = true;
    if (m_overscanX != 0 || m_overscanY != 0) {
      if (CalcFrameBuffer(window, screen, rotation, 0, 0, w, h) < 0) return GetErrorCode();
      fw = static_cast<uint16_t>(w);
      fh = static_cast<uint16_t>(h);
      fd = depth;
      if (NegotiateFrameBuffer(fw, fh, fd, formatCode) < 0) return GetErrorCode();
      m_frameBufferDepth = fd;
    }
    return HIX_CLEAR_ERROR();
  }

  uint16_t fw = cap.ImageWidth(), fh = cap.ImageHeight();
  uint8_t fd = depth;
  if (fw == 0 || fh == 0) return HIX_SET_ERROR(kFrameBufferSizeError, L"FrameBuffer", L"receiver image 0");
  if (NegotiateFrameBuffer(fw, fh, fd, formatCode) < 0) return GetErrorCode();
  m_enlargeFloat = static_cast<float>(m_enlargeFactor);
  m_frameBufferDepth = fd;
  scaled = true;
  CopyError(&m_cmdClient);
  return GetErrorCode();
}

// ---------------------------------------------------------------- start

int HixClient::StartPlayImage(uint8_t split) {
  HIX_LOG(GetLogger(), LOG_INFO, "StartPlayImage 0x%02X %d", split, IsBusy() ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (!m_imageFile.empty()) StopPlayImage();
  m_imageFile.clear();
  return StartPlayImageImpl(split);
}

int HixClient::PlayImageFile(const char* fileName, uint8_t split) {
  return PlayImageFile(plat::win::ToWide(fileName != nullptr ? fileName : "").c_str(), split);
}

int HixClient::PlayImageFile(const wchar_t* fileName, uint8_t split) {
  const std::wstring name = fileName != nullptr ? fileName : L"";
  const std::string narrow = plat::win::ToNarrow(name);
  HIX_LOG(GetLogger(), LOG_INFO, "PlayImageFile %s 0x%02X %d", narrow.c_str(), split, IsBusy() ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  FILE* f = name.empty() ? nullptr : std::fopen(narrow.c_str(), "rb");
  if (f == nullptr) return HIX_SET_ERROR(HIXERR_FILE_MISSING, name, L"");
  std::fclose(f);
  m_imageFile = name;
  return StartPlayImageImpl(split);
}

uint8_t HixClient::GetSplitMode() { return m_currentSplit.load(); }

int HixClient::StartPlayImageImpl(uint8_t requested) {
  const uint8_t split = NormalizeSplit(requested);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (GetStatus() == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");

  const int format = StartFormat(split);
  if (format < 0) return format;
  const bool byReceiver = m_startedByReceiver.load();
  if (CheckConferenceBeforeStart(split, byReceiver) < 0) return GetErrorCode();
  StopTheOthers(0);
  if (split != m_currentSplit.load() && !byReceiver) StopPlayImage();
  if (AskReceiverToStart(split) < 0) return GetErrorCode();

  // From here on the receiver has accepted the start: every failure undoes it
  // and reports its own cause, never the undo's.
  bool scaled = false;
  if (FrameBufferForStart(split, format, scaled) < 0) return GetErrorCode();
  m_ibClient.SetMaxMouseFPS(PointerFps());
  ClearForNewSource(split);
  return StartProjectionCapture(split, format, scaled);
}

int HixClient::StartFormat(uint8_t split) {
  const bool listsJpeg = IsImageFormatSupported(kFormatJpeg);
  const bool listsRaw = IsImageFormatSupported(kFormatRaw);
  const bool encoder = listsJpeg && ProbePressel();
  const int format = ChooseImageFormat(listsJpeg, listsRaw, encoder, split, m_imageCoding);
  if (format == 0) return HIX_SET_ERROR(HIXERR_NO_JPEG_ENCODER, L"", L"");
  return format;
}

// A start the receiver asked for, or the resume of a paused projection of the
// same split, needs no conference check.
int HixClient::CheckConferenceBeforeStart(uint8_t split, bool byReceiver) {
  if (byReceiver || (GetStatus() == CmdClient::kImagePaused && split == m_currentSplit.load())) return 0;
  if (CheckConference() < 0) return GetErrorCode();
  return 0;
}

int HixClient::CheckConference() {
  const int ncc = m_cmdClient.CheckNCC();
  if (ncc < 0) {
    CopyError(&m_cmdClient);
    return ncc;
  }
  if (ncc == 255) return HIX_SET_ERROR(HIXERR_CONFERENCE_MODE, L"", L"");
  return 0;
}

int HixClient::AskReceiverToStart(uint8_t split) {
  if (m_cmdClient.GetPlayState() == CmdClient::kImagePlaying) return 0;
  if (Features().AcksImageStart()) {
    m_cmdClient.StartPlayAckImage(split);
  } else {
    m_cmdClient.StartPlayImage(split);
  }
  const int code = m_cmdClient.GetErrorCode();
  if (code < 0) {
    if (code == HIXERR_NO_RESPONSE) {
      // The receiver may have started after all: undo it, keeping the time-out.
      m_cmdClient.SaveError();
      m_cmdClient.StopPlayImage(kSplitFull, true);
      m_cmdClient.RestoreError();
    }
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  if (code == 0) return HIX_SET_ERROR(HIXERR_DEVICE_OCCUPIED, L"", L"");
  return 0;
}

int HixClient::FrameBufferForStart(uint8_t split, int format, bool& scaled) {
  if (Features().TakesPreBufTime()) {
    m_cmdClient.SetPreBufTime(m_preBufTime, true);
    m_ibClient.SetAckWindow(m_cmdClient.GetPreBufWindow() + 2);
  }
  m_ibClient.Stop(true);
  if (ChangeFrameBuffer(m_captureWindow, m_captureScreen, m_rotation, split, format, scaled) >= 0) return 0;
  SaveError();
  m_cmdClient.StopPlayImage(kSplitFull, false);
  if (m_cmdClient.GetPlayState() != CmdClient::kIdle) {
    HIX_LOG(GetLogger(), LOG_WARN,
            "I'm trapped in the transition state. Device let in my 1st leg but refuse my 2nd leg. I wanna "
            "retract my 1st leg, but device don't let me go.");
  }
  RestoreError();
  return GetErrorCode();
}

int HixClient::PointerFps() {
  const DeviceCap cap = GetDeviceCap();
  const bool paced = Features().PacesPointerByPreBuffer() && m_preBufTime != 0 && cap.PreBufMode() == 2;
  return paced ? cap.Fps() : kDefaultMouseFps;
}

// A still image, another window or another screen must not be drawn over what
// the receiver shows of the last source: the channel starts afresh.
void HixClient::ClearForNewSource(uint8_t split) {
  if (!m_imageFile.empty()) {
    m_ibClient.CloseConnect();
  } else if (split == kSplitFull && (m_captureWindow != 0 || m_captureScreen != m_lastStartScreen)) {
    m_ibClient.CloseConnect();
    m_cmdClient.ClearScreen(kSplitFull, 5);
  }
  m_lastStartScreen = m_captureScreen;
}

int HixClient::StartProjectionCapture(uint8_t split, int format, bool scaled) {
  m_ibClient.SetWindowCapture(m_captureWindow, m_windowCapture);
  m_ibClient.SetScreenCapture(m_captureScreen);
  m_ibClient.SetRotation(m_rotation);
  m_ibClient.SetFullWidthStrip(SupportFbf40());
  const ImageChannelStep step = OpenAndStartImageChannel(ImageChannelStart{split, format, scaled, m_imageFile});
  if (step == ImageChannelStep::kOpenFailed) {
    m_cmdClient.StopPlayImage(kSplitFull, false);
    CopyError(&m_ibClient);
    return GetErrorCode();
  }
  if (step == ImageChannelStep::kStartFailed) m_cmdClient.StopPlayImage(kSplitFull, false);
  if (m_ibClient.GetErrorCode() >= 0) RegisterActivity(m_preBufTime);
  m_currentSplit.store(split);
  CopyError(&m_ibClient);
  return GetErrorCode();
}

HixClient::ImageChannelStep HixClient::OpenAndStartImageChannel(const ImageChannelStart& start) {
  const DeviceCap cap = GetDeviceCap();
  m_ibClient.Set16BitRGB(cap.PixelFormat() == "565");
  m_ibClient.SetCaptureDevice(start.device);
  if (m_ibClient.GetStatus() == kStatusDisconnected) {
    const zep::ReceiverFeatures features = Features();
    const std::vector<uint16_t> ports = ImagePorts();
    m_ibClient.SetHandshake(features.GreetsOnImageChannel());
    const uint32_t address = m_connectedAddress.load();
    if (m_ibClient.OpenConnect(&address, ports) < 0) return ImageChannelStep::kOpenFailed;
    if (features.TakesSenderId()) SendSenderId(m_cmdClient, m_ibClient.GetSocket());
  }
  const bool offsets = m_overscanX != 0 || m_overscanY != 0;
  const uint8_t alpha = (m_alpha32 || m_frameBufferDepth == 32) ? 1 : 0;
  if (m_ibClient.Start(cap.Width(), cap.Height(), cap.Bpp(), start.split, start.format, alpha, m_enlargeFloat,
                       offsets ? 0 : m_aspectRatio, start.scaled ? m_overscanX : 0,
                       start.scaled ? m_overscanY : 0) < 0) {
    // The closing must not cover the cause of the failed start.
    m_ibClient.SaveError();
    m_ibClient.CloseConnect();
    m_ibClient.RestoreError();
    return ImageChannelStep::kStartFailed;
  }
  return ImageChannelStep::kStarted;
}

int HixClient::SendSenderId(CmdClient& cmd, plat::net::Socket imageSocket) {
  uint8_t key[4] = {};
  if (cmd.GetKey(key) < 0) return cmd.GetErrorCode();
  uint8_t packet[kSenderIdSize] = {};
  std::memcpy(packet, kSenderIdTag, sizeof kSenderIdTag);
  std::memcpy(packet + sizeof kSenderIdTag, key, sizeof key);
  // A receiver that misses it still shows the picture; the send is not checked.
  plat::net::Send(imageSocket, packet, sizeof packet, 0);
  return 0;
}

// ---------------------------------------------------------------- stop and friends

int HixClient::StopPlayImage() {
  HIX_LOG(GetLogger(), LOG_INFO, "StopPlayImage %d", IsBusy() ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  UnregisterActivity();
  m_ibClient.Stop(false);
  m_ibClient.CloseConnect();
  const int state = GetStatus();
  if (state == CmdClient::kImagePlaying || state == CmdClient::kImagePaused) {
    const int r = m_cmdClient.StopPlayImage(kSplitFull, false);
    if (r < 0) {
      CopyError(&m_cmdClient);
      return GetErrorCode();
    }
    if (r == 0) return HIX_SET_ERROR(HIXERR_STOP_PLAY_IMAGE, L"", L"");
    return HIX_SET_ERROR(r, L"", L"");
  }
  return HIX_CLEAR_ERROR();
}

int HixClient::PausePlayImage() {
  HIX_LOG(GetLogger(), LOG_INFO, "PausePlayImage %d", IsBusy() ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  UnregisterActivity();
  const int state = GetStatus();
  if (state == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  if (state == CmdClient::kImagePlaying) {
    m_ibClient.Pause();
    CopyError(&m_ibClient);
    return GetErrorCode();
  }
  return HIX_CLEAR_ERROR();
}

int HixClient::RefreshScreenImage() {
  HIX_LOG(GetLogger(), LOG_INFO, "RefreshScreenImage %d", IsBusy() ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  const int state = GetStatus();
  if (state == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  if (state == CmdClient::kImagePlaying || state == CmdClient::kImagePaused) m_ibClient.RefreshScreenImage();
  return HIX_CLEAR_ERROR();
}

int HixClient::HideScreen() {
  HIX_LOG(GetLogger(), LOG_INFO, "HideScreen %d", IsBusy() ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (GetStatus() == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  const int r = m_cmdClient.HideScreen(kSplitFull);
  if (r < 0) {
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  if (r == 0) return HIX_SET_ERROR(HIXERR_HIDE_SCREEN, L"", L"");
  return HIX_CLEAR_ERROR();
}

int HixClient::SetCursorPosition(const GraboPoint& point) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetCursorPosition (%d,%d)", point.x, point.y);
  m_ibClient.SetCursorPosition(&point);
  return 0;
}

int HixClient::GetDeviceResolution(int& width, int& height) {
  const DeviceCap cap = GetDeviceCap();
  if (m_cmdClient.HasFbf08()) {
    width = cap.ImageWidth();
    height = cap.ImageHeight();
  } else {
    width = cap.Width();
    height = cap.Height();
  }
  return 0;
}

int HixClient::GetDeviceBitCount() { return GetDeviceCap().Bpp(); }

int HixClient::StopAll() {
  HIX_LOG(GetLogger(), LOG_INFO, "StopAll");
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  StopTheOthers(3);
  return GetErrorCode();
}

int HixClient::StopTheOthers(int mode) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "StopTheOthers %d", mode);
  if (mode != 0) StopPlayImage();
  StopRuvo();
  StopVideoFile();
  return GetErrorCode();
}

// ---------------------------------------------------------------- display

int HixClient::SetClientDisplay(int width, int height, bool switchOff, bool bits16, bool extended) {
  int bitCount = 0;
  bool change = false;
  int level = 0, curWidth = 0, curHeight = 0, curBits = 0;
  QueryDisplaySetting(&level, &curWidth, &curHeight, &curBits);
  if (GetDeviceBitCount() == 16 && bits16) {
    if (!(IsImageFormatSupported(kFormatJpeg) && ProbePressel()) && curBits > 16) {
      bitCount = 16;
      change = true;
    }
  }
  if (switchOff) {
    BackupComposition();
    SetComposition(false);
    if (GetAccel() != 5) {
      BackupAccel();
      change = true;
    }
  }
  SetDirectDraw(1);
  BackupUAC();
  SetUAC(0, 0);
  bool changed = false;
  if (width != curWidth || height != curHeight || change) {
    const int accel = switchOff ? 5 : 0;
    if (extended) {
      const int r = SetDisplayEx(accel, width, height, bitCount, 1);
      if (r != 0) {
        return HIX_SET_ERROR(HIXERR_DISPLAY_SETTING,
                             std::to_wstring(width) + L"x" + std::to_wstring(height) + L" " + std::to_wstring(r), L"");
      }
    } else if (!SetDisplay(accel, width, height, bitCount)) {
      return HIX_SET_ERROR(HIXERR_DISPLAY_SETTING, std::to_wstring(width) + L"x" + std::to_wstring(height), L"");
    }
    changed = true;
  }
  HIX_LOG(GetLogger(), LOG_INFO, "SetClientDisplay %d %d %s %d %d %d %d", width, height, changed ? "true" : "false",
          curWidth, curHeight, bitCount, switchOff ? 1 : 0);
  return HIX_CLEAR_ERROR();
}
