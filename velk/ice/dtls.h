#pragma once

#include "hash.h"

#include <QtCore/QObject>
#include <QtNetwork/QAbstractSocket>

#include <functional>

class QDomDocument;
class QDomElement;

namespace XMPP {

namespace Jingle::ICE {

// A DTLS certificate digest as Jingle carries it, with the DTLS role it announces.
class Fingerprint {
public:
    enum Setup { NotSet, Active, Passive, ActPass, HoldConn };

    Fingerprint() = default;
    Fingerprint(const Hash &hash, Setup setup)
        : hash(hash)
        , setup(setup)
    {
    }

    bool parse(const QDomElement &el);
    bool isValid() const;
    QDomElement toXml(QDomDocument *doc) const;

    Hash hash;
    Setup setup = NotSet;
};

} // namespace Jingle::ICE

// DTLS over one ICE component's datagrams: a fresh self-signed certificate, the role
// from the Jingle "setup" attributes, and a peer accepted only by its fingerprint.
// The owner carries the records; this class never touches the network.
class Dtls : public QObject {
    Q_OBJECT
public:
    explicit Dtls(
        QObject *parent = nullptr, const QString &localAddress = QString(), const QString &remoteAddress = QString());
    ~Dtls() override;

    static bool isSupported();
    static QString ns();
    // Calls back from the event loop once the RSA key that signs the run's certificates
    // exists. The first call has it made on a worker thread, so that a caller who waits
    // for this never waits on its own thread; the context's deletion cancels the call.
    static void whenKeyReady(QObject *context, std::function<void()> &&ready);

    void prepareLocalOffer();
    void acceptRemoteOffer();
    void setRemoteFingerprint(const Jingle::ICE::Fingerprint &fingerprint);
    void onTransportReady();

    const Jingle::ICE::Fingerprint &localFingerprint() const;
    Jingle::ICE::Fingerprint remoteFingerprint() const;
    QAbstractSocket::SocketError error() const;

    void writeIncomingDatagram(const QByteArray &data);
    QByteArray readOutgoingDatagram();
    void writeDatagram(const QByteArray &data);
    QByteArray readDatagram();

signals:
    void needRestart();
    void readyRead();
    void readyReadOutgoing();
    void connected();
    void errorOccurred(QAbstractSocket::SocketError error);
    void closed();

private:
    class Private;
    Private *d;
};

} // namespace XMPP
