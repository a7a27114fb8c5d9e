/*
 * Supplies what the fuzz targets share: process-wide Qt setup that can be called again without
 * creating a second application, and a splitter that keeps empty pieces.
 */
#include "fuzzsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>

namespace KivoraFuzz {

namespace {

void ignoreMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

void initialise()
{
    // Static because QCoreApplication keeps a reference to argc and uses argv for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "kivora-fuzz";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QCoreApplication(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("KIVORA_FUZZ_VERBOSE"))
        qInstallMessageHandler(ignoreMessage);
}

QList<QByteArray> split(const QByteArray &input, const QByteArray &separator)
{
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = input.indexOf(separator, from);
        if (at < 0) {
            parts.append(input.mid(from));
            return parts;
        }
        // Two separators in a row, or one at either end, give an empty piece.
        parts.append(input.mid(from, at - from));
        from = at + separator.size();
    }
}

} // namespace KivoraFuzz
