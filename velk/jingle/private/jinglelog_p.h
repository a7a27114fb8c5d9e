#pragma once

#include <QtCore/QLoggingCategory>

// The steps of sessions and transports, for "--debug"; a user never needs them.
namespace XMPP {
namespace Jingle {
Q_DECLARE_LOGGING_CATEGORY(lcJingle)
Q_DECLARE_LOGGING_CATEGORY(lcJingleFileTransfer)
Q_DECLARE_LOGGING_CATEGORY(lcJingleS5b)
Q_DECLARE_LOGGING_CATEGORY(lcJingleIbb)
Q_DECLARE_LOGGING_CATEGORY(lcJingleIce)
Q_DECLARE_LOGGING_CATEGORY(lcJingleSctp)
} // namespace Jingle
} // namespace XMPP
