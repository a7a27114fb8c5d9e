/*
 * Plays a Jingle content without carrying real data: attributes on the description element decide
 * whether an offer or answer is taken, and setState both stores a new state and announces it. The
 * manager builds each application with the transports that fit its wanted features, and the
 * application's selector picks from those. The pad names the contents and hands over pending
 * session-info once.
 */
#include "testapplication.h"

#include "jinglesession.h"

#include <QtXml/QDomDocument>

using namespace XMPP::Jingle;

namespace KivoraTest {

const QString testApplicationNS = QStringLiteral("urn:kivora:test:jingle-app:0");

TestApplication::TestApplication(const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator,
    Origin senders, const QStringList &transports)
    : Application(pad, contentName, creator, senders)
{
    setTransportSelector(new NSTransportsList(pad->session(), transports));
}

void TestApplication::setState(State state)
{
    setStateField(state);
    emit stateChanged(state);
}

Application::SetDescError TestApplication::setRemoteOffer(const QDomElement &description)
{
    // A refused offer leaves the state untouched. If both attributes are 1, unparsed wins because
    // it is tested first.
    if (description.attribute(QStringLiteral("unparsed")) == QLatin1String("1"))
        return Unparsed;
    if (description.attribute(QStringLiteral("incompatible")) == QLatin1String("1"))
        return IncompatibleParameters;
    setState(State::Pending);
    return Ok;
}

Application::SetDescError TestApplication::setRemoteAnswer(const QDomElement &description)
{
    if (description.attribute(QStringLiteral("incompatible")) == QLatin1String("1"))
        return IncompatibleParameters;
    setState(State::Accepted);
    return Ok;
}

QDomElement TestApplication::makeLocalOffer()
{
    return pad()->doc()->createElementNS(testApplicationNS, QStringLiteral("description"));
}

QDomElement TestApplication::makeLocalAnswer()
{
    return makeLocalOffer();
}

void TestApplication::prepare()
{
    // With no transport and none left to select, the state stays as it was and nothing is
    // prepared.
    if (!transport() && !selectNextTransport())
        return;
    setState(State::ReadyToSend);
    prepareTransport();
}

void TestApplication::start()
{
    if (transport())
        transport()->start();
    setState(State::Connecting);
}

void TestApplication::terminate(Reason::Condition condition, const QString &comment)
{
    // Records the reason and emits updated, but leaves the state alone.
    setTerminationReason(Reason(condition, comment));
    emit updated();
}

void TestApplication::incomingRemove(const Reason &reason)
{
    // Stored before the state changes, so a slot on stateChanged can already read it.
    removedWith = reason;
    setState(State::Finished);
}

void TestApplication::prepareTransport()
{
    // The second branch matters only if Pending does not sort before ReadyToSend; it then still
    // prepares a transport that came from the peer.
    if (transport() && transport()->state() < State::ReadyToSend)
        transport()->prepare();
    else if (transport() && transport()->state() == State::Pending && transport()->isRemote())
        transport()->prepare();
}

ApplicationManager *TestApplicationPad::manager() const
{
    return m_manager;
}

QString TestApplicationPad::generateContentName(Origin)
{
    QString name;
    do {
        // The counter rises before use, so the first name tried is c1; if the session already has
        // c1 for our role, c2 is next.
        name = QStringLiteral("c%1").arg(++m_counter);
    } while (m_session->content(name, m_session->role()));
    return name;
}

bool TestApplicationPad::incomingSessionInfo(const QDomElement &jingle)
{
    return !jingle.firstChildElement(QStringLiteral("understood")).isNull();
}

QDomElement TestApplicationPad::takeOutgoingSessionInfoUpdate()
{
    // Handing the element over clears it, so the same info is not returned twice.
    QDomElement info = pendingInfo;
    pendingInfo = QDomElement();
    return info;
}

TestApplicationManager::~TestApplicationManager()
{
    // The pointer is null if the Jingle manager was destroyed first.
    if (m_jingle)
        m_jingle->unregisterApplication(testApplicationNS);
}

Application *TestApplicationManager::startApplication(
    const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator, Origin senders)
{
    if (contentName.isEmpty() || creator == Origin::None)
        return nullptr;
    // Without a Jingle manager the application still starts, with an empty transport list.
    const QStringList transports = m_jingle ? m_jingle->availableTransports(wanted) : QStringList();
    return new TestApplication(pad, contentName, creator, senders, transports);
}

} // namespace KivoraTest
