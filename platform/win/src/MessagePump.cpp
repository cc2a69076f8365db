#include "platform/win/MessagePump.h"

namespace plat::win {

namespace {
thread_local PumpHook t_hook;
}

void SetThreadPumpHook(PumpHook hook) { t_hook = std::move(hook); }

void DispatchPendingMessages(PumpFilter filter) {
  if (!t_hook) return;
  // A copy, so that a hook that replaces itself while it runs stays alive.
  PumpHook hook = t_hook;
  hook(filter);
}

}  // namespace plat::win
