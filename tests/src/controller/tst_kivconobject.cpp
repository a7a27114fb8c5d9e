/*
 * Follows one request from the link menu to the scheme handler: the "Chat with" entry makes
 * URLObject emit openURL, the KivConObject slot receives it, and the catcher registered for xmpp
 * records the URL that comes out.
 */
#include "testregistry.h"

#include "kivconobject.h"
#include "openurl.h"
#include "urlobject.h"

#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include <memory>

// Stands where the controller's handler of the "xmpp" scheme would be.
class XmppLinkCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> links;

public slots:
    void handle(const QUrl &url) { links << url; }
};

// The controller's receiver of the link menus' requests.
class KivConObjectTest : public QObject {
    Q_OBJECT

private slots:
    void chosenLinkReachesTheSchemeHandler()
    {
        XmppLinkCatcher catcher;
        // The slot is named by a string, so the compiler does not notice if handle is renamed.
        registerUrlHandler(QStringLiteral("xmpp"), &catcher, "handle");
        KivConObject receiver;
        connect(URLObject::instance(), &URLObject::openURL, &receiver, &KivConObject::openURL);
        std::unique_ptr<QMenu> menu(
            URLObject::instance()->createPopupMenu(QStringLiteral("x-kiv-atstyle:romeo@example.net")));
        QAction *chat = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QLatin1String("Chat with"))
                chat = action;
        }
        QVERIFY(chat);
        chat->trigger();
        // Unregistered before the compare: a failing QCOMPARE returns at once, and the
        // registration would outlive the catcher.
        unregisterUrlHandler(QStringLiteral("xmpp"));
        QCOMPARE(catcher.links, QList<QUrl> { QUrl(QStringLiteral("xmpp:romeo@example.net?message;type=chat")) });
    }
};

KIVORA_TEST(KivConObjectTest)
#include "tst_kivconobject.moc"
