#pragma once

#include "sctpassociation.h"

#include <usrsctp.h>

namespace RTC {
namespace SctpStack {

// The send information sendMessage attaches to a message.
void fillSendInfo(const SctpAssociation::SendParameters &parameters, uint32_t ppid, struct sctp_sendv_spa *spa);
// Whether the timer that drives the stack's protocol timers runs, and its interval.
bool timerActive();
int timerInterval();

} // namespace SctpStack
} // namespace RTC
