/*
 * Exercises EventDlg windows, plus the static helpers EventDlg::stringToList() and
 * AttachView::launchableUrl(), and checks what the widgets then hold. The tests of incoming events
 * wrap a message or roster exchange in a KivEvent::Ptr, pass it to updateEvent() and then read the
 * text, visibility or focus of child widgets. Those children are found by object name, so renaming
 * one such as "mle" or "pb_reply" makes findChild() return null here. A slot ending in _data
 * supplies rows to the slot it is named after, which Qt Test runs once per row.
 */
#include "testregistry.h"

#include "attachview.h"
#include "elineedit.h"
#include "eventdlg.h"
#include "htmlelement.h"
#include "kivevent.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "message.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

// The event dialog without a server: address lists, attachments, the event texts and
// the buttons each kind of event gets.
class EventDlgTest : public QObject {
    Q_OBJECT

private:
    // Renders the window into an image file in KIVORA_BUILD_DIR, or in the current directory when
    // that variable is unset, and returns the path it built. The ending of the name selects the
    // image format.
    static QString grabInto(QWidget *window, const QString &name)
    {
        const QString file = qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
        window->grab().save(file);
        return file;
    }

private slots:
    // Qt Test runs this before the other slots and runs none of them if it fails, so no dialog is
    // built without its icons.
    void initTestCase() { QVERIFY(KivIconset::instance()->loadAll()); }

    void addressListsSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enc");
        QTest::addColumn<QStringList>("expected");
        // With enc true an entry is reduced to the address inside its angle brackets, resource
        // included; an entry without brackets passes through. The blank after the comma belongs to
        // neither entry.
        QTest::newRow("display form") << QStringLiteral("Alice <alice@server1/work>, bob@server2") << true
                                      << QStringList(
                                             { QStringLiteral("alice@server1/work"), QStringLiteral("bob@server2") });
        QTest::newRow("brackets kept") << QStringLiteral("Alice <alice@server1/work>, bob@server2") << false
                                       << QStringList({ QStringLiteral("Alice <alice@server1/work>"),
                                              QStringLiteral("bob@server2") });
        // Brackets with nothing between them give no address, so the entry stays as typed instead
        // of turning into an empty string.
        QTest::newRow("empty brackets") << QStringLiteral("x <>") << true << QStringList({ QStringLiteral("x <>") });
        // The blank left after the last comma must not become a second, empty entry.
        QTest::newRow("trailing comma") << QStringLiteral("bob@server2, ") << true
                                        << QStringList({ QStringLiteral("bob@server2") });
    }

    void addressListsSplit()
    {
        QFETCH(QString, text);
        QFETCH(bool, enc);
        QFETCH(QStringList, expected);
        QCOMPARE(EventDlg::stringToList(text, enc), expected);
    }

    void onlyWebAndXmppLinksAreLaunched_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("launched");
        QTest::newRow("no scheme") << QStringLiteral("example.org/a") << QStringLiteral("http://example.org/a");
        // The colon before a port must not be read as the end of a scheme, or "example.org" would
        // be refused as an unknown one.
        QTest::newRow("host and port") << QStringLiteral("example.org:8080/a")
                                       << QStringLiteral("http://example.org:8080/a");
        QTest::newRow("https") << QStringLiteral("https://example.org/a") << QStringLiteral("https://example.org/a");
        QTest::newRow("xmpp, no slashes")
            << QStringLiteral("xmpp:room@conf.example.org?join") << QStringLiteral("xmpp:room@conf.example.org?join");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("other scheme, no slashes") << QStringLiteral("smb:share") << QString();
    }

    void onlyWebAndXmppLinksAreLaunched()
    {
        QFETCH(QString, text);
        QFETCH(QString, launched);
        QCOMPARE(AttachView::launchableUrl(text), launched);
    }

    void attachmentTexts()
    {
        AttachView view;
        view.urlAdd(QStringLiteral("https://example.org/a"), QString());
        view.gcAdd(QStringLiteral("room@conf.example.org"), QString(), QString(), QString());
        view.gcAdd(QStringLiteral("room@conf.example.org"), QStringLiteral("ann@example.org"), QStringLiteral("talk"),
            QStringLiteral("pw"));
        // An empty description still leaves its pair of brackets, whereas an invitation drops the
        // parts that are empty.
        QCOMPARE(view.item(0)->text(), QStringLiteral("https://example.org/a ()"));
        QCOMPARE(view.item(1)->text(), QStringLiteral("Invitation to room@conf.example.org"));
        QCOMPARE(
            view.item(2)->text(), QStringLiteral("Invitation to room@conf.example.org from ann@example.org (talk)"));
        // The password is kept with the attachment but stays out of the visible text. Index 2 is
        // the third addition in both the item list and attachments().
        QCOMPARE(view.attachments().at(2)->password(), QStringLiteral("pw"));
    }

    void droppedJidsAreAppended_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("after an entry") << QStringLiteral("bob@server2")
                                        << QStringLiteral("bob@server2, carol@server3");
        QTest::newRow("after a comma") << QStringLiteral("bob@server2 ,")
                                       << QStringLiteral("bob@server2 , carol@server3");
        // A blank goes in front of the dropped address in each row, but a comma is added only when
        // there is text that does not already end in one. An empty field therefore ends up with a
        // leading blank.
        QTest::newRow("empty field") << QString() << QStringLiteral(" carol@server3");
    }

    void droppedJidsAreAppended()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        EventDlg dialog(before, nullptr, nullptr);
        auto *to = dialog.findChild<ELineEdit *>(QStringLiteral("le_to"));
        // Sets the row's text once more so that the starting point is exactly that text, however
        // the constructor fills the field.
        to->setText(before);
        to->takeDroppedText(QStringLiteral("carol@server3"));
        QCOMPARE(to->text(), after);
    }

    void rosterSuggestionsAreSummed_data()
    {
        QTest::addColumn<QList<int>>("actions");
        QTest::addColumn<QString>("summary");
        // The modification stands between the two additions, so the summary has to count by kind
        // and not by runs. Kinds with no items are left out, and the noun follows its number.
        QTest::newRow("two additions, one modification") << QList<int>(
            { XMPP::RosterExchangeItem::Add, XMPP::RosterExchangeItem::Modify, XMPP::RosterExchangeItem::Add })
                                                         << QStringLiteral("(2 additions, 1 modification)");
        QTest::newRow("one deletion") << QList<int>({ XMPP::RosterExchangeItem::Delete })
                                      << QStringLiteral("(1 deletion)");
    }

    void rosterSuggestionsAreSummed()
    {
        QFETCH(QList<int>, actions);
        QFETCH(QString, summary);
        XMPP::RosterExchangeItems items;
        for (int i = 0; i < actions.size(); ++i) {
            items.append(XMPP::RosterExchangeItem(XMPP::Jid(QStringLiteral("x%1@example.org").arg(i)), QString(), {},
                XMPP::RosterExchangeItem::Action(actions.at(i))));
        }
        const XMPP::Jid from(QStringLiteral("ann@example.org"));
        EventDlg dialog(from, nullptr, true);
        dialog.updateEvent(KivEvent::Ptr(new RosterExchangeEvent(from, items, QString(), nullptr)));
        // A child of a hidden window reports isVisible() as false, so the button checks below need
        // the dialog shown first.
        dialog.show();
        const QString text = dialog.findChild<KivTextView *>(QStringLiteral("mle"))->toPlainText();
        QVERIFY2(text.contains(summary), qPrintable(text));
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("pb_auth"))->isVisible());
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("pb_deny"))->isVisible());
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("pb_reply"))->isVisible());
    }

    void aRemoteXhtmlBodyIsScreened()
    {
        const XMPP::Jid from(QStringLiteral("ann@example.org/pc"));
        XMPP::Message message(XMPP::Jid(QStringLiteral("me@example.org")));
        message.setFrom(from);
        message.setBody(QStringLiteral("plain"));
        QDomDocument doc;
        // The last argument turns on namespace processing, so the body element carries the XHTML
        // namespace when it is handed to HTMLElement.
        doc.setContent(QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml'><p>shown</p>"
                                      "<script>hidden()</script><a href='javascript:evil()'>link</a></body>"),
            true);
        message.setHTML(XMPP::HTMLElement(doc.documentElement()));
        message.setSubject(QStringLiteral("<b>subject</b>"));
        message.setThread(QStringLiteral("t-1"));
        message.setTimeStamp(QDateTime(QDate(2026, 12, 17), QTime(9, 5)));
        EventDlg dialog(from, nullptr, true);
        auto event = KivEvent::Ptr(new MessageEvent(message, nullptr));
        event->setTimeStamp(message.timeStamp());
        dialog.updateEvent(event);
        dialog.show();
        const QString html = dialog.findChild<KivTextView *>(QStringLiteral("mle"))->toHtml();
        // "shown" occurs only in the XHTML part, the plain body being "plain". This proves that
        // the XHTML was displayed; without it the two checks below would also pass on an empty
        // view.
        QVERIFY(html.contains(QStringLiteral("shown")));
        QVERIFY(!html.contains(QStringLiteral("hidden()")));
        // Looks for the word anywhere in the markup, so it covers the href of the link as well as
        // any text.
        QVERIFY(!html.contains(QStringLiteral("javascript")));
        // The spy has to exist before the click, since it records only signals emitted after it is
        // connected. Argument 0 must keep the sender's resource, "/pc", and argument 3 carries the
        // thread, so that a reply stays in the same conversation.
        QSignalSpy replies(&dialog, &EventDlg::aReply);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pb_reply")), Qt::LeftButton);
        QCOMPARE(replies.count(), 1);
        QCOMPARE(replies.first().at(0).value<XMPP::Jid>().full(), from.full());
        QCOMPARE(replies.first().at(3).toString(), QStringLiteral("t-1"));
        grabInto(&dialog, QStringLiteral("eventdlg-reading.png"));
    }

    // Only a form with fields takes the place of the text; the next plain message brings
    // the text and its buttons back.
    void theFormAreaShowsOnlyFormsWithFields()
    {
        const XMPP::Jid from(QStringLiteral("ann@example.org/pc"));
        EventDlg dialog(from, nullptr, true);
        // Feeds one message after another into the same dialog, so each step also checks that the
        // state left by the previous one is undone.
        const auto show = [&](const XMPP::XData &form, const QString &body) {
            XMPP::Message message;
            message.setFrom(from);
            message.setBody(body);
            message.setForm(form);
            dialog.updateEvent(KivEvent::Ptr(new MessageEvent(message, nullptr)));
        };
        const auto visible = [&dialog](const char *name) {
            return dialog.findChild<QWidget *>(QLatin1String(name))->isVisible();
        };
        dialog.show();

        // A form with a title but no fields counts as no form: the body stays on view and the
        // window does not take over the form's title.
        XMPP::XData empty;
        empty.setTitle(QStringLiteral("No questions"));
        show(empty, QStringLiteral("nothing to fill in"));
        QVERIFY(!visible("formArea"));
        QVERIFY(visible("mle") && visible("pb_reply") && visible("pb_close"));
        QVERIFY(!visible("pb_formSubmit") && !visible("pb_formCancel"));
        QVERIFY(dialog.windowTitle() != QStringLiteral("No questions"));

        // A single field is enough to switch to the form, which then replaces the text, the reply
        // and close buttons and the window title.
        XMPP::XData::Field field;
        field.setVar(QStringLiteral("colour"));
        field.setType(XMPP::XData::Field::TextSingle);
        XMPP::XData form;
        form.setTitle(QStringLiteral("Colours"));
        form.setFields({ field });
        show(form, QStringLiteral("fill in"));
        QVERIFY(visible("formArea") && visible("pb_formSubmit") && visible("pb_formCancel"));
        QVERIFY(!visible("mle") && !visible("pb_reply") && !visible("pb_close"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Colours"));
        // Without instructions no empty line stands above the fields.
        QVERIFY(!visible("lb_formInstructions"));

        // A default-constructed form has no fields, so this message takes the dialog back out of
        // form mode, title included.
        show(XMPP::XData(), QStringLiteral("plain again"));
        QVERIFY(!visible("formArea") && !visible("pb_formSubmit"));
        QVERIFY(visible("mle") && visible("pb_reply") && visible("pb_close"));
        QVERIFY(dialog.windowTitle() != QStringLiteral("Colours"));
        QVERIFY(dialog.findChild<KivTextView *>(QStringLiteral("mle"))
                    ->toPlainText()
                    .contains(QStringLiteral("plain again")));
    }

    void theNextButtonFollowsTheCount()
    {
        const XMPP::Jid from(QStringLiteral("ann@example.org"));
        EventDlg dialog(from, nullptr, true);
        XMPP::Message message;
        message.setFrom(from);
        message.setBody(QStringLiteral("first"));
        // A message is loaded first so that pb_reply is on view and can take the focus later.
        dialog.updateEvent(KivEvent::Ptr(new MessageEvent(message, nullptr)));
        dialog.show();
        // hasFocus() is true only for a widget in the active window, so the window must be on
        // screen and activated before focus is checked.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        auto *next = dialog.findChild<QPushButton *>(QStringLiteral("pb_next"));
        auto *reply = dialog.findChild<QPushButton *>(QStringLiteral("pb_reply"));
        // The second argument is the number of events still waiting. With the first ones the
        // button is enabled, shows the number and takes the focus.
        dialog.updateReadNext(nullptr, 2);
        QVERIFY(next->isEnabled());
        QCOMPARE(next->text(), QStringLiteral("&Next - 2"));
        QVERIFY(next->hasFocus());
        reply->setFocus();
        // Going from 2 to 1 must not pull the focus away from a button the user has moved to in
        // the meantime.
        dialog.updateReadNext(nullptr, 1);
        QVERIFY(reply->hasFocus());
        // At zero the button is disabled and its text loses the number instead of reading "- 0".
        dialog.updateReadNext(nullptr, 0);
        QVERIFY(!next->isEnabled());
        QCOMPARE(next->text(), QStringLiteral("&Next"));
        QVERIFY(reply->hasFocus());
    }

    void keysCloseOrHideTheWindow_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Ctrl+W closes") << QKeySequence(Qt::CTRL | Qt::Key_W) << true;
        QTest::newRow("Esc hides") << QKeySequence(Qt::Key_Escape) << false;
    }

    void keysCloseOrHideTheWindow()
    {
        QFETCH(QKeySequence, key);
        QFETCH(bool, closes);
        // Closing destroys this dialog, so it lives on the heap, and the QPointer turns null once
        // that has happened.
        QPointer<EventDlg> dialog = new EventDlg(XMPP::Jid(QStringLiteral("ann@example.org")), nullptr, true);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        QTest::keySequence(dialog.data(), key);
        if (closes) {
            // The deletion may wait for the event loop, so the check is repeated until it holds or
            // times out.
            QTRY_VERIFY(dialog.isNull());
        } else {
            QVERIFY(dialog->isHidden());
            // A hidden dialog still exists, and with no parent to delete it the test has to.
            delete dialog;
        }
    }

    // A new window, with no size saved yet, opens wide enough for two addresses in its To:
    // field and at least as large as its layout asks.
    void composingWindowOpensAtAUsableSize()
    {
        // The empty rectangle stands for "no size saved" and must be stored before the dialog is
        // built, or a size left from earlier use could decide the result.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.message.size"), QRect());
        EventDlg dialog(QStringLiteral("Alice <alice@server1>, bob@server2"), nullptr, nullptr);
        dialog.findChild<KivTextView *>(QStringLiteral("mle"))->setPlainText(QStringLiteral("Hello both of you."));
        dialog.findChild<AttachView *>()->urlAdd(
            QStringLiteral("https://example.org/notes.txt"), QStringLiteral("notes"));
        dialog.show();
        auto *to = dialog.findChild<QLineEdit *>(QStringLiteral("le_to"));
        QVERIFY(to);
        // Measures the text in the field's own font, so the check holds whatever font the platform
        // uses. The field must be strictly wider than both addresses together.
        QVERIFY2(to->width() > to->fontMetrics().horizontalAdvance(to->text()),
            qPrintable(QStringLiteral("%1 px for the To: field").arg(to->width())));
        QVERIFY(dialog.width() >= dialog.sizeHint().width() && dialog.height() >= dialog.sizeHint().height());
        QVERIFY(!grabInto(&dialog, QStringLiteral("eventdlg-composing.png")).isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
KIVORA_TEST(EventDlgTest)
#include "tst_eventdlg.moc"
