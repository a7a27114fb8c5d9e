/*
 * Runs curl as a child process and cuts its standard output into one record per URL. runCurl() has
 * curl print a marker line after each body and parseTransfers() splits on that same marker, so the
 * two must change together.
 */
#include "curlclient.h"

#include <QtCore/QProcess>
#include <QtTest/QSignalSpy>

namespace KivoraTest {

namespace {

// What curl prints after each transfer, so one run of several URLs can be read apart.
const QByteArray transferEnd = "\n@@end ";

QList<CurlTransfer> parseTransfers(const QByteArray &output)
{
    QList<CurlTransfer> transfers;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = output.indexOf(transferEnd, from);
        if (at < 0)
            break;
        // For a body of "hi" the marker is found at 2, the figures "200 1" start at 9 and the next
        // body at 15.
        const qsizetype figuresAt = at + transferEnd.size();
        const qsizetype lineEnd = output.indexOf('\n', figuresAt);
        const QList<QByteArray> figures = output.mid(figuresAt, lineEnd - figuresAt).split(' ');
        CurlTransfer transfer;
        transfer.body = output.mid(from, at - from);
        transfer.status = figures.value(0).toInt();
        transfer.newConnections = figures.value(1).toInt();
        transfers.append(transfer);
        from = lineEnd + 1;
    }
    return transfers;
}

} // namespace

QString curlProgram()
{
    return QStringLiteral("/usr/bin/curl");
}

QList<CurlTransfer> runCurl(const QStringList &arguments)
{
    QProcess curl;
    QSignalSpy finished(&curl, &QProcess::finished);
    const QString format = QString::fromLatin1(transferEnd) + QStringLiteral("%{http_code} %{num_connects}\\n");
    curl.start(curlProgram(),
        QStringList { QStringLiteral("-s"), QStringLiteral("--path-as-is"), QStringLiteral("--max-time"),
            QStringLiteral("20"), QStringLiteral("-w"), format }
            + arguments);
    // The 20 s given to curl limit each transfer, not the run, so several slow URLs can still
    // reach this limit.
    if (!finished.wait(30000)) {
        curl.kill();
        curl.waitForFinished();
        return {};
    }
    return parseTransfers(curl.readAllStandardOutput());
}

} // namespace KivoraTest
