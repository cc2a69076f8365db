#pragma once
// Window messages of the calling thread, dispatched while a library call waits,
// so that the user interface stays alive during blocking requests. A thread on
// which the GUI has installed no pump has nothing to dispatch.

// Every pending message of the calling thread, until none is left.
void PumpMessages();
// Only pending timer and paint messages (a timer first, else a paint), until neither is left.
void PumpPaintMessages();
