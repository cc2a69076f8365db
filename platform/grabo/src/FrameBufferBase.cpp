// The settings part that every frame source shares; CGrabo and other sources
// override what they do differently.
#include "platform/grabo/GraboPP.h"

void CFrameBufferBase::SetCursorMode(bool drawCursor) { m_cursorMode = drawCursor; }
void CFrameBufferBase::SetScreenCapture(int screen) { m_screen = screen; }
void CFrameBufferBase::SetWindowCapture(GraboWindow window, bool captureWindow) {
  m_window = window;
  m_windowCapture = captureWindow;
}
void CFrameBufferBase::SetBitBltFlag(uint32_t flag) { m_bitBltFlag = flag; }
void CFrameBufferBase::SetRotation(int rotation) { m_rotation = ((rotation % 4) + 4) % 4; }
void CFrameBufferBase::GetWindowSize(int& width, int& height) {
  width = 0;
  height = 0;
}
int CFrameBufferBase::GetWindowBitCount() { return m_bitCount; }
void CFrameBufferBase::SetMaxFPS(int fps) { m_maxFps = fps; }
void CFrameBufferBase::SetMaxMouseFPS(int fps) { m_maxMouseFps = fps; }
void CFrameBufferBase::SetColorFormat(int format) {
  m_colorFormat = format;
  if (format == CF_RGB555 || format == CF_RGB565) {
    m_bitCount = 16;
    m_565 = (format == CF_RGB565);
  } else if (format >= CF_BGRX32 && format <= CF_BGRX32_5) {
    m_bitCount = 32;
  }
}
void CFrameBufferBase::SetRectDist(int distance) { m_rectDist = distance; }
void CFrameBufferBase::SetMaxFrameTime(int ms) { m_maxFrameTime = ms; }
int CFrameBufferBase::Open(Callback, void*, int, int) { return GRABO_ERR_NO_SOURCE; }
void CFrameBufferBase::GetFrameBufSize(int& width, int& height) {
  width = 0;
  height = 0;
}
long CFrameBufferBase::GetFirstCapTime() { return 0; }
bool CFrameBufferBase::Start() { return false; }
void CFrameBufferBase::RefreshScreen() {}
void CFrameBufferBase::Pause() {}
void CFrameBufferBase::Resume() {}
int CFrameBufferBase::GetStatus() { return STATUS_STOPPED; }
void CFrameBufferBase::SetCursorScale(double scale) { m_cursorScale = scale; }
void CFrameBufferBase::SetCursorPosition(const GraboPoint&) {}
void CFrameBufferBase::Stop() {}
void CFrameBufferBase::Close() {}
CFrameBufferBase::~CFrameBufferBase() = default;
void CFrameBufferBase::SetBitCount(uint16_t bits) {
  m_bitCount = bits;
  if (bits == 32) {
    m_colorFormat = CF_BGRX32;
  } else if (bits == 16) {
    m_colorFormat = m_565 ? CF_RGB565 : CF_RGB555;
  }
}
void CFrameBufferBase::Set16BitRGB(bool rgb565) {
  m_565 = rgb565;
  SetBitCount(m_bitCount);
}
