/*
 * Checks the context menu that a link gets, the address each menu entry hands on, and the label
 * that shows a link. Each menu is made from a link string by the shared URLObject, compared as a
 * list of texts or searched for one entry, and that entry is triggered. Opening is observed
 * through the openURL signal of the shared object, so no program is needed to receive the address,
 * while copying is read back from the clipboard. The tables hold the rules on which schemes are
 * rewritten and when a query is kept.
 */
#include "testregistry.h"

#include "openurl.h"
#include "urlobject.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

namespace {

// Separators become "-", so one comparison covers the texts, their order and the places of the
// separators.
QStringList entries(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Gives the first action whose text matches exactly, or null when the menu has none.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The common start of the menus for addresses. The order counts, as menuFollowsTheScheme compares
// whole lists.
const QStringList xmppEntries { QStringLiteral("Open"), QStringLiteral("Chat with"), QStringLiteral("Send message to"),
    QStringLiteral("Join groupchat"), QStringLiteral("Add to Roster"), QStringLiteral("User Info") };

} // namespace

class URLObjectTest : public QObject {
    Q_OBJECT

private slots:
    void menuFollowsTheScheme_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("expected");
        // This scheme marks an address that may be for chat or for mail, so its menu offers both
        // groups, parted by separators.
        const QStringList atStyle = xmppEntries
            + QStringList { QStringLiteral("-"), QStringLiteral("Open mail composer"), QStringLiteral("-"),
                  QStringLiteral("Copy location") };
        QTest::newRow("xmpp") << "xmpp:romeo@example.net" << (xmppEntries + QStringList { "Copy location" });
        QTest::newRow("jid") << "jid:romeo@example.net" << (xmppEntries + QStringList { "Copy location" });
        QTest::newRow("at-style") << "x-kiv-atstyle:romeo@example.net" << atStyle;
        QTest::newRow("mailto") << "mailto:romeo@example.net" << QStringList { "Open mail composer", "Copy location" };
        QTest::newRow("web") << "https://example.net/" << QStringList { "Open web browser", "Copy location" };
        // A link without any scheme is treated as a web address.
        QTest::newRow("no colon") << "example.net" << QStringList { "Open web browser", "Copy location" };
    }

    void menuFollowsTheScheme()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, expected);
        // The test owns the menu it is given and deletes it at the end of the row.
        std::unique_ptr<QMenu> menu(URLObject::instance()->createPopupMenu(link));
        QVERIFY(menu);
        QCOMPARE(entries(menu.get()), expected);
    }

    // Callers have to expect null: an empty link gives no menu at all rather than an empty one.
    void emptyLinkHasNoMenu() { QVERIFY(!URLObject::instance()->createPopupMenu(QString())); }

    void entriesGiveTheirLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("emitted");
        // The scheme is replaced, not just passed on: jid becomes xmpp, and the entry adds its own
        // query.
        QTest::newRow("chat with on jid") << "jid:romeo@example.net"
                                          << "Chat with"
                                          << "xmpp:romeo@example.net?message;type=chat";
        // The query is a message query already, so the entry leaves its subject and body alone.
        QTest::newRow("send keeps own message query") << "xmpp:romeo@example.net?message;subject=Hi;body=There"
                                                      << "Send message to"
                                                      << "xmpp:romeo@example.net?message;subject=Hi;body=There";
        // A query for another action is replaced as a whole: "message" goes and "join" takes its
        // place.
        QTest::newRow("join replaces other query") << "xmpp:room@muc.example.net?message"
                                                   << "Join groupchat"
                                                   << "xmpp:room@muc.example.net?join";
        // Opening changes only the scheme, here from jabber to xmpp, and keeps whatever query the
        // link has.
        QTest::newRow("open keeps the query") << "jabber:romeo@example.net?roster;name=Romeo"
                                              << "Open"
                                              << "xmpp:romeo@example.net?roster;name=Romeo";
        QTest::newRow("roster") << "xmpp:romeo@example.net"
                                << "Add to Roster"
                                << "xmpp:romeo@example.net?roster";
        QTest::newRow("vcard on at-style") << "x-kiv-atstyle:romeo@example.net"
                                           << "User Info"
                                           << "xmpp:romeo@example.net?vcard";
        // The same address that becomes an xmpp link for the chat entries becomes a mailto link
        // for this one.
        QTest::newRow("mail on at-style") << "x-kiv-atstyle:romeo@example.net"
                                          << "Open mail composer"
                                          << "mailto:romeo@example.net";
        QTest::newRow("mail on mailto") << "mailto:juliet@example.org"
                                        << "Open mail composer"
                                        << "mailto:juliet@example.org";
        QTest::newRow("web") << "https://example.net/a?b=c"
                             << "Open web browser"
                             << "https://example.net/a?b=c";
    }

    void entriesGiveTheirLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, entry);
        QFETCH(QString, emitted);
        std::unique_ptr<QMenu> menu(URLObject::instance()->createPopupMenu(link));
        // A spy records only what is emitted after it was made, so it has to exist before the
        // action is triggered.
        QSignalSpy opened(URLObject::instance(), &URLObject::openURL);
        // The local string named entry hides the helper function of that name, hence the leading
        // colons.
        QAction *action = ::entry(menu.get(), entry);
        QVERIFY(action);
        action->trigger();
        // One click must open one address; a second emission would open it twice.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), emitted);
    }

    void copyLocationDropsAddressSchemes_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("copied");
        QTest::newRow("xmpp with slashes") << "xmpp://romeo@example.net"
                                           << "romeo@example.net";
        QTest::newRow("at-style") << "x-kiv-atstyle:romeo@example.net"
                                  << "romeo@example.net";
        QTest::newRow("mailto") << "mailto:juliet@example.org"
                                << "juliet@example.org";
        QTest::newRow("web") << "https://example.net/"
                             << "https://example.net/";
        QTest::newRow("no colon") << "example.net"
                                  << "example.net";
    }

    void copyLocationDropsAddressSchemes()
    {
        QFETCH(QString, link);
        QFETCH(QString, copied);
        std::unique_ptr<QMenu> menu(URLObject::instance()->createPopupMenu(link));
        entry(menu.get(), QStringLiteral("Copy location"))->trigger();
        // The clipboard is read right after the trigger, so the entry has to copy at once and not
        // through the event loop.
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    void labelOpensAtStyleAsXmppAndEscapesItsText()
    {
        URLLabel label;
        // The quote and the angle brackets would end the link's attribute and start an image if
        // they reached the label's rich text as they are.
        label.setUrl(QStringLiteral("x-kiv-atstyle:romeo@example.net\"><img src=x>"));
        label.setTitle(QStringLiteral("<b>Romeo</b>"));
        QCOMPARE(label.text(),
            QStringLiteral("<a href=\"x-kiv-atstyle:romeo@example.net&quot;&gt;&lt;img src=x&gt;\">"
                           "&lt;b&gt;Romeo&lt;/b&gt;</a>"));
        QSignalSpy opened(URLObject::instance(), &URLObject::openURL);
        // mouseClick aims at the middle of the widget, so the label gets a fixed size before it is
        // clicked.
        label.resize(200, 20);
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        // Escaping is for display only: the opened address has its quote and brackets back, and
        // its scheme is turned into xmpp.
        QCOMPARE(opened.first().first().toString(), QStringLiteral("xmpp:romeo@example.net\"><img src=x>"));
        QCOMPARE(
            label.toolTip(), QStringLiteral("<qt>x-kiv-atstyle:romeo@example.net&quot;&gt;&lt;img src=x&gt;</qt>"));
        label.setUrl(QStringLiteral("https://example.net/?a=1&b=2"));
        // This address holds no tag, and the tooltip is the address itself, with no rich text
        // wrapper and its "&" not escaped.
        QCOMPARE(label.toolTip(), label.url());
        label.setTitle(label.url());
        // When the title already shows the whole address, the tooltip would only repeat it and is
        // left empty. Setting the title therefore has to bring the tooltip up to date as well.
        QVERIFY(label.toolTip().isEmpty());
    }
};

KIVORA_TEST(URLObjectTest)

#include "tst_urlobject.moc"
