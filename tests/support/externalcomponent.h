#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QXmlStreamReader>

class QTcpSocket;

namespace KivoraTest {

class ProsodyServer;

// A scripted external component (XEP-0114) of a ProsodyServer: it may send stanzas from
// any address of its domain, which makes it a cheap crowd of remote users. It records
// the presences and the requests (iq) the server hands it; the test answers requests
// with send().
//
//     server.addExternalComponent("crowd", "secret");   // before server.start()
//     ExternalComponent crowd(server, "crowd", "secret");
//     QVERIFY(crowd.open());
//     crowd.send("<presence from='x@crowd.localhost' to='alice@localhost' type='subscribe'/>");
class ExternalComponent : public QObject {
    Q_OBJECT

public:
    struct Presence {
        QString from;
        QString to;
        QString type;
    };
    struct Iq {
        QString from;
        QString to;
        QString id;
        QString type;
        // The first child element, if any.
        QString child;
        QString childNamespace;
    };

    ExternalComponent(const ProsodyServer &server, const QString &name, const QString &secret);
    ~ExternalComponent() override;

    // Connects and completes the handshake, spinning the event loop; false on failure.
    bool open(QString *error = nullptr);
    // "<name>.<server domain>"
    QString domain() const;
    void send(const QByteArray &xml);
    // Waits until everything sent so far has left for the server.
    bool flush(int timeoutMs = 10000);

    const QList<Presence> &presences() const { return received; }
    const QList<Iq> &iqs() const { return receivedIqs; }
    // The addresses of this domain that received a presence of the type ("" for available).
    QStringList recipientsOf(const QString &type) const;

private:
    void readStream();

    const ProsodyServer &server;
    QString name;
    QString secret;
    QTcpSocket *socket;
    QXmlStreamReader reader;
    QString streamId;
    bool handshakeDone = false;
    bool failed = false;
    QList<Presence> received;
    QList<Iq> receivedIqs;
    // Of the element being read: 1 is the stream, 2 a stanza.
    int depth = 0;
    bool readingIq = false;
};

} // namespace KivoraTest
