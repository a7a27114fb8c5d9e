// The OMEMO plug-in on the GUI thread, built in as the plug-in builds it, over a real store:
//  - the settings page with 1,000 known keys: the time of one refresh when nothing changed,
//    when one key was added, and of 20 device-list reports in a row while the page is shown
//    and while it is hidden;
//  - a room window's OMEMO action while 500 occupants join, every occupant with a device:
//    the time until the action is up to date and how often the occupants were walked, with
//    the presences arriving one per event-loop turn and 25 per turn (as one socket read
//    brings them).
//  - the store's open and close on the GUI thread, with 20 times as many known keys.
// Usage: bench_omemogui [keys] [occupants]
#include "configwidget.h"
#include "crypto.h"
#include "omemo.h"
#include "tessel.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtGui/QAction>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace kivomemo;

namespace {

const QString ownJid = QStringLiteral("alice@example.org");
const QString roomJid = QStringLiteral("lounge@conference.example.org");

// The program as the plug-in sees it: one account, one room whose occupants the bench adds.
class BenchHost : public AccountInfoAccessingHost,
                  public StanzaSendingHost,
                  public KivAccountControllingHost,
                  public ContactInfoAccessingHost,
                  public ApplicationInfoAccessingHost,
                  public OptionAccessingHost {
public:
    // Every directory query returns this one path, so whatever the plug-in stores stays below the
    // benchmark's temporary directory.
    QString folder;
    // The occupants present so far; roomPart() adds one just before each presence.
    QStringList nicks;
    // Counts how often the nick list of the room was fetched, which roomPart() reports as walks of
    // the occupants.
    int walks = 0;
    int nextId = 0;

    QString accountStatus(int) override { return QStringLiteral("online"); }
    QString accountStatusText(int) override { return {}; }
    QString accountProxyHost(int) override { return {}; }
    int accountProxyPort(int) override { return 0; }
    QString accountProxyUser(int) override { return {}; }
    QString accountProxyPassword(int) override { return {}; }
    // Account 0 is the only one. Any other index gets "-1" as address and key, and an empty name.
    QString accountJid(int a) override { return a == 0 ? ownJid + QStringLiteral("/Kivora") : QStringLiteral("-1"); }
    QString accountKey(int a) override { return a == 0 ? QStringLiteral("{bench}") : QStringLiteral("-1"); }
    QString accountName(int a) override { return a == 0 ? QStringLiteral("Alice") : QString(); }
    QStringList accountRoster(int) override { return {}; }
    int onlineAccountFor(const QString &) override { return 0; }
    QString accountPgpKey(int) override { return {}; }
    QMap<QString, QString> knownContactKeys(int) override { return {}; }

    // Outgoing stanzas are dropped, so no reply ever comes back and the measurements hold local
    // work only.
    void writeStanza(int, const QString &) override { }
    void writeStanza(int, const QDomElement &) override { }
    void writeMessage(int, const QString &, const QString &, const QString &, const QString &) override { }
    QString newStanzaId(int) override { return QStringLiteral("bench-%1").arg(++nextId); }
    QString escapeXml(const QString &text) override { return text.toHtmlEscaped(); }

    void changeStatus(int, const QString &, const QString &) override { }
    void assignContactKey(int, const QString &) override { }
    void forgetContactKey(int, const QString &) override { }
    bool showSystemHtml(int, const QString &, const QString &) override { return true; }
    bool showSystemText(int, const QString &, const QString &) override { return true; }
    // The callbacks are neither kept nor called: no login or logout happens during the benchmark.
    void watchBeforeLogin(QObject *, std::function<void(int)>) override { }
    void watchLogout(QObject *, std::function<void(int)>) override { }
    void overrideClientVersion(int, const QVariantMap &) override { }

    bool isOwnContact(int, const QString &) override { return false; }
    bool isTransport(int, const QString &) override { return false; }
    bool isInRoster(int, const QString &) override { return false; }
    // The slash is part of the test, so the bare room address counts as the room and not as an
    // occupant.
    bool isRoomOccupant(int, const QString &jid) override { return jid.startsWith(roomJid + QLatin1Char('/')); }
    bool isRoom(int, const QString &jid) override { return jid == roomJid; }
    QString contactName(int, const QString &) override { return {}; }
    QString contactStatus(int, const QString &) override { return {}; }
    QString contactStatusText(int, const QString &) override { return {}; }
    QStringList contactResources(int, const QString &) override { return {}; }
    QString occupantJid(int, const QString &jid) override
    {
        if (!jid.startsWith(roomJid + QLatin1Char('/')))
            return jid;
        return occupantAddress(jid.section(QLatin1Char('/'), 1).mid(1).toInt());
    }
    QString ownRoomNick(int, const QString &) override { return QStringLiteral("Alice"); }
    QStringList roomNicks(int, const QString &jid) override
    {
        if (jid != roomJid)
            return {};
        // Counted only for the benchmark's room, after the check above, so questions about other
        // addresses do not raise the figure.
        ++walks;
        return nicks;
    }
    bool contactSupports(int, const QString &, const QStringList &) override { return false; }

    QString programName() override { return QStringLiteral("Kivora"); }
    QString programVersion() override { return {}; }
    QString homePageUrl() override { return {}; }
    QString buildInfo() override { return {}; }
    QString systemName() override { return {}; }
    QString systemVersion() override { return {}; }
    QString dataDirectory(int) override { return folder; }
    QString resourcesDirectory() override { return folder; }
    QString libraryDirectory() override { return folder; }
    QString profilesDirectory(int) override { return folder; }
    QString historyDirectory() override { return folder; }
    QString profileDirectory(int) override { return folder; }
    QString vcardDirectory() override { return folder; }
    PluginProxySettings proxySettingsFor(const QString &) override { return {}; }
    bool registerUrlHandler(const QString &, QObject *, const char *) override { return true; }
    void unregisterUrlHandler(const QString &) override { }
    void trustAsProgram(QNetworkAccessManager *) override { }

    void writePluginOption(const QString &, const QVariant &) override { }
    // Hands back the caller's default, so the plug-in runs with its default settings, and options
    // written are not remembered.
    QVariant readPluginOption(const QString &, const QVariant &value) override { return value; }
    void writeGlobalOption(const QString &, const QVariant &) override { }
    QVariant readGlobalOption(const QString &) override { return {}; }
    void addOptionsPage(OAH_PluginOptionsTab *) override { }
    void removeOptionsPage(OAH_PluginOptionsTab *) override { }

    // The single source of the occupants' real addresses: the device lists in the store, the
    // presences and occupantJid() all use it. If they disagreed, the devices stored for an
    // occupant would not be found under the address the room reports.
    static QString occupantAddress(int i) { return QStringLiteral("guest%1@example.org/Kivora").arg(i); }
};

// Builds a repeatable key of 33 bytes: the fixed first byte, then 32 bytes that each grow by 11
// modulo 256. Seed 1 gives 37, 48, 59 and so on. Keys can repeat between seeds, so rows are told
// apart by address and device id, not by key.
QByteArray benchKey(int seed)
{
    QByteArray key(1, char(0x05));
    for (int i = 0; i < 32; ++i)
        key.append(char((seed * 37 + i * 11 + (seed >> 8)) & 0xff));
    return key;
}

// Writes known keys through a connection of its own, as the engine's bundles would.
bool addKnownKeys(const QString &file, int first, int count)
{
    // A named connection leaves Qt's default connection and those of the engine alone. The tables
    // must exist already, so callers let an engine open the store first.
    const QString name = QStringLiteral("bench-keys");
    bool ok = true;
    {
        // The inner block matters: the database handle and both queries must be gone before
        // removeDatabase(), or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // One transaction around all rows spares SQLite a commit for each insert, which would
        // dominate the filling of a large store.
        ok = db.open() && db.transaction();
        QSqlQuery devices(db);
        QSqlQuery keys(db);
        devices.prepare(QStringLiteral("INSERT OR REPLACE INTO devices (jid, device_id, trust) VALUES (?, ?, ?)"));
        keys.prepare(
            QStringLiteral("INSERT OR REPLACE INTO identity_key_store (jid, device_id, key) VALUES (?, ?, ?)"));
        for (int i = first; ok && i < first + count; ++i) {
            const QString jid = QStringLiteral("contact%1@example.org").arg(i / 3);
            devices.addBindValue(jid);
            devices.addBindValue(1000 + i);
            devices.addBindValue(i % 3);
            keys.addBindValue(jid);
            keys.addBindValue(1000 + i);
            keys.addBindValue(benchKey(i));
            // Both tables get their row in the same round, and the first failure ends the loop.
            ok = devices.exec() && keys.exec();
        }
        // Commits only a complete set. After a failure the open transaction is dropped when the
        // connection closes, so no partial rows stay behind.
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Takes the list by value because it sorts it. With an even count it returns the upper of the two
// middle values: for 20 values that is index 10, the eleventh smallest. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

int pagePart(BenchHost &host, int keyCount)
{
    OMEMO engine(host.folder + QStringLiteral("/page"), std::make_shared<Crypto>(), &host, &host, &host, &host);
    // Asking for the account's store comes first for two reasons: the result may be null, and the
    // tables have to be there before a second connection writes into them. The keys are in place
    // before the page is built.
    if (!engine.getSignal(0) || !addKnownKeys(engine.getSignal(0)->database().fileName(), 0, keyCount)) {
        std::fprintf(stderr, "cannot fill the store\n");
        return 1;
    }
    ConfigWidget page(&engine, &host);
    page.resize(900, 600);
    page.show();
    // Finishes the first layout and paint, so that the loops below time refreshes alone.
    QCoreApplication::processEvents();
    auto *tab = page.findChild<KnownFingerprints *>();
    auto *table = page.findChild<QTableView *>(QStringLiteral("knownKeysTable"));
    std::printf("OMEMO settings page with %d known keys (%d rows shown)\n", keyCount, table->model()->rowCount());

    QList<double> unchanged;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Calls the refresh directly and forces a synchronous repaint, so both the model update
        // and the drawing are in the time.
        tab->updateData();
        table->viewport()->repaint();
        unchanged.append(double(timer.nsecsElapsed()) / 1e6);
    }
    QList<double> added;
    for (int i = 0; i < 10; ++i) {
        // The write itself stays outside the timer. Index keyCount + i lies past the keys already
        // stored, so with 1000 keys the rounds add devices 2000 to 2009 and each refresh finds one
        // new row.
        addKnownKeys(engine.getSignal(0)->database().fileName(), keyCount + i, 1);
        QElapsedTimer timer;
        timer.start();
        tab->updateData();
        table->viewport()->repaint();
        added.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("  one refresh, nothing changed: median %.2f ms; one key added: median %.2f ms (%d rows)\n",
        median(unchanged), median(added), table->model()->rowCount());

    // Device lists come in bursts after a login; each one is reported.
    const auto burst = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 20; ++i)
            emit engine.deviceListUpdated(0);
        // A refresh that the page defers to the event loop runs here, so its cost is counted
        // whether the page reacts to each report at once or later.
        QCoreApplication::processEvents();
        table->viewport()->repaint();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const double shown = burst();
    // Index 2 is the third tab, which takes the keys out of view while the page itself stays
    // visible. The states are measured in this order because each step hides more than the one
    // before.
    page.findChild<QTabWidget *>(QStringLiteral("omemoTabs"))->setCurrentIndex(2);
    QCoreApplication::processEvents();
    const double otherTab = burst();
    page.hide();
    // Lets the effects of hiding finish before the last burst is timed, as was done after the tab
    // change.
    QCoreApplication::processEvents();
    const double hidden = burst();
    std::printf("  20 device-list reports: %.2f ms with the keys shown, %.2f ms on another tab, %.2f ms with the "
                "page hidden\n",
        shown, otherTab, hidden);
    return 0;
}

int storePart(BenchHost &host, int keyCount)
{
    const QString folder = host.folder + QStringLiteral("/store");
    QString file;
    {
        // This engine lives only for the block: it creates the store and closes it again, so the
        // measured rounds open an existing file. The file name is fetched here because it is
        // needed after the engine is gone.
        OMEMO engine(folder, std::make_shared<Crypto>(), &host, &host, &host, &host);
        if (!engine.getSignal(0)) {
            std::fprintf(stderr, "cannot open the store\n");
            return 1;
        }
        file = engine.getSignal(0)->database().fileName();
    }
    // Runs while no engine has the store open, so the rows are in the file before the first
    // measured open.
    if (!addKnownKeys(file, 0, keyCount)) {
        std::fprintf(stderr, "cannot fill the store\n");
        return 1;
    }
    QList<double> opens, closes;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto engine = std::make_unique<OMEMO>(folder, std::make_shared<Crypto>(), &host, &host, &host, &host);
        // The request for the account's store belongs to the open time; the constructor alone is
        // not taken as proof that the store is open.
        engine->getSignal(0);
        opens.append(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        // Destroying the engine is the close being measured. Each round starts with a new engine
        // and a new Crypto, so no object is carried over to the next.
        engine.reset();
        closes.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("OMEMO store with %d known keys (%lld KiB): open median %.2f ms, close median %.2f ms (5 each)\n",
        keyCount, QFileInfo(file).size() / 1024, median(opens), median(closes));
    return 0;
}

// Builds the join presence of occupant i. The sender's nick "g" plus i has to match the entry
// roomPart() puts into the nick list, and the item's address is the one under which the device was
// stored.
QDomElement occupantPresence(QDomDocument &doc, int i)
{
    QDomElement presence = doc.createElement(QStringLiteral("presence"));
    presence.setAttribute(QStringLiteral("from"), roomJid + QStringLiteral("/g%1").arg(i));
    QDomElement x = doc.createElementNS(QStringLiteral("http://jabber.org/protocol/muc#user"), QStringLiteral("x"));
    QDomElement item = doc.createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("jid"), BenchHost::occupantAddress(i));
    item.setAttribute(QStringLiteral("role"), QStringLiteral("participant"));
    x.appendChild(item);
    presence.appendChild(x);
    return presence;
}

int roomPart(BenchHost &host, int occupants)
{
    std::printf("A room window's OMEMO action while %d occupants with OMEMO join\n", occupants);
    // Both rounds do the same joins and differ only in how often the event loop runs. Each has its
    // own plug-in, host and folder, so the second does not start with the devices of the first.
    for (const int perTurn : { 1, 25 }) {
        Tessel plugin;
        BenchHost roomHost;
        roomHost.folder = host.folder + QStringLiteral("/room%1").arg(perTurn);
        // Only the parent directory exists so far, so the round's own folder is made before the
        // plug-in is given it as its data directory.
        QDir().mkpath(roomHost.folder);
        plugin.attachAccountInfoHost(&roomHost);
        plugin.attachStanzaHost(&roomHost);
        plugin.attachAccountControlHost(&roomHost);
        plugin.attachContactInfoHost(&roomHost);
        plugin.attachAppInfoHost(&roomHost);
        plugin.attachOptionHost(&roomHost);
        // The hosts are all attached before this call, so the plug-in can use them while it
        // starts.
        if (!plugin.enable()) {
            std::fprintf(stderr, "the plug-in did not start\n");
            return 1;
        }
        const auto signal = plugin.engine()->getSignal(0);
        {
            // Groups the device-list writes. The batch ends with the block, before the action is
            // created and long before the timer starts.
            OmemoDatabase::WriteBatch batch(signal->database());
            for (int i = 0; i < occupants; ++i) {
                const QString jid = BenchHost::occupantAddress(i).section(QLatin1Char('/'), 0, 0);
                signal->updateDeviceList(jid, { uint32_t(5000 + i) }, {});
            }
        }
        // Declared before the action, so the window outlives it on every way out of the loop body.
        QObject window;
        std::unique_ptr<QAction> action(plugin.createRoomAction(&window, 0, roomJid));
        QCoreApplication::processEvents();
        // Creating the action may already have walked the occupants; resetting after the pending
        // events leaves only the walks caused by the joins.
        roomHost.walks = 0;
        QDomDocument doc;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < occupants; ++i) {
            // The nick goes in before the presence is delivered, so a walk set off by that
            // presence already finds the new occupant.
            roomHost.nicks.append(QStringLiteral("g%1").arg(i));
            plugin.filterIncoming(0, occupantPresence(doc, i));
            // Ends a turn after every perTurn presences: 500 occupants make 500 turns with 1 and
            // 20 turns with 25.
            if ((i + 1) % perTurn == 0)
                QCoreApplication::processEvents();
        }
        // Handles what is still pending, such as the last 10 of 510 presences with 25 a turn.
        // Without it the timer could stop before the action is up to date.
        QCoreApplication::processEvents();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("  %2d presence(s) a turn: %8.1f ms until the action is current, %d walks of the occupants; "
                    "action \"%s\"\n",
            perTurn, ms, roomHost.walks, qPrintable(action->text()));
        // The action goes before the plug-in is disabled, and disabling happens while roomHost
        // still exists; as the later declaration, roomHost is destroyed before the plug-in object.
        action.reset();
        plugin.disable();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int keys = args.value(1, QStringLiteral("1000")).toInt();
    const int occupants = args.value(2, QStringLiteral("500")).toInt();
    // Outlives the three parts, whose engines are gone when they return, so the stores are no
    // longer in use when the directory is removed.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    BenchHost host;
    host.folder = dir.path();
    // Each part works in its own subfolder and runs even if an earlier one failed; the results are
    // combined, so one failure is enough for exit code 1. The store part gets 20 times the key
    // count, 20000 by default.
    int result = pagePart(host, keys);
    result |= roomPart(host, occupants);
    result |= storePart(host, keys * 20);
    return result;
}
