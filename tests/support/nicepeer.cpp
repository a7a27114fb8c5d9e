/*
 * Drives a child process as an ICE peer over a line-based text protocol. Calls become lines on its
 * standard input, and its output lines become stored credentials, candidates and signals. start()
 * returns once the "gathered" line has arrived, so the credentials and candidates printed before
 * it can then be handed to the other agent.
 */
#include "nicepeer.h"

#include <QtCore/QFileInfo>
#include <QtTest/QSignalSpy>

namespace KivoraTest {

NicePeer::NicePeer(QObject *parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &NicePeer::readLines);
    // The child's error output goes to the test's own, so it never mixes with the protocol lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

NicePeer::~NicePeer()
{
    // Closing its input gives the peer an end of file to leave on; it is killed if still there
    // after two seconds.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool NicePeer::isAvailable(QString *whyNot)
{
#ifdef KIVORA_NICE_PEER
    if (QFileInfo(QStringLiteral(KIVORA_NICE_PEER)).isExecutable())
        return true;
#endif
    if (whyNot)
        *whyNot = QStringLiteral("the libnice peer was not built (libnice-dev missing)");
    return false;
}

bool NicePeer::start(Role role, Nomination nomination, int components, const QString &address, QString *whyNot)
{
    if (!isAvailable(whyNot))
        return false;
#ifdef KIVORA_NICE_PEER
    m_process.start(QStringLiteral(KIVORA_NICE_PEER),
        { role == Controlling ? QStringLiteral("controlling") : QStringLiteral("controlled"),
            nomination == Regular ? QStringLiteral("regular") : QStringLiteral("aggressive"),
            QString::number(components), address });
#endif
    if (!m_process.waitForStarted(5000)) {
        if (whyNot)
            *whyNot = QStringLiteral("the libnice peer did not start: ") + m_process.errorString();
        return false;
    }
    // The wait runs the event loop, which lets readLines() fill the fields. The flag covers a
    // "gathered" line handled before the spy existed, which the spy would miss.
    QSignalSpy done(this, &NicePeer::gathered);
    if (!m_gathered && !done.wait(10000)) {
        if (whyNot)
            *whyNot = QStringLiteral("the libnice peer did not gather");
        return false;
    }
    return true;
}

void NicePeer::setRemoteCredentials(const QString &ufrag, const QString &password)
{
    writeLine("cred " + ufrag.toUtf8() + ' ' + password.toUtf8());
}

void NicePeer::addRemoteCandidate(const QString &sdp)
{
    writeLine("cand " + sdp.toUtf8());
}

void NicePeer::remoteCandidatesDone()
{
    writeLine("done");
}

void NicePeer::send(int component, const QByteArray &datagram)
{
    // Hex keeps spaces and newlines in the payload from splitting the line: bytes 0A 20 travel as
    // "0a20".
    writeLine("send " + QByteArray::number(component) + ' ' + datagram.toHex());
}

void NicePeer::writeLine(const QByteArray &line)
{
    m_process.write(line + '\n');
}

void NicePeer::readLines()
{
    // A read can end inside a line. From "done\nca" only "done" is taken, and "ca" stays buffered
    // until its rest arrives.
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        const QStringList parts = line.split(QLatin1Char(' '));
        const QString word = parts.value(0);
        if (word == QLatin1String("cred") && parts.size() >= 3) {
            m_ufrag = parts.at(1);
            m_password = parts.at(2);
        } else if (word == QLatin1String("cand")) {
            // A candidate holds spaces itself, so it is all that follows the five characters "cand
            // ", not one of the parts.
            m_candidates.append(line.mid(5));
        } else if (word == QLatin1String("gathered")) {
            m_gathered = true;
            emit gathered();
        } else if (word == QLatin1String("state") && parts.size() >= 3) {
            emit stateChanged(parts.at(1).toInt(), parts.at(2));
        } else if (word == QLatin1String("selected") && parts.size() >= 5) {
            emit selected(parts.at(1).toInt(), parts.at(2), parts.at(3), parts.at(4) == QLatin1String("prflx"));
        } else if (word == QLatin1String("recv") && parts.size() >= 3) {
            emit received(parts.at(1).toInt(), QByteArray::fromHex(parts.at(2).toLatin1()));
        }
    }
}

} // namespace KivoraTest
