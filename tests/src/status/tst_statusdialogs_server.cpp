#include "testregistry.h"
#include "testwait.h"

#include "activitydlg.h"
#include "contactlistitem.h"
#include "geolocationdlg.h"
#include "iconaction.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "mooddlg.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "rosteractions.h"
#include "rosteravatarframe.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "statuscombobox.h"
#include "statusmenu.h"
#include "statussetdlg.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtXml/QDomDocument>

#include <memory>

namespace KivoraStatusTest {

// The contact's side: slixmpp with its mood, activity and location plug-ins, interested
// in all three (its caps say so), reporting every presence it gets and every item it is
// notified of, with what its own plug-ins read from the payload.
const char peerScript[] = R"(
for plugin in ("xep_0030", "xep_0060", "xep_0115", "xep_0163", "xep_0080", "xep_0107", "xep_0108"):
    xmpp.register_plugin(plugin)
EVENT = "{http://jabber.org/protocol/pubsub#event}"

@peer.on_start
async def announce_interest():
    await xmpp["xep_0115"].update_caps(broadcast=True)

def presence(p):
    if p["from"].bare == xmpp.boundjid.bare:
        return
    peer.emit("presence", {"from": str(p["from"]), "type": p.xml.get("type", "available"),
                           "show": p["show"], "status": p["status"], "priority": int(p["priority"] or 0)})
xmpp.add_event_handler("presence", presence)

def decode(node, xml):
    if node == "http://jabber.org/protocol/mood":
        from slixmpp.plugins.xep_0107 import UserMood
        mood = UserMood(xml=xml)
        return {"value": mood["value"] or "", "text": mood["text"] or ""}
    if node == "http://jabber.org/protocol/activity":
        from slixmpp.plugins.xep_0108 import UserActivity
        activity = UserActivity(xml=xml)
        general, specific = activity["value"]
        return {"general": general or "", "specific": specific or "", "text": activity["text"] or ""}
    if node == "http://jabber.org/protocol/geoloc":
        from slixmpp.plugins.xep_0080 import Geoloc
        place = Geoloc(xml=xml)
        return {"lat": str(place["lat"]), "lon": str(place["lon"]), "street": place["street"] or ""}
    return {}

def message(msg):
    event = msg.xml.find(EVENT + "event")
    items = event.find(EVENT + "items") if event is not None else None
    if items is None:
        return
    node = items.get("node")
    for item in items.findall(EVENT + "item"):
        payload = list(item)
        peer.emit("notified", {"from": str(msg["from"]), "node": node, "id": item.get("id"),
                               "payload": ET.tostring(payload[0], encoding="unicode") if payload else "",
                               "decoded": decode(node, payload[0]) if payload else {}})

xmpp.register_handler(slixmpp.xmlstream.handler.Callback("pubsub events",
    slixmpp.xmlstream.matcher.MatchXPath("{jabber:client}message/" + EVENT + "event"), message))
)";

// One line per element: namespace, name, attributes sorted, text, children in order.
QString canonical(const QDomElement &e)
{
    QStringList attributes;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        if (!a.name().startsWith(QLatin1String("xmlns")))
            attributes.append(QStringLiteral("%1=\"%2\"").arg(a.name(), a.value()));
    }
    attributes.sort();
    QString out = QStringLiteral("<{%1}%2%3>")
                      .arg(e.namespaceURI(), e.localName(),
                          attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes.join(QLatin1Char(' ')));
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            out += canonical(n.toElement());
        else if (n.isText())
            out += n.nodeValue();
    }
    return out + QStringLiteral("</>");
}

QString canonical(const QString &xml)
{
    QDomDocument doc;
    if (!doc.setContent(xml, true))
        return QStringLiteral("(unreadable: %1)").arg(xml);
    return canonical(doc.documentElement());
}

// Takes the peer's notifications until one of the node comes; nothing when none does.
std::optional<QJsonObject> notifiedOn(KivoraTest::ScriptedPeer &peer, const QString &node, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const std::optional<QJsonObject> event
            = peer.waitForEvent(QStringLiteral("notified"), int(timeoutMs - clock.elapsed()));
        if (!event)
            return std::nullopt;
        if (event->value(QStringLiteral("node")).toString() == node)
            return event;
    }
    return std::nullopt;
}

// The peer's notices that came so far, of that node.
int pendingNotices(const KivoraTest::ScriptedPeer &peer, const QString &node)
{
    int count = 0;
    for (const KivoraTest::ScriptedPeer::Event &event : peer.pendingEvents()) {
        if (event.name == QLatin1String("notified") && event.data.value(QStringLiteral("node")).toString() == node)
            ++count;
    }
    return count;
}

// A peer that grants our request, asks back and is granted: both see each other.
std::unique_ptr<KivoraTest::ScriptedPeer> subscribedPeer(
    KivoraTest::ServerFixture &fixture, KivAccount *account, const QString &prefix)
{
    return KivoraTest::subscribedScriptedPeer(
        fixture, account, prefix, QStringLiteral("peer"), QString::fromLatin1(peerScript));
}

} // namespace KivoraStatusTest

using namespace KivoraStatusTest;

// What the mood, activity and location dialogs publish reaches a subscribed slixmpp
// contact on a private prosody, as the item "current" and read by its own plug-ins; the
// request names no access model, so the server's default (presence subscribers) holds.
class PersonalEventsOutServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivAccount *account = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> peer;

    // The last publish request the account sent for the node.
    QString lastPublish(const QString &node) const
    {
        const QStringList sent = KivoraTest::ringTexts(account, false);
        for (auto it = sent.crbegin(); it != sent.crend(); ++it) {
            if (it->contains(QLatin1String("<publish")) && it->contains(node))
                return *it;
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        fixture.newContactList();
        account = fixture.loggedIn(fixture.freshUser(QStringLiteral("me")));
        QVERIFY(account);
        peer = subscribedPeer(fixture, account, QStringLiteral("pal"));
        QVERIFY(peer);
    }

    void cleanupTestCase()
    {
        peer.reset();
        fixture.endCase();
    }

    void dialogsPublishToTheContact_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QJsonObject>("decoded");

        const QString mood = QStringLiteral("http://jabber.org/protocol/mood");
        const QString activity = QStringLiteral("http://jabber.org/protocol/activity");
        const QString geoloc = QStringLiteral("http://jabber.org/protocol/geoloc");
        QTest::newRow("mood") << "mood" << QStringList({ "Happy", "sunny & <warm>" })
                              << QStringLiteral("<{%1}mood><{%1}happy></><{%1}text>sunny & <warm></></>").arg(mood)
                              << QJsonObject({ { "value", "happy" }, { "text", "sunny & <warm>" } });
        QTest::newRow("mood without text")
            << "mood" << QStringList({ "In Love", "" }) << QStringLiteral("<{%1}mood><{%1}in_love></></>").arg(mood)
            << QJsonObject({ { "value", "in_love" }, { "text", "" } });
        QTest::newRow("mood unset") << "mood" << QStringList({ "<unset>", "not sent" })
                                    << QStringLiteral("<{%1}mood></>").arg(mood)
                                    << QJsonObject({ { "value", "" }, { "text", "" } });
        QTest::newRow("activity")
            << "activity" << QStringList({ "Eating", "Having Lunch", "pasta" })
            << QStringLiteral("<{%1}activity><{%1}eating><{%1}having_lunch></></><{%1}text>pasta</></>").arg(activity)
            << QJsonObject({ { "general", "eating" }, { "specific", "having_lunch" }, { "text", "pasta" } });
        QTest::newRow("activity, other")
            << "activity" << QStringList({ "Relaxing", "Other", "" })
            << QStringLiteral("<{%1}activity><{%1}relaxing><{%1}other></></></>").arg(activity)
            << QJsonObject({ { "general", "relaxing" }, { "specific", "other" }, { "text", "" } });
        QTest::newRow("activity unset") << "activity" << QStringList({ "<unset>", "", "not sent" })
                                        << QStringLiteral("<{%1}activity></>").arg(activity)
                                        << QJsonObject({ { "general", "" }, { "specific", "" }, { "text", "" } });
        // Numbers go before the texts; a latitude that is no number goes as 0.
        QTest::newRow("location")
            << "geoloc" << QStringList({ "le_street=Kivora Street", "le_latitude=48.85661234", "le_longitude=x" })
            << QStringLiteral("<{%1}geoloc><{%1}lat>48.85661234</><{%1}lon>0</><{%1}street>Kivora Street</></>")
                   .arg(geoloc)
            << QJsonObject({ { "lat", "48.85661234" }, { "lon", "0.0" }, { "street", "Kivora Street" } });
        QTest::newRow("location, empty form")
            << "geoloc" << QStringList() << QStringLiteral("<{%1}geoloc></>").arg(geoloc)
            << QJsonObject({ { "lat", "None" }, { "lon", "None" }, { "street", "" } });
    }

    void dialogsPublishToTheContact()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, input);
        QFETCH(QString, payload);
        QFETCH(QJsonObject, decoded);
        const QString node = QStringLiteral("http://jabber.org/protocol/") + kind;

        QPointer<QDialog> dialog;
        if (kind == QLatin1String("mood")) {
            auto *mood = new MoodDlg({ account });
            auto *type = mood->findChild<QComboBox *>(QStringLiteral("cb_type"));
            type->setCurrentIndex(type->findText(input.at(0)));
            QCOMPARE(type->currentText(), input.at(0));
            mood->findChild<QLineEdit *>(QStringLiteral("le_text"))->setText(input.at(1));
            dialog = mood;
        } else if (kind == QLatin1String("activity")) {
            auto *activity = new ActivityDlg({ account });
            auto *general = activity->findChild<QComboBox *>(QStringLiteral("cb_general_type"));
            general->setCurrentIndex(general->findText(input.at(0)));
            auto *specific = activity->findChild<QComboBox *>(QStringLiteral("cb_specific_type"));
            if (!input.at(1).isEmpty())
                specific->setCurrentIndex(specific->findText(input.at(1)));
            activity->findChild<QLineEdit *>(QStringLiteral("le_description"))->setText(input.at(2));
            dialog = activity;
        } else {
            auto *place = new GeoLocationDlg({ account });
            // What the account knew before goes first.
            QTest::mouseClick(place->findChild<QPushButton *>(QStringLiteral("pb_reset")), Qt::LeftButton);
            for (const QString &field : input) {
                auto *edit = place->findChild<QLineEdit *>(field.section(QLatin1Char('='), 0, 0));
                QVERIFY2(edit, qPrintable(field));
                QTest::keyClicks(edit, field.section(QLatin1Char('='), 1));
            }
            dialog = place;
        }
        dialog->show();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_ok")), Qt::LeftButton);

        const std::optional<QJsonObject> notice = notifiedOn(*peer, node);
        QVERIFY(notice);
        QCOMPARE(notice->value(QStringLiteral("id")).toString(), QStringLiteral("current"));
        QCOMPARE(notice->value(QStringLiteral("from")).toString(), account->jid().bare());
        QCOMPARE(canonical(notice->value(QStringLiteral("payload")).toString()), payload);
        QCOMPARE(notice->value(QStringLiteral("decoded")).toObject(), decoded);
        const QString request = lastPublish(node);
        QVERIFY(!request.isEmpty());
        QVERIFY2(
            !request.contains(QLatin1String("publish-options")) && !request.contains(QLatin1String("access_model")),
            qPrintable(request));
        QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }));
    }

    // Cancel, the window's close button and Reset publish nothing; a location goes out
    // only on OK.
    void closingWithoutOkPublishesNothing()
    {
        const QString geoloc = QStringLiteral("http://jabber.org/protocol/geoloc");
        const QString mood = QStringLiteral("http://jabber.org/protocol/mood");
        const int before = pendingNotices(*peer, geoloc) + pendingNotices(*peer, mood);
        const int requests = KivoraTest::ringTexts(account, false).size();

        QPointer<GeoLocationDlg> place = new GeoLocationDlg({ account });
        place->show();
        QTest::keyClicks(place->findChild<QLineEdit *>(QStringLiteral("le_locality")), QStringLiteral("Kivora Town"));
        QTest::mouseClick(place->findChild<QPushButton *>(QStringLiteral("pb_reset")), Qt::LeftButton);
        QTest::keyClicks(place->findChild<QLineEdit *>(QStringLiteral("le_room")), QStringLiteral("12"));
        QTest::mouseClick(place->findChild<QPushButton *>(QStringLiteral("pb_cancel")), Qt::LeftButton);
        QPointer<MoodDlg> feeling = new MoodDlg({ account });
        feeling->show();
        auto *type = feeling->findChild<QComboBox *>(QStringLiteral("cb_type"));
        type->setCurrentIndex(type->findText(QStringLiteral("Sad")));
        feeling->close();
        QVERIFY(QTest::qWaitFor([&] { return place.isNull() && feeling.isNull(); }));
        KivoraTest::expectNothingFor(300);
        QCOMPARE(pendingNotices(*peer, geoloc) + pendingNotices(*peer, mood), before);
        for (const QString &sent : KivoraTest::ringTexts(account, false).mid(requests))
            QVERIFY2(!sent.contains(QLatin1String("<publish")), qPrintable(sent));
    }

    void nonFiniteNumbersAreNeverPublished_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("infinite latitude") << "le_latitude"
                                           << "inf";
        QTest::newRow("no number as longitude") << "le_longitude"
                                                << "nan";
        QTest::newRow("negative infinite altitude") << "le_altitude"
                                                    << "-inf";
        QTest::newRow("too large a bearing") << "le_bearing"
                                             << "1e999";
    }

    // Such a value is refused with the field selected; once corrected, OK publishes.
    void nonFiniteNumbersAreNeverPublished()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        const QString geoloc = QStringLiteral("http://jabber.org/protocol/geoloc");
        const int requests = KivoraTest::ringTexts(account, false).size();

        QPointer<GeoLocationDlg> place = new GeoLocationDlg({ account });
        place->show();
        QVERIFY(QTest::qWaitForWindowExposed(place));
        QTest::mouseClick(place->findChild<QPushButton *>(QStringLiteral("pb_reset")), Qt::LeftButton);
        QTest::keyClicks(place->findChild<QLineEdit *>(QStringLiteral("le_locality")), QStringLiteral("Kivora Town"));
        auto *edit = place->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        QTest::keyClicks(edit, typed);
        QTest::mouseClick(place->findChild<QPushButton *>(QStringLiteral("pb_ok")), Qt::LeftButton);

        QMessageBox *box = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&] { return (box = place->findChild<QMessageBox *>(QStringLiteral("numberRefusedBox"))) != nullptr; }));
        QVERIFY(box->isVisible());
        QVERIFY2(box->text().contains(typed), qPrintable(box->text()));
        place->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/geolocation-refused.png"));
        box->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/geolocation-refused-box.png"));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(place);
        QVERIFY(place->isVisible());
        QCOMPARE(edit->selectedText(), typed);
        for (const QString &sent : KivoraTest::ringTexts(account, false).mid(requests))
            QVERIFY2(!sent.contains(QLatin1String("<publish")), qPrintable(sent));

        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("12.5"));
        QTest::mouseClick(place->findChild<QPushButton *>(QStringLiteral("pb_ok")), Qt::LeftButton);
        const std::optional<QJsonObject> notice = notifiedOn(*peer, geoloc);
        QVERIFY(notice);
        QVERIFY2(notice->value(QStringLiteral("payload")).toString().contains(QStringLiteral(">12.5<")),
            qPrintable(notice->value(QStringLiteral("payload")).toString()));
        QVERIFY(QTest::qWaitFor([&] { return place.isNull(); }));
    }
};

namespace KivoraStatusTest {

template<typename Window> Window *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

template<typename Window> Window *waitForWindow()
{
    Window *window = nullptr;
    const bool shown = KivoraTest::waitUntil([&] { return (window = shownWindow<Window>()) != nullptr; }, 5000);
    return shown ? window : nullptr;
}

// The entry of that text, in the menu or its submenus.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    for (QAction *action : menu->actions()) {
        if (QAction *inner = action->menu() ? entry(action->menu(), text) : nullptr)
            return inner;
    }
    return nullptr;
}

int eventCount(const KivoraTest::ScriptedPeer &peer, const QString &name)
{
    int count = 0;
    for (const KivoraTest::ScriptedPeer::Event &event : peer.pendingEvents())
        count += event.name == name;
    return count;
}

// Takes the peer's presences until one with that show and status comes.
std::optional<QJsonObject> presenceWith(KivoraTest::ScriptedPeer &peer, const QString &show, const QString &status)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        const std::optional<QJsonObject> event
            = peer.waitForEvent(QStringLiteral("presence"), int(10000 - clock.elapsed()));
        if (!event)
            return std::nullopt;
        if (event->value(QStringLiteral("show")).toString() == show
            && event->value(QStringLiteral("status")).toString() == status)
            return event;
    }
    return std::nullopt;
}

// Fills a status dialog: the type, the message and the priority field.
void fillStatusDialog(StatusSetDlg *dialog, XMPP::Status::Type type, const QString &message, const QString &priority)
{
    fillStatusCombo(dialog->findChild<QComboBox *>(QStringLiteral("cb_status")), type);
    auto *text = dialog->findChild<QTextEdit *>(QStringLiteral("te_message"));
    text->clear();
    QTest::keyClicks(text, message);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("le_priority"));
    field->clear();
    QTest::keyClicks(field, priority);
}

} // namespace KivoraStatusTest

// Every status, mood, activity and location entry of a running program, driven as the
// user does on a private prosody: the main window's status button and menus, its
// toolbar actions and avatar frame, and the account, contact and group menus of its
// contact list. Two slixmpp contacts, subscribed both ways, tell what went out.
class StatusEntriesServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivCon *controller = nullptr;
    KivAccount *account = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    std::unique_ptr<KivoraTest::ScriptedPeer> mate;

    MainWin *window() const { return controller->mainWin(); }
    IconAction *action(const QString &name) const { return window()->actionList()->actionsForType(3).action(name); }
    static XMPP::Jid bareOf(const KivoraTest::ScriptedPeer &peer) { return XMPP::Jid(XMPP::Jid(peer.jid()).bare()); }

    // The context menu the contact list shows for the first row the predicate picks.
    QMenu *rowMenu(const std::function<bool(ContactListItem *)> &picks)
    {
        auto *roster = qobject_cast<KivRosterWidget *>(window()->rosterWidget());
        if (!roster)
            return nullptr;
        KivContactListView *view = roster->contactListView();
        QModelIndex found;
        const bool seen = KivoraTest::waitUntil([&] {
            std::function<QModelIndex(const QModelIndex &)> search = [&](const QModelIndex &parent) -> QModelIndex {
                for (int row = 0; row < view->model()->rowCount(parent); ++row) {
                    const QModelIndex index = view->model()->index(row, 0, parent);
                    if (ContactListItem *item = view->itemFor(index); item && picks(item))
                        return index;
                    if (const QModelIndex inner = search(index); inner.isValid())
                        return inner;
                }
                return QModelIndex();
            };
            found = search(QModelIndex());
            return found.isValid();
        });
        if (!seen)
            return nullptr;
        view->clearSelection();
        view->setCurrentIndex(found);
        return view->contextMenu();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("statusentries"));
        QVERIFY(controller);
        account = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("me"));
        QVERIFY(account);
        pal = subscribedPeer(fixture, account, QStringLiteral("pal"));
        QVERIFY(pal);
        mate = subscribedPeer(fixture, account, QStringLiteral("mate"));
        QVERIFY(mate);
        window()->show();
    }

    void cleanupTestCase()
    {
        pal.reset();
        mate.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    // "Choose..." of the status button's menu opens the all-accounts dialog through the
    // controller; what it sets reaches the contacts, and so does a plain entry.
    void statusButtonChoosesThroughTheDialog()
    {
        auto *button = qobject_cast<IconAction *>(action(QStringLiteral("button_status")));
        QVERIFY(button);
        QMenu *menu = button->menu();
        QVERIFY(menu);
        QCOMPARE(menu, window()->statusMenu());
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        menu->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/statusmenu.png"));
        menu->hide();

        QAction *choose = entry(menu, QStringLiteral("Choose..."));
        QVERIFY(choose);
        choose->trigger();
        StatusSetDlg *dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QVERIFY(dialog->windowTitle().endsWith(QStringLiteral("Set Status: All accounts")));
        fillStatusDialog(dialog, XMPP::Status::Away, QStringLiteral("at lunch"), QStringLiteral("5"));
        dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/statussetdlg.png"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_set")), Qt::LeftButton);
        const auto away = presenceWith(*pal, QStringLiteral("away"), QStringLiteral("at lunch"));
        QVERIFY(away);
        QCOMPARE(away->value(QStringLiteral("priority")).toInt(), 5);
        QVERIFY(presenceWith(*mate, QStringLiteral("away"), QStringLiteral("at lunch")));
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.status.last-priority")).toString(),
            QStringLiteral("5"));

        entry(menu, QStringLiteral("Online"))->trigger();
        QVERIFY(presenceWith(*pal, QString(), QString()));
        QVERIFY(KivoraTest::waitUntil([&] { return account->status().type() == XMPP::Status::Online; }));
    }

    // A status whose options ask for a message, a right click and a preset's right click
    // open the dialog; the toolbar's "Choose..." too, and Cancel sets nothing.
    void entriesThatAskOpenTheDialog()
    {
        QMenu *menu = window()->statusMenu();
        entry(menu, QStringLiteral("Not Available"))->trigger();
        StatusSetDlg *dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QCOMPARE(currentStatusType(dialog->findChild<QComboBox *>(QStringLiteral("cb_status"))), XMPP::Status::XA);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_cancel")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([] { return !shownWindow<StatusSetDlg>(); }));

        emit window()->statusPresetDialogForced(QStringLiteral("Eating"));
        dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QTextEdit *>(QStringLiteral("te_message"))->toPlainText(),
            QStringLiteral("Out eating.  Mmmm.. food."));
        dialog->close();
        QVERIFY(KivoraTest::waitUntil([] { return !shownWindow<StatusSetDlg>(); }));

        const int before = eventCount(*pal, QStringLiteral("presence"));
        action(QStringLiteral("choose_status"))->trigger();
        dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(KivoraTest::waitUntil([] { return !shownWindow<StatusSetDlg>(); }));
        KivoraTest::expectNothingFor(200);
        QCOMPARE(eventCount(*pal, QStringLiteral("presence")), before);
        QCOMPARE(account->status().type(), XMPP::Status::Online);
    }

    // The toolbar's actions and the avatar frame's mood button open the dialogs for every
    // account that takes part; a second trigger brings the open one forward.
    void toolbarActionsPublishMoodActivityAndLocation()
    {
        action(QStringLiteral("set_mood"))->trigger();
        auto *mood = waitForWindow<MoodDlg>();
        QVERIFY(mood);
        action(QStringLiteral("set_mood"))->trigger();
        QCOMPARE(waitForWindow<MoodDlg>(), mood);
        auto *type = mood->findChild<QComboBox *>(QStringLiteral("cb_type"));
        type->setCurrentIndex(type->findText(QStringLiteral("Happy")));
        QTest::keyClicks(mood->findChild<QLineEdit *>(QStringLiteral("le_text")), QStringLiteral("sunny"));
        mood->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/mooddlg.png"));
        QTest::mouseClick(mood->findChild<QPushButton *>(QStringLiteral("pb_ok")), Qt::LeftButton);
        auto notice = notifiedOn(*pal, QStringLiteral("http://jabber.org/protocol/mood"));
        QVERIFY(notice);
        QCOMPARE(notice->value(QStringLiteral("decoded")).toObject(),
            QJsonObject({ { "value", "happy" }, { "text", "sunny" } }));

        // The frame's button, once the account shows its mood: the dialog opens on it.
        QVERIFY(KivoraTest::waitUntil([&] { return account->mood().type() == 35; }));
        auto *moodButton = window()->avatarFrame()->findChild<QToolButton *>(QStringLiteral("tb_mood"));
        QVERIFY(moodButton && moodButton->isEnabled());
        QVERIFY(KivoraTest::waitUntil([] { return !shownWindow<MoodDlg>(); }));
        QTest::mousePress(moodButton, Qt::LeftButton);
        QTest::mouseRelease(moodButton, Qt::LeftButton);
        mood = waitForWindow<MoodDlg>();
        QVERIFY(mood);
        QCOMPARE(mood->findChild<QComboBox *>(QStringLiteral("cb_type"))->currentText(), QStringLiteral("Happy"));
        QCOMPARE(mood->findChild<QLineEdit *>(QStringLiteral("le_text"))->text(), QStringLiteral("sunny"));
        QTest::mouseClick(mood->findChild<QPushButton *>(QStringLiteral("pb_cancel")), Qt::LeftButton);

        action(QStringLiteral("set_activity"))->trigger();
        auto *activity = waitForWindow<ActivityDlg>();
        QVERIFY(activity);
        auto *general = activity->findChild<QComboBox *>(QStringLiteral("cb_general_type"));
        general->setCurrentIndex(general->findText(QStringLiteral("Eating")));
        auto *specific = activity->findChild<QComboBox *>(QStringLiteral("cb_specific_type"));
        specific->setCurrentIndex(specific->findText(QStringLiteral("Having Lunch")));
        QTest::keyClicks(activity->findChild<QLineEdit *>(QStringLiteral("le_description")), QStringLiteral("pasta"));
        activity->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/activitydlg.png"));
        QTest::mouseClick(activity->findChild<QPushButton *>(QStringLiteral("pb_ok")), Qt::LeftButton);
        notice = notifiedOn(*pal, QStringLiteral("http://jabber.org/protocol/activity"));
        QVERIFY(notice);
        QCOMPARE(notice->value(QStringLiteral("decoded")).toObject(),
            QJsonObject({ { "general", "eating" }, { "specific", "having_lunch" }, { "text", "pasta" } }));

        action(QStringLiteral("set_geoloc"))->trigger();
        auto *place = waitForWindow<GeoLocationDlg>();
        QVERIFY(place);
        QTest::keyClicks(place->findChild<QLineEdit *>(QStringLiteral("le_latitude")), QStringLiteral("48.8566"));
        QTest::keyClicks(place->findChild<QLineEdit *>(QStringLiteral("le_longitude")), QStringLiteral("2.3522"));
        QTest::keyClicks(place->findChild<QLineEdit *>(QStringLiteral("le_street")), QStringLiteral("Kivora Street"));
        place->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/geolocdlg.png"));
        QTest::mouseClick(place->findChild<QPushButton *>(QStringLiteral("pb_ok")), Qt::LeftButton);
        notice = notifiedOn(*mate, QStringLiteral("http://jabber.org/protocol/geoloc"));
        QVERIFY(notice);
        QCOMPARE(notice->value(QStringLiteral("decoded")).toObject(),
            QJsonObject({ { "lat", "48.8566" }, { "lon", "2.3522" }, { "street", "Kivora Street" } }));
    }

    // The account's menu: its status submenu sets the account's status, its "Choose..."
    // opens the account's dialog, and "Mood", "Activity" and "GeoLocation" open the
    // dialogs for this account alone.
    void accountMenuReachesTheAccount()
    {
        QMenu *menu
            = rowMenu([this](ContactListItem *item) { return item->isAccount() && item->account() == account; });
        QVERIFY(menu);
        emit menu->aboutToShow();
        QAction *statusEntry = entry(menu, QStringLiteral("&Status"));
        QVERIFY(statusEntry && statusEntry->menu());
        QMenu *status = statusEntry->menu();
        QVERIFY(entry(status, QStringLiteral("Online"))->isChecked());
        entry(status, QStringLiteral("Do not Disturb"))->trigger();
        QVERIFY(presenceWith(*pal, QStringLiteral("dnd"), QString()));

        entry(status, QStringLiteral("Choose..."))->trigger();
        StatusSetDlg *dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QVERIFY(dialog->windowTitle().endsWith(QStringLiteral("Set Status: ") + account->name()));
        fillStatusDialog(dialog, XMPP::Status::Online, QStringLiteral("back"), QString());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_set")), Qt::LeftButton);
        QVERIFY(presenceWith(*pal, QString(), QStringLiteral("back")));

        // A type that asks for a message, and a preset's right click, open the account's
        // dialog prefilled.
        entry(status, QStringLiteral("Not Available"))->trigger();
        dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QVERIFY(dialog->windowTitle().endsWith(QStringLiteral("Set Status: ") + account->name()));
        QCOMPARE(currentStatusType(dialog->findChild<QComboBox *>(QStringLiteral("cb_status"))), XMPP::Status::XA);
        dialog->close();
        QVERIFY(KivoraTest::waitUntil([] { return !shownWindow<StatusSetDlg>(); }));
        auto *statusMenu = qobject_cast<StatusMenu *>(status);
        QVERIFY(statusMenu);
        emit statusMenu->statusPresetDialogForced(QStringLiteral("Work"));
        dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QCOMPARE(currentStatusType(dialog->findChild<QComboBox *>(QStringLiteral("cb_status"))), XMPP::Status::DND);
        QCOMPARE(dialog->findChild<QTextEdit *>(QStringLiteral("te_message"))->toPlainText(),
            QStringLiteral("Can't chat.  Gotta work."));
        dialog->close();
        QVERIFY(KivoraTest::waitUntil([] { return !shownWindow<StatusSetDlg>(); }));
        QCOMPARE(account->status().status(), QStringLiteral("back"));

        for (const QString &text :
            { QStringLiteral("Mood"), QStringLiteral("Activity"), QStringLiteral("GeoLocation") }) {
            QAction *opener = entry(menu, text);
            QVERIFY2(opener && opener->isEnabled(), qPrintable(text));
            opener->trigger();
        }
        QVERIFY(waitForWindow<MoodDlg>());
        QVERIFY(waitForWindow<ActivityDlg>());
        GeoLocationDlg *place = waitForWindow<GeoLocationDlg>();
        QVERIFY(place);
        // The account's own location, as its server sent it back, fills the form.
        QVERIFY(KivoraTest::waitUntil([&] { return !account->geolocation().isNull(); }));
        for (QWidget *open : { static_cast<QWidget *>(shownWindow<MoodDlg>()),
                 static_cast<QWidget *>(shownWindow<ActivityDlg>()), static_cast<QWidget *>(place) })
            open->close();
    }

    // "Send Status" of a contact's menu sends a presence to that contact alone.
    void contactMenuSendsToThatContactOnly()
    {
        const XMPP::Jid palJid = bareOf(*pal);
        QMenu *menu = rowMenu([&](ContactListItem *item) {
            return item->isContact() && item->contact() && item->contact()->jid().bare() == palJid.bare();
        });
        QVERIFY(menu);
        emit menu->aboutToShow();
        QAction *send = entry(menu, QStringLiteral("Sen&d Status"));
        QVERIFY(send && send->isEnabled());
        send->trigger();
        StatusSetDlg *dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QVERIFY(dialog->windowTitle().endsWith(QStringLiteral("Set Status for ") + palJid.full()));
        fillStatusDialog(dialog, XMPP::Status::DND, QStringLiteral("only you"), QString());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_set")), Qt::LeftButton);
        QVERIFY(presenceWith(*pal, QStringLiteral("dnd"), QStringLiteral("only you")));
        KivoraTest::expectNothingFor(300);
        for (const KivoraTest::ScriptedPeer::Event &event : mate->pendingEvents())
            QVERIFY(event.data.value(QStringLiteral("status")).toString() != QLatin1String("only you"));
        // The account's own status stays.
        QCOMPARE(account->status().type(), XMPP::Status::Online);
        QCOMPARE(account->status().status(), QStringLiteral("back"));
    }

    // The group menu's status goes to each contact of the group.
    void groupMenuSendsToTheGroup()
    {
        account->rosterActions()->changeGroup(bareOf(*pal), QStringLiteral("Team"), true);
        account->rosterActions()->changeGroup(bareOf(*mate), QStringLiteral("Team"), true);
        QMenu *menu = rowMenu([](ContactListItem *item) {
            return item->isGroup() && item->name() == QLatin1String("Team") && item->allContacts().size() == 2;
        });
        QVERIFY(menu);
        emit menu->aboutToShow();
        QAction *send = entry(menu, QStringLiteral("Send Status to Group"));
        QVERIFY(send && send->isEnabled());
        send->trigger();
        StatusSetDlg *dialog = waitForWindow<StatusSetDlg>();
        QVERIFY(dialog);
        QVERIFY(dialog->windowTitle().endsWith(QStringLiteral("Set Status for group")));
        fillStatusDialog(dialog, XMPP::Status::XA, QStringLiteral("team meeting"), QStringLiteral("2"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_set")), Qt::LeftButton);
        const auto toPal = presenceWith(*pal, QStringLiteral("xa"), QStringLiteral("team meeting"));
        QVERIFY(toPal);
        QCOMPARE(toPal->value(QStringLiteral("priority")).toInt(), 2);
        QVERIFY(presenceWith(*mate, QStringLiteral("xa"), QStringLiteral("team meeting")));
        QCOMPARE(account->status().type(), XMPP::Status::Online);
    }
};

KIVORA_TEST(PersonalEventsOutServerTest)
KIVORA_TEST(StatusEntriesServerTest)
#include "tst_statusdialogs_server.moc"
