/*
 * Puts up KivPopup objects through popupForEvent() and judges them from outside: by
 * KivPopup::shownPopups(), by the label texts in their windows and by QPointers that turn null
 * when an object dies. The list of shown popups and KivOptions outlive a single test, so cleanup()
 * empties the one and resets the contact line limit in the other. An account takes part only where
 * a right click has to reach an event queue. QVERIFY demands an effect at once, while QTRY_VERIFY
 * lets the event loop run first, so the choice between them is part of what is tested.
 */
#include "testregistry.h"

#include "eventqueue.h"
#include "fancypopup.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivpopup.h"
#include "testdatadir.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocumentFragment>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

// Passive popups: repeats, the on-screen cap, the contact line and clicks.
class PopupsTest : public QObject {
    Q_OBJECT

private:
    static XMPP::Resource resource(const QString &text)
    {
        return XMPP::Resource(QStringLiteral("desk"), XMPP::Status(QString(), text));
    }

    // The caller gets a plain pointer but not the ownership: a popup that is not shown deletes
    // itself later, and cleanup() deletes the shown ones. Hold the result in a QPointer if it is
    // used after the event loop has run.
    static KivPopup *statusPopup(KivPopup::PopupType type, const QString &jid, const QString &text = QString())
    {
        auto *popup = new KivPopup;
        // Set before popupForEvent() and long enough that no popup expires during a test. The
        // repeat test also looks for this very value in the timer.
        popup->timeout = 60000;
        popup->popupForEvent(nullptr, type, XMPP::Jid(jid), resource(text), nullptr, KivEvent::Ptr());
        return popup;
    }

    // One string per popup, in the order of shownPopups(), made of its labels' raw texts. Markup
    // and entities are still in them, which the contact line test relies on.
    static QStringList shownTexts()
    {
        QStringList texts;
        for (KivPopup *popup : KivPopup::shownPopups()) {
            QString text;
            for (QLabel *label : popup->window()->findChildren<QLabel *>())
                text += label->text();
            texts.append(text);
        }
        return texts;
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        // Makes the pointer type known to the meta-object system by name, as queued signals with
        // such an argument need.
        qRegisterMetaType<KivAccount *>();
        QVERIFY(KivIconset::instance()->loadAll());
    }

    void cleanup()
    {
        qDeleteAll(KivPopup::shownPopups());
        // Retries with the event loop running, so the next test starts from an empty list even if
        // a popup leaves it late.
        QTRY_VERIFY(KivPopup::shownPopups().isEmpty());
        // The contact line test changes this limit, and a failed check there returns early, so it
        // is put back here.
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.notifications.passive-popups.maximum-jid-length"), 25);
    }

    // Five popups fit. With u1 to u5 shown, u6 pushes out u1, which leaves u2 first and u6 last.
    void aSixthPopupClosesTheOldest()
    {
        QList<QPointer<KivPopup>> popups;
        for (int i = 1; i <= 5; ++i)
            popups.append(statusPopup(KivPopup::PopupType::PopupOnline, QStringLiteral("u%1@x.org").arg(i)));
        QCOMPARE(KivPopup::shownPopups().size(), 5);
        QPointer<FancyPopup> oldestWindow = popups.first()->window();

        statusPopup(KivPopup::PopupType::PopupOnline, QStringLiteral("u6@x.org"));
        QCOMPARE(KivPopup::shownPopups().size(), 5);
        // Checked without waiting: the popup and its window must both be gone by the time
        // popupForEvent() returns for the sixth.
        QVERIFY(popups.first().isNull());
        QVERIFY(oldestWindow.isNull());
        QVERIFY(KivPopup::shownPopups().first() == popups.at(1).data());
        QVERIFY(shownTexts().last().contains(QStringLiteral("u6@x.org")));
    }

    void aRepeatRestartsTheShownPopupAndClosesNothing()
    {
        // Fills the list to its cap, so a repeat treated as a new popup would push out u1.
        for (int i = 1; i <= 5; ++i)
            statusPopup(KivPopup::PopupType::PopupOffline, QStringLiteral("u%1@x.org").arg(i));
        QPointer<KivPopup> first = KivPopup::shownPopups().first();
        QTimer *timer = first->window()->findChild<QTimer *>();
        QVERIFY(timer);
        // Starting with 10 leaves that interval in the timer and stopping makes it inactive before
        // it can fire. An active timer with 60000 afterwards can therefore only come from the
        // repeat.
        timer->start(10);
        timer->stop();

        QPointer<KivPopup> repeat = statusPopup(KivPopup::PopupType::PopupOffline, QStringLiteral("u1@x.org"));
        QCOMPARE(KivPopup::shownPopups().size(), 5);
        QVERIFY(first);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 60000);
        // The object made for the repeat is not shown and goes away by itself, but only once the
        // event loop runs.
        QTRY_VERIFY(repeat.isNull());
    }

    // The change carries the same text, "here", as the popup for coming online and so tells
    // nothing new. With the text "gone" it does, and a second popup appears.
    void aStatusChangeAfterComingOnlineIsNotShown()
    {
        statusPopup(KivPopup::PopupType::PopupOnline, QStringLiteral("ann@x.org/desk"), QStringLiteral("here"));
        QPointer<KivPopup> change = statusPopup(
            KivPopup::PopupType::PopupStatusChange, QStringLiteral("ann@x.org/desk"), QStringLiteral("here"));
        QCOMPARE(KivPopup::shownPopups().size(), 1);
        QTRY_VERIFY(change.isNull());
        statusPopup(KivPopup::PopupType::PopupStatusChange, QStringLiteral("ann@x.org/desk"), QStringLiteral("gone"));
        QCOMPARE(KivPopup::shownPopups().size(), 2);
    }

    void theContactLineIsCutAndEscaped_data()
    {
        QTest::addColumn<int>("maxJid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("expected");
        const QString longJid = QStringLiteral("abcdefghijklmnopqrstu@x.org/pc"); // 30 characters
        // The limit counts characters of the JID without the dots: 21 letters and "@x.o" make 25.
        // The cut comes before escaping, so the added angle brackets do not count.
        QTest::newRow("long jid") << 25 << QString() << longJid
                                  << QStringLiteral("<nobr>&lt;abcdefghijklmnopqrstu@x.o...&gt;</nobr>");
        QTest::newRow("name and jid") << 25 << QStringLiteral("Ann") << QStringLiteral("ann@x.org")
                                      << QStringLiteral("<nobr>Ann &lt;ann@x.org&gt;</nobr>");
        // A limit of 0 drops the JID, but only if there is a name to show instead. The next row
        // has none and keeps the whole JID.
        QTest::newRow("name alone") << 0 << QStringLiteral("Ann") << QStringLiteral("ann@x.org")
                                    << QStringLiteral("<nobr>Ann</nobr>");
        QTest::newRow("no name, limit 0")
            << 0 << QString() << QStringLiteral("ann@x.org") << QStringLiteral("<nobr>&lt;ann@x.org&gt;</nobr>");
        // A name is chosen by the other side, so its markup has to appear as text and not be
        // rendered by the label.
        QTest::newRow("markup in the name")
            << 25 << QStringLiteral("<img src=\"http://e.org/x\">") << QStringLiteral("e@x.org")
            << QStringLiteral("<nobr>&lt;img src=&quot;http://e.org/x&quot;&gt; "
                              "&lt;e@x.org&gt;</nobr>");
    }

    void theContactLineIsCutAndEscaped()
    {
        QFETCH(int, maxJid);
        QFETCH(QString, name);
        QFETCH(QString, jid);
        QFETCH(QString, expected);
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.notifications.passive-popups.maximum-jid-length"), maxJid);
        UserListItem item { XMPP::Jid(jid) };
        item.setName(name);
        auto *popup = new KivPopup;
        popup->popupForEvent(
            nullptr, KivPopup::PopupType::PopupOnline, XMPP::Jid(jid), resource(QString()), &item, KivEvent::Ptr());
        QCOMPARE(KivPopup::shownPopups().size(), 1);
        QVERIFY2(shownTexts().first().contains(expected), qPrintable(shownTexts().first()));
    }

    // A long message is cut as plain text and only then made markup: what shows is its
    // beginning, with no tag or entity cut in half.
    void longMessagesAreCutBeforeTheyBecomeMarkup_data()
    {
        // The enum travels as an int, which QTest can store without a registered type, and is cast
        // back in the test.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subject");
        QTest::newRow("headline") << int(KivPopup::PopupType::PopupHeadline) << QString();
        QTest::newRow("headline with subject")
            << int(KivPopup::PopupType::PopupHeadline) << QStringLiteral("<b>news</b> & more");
        QTest::newRow("chat") << int(KivPopup::PopupType::PopupChat) << QString();
    }

    void longMessagesAreCutBeforeTheyBecomeMarkup()
    {
        QFETCH(int, type);
        QFETCH(QString, subject);
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.ui.notifications.passive-popups.showMessage"), true);
        options->setOption(QStringLiteral("options.ui.notifications.passive-popups.maximum-text-length"), 40);
        // Runs on every way out, including the early return of a failed check. cleanup() does not
        // reset these two options.
        const auto restore = qScopeGuard([options] {
            options->setOption(QStringLiteral("options.ui.notifications.passive-popups.showMessage"), false);
            options->setOption(QStringLiteral("options.ui.notifications.passive-popups.maximum-text-length"), 300);
        });
        // A line has 17 characters, so 24 of them give 408. The limit of 40 falls after two lines
        // and "a < b ", just before an ampersand, where a cut in escaped text would go wrong.
        QString body;
        while (body.size() < 400)
            body += QStringLiteral("a < b && \"c\" > d\n");
        XMPP::Message message;
        message.setFrom(XMPP::Jid(QStringLiteral("news@example.org")));
        message.setSubject(subject);
        message.setBody(body);
        auto *popup = new KivPopup;
        popup->popupForEvent(nullptr, static_cast<KivPopup::PopupType>(type), message.from(), resource(QString()),
            nullptr, KivEvent::Ptr(new MessageEvent(message, nullptr)));
        QCOMPARE(KivPopup::shownPopups().size(), 1);

        QString shown;
        for (QLabel *label : popup->window()->findChildren<QLabel *>()) {
            // Parsing the label's HTML back gives what a user reads, which can be compared with
            // the plain body, line breaks included.
            if (label->textFormat() == Qt::RichText)
                shown += QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        }
        QVERIFY2(shown.contains(body.left(40) + QStringLiteral("...")), qPrintable(shown));
        QVERIFY2(!shown.contains(body.left(41)), qPrintable(shown));
        if (!subject.isEmpty())
            QVERIFY2(shown.contains(QStringLiteral("<b>news</b> & more")), qPrintable(shown));
        // An entity still visible after parsing would mean that the text was escaped twice.
        QVERIFY(!shown.contains(QLatin1String("&lt;")) && !shown.contains(QLatin1String("&amp;")));
    }

    void aRightClickDropsTheQueuedMessage()
    {
        KivContactList list(nullptr);
        UserAccount record;
        record.name = QStringLiteral("Alice");
        record.jid = QStringLiteral("alice@example.org");
        record.enabled = true;
        auto *account = new KivAccount(record, &list);
        XMPP::Message message;
        message.setFrom(XMPP::Jid(QStringLiteral("bob@example.org/pc")));
        message.setBody(QStringLiteral("hello"));
        // The queue and the popup share this one event, which is how the click can find the queued
        // entry.
        KivEvent::Ptr event(new MessageEvent(message, account));
        account->eventQueue()->enqueue(event);
        QCOMPARE(account->eventQueue()->count(), 1);

        auto *popup = new KivPopup;
        popup->popupForEvent(
            account, KivPopup::PopupType::PopupMessage, message.from(), resource(QString()), nullptr, event);
        QPointer<FancyPopup> window = popup->window();
        QVERIFY(window);
        QTest::mouseClick(window, Qt::RightButton, {}, QPoint(5, 5));
        // The event must leave the queue during the click itself, while the window may close
        // later.
        QCOMPARE(account->eventQueue()->count(), 0);
        QTRY_VERIFY(window.isNull());
        // Deleted by hand while the contact list it was created with still exists.
        delete account;
    }

    // There is no event behind this popup and no account, so the click has nothing to drop and
    // must cope with both being null.
    void aRightClickOnlyClosesAStatusPopup()
    {
        KivPopup *popup = statusPopup(KivPopup::PopupType::PopupOnline, QStringLiteral("ann@x.org"));
        QPointer<FancyPopup> window = popup->window();
        QTest::mouseClick(window, Qt::RightButton, {}, QPoint(5, 5));
        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY(KivPopup::shownPopups().isEmpty());
    }
};

KIVORA_TEST(PopupsTest)
#include "tst_popups.moc"
