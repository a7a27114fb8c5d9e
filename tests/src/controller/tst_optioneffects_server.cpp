/*
 * Changes options while the program runs and checks that each change takes effect without a
 * restart. One program, account and slixmpp contact last through all cases, so a case must bring
 * about its own starting state and not rely on a fresh one. A data row picks an observe method,
 * which sets the option, provokes the behaviour and reports whether it was seen; the row holds the
 * expected answer. Other cases go through the preferences window by mouse, as a user would, and
 * compare what the options, typed settings and main window say afterwards.
 */
#include "testregistry.h"

#include "alerticon.h"
#include "chatsettings.h"
#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivconstatus.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "kivtrayicon.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "optionsdlg.h"
#include "popupmanager.h"
#include "popupsettings.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serverinfomanager.h"
#include "serversession.h"
#include "spellchecker.h"
#include "statussettings.h"
#include "testprofile.h"
#include "testwait.h"
#include "userlistitem.h"
#include "vcardfactory.h"
#include "vcardloaderclock.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtXml/QDomDocument>

#include <functional>
#include <map>
#include <memory>

namespace KivoraOptionEffectsTest {

const QString capsNamespace = QStringLiteral("http://jabber.org/protocol/caps");

// The vCard store's fetches start when the test turns it.
class HandClock : public VCardLoaderClock {
public:
    // Starting only notes that the store wants ticks; nothing is fetched until turn() is called.
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isActive() const override { return running; }
    // Slots connected directly have run by the time this returns, so a caller can look at running
    // again straight away.
    void turn() { emit tick(); }

    bool running = false;
};

// The stanzas of that name the account sent, oldest first.
QList<QDomElement> sent(const KivAccount *account, const QString &name)
{
    QList<QDomElement> elements;
    // Reads the account's record of its XML traffic. It also holds earlier stanzas, so callers
    // compare counts before and after an action or take the last entry.
    for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
        QDomDocument doc;
        // Namespace processing has to be on, as localName() and the lookups by namespace find
        // nothing without it. Entries that don't parse as a document are passed over.
        if (entry.kind != XmlRing::Outgoing || !doc.setContent(entry.text, true))
            continue;
        if (doc.documentElement().localName() == name)
            elements.append(doc.documentElement());
    }
    return elements;
}

// Presences to everyone, not to a single contact or room.
QList<QDomElement> broadcastPresences(const KivAccount *account)
{
    QList<QDomElement> presences;
    for (const QDomElement &presence : sent(account, QStringLiteral("presence"))) {
        if (!presence.hasAttribute(QStringLiteral("to")))
            presences.append(presence);
    }
    return presences;
}

bool announcesCapabilities(const QDomElement &presence)
{
    return !presence.elementsByTagNameNS(capsNamespace, QStringLiteral("c")).isEmpty();
}

// Fetches of the account's own card; each starts on its vCard 4 node (vcard-temp comes
// after it only when the node has none).
int ownCardQueries(const KivAccount *account)
{
    // A running total: only its growth between two calls says that a login asked for the card.
    int count = 0;
    const QString own = account->jid().bare();
    for (const QDomElement &iq : sent(account, QStringLiteral("iq"))) {
        if (iq.attribute(QStringLiteral("type")) != QLatin1String("get") || iq.attribute(QStringLiteral("to")) != own)
            continue;
        const QDomNodeList items
            = iq.elementsByTagNameNS(QStringLiteral("http://jabber.org/protocol/pubsub"), QStringLiteral("items"));
        // Matches a request for exactly one node, so a query for other data of the account isn't
        // counted.
        if (items.size() == 1
            && items.item(0).toElement().attribute(QStringLiteral("node")) == QLatin1String("urn:xmpp:vcard4"))
            ++count;
    }
    return count;
}

// The transparent frame of a blinking alert icon.
bool isBlankFrame(const QIcon &icon)
{
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    // A missing picture isn't a blank frame; without this test its empty loops would end in true.
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // One pixel that isn't fully transparent is enough to rule the frame out.
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

OptionsDlg *shownPreferences()
{
    // Hidden preferences windows are skipped, and null comes back when none is on show.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<OptionsDlg *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

void setOption(const QString &key, const QVariant &value)
{
    KivOptions::instance()->setOption(key, value);
}

// The typed settings a page of the preferences window reaches.
enum class Settings { Popups, Chat, Status };

// The option changes the program reacts to, with what each is seen to change.
enum class Effect { Capabilities, OwnCardAtLogin, StatusAnimation, RaiseOnEvent, AlertStyle, TrayIcon, Dictionaries };

} // namespace KivoraOptionEffectsTest

using namespace KivoraOptionEffectsTest;

// The data columns carry these enums inside a QVariant, which needs them declared as metatypes.
// The macro has to stand at global scope, hence the full names.
Q_DECLARE_METATYPE(KivoraOptionEffectsTest::Effect)
Q_DECLARE_METATYPE(KivoraOptionEffectsTest::Settings)

// Options changed while the program runs, on a private prosody with a slixmpp contact,
// change what they say at once: on the wire, in the contact list, the main window, its
// tray icon and the spell checker.
class OptionEffectsServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Handed to the program's vCard store by address. It outlives its user, because
    // cleanupTestCase() deletes the controller while this object still exists.
    HandClock cardClock;
    KivCon *controller = nullptr;
    KivAccount *account = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    XMPP::Jid palJid;
    // Numbers the message bodies, so that no two messages of the run are alike.
    int messages = 0;

    // Can be null, so the observe methods test it before they use the contact.
    KivContact *palContact() const { return account->findContact(palJid); }

    bool palIsOnline() const
    {
        const UserListItem *item = account->find(palJid);
        return item && item->isAvailable();
    }

    bool palSendsAMessage()
    {
        // Emptied first, so a count above 0 can only come from the message sent next.
        account->eventQueue()->clear(palJid);
        if (!pal->call(QStringLiteral("send_message"),
                { { "to", account->jid().bare() }, { "body", QStringLiteral("Kivora note %1").arg(++messages) },
                    { "type", "chat" } },
                10000))
            return false;
        return KivoraTest::waitUntil([this] { return account->eventQueue()->count(palJid, false) > 0; }, 20000);
    }

    // The preferences window applied its pages, which wrote their options.
    void applyPreferences() { controller->slotApplyOptions(); }

    bool observeCapabilities(const QString &key, const QVariant &value)
    {
        // Taken before the change, so that the presence judged below is one sent after it.
        const qsizetype before = broadcastPresences(account).size();
        setOption(key, value);
        applyPreferences();
        // Applying sends the presence again, which tells the contacts what changed.
        if (!KivoraTest::waitUntil([&] { return broadcastPresences(account).size() > before; }, 10000)) {
            // Without a new presence there is nothing to judge. The opposite of the wanted value
            // is returned, so the row fails either way: a row expecting false gets true, and one
            // expecting true gets false.
            qWarning("no presence after the options were applied");
            return !value.toBool();
        }
        // The list runs from oldest to newest, so the last presence is the one that carries the
        // new setting.
        return announcesCapabilities(broadcastPresences(account).constLast());
    }

    // The fetches waiting for the store's clock start now.
    void startWaitingCardFetches()
    {
        // A turn may leave further fetches waiting, so the clock is turned until the store itself
        // stops it.
        while (cardClock.running)
            cardClock.turn();
    }

    bool observeOwnCardAtLogin(const QString &key, const QVariant &value)
    {
        // Fetches left over from earlier go out now, before the count is taken, and so aren't
        // mistaken for queries of the coming login.
        startWaitingCardFetches();
        setOption(key, value);
        account->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        if (!KivoraTest::waitUntil([this] { return !account->isActive(); }, 10000))
            return false;
        // Counted while offline, so everything above this number belongs to the new login.
        const int before = ownCardQueries(account);
        if (!KivoraTest::goOnline(account))
            return false;
        // The card is asked for once the server says it keeps cards.
        if (!KivoraTest::waitUntil(
                [this] { return account->client()->serverInfoManager()->serverFeatures().hasVCard(); }, 10000))
            return false;
        // The store's clock never ticks by itself here, so a fetch requested at login would stay
        // waiting without this call.
        startWaitingCardFetches();
        if (!value.toBool())
            return ownCardQueries(account) > before;
        return KivoraTest::waitUntil([&] { return ownCardQueries(account) > before; }, 10000);
    }

    bool observeStatusAnimation(const QString &key, const QVariant &value)
    {
        setOption(key, value);
        // Past the quiet start of the session, when contacts coming online are news.
        account->enableNotifyOnline();
        // The animation depends on these notices being allowed; without them the rows would say
        // nothing about the option.
        if (!account->notifyOnlineAllowed())
            return false;
        // The contact has to go away first, since only a change from offline to online can set the
        // animation off.
        if (!pal->call(QStringLiteral("send_raw"), { { "xml", "<presence type='unavailable'/>" } }, 10000)
            || !KivoraTest::waitUntil([this] { return !palIsOnline(); }, 10000))
            return false;
        if (!palContact() || palContact()->isAnimated())
            return true;
        if (!pal->call(QStringLiteral("send_raw"), { { "xml", "<presence/>" } }, 10000)
            || !KivoraTest::waitUntil([this] { return palIsOnline(); }, 10000))
            return false;
        // Read as soon as the contact counts as available, while the animation can still be
        // running.
        return palContact() && palContact()->isAnimated();
    }

    bool observeRaiseOnEvent(const QString &key, const QVariant &value)
    {
        setOption(key, value);
        MainWin *window = controller->mainWin();
        // Hidden before the message comes, so a visible window afterwards can only have been
        // raised by it.
        window->hide();
        if (!palSendsAMessage())
            return false;
        return window->isVisible();
    }

    bool observeAlertStyle(const QString &key, const QVariant &value)
    {
        // The entry starts alerting under the still style, and the style changes only then. This
        // checks that the option reaches an alert already running, not just the next one.
        setOption(key, QStringLiteral("no"));
        if (!palSendsAMessage() || !palContact() || !palContact()->alerting())
            return false;
        setOption(key, value);
        // A blinking entry shows its transparent frame sooner or later, so the first one seen
        // settles the matter.
        if (value.toString() == QLatin1String("blink"))
            return KivoraTest::waitUntil([this] { return isBlankFrame(palContact()->alertPicture()); }, 5000);
        // Looked at between the short ticks of the blinking clock.
        bool blank = false;
        // The timer looks every 5 ms, well inside the interval of 40 set in initTestCase(), so a
        // blank frame would hardly slip between two looks. One sighting sticks in blank. The timer
        // is local, so it can't fire into the captured variables after the method has returned.
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] { blank = blank || isBlankFrame(palContact()->alertPicture()); });
        look.start(5);
        KivoraTest::expectNothingFor(KivoraTest::longestQuietWindowMs);
        return blank;
    }

    bool observeTrayIcon(const QString &key, const QVariant &value)
    {
        // The opposite value goes in first, so the second call is a real change even when the
        // option already had the wanted value.
        setOption(key, !value.toBool());
        setOption(key, value);
        MainWin *window = controller->mainWin();
        // With the tray off the program may have no tray object at all, which counts as no icon.
        if (!window->trayIcon())
            return false;
        auto *tray = window->trayIcon()->findChild<QSystemTrayIcon *>();
        return tray && tray->isVisible();
    }

    bool observeDictionaries(const QString &key, const QVariant &value)
    {
        // Checking is switched on first, so only the choice of dictionary decides the result.
        setOption(QStringLiteral("options.ui.spell-check.enabled"), true);
        setOption(key, value);
        // Both halves are needed: the checker must have a dictionary loaded, and it must accept an
        // English word.
        return SpellChecker::instance()->available() && SpellChecker::instance()->isCorrect(QStringLiteral("house"));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("optioneffects")));
        MetaAlertIcon::instance()->setInterval(40);
        // The steps depend on their order: the profile exists before the program is made, and the
        // hand-turned clock is in place before init(), so no fetch runs on the store's own clock.
        controller = new KivCon;
        controller->vcardFactory()->setLoaderClock(&cardClock);
        QVERIFY(controller->init());
        // The contact's messages wait in the queue, where they make its entry alert.
        setOption(QStringLiteral("options.ui.chat.auto-popup"), false);
        setOption(QStringLiteral("options.ui.message.auto-popup"), false);
        account = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("me"));
        QVERIFY(account);
        pal = KivoraTest::subscribedScriptedPeer(
            fixture, account, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &palJid);
        QVERIFY(pal);
        QVERIFY(palContact());
    }

    void cleanupTestCase()
    {
        // The contact goes before the program, and the options last, once nothing reads them any
        // more.
        pal.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    void cleanup()
    {
        // The account is null until initTestCase() has got as far as creating it. Clearing the
        // contact's events keeps an alert from one row out of the next.
        if (account)
            account->eventQueue()->clear(palJid);
    }

    void optionChangesTheRunningProgram_data()
    {
        QTest::addColumn<Effect>("effect");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("seen");

        const QString caps = QStringLiteral("options.service-discovery.enable-entity-capabilities");
        const QString ownCard = QStringLiteral("options.vcard.query-own-vcard-on-login");
        const QString animation = QStringLiteral("options.ui.contactlist.use-status-change-animation");
        const QString raise = QStringLiteral("options.ui.contactlist.raise-on-new-event");
        const QString alertStyle = QStringLiteral("options.ui.notifications.alert-style");
        const QString tray = QStringLiteral("options.ui.systemtray.enable");
        const QString dictionaries = QStringLiteral("options.ui.spell-check.langs");
        // The rows run in this order on the same program, off before on, so each on row also shows
        // that the effect can be brought back while the program runs.
        QTest::addRow("capabilities off: the presence has no <c/>")
            << Effect::Capabilities << caps << QVariant(false) << false;
        QTest::addRow("capabilities on: the presence has <c/>")
            << Effect::Capabilities << caps << QVariant(true) << true;
        QTest::addRow("own card off: not asked at login")
            << Effect::OwnCardAtLogin << ownCard << QVariant(false) << false;
        QTest::addRow("own card on: asked at login") << Effect::OwnCardAtLogin << ownCard << QVariant(true) << true;
        QTest::addRow("animation off: a contact online stays still")
            << Effect::StatusAnimation << animation << QVariant(false) << false;
        QTest::addRow("animation on: a contact online moves")
            << Effect::StatusAnimation << animation << QVariant(true) << true;
        QTest::addRow("raise off: the hidden window stays hidden")
            << Effect::RaiseOnEvent << raise << QVariant(false) << false;
        QTest::addRow("raise on: a message shows the window")
            << Effect::RaiseOnEvent << raise << QVariant(true) << true;
        QTest::addRow("alert style no: the alerting entry stays still")
            << Effect::AlertStyle << alertStyle << QVariant(QStringLiteral("no")) << false;
        QTest::addRow("alert style blink: the alerting entry blinks")
            << Effect::AlertStyle << alertStyle << QVariant(QStringLiteral("blink")) << true;
        QTest::addRow("tray off: no tray icon") << Effect::TrayIcon << tray << QVariant(false) << false;
        QTest::addRow("tray on: the tray icon shows") << Effect::TrayIcon << tray << QVariant(true) << true;
        QTest::addRow("dictionary without files: nothing checked")
            << Effect::Dictionaries << dictionaries << QVariant(QStringLiteral("de")) << false;
        QTest::addRow("English dictionary: words checked")
            << Effect::Dictionaries << dictionaries << QVariant(QStringLiteral("en_US")) << true;
    }

    void optionChangesTheRunningProgram()
    {
        QFETCH(Effect, effect);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, seen);
        bool observed = false;
        switch (effect) {
        case Effect::Capabilities:
            observed = observeCapabilities(key, value);
            break;
        case Effect::OwnCardAtLogin:
            observed = observeOwnCardAtLogin(key, value);
            break;
        case Effect::StatusAnimation:
            observed = observeStatusAnimation(key, value);
            break;
        case Effect::RaiseOnEvent:
            observed = observeRaiseOnEvent(key, value);
            break;
        case Effect::AlertStyle:
            observed = observeAlertStyle(key, value);
            break;
        case Effect::TrayIcon:
            observed = observeTrayIcon(key, value);
            break;
        case Effect::Dictionaries:
            observed = observeDictionaries(key, value);
            break;
        }
        // The observe methods only report what they saw; the row's expectation is applied here,
        // once for all effects.
        QCOMPARE(observed, seen);
    }

    void preferencesReachTheTypedSettings_data()
    {
        QTest::addColumn<QString>("page");
        // Empty for a page that has no inner tabs to click, as in the Popups row.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Settings>("settings");
        QTest::addRow("Popups page: popups on or off")
            << QStringLiteral("popups") << QString() << QStringLiteral("ck_popupOn")
            << QStringLiteral("options.ui.notifications.passive-popups.enabled") << Settings::Popups;
        QTest::addRow("Chat page: alerts for open chats")
            << QStringLiteral("chat") << QStringLiteral("Chat") << QStringLiteral("ck_alertOpenChats")
            << QStringLiteral("options.ui.chat.alert-for-already-open-chats") << Settings::Chat;
        QTest::addRow("Status page: the Choose entry of the menus")
            << QStringLiteral("status") << QStringLiteral("General") << QStringLiteral("ck_showChoose")
            << QStringLiteral("options.status.show-choose") << Settings::Status;
    }

    // A box ticked in the preferences window and applied reaches the settings the program
    // reads it through: their changed() names the option, and their getter has the new value.
    void preferencesReachTheTypedSettings()
    {
        QFETCH(QString, page);
        QFETCH(QString, tab);
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(Settings, settings);
        const PopupSettings *popups = controller->popupManager()->settings();
        const ChatSettings *chat = controller->chatSettings();
        const StatusSettings *status = controller->globalStatus()->statusSettings();
        QVERIFY(popups && chat && status);
        // The three settings objects are watched through their common base, which declares the
        // changed() signal.
        const std::map<Settings, const OptionSettings *> watched { { Settings::Popups, popups },
            { Settings::Chat, chat }, { Settings::Status, status } };
        // The getters have different names in each class, so each is wrapped in a function the row
        // can choose by its settings value.
        const std::map<Settings, std::function<bool()>> getter { { Settings::Popups,
                                                                     [popups] {
                                                                         return popups->enabled();
                                                                     } },
            { Settings::Chat,
                [chat] {
                    return chat->alertForAlreadyOpenChats();
                } },
            { Settings::Status, [status] {
                 return status->showsChoose();
             } } };
        const std::function<bool()> typedValue = getter.at(settings);
        // The box is expected to start from this value and to end on its opposite, so the test
        // works whichever way the option stands.
        const bool before = typedValue();

        controller->doOptions();
        // The pointer turns null when the window is deleted, which is how the end of the dialog is
        // noticed below.
        QPointer<OptionsDlg> window = shownPreferences();
        QVERIFY(window);
        window->openTab(page);
        // The page's own tab is clicked, which builds its form.
        for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
            // With an empty tab name the loop body never runs. Tab widgets that aren't visible are
            // skipped, since they belong to pages not on show and may have tabs of the same name.
            for (int i = 0; !tab.isEmpty() && tabs->isVisible() && i < tabs->count(); ++i) {
                if (tabs->tabText(i) == tab)
                    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
            }
        }
        auto *check = window->findChild<QCheckBox *>(box);
        QVERIFY(check);
        QTRY_VERIFY(check->isVisible());
        // Shows that the form was filled from the option. If the two disagreed, the click would
        // not produce the change expected below.
        QCOMPARE(check->isChecked(), before);
        // Set up after the form has loaded, so it records nothing from the filling of the page.
        QSignalSpy changes(watched.at(settings), &OptionSettings::changed);
        // Clicked near the left edge at half height, where the box itself is; a check box can be
        // wider than its text, and a click in its middle might then miss.
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
        QCOMPARE(check->isChecked(), !before);
        QVERIFY(window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/optioneffects-") + page
            + QStringLiteral(".png")));
        QTest::mouseClick(window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply), Qt::LeftButton);

        // Looks for this key among all recorded changes, because applying the pages may write
        // other options as well.
        QTRY_VERIFY(changes.contains(QVariantList { key }));
        QCOMPARE(typedValue(), !before);
        // Apply leaves the window open, so it is closed separately. Cancel must not take back what
        // was applied, though the check of the new value comes before it.
        QTest::mouseClick(window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QTRY_VERIFY(!window);
        // Put back for the cases that follow. The typed getter is read once more, which shows that
        // a change made without the window reaches it too.
        setOption(key, before);
        QCOMPARE(typedValue(), before);
    }

    void menuBarComesBackWhenEveryToolbarIsOff_data()
    {
        QTest::addColumn<bool>("keepButtons");
        QTest::addRow("every toolbar off: the menu bar comes back") << false;
        QTest::addRow("a toolbar left: the menu bar goes") << true;
    }

    // Unticking the menu bar on the Roster page, with the toolbars switched off earlier.
    void menuBarComesBackWhenEveryToolbarIsOff()
    {
        QFETCH(bool, keepButtons);
        KivOptions *options = KivOptions::instance();
        // Each row starts with the menu bar on, whatever the row before left, so the click below
        // always unticks it.
        setOption(QStringLiteral("options.ui.contactlist.show-menubar"), true);
        const QString toolbars = QStringLiteral("options.ui.contactlist.toolbars");
        for (const QString &path : options->childOptionNames(toolbars, true, true)) {
            const bool buttons = options->getOption(path + QStringLiteral(".name")).toString() == "Buttons";
            // With keepButtons false every toolbar goes off; with true only the one named Buttons
            // stays.
            setOption(path + QStringLiteral(".visible"), keepButtons && buttons);
        }

        // In place before Ok is clicked, because a modal message box would otherwise hold the test
        // up with nobody to answer it.
        KivoraTest::ModalDriver modals;
        modals.answerBoxes = true;
        controller->doOptions();
        QPointer<OptionsDlg> window = shownPreferences();
        QVERIFY(window);
        window->openTab(QStringLiteral("roster"));
        auto *menuBarBox = window->findChild<QCheckBox *>(QStringLiteral("ck_showMenubar"));
        QVERIFY(menuBarBox);
        QVERIFY(menuBarBox->isChecked());
        QTest::mouseClick(menuBarBox, Qt::LeftButton, {}, QPoint(4, menuBarBox->height() / 2));
        QVERIFY(!menuBarBox->isChecked());
        QTest::mouseClick(window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // The window may close only after the warning has been answered, so it gets a longer limit
        // than the default.
        QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);

        const bool shown = options->getOption(QStringLiteral("options.ui.contactlist.show-menubar")).toBool();
        // The box was unticked in both rows. With no toolbar left the option must still read true,
        // as the program put it back; with Buttons left it stays false.
        QCOMPARE(shown, !keepButtons);
        // Asks whether the bar would be seen if its window were, because an earlier case may have
        // left the main window hidden.
        QCOMPARE(controller->mainWin()->menuBar()->isVisibleTo(controller->mainWin()), !keepButtons);
        MainWin *mainWindow = controller->mainWin();
        // A hidden window has to be shown and exposed before its picture is taken.
        mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow));
        QVERIFY(mainWindow->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR")
            + (keepButtons ? QStringLiteral("/optioneffects-toolbar.png")
                           : QStringLiteral("/optioneffects-menubar.png"))));
        if (keepButtons) {
            // A toolbar is left, so no warning may have appeared.
            QVERIFY(modals.texts.isEmpty());
        } else {
            QCOMPARE(modals.titles, QStringList { QStringLiteral("Warning") });
            QVERIFY(modals.saw(QStringLiteral("You can not disable <i>all</i> toolbars <i>and</i> the menubar.")));
        }
        // Switches every toolbar on again for whatever case runs next.
        for (const QString &path : options->childOptionNames(toolbars, true, true))
            setOption(path + QStringLiteral(".visible"), true);
    }
};

KIVORA_TEST(OptionEffectsServerTest)

#include "tst_optioneffects_server.moc"
