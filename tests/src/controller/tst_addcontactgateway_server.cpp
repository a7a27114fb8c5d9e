/*
 * Runs one Python script as two gateway components on a private server and works the real dialog
 * with key and mouse events, watching both ends: the widgets, and the events the script emits. The
 * server and the components live for the whole class, while the program, its account and the
 * dialog are made anew for each test row and taken down after it. The lookup helpers return null
 * or an invalid index when nothing matches, so tests can poll them until the window or row
 * appears. An event from the script only proves that a request arrived there; its effect in the
 * dialog has to be waited for separately.
 */
#include "testregistry.h"

#include "client.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "jt_roster.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "menuchooser.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "scriptedcomponent.h"
#include "serverfixture.h"
#include "testwait.h"
#include "userlistitem.h"
#include "xmlring.h"

#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace GatewayDialog {

// A gateway of "Kivora Chat", whose users have numbers. It tells its prompt, and turns a
// number into an address of its own: "gw." answers with a jid element, "oldgw." with the
// address in a prompt element, as older gateways do. A name that is not a number is
// refused; for the number 0 the answer holds no address. After "hold", the prompt
// requests wait for "release".
const char *gatewayScript = R"(
from xml.sax.saxutils import escape
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

GW = "{jabber:iq:gateway}"
domain = str(xmpp.boundjid.bare)
legacy = domain.startswith("oldgw.")
held = []
holding = [False]

def answer_prompt(iq):
    reply = iq.reply(clear=True)
    reply.xml.append(ET.fromstring(
        '<query xmlns="jabber:iq:gateway"><desc>Enter the number of the Kivora Chat user you would like to add.'
        '</desc><prompt>Kivora Chat number</prompt></query>'))
    reply.send()

def gateway(iq):
    if iq["type"] == "get":
        peer.emit("asked", {"from": str(iq["from"]), "to": str(iq["to"])})
        if holding[0]:
            held.append(iq)
        else:
            answer_prompt(iq)
        return
    if iq["type"] != "set":
        return
    typed = iq.xml.findtext(GW + "query/" + GW + "prompt") or ""
    peer.emit("translate", {"prompt": typed, "from": str(iq["from"])})
    reply = iq.reply(clear=True)
    if typed and typed.strip("0") == "":
        reply.xml.append(ET.fromstring('<query xmlns="jabber:iq:gateway"/>'))
        reply.send()
        return
    if not typed.isdigit():
        reply["type"] = "error"
        reply.xml.append(ET.fromstring(
            '<error xmlns="jabber:component:accept" type="modify">'
            '<not-acceptable xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/>'
            '<text xmlns="urn:ietf:params:xml:ns:xmpp-stanzas">Kivora Chat numbers are digits only</text></error>'))
        reply.send()
        return
    tag = "prompt" if legacy else "jid"
    reply.xml.append(ET.fromstring('<query xmlns="jabber:iq:gateway"><%s>%s@%s</%s></query>'
                                   % (tag, escape(typed), domain, tag)))
    reply.send()

def presence(stanza):
    if stanza["type"] == "subscribe":
        peer.emit("subscribe", {"from": str(stanza["from"].bare), "to": str(stanza["to"])})

@peer.command("hold")
def hold(args):
    holding[0] = True
    return {}

@peer.command("release")
def release(args):
    holding[0] = False
    while held:
        answer_prompt(held.pop(0))
    return {}

xmpp.register_handler(Callback("gateway", MatchXPath("{jabber:component:accept}iq/" + GW + "query"), gateway))
xmpp.register_handler(Callback("subscriptions", MatchXPath("{jabber:component:accept}presence"), presence))
)";

// The account's row in the contact list of the main window.
QModelIndex accountRow(const QAbstractItemModel *model, const KivAccount *account, const QModelIndex &parent = {})
{
    // Searches depth first, since the account's row may lie below other rows. A null model or a
    // row without children skips the loop, which ends the recursion with an invalid index.
    for (int row = 0; model && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
        if (item && item->isAccount() && item->account() == account)
            return index;
        const QModelIndex inner = accountRow(model, account, index);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// A right click on the account's row and the entry of the menu it shows.
bool chooseFromAccountMenu(MainWin *window, KivAccount *account, const QString &entry)
{
    auto *view = window->findChild<KivContactListView *>(QStringLiteral("contactListView"));
    QModelIndex row;
    // The row may appear some time after the account was made, so the search is repeated. The
    // lambda stores the index it found, which is then used at once.
    if (!view || !KivoraTest::waitUntil([&] { return (row = accountRow(view->model(), account)).isValid(); }, 10000))
        return false;
    // The rectangle of a row is empty while the row is out of view, so scrolling has to come
    // before asking for its centre.
    view->scrollTo(row);
    const QPoint at = view->visualRect(row).center();
    // The chooser has to exist before the event is sent, because the menu is shown and answered
    // while sendEvent runs; the result is read right after it.
    KivoraTest::MenuChooser chooser(nullptr, entry);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    if (!chooser.chosen())
        qWarning() << "the account menu offered" << chooser.offered;
    return chooser.chosen();
}

// A dialog that is closed but not yet deleted is still among the top-level widgets, so visibility
// is part of the test.
QWidget *shownAddDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String("AddUser"))
            return widget;
    }
    return nullptr;
}

// The search covers all descendants and yields null unless both the object name and the widget
// type match.
template<class Widget> Widget *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<Widget *>(QLatin1String(name));
}

// The translation error the dialog shows over itself.
QMessageBox *shownError(QWidget *dialog)
{
    // The box is a child of the dialog, so the search stays inside it. Only a fixed part of the
    // text is matched, as the service name and the reason differ from case to case.
    for (QMessageBox *box : dialog->findChildren<QMessageBox *>()) {
        if (box->isVisible() && box->text().contains(QLatin1String("Service ID translation")))
            return box;
    }
    return nullptr;
}

// Searches the top-level windows instead of a dialog's children, because the box it is used for is
// still shown after the add-contact dialog is gone.
QMessageBox *shownBox(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible() && box->objectName() == name)
            return box;
    }
    return nullptr;
}

// The roster as the server has it now, asked for afresh: "jid|name|groups" rows.
QStringList serverRoster(KivAccount *account)
{
    auto *task = new XMPP::JT_Roster(account->client()->rootTask());
    // The spy is set up before the request goes out, so the finished signal can't be missed.
    QSignalSpy finished(task, &XMPP::Task::finished);
    task->get();
    // With false the task doesn't delete itself when it finishes, so its result can still be read.
    // In return both ways out of this function have to delete it.
    task->go(false);
    if (!finished.wait(10000) || !task->success()) {
        delete task;
        // This row can't match a "jid|name|groups" row, so the caller's check fails and prints the
        // cause.
        return { QStringLiteral("no roster") };
    }
    QStringList items;
    for (const XMPP::RosterItem &item : task->roster())
        items << item.jid().full() + QLatin1Char('|') + item.name() + QLatin1Char('|') + item.groups().join(u',');
    delete task;
    // Sorted so that the result doesn't depend on the order in which the server lists the
    // contacts.
    items.sort();
    return items;
}

// A failing QVERIFY returns from this helper alone: the test is marked as failed, but its next
// lines still run.
void saveShot(QWidget *window, const QString &name)
{
    QVERIFY(window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QLatin1Char('/') + name));
}

} // namespace GatewayDialog

using namespace GatewayDialog;

// The add-contact dialog of the running program with gateways in the roster: slixmpp
// components of the private prosody that tell their prompt and translate the user names
// of their network into addresses.
class AddContactGatewayTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Both sides need the same value: the server gets it when a component is announced, the
    // component when it connects.
    const QString secret = QStringLiteral("kivora-gateway-secret");
    // Declared after the fixture, so the components would be destroyed before the server they talk
    // to, even without the explicit reset.
    std::unique_ptr<KivoraTest::ScriptedComponent> gateway;
    std::unique_ptr<KivoraTest::ScriptedComponent> oldGateway;
    std::unique_ptr<KivCon> program;
    // Belongs to the running program and is valid only as long as that lives, which is why cleanup
    // clears it together with the program.
    KivAccount *alice = nullptr;

    // Any name other than "gw" gives the older gateway.
    KivoraTest::ScriptedComponent *gatewayNamed(const QString &name) const
    {
        return name == QLatin1String("gw") ? gateway.get() : oldGateway.get();
    }

    // Alice in the running program, online, with these services in her roster (address,
    // name), as registering with them leaves them; the add-contact dialog opened from her
    // row's menu in the main window.
    QWidget *openDialogWith(const QString &profile, const QList<QPair<QString, QString>> &services)
    {
        // The profile name also serves as the name of the fresh user, so test rows pass different
        // ones. A null return stands for a failure at any step, and callers check for it first.
        program.reset(KivoraTest::startProgram(profile));
        if (!program)
            return nullptr;
        alice = program->contactList()->createAccount(fixture.record(fixture.freshUser(profile)));
        if (!alice || !KivoraTest::goOnline(alice))
            return nullptr;
        for (const auto &service : services) {
            // These tasks delete themselves after finishing, so nobody keeps or waits for them.
            // Whether they worked is seen from the roster below.
            auto *task = new XMPP::JT_Roster(alice->client()->rootTask());
            task->set(XMPP::Jid(service.first), service.second, {});
            task->go(true);
        }
        // Sending the items is not enough: the dialog must not be opened before every service has
        // arrived as a real roster entry. An item can be found without being in the list, hence
        // the second condition.
        const bool listed = KivoraTest::waitUntil(
            [&] {
                for (const auto &service : services) {
                    const UserListItem *item = alice->find(XMPP::Jid(service.first));
                    if (!item || !item->inList())
                        return false;
                }
                return true;
            },
            10000);
        if (!listed)
            return nullptr;
        MainWin *window = program->mainWin();
        window->show();
        // The window has to be on screen before the right click, which aims at the position of a
        // laid-out row.
        if (!QTest::qWaitForWindowExposed(window)
            || !chooseFromAccountMenu(window, alice, QStringLiteral("&Add a Contact")))
            return nullptr;
        QWidget *dialog = nullptr;
        if (!KivoraTest::waitUntil([&] { return (dialog = shownAddDialog()) != nullptr; }, 5000))
            return nullptr;
        return QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
    }

    // The gateway's prompt answers the account has read.
    int promptsReceived() const
    {
        // Only the prompt answers of the script carry a desc element. Its translation answers
        // don't, so they leave the count alone.
        int count = 0;
        for (const XmlRing::Entry &entry : alice->xmlRingBuffer()) {
            if (entry.kind == XmlRing::Incoming && entry.text.contains(QLatin1String("<desc>")))
                ++count;
        }
        return count;
    }

    // Picks a service of the box as the user does, with the arrow keys.
    static void chooseService(QWidget *dialog, int index)
    {
        // Key presses make the box report a choice by the user, which setting the index from code
        // would not do.
        auto *box = child<QComboBox>(dialog, "cb_service");
        box->setFocus();
        // One key press moves one entry, so going from 0 to 2 also selects 1 on the way. The index
        // must be one the box has, or the loop would not end.
        while (box->currentIndex() != index)
            QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }

private slots:
    void initTestCase()
    {
        // Both components are announced before the server starts, and they connect only after it
        // runs. The script is the same for both; it picks the older answer form from its own
        // domain name.
        fixture.server()->addExternalComponent(QStringLiteral("gw"), secret);
        fixture.server()->addExternalComponent(QStringLiteral("oldgw"), secret);
        // Start returns an error text, empty on success, so a failure prints its reason.
        QCOMPARE(fixture.start(), QString());
        gateway = std::make_unique<KivoraTest::ScriptedComponent>(*fixture.server());
        QVERIFY(gateway->start(QStringLiteral("gw"), secret, QString::fromUtf8(gatewayScript)));
        oldGateway = std::make_unique<KivoraTest::ScriptedComponent>(*fixture.server());
        QVERIFY(oldGateway->start(QStringLiteral("oldgw"), secret, QString::fromUtf8(gatewayScript)));
    }

    void cleanupTestCase()
    {
        gateway.reset();
        oldGateway.reset();
    }

    void cleanup()
    {
        // A test that stopped half way may leave the dialog open; it has to go before the program
        // and account it works with. If none is shown, deleting null does nothing. The options are
        // reset once the program no longer uses them.
        delete shownAddDialog();
        program.reset();
        alice = nullptr;
        KivOptions::reset();
        fixture.endCase();
    }

    void theGatewayTranslatesTheNameAndTheContactIsAdded_data()
    {
        // Both rows run the same steps; they differ only in the element that carries the
        // translated address.
        QTest::addColumn<QString>("service");
        QTest::newRow("an address in a jid element") << QStringLiteral("gw");
        QTest::newRow("an address in a prompt element") << QStringLiteral("oldgw");
    }

    void theGatewayTranslatesTheNameAndTheContactIsAdded()
    {
        QFETCH(QString, service);
        KivoraTest::ScriptedComponent *peer = gatewayNamed(service);
        const QString gatewayJid = peer->jid();
        // The QPointer turns null when the dialog is deleted, which the end of the test waits for.
        // The plain contact is in the roster to show that it isn't taken for a service.
        QPointer<QWidget> dialog = openDialogWith(QStringLiteral("gateway") + service,
            { { gatewayJid, QStringLiteral("Kivora Chat") }, { QStringLiteral("ann@example.org"), QString() } });
        QVERIFY(dialog);

        // The gateway is offered beside plain XMPP; the contact is not.
        auto *services = child<QComboBox>(dialog, "cb_service");
        // The roster holds two entries besides plain XMPP, so a count of three would mean that the
        // contact is offered as well.
        QCOMPARE(services->count(), 2);
        QCOMPARE(services->itemText(0), QStringLiteral("XMPP"));
        QCOMPARE(services->itemText(1), QStringLiteral("Kivora Chat"));
        auto *translation = child<QGroupBox>(dialog, "gb_trans");
        auto *prompt = child<QLineEdit>(dialog, "le_transPrompt");
        auto *get = child<QPushButton>(dialog, "pb_transGet");
        QVERIFY(!translation->isEnabled());

        chooseService(dialog, 1);
        const auto asked = peer->waitForEvent(QStringLiteral("asked"), 10000);
        QVERIFY(asked);
        // The request comes from the full address with a resource, so both sides are reduced to
        // the bare one.
        QCOMPARE(XMPP::Jid(asked->value(QStringLiteral("from")).toString()).bare(), alice->jid().bare());
        QTRY_VERIFY(translation->isEnabled());
        QCOMPARE(child<QLabel>(dialog, "lb_transDesc")->text(),
            QStringLiteral("Enter the number of the Kivora Chat user you would like to add."));
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("busy"))->property("active").toBool());
        // The button stays off as long as no name is typed; the first key presses below switch it
        // on.
        QVERIFY(!get->isEnabled());

        QTest::keyClicks(prompt, QStringLiteral("4711"));
        QVERIFY(get->isEnabled());
        QTest::mouseClick(get, Qt::LeftButton);
        const auto translated = peer->waitForEvent(QStringLiteral("translate"), 10000);
        QVERIFY(translated);
        QCOMPARE(translated->value(QStringLiteral("prompt")).toString(), QStringLiteral("4711"));
        // The script answers with the typed number at its own domain, so "4711" becomes "4711@"
        // followed by the gateway's address.
        const QString contact = QStringLiteral("4711@") + gatewayJid;
        auto *address = child<QLineEdit>(dialog, "le_jid");
        auto *nick = child<QLineEdit>(dialog, "le_nick");
        // The translate event shows only that the request reached the gateway, so the address is
        // waited for. The checks after it need no waiting, since they belong to the handling of
        // the same answer.
        QTRY_COMPARE(address->text(), contact);
        QCOMPARE(nick->text(), QStringLiteral("4711"));
        QVERIFY(prompt->text().isEmpty());
        QVERIFY(services->isEnabled() && prompt->isEnabled());
        // Asks the dialog for its focus widget, which works even if the window system has made
        // another window active.
        QCOMPARE(dialog->focusWidget(), nick);
        QCOMPARE(nick->selectedText(), QStringLiteral("4711"));
        saveShot(dialog, QStringLiteral("add-contact-gateway-%1.png").arg(service));

        // Typing replaces the selected name.
        QTest::keyClicks(nick, QStringLiteral("Ann on Kivora Chat"));
        QLineEdit *group = child<QComboBox>(dialog, "cb_group")->lineEdit();
        // Selects the present text of the editable box so that the typing replaces it instead of
        // adding to it.
        group->selectAll();
        QTest::keyClicks(group, QStringLiteral("Chat"));
        QTest::mouseClick(child<QPushButton>(dialog, "pb_add"), Qt::LeftButton);
        // The dialog deletes itself after adding. From here on the widget pointers taken from it
        // are dangling, and only the contact string may still be used.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        QMessageBox *added = nullptr;
        QTRY_VERIFY(added = shownBox(QStringLiteral("addedBox")));
        QCOMPARE(added->text(), QStringLiteral("Added %1 to your roster.").arg(contact));
        added->close();
        // Read from the server, not from the client's own list, so it proves that the contact was
        // really stored there.
        const QStringList roster = serverRoster(alice);
        QVERIFY2(roster.contains(contact + QStringLiteral("|Ann on Kivora Chat|Chat")), qPrintable(roster.join(u' ')));
        // The gateway is asked for the contact's presence.
        const auto subscribe = peer->waitForEvent(QStringLiteral("subscribe"), 10000);
        QVERIFY(subscribe);
        QCOMPARE(subscribe->value(QStringLiteral("to")).toString(), contact);
        QCOMPARE(subscribe->value(QStringLiteral("from")).toString(), alice->jid().bare());
    }

    // What goes wrong at the gateway leaves the address to the user: a name the gateway
    // refuses, a service that translates nothing, and a prompt that comes after the user
    // went back to plain XMPP.
    void translationFailuresLeaveTheAddressToTheUser()
    {
        // This service of the private server knows no name translation, so it stands for a service
        // that can't answer the prompt request.
        const QString proxy = fixture.server()->proxyDomain();
        QPointer<QWidget> dialog = openDialogWith(QStringLiteral("gatewayfail"),
            { { gateway->jid(), QStringLiteral("Kivora Chat") }, { proxy, QStringLiteral("Kivora Proxy") } });
        QVERIFY(dialog);
        auto *services = child<QComboBox>(dialog, "cb_service");
        QCOMPARE(services->count(), 3);
        // The entries are looked up by text, as the order of the services isn't assumed. Above
        // zero rules out both -1 for not found and 0 for plain XMPP.
        const int chat = services->findText(QStringLiteral("Kivora Chat"));
        const int proxyIndex = services->findText(QStringLiteral("Kivora Proxy"));
        QVERIFY(chat > 0 && proxyIndex > 0);
        auto *translation = child<QGroupBox>(dialog, "gb_trans");
        auto *prompt = child<QLineEdit>(dialog, "le_transPrompt");
        auto *get = child<QPushButton>(dialog, "pb_transGet");
        auto *address = child<QLineEdit>(dialog, "le_jid");
        QWidget *busy = dialog->findChild<QWidget *>(QStringLiteral("busy"));

        // A name the gateway refuses: the reason is shown, the name stays to be corrected.
        chooseService(dialog, chat);
        QTRY_VERIFY_WITH_TIMEOUT(translation->isEnabled(), 10000);
        // Not a number, so the script answers with an error whose text must reach the user.
        QTest::keyClicks(prompt, QStringLiteral("ann.kivora"));
        QTest::mouseClick(get, Qt::LeftButton);
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(box = shownError(dialog), 10000);
        QVERIFY2(box->text().contains(QStringLiteral("from \"Kivora Chat\"")), qPrintable(box->text()));
        QVERIFY2(box->text().contains(QStringLiteral("Kivora Chat numbers are digits only")), qPrintable(box->text()));
        // A piece of information: the user can still type the address by hand.
        QCOMPARE(box->icon(), QMessageBox::Information);
        saveShot(box, QStringLiteral("add-contact-gateway-refused.png"));
        box->close();
        // The old box has to be gone before the next step, or the next search could find it and
        // take it for the new error.
        QTRY_VERIFY(!shownError(dialog));
        QCOMPARE(prompt->text(), QStringLiteral("ann.kivora"));
        QVERIFY(services->isEnabled() && prompt->isEnabled() && get->isEnabled());
        QVERIFY(address->text().isEmpty());
        QVERIFY(!busy->property("active").toBool());

        // An answer without an address translated nothing: the typed name is no address.
        prompt->selectAll();
        // The script takes a name of nothing but zeros as valid and answers with an empty query,
        // so the reply succeeds but holds no address.
        QTest::keyClicks(prompt, QStringLiteral("0000"));
        QTest::mouseClick(get, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(box = shownError(dialog), 10000);
        QVERIFY2(box->text().contains(QStringLiteral("gave no XMPP address")), qPrintable(box->text()));
        box->close();
        QVERIFY(address->text().isEmpty());
        QCOMPARE(prompt->text(), QStringLiteral("0000"));
        // The focus is back in the name field, so the user can correct the name at once.
        QCOMPARE(dialog->focusWidget(), prompt);

        prompt->selectAll();
        // Shows that the same dialog still translates after two failures.
        QTest::keyClicks(prompt, QStringLiteral("4242"));
        QTest::mouseClick(get, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(address->text(), QStringLiteral("4242@") + gateway->jid(), 10000);

        // A service without translation says so when it is chosen.
        chooseService(dialog, proxyIndex);
        QVERIFY(!translation->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(box = shownError(dialog), 10000);
        QVERIFY2(box->text().contains(QStringLiteral("from \"Kivora Proxy\"")), qPrintable(box->text()));
        box->close();
        QVERIFY(!translation->isEnabled());
        QVERIFY(!busy->property("active").toBool());

        // Back to plain XMPP before the gateway answers: its late prompt changes nothing.
        QVERIFY(gateway->call(QStringLiteral("hold")));
        chooseService(dialog, chat);
        QVERIFY(gateway->waitForEvent(QStringLiteral("asked"), 10000));
        QVERIFY(busy->property("active").toBool());
        chooseService(dialog, 0);
        QVERIFY(!busy->property("active").toBool());
        QVERIFY(!translation->isEnabled());
        QVERIFY(prompt->text().isEmpty());
        // Counted before the release, so a higher number afterwards can only come from the answer
        // that was held back.
        const int promptsBefore = promptsReceived();
        QVERIFY(gateway->call(QStringLiteral("release")));
        QVERIFY(KivoraTest::waitUntil([&] { return promptsReceived() > promptsBefore; }, 10000));
        // The client reads the stream in order: once a request sent now is answered, the
        // late prompt has been dealt with.
        auto *roster = new XMPP::JT_Roster(alice->client()->rootTask());
        QSignalSpy answered(roster, &XMPP::Task::finished);
        roster->get();
        roster->go(true);
        QVERIFY(answered.wait(10000));
        // These checks expect nothing to have changed, so they mean something only after the
        // marker above was answered. Made earlier, they would pass before the late prompt was even
        // read.
        QVERIFY(!translation->isEnabled());
        QVERIFY(!busy->property("active").toBool());
        QVERIFY(!shownError(dialog));
        saveShot(dialog, QStringLiteral("add-contact-gateway-back.png"));
    }
};

KIVORA_TEST(AddContactGatewayTest)

#include "tst_addcontactgateway_server.moc"
