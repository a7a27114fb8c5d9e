#pragma once

#include <QtCore/QScopedPointer>
#include <QtCore/QString>

namespace KivoraTest {

// A private coturn for one test: UDP on a free 127.0.0.1 port, REST-style shared
// secret authentication, config and log in a temporary folder. Stops on destruction.
class TurnServer {
public:
    TurnServer();
    ~TurnServer();

    // Blocks, spinning the event loop, until coturn answers a STUN binding request.
    bool start(QString *error = nullptr);
    void stop();

    QString host() const;
    quint16 port() const;
    QString realm() const;
    QString secret() const;
    QString logFile() const;
    void dumpLog(int lines = 60) const;

private:
    Q_DISABLE_COPY(TurnServer)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
