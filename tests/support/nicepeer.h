#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

namespace KivoraTest {

// A libnice ICE agent in a child process (tests/support/nicepeer.c), an ICE peer that
// owes nothing to our own agent. Credentials and candidates are traded as text: the
// candidates in their SDP attribute form without "a=candidate:".
class NicePeer : public QObject {
    Q_OBJECT
public:
    enum Role { Controlling, Controlled };
    enum Nomination { Regular, Aggressive };

    explicit NicePeer(QObject *parent = nullptr);
    ~NicePeer() override;

    static bool isAvailable(QString *whyNot = nullptr);

    // Starts the peer and waits until it has gathered; false with the reason on failure.
    bool start(Role role, Nomination nomination, int components, const QString &address, QString *whyNot = nullptr);

    QString ufrag() const { return m_ufrag; }
    QString password() const { return m_password; }
    QStringList candidates() const { return m_candidates; }

    void setRemoteCredentials(const QString &ufrag, const QString &password);
    void addRemoteCandidate(const QString &sdp);
    // The remote candidates are complete: checks start.
    void remoteCandidatesDone();
    void send(int component, const QByteArray &datagram);

signals:
    void gathered();
    // prflx: the remote side of the pair was learnt from the checks.
    void selected(int component, const QString &local, const QString &remote, bool prflx);
    void received(int component, const QByteArray &datagram);
    void stateChanged(int component, const QString &state);

private:
    void readLines();
    void writeLine(const QByteArray &line);

    QProcess m_process;
    QByteArray m_buffer;
    QString m_ufrag;
    QString m_password;
    QStringList m_candidates;
    bool m_gathered = false;
};

} // namespace KivoraTest
