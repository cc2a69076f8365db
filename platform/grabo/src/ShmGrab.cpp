#include "platform/grabo/ShmGrab.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "XErrors.h"

namespace plat::grabo {

Display* OpenDisplay() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy != nullptr) RegisterDisplay(dpy);
  return dpy;
}

void CloseDisplay(Display* dpy) {
  if (dpy == nullptr) return;
  XSync(dpy, False);
  UnregisterDisplay(dpy);
  XCloseDisplay(dpy);
}

bool AttachShmSegment(Display* dpy, XShmSegmentInfo& info, size_t bytes) {
  info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info.shmid < 0) return false;
  info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  if (info.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(info.shmid, IPC_RMID, nullptr);
    info.shmaddr = nullptr;
    return false;
  }
  info.readOnly = False;
  ErrorTrap trap(dpy);
  Status ok = XShmAttach(dpy, &info);
  bool failed = trap.Failed();  // syncs, so the server holds the segment now
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (!ok || failed) {
    shmdt(info.shmaddr);
    info.shmaddr = nullptr;
    return false;
  }
  return true;
}

void DetachShmSegment(Display* dpy, XShmSegmentInfo& info) {
  if (info.shmaddr == nullptr) return;
  if (dpy != nullptr) {
    XShmDetach(dpy, &info);
    XSync(dpy, False);
  }
  shmdt(info.shmaddr);
  info.shmaddr = nullptr;
}

bool ShmGrab(Display* dpy, Drawable src, XImage* image, int x, int y) {
  // A round trip of its own: a refusal comes back as its reply, so no extra sync is needed.
  return XShmGetImage(dpy, src, image, x, y, AllPlanes) != 0;
}

}  // namespace plat::grabo
