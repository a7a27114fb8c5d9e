/*
 * Drives the room configuration dialog against a running prosody and checks both what the client
 * sends and what the room does with it. A case usually joins a new room, records the outgoing XML,
 * opens the dialog from the room window, works its widgets and then waits for the answer or for
 * the presence another occupant receives. The server, the component and the recording are shared
 * by all cases; init resets the options and windows between them. Room cards are answered by the
 * test itself through an external component.
 */
#include "testregistry.h"

#include "client.h"
#include "externalcomponent.h"
#include "gcmaindlg.h"
#include "infowidget.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "mucaffiliationsmodel.h"
#include "mucaffiliationsview.h"
#include "mucconfigdlg.h"
#include "mucmanager.h"
#include "prosodyserver.h"
#include "roomoccupant.h"
#include "roomwindow.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QSortFilterProxyModel>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>

#include <memory>

using KivoraTest::ScriptedPeer;
using XMPP::MUCItem;

// The room configuration dialog from the room window, against prosody's group-chat
// service as the room's owner, with slixmpp occupants that see what the changes do.
class MUCConfigDlgServerTest : public QObject {
    Q_OBJECT

private:
    using Occupant = RoomTest::Occupant;

    // One server serves all cases; only the contact list is made anew for each of them in init.
    KivoraTest::ServerFixture fixture;
    // Hosts a room whose card the test serves, which prosody's rooms do not keep.
    std::unique_ptr<KivoraTest::ExternalComponent> rooms;
    // Index of the first entry in rooms->iqs() not yet looked at by answerRoomRequests.
    int answeredIqs = 0;
    RoomTest::JoinedRoomWindows roomWindows;
    // Counts up across the cases and is never reset, so rooms become cfg1, cfg2 and so on. A case
    // can rely on its room not existing yet, which makes the first to join its creator and owner.
    int roomNumber = 0;
    // Stanzas sent by the recorded account since the last clear. The cases clear it just before an
    // action, so that a count covers this action alone.
    QStringList outgoing;

    QString newRoom() { return QStringLiteral("cfg%1@%2").arg(++roomNumber).arg(fixture.server()->mucDomain()); }

    Occupant occupant(const QString &prefix) { return RoomTest::startOccupant(fixture, prefix); }

    // Returns the presence that answered the join, from which callers can read the status codes. A
    // timeout and a refused join both give nullopt.
    static std::optional<QJsonObject> enter(Occupant &o, const QString &room, const QString &nick)
    {
        const auto result = o.peer->call(QStringLiteral("join"), { { "room", room }, { "nick", nick } }, 15000);
        if (!result || result->toObject().value("type").toString() != QLatin1String("available"))
            return std::nullopt;
        return result->toObject();
    }

    GCMainDlg *joinRoom(KivAccount *account, const QString &room, const QString &nick)
    {
        return roomWindows.join(fixture.contactList(), account, room, nick);
    }

    // Kept so that record can drop the earlier connection; with two of them each stanza would be
    // stored twice and the counts would be wrong.
    QMetaObject::Connection recording;

    // Starts a new recording and ends the one before it, so one account is recorded at a time. A
    // case that wants to see what joining sends must call this before the join.
    void record(KivAccount *account)
    {
        outgoing.clear();
        disconnect(recording);
        // Line breaks are taken out so that a search text matches even where the XML was broken
        // across lines.
        recording = connect(account->client(), &XMPP::Client::xmlOutgoing, this,
            [this](const QString &xml) { outgoing.append(QString(xml).remove(QLatin1Char('\n'))); });
    }

    // A plain text search in sending order. The search texts must match the written XML exactly,
    // including its double quotes and the "/>" of an empty element.
    QStringList sentWith(const QString &part) const
    {
        QStringList found;
        for (const QString &xml : outgoing) {
            if (xml.contains(part))
                found += xml;
        }
        return found;
    }

    // Presences that do not match are consumed and lost for later calls. The ten seconds apply to
    // each wait for an event, not to the whole call, which fails once no presence arrives for that
    // long.
    static bool waitForPresence(Occupant &o, const std::function<bool(const QJsonObject &)> &wanted)
    {
        while (const auto event = o.peer->waitForEvent(QStringLiteral("presence"), 10000)) {
            if (wanted(*event))
                return true;
        }
        return false;
    }

    // The configuration dialog the window's "Configure Room" opened.
    static MUCConfigDlg *openConfiguration(GCMainDlg *dlg)
    {
        // The action becomes enabled only when the user's affiliation allows it, and that news may
        // still be on its way. Null means either that the action stayed disabled or that no dialog
        // appeared.
        QAction *configure = dlg->roomAction(QStringLiteral("gchat_configure"));
        if (!configure || !KivoraTest::waitUntil([configure] { return configure->isEnabled(); }, 10000))
            return nullptr;
        configure->trigger();
        return dlg->findChild<MUCConfigDlg *>();
    }

    // Finds a child by object name and type and gives null if either differs. The fields of the
    // room's form are named after their form variables, such as muc#roomconfig_whois.
    template<typename T> static T *part(QWidget *dialog, const char *name)
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }

    // The view shows a sorting proxy, so the model is reached through its source. Each step may
    // yield null, and so does the result.
    static MUCAffiliationsModel *affiliations(MUCConfigDlg *config)
    {
        auto *view = part<MUCAffiliationsView>(config, "tv_affiliations");
        auto *proxy = view ? qobject_cast<QSortFilterProxyModel *>(view->model()) : nullptr;
        return proxy ? qobject_cast<MUCAffiliationsModel *>(proxy->sourceModel()) : nullptr;
    }

    // Reads the source model, so the order is that of the model and not the sorted one of the
    // view.
    static QStringList listed(MUCAffiliationsModel *model, MUCItem::Affiliation affiliation)
    {
        QStringList jids;
        const QModelIndex group = model->affiliationListIndex(affiliation);
        for (int row = 0; row < model->rowCount(group); ++row)
            jids += model->index(row, 0, group).data().toString();
        return jids;
    }

    // Answers what reached the component's room since the last call: its card, and
    // success for everything else.
    void answerRoomRequests()
    {
        // Called again and again from inside waits. The counter survives between calls, so each
        // request is answered once.
        const auto &iqs = rooms->iqs();
        for (; answeredIqs < iqs.size(); ++answeredIqs) {
            const KivoraTest::ExternalComponent::Iq &iq = iqs.at(answeredIqs);
            // Results and errors are not answered, but the counter still moves past them.
            if (iq.type != QLatin1String("get") && iq.type != QLatin1String("set"))
                continue;
            // Sender and receiver swap places and the id is repeated, which is how the client
            // matches the answer to its request. The three texts are filled in by one arg call, so
            // a percent sign in an address is not taken for a placeholder.
            const QString head
                = QStringLiteral("<iq type='result' id='%1' from='%2' to='%3'>").arg(iq.id, iq.to, iq.from);
            // Only a request for the card gets one. Publishing is also in vcard-temp but is a set,
            // and gets an empty result; the published text is not stored, so a later request
            // brings Kivora Lounge again.
            const bool card = iq.type == QLatin1String("get") && iq.childNamespace == QLatin1String("vcard-temp");
            rooms->send(
                (head + (card ? QStringLiteral("<vCard xmlns='vcard-temp'><FN>Kivora Lounge</FN></vCard>") : QString())
                    + QStringLiteral("</iq>"))
                    .toUtf8());
        }
    }

private slots:
    void initTestCase()
    {
        // The component is declared before the server starts and connects only after it runs.
        // start() gives back an error text, so an empty string means success.
        fixture.server()->addExternalComponent(QStringLiteral("rooms"), QStringLiteral("rooms-secret"));
        QCOMPARE(fixture.start(), QString());
        rooms = std::make_unique<KivoraTest::ExternalComponent>(
            *fixture.server(), QStringLiteral("rooms"), QStringLiteral("rooms-secret"));
        QString error;
        QVERIFY2(rooms->open(&error), qPrintable(error));
    }

    void init()
    {
        fixture.newContactList();
        roomWindows.clear();
        // newRoomFollowsTheOptions changes both options, so they are set for each case. With the
        // defaults accepted, a room created by joinRoom is unlocked without a dialog.
        KivOptions::instance()->setOption(QStringLiteral("options.muc.accept-defaults"), true);
        KivOptions::instance()->setOption(QStringLiteral("options.muc.auto-configure"), true);
    }

    void cleanup()
    {
        roomWindows.clear();
        fixture.endCase();
    }

    // The owner's form is shown; Apply submits it with the changes, which the room keeps:
    // a new occupant joins a room that now shows real addresses.
    void ownerChangesTheRoomConfiguration()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("cme")));
        QVERIFY(me);
        const QString room = newRoom();
        // Held in a QPointer, as windows and dialogs may be deleted while the event loop runs; the
        // pointer then turns null instead of dangling.
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        // Recording starts after the join, which keeps the form submitted for accepting the
        // defaults out of it.
        record(me);
        QPointer<MUCConfigDlg> config = openConfiguration(dlg);
        QVERIFY(config);
        QVERIFY(config->isVisible());
        auto *tabs = part<QTabWidget>(config, "tabs");
        auto *pages = part<QStackedWidget>(config, "sw_general");
        // The dialog starts on the lists; the owner's form is one tab away.
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(tabs->widget(0)->isEnabled());
        // Cleared before the tab is switched, so the single muc#owner stanza counted below is the
        // request for the form caused by showing this tab.
        outgoing.clear();
        tabs->setCurrentIndex(0);
        QTRY_VERIFY2_WITH_TIMEOUT(pages->currentWidget() == part<QWidget>(config, "pg_general_data"),
            qPrintable(part<QLabel>(config, "lb_general_message")->text() + outgoing.join('\n')), 10000);
        QCOMPARE(sentWith(QStringLiteral("muc#owner")).size(), 1);

        auto *name = part<QLineEdit>(config, "muc#roomconfig_roomname");
        auto *whois = part<QComboBox>(config, "muc#roomconfig_whois");
        QVERIFY(name && whois);
        name->setText(QStringLiteral("Kivora Lounge"));
        // Looks up the option by its form value and not by its label. An unknown value gives -1,
        // which the next check catches.
        whois->setCurrentIndex(whois->findData(QStringLiteral("anyone")));
        QVERIFY(whois->currentIndex() >= 0);
        config->resize(640, 400);
        // Saves a picture of the dialog in the build directory, or in the current one if the
        // variable is not set. The case fails if the file cannot be written.
        QVERIFY(config->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/mucconfigdlg.png")));

        // The room window's entry raises the same dialog.
        dlg->roomAction(QStringLiteral("gchat_configure"))->trigger();
        QCOMPARE(dlg->findChildren<MUCConfigDlg *>().size(), 1);

        outgoing.clear();
        auto *busy = part<QWidget>(config, "busy");
        QTest::mouseClick(part<QPushButton>(config, "pb_apply"), Qt::LeftButton);
        // Read straight after the click without a wait: Apply must send the form at once, and only
        // one.
        const QStringList submits = sentWith(QStringLiteral("type=\"submit\""));
        QCOMPARE(submits.size(), 1);
        QVERIFY(submits.first().contains(QStringLiteral("Kivora Lounge")));
        QVERIFY(submits.first().contains(QStringLiteral("<x xmlns=\"jabber:x:data\" type=\"submit\">")));
        // The dialog is busy until the room has answered. Without waiting for that, the newcomer
        // below could join before the change took effect.
        QVERIFY(busy->property("active").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!busy->property("active").toBool(), 10000);
        // After the answer the form page is still the one shown.
        QCOMPARE(part<QStackedWidget>(config, "sw_general")->currentIndex(), 1);

        // A newcomer is told the room is not anonymous any more.
        Occupant carol = occupant(QStringLiteral("ccarol"));
        const auto joined = enter(carol, room, QStringLiteral("carol"));
        QVERIFY(joined);
        // Status code 100 in the join presence says that full addresses are visible to the
        // occupants, the effect of setting whois to anyone.
        QVERIFY(joined->value("codes").toArray().contains(100));
        // A second manager asks the room for its form again, so the name is checked against what
        // the server stored and not against the dialog's own field.
        MUCManager check(me->client(), XMPP::Jid(room));
        QSignalSpy forms(&check, &MUCManager::getConfiguration_success);
        check.getConfiguration();
        QVERIFY(forms.wait(10000));
        QCOMPARE(forms.last().at(0).value<XMPP::XData>().getField(QStringLiteral("muc#roomconfig_roomname")).value(),
            QStringList { QStringLiteral("Kivora Lounge") });

        config->close();
        // Closing also deletes the dialog, which happens later from the event loop; hence the wait
        // for the pointer to turn null.
        QTRY_VERIFY(!config);
    }

    // A room we just created is unlocked with its defaults, or opens the configuration,
    // or waits, as the options say.
    void newRoomFollowsTheOptions_data()
    {
        QTest::addColumn<bool>("acceptDefaults");
        QTest::addColumn<bool>("autoConfigure");
        QTest::addColumn<bool>("dialog");
        // Both options are on here and no dialog is expected: accepting the defaults takes
        // precedence over opening the configuration.
        QTest::newRow("accept the defaults") << true << true << false;
        QTest::newRow("configure it") << false << true << true;
        QTest::newRow("leave it") << false << false << false;
    }

    void newRoomFollowsTheOptions()
    {
        QFETCH(bool, acceptDefaults);
        QFETCH(bool, autoConfigure);
        QFETCH(bool, dialog);
        // Set before the join, because the window acts on the options when the room turns out to
        // be new.
        KivOptions::instance()->setOption(QStringLiteral("options.muc.accept-defaults"), acceptDefaults);
        KivOptions::instance()->setOption(QStringLiteral("options.muc.auto-configure"), autoConfigure);
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("nme")));
        QVERIFY(me);
        // Unlike in the other cases the recording starts before the join, since the form sent
        // while joining is what gets counted.
        record(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        // One round trip to the room after the join: the window has acted on it by then.
        MUCManager manager(me->client(), XMPP::Jid(room));
        QSignalSpy lists(&manager, &MUCManager::getItemsByAffiliation_success);
        manager.getItemsByAffiliation(MUCItem::Owner);
        QVERIFY(lists.wait(10000));
        QCOMPARE(dlg->findChild<MUCConfigDlg *>() != nullptr, dialog);
        // The "/>" right after the type matches only a form without fields, which is how the
        // defaults are accepted. A filled-in form has children and would not be counted.
        QCOMPARE(sentWith(QStringLiteral("type=\"submit\"/>")).size(), acceptDefaults ? 1 : 0);
        if (dialog)
            QVERIFY(dlg->findChild<MUCConfigDlg *>()->isVisible());
    }

    // Lists are asked for as outcast, member, admin, owner; an added member and a member
    // dragged to Banned each go out as one item that the occupant's presence shows.
    void ownerEditsTheAffiliationLists()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("ame")));
        QVERIFY(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        Occupant bob = occupant(QStringLiteral("abob"));
        QVERIFY(enter(bob, room, QStringLiteral("bob")));
        // Starts before the dialog opens, because opening it on the lists tab is what sends the
        // four queries checked below.
        record(me);
        QPointer<MUCConfigDlg> config = openConfiguration(dlg);
        QVERIFY(config);
        MUCAffiliationsModel *model = affiliations(config);
        QVERIFY(model);
        auto *view = part<MUCAffiliationsView>(config, "tv_affiliations");
        // The view speaks in proxy indexes and the model in its own, so each index found in the
        // model goes through mapFromSource before the view gets it.
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
        QCOMPARE(part<QTabWidget>(config, "tabs")->currentIndex(), 1);
        // The owner list is the last of the four to be asked for, so the wait is for its content.
        QTRY_COMPARE_WITH_TIMEOUT(listed(model, MUCItem::Owner), QStringList { XMPP::Jid(me->jid()).bare() }, 10000);
        QStringList asked;
        for (const QString &xml : sentWith(QStringLiteral("muc#admin"))) {
            // The text searched for is 13 characters long, so the value starts at at + 13 and ends
            // before the next quote: affiliation="owner" gives owner.
            const int at = xml.indexOf(QStringLiteral("affiliation=\""));
            asked += xml.mid(at + 13, xml.indexOf(QLatin1Char('"'), at + 13) - at - 13);
        }
        QVERIFY2(asked == QStringList({ "outcast", "member", "admin", "owner" }), qPrintable(outgoing.join('\n')));
        // No one is a member yet; the empty answer alone has made the group usable, which the Add
        // button below depends on.
        QVERIFY(model->flags(model->affiliationListIndex(MUCItem::Member)) & Qt::ItemIsEnabled);

        // Apply with no edits sends nothing.
        outgoing.clear();
        QTest::mouseClick(part<QPushButton>(config, "pb_apply"), Qt::LeftButton);
        QVERIFY(sentWith(QStringLiteral("muc#admin")).isEmpty());

        // Add bob to Members through the Add button.
        view->setCurrentIndex(proxy->mapFromSource(model->affiliationListIndex(MUCItem::Member)));
        auto *add = part<QPushButton>(config, "pb_add");
        QVERIFY(add->isEnabled());
        {
            // The replies are queued before the click because the dialogs come up and are answered
            // while the click is still being handled; done() is therefore checked directly after
            // it.
            KivoraTest::ModalDriver modals;
            modals.then<QInputDialog>([](QInputDialog *input) {
                input->setTextValue(QStringLiteral("not a jid@@"));
                input->accept();
            });
            // The message box that follows the bad address has to be answered as well. Afterwards
            // the list is still empty: nothing was added.
            modals.thenClick(QMessageBox::Ok);
            QTest::mouseClick(add, Qt::LeftButton);
            QVERIFY(modals.done());
            QVERIFY(modals.saw(QStringLiteral("You have entered an invalid JID.")));
            QVERIFY(listed(model, MUCItem::Member).isEmpty());
        }
        {
            KivoraTest::ModalDriver modals;
            modals.then<QInputDialog>([&bob](QInputDialog *input) {
                input->setTextValue(bob.jid);
                input->accept();
            });
            QTest::mouseClick(add, Qt::LeftButton);
            QVERIFY(modals.done());
        }
        // So far bob is only in the local list; the room learns of him with Apply.
        QCOMPARE(listed(model, MUCItem::Member), QStringList { bob.jid });
        QTest::mouseClick(part<QPushButton>(config, "pb_apply"), Qt::LeftButton);
        QStringList sets = sentWith(QStringLiteral("type=\"set\""));
        // The recording was last cleared before the Apply without edits, so a count of one also
        // shows that neither that click nor the adding itself sent a set.
        QCOMPARE(sets.size(), 1);
        QVERIFY(sets.first().contains(QStringLiteral("affiliation=\"member\"")));
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("affiliation") == "member"; }));
        // The lists come again after the change, with bob a member.
        auto *busy = part<QWidget>(config, "busy");
        // The lists are read only once the dialog is idle, because they are fetched anew after a
        // change and could be incomplete until then.
        QTRY_VERIFY_WITH_TIMEOUT(!busy->property("active").toBool(), 10000);
        QCOMPARE(listed(model, MUCItem::Member), QStringList { bob.jid });
        QVERIFY(!listed(model, MUCItem::Owner).isEmpty());

        // Drag bob from Members to Banned, as the view moves rows.
        const QModelIndex bobRow
            = proxy->mapFromSource(model->index(0, 0, model->affiliationListIndex(MUCItem::Member)));
        // The drag data is taken from the proxy, as a drag in the view would do, so the mapping to
        // the model is tested along with the move.
        std::unique_ptr<QMimeData> drag(proxy->mimeData({ bobRow }));
        QVERIFY(drag->hasFormat(QStringLiteral("application/vnd.text.list")));
        QVERIFY(proxy->dropMimeData(
            drag.get(), Qt::MoveAction, -1, 0, proxy->mapFromSource(model->affiliationListIndex(MUCItem::Outcast))));
        // The drop added an entry to Banned only, so bob's row in Members is unchanged and can
        // still be removed by the index taken before.
        proxy->removeRow(bobRow.row(), bobRow.parent());
        QCOMPARE(listed(model, MUCItem::Outcast), QStringList { bob.jid });
        view->expandAll();
        config->resize(640, 400);
        QVERIFY(config->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/mucaffiliations.png")));

        outgoing.clear();
        QTest::mouseClick(part<QPushButton>(config, "pb_apply"), Qt::LeftButton);
        sets = sentWith(QStringLiteral("type=\"set\""));
        QCOMPARE(sets.size(), 1);
        // A single item: the ban replaces the membership, and no separate removal from Members is
        // sent.
        QCOMPARE(sets.first().count(QStringLiteral("<item ")), 1);
        QVERIFY(sets.first().contains(QStringLiteral("affiliation=\"outcast\"")));
        // Status code 301 in bob's presence means that he was banned from the room.
        QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("codes").toArray().contains(301); }));
        QTRY_COMPARE_WITH_TIMEOUT(listed(model, MUCItem::Outcast), QStringList { bob.jid }, 10000);

        // The room keeps its last owner: the refusal is told and the lists come again.
        QTRY_VERIFY_WITH_TIMEOUT(!busy->property("active").toBool() && !listed(model, MUCItem::Owner).isEmpty(), 10000);
        // The wait above asks for an idle dialog and a filled owner list, because the row selected
        // here must exist when Remove is clicked.
        view->setCurrentIndex(proxy->mapFromSource(model->index(0, 0, model->affiliationListIndex(MUCItem::Owner))));
        QTest::mouseClick(part<QPushButton>(config, "pb_remove"), Qt::LeftButton);
        // The removal is accepted locally; it is the room that refuses it, after Apply.
        QVERIFY(listed(model, MUCItem::Owner).isEmpty());
        KivoraTest::ModalDriver modals;
        modals.thenClick(QMessageBox::Ok);
        QTest::mouseClick(part<QPushButton>(config, "pb_apply"), Qt::LeftButton);
        // The error box appears only when the server's answer arrives, so the driver is polled
        // instead of being checked right after the click. On failure the boxes seen and the
        // stanzas sent are printed.
        QVERIFY2(KivoraTest::waitUntil([&] { return modals.done(); }, 10000),
            qPrintable(modals.texts.join('|') + QLatin1Char('|') + outgoing.join('\n')));
        QCOMPARE(modals.texts.value(0), QStringLiteral("There was an error setting modifying the affiliations."));
        // The refused edit is dropped: the list read again from the room shows the owner who had
        // been removed locally.
        QTRY_COMPARE_WITH_TIMEOUT(listed(model, MUCItem::Owner), QStringList { XMPP::Jid(me->jid()).bare() }, 10000);
    }

    // A participant without affiliation has no entry; once a member, the lists are asked
    // for, the General tab stays disabled, and the lists the room refuses stay greyed.
    void memberSeesListsButNoForm()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("mme")));
        QVERIFY(me);
        Occupant alice = occupant(QStringLiteral("malice"));
        const QString room = newRoom();
        // Alice creates the room, so she is its owner and the user under test joins without any
        // affiliation.
        const auto created = alice.peer->call(
            QStringLiteral("create"), { { "room", room }, { "nick", "Alice" }, { "nonAnonymous", true } }, 15000);
        QVERIFY(created);
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        QAction *configure = dlg->roomAction(QStringLiteral("gchat_configure"));
        QVERIFY(configure);
        QVERIFY(!configure->isEnabled());

        // Opened all the same, the dialog shows four greyed lists and asks for nothing.
        record(me);
        {
            MUCManager manager(me->client(), XMPP::Jid(room));
            // Built directly, since the disabled action would not open it. The dialog is declared
            // after the manager it uses and so is destroyed before it.
            MUCConfigDlg plain(&manager, me, nullptr);
            plain.setRoleAffiliation(MUCItem::Participant, MUCItem::NoAffiliation);
            QCOMPARE(part<QTabWidget>(&plain, "tabs")->currentIndex(), 1);
            MUCAffiliationsModel *model = affiliations(&plain);
            for (int row = 0; row < 4; ++row)
                QCOMPARE(model->flags(model->index(row, 0)), Qt::NoItemFlags);
            QTest::mouseClick(part<QPushButton>(&plain, "pb_apply"), Qt::LeftButton);
            // "muc#" matches the owner and the admin requests alike, so neither opening the dialog
            // nor Apply has asked the room for anything.
            QVERIFY(sentWith(QStringLiteral("muc#")).isEmpty());
        }

        // Asked for the form of a room it does not own, it shows the room's refusal as text.
        {
            MUCManager manager(me->client(), XMPP::Jid(room));
            MUCConfigDlg pretend(&manager, me, nullptr);
            // The dialog goes by the affiliation it is told, here a wrong one, and therefore asks
            // for the form. The room goes by its own records and refuses.
            pretend.setRoleAffiliation(MUCItem::Moderator, MUCItem::Owner);
            part<QTabWidget>(&pretend, "tabs")->setCurrentIndex(0);
            auto *message = part<QLabel>(&pretend, "lb_general_message");
            QTRY_VERIFY_WITH_TIMEOUT(
                message->text().startsWith(QStringLiteral("There was an error retrieving the room configuration")),
                10000);
            // Part of the message comes from the room; as plain text, any markup in it is
            // displayed literally instead of being interpreted.
            QCOMPARE(message->textFormat(), Qt::PlainText);
        }

        // An affiliation belongs to the bare address, so the resource is cut off before it is
        // granted.
        QVERIFY(alice.peer->call(QStringLiteral("item"),
            { { "room", room }, { "jid", XMPP::Jid(me->jid()).bare() }, { "affiliation", "member" } }, 15000));
        record(me);
        // The action was disabled a moment ago; openConfiguration waits until news of the
        // membership has enabled it.
        QPointer<MUCConfigDlg> config = openConfiguration(dlg);
        QVERIFY(config);
        auto *tabs = part<QTabWidget>(config, "tabs");
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(!tabs->widget(0)->isEnabled());
        QCOMPARE(
            part<QLabel>(config, "lb_general_message")->text(), QStringLiteral("You are not an owner of this room"));
        MUCAffiliationsModel *model = affiliations(config);
        // Every list gets its answer: a list or a refusal that leaves it greyed.
        QTRY_VERIFY_WITH_TIMEOUT(!part<QWidget>(config, "busy")->property("active").toBool()
                && sentWith(QStringLiteral("muc#admin")).size() == 4,
            10000);
        // Idle alone could also be true before anything was sent, so the wait above counts the
        // four list requests too. A member must not cause a request for the owner's form.
        QVERIFY(sentWith(QStringLiteral("muc#owner")).isEmpty());
        // Prosody keeps its lists from members: all four stay greyed and empty.
        for (MUCItem::Affiliation list : { MUCItem::Owner, MUCItem::Admin, MUCItem::Member, MUCItem::Outcast }) {
            QCOMPARE(model->flags(model->affiliationListIndex(list)), Qt::NoItemFlags);
            QVERIFY(listed(model, list).isEmpty());
        }

        // Made an owner while it is open, the dialog offers the form and shows the lists.
        QVERIFY(alice.peer->call(QStringLiteral("item"),
            { { "room", room }, { "jid", XMPP::Jid(me->jid()).bare() }, { "affiliation", "owner" } }, 15000));
        // The open dialog follows the change of affiliation without being opened again.
        QTRY_VERIFY_WITH_TIMEOUT(tabs->widget(0)->isEnabled(), 10000);
        // Two owners: Alice, who created the room, and the user she has just promoted.
        QTRY_COMPARE_WITH_TIMEOUT(listed(model, MUCItem::Owner).size(), 2, 10000);
        QVERIFY(listed(model, MUCItem::Owner).contains(XMPP::Jid(me->jid()).bare()));
        // Becoming an owner reloads the lists but not the form, which is requested only when its
        // tab is shown next.
        QVERIFY(sentWith(QStringLiteral("muc#owner")).isEmpty());
        tabs->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(part<QStackedWidget>(config, "sw_general")->currentIndex() == 1, 10000);
    }

    // The Profile tab shows the room's card and publishes the edit; a second visit
    // refreshes the same form.
    void profileTabPublishesTheRoomCard()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("pme")));
        QVERIFY(me);
        // Nobody joins this room. It is just an address in the component's domain, for which
        // answerRoomRequests replies.
        const QString room = QStringLiteral("lounge@") + rooms->domain();
        MUCManager manager(me->client(), XMPP::Jid(room));
        QPointer<MUCConfigDlg> config = new MUCConfigDlg(&manager, me, nullptr);
        config->show();
        // Requests that reached the component before this point are skipped; answering starts with
        // those that the Profile tab causes.
        answeredIqs = rooms->iqs().size();
        auto *tabs = part<QTabWidget>(config, "tabs");
        tabs->setCurrentIndex(2);
        auto *info = config->findChild<InfoWidget *>();
        QVERIFY(info);
        auto *name = info->findChild<QLineEdit *>(QStringLiteral("le_fullname"));
        QVERIFY(name);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Nothing else answers for the component, so each poll has to do it; a plain wait
                // for the card would run into the timeout.
                answerRoomRequests();
                return !info->isBusy() && name->text() == QLatin1String("Kivora Lounge");
            },
            10000));

        // With the old text selected, the typed keys replace it. Typing also makes the line edit
        // report a user's edit, which setText would not do.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Kivora Lounge and Garden"));
        // Remembers where the requests stood before Apply, so the search below cannot find an
        // earlier one.
        const int before = rooms->iqs().size();
        KivoraTest::ModalDriver modals;
        modals.thenClick(QMessageBox::Ok);
        QTest::mouseClick(part<QPushButton>(config, "pb_apply"), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The confirmation appears only after the component has accepted the card, so the
                // requests are answered while waiting for the box.
                answerRoomRequests();
                return modals.done();
            },
            10000));
        QVERIFY(modals.saw(QStringLiteral("Your conference information has been published.")));
        bool published = false;
        for (int i = before; i < rooms->iqs().size(); ++i) {
            const auto &iq = rooms->iqs().at(i);
            // The card must be addressed to the room. A set to any other address, such as the
            // user's own, would not count as publishing the room's card.
            published = published
                || (iq.type == QLatin1String("set") && iq.childNamespace == QLatin1String("vcard-temp")
                    && iq.to == room);
        }
        QVERIFY(published);

        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(2);
        // Coming back to the tab uses the existing widget again, so info and name stay valid.
        QCOMPARE(config->findChildren<InfoWidget *>().size(), 1);
        (void)KivoraTest::waitUntil(
            [&] {
                // The second visit may ask for the card again, which has to be answered before the
                // widget is idle. The result of the wait is discarded because the next check
                // states the same condition.
                answerRoomRequests();
                return !info->isBusy();
            },
            10000);
        QVERIFY(!info->isBusy());
        config->close();
        QTRY_VERIFY(!config);
    }

    // Destroying asks first; No sends nothing, Yes an empty destroy element that the
    // occupant sees.
    void destroyAsksAndTheOccupantSeesIt()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("dme")));
        QVERIFY(me);
        const QString room = newRoom();
        QPointer<GCMainDlg> dlg = joinRoom(me, room, QStringLiteral("Kiv"));
        QVERIFY(dlg);
        Occupant bob = occupant(QStringLiteral("dbob"));
        // Bob must be in the room before it is destroyed, since his presence is the proof that the
        // server carried it out.
        QVERIFY(enter(bob, room, QStringLiteral("bob")));
        QPointer<MUCConfigDlg> config = openConfiguration(dlg);
        QVERIFY(config);
        part<QTabWidget>(config, "tabs")->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(part<QStackedWidget>(config, "sw_general")->currentIndex() == 1, 10000);
        // Restarted once the form has loaded, so that its muc#owner request is not counted
        // together with the destroy request below.
        record(me);
        auto *destroy = part<QPushButton>(config, "pb_destroy");
        {
            KivoraTest::ModalDriver modals;
            modals.thenClick(QMessageBox::No);
            QTest::mouseClick(destroy, Qt::LeftButton);
            QVERIFY(modals.done());
            QCOMPARE(
                modals.texts.value(0), QStringLiteral("Are you absolutely certain you want to destroy this room?"));
            // Nothing may leave the client after No; the recording is checked as soon as the click
            // has returned.
            QVERIFY(sentWith(QStringLiteral("destroy")).isEmpty());
        }
        {
            KivoraTest::ModalDriver modals;
            modals.answerBoxes = true;
            modals.thenClick(QMessageBox::Yes);
            QTest::mouseClick(destroy, Qt::LeftButton);
            QVERIFY(modals.done());
            QVERIFY(waitForPresence(bob, [](const QJsonObject &p) { return p.value("destroyed").toBool(); }));
        }
        const QStringList destroys = sentWith(QStringLiteral("muc#owner"));
        // The recording was not cleared between the two rounds, so this one stanza is all that
        // both answers together sent in the owner namespace.
        QCOMPARE(destroys.size(), 1);
        // The element is empty: it names neither a reason nor another room to go to.
        QVERIFY(destroys.first().contains(QStringLiteral("<destroy/>")));
    }
};

KIVORA_TEST(MUCConfigDlgServerTest)
#include "tst_mucconfigdlg_server.moc"
