#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// Account records in these tests are read from trees that lack most keys on purpose; a
// warning for each read would bury the output of a failure. Installed for a test class
// from initTestCase to cleanupTestCase.
namespace MissingOptionWarnings {

inline QtMessageHandler testLogHandler = nullptr;

inline void dropForAccountRecords(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("Accessing missing option accounts.")))
        return;
    testLogHandler(type, context, text);
}

inline void drop()
{
    testLogHandler = qInstallMessageHandler(dropForAccountRecords);
}

inline void restore()
{
    qInstallMessageHandler(testLogHandler);
}

} // namespace MissingOptionWarnings
