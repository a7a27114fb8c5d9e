#pragma once

#include <QtCore/QDateTime>

namespace XMPP {

class Message;

namespace CaptchaWindow {

// How long a challenge may be answered.
constexpr qint64 seconds = 120;

// The moment the answer window opens for a message seen at now; null when it has closed already.
QDateTime openedAt(const Message &m, const QDateTime &now);
bool isOpen(const QDateTime &openedAt, const QDateTime &now);

} // namespace CaptchaWindow

} // namespace XMPP
