// The chat window over the plain chat view: its form, compact mode and command mode.
#include "testdatadir.h"
#include "testregistry.h"

#include "activecontactsmenu.h"
#include "chatedit.h"
#include "chattestsupport.h"
#include "deadentries.h"
#include "gpgprocess.h"
#include "htmlelement.h"
#include "htmltextcontroller.h"
#include "iconaction.h"
#include "iconselectpopup.h"
#include "iconset.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivchatdlg.h"
#include "kivcontactlist.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "lineedit.h"
#include "notyetavailable.h"
#include "pluginmanager.h"
#include "sendbuttontemplatesmenu.h"
#include "standinnoterecorder.h"
#include "testenvironment.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidgetAction>
#include <QtXml/QDomDocument>

#include <functional>
#include <memory>

namespace {

// Reads the plain text of the message view inside the given window. The lookup goes through the
// widget named "log" and then the text edit "chatTextView" below it; both must exist, since the
// pointers are used without a check.
QString viewText(QWidget *dialog)
{
    QString text = dialog->findChild<QWidget *>(QStringLiteral("log"))
                       ->findChild<QTextEdit *>(QStringLiteral("chatTextView"))
                       ->toPlainText();
    // U+FFFC is the character Qt's text documents put in place of an embedded object such as an
    // image. Taking it out leaves words alone, so an icon in front of a line doesn't get into a
    // comparison.
    text.remove(QChar(0xFFFC));
    return text;
}

} // namespace

// Runs against a fresh option tree, environment, contact list and account, which init() builds
// before every test function and cleanup() takes down after it. A test opens its own window
// through one of the helpers and deletes it before it ends, so the window goes before the account
// it was made for.
class KivChatDlgTest : public QObject {
    Q_OBJECT

private:
    // Opens a window without a registry or emoticon picker and comes back after it is active and
    // its history has been read. Tests that look at the view's text or send commands can start at
    // once; tests that need chat actions use openWithActions() instead.
    KivChatDlg *openWindow()
    {
        KivChatDlg *dlg = KivChatDlg::create(contact, account, nullptr);
        dlg->setCloseConfirmation([] { return true; });
        dlg->resize(640, 480);
        dlg->show();
        dlg->activateWindow();
        // On failure the QtTest macros leave the enclosing function with a plain return, which a
        // function returning a pointer can't contain. The void lambda gives them something to
        // leave: the failure is recorded and the window is still handed back.
        [&] {
            QVERIFY(QTest::qWaitForWindowActive(dlg));
            // The history is read on another thread; what the window shows waits for it.
            QTRY_VERIFY(!dlg->historyBufferPending());
        }();
        return dlg;
    }

    // Looks the editor up afresh at every call. Changing the expanding-line-edit option replaces
    // the editor, so a pointer kept across such a change would be stale.
    ChatEdit *editorOf(KivChatDlg *dlg) { return dlg->findChild<ChatEdit *>(); }

    // A window with the registry's chat actions and, when given, the emoticon picker.
    KivChatDlg *openWithActions(
        const MetaActionList *registry, IconSelectPopup *picker = nullptr, KivAccount *with = nullptr)
    {
        // Without an account of its own the window gets the fixture's. Unlike openWindow(), this
        // helper doesn't wait for the history, so a test that reads the view after it has to wait
        // itself.
        KivChatDlg *dlg = KivChatDlg::create(contact, with ? with : account, nullptr, registry, picker);
        dlg->setCloseConfirmation([] { return true; });
        dlg->resize(640, 480);
        dlg->show();
        dlg->activateWindow();
        [&] {
            QVERIFY(QTest::qWaitForWindowActive(dlg));
        }();
        return dlg;
    }

    // Runs one line in command mode. The mode has to be open before the line is set, because
    // setPlainText() replaces whatever the editor holds and would otherwise overwrite the message
    // draft. A failed check leaves this helper but not the test that called it.
    void typeCommand(KivChatDlg *dlg, const QString &line)
    {
        QTest::keyClick(editorOf(dlg), Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(dlg->isCommandModeOpen());
        editorOf(dlg)->setPlainText(line);
        dlg->doSend();
    }

    // The root of the fixture: the contact list is built on it and the account on the contact
    // list. cleanup() deletes this object and nothing else, so a new member that doesn't hang on
    // it needs its own deletion.
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    KivAccount *account = nullptr;
    // The peer both window helpers open a chat with. init() doesn't set it back, so a test that
    // changes it must restore it for the tests that follow.
    XMPP::Jid contact { QStringLiteral("bob@example.net") };

private slots:
    // QtTest calls this once before the first test. The returned path isn't used here; the call is
    // made for its effect.
    void initTestCase() { testDataDir(); }

    void init()
    {
        // Comes first so that the environment and the account are built under default options, and
        // nothing a previous test set carries over.
        KivOptions::reset();
        // The icons go with the option tree they were read under; the pictures show them.
        QVERIFY(KivIconset::instance()->loadSystem());
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        UserAccount settings;
        settings.name = QStringLiteral("alice");
        settings.jid = QStringLiteral("alice@example.net");
        account = new KivAccount(settings, contactList);
    }

    void cleanup()
    {
        // The other two pointers aren't cleared; init() assigns all three again before the next
        // test reads them.
        delete environment;
        environment = nullptr;
    }

    void formHasItsNamedWidgets()
    {
        KivChatDlg *dlg = openWindow();
        // Widgets are found by object name, so renaming one in the form breaks this list. The name
        // doubles as the failure message and tells which widget was not found.
        for (const char *name : { "splitter", "topFrame", "lb_status", "le_jid", "lb_count", "lb_ident", "tb_voice",
                 "tb_pgp", "tb_emoticons", "tb_actions", "log", "bottomFrame", "toolbar", "mini_prompt", "mle",
                 "pb_send", "avatar" })
            QVERIFY2(dlg->findChild<QWidget *>(QString::fromLatin1(name)), name);
        QCOMPARE(dlg->objectName(), QStringLiteral("ChatDlg"));
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        // The pictures go to the folder in KIVORA_BUILD_DIR, or to the current folder when the
        // variable isn't set. The result of save() is ignored, so a picture that can't be written
        // doesn't fail the test.
        dlg->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")))
                             .filePath(QStringLiteral("chatdlg-normal.png")));
        dlg->setSmallChat(true);
        dlg->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")))
                             .filePath(QStringLiteral("chatdlg-compact.png")));
        delete dlg;
    }

    void compactModeHidesTheUpperRow_data()
    {
        QTest::addColumn<bool>("small");
        QTest::newRow("normal") << false;
        QTest::newRow("compact") << true;
    }

    void compactModeHidesTheUpperRow()
    {
        QFETCH(bool, small);
        // Switched on so that the counter takes part: the normal row expects lb_count to be
        // visible along with the rest of the upper row.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.message.show-character-count"), true);
        KivChatDlg *dlg = openWindow();
        dlg->setSmallChat(small);
        // One comparison serves both rows: with small false the widgets must be visible, with
        // small true they must be hidden.
        for (const char *name : { "lb_status", "le_jid", "toolbar", "lb_count" })
            QCOMPARE(dlg->findChild<QWidget *>(QString::fromLatin1(name))->isVisible(), !small);
        // These stay hidden in both modes. The window was opened without an emoticon picker, so
        // the emoticon button has nothing to offer; emoticonPickerWritesIntoTheEditor() covers the
        // case in which it shows.
        for (const char *name : { "tb_emoticons", "tb_voice", "lb_ident" })
            QVERIFY(!dlg->findChild<QWidget *>(QString::fromLatin1(name))->isVisible());
        delete dlg;
    }

    void activeContactsListTheOpenChats()
    {
        // A separate account with an id and a roster entry is needed, because the menu is expected
        // to show the roster name "Bob" and not the JID.
        UserAccount settings;
        settings.id = QStringLiteral("work");
        settings.name = QStringLiteral("work");
        settings.jid = QStringLiteral("kim@example.net");
        XMPP::RosterItem bob(contact);
        bob.setName(QStringLiteral("Bob"));
        settings.roster.append(bob);
        // The account finds its chat windows in the program's registry.
        auto *work = new KivAccount(settings, contactList);
        KivActionList registry(contactList);
        KivChatDlg *dlg = KivChatDlg::create(contact, work, nullptr, &registry);
        dlg->setCloseConfirmation([] { return true; });
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QAction *active = dlg->chatAction(QStringLiteral("chat_active_contacts"));
        QVERIFY(active);
        // The menu is looked for as the active popup, with retries, since it need not be up when
        // trigger() returns. One chat is open, so exactly one entry is expected.
        active->trigger();
        QTRY_VERIFY(qobject_cast<ActiveContactsMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<ActiveContactsMenu *>(QApplication::activePopupWidget());
        QCOMPARE(menu->parentWidget(), dlg);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Bob"));
        menu->close();
        // Once closed, the menu has to disappear from the window's children, or every use of the
        // action would leave another menu behind. The retry gives a deferred deletion time to
        // happen.
        QTRY_VERIFY(dlg->findChildren<ActiveContactsMenu *>().isEmpty());
        delete dlg;
    }

    // Gathers the window's version of every chat action the registry names and hands the lot to
    // deadEntries(), which must report nothing. A chat action added to the registry is covered
    // without a change here.
    void everyChatActionDoesSomethingOrSaysWhyNot()
    {
        KivActionList registry(contactList);
        IconSelectPopup picker;
        KivChatDlg *dlg = KivChatDlg::create(contact, account, nullptr, &registry, &picker);
        dlg->setCloseConfirmation([] { return true; });
        QList<QAction *> actions;
        const ActionList chatList = registry.actionsForType(KivActionList::ListTypeChat);
        for (const QString &name : chatList.actionNames()) {
            // chatAction() may give null for a name the window has no action for; such names are
            // passed over. The check for an empty list afterwards keeps the test from passing with
            // nothing examined.
            if (QAction *action = dlg->chatAction(name))
                actions.append(action);
        }
        QVERIFY(!actions.isEmpty());
        // The names that come back are joined into the failure message, so a failing run tells
        // which actions are meant.
        const QStringList dead = KivoraTest::deadEntries(actions);
        QVERIFY2(dead.isEmpty(), qPrintable(dead.join(QStringLiteral(", "))));
        // Both of these are expected to be disabled here, and a disabled action has to carry a
        // tool tip that tells the user something.
        QAction *voice = dlg->chatAction(QStringLiteral("chat_voice"));
        QVERIFY(voice && !voice->isEnabled() && !voice->toolTip().isEmpty());
        QAction *file = dlg->chatAction(QStringLiteral("chat_file"));
        QVERIFY(file && !file->isEnabled() && !file->toolTip().isEmpty());
        delete dlg;
    }

    void chatActionsComeFromTheRegistry()
    {
        // Seven names go in and five entries come out. "separator" and "spacer" become a separator
        // and a stretching widget, while "unknown_action" and "sketch-plugin" match nothing and
        // are dropped without leaving a gap or an empty button.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m0.actions"),
            QStringList { QStringLiteral("chat_clear"), QStringLiteral("separator"), QStringLiteral("chat_compact"),
                QStringLiteral("spacer"), QStringLiteral("unknown_action"), QStringLiteral("sketch-plugin"),
                QStringLiteral("chat_templates") });
        KivActionList registry(contactList);
        KivChatDlg *dlg = KivChatDlg::create(contact, account, nullptr, &registry);
        dlg->setCloseConfirmation([] { return true; });
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));

        auto *toolbar = dlg->findChild<QToolBar *>(QStringLiteral("toolbar"));
        QStringList shown;
        for (QAction *action : toolbar->actions()) {
            // The spacer is a stretching widget, not a button named after it.
            auto *widgetAction = qobject_cast<QWidgetAction *>(action);
            // Turns each toolbar entry into a short mark, so that order and kind can be compared
            // in one go. Separators are tested first, then widget actions; what remains is named
            // by its text.
            shown << (action->isSeparator() ? QStringLiteral("-")
                    : widgetAction          ? QStringLiteral("<stretch>")
                                            : action->text());
        }
        QCOMPARE(shown,
            (QStringList { QStringLiteral("Clear Chat Window"), QStringLiteral("-"),
                QStringLiteral("Toggle Compact/Full Size"), QStringLiteral("<stretch>"),
                QStringLiteral("Templates") }));
        // The templates action carries the one menu that TabbableWidget::templatesMenu() hands
        // out, not a menu made for this window.
        QCOMPARE(dlg->chatAction(QStringLiteral("chat_templates"))->menu(), TabbableWidget::templatesMenu());
        // The window's copies, not the registry's own actions.
        QVERIFY(dlg->chatAction(QStringLiteral("chat_compact"))
            != registry.actionLists(8).first()->action(QStringLiteral("chat_compact")));

        // The click goes to the real button, so the whole path from toolbar button through the
        // window's action to compact mode is covered.
        QTest::mouseClick(toolbar->widgetForAction(dlg->chatAction(QStringLiteral("chat_compact"))), Qt::LeftButton);
        QVERIFY(dlg->isSmallChat());

        QMenu *menu = dlg->findChild<QToolButton *>(QStringLiteral("tb_actions"))->menu();
        // The menu's entries are read after aboutToShow, the signal on which it is filled.
        // Emitting it by hand gives the filled menu without a popup that would wait for an answer.
        emit menu->aboutToShow();
        shown.clear();
        for (QAction *action : menu->actions())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // The menu has its own fixed order: compact comes before clear here, although the toolbar
        // option above names them the other way round.
        QCOMPARE(shown,
            (QStringList { QStringLiteral("Toggle Compact/Full Size"), QStringLiteral("Clear Chat Window"),
                QStringLiteral("-"), QStringLiteral("OpenPGP"), QStringLiteral("-"), QStringLiteral("User Info"),
                QStringLiteral("Message History") }));
        delete dlg;
    }

    void emoticonPickerWritesIntoTheEditor()
    {
        // With the toolbar hidden and a picker given, the separate emoticon button has to be
        // visible; both the button and the chat_icon action must open this same picker.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m0.visible"), false);
        KivActionList registry(contactList);
        IconSelectPopup picker;
        picker.setIconset(Iconset());
        KivChatDlg *dlg = openWithActions(&registry, &picker);
        auto *button = dlg->findChild<QToolButton *>(QStringLiteral("tb_emoticons"));
        QVERIFY(button->isVisible());
        QCOMPARE(button->menu(), &picker);
        QAction *icon = dlg->chatAction(QStringLiteral("chat_icon"));
        QVERIFY(icon && icon->isEnabled());
        QCOMPARE(icon->menu(), &picker);

        QSignalSpy chosen(&picker, &IconSelectPopup::textSelected);
        // Has to be queued before the click. The click opens the picker as a menu and doesn't
        // return while that is open, so the answer must come from a timer that fires inside the
        // menu's own event loop.
        QTimer::singleShot(0, this, [&] {
            QTRY_COMPARE(QApplication::activePopupWidget(), &picker);
            auto *first = picker.findChild<QWidget *>(QStringLiteral("emotsSelect"))->findChild<QAbstractButton *>();
            QVERIFY(first);
            first->click();
            // Closing the picker ends that loop and lets the mouseClick() below return.
            picker.close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(chosen.size(), 1);
        const QString text = chosen.first().first().toString();
        QVERIFY(!text.isEmpty());
        // Asks for "contains" and not for equality, which leaves room for spacing around the
        // inserted emoticon.
        QVERIFY2(editorOf(dlg)->toPlainText().contains(text), qPrintable(editorOf(dlg)->toPlainText()));
        delete dlg;
    }

    // Checks that the formatting action follows the editor when the option replaces it. With the
    // option on the editor is a LineEdit, with it off another kind of ChatEdit, and Bold chosen
    // from the menu has to reach the second one.
    void formattingMenuWorksOnThePresentEditor()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.use-expanding-line-edit"), true);
        KivActionList registry(contactList);
        KivChatDlg *dlg = openWithActions(&registry);
        QVERIFY(qobject_cast<LineEdit *>(editorOf(dlg)));
        // The holder makes a new editor of the other kind.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.use-expanding-line-edit"), false);
        // Taken after the switch on purpose: the LineEdit seen above has been replaced by now.
        ChatEdit *present = editorOf(dlg);
        QVERIFY(!qobject_cast<LineEdit *>(present));

        bool offered = false;
        // Queued before trigger(), because trigger() comes back after the menu has been answered;
        // that is why offered can be checked right behind it without a wait.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            for (QAction *action : menu->actions()) {
                // The entry is found by its data value, so the test doesn't depend on the wording
                // or the order of the menu. Making it the active action and pressing Return
                // chooses it as a keyboard user would.
                if (action->data().toInt() == HTMLTextController::Bold) {
                    menu->setActiveAction(action);
                    offered = true;
                }
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        dlg->chatAction(QStringLiteral("chat_html_text"))->trigger();
        QVERIFY(offered);
        QVERIFY(present->formattingController()->state().contains(HTMLTextController::Bold));
        delete dlg;
    }

    // Three peers seen from carol's account. The stranger has a resource and isn't in the roster,
    // so adding is offered; the roster contact is already there; the last is carol's own address
    // with a resource, which must be recognised as her own despite the "/laptop".
    void addContactOnlyForStrangers_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("inRoster");
        QTest::addColumn<bool>("offered");
        QTest::newRow("stranger") << QStringLiteral("bob@example.net/phone") << false << true;
        QTest::newRow("roster contact") << QStringLiteral("bob@example.net") << true << false;
        QTest::newRow("own JID") << QStringLiteral("carol@example.net/laptop") << false << false;
    }

    void addContactOnlyForStrangers()
    {
        QFETCH(QString, peer);
        QFETCH(bool, inRoster);
        QFETCH(bool, offered);
        UserAccount settings;
        settings.id = QStringLiteral("carol");
        settings.name = QStringLiteral("carol");
        settings.jid = QStringLiteral("carol@example.net");
        if (inRoster) {
            XMPP::RosterItem bob(XMPP::Jid(QStringLiteral("bob@example.net")));
            bob.setName(QStringLiteral("Bobby"));
            settings.roster.append(bob);
        }
        auto *carol = new KivAccount(settings, contactList);
        // The add-contact dialogs the account asks for.
        QList<AddContactDialogRequest> requests;
        connect(carol, &KivAccount::addContactWanted, this,
            [&requests](const AddContactDialogRequest &request) { requests.append(request); });
        KivActionList registry(contactList);
        // openWithActions() reads the member, so the peer is swapped in for that one call and bob
        // is put back before the first check that could leave the test early.
        contact = XMPP::Jid(peer);
        KivChatDlg *dlg = openWithActions(&registry, nullptr, carol);
        contact = XMPP::Jid(QStringLiteral("bob@example.net"));
        QAction *adding = dlg->chatAction(QStringLiteral("chat_add_contact"));
        QVERIFY(adding);
        QCOMPARE(adding->isVisible(), offered);
        if (offered) {
            QVERIFY(adding->isEnabled());
            adding->trigger();
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().jid.full(), QStringLiteral("bob@example.net"));
            QCOMPARE(requests.first().nick, QStringLiteral("bob"));
            QVERIFY(requests.first().group.isEmpty());
        }
        delete dlg;
    }

    // Nothing is connected to the window's fileSharingRequested signal in this test, so the record
    // button exists but stays disabled with the not-yet-available text.
    // recordedNoteIsHandedOverByTheWindow() is the counterpart with a receiver.
    void recordButtonWaitsForFileSharing()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), true);
        KivChatDlg *dlg = openWindow();
        // A lambda and not a stored pointer, since turning the option off removes the button and
        // turning it on makes a new one.
        auto buttonOf = [&] {
            return editorOf(dlg)->recordButton();
        };
        QVERIFY(buttonOf());
        QVERIFY(!buttonOf()->isEnabled());
        QCOMPARE(buttonOf()->toolTip(), NotYetAvailable::text());
        // A button made again after the option went off and on says the same.
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), false);
        QVERIFY(!buttonOf());
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), true);
        QVERIFY(buttonOf() && !buttonOf()->isEnabled());
        QCOMPARE(buttonOf()->toolTip(), NotYetAvailable::text());
        delete dlg;
    }

    void recordedNoteIsHandedOverByTheWindow()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), true);
        KivChatDlg *dlg = openWindow();
        ChatEdit *edit = editorOf(dlg);
        edit->setRecorderFactory([] { return new StandInNoteRecorder(2000, '\x7f'); });
        QList<QPair<QByteArray, QByteArray>> notes;
        // Exists to be the receiver of the connection. Destroying it makes Qt drop the connection,
        // which is how the test later takes the receiver away.
        auto taker = std::make_unique<QObject>();
        // The slot copies both byte arrays out at once and doesn't keep the QMimeData pointer, so
        // nothing here depends on how long that object lives.
        connect(dlg, &ChatDlg::fileSharingRequested, taker.get(), [&notes](const QMimeData *data) {
            notes.append({ data->data(QStringLiteral("audio/mp4")),
                data->data(QStringLiteral("application/x-kiv-amplitudes")) });
        });
        // Once something takes the notes, the button records.
        QVERIFY(edit->recordButton()->isEnabled());
        QCOMPARE(edit->recordButton()->toolTip(), QStringLiteral("Record and share audio note while pressed"));

        // The button records while it is held, so press and release are sent separately. The note
        // may arrive after the release, hence the retry on the next line.
        QTest::mousePress(edit->recordButton(), Qt::LeftButton);
        QTest::mouseRelease(edit->recordButton(), Qt::LeftButton);
        QTRY_COMPARE(notes.size(), 1);
        QCOMPARE(notes.first().first, StandInNoteRecorder::audioBytes(2000));
        QCOMPARE(notes.first().second, QByteArray(100, '\x7f'));

        // A new editor (the kind changed) hands over through the same window.
        const QString expanding = QStringLiteral("options.ui.chat.use-expanding-line-edit");
        // The present value is read and inverted, so the option really changes and the editor is
        // replaced whatever the default is.
        const bool wasExpanding = KivOptions::instance()->getOption(expanding, true).toBool();
        // The QPointer turns null when the old editor is destroyed, and it is checked straight
        // after the option changes, so the replacement has to be immediate. From here on edit must
        // not be used; the checks go through editorOf().
        const QPointer<ChatEdit> first(edit);
        KivOptions::instance()->setOption(expanding, !wasExpanding);
        QVERIFY(first.isNull());
        QVERIFY(editorOf(dlg)->recordButton());
        QVERIFY(editorOf(dlg)->recordButton()->isEnabled());

        // With its last receiver gone the button has to fall back to disabled and to the old tool
        // tip, on the new editor too.
        taker.reset();
        QTRY_VERIFY(!editorOf(dlg)->recordButton()->isEnabled());
        QCOMPARE(editorOf(dlg)->recordButton()->toolTip(), NotYetAvailable::text());
        KivOptions::instance()->setOption(expanding, wasExpanding);
        delete dlg;
    }

    void counterCountsCodeUnits()
    {
        KivChatDlg *dlg = openWindow();
        // The four escaped bytes are one UTF-8 character above U+FFFF, which a QString holds as a
        // surrogate pair. With the "a" that gives 1 + 2 = 3 code units, where counting characters
        // would give 2 and counting bytes 5.
        editorOf(dlg)->setPlainText(QString::fromUtf8("a\xF0\x9F\x98\x80"));
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("lb_count"))->text(), QStringLiteral("3"));
        delete dlg;
    }

    void tabOffersTheCommands()
    {
        KivChatDlg *dlg = openWindow();
        editorOf(dlg)->setFocus();
        QTest::keyClick(editorOf(dlg), Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(dlg->isCommandModeOpen());
        auto *prompt = dlg->findChild<QLabel *>(QStringLiteral("mini_prompt"));
        QVERIFY(prompt->isVisible());
        QCOMPARE(prompt->text(), QStringLiteral("Command>"));
        // Typed as keys and not set as text, so the cursor stands behind "ve" when Tab asks for
        // the completion. The result is compared after trimming, which allows a space after the
        // completed command.
        QTest::keyClicks(editorOf(dlg), QStringLiteral("ve"));
        QTest::keyClick(editorOf(dlg), Qt::Key_Tab);
        QCOMPARE(editorOf(dlg)->toPlainText().trimmed(), QStringLiteral("version"));
        // Completion compares case-sensitively.
        editorOf(dlg)->setPlainText(QStringLiteral("VE"));
        // setPlainText() leaves the cursor at the start. Without this move there would be no text
        // before it to complete, and the unchanged "VE" would prove nothing about case.
        editorOf(dlg)->moveCursor(QTextCursor::End);
        QTest::keyClick(editorOf(dlg), Qt::Key_Tab);
        QCOMPARE(editorOf(dlg)->toPlainText(), QStringLiteral("VE"));
        delete dlg;
    }

    void commandsRunAndUnknownOnesSaySo_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("small");
        // The angle brackets are the point of this row: put into the view as markup, "<x>" would
        // vanish as an unknown tag, so the text has to be escaped on its way there.
        QTest::newRow("unknown keeps text as typed")
            << QStringLiteral("frob <x>") << QStringLiteral("Error: Can not parse command: frob <x>") << false;
        // The command name is accepted in capitals here, although Tab completion is
        // case-sensitive. An empty second column means that no output is checked.
        QTest::newRow("compact on") << QStringLiteral("COMPACT on") << QString() << true;
        QTest::newRow("compact bad argument")
            << QStringLiteral("compact maybe") << QStringLiteral("usage: compact {on,off}") << false;
        // Without an argument the command flips the mode. A new window starts in normal size, so
        // one call has to end in compact.
        QTest::newRow("compact toggles") << QStringLiteral("compact") << QString() << true;
    }

    void commandsRunAndUnknownOnesSaySo()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QFETCH(bool, small);
        KivChatDlg *dlg = openWindow();
        // The draft is there before command mode opens. Running a command has to close the mode
        // and bring the draft back, both for commands that work and for those that end in an
        // error.
        editorOf(dlg)->setPlainText(QStringLiteral("draft"));
        typeCommand(dlg, line);
        QVERIFY(!dlg->isCommandModeOpen());
        QCOMPARE(editorOf(dlg)->toPlainText(), QStringLiteral("draft"));
        if (!shown.isEmpty())
            QVERIFY2(viewText(dlg).contains(shown), qPrintable(viewText(dlg)));
        QCOMPARE(dlg->isSmallChat(), small);
        delete dlg;
    }
};

// Covers the OpenPGP button, its menu and key sending with the real gpg program. initTestCase()
// makes one signing key in a temporary key ring, and the tests share it through keyId.
class KivChatDlgKeyTest : public QObject {
    Q_OBJECT

private:
    // Holds the key ring for the whole class and is removed from disk when the object is
    // destroyed.
    QTemporaryDir gnupgHome;
    QString keyId;

    // Runs gpg, waits up to 60 seconds and returns its standard output. A timeout, a failed start
    // and a non-zero exit code all give an empty array, the same as a run that prints nothing;
    // initTestCase() finds out by checking that it got a key id.
    static QByteArray gpg(const QStringList &arguments)
    {
        QProcess process;
        // --batch keeps gpg from asking questions, which nobody could answer in a test run.
        process.start(QStringLiteral("gpg"), QStringList { QStringLiteral("--batch") } + arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return QByteArray();
        return process.readAllStandardOutput();
    }

    // Answers the next menu that pops up: its entries (separators empty) go to offered, entry
    // is chosen, and then after runs. It looks again and again, since the menu shows only
    // once gpg has answered.
    // A screenshot name puts the menu's picture in the build folder.
    static void answerNextMenu(QObject *context, QStringList *offered, const QString &entry,
        std::function<void()> after = {}, const QString &screenshot = QString())
    {
        // The timer is a child of context, so deleting the window also ends a watch whose menu
        // never came. The list behind offered is written later and must live until then.
        auto *watch = new QTimer(context);
        watch->setInterval(20);
        QObject::connect(watch, &QTimer::timeout, context, [watch, offered, entry, after, screenshot] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before any key is sent: choosing an entry can run an event loop, and another
            // tick in there would answer a menu a second time. deleteLater() is used because the
            // lambda belongs to this timer and is still running.
            watch->stop();
            watch->deleteLater();
            if (!screenshot.isEmpty())
                menu->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QLatin1Char('/') + screenshot);
            for (QAction *action : menu->actions()) {
                offered->append(action->text());
                if (action->text() == entry)
                    menu->setActiveAction(action);
            }
            // Return triggers the active action, so entry has to match the action's text exactly,
            // "&" included. after runs directly behind it and sees the window as it is the moment
            // the choice has been made.
            QTest::keyClick(menu, Qt::Key_Return);
            if (after)
                after();
        });
        watch->start();
    }

    // Builds the account with the generated key on the given environment and shows a window for
    // it. It doesn't wait for the window or its history; the caller does. The window has to be
    // deleted before the environment.
    KivChatDlg *windowWithKey(TestEnvironment *environment)
    {
        auto *contactList = new KivContactList(environment, environment);
        UserAccount settings;
        settings.name = QStringLiteral("alice");
        settings.jid = QStringLiteral("alice@example.net");
        settings.pgpSecretKeyId = keyId;
        auto *account = new KivAccount(settings, contactList);
        auto *dlg = new KivChatDlg(XMPP::Jid(QStringLiteral("bob@example.net")), account, nullptr);
        dlg->buildUi();
        dlg->setCloseConfirmation([] { return true; });
        dlg->show();
        return dlg;
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        // A skip in initTestCase() skips every test of this class, so a machine without gpg
        // reports them as skipped and not as failed.
        if (QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty())
            QSKIP("gpg is not installed");
        // Must be set before the first gpg run. The child processes inherit it, so key generation,
        // listing and the window's own gpg calls use the temporary key ring and leave the user's
        // alone.
        qputenv("GNUPGHOME", QFile::encodeName(gnupgHome.path()));
        // The empty passphrase lets the key be used without a prompt. It is an ed25519 signing key
        // that doesn't expire.
        gpg({ QStringLiteral("--passphrase"), QString(), QStringLiteral("--quick-gen-key"),
            QStringLiteral("Alice <alice@example.net>"), QStringLiteral("ed25519"), QStringLiteral("sign"),
            QStringLiteral("never") });
        for (const QByteArray &line :
            gpg({ QStringLiteral("--with-colons"), QStringLiteral("--list-secret-keys") }).split('\n')) {
            // The listing has one record per line with fields split by colons, and "sec" marks a
            // secret key. Index 4 is the key id: "sec:u:255:22:0123456789ABCDEF:..." gives
            // "0123456789ABCDEF". Other lines are skipped, and value() gives an empty array when
            // the field is missing.
            if (line.startsWith("sec:"))
                keyId = QString::fromLatin1(line.split(':').value(4));
        }
        QVERIFY(!keyId.isEmpty());
    }

    void pgpControlsFollowTheAccountKey_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("key set") << true;
        QTest::newRow("no key") << false;
    }

    // With a key the OpenPGP button has to be visible, enabled and switched on; without one it is
    // hidden and disabled, and its tool tip names the cause. The always-enabled option is set in
    // both rows, which shows that it can't switch encryption on without a key.
    void pgpControlsFollowTheAccountKey()
    {
        QFETCH(bool, withKey);
        KivOptions::reset();
        auto *environment = new TestEnvironment;
        auto *contactList = new KivContactList(environment, environment);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m0.visible"), false);
        KivOptions::instance()->setOption(QStringLiteral("options.pgp.always-enabled"), true);
        // The switch follows the OpenPGP plug-in being on, whatever an earlier case left.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.openpgp"), true);
        UserAccount settings;
        settings.name = QStringLiteral("alice");
        settings.jid = QStringLiteral("alice@example.net");
        settings.pgpSecretKeyId = withKey ? keyId : QString();
        auto *account = new KivAccount(settings, contactList);
        auto *dlg = new KivChatDlg(XMPP::Jid(QStringLiteral("bob@example.net")), account, nullptr);
        dlg->buildUi();
        dlg->setCloseConfirmation([] { return true; });
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));

        auto *button = dlg->findChild<QToolButton *>(QStringLiteral("tb_pgp"));
        // The button shows its default action, so the state is checked on the action while
        // visibility is checked on the button itself.
        QAction *pgp = button->defaultAction();
        QVERIFY(pgp);
        QCOMPARE(button->isVisible(), withKey);
        QCOMPARE(pgp->isEnabled(), withKey);
        QCOMPARE(pgp->toolTip(),
            withKey ? QStringLiteral("OpenPGP encryption")
                    : QStringLiteral("OpenPGP key is not set in your account settings!"));
        // "Always enabled" turns the switch on wherever the account can encrypt.
        QCOMPARE(pgp->isChecked(), withKey);

        if (withKey) {
            // The click opens the menu and leaves the switch as it was.
            QStringList offered;
            // Set up before the click, since the watch has to be running when the menu comes up.
            // The first entry is expected to read "Disable" because the option has already
            // switched encryption on, and the separator comes back as an empty string.
            answerNextMenu(
                dlg, &offered, QStringLiteral("Show own &fingerprint"), {}, QStringLiteral("chat-pgp-menu.png"));
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!offered.isEmpty(), 20000);
            QCOMPARE(offered,
                QStringList({ QStringLiteral("Disable OpenPGP encryption"), QStringLiteral("Show own &fingerprint"),
                    QString(), QStringLiteral("Send own public key"), QStringLiteral("Send public key...") }));
            QVERIFY(pgp->isChecked());
            QTRY_VERIFY2_WITH_TIMEOUT(viewText(dlg).contains(QStringLiteral("Fingerprint for account \"alice\": ")),
                qPrintable(viewText(dlg)), 20000);
            // For this kind of key the id is the last 16 digits of the fingerprint, so the shown
            // line has to contain it in one piece.
            QVERIFY2(viewText(dlg).contains(keyId), qPrintable(viewText(dlg)));
        }
        delete dlg;
        delete environment;
    }

    void pgpMenuWaitsForASlowGpg_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("enable") << QStringLiteral("Enable OpenPGP encryption");
        QTest::newRow("fingerprint") << QStringLiteral("Show own &fingerprint");
    }

    // With a gpg that takes its time, neither the click nor the chosen entry holds the
    // window: it takes typing while gpg runs, and gpg's answers arrive afterwards.
    void pgpMenuWaitsForASlowGpg()
    {
        QFETCH(QString, entry);
        QTemporaryDir bin;
        QFile script(bin.filePath(QStringLiteral("gpg")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script sleeps a second and then becomes the real gpg with the same arguments; "$@"
        // in quotes keeps arguments with spaces whole. Every gpg call made through GpgProcess thus
        // takes at least a second.
        script.write("#!/bin/sh\nsleep 1\nexec '"
            + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("gpg"))) + "' \"$@\"\n");
        // Closing writes out the buffered text, and it has to happen before the script is used,
        // because Linux refuses to start a file that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString realGpg = GpgProcess::programPath();
        GpgProcess::setProgramPath(script.fileName());
        // The program path is shared by the whole process. The guard puts it back even when a
        // check leaves the test early, and since it is declared after bin it runs before the
        // folder with the script is removed.
        const auto restore = qScopeGuard([realGpg] { GpgProcess::setProgramPath(realGpg); });
        KivOptions::reset();
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m0.visible"), false);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.openpgp"), true);
        auto *environment = new TestEnvironment;
        KivChatDlg *dlg = windowWithKey(environment);
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        // Lines for the view wait for the history, so it is read first; after that a missing
        // fingerprint line means that gpg hasn't answered yet.
        QTRY_VERIFY(!dlg->historyBufferPending());
        auto *button = dlg->findChild<QToolButton *>(QStringLiteral("tb_pgp"));
        QAction *pgp = button->defaultAction();
        QVERIFY(pgp->isEnabled() && !pgp->isChecked());

        QStringList offered;
        // Starts as true so that the fingerprint row fails if the callback never runs. The
        // callback looks at the window just after the entry was chosen, when a slow gpg can't have
        // answered; a value of true there would mean that the choice waited for it.
        bool answeredAtOnce = true;
        answerNextMenu(dlg, &offered, entry,
            [&] { answeredAtOnce = pgp->isChecked() || viewText(dlg).contains(QLatin1String("Fingerprint")); });
        QTest::mouseClick(button, Qt::LeftButton);
        // Back from the click, gpg has not answered yet, and the window is the user's.
        QVERIFY(offered.isEmpty());
        QVERIFY(!pgp->isChecked());
        auto *edit = dlg->findChild<ChatEdit *>();
        // The keys are typed while the slow gpg is still working. If the click had started a
        // blocking wait, the menu would have been answered already and the two checks above would
        // have failed.
        QTest::keyClicks(edit, QStringLiteral("typed meanwhile"));
        QCOMPARE(edit->toPlainText(), QStringLiteral("typed meanwhile"));
        QTRY_VERIFY_WITH_TIMEOUT(!offered.isEmpty(), 20000);
        QVERIFY2(offered.contains(entry), qPrintable(offered.join(QLatin1Char(','))));
        if (entry.startsWith(QLatin1String("Enable"))) {
            // Switching needs no further gpg run.
            QTRY_VERIFY_WITH_TIMEOUT(pgp->isChecked(), 10000);
            // The switch on the button alone isn't enough: the account has to have noted the wish
            // for this contact as well.
            QVERIFY(dlg->account()->chatEncryptionWanted(XMPP::Jid(QStringLiteral("bob@example.net"))));
        } else {
            QVERIFY(!answeredAtOnce);
            QTRY_VERIFY2_WITH_TIMEOUT(viewText(dlg).contains(QStringLiteral("Fingerprint for account \"alice\": ")),
                qPrintable(viewText(dlg)), 20000);
        }
        delete dlg;
        delete environment;
    }

    void sendsTheKeyAsAMessage_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("own key") << true;
        QTest::newRow("export empty") << false;
    }

    void sendsTheKeyAsAMessage()
    {
        QFETCH(bool, known);
        auto *environment = new TestEnvironment;
        auto *contactList = new KivContactList(environment, environment);
        UserAccount settings;
        settings.name = QStringLiteral("alice");
        settings.jid = QStringLiteral("alice@example.net");
        // The second id isn't in the temporary key ring, so the export finds nothing. That row
        // expects a notice in the view and no message.
        settings.pgpSecretKeyId = known ? keyId : QStringLiteral("00000000DEADBEEF");
        auto *account = new KivAccount(settings, contactList);
        auto *dlg = new KivChatDlg(XMPP::Jid(QStringLiteral("bob@example.net/phone")), account, nullptr);
        dlg->buildUi();
        dlg->setCloseConfirmation([] { return true; });
        QList<XMPP::Message> sent;
        // The signal passes the message by reference; the list keeps copies, which can be checked
        // after the sender is done with its own.
        connect(dlg, &ChatDlg::aSend, this, [&sent](XMPP::Message &message) { sent.append(message); });

        dlg->sendOwnPublicKey();

        // The line shows once the window's history preload has answered.
        if (known) {
            QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 20000);
            const XMPP::Message message = sent.first();
            QCOMPARE(message.to().full(), QStringLiteral("bob@example.net"));
            QCOMPARE(message.type(), XMPP::Message::Chat);
            QVERIFY(message.body().startsWith(QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----")));
            // The notice names the key by its user id and the last eight digits of the key id, so
            // "0123456789ABCDEF" would show as "89ABCDEF".
            QTRY_VERIFY2(viewText(dlg).contains(
                             QStringLiteral("Public key \"Alice <alice@example.net> %1\" sent").arg(keyId.right(8))),
                qPrintable(viewText(dlg)));
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(
                viewText(dlg).contains(QStringLiteral("nothing was sent")), qPrintable(viewText(dlg)), 20000);
            // Checked after the notice has appeared, when the empty export has been dealt with;
            // checked earlier, zero messages would hold in any case.
            QCOMPARE(sent.size(), 0);
        }
        delete dlg;
        delete environment;
    }
};

// The plug-ins in the chat window: a real plug-in library from the data folder, its tool
// bar button, its entries in the actions menu and its hook on what the window shows.
class KivChatDlgPluginTest : public QObject {
    Q_OBJECT

private:
    // Built once in initTestCase() and shared by the tests of this class, together with the
    // environment and the account. Options set in one test stay in force for the next, so each
    // test sets the ones it depends on.
    PluginManager *manager = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    KivAccount *account = nullptr;
    const XMPP::Jid contact { QStringLiteral("bob@example.net") };

    // The test plug-in reports its calls as strings in this property of the application object. A
    // test empties the list before the step it is interested in and reads it afterwards.
    static QStringList notes() { return qApp->property("kivora.test.showhook").toStringList(); }
    static void setOption(const char *name, const QVariant &value)
    {
        KivOptions::instance()->setOption(QString::fromLatin1(name), value);
    }

    // Same as the helper of the first class, but it passes the plug-in manager to the window,
    // without which no plug-in could take part. It waits for exposure and for the history, so
    // lines can appear in the view at once.
    KivChatDlg *openWindow(const MetaActionList *registry, IconSelectPopup *picker = nullptr)
    {
        KivChatDlg *dlg = KivChatDlg::create(contact, account, nullptr, registry, picker, manager);
        dlg->setCloseConfirmation([] { return true; });
        dlg->show();
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            QTRY_VERIFY(!dlg->historyBufferPending());
        }();
        return dlg;
    }

    static QStringList texts(const QList<QAction *> &actions)
    {
        QStringList shown;
        for (QAction *action : actions)
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        manager = new PluginManager;
        // A file that turns up while the program runs is loaded only after a yes.
        manager->setLoadQuestion(
            [](const PluginLoadQuestion &question) { return question.shortName == QLatin1String("showhook"); });
        // Has to be set before dirsChanged(), so that the plug-in is already marked for loading
        // when the folder is searched.
        setOption("plugins.auto-load.showhook", true);
        const QString folder = testDataDir() + QStringLiteral("/plugins");
        QDir().mkpath(folder);
        // QFile::copy() doesn't overwrite and fails when the target exists, so a library left by
        // an earlier run is removed first.
        QFile::remove(folder + QStringLiteral("/libtp_showhook.so"));
        QVERIFY(QFile::copy(QStringLiteral(KIVORA_SHOWHOOK_PLUGIN), folder + QStringLiteral("/libtp_showhook.so")));
        // Tells the manager to look at the folders again. The copy has to be complete by then, and
        // the next check makes sure that the plug-in really is on.
        manager->dirsChanged();
        QVERIFY(manager->isPluginEnabled(QStringLiteral("showhook")));

        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        UserAccount settings;
        settings.name = QStringLiteral("alice");
        settings.jid = QStringLiteral("alice@example.net");
        account = new KivAccount(settings, contactList);
    }

    void cleanupTestCase()
    {
        // The plug-in is unloaded while the manager still exists. The manager goes last, after the
        // environment with the contact list and the account.
        QVERIFY(manager->unloadEverything());
        delete environment;
        delete manager;
        manager = nullptr;
    }

    void toolbarEntryAndHiddenToolbarMenuShowThePluginActions()
    {
        setOption("options.ui.contactlist.toolbars.m0.visible", true);
        // "showhook-plugin" stands for the plug-in with the short name "showhook" and brings two
        // entries, its button and its own action. "-plugin" has no name in front and
        // "absent-plugin" has no plug-in behind it; both give nothing, so five names make four
        // entries.
        setOption("options.ui.contactlist.toolbars.m0.actions",
            QStringList { QStringLiteral("chat_clear"), QStringLiteral("chat_icon"), QStringLiteral("showhook-plugin"),
                QStringLiteral("-plugin"), QStringLiteral("absent-plugin") });
        KivActionList registry(contactList, manager);
        IconSelectPopup picker;
        qApp->setProperty("kivora.test.showhook", QStringList());
        KivChatDlg *dlg = openWindow(&registry, &picker);
        QVERIFY2(notes().contains(QStringLiteral("prepared bob@example.net")), qPrintable(notes().join(", ")));

        auto *toolbar = dlg->findChild<QToolBar *>(QStringLiteral("toolbar"));
        const QStringList onToolbar { QStringLiteral("Clear Chat Window"),
            dlg->chatAction(QStringLiteral("chat_icon"))->text(), QStringLiteral("Mark the chat"),
            QStringLiteral("Own action for bob@example.net") };
        QCOMPARE(texts(toolbar->actions()), onToolbar);
        // A rebuild replaces the plug-in's buttons instead of adding more.
        dlg->optionsUpdate();
        QCOMPARE(texts(toolbar->actions()), onToolbar);
        dlg->resize(520, 320);
        dlg->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")))
                             .filePath(QStringLiteral("chatdlg-plugin-toolbar.png")));
        // Index 2 is "Mark the chat", behind the clear and icon entries. One click has to leave
        // exactly one "marked" note, although the toolbar has been rebuilt since the window
        // opened.
        QAction *mark = toolbar->actions().at(2);
        QTest::mouseClick(toolbar->widgetForAction(mark), Qt::LeftButton);
        QCOMPARE(notes().filter(QStringLiteral("marked")).size(), 1);

        QMenu *menu = dlg->findChild<QToolButton *>(QStringLiteral("tb_actions"))->menu();
        emit menu->aboutToShow();
        // While the toolbar shows the plug-in's entries the actions menu leaves them out; once the
        // toolbar is hidden, the menu is the place to find them.
        QVERIFY(!texts(menu->actions()).contains(QStringLiteral("Mark the chat")));

        setOption("options.ui.contactlist.toolbars.m0.visible", false);
        dlg->optionsUpdate();
        // Fills the menu twice, since it is refilled on every aboutToShow. Both times the last
        // three entries have to be the separator and the plug-in's two actions.
        for (int shown = 0; shown < 2; ++shown) {
            emit menu->aboutToShow();
            const QStringList entries = texts(menu->actions());
            QCOMPARE(entries.mid(entries.size() - 3),
                (QStringList { QStringLiteral("-"), QStringLiteral("Mark the chat"),
                    QStringLiteral("Own action for bob@example.net") }));
        }
        delete dlg;
    }

    void pluginChangesAReceivedBodyBeforeItShows_data()
    {
        QTest::addColumn<bool>("formatted");
        QTest::newRow("plain") << false;
        QTest::newRow("formatted") << true;
    }

    // Sends the same sentence as plain text and with an XHTML body. The plug-in turns "cat" into
    // "dog", and in both rows the view has to show the changed words while the message object
    // keeps the original ones.
    void pluginChangesAReceivedBodyBeforeItShows()
    {
        QFETCH(bool, formatted);
        setOption("options.html.chat.render", true);
        KivChatDlg *dlg = openWindow(nullptr);
        // Emptied after the window has opened, because opening it makes the plug-in leave a note
        // of its own, and the check below compares the complete list.
        qApp->setProperty("kivora.test.showhook", QStringList());
        XMPP::Message message(account->jid());
        message.setFrom(contact.withResource(QStringLiteral("phone")));
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("the cat naps"));
        if (formatted) {
            QDomDocument doc;
            // The second argument switches on namespace processing, so the body element is known
            // by its XHTML namespace and not just by its tag name.
            QVERIFY(doc.setContent(
                QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml'>the cat <b>naps</b></body>"), true));
            message.setHTML(XMPP::HTMLElement(doc.documentElement()));
        }
        dlg->incomingMessage(message);
        // One note, even for the formatted message with its two bodies: the hook has to run once
        // per message shown.
        QCOMPARE(notes(), QStringList(QStringLiteral("shows bob@example.net remote")));
        const QString shown = dlg->findChild<QWidget *>(QStringLiteral("log"))
                                  ->findChild<QTextEdit *>(QStringLiteral("chatTextView"))
                                  ->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("the dog naps")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("cat")), qPrintable(shown));
        // The message itself keeps what was sent.
        QCOMPARE(message.body(), QStringLiteral("the cat naps"));
        if (formatted)
            QVERIFY(message.html().toString().contains(QStringLiteral("cat")));
        delete dlg;
    }
};

// Registers the three classes under the names the test runner knows. The moc file included at the
// end is needed because classes with Q_OBJECT are defined in this source file and not in a header.
KIVORA_TEST(KivChatDlgTest)
KIVORA_TEST(KivChatDlgPluginTest)
KIVORA_TEST(KivChatDlgKeyTest)
#include "tst_kivchatdlg.moc"
