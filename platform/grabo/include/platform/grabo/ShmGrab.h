#pragma once
// Grabs of the X screen into memory shared with the X server (MIT-SHM), for the
// capture engine and for programs that read the screen themselves (the wizard's
// screen device context). One routine makes and attaches a segment; one
// XShmGetImage request then fills a picture in it, with no copy on this side.
//
// Connections opened by OpenDisplay are under the library's X error handling:
// a refused request fails the call that made it and never ends the program,
// as Xlib's default handler would. Any thread may call these, one thread per
// connection at a time (Xlib's rule).
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>

#include "platform/grabo/GraboPP.h"

namespace plat::grabo {

// The display named by $DISPLAY; nullptr when it cannot be opened.
GRABO_API Display* OpenDisplay();
GRABO_API void CloseDisplay(Display* dpy);

// Makes a private segment of that many bytes and has the server attach it. The
// segment is marked for removal at once, so it goes with the last detach, also
// when the process dies. false when MIT-SHM cannot be had.
GRABO_API bool AttachShmSegment(Display* dpy, XShmSegmentInfo& info, size_t bytes);
GRABO_API void DetachShmSegment(Display* dpy, XShmSegmentInfo& info);

// One XShmGetImage of src at (x, y) into image, whose data lies in its segment
// (the request names the offset of image->data in it). false when the server
// refused it, for example for a rectangle outside the source.
GRABO_API bool ShmGrab(Display* dpy, Drawable src, XImage* image, int x, int y);

}  // namespace plat::grabo
