/*
 * Runs the command dialogs against a private prosody and a scripted slixmpp peer, clicking their
 * buttons and checking what the windows show and what the peer says it received. The server is
 * started once with alice as its admin, while each case gets a new contact list and a new login. A
 * case either opens the command list and picks an entry, after which the form dialog takes the
 * list's place, or runs a known node directly. In the peer's cases the reported requests are read
 * one by one after the step that causes them, so a new step that sends a request needs its own
 * read.
 */
#include "testregistry.h"
#include "testwait.h"

#include "accountmanagedlg.h"
#include "ahcformdlg.h"
#include "ahcommanddlg.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactmenu.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "resourcemenu.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "windowregistry.h"
#include "windowsof.h"
#include "xdatawidget.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <memory>

namespace {

// A contact offering four commands; "Three stages" walks first, second and done, and every
// command request it gets is reported with its action attribute.
const char peerScript[] = R"(
for plugin in ("xep_0030", "xep_0004", "xep_0050"):
    xmpp.register_plugin(plugin)

def watch(stanza):
    cmd = stanza.xml.find("{*}command")
    if cmd is not None and stanza.xml.get("type") == "set":
        values = ["%s=%s" % (f.get("var"), "".join(v.text or "" for v in f if v.tag.endswith("value")))
                  for f in cmd.iter() if f.tag.endswith("field")]
        peer.emit("command", {"action": cmd.get("action", "-"), "values": " ".join(values)})
    return stanza
xmpp.add_filter("in", watch)

# Commands answered as written here, with the ways on they offer: kept from slixmpp's own
# command handling.
CMD = "http:" + "/" * 2 + "jabber.org/protocol/commands"
RAW = {
    "urn:kivora:raw": ("<actions execute='complete'><next/><complete/></actions>"
                       "<x xmlns='jabber:x:data' type='form'><title>Raw</title><field var='f' type='text-single'/></x>"),
    "urn:kivora:plain": "<actions execute=''><execute/><cancel/></actions><note>Plain</note>",
}

def answer_raw(stanza):
    cmd = stanza.xml.find("{*}command")
    if cmd is None or stanza.xml.get("type") != "set" or cmd.get("node") not in RAW:
        return stanza
    node = cmd.get("node")
    if cmd.get("sessionid") is None:
        body = "<command xmlns='%s' node='%s' sessionid='r1' status='executing'>%s</command>" % (CMD, node, RAW[node])
    elif cmd.get("action") == "cancel":
        body = "<command xmlns='%s' node='%s' sessionid='r1' status='canceled'/>" % (CMD, node)
    else:
        body = "<command xmlns='%s' node='%s' sessionid='r1' status='completed'><note>Raw done</note></command>" % (CMD, node)
    xmpp.send_raw("<iq type='result' to='%s' id='%s'>%s</iq>" % (stanza.xml.get("from"), stanza.xml.get("id"), body))
    return None
xmpp.add_filter("in", answer_raw)

def form(title, var):
    f = xmpp["xep_0004"].make_form(ftype="form", title=title)
    f.add_field(var=var, ftype="text-single", label=var.capitalize())
    return f

def first(iq, session):
    session["payload"] = form("Stage one", "first")
    session["next"] = second
    session["prev"] = None
    session["has_next"] = True
    session["allow_prev"] = True
    session["allow_complete"] = True
    return session

def second(payload, session):
    session["payload"] = form("Stage two", "second")
    session["next"] = done
    session["prev"] = back
    session["has_next"] = True
    session["allow_prev"] = True
    session["allow_complete"] = True
    return session

def back(payload, session):
    return first(None, session)

def done(payload, session):
    session["payload"] = None
    session["notes"] = [("info", "Done")]
    session["next"] = None
    session["has_next"] = False
    return session

def alpha(iq, session):
    session["notes"] = [("info", "alpha")]
    session["payload"] = None
    session["has_next"] = False
    return session

@peer.on_start
async def offer():
    xmpp["xep_0050"].add_command(node="urn:kivora:stages", name="Three stages", handler=first)
    xmpp["xep_0050"].add_command(node="urn:kivora:beta", name="beta", handler=alpha)
    xmpp["xep_0050"].add_command(node="urn:kivora:alpha", name="Alpha", handler=alpha)
    xmpp["xep_0050"].add_command(node="urn:kivora:lower", name="alpha", handler=alpha)
)";

// The program's command windows, as the controller makes them for the window registry.
class CommandWindows : public WindowRegistry::Maker {
public:
    QWidget *createCommandWindow(KivAccount *account, const XMPP::Jid &jid) override
    {
        auto *dialog = new AHCommandDlg(account, jid);
        // Ties the window to the account and the JID. The cases look the window up by this pair
        // and expect it to go when the account is removed.
        account->trackDialog(dialog, jid);
        return dialog;
    }
    // Opens no window of its own for the list; a case that takes this way waits for the form
    // dialog that the reply brings.
    void executeCommand(KivAccount *account, const XMPP::Jid &jid, const QString &node) override
    {
        AHCommandDlg::executeCommand(account->client(), jid, node);
    }
};

// Finds a visible top-level window of the type, or null. Hidden ones are passed over because a
// closed dialog can still be in the list until it is deleted. With two visible windows of one type
// the result depends on the order of topLevelWidgets(), so a case should keep just one open.
template<class T> T *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The texts in the order of the box, which lets a case check the sorting and lets run() turn a
// name into an index.
QStringList rows(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Sorted, so that a compare doesn't depend on the order in which the button box lists its buttons.
// A disabled button is marked, as in "Previous (off)"; visibility isn't looked at, so a hidden
// button in the box would be listed as well.
QStringList buttonTexts(const QWidget *dialog)
{
    QStringList texts;
    for (const QAbstractButton *button : dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons())
        texts << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
    texts.sort();
    return texts;
}

// Compares the whole text, including any mnemonic sign, and gives null when no button matches.
QPushButton *button(const QWidget *dialog, const QString &text)
{
    for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons()) {
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    }
    return nullptr;
}

} // namespace

// The command dialogs run the private prosody's own commands for its admin: the list, a
// command that completes at once and one that walks a form.
class CommandDialogsTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    CommandWindows windows;
    // Set by init() for each case, and null again once a case has removed the account.
    KivAccount *alice = nullptr;

    QString domain() const { return fixture.server()->domain(); }

    // The server's command list dialog, filled.
    AHCommandDlg *openServerCommands()
    {
        // The window is there when this returns, but its list comes from the server later. The
        // Execute button turning enabled is the sign that it has been filled; null means that no
        // window opened or that the list didn't come in time.
        alice->actionExecuteCommand(XMPP::Jid(domain()));
        AHCommandDlg *dialog = openDialog<AHCommandDlg>();
        if (!dialog || !KivoraTest::waitUntil([dialog] { return dialog->executeButton()->isEnabled(); }))
            return nullptr;
        return dialog;
    }

    // Executes the named command and returns the form dialog made from its answer, or null if that
    // doesn't come or the list stays open. On success the list dialog has been deleted, so the
    // caller's pointer to it must not be used again. A name that isn't listed gives index -1,
    // which leaves nothing selected.
    AHCFormDlg *run(AHCommandDlg *dialog, const QString &name)
    {
        dialog->commandBox()->setCurrentIndex(rows(dialog->commandBox()).indexOf(name));
        // Taken before the click, which sets off the deletion: the guard turns null with the
        // dialog, where the plain pointer would dangle.
        QPointer<AHCommandDlg> list(dialog);
        QTest::mouseClick(dialog->executeButton(), Qt::LeftButton);
        AHCFormDlg *form = nullptr;
        // The assignment inside the condition leaves the window that ended the wait in form.
        if (!KivoraTest::waitUntil([&form] { return (form = openDialog<AHCFormDlg>()) != nullptr; }))
            return nullptr;
        // The list has done its work once the command answered; it goes on a later turn of
        // the event loop than the form comes.
        if (!KivoraTest::waitUntil([&list] { return list.isNull(); }, 10000))
            return nullptr;
        return form;
    }

    // A contact subscribed both ways that runs the script.
    std::unique_ptr<KivoraTest::ScriptedPeer> subscribedPeer(XMPP::Jid *jid)
    {
        // The address written to jid is what the cases look the contact up by. The peer belongs to
        // the returned pointer, so a case has to hold on to it for as long as it needs answers.
        return KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("pal"), QStringLiteral("peer"), QString::fromLatin1(peerScript), jid);
    }

    // The action of the next request the peer got, and the values of its form.
    QString nextAction(KivoraTest::ScriptedPeer &peer)
    {
        // A request without an action attribute reads "-", and one with a form adds its fields, as
        // in "next first=one". A field left empty still shows its name, as in "prev second=". If
        // no request comes the result is "(none)", which then appears in the failed compare.
        const auto event = peer.waitForEvent(QStringLiteral("command"));
        if (!event)
            return QStringLiteral("(none)");
        const QString values = event->value(QStringLiteral("values")).toString();
        return event->value(QStringLiteral("action")).toString()
            + (values.isEmpty() ? QString() : QLatin1Char(' ') + values);
    }

private slots:
    void initTestCase()
    {
        // Both settings have to be in place before start(), as the server reads its configuration
        // when it comes up. The value is a Lua table holding alice's address in quotes.
        fixture.server()->setConfigOption(
            QStringLiteral("admins"), QStringLiteral("{ \"alice@%1\" }").arg(fixture.server()->domain()));
        fixture.server()->enableModule(QStringLiteral("admin_adhoc"));
        // An empty string means success; otherwise the compare prints the text that start()
        // returned.
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        // The account's command actions get their windows from this maker, so it has to be set
        // before a case triggers one.
        fixture.environment()->windows.setMaker(&windows);
        alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
    }

    void cleanup()
    {
        // Qt Test calls this after a failed case too, so dialogs may still be open. They go before
        // endCase(), since they were made for an account of this case. topLevelWidgets() returns
        // its own list, so deleting a dialog doesn't change what the loop walks.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<AHCommandDlg *>(widget) || qobject_cast<AHCFormDlg *>(widget))
                delete widget;
        }
        fixture.endCase();
    }

    void theServersCommandsAreListedByName()
    {
        AHCommandDlg *dialog = openServerCommands();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Execute Command (%1)").arg(domain()));
        QCOMPARE(KivoraTest::windowOf<AHCommandDlg>(alice, XMPP::Jid(domain())), dialog);
        const QStringList names = rows(dialog->commandBox());
        // Only two of the server's commands are named, so others may come and go without failing
        // the case. The joined list is printed if the first is missing.
        QVERIFY2(names.contains(QStringLiteral("Get uptime")), qPrintable(names.join(QLatin1Char('|'))));
        QVERIFY(names.contains(QStringLiteral("Add User")));
        // QString's own order compares UTF-16 code units, so capitals come before small letters.
        // The dialog has to sort the same way.
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        dialog->grab().save(QStringLiteral("ahcommanddlg.png"));

        dialog->close();
        // Tries again while running the event loop, as the window may go only after close() has
        // returned.
        QTRY_VERIFY(!KivoraTest::windowOf<AHCommandDlg>(alice, XMPP::Jid(domain())));
    }

    void aCommandThatCompletesAtOnceShowsItsNote()
    {
        AHCommandDlg *list = openServerCommands();
        QVERIFY(list);
        AHCFormDlg *result = run(list, QStringLiteral("Get uptime"));
        QVERIFY(result);
        const auto *note = result->findChild<QLabel *>(QStringLiteral("lb_note"));
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().contains(QLatin1String("running for")), qPrintable(note->text()));
        // The first answer already completes the command, so there is no stage to go on to and
        // nothing to cancel.
        QCOMPARE(buttonTexts(result), QStringList { QStringLiteral("OK") });
        // Just the address: there is no form to lend its title, where a titled one gives "Stage
        // one (address)".
        QCOMPARE(result->windowTitle(), domain());
        // Shows that OK deletes the dialog and doesn't just hide it.
        QPointer<AHCFormDlg> guard(result);
        QTest::mouseClick(button(result, QStringLiteral("OK")), Qt::LeftButton);
        QTRY_VERIFY(!guard);
    }

    void theAdminAddsAUserWhoCanLogIn()
    {
        AHCommandDlg *list = openServerCommands();
        QVERIFY(list);
        AHCFormDlg *form = run(list, QStringLiteral("Add User"));
        QVERIFY(form);
        QVERIFY(form->windowTitle().endsWith(QStringLiteral("(%1)").arg(domain())));
        const QString user = QStringLiteral("carol@") + domain();
        // The form's line edits carry the names of the form's fields as object names, which is how
        // each case finds them.
        auto *jid = form->formWidget()->findChild<QLineEdit *>(QStringLiteral("accountjid"));
        auto *password = form->formWidget()->findChild<QLineEdit *>(QStringLiteral("password"));
        auto *verify = form->formWidget()->findChild<QLineEdit *>(QStringLiteral("password-verify"));
        QVERIFY(jid && password && verify);
        QTest::keyClicks(jid, user);
        QTest::keyClicks(password, QStringLiteral("pw-carol"));
        QTest::keyClicks(verify, QStringLiteral("pw-carol"));
        form->grab().save(QStringLiteral("ahcformdlg.png"));

        QPushButton *finish = button(form, QStringLiteral("Finish"));
        // button() gives null for a missing button, so the pointer is checked before its state.
        QVERIFY(finish && finish->isEnabled());
        QTest::mouseClick(finish, Qt::LeftButton);
        // The completed reply with its note shows in the same dialog.
        const auto *note = form->findChild<QLabel *>(QStringLiteral("lb_note"));
        // The label belongs to the dialog and not to the form, so it can be fetched before the
        // reply and watched until it shows. The server has to create the user first, hence the
        // longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 10000);

        // Starts from alice's record, so that whatever isn't overwritten below stays as it is for
        // her. The login then proves that the server made the user with this password, which the
        // note alone wouldn't.
        UserAccount carol = fixture.record(QStringLiteral("alice"));
        carol.id = QStringLiteral("id-carol");
        carol.name = QStringLiteral("carol");
        carol.jid = user;
        carol.password = QStringLiteral("pw-carol");
        QVERIFY(fixture.loggedIn(carol));
    }

    void aContactsCommandWalksItsStagesFromTheContactMenu()
    {
        XMPP::Jid palJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> pal = subscribedPeer(&palJid);
        QVERIFY(pal);
        KivContact *contact = alice->findContact(palJid);
        QVERIFY(contact);

        KivContactMenu menu(contact, nullptr);
        // The menu is never shown. Emitting the signal by hand makes it bring itself up to date as
        // if it were about to open, and the submenu needs the same before its resources can be
        // read.
        emit menu.aboutToShow();
        QMenu *commands = nullptr;
        for (QAction *action : menu.actions()) {
            if (action->menu() && action->text() == QStringLiteral("E&xecute Command"))
                commands = action->menu();
        }
        QVERIFY(commands);
        QVERIFY(commands->menuAction()->isEnabled());
        emit commands->aboutToShow();
        // Matches on a part of the text, so the entry may show more than the bare resource name.
        QAction *resource = nullptr;
        for (QAction *action : commands->actions()) {
            if (action->text().contains(QLatin1String("peer")))
                resource = action;
        }
        QVERIFY(resource);
        resource->trigger();

        AHCommandDlg *list = nullptr;
        QVERIFY(KivoraTest::waitUntil([&list] { return (list = openDialog<AHCommandDlg>()) != nullptr; }));
        const QString full = palJid.bare() + QStringLiteral("/peer");
        QCOMPARE(list->windowTitle(), QStringLiteral("Execute Command (%1)").arg(full));
        QTRY_VERIFY(list->executeButton()->isEnabled());
        // By UTF-16 code units: capitals first.
        QCOMPARE(rows(list->commandBox()),
            QStringList({ QStringLiteral("Alpha"), QStringLiteral("Three stages"), QStringLiteral("alpha"),
                QStringLiteral("beta") }));

        AHCFormDlg *form = run(list, QStringLiteral("Three stages"));
        QVERIFY(form);
        // The request that starts a command has no action attribute, which the script reports as
        // "-".
        QCOMPARE(nextAction(*pal), QStringLiteral("-"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Stage one (%1)").arg(full));
        // The script allows going back, on and finishing already in its first stage, so all four
        // buttons are there and enabled.
        QCOMPARE(buttonTexts(form),
            QStringList({ QStringLiteral("Cancel"), QStringLiteral("Finish"), QStringLiteral("Next"),
                QStringLiteral("Previous") }));
        QTest::keyClicks(form->formWidget()->findChild<QLineEdit *>(QStringLiteral("first")), QStringLiteral("one"));

        // slixmpp names no default way on, so each button asks for its own.
        QTest::mouseClick(button(form, QStringLiteral("Next")), Qt::LeftButton);
        QCOMPARE(nextAction(*pal), QStringLiteral("next first=one"));
        // The next stage comes into the same dialog, so the arrival of its field is the sign to go
        // on. The form widget is asked for again on each try, because the field isn't in the form
        // of the stage before.
        QTRY_VERIFY(form->formWidget()->findChild<QLineEdit *>(QStringLiteral("second")));
        form->grab().save(QStringLiteral("ahcformdlg-stages.png"));

        QTest::mouseClick(button(form, QStringLiteral("Previous")), Qt::LeftButton);
        // Going back sends the current form too, here with its field still empty.
        QCOMPARE(nextAction(*pal), QStringLiteral("prev second="));
        // The script answers by building the first stage anew, without the value typed earlier.
        // The next request therefore reads "first=uno"; a field that had kept its text would have
        // sent both words.
        QTRY_VERIFY(form->formWidget()->findChild<QLineEdit *>(QStringLiteral("first")));
        QTest::keyClicks(form->formWidget()->findChild<QLineEdit *>(QStringLiteral("first")), QStringLiteral("uno"));
        QTest::mouseClick(button(form, QStringLiteral("Next")), Qt::LeftButton);
        QCOMPARE(nextAction(*pal), QStringLiteral("next first=uno"));
        QLineEdit *second = nullptr;
        QTRY_VERIFY((second = form->formWidget()->findChild<QLineEdit *>(QStringLiteral("second"))) != nullptr);
        QTest::keyClicks(second, QStringLiteral("two"));

        QTest::mouseClick(button(form, QStringLiteral("Finish")), Qt::LeftButton);
        // Here Finish sends "complete". In the case with a default way on, the same button sends
        // no action.
        QCOMPARE(nextAction(*pal), QStringLiteral("complete second=two"));
        const auto *note = form->findChild<QLabel *>(QStringLiteral("lb_note"));
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Done"));
        // The buttons stay those of the first stage.
        QCOMPARE(buttonTexts(form).size(), 4);
    }

    // Removing the account in the account manager closes its command windows: they would
    // otherwise reach the deleted account and session.
    void removingTheAccountClosesItsCommandWindows()
    {
        // Guarded from the start, as removing the account is expected to delete the window while
        // this case is still running.
        QPointer<AHCommandDlg> list(openServerCommands());
        QVERIFY(list);
        // Run by its node and not through run(), which would wait for the list to go: the case
        // needs a list and a form open at the same time.
        alice->actionExecuteCommandSpecific(
            XMPP::Jid(domain()), QStringLiteral("http://jabber.org/protocol/admin#add-user"));
        QPointer<AHCFormDlg> form;
        QVERIFY(KivoraTest::waitUntil([&form] { return (form = openDialog<AHCFormDlg>()) != nullptr; }));

        AccountManageDlg manager(fixture.contactList());
        QTreeWidgetItem *row = nullptr;
        // The first column holds the account's name. If no row matches, row stays null and the
        // check below stops the case.
        for (int i = 0; i < manager.lv_accs->topLevelItemCount(); ++i) {
            if (manager.lv_accs->topLevelItem(i)->text(0) == alice->name())
                row = manager.lv_accs->topLevelItem(i);
        }
        QVERIFY(row);
        manager.lv_accs->setCurrentItem(row);
        // The answers have to be queued before manager.remove(), which returns only when its
        // dialogs have been dealt with. They are given in this order: the question about
        // disconnecting, the removal dialog, then the last confirmation.
        KivoraTest::ModalDriver modals;
        modals.thenClick(QStringLiteral("Disconnect"))
            .then<AccountRemoveDlg>([](AccountRemoveDlg *removal) { removal->pb_remove->click(); })
            .thenClick(QStringLiteral("Remove"));
        const QPointer<KivAccount> account(alice);
        manager.remove();
        // Fails if one of the expected dialogs never came up.
        QVERIFY(modals.done());
        // Cleared before the checks below: a failed QVERIFY returns at once and would leave the
        // member pointing at an account that may be gone.
        alice = nullptr;
        QVERIFY(!account);
        QVERIFY(!list);
        QVERIFY(!form);
    }

    void theDefaultWayOnSendsAPlainExecute()
    {
        XMPP::Jid palJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> pal = subscribedPeer(&palJid);
        QVERIFY(pal);
        // The peer's address with its resource, since a command runs on one client of the contact
        // and not on the contact as a whole.
        const XMPP::Jid full(pal->jid());

        // A known node runs at once, without the list.
        alice->actionExecuteCommandSpecific(full, QStringLiteral("urn:kivora:raw"));
        AHCFormDlg *form = nullptr;
        QVERIFY(KivoraTest::waitUntil([&form] { return (form = openDialog<AHCFormDlg>()) != nullptr; }));
        QCOMPARE(nextAction(*pal), QStringLiteral("-"));
        // The answer offers next and complete but not prev, so Previous is shown and disabled.
        QCOMPARE(buttonTexts(form),
            QStringList({ QStringLiteral("Cancel"), QStringLiteral("Finish"), QStringLiteral("Next"),
                QStringLiteral("Previous (off)") }));
        // The answer names complete as its default way on, and Finish is the button that stands
        // for it.
        QVERIFY(button(form, QStringLiteral("Finish"))->isDefault());
        QTest::keyClicks(form->formWidget()->findChild<QLineEdit *>(QStringLiteral("f")), QStringLiteral("x"));
        QTest::mouseClick(button(form, QStringLiteral("Finish")), Qt::LeftButton);
        // Because complete is the default, Finish sends the filled form without an action
        // attribute. The request now carries the session id from the first answer, so the script
        // takes its last branch and completes.
        QCOMPARE(nextAction(*pal), QStringLiteral("- f=x"));
        const auto *note = form->findChild<QLabel *>(QStringLiteral("lb_note"));
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Raw done"));
        // Closed before the next command, as openDialog() takes a visible window and must not find
        // this one again.
        form->close();

        // Offering only execute and cancel leaves one Finish; a reply without payload closes.
        alice->actionExecuteCommandSpecific(full, QStringLiteral("urn:kivora:plain"));
        QTRY_VERIFY((form = openDialog<AHCFormDlg>()) != nullptr);
        QCOMPARE(nextAction(*pal), QStringLiteral("-"));
        // With neither prev nor next on offer, their buttons are missing altogether and not just
        // disabled as before.
        QCOMPARE(buttonTexts(form), QStringList({ QStringLiteral("Cancel"), QStringLiteral("Finish") }));
        // This answer has a note but no form, so the area that would hold the form stays hidden.
        QVERIFY(!form->findChild<QWidget *>(QStringLiteral("scrollArea"))->isVisible());
        QPointer<AHCFormDlg> guard(form);
        QTest::mouseClick(button(form, QStringLiteral("Cancel")), Qt::LeftButton);
        QCOMPARE(nextAction(*pal), QStringLiteral("cancel"));
        // The script's answer to a cancel has neither note nor form, so there is nothing left to
        // show and the dialog deletes itself.
        QTRY_VERIFY(!guard);
    }
};

KIVORA_TEST(CommandDialogsTest)
#include "tst_commanddialogs_server.moc"
