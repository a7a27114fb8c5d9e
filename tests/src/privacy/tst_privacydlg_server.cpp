/*
 * Drives the privacy lists window, and in one case the account settings, through their real
 * widgets while a prosody server started by the fixture answers. A case logs in a fresh user with
 * readyAccount, opens the window with openFromMenu and polls settled, since answers arrive only
 * while the event loop runs. What the account sent is checked with privacySets, which rereads its
 * XML ring; what the server stored is checked from a second session running readerScript. Modal
 * dialogs are answered by steps queued on a ModalDriver before the click that opens them. The
 * cases share one fixture and one proxy manager, and cleanup deletes leftover windows before the
 * fixture ends the case.
 */
#include "testregistry.h"

#include "accountmodifydlg.h"
#include "contactlistaccountmenu.h"
#include "kivaccount.h"
#include "kiviconset.h"
#include "kivprivacymanager.h"
#include "modaldriver.h"
#include "privacydlg.h"
#include "privacylist.h"
#include "privacyruledlg.h"
#include "prosodyserver.h"
#include "proxyeditorwidgets.h"
#include "proxymanager.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testwait.h"
#include "windowsof.h"
#include "xmlring.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtXml/QDomDocument>

namespace {

// Reads the user's lists from another session, with slixmpp's privacy plug-in.
const char readerScript[] = R"(
xmpp.register_plugin("xep_0016")

def lists_of(iq):
    query = iq.xml.find("{jabber:iq:privacy}query")
    out = {"default": "", "lists": [], "items": []}
    for child in query:
        tag = child.tag.split("}")[-1]
        if tag == "default":
            out["default"] = child.get("name", "")
        elif tag == "list":
            out["lists"].append(child.get("name", ""))
            for item in child:
                out["items"].append("%s %s %s" % (item.get("value", "-"), item.get("action"), item.get("order")))
    return out

async def answer_of(request, *args):
    done = asyncio.get_running_loop().create_future()
    request(*args, callback=done.set_result, timeout=5)
    return lists_of(await done)

@peer.command("lists")
async def lists(args):
    return await answer_of(xmpp["xep_0016"].get_privacy_lists)

@peer.command("list")
async def one_list(args):
    return await answer_of(xmpp["xep_0016"].get_list, args["name"])
)";

// Screenshots go to the folder in KIVORA_BUILD_DIR, or to the current folder when that variable is
// not set.
QString screenshotPath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

// Both the object name and the class must match, or the result is null and a warning names the
// missing widget. Callers use the pointer directly, so renaming a widget in a form means changing
// its name in these tests too.
template<class Widget> Widget *child(QWidget *parent, const char *name)
{
    Widget *found = parent->findChild<Widget *>(QLatin1String(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}

QStringList items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Takes the display text of column 0. A null model gives an empty list, so a view without a model
// can be compared like one without rows.
QStringList rows(const QAbstractItemModel *model)
{
    QStringList texts;
    for (int row = 0; model && row < model->rowCount(); ++row)
        texts.append(model->index(row, 0).data().toString());
    return texts;
}

// The privacy changes the account sent, in order: "list <name> [value action order]...",
// "default <name>", "active <name>".
QStringList privacySets(const KivAccount *account)
{
    QStringList sets;
    for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
        // The plain text search comes first so that unrelated stanzas are not parsed as XML.
        if (entry.kind != XmlRing::Outgoing || !entry.text.contains(QLatin1String("jabber:iq:privacy")))
            continue;
        QDomDocument doc;
        if (!doc.setContent(entry.text, true))
            continue;
        const QDomElement iq = doc.documentElement();
        // Requests that only read lists have the type "get" and are not changes, so they are left
        // out.
        if (iq.attribute(QStringLiteral("type")) != QLatin1String("set"))
            continue;
        const QDomElement payload = iq.firstChildElement(QStringLiteral("query")).firstChildElement();
        // The space is added even when there is no name, so giving up the active list reads
        // "active " with a trailing space. Comparisons have to include that space.
        QString text = payload.tagName() + QLatin1Char(' ') + payload.attribute(QStringLiteral("name"));
        // A rule without a value attribute shows "-" in its place. The three texts go into one
        // arg() call, which replaces all places in a single pass, so a percent sign in a value is
        // not taken for a placeholder.
        for (QDomElement item = payload.firstChildElement(); !item.isNull(); item = item.nextSiblingElement())
            text += QStringLiteral(" [%1 %2 %3]")
                        .arg(item.attribute(QStringLiteral("value"), QStringLiteral("-")),
                            item.attribute(QStringLiteral("action")), item.attribute(QStringLiteral("order")));
        sets.append(text);
    }
    return sets;
}

// Chooses an entry of a combo box with the keyboard, as the user does.
void choose(QComboBox *combo, const QString &text)
{
    // Setting the index from code does not emit QComboBox::activated, but a key press does. The
    // index is therefore put next to the target and the last move is made by key: for entry 2 it
    // is set to 1 and Down is pressed. A text that is not in the box changes nothing, and the
    // caller's next wait then times out.
    const int target = combo->findText(text);
    if (target < 0)
        return;
    if (target > 0) {
        combo->setCurrentIndex(target - 1);
        QTest::keyClick(combo, Qt::Key_Down);
    } else {
        // Entry 0 has no entry above it, so it is reached from entry 1 with Up. This needs a box
        // with at least two entries.
        combo->setCurrentIndex(1);
        QTest::keyClick(combo, Qt::Key_Up);
    }
}

// Only queues the answer; it has to be called before the click that opens the input dialog,
// because that click does not return until the dialog closes. The text is captured by value since
// the step runs later.
void answerInput(KivoraTest::ModalDriver &modals, const QString &text)
{
    modals.then<QInputDialog>([text](QInputDialog *input) {
        input->setTextValue(text);
        input->accept();
    });
}

} // namespace

// The privacy lists window and the account settings' blocked contacts against prosody's
// privacy lists, opened from the account's menu.
class PrivacyDialogServerTest : public QObject {
    Q_OBJECT

private:
    // The program's proxy profiles, which the account settings offer.
    ProxyManager proxyManager;
    // Declared after proxyManager and so destroyed before it: init() gives the fixture's
    // environment a pointer to the manager, which stays valid for as long as the fixture lives.
    KivoraTest::ServerFixture fixture;

    // A fresh user logged in, its block list set up.
    KivAccount *readyAccount(const QString &prefix, QString *user = nullptr)
    {
        const QString name = fixture.freshUser(prefix);
        if (user)
            *user = name;
        KivAccount *account = fixture.loggedIn(name);
        if (!account)
            return nullptr;
        // Setting up the block list takes three changes, and they have to be out before a case
        // starts counting its own. The count is compared for equality, so a set-up that sends a
        // fourth change has to be matched here, or cases can fail with a null account after ten
        // seconds.
        if (!KivoraTest::waitUntil(
                [account] { return account->privacyManager()->isAvailable() && privacySets(account).count() == 3; },
                10000))
            return nullptr;
        return account;
    }

    // Goes through the menu entry so that its enabled state is tested as well: a disabled entry
    // gives null. The window is then looked up by account and empty JID, so calling this again
    // while it is open returns the same window.
    static PrivacyDlg *openFromMenu(KivAccount *account)
    {
        ContactListAccountMenu menu(account, nullptr);
        // The menu is never popped up here, so the signal that normally comes before showing is
        // emitted by hand, ahead of reading the actions.
        emit menu.aboutToShow();
        for (QAction *action : menu.actions()) {
            if (action->text() == QLatin1String("Privacy Lists")) {
                if (!action->isEnabled())
                    return nullptr;
                action->trigger();
            }
        }
        return KivoraTest::windowOf<PrivacyDlg>(account, XMPP::Jid());
    }

    // True when both group boxes accept input and the given list is the chosen one. Right after a
    // click it can still be true from before, so waits for a change pair it with something the
    // change brings about, such as a new entry in privacySets.
    static bool settled(PrivacyDlg *dialog, const QString &list)
    {
        return child<QGroupBox>(dialog, "gb_listSettings")->isEnabled()
            && child<QGroupBox>(dialog, "gb_settings")->isEnabled()
            && child<QComboBox>(dialog, "cb_lists")->currentText() == list;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        ProxyEditorWidgets::install(&proxyManager);
        // The module has to be enabled before the server starts. An empty text from start() means
        // success, and comparing it puts the error text in the test log otherwise.
        fixture.server()->enableModule(QStringLiteral("privacy_lists"));
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        fixture.environment()->proxies = &proxyManager;
    }

    void cleanup()
    {
        // The windows are collected first and deleted afterwards through guarded pointers: should
        // deleting one window take another with it, that pointer turns null and deleting it does
        // nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->parentWidget()
                && (qobject_cast<PrivacyDlg *>(widget) || qobject_cast<AccountModifyDlg *>(widget)))
                windows.append(widget);
        }
        for (const QPointer<QWidget> &window : std::as_const(windows))
            delete window.data();
        fixture.endCase();
    }

    void windowCreatesAndRenamesLists()
    {
        QString user;
        KivAccount *alice = readyAccount(QStringLiteral("lists"), &user);
        QVERIFY(alice);
        PrivacyDlg *dialog = openFromMenu(alice);
        QVERIFY(dialog);
        // Choosing the menu entry a second time must bring back the open window, not create
        // another one.
        QCOMPARE(openFromMenu(alice), dialog);
        QCOMPARE(dialog->windowTitle(), alice->name() + QStringLiteral(": Privacy Lists"));
        QTRY_VERIFY_WITH_TIMEOUT(settled(dialog, QStringLiteral("blocked")), 15000);
        auto *lists = child<QComboBox>(dialog, "cb_lists");
        auto *rules = child<QListView>(dialog, "lv_rules");
        QTRY_COMPARE_WITH_TIMEOUT(rows(rules->model()), QStringList({ QStringLiteral("Else Allow All") }), 15000);

        KivoraTest::ModalDriver modals;
        // A box no step expects is answered and shows in the texts, instead of holding the test.
        modals.answerBoxes = true;
        answerInput(modals, QStringLiteral("work"));
        QTest::mouseClick(child<QPushButton>(dialog, "pb_newList"), Qt::LeftButton);
        QVERIFY(modals.done());
        QCOMPARE(lists->currentText(), QStringLiteral("work"));
        // A new list starts without rules, unlike the block list, which shows its closing "Else
        // Allow All".
        QVERIFY(rows(rules->model()).isEmpty());

        modals.then<PrivacyRuleDlg>([](PrivacyRuleDlg *rule) {
            // Only the value and the messages box are touched. The row expected below, a JID rule
            // that denies, therefore also checks what the rule dialog offers for a new rule.
            child<QComboBox>(rule, "cb_value")->setEditText(QStringLiteral("eve@example.org"));
            child<QCheckBox>(rule, "ck_messages")->setChecked(true);
            rule->grab().save(screenshotPath(QStringLiteral("privacyruledlg.png")));
            QTest::mouseClick(child<QPushButton>(rule, "pb_ok"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(dialog, "pb_add"), Qt::LeftButton);
        QVERIFY(modals.done());
        QCOMPARE(
            rows(rules->model()), QStringList({ QStringLiteral("If JID is 'eve@example.org' then Deny Messages") }));

        QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
        auto *active = child<QComboBox>(dialog, "cb_active");
        auto *defaults = child<QComboBox>(dialog, "cb_default");
        // The new name appears in the active box only once the window has taken over the change,
        // so it is waited for together with the window being usable again.
        QTRY_VERIFY_WITH_TIMEOUT(
            items(active).contains(QStringLiteral("work")) && settled(dialog, QStringLiteral("work")), 15000);
        dialog->grab().save(screenshotPath(QStringLiteral("privacydlg.png")));

        // Logs in as the same user under another resource and asks the server itself, so the check
        // does not depend on what the window believes it saved. The order 100 is the number given
        // to the first rule of a list.
        const KivoraTest::ProsodyServer::Account account = fixture.server()->account(user);
        KivoraTest::ScriptedPeer reader(*fixture.server());
        QVERIFY(reader.start(
            account.jid() + QStringLiteral("/reader"), account.password, QString::fromLatin1(readerScript)));
        std::optional<QJsonValue> work = reader.call(QStringLiteral("list"), { { "name", "work" } });
        QVERIFY(work);
        QCOMPARE(work->toObject().value(QStringLiteral("items")).toArray(), QJsonArray({ "eve@example.org deny 100" }));
        // A session without an active list uses the default one, which the server then
        // keeps from changing.
        reader.stop();

        choose(defaults, QStringLiteral("work"));
        QTRY_VERIFY_WITH_TIMEOUT(
            privacySets(alice).contains(QStringLiteral("default work")) && settled(dialog, QStringLiteral("work")),
            15000);
        // The default and the active list are both set to "work" so that the rename below has two
        // references to carry over.
        choose(active, QStringLiteral("work"));
        QTRY_VERIFY_WITH_TIMEOUT(
            privacySets(alice).contains(QStringLiteral("active work")) && settled(dialog, QStringLiteral("work")),
            15000);

        // A name in use is refused, and asked for again.
        const int before = privacySets(alice).count();
        // Three answers for one click, used in this order: the taken name, OK on the refusal, then
        // a free name. Without the third step the repeated question would have no planned answer.
        answerInput(modals, QStringLiteral("blocked"));
        modals.thenClick(QMessageBox::Ok);
        answerInput(modals, QStringLiteral("home"));
        QTest::mouseClick(child<QPushButton>(dialog, "pb_renameList"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(modals.done(), 15000);
        QVERIFY(modals.saw(QStringLiteral("A list with this name already exists.")));
        // The list names the server sends after the rename are the last answer to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(!items(lists).contains(QStringLiteral("work"))
                && items(lists).contains(QStringLiteral("home")) && settled(dialog, QStringLiteral("home"))
                && active->currentText() == QLatin1String("home") && defaults->currentText() == QLatin1String("home"),
            15000);
        // The order matters: the rules are stored under the new name first, then default and
        // active are moved to it, and the old list is deleted last, when this session no longer
        // refers to it. Taking the entries from "before" on leaves out the earlier changes to
        // "work".
        QCOMPARE(privacySets(alice).mid(before),
            QStringList({ QStringLiteral("list home [eve@example.org deny 100]"), QStringLiteral("default home"),
                QStringLiteral("active home"), QStringLiteral("list work") }));
        QCOMPARE(active->currentText(), QStringLiteral("home"));
        QCOMPARE(defaults->currentText(), QStringLiteral("home"));

        // Uses a resource of its own and checks that the server holds the new name, has dropped
        // the old one and follows the renamed default.
        KivoraTest::ScriptedPeer secondReader(*fixture.server());
        QVERIFY(secondReader.start(
            account.jid() + QStringLiteral("/reader2"), account.password, QString::fromLatin1(readerScript)));
        const std::optional<QJsonValue> names = secondReader.call(QStringLiteral("lists"));
        QVERIFY(names);
        QCOMPARE(names->toObject().value(QStringLiteral("default")).toString(), QStringLiteral("home"));
        QJsonArray listed = names->toObject().value(QStringLiteral("lists")).toArray();
        QVERIFY(listed.contains(QStringLiteral("home")));
        QVERIFY(!listed.contains(QStringLiteral("work")));
        // The block list was not taken over by the user's own list.
        QCOMPARE(privacySets(alice).filter(QStringLiteral("list blocked")).count(), 1);
        // Since unexpected boxes are answered instead of blocking, this comparison is what reports
        // them: the refused name must be the one box that appeared.
        QCOMPARE(modals.texts, QStringList({ QStringLiteral("A list with this name already exists.") }));
    }

    void noActiveListStaysChosen()
    {
        KivAccount *alice = readyAccount(QStringLiteral("noactive"));
        QVERIFY(alice);
        PrivacyDlg *dialog = openFromMenu(alice);
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(settled(dialog, QStringLiteral("blocked")), 15000);
        auto *active = child<QComboBox>(dialog, "cb_active");
        // The set-up made the block list active, so choosing "<None>" below is a real change.
        QCOMPARE(active->currentText(), QStringLiteral("blocked"));
        KivoraTest::ModalDriver modals;
        modals.answerBoxes = true;
        choose(active, QStringLiteral("<None>"));
        QTRY_VERIFY_WITH_TIMEOUT(privacySets(alice).contains(QStringLiteral("active ")), 15000);

        // The spy exists before the request, so the answer cannot be missed. Fresh list names make
        // the window fill its boxes again, which is the moment when "<None>" could be replaced by
        // a list.
        QSignalSpy names(alice->privacyManager(), &PrivacyManager::listsReceived);
        alice->privacyManager()->requestListNames();
        QVERIFY(names.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(settled(dialog, QStringLiteral("blocked")), 15000);
        QCOMPARE(active->currentText(), QStringLiteral("<None>"));
        // The one match comes from the set-up; a second would mean that the window had made the
        // block list active again.
        QCOMPARE(privacySets(alice).filter(QStringLiteral("active blocked")).count(), 1);
        QCOMPARE(modals.texts, QStringList());
    }

    // Answers to changes sent before the window opened arrive before its list names, and
    // must neither fill nor free the window half-way.
    void earlierAnswersWaitForTheListNames()
    {
        KivAccount *alice = readyAccount(QStringLiteral("early"));
        QVERIFY(alice);
        PrivacyManager *manager = alice->privacyManager();
        PrivacyList work(QStringLiteral("work"));
        work.appendItem(PrivacyListItem::blockItem(QStringLiteral("eve@example.org")));
        // The three changes are sent one after another without waiting, so their answers are still
        // on the way when the window opens.
        manager->changeList(work);
        manager->changeDefaultList(QStringLiteral("blocked"));
        manager->changeActiveList(QStringLiteral("blocked"));
        PrivacyDlg *dialog = openFromMenu(alice);
        QVERIFY(dialog);

        // Connected after the window, so each sees what the window made of the answer; the
        // connections end with this case.
        QObject probe;
        bool namesArrived = false;
        QStringList early;
        QStringList wrong;
        // Runs on each answer until the list names are in, and notes what came and whether the
        // window was already enabled or filled. An entry such as "default [blocked]" in "wrong"
        // means that the active box held "blocked" too early.
        const auto look = [&](const char *answer) {
            if (namesArrived)
                return;
            early.append(QLatin1String(answer));
            const QStringList shown = items(child<QComboBox>(dialog, "cb_active"));
            if (child<QGroupBox>(dialog, "gb_settings")->isEnabled()
                || child<QGroupBox>(dialog, "gb_listSettings")->isEnabled() || !shown.isEmpty())
                wrong.append(QStringLiteral("%1 [%2]").arg(QLatin1String(answer), shown.join(QLatin1Char(','))));
        };
        QSignalSpy names(manager, &PrivacyManager::listsReceived);
        connect(manager, &PrivacyManager::listsReceived, &probe, [&] { namesArrived = true; });
        connect(manager, &PrivacyManager::changeList_success, &probe, [&] { look("list"); });
        connect(manager, &PrivacyManager::changeDefaultList_success, &probe, [&] { look("default"); });
        connect(manager, &PrivacyManager::changeActiveList_success, &probe, [&] { look("active"); });
        connect(manager, &PrivacyManager::listReceived, &probe, [&] { look("rules"); });

        // Waiting here runs the event loop, in which the connected lambdas are called.
        QVERIFY(names.wait(15000));
        // The server answers in order: the three changes came first.
        QVERIFY2(early.contains(QLatin1String("list")) && early.contains(QLatin1String("default"))
                && early.contains(QLatin1String("active")),
            qPrintable(early.join(QLatin1Char(' '))));
        QCOMPARE(wrong, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(settled(dialog, QStringLiteral("blocked")), 15000);
        auto *active = child<QComboBox>(dialog, "cb_active");
        QStringList shown = items(active);
        // "<None>" has to be the first entry. The names after it are sorted before comparing, so
        // the order in which the server lists them does not matter.
        QCOMPARE(shown.takeFirst(), QStringLiteral("<None>"));
        shown.sort();
        QCOMPARE(shown, QStringList({ QStringLiteral("blocked"), QStringLiteral("work") }));
        QCOMPARE(active->currentText(), QStringLiteral("blocked"));
        QCOMPARE(child<QComboBox>(dialog, "cb_default")->currentText(), QStringLiteral("blocked"));

        // The window is usable: leaving the session without an active list reaches the server.
        choose(active, QStringLiteral("<None>"));
        QTRY_VERIFY_WITH_TIMEOUT(
            privacySets(alice).contains(QStringLiteral("active ")) && settled(dialog, QStringLiteral("blocked")),
            15000);
        QCOMPARE(active->currentText(), QStringLiteral("<None>"));
    }

    void editedRuleShowsInTheWindowAndTheSettings()
    {
        KivAccount *alice = readyAccount(QStringLiteral("edit"));
        QVERIFY(alice);
        PrivacyDlg *dialog = openFromMenu(alice);
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(settled(dialog, QStringLiteral("blocked")), 15000);
        auto *rules = child<QListView>(dialog, "lv_rules");
        QTRY_COMPARE_WITH_TIMEOUT(rows(rules->model()), QStringList({ QStringLiteral("Else Allow All") }), 15000);
        // Makes the list's one rule the current row, which the edit below is expected to replace
        // rather than add to.
        rules->setCurrentIndex(rules->model()->index(0, 0));

        KivoraTest::ModalDriver modals;
        modals.answerBoxes = true;
        modals.then<PrivacyRuleDlg>([](PrivacyRuleDlg *rule) {
            auto *type = child<QComboBox>(rule, "cb_type");
            // Entries are found by their enum value, so neither their wording nor their position
            // matters. The kinds of stanza are left as they are: the rule covered everything
            // before, and so the new row reads "Deny All".
            type->setCurrentIndex(type->findData(int(PrivacyListItem::ByJid)));
            child<QComboBox>(rule, "cb_value")->setEditText(QStringLiteral("eve@example.org"));
            auto *action = child<QComboBox>(rule, "cb_action");
            action->setCurrentIndex(action->findData(int(PrivacyListItem::Deny)));
            QTest::mouseClick(child<QPushButton>(rule, "pb_ok"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(dialog, "pb_edit"), Qt::LeftButton);
        QVERIFY(modals.done());
        QCOMPARE(rows(rules->model()), QStringList({ QStringLiteral("If JID is 'eve@example.org' then Deny All") }));
        QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
        // The manager's own answer is awaited before the settings open, so that they are built
        // after the new rule has taken effect.
        QTRY_VERIFY_WITH_TIMEOUT(
            alice->privacyManager()->isBlocked(XMPP::Jid(QStringLiteral("eve@example.org"))), 15000);

        AccountModifyDlg settings(alice, nullptr);
        settings.show();
        // isVisible() is also false while a parent is hidden. Showing the dialog and bringing this
        // tab to the front makes the check on lb_customPrivacy below mean that the label itself is
        // hidden.
        settings.tab_main->setCurrentWidget(settings.tab_privacy);
        QTRY_COMPARE_WITH_TIMEOUT(
            rows(settings.lv_blocked->model()), QStringList({ QStringLiteral("eve@example.org") }), 15000);
        QVERIFY(!settings.lb_customPrivacy->isVisible());
    }

    void windowOutlivesItsAccount()
    {
        KivAccount *alice = readyAccount(QStringLiteral("gone"));
        QVERIFY(alice);
        // A guarded pointer, because the case has to notice both that the window survives its
        // account and that it is deleted after closing.
        QPointer<PrivacyDlg> dialog = openFromMenu(alice);
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(settled(dialog, QStringLiteral("blocked")), 15000);
        delete alice;
        QVERIFY(dialog);
        QVERIFY(!child<QGroupBox>(dialog, "gb_listSettings")->isEnabled());
        // What the user can still reach does nothing and breaks nothing.
        dialog->applyList();
        dialog->removeList();
        dialog->active_selected(0);
        // Even list names handed in directly must not enable the settings again once the account
        // is gone.
        dialog->updateLists(QString(), QString(), { QStringLiteral("blocked") });
        QVERIFY(!child<QGroupBox>(dialog, "gb_settings")->isEnabled());
        QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
        QTest::mouseClick(
            child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Close), Qt::LeftButton);
        // The window is deleted some time after it closes, so this polls while events are
        // processed.
        QTRY_VERIFY(!dialog);
    }

    void deletingWaitsForTheServer()
    {
        QString user;
        KivAccount *alice = readyAccount(QStringLiteral("delete"), &user);
        QVERIFY(alice);
        PrivacyDlg *dialog = openFromMenu(alice);
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(settled(dialog, QStringLiteral("blocked")), 15000);
        auto *rules = child<QListView>(dialog, "lv_rules");
        QTRY_COMPARE_WITH_TIMEOUT(rows(rules->model()), QStringList({ QStringLiteral("Else Allow All") }), 15000);
        // Another session without an active list uses the default one, so the server
        // refuses to delete it, and the rules stay.
        const KivoraTest::ProsodyServer::Account account = fixture.server()->account(user);
        // Stays connected until the case ends, unlike the first reader in
        // windowCreatesAndRenamesLists, which is stopped so that the default list can be changed.
        // Stopping it early would take away the reason for the refusal.
        KivoraTest::ScriptedPeer other(*fixture.server());
        QVERIFY(
            other.start(account.jid() + QStringLiteral("/other"), account.password, QString::fromLatin1(readerScript)));
        KivoraTest::ModalDriver modals;
        modals.thenClick(QMessageBox::Ok);
        QTest::mouseClick(child<QPushButton>(dialog, "pb_deleteList"), Qt::LeftButton);
        // The click returns before the server has answered; the error box comes with the answer,
        // so the driver is polled.
        QTRY_VERIFY_WITH_TIMEOUT(modals.done(), 15000);
        QVERIFY(modals.saw(QStringLiteral("There was an error changing the list.")));
        QCOMPARE(rows(rules->model()), QStringList({ QStringLiteral("Else Allow All") }));
        QCOMPARE(child<QComboBox>(dialog, "cb_lists")->currentText(), QStringLiteral("blocked"));
    }
};

KIVORA_TEST(PrivacyDialogServerTest)
#include "tst_privacydlg_server.moc"
