#pragma once

#include <QtCore/QScopedPointer>
#include <QtCore/QString>

namespace KivoraTest {

// coturn's turnutils_peer on a free 127.0.0.1 UDP port: echoes every datagram back to
// its sender, the far end of relay tests. Stops on destruction.
class TurnPeer {
public:
    TurnPeer();
    ~TurnPeer();

    // Blocks, spinning the event loop, until the peer echoes a probe.
    bool start(QString *error = nullptr);
    void stop();

    QString host() const;
    quint16 port() const;

private:
    Q_DISABLE_COPY(TurnPeer)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
