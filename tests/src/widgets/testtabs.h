#pragma once

#include "kivoptions.h"
#include "sendbuttontemplates.h"
#include "tabbablewidget.h"

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtWidgets/QApplication>

namespace KivoraTest {

// A stand-in for the chat and group-chat windows: its kind by object name, its state,
// unread count and readiness set by the test, its activity reports counted.
class TestTab : public TabbableWidget {
    Q_OBJECT

public:
    TestTab(const QString &kindName, const QString &displayName, TabManager *manager)
        : TabbableWidget(XMPP::Jid(displayName.toLower() + QStringLiteral("@example.org")), nullptr, manager,
            &SendButtonTemplates::create)
        , name(displayName)
    {
        setObjectName(kindName);
        setAttribute(Qt::WA_DeleteOnClose);
        setActivationDelay(20);
    }

    const QString &getDisplayName() const override { return name; }
    State state() const override { return tabState; }
    int unreadMessageCount() const override { return unread; }
    QString desiredCaption() const override { return name; }
    bool readyToHide() override { return ready; }

    void setState(State state, int unreadCount = 0)
    {
        tabState = state;
        unread = unreadCount;
        invalidateTab();
    }

    QString name;
    State tabState = StateNone;
    int unread = 0;
    bool ready = true;
    int activations = 0;
    int deactivations = 0;

protected:
    void activated() override { ++activations; }
    void deactivated() override { ++deactivations; }
};

// Each test starts from the built-in option defaults.
inline void freshOptions()
{
    KivOptions::reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KivOptions::instance();
}

inline QString buildFolder()
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath());
}

inline void deleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace KivoraTest
