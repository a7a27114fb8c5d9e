/*
 * Declares an application, its pad and their manager for tests that need a content whose behaviour
 * they control. The manager makes a pad for a session and an application for a content. The pad
 * keeps plain pointers to its manager and session and deletes neither, so both must stay alive
 * while it is used. Results land in public fields of the application, where tests read them.
 */
#pragma once

#include "application.h"
#include "jinglemanager.h"

#include <QtCore/QPointer>

// An application for the tests: its description says only whether it is acceptable.
namespace KivoraTest {

extern const QString testApplicationNS;

class TestApplicationManager;

class TestApplication : public XMPP::Jingle::Application {
    Q_OBJECT
public:
    TestApplication(const XMPP::Jingle::ApplicationManagerPad::Ptr &pad, const QString &contentName,
        XMPP::Jingle::Origin creator, XMPP::Jingle::Origin senders, const QStringList &transports);

    void setState(XMPP::Jingle::State state) override;
    std::optional<XMPP::Stanza::Error> lastError() const override { return {}; }
    // Returns what terminate recorded; a removal by the peer is kept apart, in removedWith.
    XMPP::Jingle::Reason lastReason() const override { return terminationReason(); }
    SetDescError setRemoteOffer(const QDomElement &description) override;
    SetDescError setRemoteAnswer(const QDomElement &description) override;
    QDomElement makeLocalOffer() override;
    QDomElement makeLocalAnswer() override;
    void prepare() override;
    void start() override;
    void terminate(XMPP::Jingle::Reason::Condition condition, const QString &comment = QString()) override;
    void incomingRemove(const XMPP::Jingle::Reason &reason) override;

    // Waits for the one connection of the current transport, as a data application does.
    void waitForConnection()
    {
        // The callback captures this and fills connection, which stays null until a connection is
        // handed over.
        expectSingleConnection(wantedFeatures, [this](XMPP::Jingle::Connection::Ptr c) { connection = c; });
    }

    // Keeps its default value until incomingRemove runs.
    XMPP::Jingle::Reason removedWith;
    // Passed on when waitForConnection is called, so a test that wants other features sets them
    // before that call.
    XMPP::Jingle::TransportFeatures wantedFeatures { 0x0828 };
    XMPP::Jingle::Connection::Ptr connection;

protected:
    void prepareTransport() override;
};

class TestApplicationPad : public XMPP::Jingle::ApplicationManagerPad {
    Q_OBJECT
public:
    TestApplicationPad(TestApplicationManager *manager, XMPP::Jingle::Session *session)
        : m_manager(manager)
        , m_session(session)
    {
    }
    QString ns() const override { return testApplicationNS; }
    XMPP::Jingle::Session *session() const override { return m_session; }
    XMPP::Jingle::ApplicationManager *manager() const override;
    QString generateContentName(XMPP::Jingle::Origin senders) override;
    bool incomingSessionInfo(const QDomElement &jingle) override;
    QDomElement takeOutgoingSessionInfoUpdate() override;

    // The next step sends this as session-info.
    QDomElement pendingInfo;

private:
    TestApplicationManager *m_manager;
    XMPP::Jingle::Session *m_session;
    // Counts per pad and is not reset, so a name this pad has given out does not come back even
    // after its content is gone.
    int m_counter = 0;
};

class TestApplicationManager : public XMPP::Jingle::ApplicationManager {
    Q_OBJECT
public:
    using ApplicationManager::ApplicationManager;
    ~TestApplicationManager() override;

    void setJingleManager(XMPP::Jingle::Manager *manager) override { m_jingle = manager; }
    XMPP::Jingle::Application *startApplication(const XMPP::Jingle::ApplicationManagerPad::Ptr &pad,
        const QString &contentName, XMPP::Jingle::Origin creator, XMPP::Jingle::Origin senders) override;
    XMPP::Jingle::ApplicationManagerPad *pad(XMPP::Jingle::Session *session) override
    {
        // Each call makes a new pad; the manager keeps no pointer to it.
        return new TestApplicationPad(this, session);
    }
    // Does nothing, so running applications are left as they are.
    void closeAll(const QString &) override { }
    QStringList discoFeatures() const override { return { testApplicationNS }; }

    // The features the applications ask their transports for.
    XMPP::Jingle::TransportFeatures wanted { 0x0828 };

private:
    // Becomes null by itself when the Jingle manager is destroyed, which the destructor and
    // startApplication rely on.
    QPointer<XMPP::Jingle::Manager> m_jingle;
};

} // namespace KivoraTest
