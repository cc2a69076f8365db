#pragma once
// The per-thread window-message pump. A blocking library call dispatches the
// caller's pending window messages while it waits. The GUI installs a hook on
// its UI thread; a thread without a hook has nothing to dispatch.
#include <functional>

namespace plat::win {

enum class PumpFilter {
  All,           // every pending message
  TimerAndPaint  // only timer and paint messages
};

using PumpHook = std::function<void(PumpFilter)>;

// Installs (or, with an empty hook, removes) the calling thread's pump hook.
void SetThreadPumpHook(PumpHook hook);

// Runs the calling thread's hook once, if it has one.
void DispatchPendingMessages(PumpFilter filter);

}  // namespace plat::win
