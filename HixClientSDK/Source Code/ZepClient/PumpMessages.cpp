#include "PumpMessages.h"

#include "platform/win/MessagePump.h"

void PumpMessages() { plat::win::DispatchPendingMessages(plat::win::PumpFilter::All); }

void PumpPaintMessages() { plat::win::DispatchPendingMessages(plat::win::PumpFilter::TimerAndPaint); }
