#pragma once

#include "jinglemanager.h"
#include "testapplication.h"
#include "transport.h"

// The test application as a data application uses it: it waits for its connection on
// each transport before the transport is prepared, so a peer's connection finds an
// acceptor and a local one is announced.
namespace KivoraTest {

class ConnectingApplication : public TestApplication {
public:
    using TestApplication::TestApplication;

protected:
    void prepareTransport() override
    {
        const QSharedPointer<XMPP::Jingle::Transport> current = transport();
        if (current && current != waitedOn.toStrongRef()) {
            waitedOn = current;
            waitForConnection();
        }
        TestApplication::prepareTransport();
    }

private:
    QWeakPointer<XMPP::Jingle::Transport> waitedOn;
};

class ConnectingApplicationManager : public TestApplicationManager {
public:
    explicit ConnectingApplicationManager(XMPP::Jingle::Manager *jingle)
        : TestApplicationManager(jingle)
        , m_manager(jingle)
    {
    }

    XMPP::Jingle::Application *startApplication(const XMPP::Jingle::ApplicationManagerPad::Ptr &pad,
        const QString &contentName, XMPP::Jingle::Origin creator, XMPP::Jingle::Origin senders) override
    {
        if (contentName.isEmpty() || creator == XMPP::Jingle::Origin::None || !m_manager)
            return nullptr;
        return new ConnectingApplication(pad, contentName, creator, senders, m_manager->availableTransports(wanted));
    }

private:
    QPointer<XMPP::Jingle::Manager> m_manager;
};

// Swaps the test application of a Jingle manager for the connecting one.
inline TestApplicationManager *useConnectingApplication(XMPP::Jingle::Manager *jingle, TestApplicationManager *previous)
{
    delete previous;
    auto *apps = new ConnectingApplicationManager(jingle);
    jingle->registerApplication(apps);
    return apps;
}

} // namespace KivoraTest
