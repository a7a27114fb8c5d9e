#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>

namespace KivoraTest {

// What curl got for one URL.
struct CurlTransfer {
    int status = 0;
    QByteArray body;
    // 0 when the transfer reused the connection of the one before.
    int newConnections = -1;
};

QString curlProgram();

// Runs /usr/bin/curl on the given arguments (options, then one or more URLs, fetched in
// order over one connection where curl can) without blocking the event loop a server in
// the test answers on. Paths go as they are written ("--path-as-is"). Empty when curl did
// not finish within 30 s.
QList<CurlTransfer> runCurl(const QStringList &arguments);

} // namespace KivoraTest
