/*
 * Drives one PluginManager through a whole session: libraries appear in its folder, options switch
 * them on and off, and stanzas, popups, toolbars and media calls then pass through the hosts. Qt
 * Test runs the slots in declaration order and they share state, so a plug-in enabled in one test
 * stays loaded for later ones, and a test that disables one of the five ordered plug-ins enables
 * it again. Proof that plug-in code ran comes from notes the libraries leave, which a test clears
 * before an action and reads afterwards. Fakes for popups, media providers and event receivers
 * record what the program asks of them.
 */
#include "testregistry.h"

#include "client.h"
#include "eventqueue.h"
#include "interfaces/pluginoptionstab.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivmedia.h"
#include "kivmediaprovider.h"
#include "kivoptions.h"
#include "kivpopupinterface.h"
#include "mediadevicewatcher.h"
#include "pluginaccountcontrol.h"
#include "pluginaccountinfo.h"
#include "pluginconsent.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "pluginoptionsaccess.h"
#include "pluginprograminfo.h"
#include "pluginstanzaio.h"
#include "plugintestsupport.h"
#include "popupmanager.h"
#include "testenvironment.h"
#include "translationmanager.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>
#include <QtXml/QDomDocument>

#include <unistd.h>

using namespace PluginTest;

namespace {

// Listed in the order of installation. That order differs from both the priority order (epsilon,
// delta, beta, alpha, gamma) and the path order (alpha, beta, delta, epsilon, gamma), so a result
// that merely kept the finding order would fail both comparisons. Tests from
// ordersByPriorityAndFilePath() on rely on these five being enabled.
const QStringList orderedFive = { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
    QStringLiteral("delta"), QStringLiteral("epsilon") };

// The object a plug-in event calls back.
class EventReceiver : public QObject {
    Q_OBJECT

public:
    QStringList calls;

public slots:
    void opened(int account, const QString &jid) { calls.append(QStringLiteral("%1 %2").arg(account).arg(jid)); }
    void bare() { calls.append(QStringLiteral("bare")); }
};

// A device probe that reports nothing.
class SilentProbe : public QObject, public KivMedia::DeviceProbeContext {
public:
    QObject *asQObject() override { return this; }
    // The callback is dropped without being called, so whoever asks hears of no devices and no
    // feature change can come from the probe itself.
    void queryOnce(int, QObject *, KivMedia::FeaturesCallback) override { }
    void watch(int, QObject *, KivMedia::FeaturesCallback) override { }
};

// A media engine as a plug-in hands it over: what the program asks of it is counted.
class FakeMediaProvider : public QObject, public KivMedia::MediaProvider {
    Q_OBJECT
    Q_INTERFACES(KivMedia::MediaProvider)

public:
    QObject *asQObject() override { return this; }
    KivMedia::DeviceProbeContext *createDeviceProbe() override
    {
        // Each call counts and returns a new probe without a parent. No pointer to it is kept
        // here, so its lifetime is up to the caller.
        ++probes;
        return new SilentProbe;
    }
    KivMedia::MediaSessionContext *createSessionContext() override { return nullptr; }

    // The media test expects 1 after this object was installed as provider and 0 when another
    // object was offered instead.
    int probes = 0;
};

// The popups a back-end is asked for: account, JID, title and text.
struct ShownPopup {
    // Null for a popup that belongs to no account. The pointer is kept for comparison and owns
    // nothing.
    KivAccount *account;
    QString jid;
    QString title;
    QString text;
};

// A popup object is created by the back-end and deletes itself, so a test has no handle on it.
// This shared list outlives the popups; a test clears it before it triggers one.
QList<ShownPopup> &shownPopups()
{
    static QList<ShownPopup> shown;
    return shown;
}

// Good for one popup: both entry points end by scheduling the object's own deletion.
class RecordingPopup : public QObject, public KivPopupInterface {
public:
    explicit RecordingPopup(QObject *parent)
        : QObject(parent)
    {
    }
    // Kind, icons and picture are ignored. The JID is stored in its full form, so an empty JID is
    // recorded as an empty string, which the row without an account expects.
    void popup(KivAccount *account, AccountEventKinds::PopupType, const XMPP::Jid &jid, const KivIcon *,
        const QString &title, const QPixmap &, const KivIcon *, const QString &text) override
    {
        shownPopups().append({ account, jid.full(), title, text });
        // Deferred rather than immediate, because the caller may still use the object after this
        // call returns.
        deleteLater();
    }
    void popupForEvent(KivAccount *, AccountEventKinds::PopupType, const XMPP::Jid &, const XMPP::Resource &,
        const UserListItem *, const KivEvent::Ptr &) override
    {
        // Popups for events are not recorded, yet the object still has to go, or it would stay
        // until its parent is destroyed.
        deleteLater();
    }
};

class RecordingBackend : public QObject, public KivPopupPluginInterface {
    Q_OBJECT
    Q_INTERFACES(KivPopupPluginInterface)

public:
    // The popup test writes this same text to options.ui.notifications.typename to choose the
    // back-end, so the two have to change together.
    QString name() const override { return QStringLiteral("Classic"); }
    bool isAvailable() const override { return true; }
    // The parent owns the popup as a fallback; normally deleteLater() removes it first.
    KivPopupInterface *createPopup(QObject *parent) override { return new RecordingPopup(parent); }
};

// The library names the test plug-ins note themselves under.
QStringList libraries(const QStringList &shortNames)
{
    // Keeps the given order and turns "alpha" into "tp_alpha". The result serves both as a filter
    // for notes and as an expected list, where the order counts.
    QStringList names;
    for (const QString &name : shortNames)
        names.append(QStringLiteral("tp_") + name);
    return names;
}

QDomElement element(QDomDocument &doc, const QString &xml)
{
    // The second argument turns on namespace processing, so an xmlns in the text becomes the
    // element's namespace. The caller passes in the document and keeps it alive while it uses the
    // element. The text has to be well-formed, since a parse failure is not reported here.
    doc.setContent(xml, true);
    return doc.documentElement();
}

// With quietly set, the value is stored but the options object emits no signal, so listeners do
// not react to the change. Tests use this to put an option in place as though it had been there
// before.
void setOption(const QString &name, bool value, bool quietly = false)
{
    KivOptions *options = KivOptions::instance();
    // blockSignals() returns the previous state, which is put back afterwards instead of assuming
    // that signals were enabled.
    const bool blocked = options->blockSignals(quietly);
    options->setOption(name, value);
    options->blockSignals(blocked);
}

// Moves a plug-in into the folder in one step, with the permissions already set.
bool installWithPermissions(const QString &plugin, QFileDevice::Permissions permissions, int owner)
{
    // "tp_unsafe" becomes "libtp_unsafe.so", both as the source in the build's plug-in directory
    // and as the name in the watched folder.
    const QString name = QStringLiteral("lib%1.so").arg(plugin);
    // Lies beside the marker directory and outside the plug-in folder, so the folder does not show
    // a half-copied file or one whose permissions are still to be set.
    const QString staging = markerDir() + QStringLiteral("/../staging");
    QDir().mkpath(staging);
    const QString staged = staging + QLatin1Char('/') + name;
    // QFile::copy() refuses to overwrite, so a file left by an earlier run has to go first.
    QFile::remove(staged);
    if (!QFile::copy(QStringLiteral(KIVORA_TEST_PLUGIN_DIR) + QLatin1Char('/') + name, staged))
        return false;
    QFile::setPermissions(staged, permissions);
    // A negative owner leaves the file with the current user. A group id of -1 tells chown() to
    // leave the group unchanged. Giving a file away needs root, which the calling test checks
    // beforehand.
    if (owner >= 0 && ::chown(QFile::encodeName(staged).constData(), uid_t(owner), gid_t(-1)) != 0)
        return false;
    // Within one file system this is a single step, so the file appears complete. It returns false
    // if a file of that name is already in the folder.
    return QFile::rename(staged, pluginFolder() + QLatin1Char('/') + name);
}

} // namespace

// The plug-in host against real plug-in libraries in a private data folder: finding and
// watching files, loading by option and by approval, dispatch orders, IQ handlers,
// toolbars and menus, and what is left after an unload.
class PluginHostTest : public QObject {
    Q_OBJECT

private:
    // Plain pointers rather than members by value, because cleanupTestCase() has to destroy these
    // objects in a chosen order.
    PluginManager *manager = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    // Created at the first ensureAccount() call and shared by the tests after it.
    KivAccount *account = nullptr;
    // What the manager has asked since init(), in order. Tests check both the number of questions
    // and their reason.
    QList<PluginLoadQuestion> questions;
    // What the callback returns for a question. It is reset to false before each test, so a test
    // that wants a file approved has to say so.
    bool answer = false;
    QObject popupParent;
    // The popup manager holds a pointer to this object. As a member it outlives that manager,
    // which cleanupTestCase() deletes.
    RecordingBackend popupBackend;
    PopupManager *popups = nullptr;

    KivAccount *ensureAccount()
    {
        // The first caller is ordersByPriorityAndFilePath(), after it has enabled its five
        // plug-ins. Later callers get the same account, and tests look up its index instead of
        // assuming a number.
        if (!account) {
            UserAccount settings;
            settings.name = QStringLiteral("Test");
            settings.jid = QStringLiteral("tester@example.org");
            account = new KivAccount(settings, contactList);
        }
        return account;
    }

    void installAndWait(const QString &plugin, const QString &shortName)
    {
        // QVERIFY returns from the function it stands in, so a failure here ends this helper and
        // is recorded, while the calling test goes on to its next line. The same holds for
        // enable().
        QVERIFY(!installPlugin(plugin).isEmpty());
        // The folder is watched through the event loop, which this macro keeps running while it
        // waits up to five seconds. A plain check straight after the copy would come too early.
        QTRY_VERIFY_WITH_TIMEOUT(manager->knownPlugins().contains(shortName), 5000);
    }

    void enable(const QString &shortName)
    {
        // Signals stay on here, so the manager reacts as it does to a user's switch. The check
        // below follows without an event loop in between, so loading has to be finished when
        // setOption() returns. The file must already be known.
        setOption(QStringLiteral("plugins.auto-load.") + shortName, true);
        QVERIFY(manager->isPluginEnabled(shortName));
    }

private slots:
    void initTestCase()
    {
        // The manager must first look while the plug-in folder does not exist yet.
        QVERIFY(!QFileInfo::exists(pluginFolder()));
        // Created before the environment, because the account hooks the environment carries come
        // from the manager.
        manager = new PluginManager;
        // Records the question first and then gives the prepared answer, so refused questions can
        // be counted too.
        manager->setLoadQuestion([this](const PluginLoadQuestion &question) {
            questions.append(question);
            return answer;
        });
        environment = new TestEnvironment;
        // The accounts report to the plug-ins, as the controller's accounts do.
        environment->hooks = manager->accountHooks();
        contactList = new KivContactList(environment, environment);
        // The status function reports Online each time, and the list holds just the recording
        // back-end, so popups end up in shownPopups() instead of on the screen.
        popups = new PopupManager(
            &popupParent, KivOptions::instance(), [] { return int(XMPP::Status::Online); }, { &popupBackend });
        // The first look finds no folder and must leave the list empty. The next test then checks
        // that a folder created later is still noticed.
        manager->loadAutoLoadPlugins(popups);
        QVERIFY(manager->knownPlugins().isEmpty());
    }

    void cleanupTestCase()
    {
        // Teardown runs from user to used: the account reports to the manager's hooks, so it goes
        // first, and the plug-ins are unloaded while the environment and popup manager still
        // exist. The manager goes last. If no test created an account, deleting the null pointer
        // does nothing.
        delete account;
        account = nullptr;
        QVERIFY(manager->unloadEverything());
        delete environment;
        delete popups;
        delete manager;
        manager = nullptr;
    }

    void init()
    {
        // Runs before each test and each data row. Options, loaded plug-ins and the account are
        // left as they are and carry over.
        questions.clear();
        answer = false;
    }

    void recordsFileInFolderCreatedLaterWithoutHotLoading()
    {
        // Set before the file exists. An enabled option alone is not enough for a file that turns
        // up while the program runs: the manager asks, gets the default answer of false and lists
        // the plug-in without loading it.
        setOption(QStringLiteral("plugins.auto-load.late"), true);
        installAndWait(QStringLiteral("tp_late"), QStringLiteral("late"));
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().reason, PluginLoadQuestion::NewFile);
        QCOMPARE(questions.first().shortName, QStringLiteral("late"));
        QVERIFY(!manager->isPluginEnabled(QStringLiteral("late")));
        QVERIFY(!codeRan(QStringLiteral("tp_late")));
        // The display name is known although no code of the library has run, so it has to come
        // from the metadata.
        QCOMPARE(manager->displayNameOf(QStringLiteral("late")), QStringLiteral("Late"));
        // Switched off quietly, so that later loadAutoLoadPlugins() calls do not ask about this
        // file again. Left on, it would add a question to counts that expect exactly one, and be
        // loaded where the answer is true.
        setOption(QStringLiteral("plugins.auto-load.late"), false, true);
    }

    void autoLoadOptionGatesLoading()
    {
        // The option is not set at this point, so the file is found without a question and stays
        // unloaded.
        installAndWait(QStringLiteral("tp_gate"), QStringLiteral("gate"));
        QVERIFY(!manager->isPluginEnabled(QStringLiteral("gate")));
        QVERIFY(!codeRan(QStringLiteral("tp_gate")));

        // Only the exact option counts, not one that merely ends in the short name.
        setOption(QStringLiteral("plugins.auto-load.other.gate"), true);
        QVERIFY(!manager->isPluginEnabled(QStringLiteral("gate")));
        QVERIFY(!codeRan(QStringLiteral("tp_gate")));

        // Each spy is created just before the switch it watches, so its count belongs to that one
        // change.
        QSignalSpy enabled(manager, &PluginManager::pluginEnabled);
        setOption(QStringLiteral("plugins.auto-load.gate"), true);
        QVERIFY(manager->isPluginEnabled(QStringLiteral("gate")));
        QVERIFY(codeRan(QStringLiteral("tp_gate")));
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(enabled.first().first().toString(), QStringLiteral("gate"));
        QCOMPARE(manager->displayNameOf(QStringLiteral("gate")), QStringLiteral("Test plug-in tp_gate"));
        // Empty for the whole test: switching the option on while the program runs loads the file
        // without asking, unlike an option that was already on when the file appeared.
        QVERIFY(questions.isEmpty());

        QSignalSpy disabled(manager, &PluginManager::pluginDisabled);
        setOption(QStringLiteral("plugins.auto-load.gate"), false);
        QVERIFY(!manager->isPluginEnabled(QStringLiteral("gate")));
        // The host is still there after the plug-in was disabled. Just its library is unloaded, so
        // the manager keeps listing it.
        QVERIFY(!hostOf(manager, QStringLiteral("gate"))->isLoaded());
        QCOMPARE(disabled.count(), 1);
    }

    void refusesFilesItMustNotRun_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<int>("owner");
        // In octal these are 0700 for the first set and 0760 for the second. They travel as int
        // because the data column is int, and are cast back before use.
        const int ownerOnly = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const int groupWritable = ownerOnly | int(QFileDevice::WriteGroup | QFileDevice::ReadGroup);
        // An empty short name means that there is no option to switch on for this file; an owner
        // of -1 leaves the file's owner alone.
        QTest::newRow("no short name") << QStringLiteral("tp_noshort") << QString() << ownerOnly << -1;
        QTest::newRow("group-writable") << QStringLiteral("tp_unsafe") << QStringLiteral("unsafe") << groupWritable
                                        << -1;
        QTest::newRow("another user's") << QStringLiteral("tp_stranger") << QStringLiteral("stranger") << ownerOnly
                                        << 4321;
    }

    void refusesFilesItMustNotRun()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, shortName);
        QFETCH(int, permissions);
        QFETCH(int, owner);
        // Skipped before any option or file is touched, so the row leaves no trace when not run as
        // root.
        if (owner >= 0 && geteuid() != 0)
            QSKIP("Only root can give a file to another user");
        if (!shortName.isEmpty())
            setOption(QStringLiteral("plugins.auto-load.") + shortName, true, true);
        // With the option on and questions answered with yes, neither can be the reason for a
        // refusal. What remains is the file itself.
        answer = true;
        const QStringList before = manager->knownPlugins();
        QVERIFY(installWithPermissions(plugin, QFileDevice::Permissions(permissions), owner));
        // Called directly instead of waiting for the watcher: that a file is not taken up could
        // otherwise be checked just by waiting for some arbitrary time.
        manager->dirsChanged();
        manager->loadAutoLoadPlugins(popups);
        // The file is not even listed, which is stricter than being listed but not loaded.
        QCOMPARE(manager->knownPlugins(), before);
        QVERIFY(!codeRan(plugin));
    }

    void approvalIsBoundToPathAndContents()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("libx.so"));
        const QString copy = dir.filePath(QStringLiteral("liby.so"));
        // Two files with the same bytes at different paths, so the check on the copy can fail on
        // the path alone. Each QFile closes at the end of its round, which puts the bytes on disk
        // before they are approved.
        for (const QString &path : { file, copy }) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("first contents");
        }
        PluginConsent consent;
        consent.approve(QStringLiteral("x"), file);
        QVERIFY(consent.isApproved(QStringLiteral("x"), file));
        QVERIFY(!consent.isApproved(QStringLiteral("x"), copy));
        QVERIFY(!consent.isApproved(QStringLiteral("other"), file));
        QFile out(file);
        QVERIFY(out.open(QIODevice::Append));
        out.write(" changed");
        // The object lives until the end of the test, so without this the added bytes could still
        // be in its buffer and the check would read the old contents.
        out.close();
        QVERIFY(!consent.isApproved(QStringLiteral("x"), file));
    }

    void enabledButUnapprovedFileIsAskedAbout()
    {
        // As if the option came from the profile's file rather than from the user.
        setOption(QStringLiteral("plugins.auto-load.fresh"), true, true);
        installAndWait(QStringLiteral("tp_fresh"), QStringLiteral("fresh"));
        // This is the question about the new file, answered with false. The refusal is not
        // remembered as final: the next pass asks again, now because the enabled file is
        // unapproved. One question is the right count, since the other plug-ins known by then are
        // switched off.
        QCOMPARE(questions.size(), 1);
        questions.clear();

        manager->loadAutoLoadPlugins(popups);
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().reason, PluginLoadQuestion::UnapprovedFile);
        QVERIFY(!codeRan(QStringLiteral("tp_fresh")));

        answer = true;
        manager->loadAutoLoadPlugins(popups);
        QVERIFY(manager->isPluginEnabled(QStringLiteral("fresh")));

        // Approved once: the next start loads it without asking.
        QVERIFY(hostOf(manager, QStringLiteral("fresh"))->unload());
        questions.clear();
        manager->loadAutoLoadPlugins(popups);
        QVERIFY(questions.isEmpty());
        QVERIFY(manager->isPluginEnabled(QStringLiteral("fresh")));
    }

    void ordersByPriorityAndFilePath()
    {
        // Found one at a time, so the finding order is the one listed.
        for (const QString &name : orderedFive)
            installAndWait(QStringLiteral("tp_") + name, name);
        // Plug-ins from earlier tests are known to the manager too, so the list is reduced to the
        // five before comparing.
        QStringList byPriority;
        const QList<PluginHost *> hosts = manager->hostsByPriority();
        for (PluginHost *host : hosts) {
            if (orderedFive.contains(host->shortName()))
                byPriority.append(host->shortName());
        }
        // Delta was found fourth and stands second, and beta comes before alpha against the path
        // order, so neither finding order nor path alone gives this list.
        QCOMPARE(byPriority,
            QStringList({ QStringLiteral("epsilon"), QStringLiteral("delta"), QStringLiteral("beta"),
                QStringLiteral("alpha"), QStringLiteral("gamma") }));
        for (const QString &name : orderedFive)
            enable(name);

        KivAccount *a = ensureAccount();
        const int id = manager->accountIndexOf(a);
        QVERIFY(id >= 0);
        clearNotes("kivora.test.incoming");
        QDomDocument doc;
        // False means that no plug-in consumed the message, which is why each of the five can
        // leave a note. A plug-in that stopped it would cut the list short.
        QVERIFY(!a->client()->distribute(element(doc, QStringLiteral("<message from='x@example.org/r'/>"))));
        QStringList incoming;
        for (const char *name : { "epsilon", "delta", "beta", "alpha", "gamma" })
            incoming.append(QStringLiteral("tp_%1:%2:message").arg(QLatin1String(name)).arg(id));
        // With account index 0 the first entry reads "tp_epsilon:0:message". The notes are
        // filtered by library because a plug-in left loaded by an earlier test may note the stanza
        // as well.
        QCOMPARE(notesOf("kivora.test.incoming", libraries(orderedFive)), incoming);

        // Outgoing notes hold just the library name, so libraries() gives the expected list
        // directly.
        clearNotes("kivora.test.outgoing");
        QDomElement outgoing = element(doc, QStringLiteral("<message id='plugin-order-1' to='x@example.org'/>"));
        manager->filterOutgoingStanza(a, outgoing);
        // Outgoing: by file path, whatever the priority.
        QCOMPARE(notesOf("kivora.test.outgoing", libraries(orderedFive)),
            libraries({ QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("delta"),
                QStringLiteral("epsilon"), QStringLiteral("gamma") }));
    }

    void dispatchesIqsToRegisteredHandlers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("ns");
        // Empty when no plug-in may take the IQ. The test then expects distribute() to return
        // false and the note list to be empty.
        QTest::addColumn<QString>("handledBy");
        QTest::newRow("get") << "get"
                             << "urn:kivora:test:tp_alpha"
                             << "alpha";
        QTest::newRow("set") << "set"
                             << "urn:kivora:test:tp_beta"
                             << "beta";
        // The same namespace as the first row, which is handled for "get", so the capital letter
        // alone makes the difference: the type is compared with case.
        QTest::newRow("capital Get") << "Get"
                                     << "urn:kivora:test:tp_alpha"
                                     << "";
        // Epsilon stands first in priority order. The test expects a single note, so no second
        // plug-in is asked once one has handled the IQ.
        QTest::newRow("pattern, first by priority") << "get"
                                                    << "urn:kivora:any:abc"
                                                    << "epsilon";
        // "abc" is accepted above; one more character at the end, or extra text in front as in the
        // next row, must make the match fail.
        QTest::newRow("pattern matches only whole") << "get"
                                                    << "urn:kivora:any:abc1"
                                                    << "";
        QTest::newRow("pattern not inside") << "get"
                                            << "x-urn:kivora:any:abc"
                                            << "";
        QTest::newRow("result never asked for") << "result"
                                                << "urn:kivora:test:tp_alpha"
                                                << "";
        QTest::newRow("error never asked for") << "error"
                                               << "urn:kivora:test:tp_alpha"
                                               << "";
    }

    void dispatchesIqsToRegisteredHandlers()
    {
        QFETCH(QString, type);
        QFETCH(QString, ns);
        QFETCH(QString, handledBy);
        KivAccount *a = ensureAccount();
        const int id = manager->accountIndexOf(a);
        // Relies on ordersByPriorityAndFilePath() having left the five enabled. Without this
        // check, the rows that expect no handler would pass with nothing loaded.
        for (const QString &name : orderedFive)
            QVERIFY(manager->isPluginEnabled(name));
        clearNotes("kivora.test.iq");
        QDomDocument doc;
        const QDomElement iq
            = element(doc, QStringLiteral("<iq type='%1' id='q1'><query xmlns='%2'/></iq>").arg(type, ns));
        QCOMPARE(a->client()->distribute(iq), !handledBy.isEmpty());
        const QStringList seen = notes("kivora.test.iq");
        if (handledBy.isEmpty()) {
            QCOMPARE(seen, QStringList());
        } else {
            // The first arg() fills handler and type together, then come the account index and the
            // namespace. For the first row and index 0 this gives
            // "tp_alpha:get:0:urn:kivora:test:tp_alpha:q1".
            QCOMPARE(seen, QStringList(QStringLiteral("tp_%1:%2:%3:%4:q1").arg(handledBy, type).arg(id).arg(ns)));
        }
    }

    void unloadLeavesNothingOfThePluginBehind()
    {
        KivAccount *a = ensureAccount();
        // Asks the manager afresh at each call and copies the ids into strings of its own, so
        // nothing compared later points into a library that has been unloaded.
        auto pageIds = [this] {
            QStringList ids;
            const QList<OAH_PluginOptionsTab *> pages = manager->pluginOptionsPages();
            for (OAH_PluginOptionsTab *page : pages)
                ids.append(QString::fromLatin1(page->id()));
            return ids;
        };
        // Shows that the page and the script filter are there beforehand; without this the checks
        // after the unload would pass even if they had never existed.
        QVERIFY(pageIds().contains(QStringLiteral("tp_alpha")));
        QVERIFY(manager->chatViewScriptFilters().contains(QStringLiteral("// tp_alpha")));

        QSignalSpy scripts(manager, &PluginManager::jsFiltersUpdated);
        setOption(QStringLiteral("plugins.auto-load.alpha"), false);
        QVERIFY(!hostOf(manager, QStringLiteral("alpha"))->isLoaded());
        QVERIFY(!pageIds().contains(QStringLiteral("tp_alpha")));
        // Another plug-in's page has to survive, so the removal is limited to the plug-in that was
        // switched off.
        QVERIFY(pageIds().contains(QStringLiteral("tp_beta")));
        QVERIFY(!manager->chatViewScriptFilters().contains(QStringLiteral("// tp_alpha")));
        // wait() counts just a signal that arrives while it waits, so the update has to be
        // announced later through the event loop and not from within setOption().
        QVERIFY(scripts.wait(2000));

        // Its IQ handler went with it: nothing calls into the unloaded library.
        clearNotes("kivora.test.iq");
        QDomDocument doc;
        QVERIFY(!a->client()->distribute(
            element(doc, QStringLiteral("<iq type='get' id='q2'><query xmlns='urn:kivora:test:tp_alpha'/></iq>"))));
        QCOMPARE(notes("kivora.test.iq"), QStringList());
        // The options page the manager hands out comes from no unloaded plug-in either.
        delete manager->pluginOptionsWidget(QStringLiteral("alpha"));

        // Put back because the login test expects a note from each of the five.
        enable(QStringLiteral("alpha"));
    }

    void toolbarButtonsLeaveOpenWindowsWhenDisabled()
    {
        KivAccount *a = ensureAccount();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *toolbar = new QToolBar(&window);
        layout->addWidget(toolbar);
        window.resize(420, 60);
        // The last argument names the plug-in to add buttons for. Beta contributes two: one built
        // from the button it lists, then an action it makes itself, recognisable by its object
        // name.
        manager->fillChatToolbar(
            &window, toolbar, a, XMPP::Jid(QStringLiteral("x@example.org")), QStringLiteral("beta"));
        QCOMPARE(toolbar->actions().size(), 2);
        QAction *listed = toolbar->actions().at(0);
        QCOMPARE(listed->text(), QStringLiteral("Play tp_beta"));
        QCOMPARE(listed->toolTip(), QStringLiteral("Play tp_beta"));
        QCOMPARE(listed->statusTip(), QStringLiteral("Play tp_beta"));
        QVERIFY(listed->objectName().isEmpty());
        QCOMPARE(toolbar->actions().at(1)->objectName(), QStringLiteral("beta"));
        clearNotes("kivora.test.pressed");
        listed->trigger();
        QCOMPARE(notes("kivora.test.pressed"), QStringList(QStringLiteral("tp_beta")));

        manager->fillChatToolbar(
            &window, toolbar, a, XMPP::Jid(QStringLiteral("x@example.org")), QStringLiteral("gate"));
        // Gate was switched off by an earlier test, so it adds nothing and the count stays at 2.
        // Gamma then brings it to 4.
        QCOMPARE(toolbar->actions().size(), 2);
        manager->fillChatToolbar(
            &window, toolbar, a, XMPP::Jid(QStringLiteral("x@example.org")), QStringLiteral("gamma"));
        QCOMPARE(toolbar->actions().size(), 4);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A picture for a person to look at; whether saving worked is not checked.
        window.grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/plugin-toolbar.png"));

        setOption(QStringLiteral("plugins.auto-load.beta"), false);
        // The window is still open and loses beta's two actions, going from 4 to 2. The macro
        // allows for removal that happens later in the event loop.
        QTRY_COMPARE(toolbar->actions().size(), 2);
        for (QAction *action : toolbar->actions())
            QVERIFY(!action->text().contains(QLatin1String("tp_beta")));
        enable(QStringLiteral("beta"));
    }

    void contactMenuGetsListedItemsWithAccountAndJid()
    {
        KivAccount *a = ensureAccount();
        const int id = manager->accountIndexOf(a);
        QMenu menu;
        // Goes to the host directly, so the menu holds this one plug-in's items. Account index and
        // JID are attached to each action as properties, which the plug-in can read when the item
        // is triggered.
        hostOf(manager, QStringLiteral("delta"))->fillContactMenu(&menu, id, QStringLiteral("x@example.org"));
        QCOMPARE(menu.actions().size(), 2);
        QCOMPARE(menu.actions().at(0)->text(), QStringLiteral("First"));
        QCOMPARE(menu.actions().at(1)->text(), QStringLiteral("Second"));
        for (QAction *action : menu.actions()) {
            QCOMPARE(action->property("account").toInt(), id);
            QCOMPARE(action->property("jid").toString(), QStringLiteral("x@example.org"));
        }
        clearNotes("kivora.test.menu");
        menu.actions().at(1)->trigger();
        QCOMPARE(notes("kivora.test.menu"), QStringList(QStringLiteral("tp_delta")));
    }

    void tellsEachPluginOfLoginAndLogoutOnce()
    {
        KivAccount *a = ensureAccount();
        const int id = manager->accountIndexOf(a);
        clearNotes("kivora.test.login");
        clearNotes("kivora.test.logout");
        QSignalSpy loggedOut(manager, &PluginManager::accountLoggedOut);
        // The hooks are called directly, so no connection to a server is needed.
        manager->notifyBeforeLogin(a);
        QStringList once;
        for (const QString &name : orderedFive)
            once.append(QStringLiteral("tp_%1:%2").arg(name).arg(id));
        QStringList logins = notes("kivora.test.login");
        logins.sort();
        QStringList expected = once;
        expected.sort();
        // Every loaded plug-in watches; each hears of the login once, and none of a logout.
        for (const QString &entry : expected)
            QCOMPARE(logins.count(entry), 1);
        QCOMPARE(notes("kivora.test.logout"), QStringList());

        manager->notifyLogout(a);
        const QStringList logouts = notes("kivora.test.logout");
        for (const QString &entry : expected)
            QCOMPARE(logouts.count(entry), 1);
        // One signal for the account, however many plug-ins were told.
        QCOMPARE(loggedOut.count(), 1);
        QCOMPARE(loggedOut.first().first().toInt(), id);
    }

    void raisedEventCallsItsReceiverWhileItLives_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("call");
        // Qt's SLOT() macro puts a "1" before the signature, so this is the text SLOT(bare())
        // gives. The other row passes just a method name, and the receiver then gets account and
        // JID.
        QTest::newRow("slot form, no arguments") << "1bare()"
                                                 << "bare";
        // "%1" stands for the account index, which is not known until the test runs.
        QTest::newRow("plain name, account and jid") << "opened"
                                                     << "%1 x@example.org/r";
    }

    void raisedEventCallsItsReceiverWhileItLives()
    {
        QFETCH(QString, slot);
        QFETCH(QString, call);
        KivAccount *a = ensureAccount();
        const int id = manager->accountIndexOf(a);
        PluginHost *host = hostOf(manager, QStringLiteral("gamma"));
        // On the heap, because the test deletes it halfway through.
        auto *receiver = new EventReceiver;
        // Kept in a variable so that the bytes behind constData() live through the call.
        const QByteArray slotText = slot.toLatin1();
        const XMPP::Jid from(QStringLiteral("x@example.org/r"));
        // Emptied first, so the event peeked at below is the one raised here.
        a->eventQueue()->clear();
        host->accountControl()->raiseEvent(
            id, from.full(), QStringLiteral("Game invitation"), receiver, slotText.constData());
        // Routed like any event: queued under the bare JID of a sender outside the roster.
        auto event = a->eventQueue()->peek(XMPP::Jid(from.bare()), true).dynamicCast<PluginEvent>();
        QVERIFY(event);
        QCOMPARE(event->type(), int(KivEvent::Plugin));
        event->activate();
        // The index is filled in just where a placeholder exists; arg() without one would print a
        // warning.
        QCOMPARE(receiver->calls, QStringList(call.contains(QLatin1String("%1")) ? call.arg(id) : call));

        delete receiver;
        // The event outlives its receiver, since the shared pointer still holds it. Activating it
        // now has to do nothing; a call through the old pointer would touch freed memory.
        event->activate();
        a->eventQueue()->clear();
    }

    void readsMetadataWithoutRunningCode()
    {
        PluginHost *gate = hostOf(manager, QStringLiteral("gate"));
        QVERIFY(!gate->isLoaded());
        QCOMPARE(gate->priority(), 2);
        // The description is ready for HTML display: angle brackets are escaped, while the line
        // break is real markup.
        QCOMPARE(gate->description(), QStringLiteral("Opens &lt;and&gt; closes<br>at will"));
        QVERIFY(gate->icon().isNull());

        // A delivered plug-in, read in place: its metadata only.
        PluginHost trigrid(manager, QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libtrigrid.so"));
        QVERIFY(trigrid.isValid());
        QVERIFY(!trigrid.isLoaded());
        // The file is libtrigrid.so, so the short name comes from the metadata and not from the
        // file name.
        QCOMPARE(trigrid.shortName(), QStringLiteral("noughtsandcrosses"));
        QCOMPARE(trigrid.name(), QStringLiteral("Noughts and Crosses"));
        QCOMPARE(trigrid.version(), QStringLiteral(KIVORA_PROGRAM_VERSION));
        QVERIFY(!trigrid.icon().isNull());
        // These are the first bytes of the PNG signature, so rawIcon holds the encoded image and
        // not a decoded icon.
        QVERIFY(trigrid.ownMetadata().value(QStringLiteral("rawIcon")).toByteArray().startsWith("\x89PNG"));
    }

    void writesMessageTextEscaped_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain")
            << "bob@example.org"
            << "hi"
            << ""
            << "chat"
            << "<message to='bob@example.org' type='chat'><subject></subject><body>hi</body></message>";
        // Attributes stand in single quotes, so an apostrophe in the address or type is escaped
        // there, while in the body 'c' keeps its quotes and just < and & change.
        QTest::newRow("markup and quotes") << "b'o\"b@example.org"
                                           << "a<b & 'c'"
                                           << "x>y"
                                           << "ch'at"
                                           << "<message to='b&apos;o&quot;b@example.org' type='ch&apos;at'>"
                                              "<subject>x&gt;y</subject><body>a&lt;b &amp; 'c'</body></message>";
        // Values that look like placeholders have to come through literally. Filling the text with
        // one arg() call after another would replace the "%1" of the subject by a later value.
        QTest::newRow("placeholders stay") << "%2@example.org"
                                           << "%3 %4"
                                           << "%1"
                                           << "chat"
                                           << "<message to='%2@example.org' type='chat'><subject>%1</subject>"
                                              "<body>%3 %4</body></message>";
    }

    void writesMessageTextEscaped()
    {
        QFETCH(QString, to);
        QFETCH(QString, body);
        QFETCH(QString, subject);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QCOMPARE(PluginStanzaIo::messageText(to, body, subject, type), text);
    }

    void answersComeOnlyFromWhomWasAsked_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("askedTo");
        QTest::addColumn<bool>("expected");
        QTest::newRow("the addressee") << "bob@example.org/desk"
                                       << "bob@example.org/desk" << true;
        QTest::newRow("another resource") << "bob@example.org/phone"
                                          << "bob@example.org/desk" << false;
        QTest::newRow("someone else") << "eve@example.org/desk"
                                      << "bob@example.org/desk" << false;
        // An empty askedTo means that the question went to the user's own server. Then no sender,
        // the server's domain or the user's own bare address count as its answer.
        QTest::newRow("own server, no sender") << ""
                                               << "" << true;
        QTest::newRow("own server by name") << "example.org"
                                            << "" << true;
        QTest::newRow("own bare address") << "me@example.org"
                                          << "" << true;
        QTest::newRow("a stranger for the server") << "eve@example.org/desk"
                                                   << "" << false;
        // A missing sender stands for the own server, so it cannot answer for a contact.
        QTest::newRow("no sender for a contact") << ""
                                                 << "bob@example.org/desk" << false;
    }

    void answersComeOnlyFromWhomWasAsked()
    {
        QFETCH(QString, from);
        QFETCH(QString, askedTo);
        QFETCH(bool, expected);
        QCOMPARE(PluginStanzaIo::isExpectedAnswerSender(
                     XMPP::Jid(from), askedTo, XMPP::Jid(QStringLiteral("me@example.org/desk"))),
            expected);
    }

    void metadataFollowsTheInterfaceLanguage()
    {
        TranslationManager::instance()->loadTranslation(QStringLiteral("ru_RU"));
        // A new host is built while Russian is active, because the manager's own host for this
        // file was created under the earlier language.
        PluginHost gate(manager, manager->pluginFilePath(QStringLiteral("gate")));
        // Switched back before the checks, so a failing one cannot leave later tests in Russian.
        // The name is still Russian afterwards, so it was fixed when the host was built.
        TranslationManager::instance()->loadTranslation(QStringLiteral("en"));
        QCOMPARE(gate.name(), QStringLiteral("Ворота"));
        // The same text as in readsMetadataWithoutRunningCode(): a field without a translation for
        // the language keeps its general text.
        QCOMPARE(gate.description(), QStringLiteral("Opens &lt;and&gt; closes<br>at will"));
    }

    // A plug-in's own options live under its short name; the program's are read by their names.
    void pluginOptionsLiveUnderTheShortName()
    {
        PluginOptionsAccess *options = hostOf(manager, QStringLiteral("gamma"))->optionsAccess();
        // Nothing is stored yet, so the given default of 7 comes back. After the write, the stored
        // 9 wins over the same default.
        QCOMPARE(options->readPluginOption(QStringLiteral("board.size"), 7), QVariant(7));
        options->writePluginOption(QStringLiteral("board.size"), 9);
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("plugins.options.gamma.board.size")), QVariant(9));
        QCOMPARE(options->readPluginOption(QStringLiteral("board.size"), 7), QVariant(9));
        // Another plug-in's option of the same name is its own.
        QCOMPARE(
            hostOf(manager, QStringLiteral("gate"))->optionsAccess()->readPluginOption(QStringLiteral("board.size"), 7),
            QVariant(7));
        options->writeGlobalOption(QStringLiteral("options.ui.kivora-test.flag"), true);
        QCOMPARE(options->readGlobalOption(QStringLiteral("options.ui.kivora-test.flag")), QVariant(true));
    }

    void answersForUnknownAccountsAreTheEmptyOnes()
    {
        PluginHost *host = hostOf(manager, QStringLiteral("gamma"));
        // No account has index 99. Each query has its own fixed answer for that case, and plug-ins
        // see these exact values: a status of "online", "-1" as text or as a list with one entry,
        // or the number -1.
        QCOMPARE(host->accountInfo()->accountStatus(99), QStringLiteral("online"));
        QCOMPARE(host->accountInfo()->accountJid(99), QStringLiteral("-1"));
        QCOMPARE(host->accountInfo()->accountRoster(99), QStringList(QStringLiteral("-1")));
        QCOMPARE(host->stanzaIo()->newStanzaId(-1), QString());
        QCOMPARE(host->accountInfo()->accountProxyPort(99), -1);
        QCOMPARE(host->stanzaIo()->escapeXml(QStringLiteral("a<b & 'c'")), QStringLiteral("a&lt;b &amp; 'c'"));
        QCOMPARE(host->programInfo()->buildInfo(), QString());
        // Also what popupTimeout() falls back to once a kind has been unregistered.
        QCOMPARE(host->popupTimeout(QStringLiteral("never registered")), 5);
    }

    // Through a plug-in's popup host: the kinds it registers keep their ids.
    void popupKindsKeepTheirIdsUntilUnregistered()
    {
        PluginHost *gamma = hostOf(manager, QStringLiteral("gamma"));
        QCOMPARE(callHost(gamma, QStringLiteral("popupTimeout"), { "x" }).toInt(), 5);
        const QString kind = QStringLiteral("Kivora game invitation");
        const int id
            = callHost(gamma, QStringLiteral("registerPopupKind"), { kind, 8, "plugins.options.gamma.popup" }).toInt();
        QVERIFY(id >= 12);
        // Registering the same kind again returns the first id and changes nothing: the timeout
        // stays at 8 instead of becoming 3.
        QCOMPARE(
            callHost(gamma, QStringLiteral("registerPopupKind"), { kind, 3, "plugins.options.gamma.other" }).toInt(),
            id);
        QCOMPARE(callHost(gamma, QStringLiteral("popupTimeout"), { kind }).toInt(), 8);
        callHost(gamma, QStringLiteral("unregisterPopupKind"), { kind });
        QCOMPARE(callHost(gamma, QStringLiteral("popupTimeout"), { kind }).toInt(), 5);
    }

    // A plug-in's popup for a JID belongs to the account's contact; without a valid
    // account it is no contact's. The user's popup switch applies to both.
    void pluginPopupsNameTheAccountsContact_data()
    {
        QTest::addColumn<bool>("switchedOn");
        QTest::addColumn<bool>("validAccount");
        QTest::newRow("an account's contact") << true << true;
        QTest::newRow("no account") << true << false;
        QTest::newRow("passive popups off") << false << true;
    }

    void pluginPopupsNameTheAccountsContact()
    {
        QFETCH(bool, switchedOn);
        QFETCH(bool, validAccount);
        KivAccount *a = ensureAccount();
        // Selects the recording back-end by the name it reports.
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.notifications.typename"), QStringLiteral("Classic"));
        setOption(QStringLiteral("options.ui.notifications.passive-popups.enabled"), switchedOn);
        shownPopups().clear();
        const int account = validAccount ? manager->accountIndexOf(a) : 99;
        // The message text comes before the title in this call, while ShownPopup lists the title
        // first.
        callHost(hostOf(manager, QStringLiteral("gamma")), QStringLiteral("showPopupFor"),
            { account, "rook@example.org", "Your move", "Kivora chess", "gamma/button", 12 });
        QCOMPARE(shownPopups().size(), switchedOn ? 1 : 0);
        // The list is empty in this row, so first() below may not be reached.
        if (!switchedOn)
            return;
        const ShownPopup popup = shownPopups().first();
        QCOMPARE(popup.account, validAccount ? a : nullptr);
        // Without a valid account the popup still appears, but the JID is dropped along with the
        // account.
        QCOMPARE(popup.jid, validAccount ? QStringLiteral("rook@example.org") : QString());
        QCOMPARE(popup.title, QStringLiteral("Kivora chess"));
        QCOMPARE(popup.text, QStringLiteral("Your move"));
    }

    // The first host in priority order whose short name, or else whose name, is the text
    // ends the walk, loaded or not.
    void findPluginTakesTheFirstMatchInPriorityOrder()
    {
        installAndWait(QStringLiteral("tp_mirror"), QStringLiteral("mirror"));
        installAndWait(QStringLiteral("tp_kestrel"), QStringLiteral("Kestrel"));
        enable(QStringLiteral("mirror"));
        enable(QStringLiteral("Kestrel"));
        PluginHost *mirror = hostOf(manager, QStringLiteral("mirror"));
        PluginHost *kestrel = hostOf(manager, QStringLiteral("Kestrel"));
        // Asks through the Kestrel plug-in's own host, with which the whole lookup is made. An
        // unknown name gives a null pointer.
        const auto found = [kestrel](const char *name) {
            return callHost(kestrel, QStringLiteral("findPlugin"), { QLatin1String(name) }).value<QObject *>();
        };
        // Both must be loaded; otherwise the comparisons below could succeed by comparing null
        // with null.
        QVERIFY(mirror->instance() && kestrel->instance());
        // The earlier plug-in's name beats the later one's short name.
        QCOMPARE(found("Kestrel"), mirror->instance());
        QCOMPARE(found("mirror"), mirror->instance());
        QCOMPARE(found("Kestrel bird"), kestrel->instance());
        // Differs from the short name in its first letter alone, so the lookup heeds case.
        QCOMPARE(found("kestrel"), nullptr);
        QCOMPARE(found("Test plug-in tp_gamma"), hostOf(manager, QStringLiteral("gamma"))->instance());

        const QVariantMap metadata = callHost(kestrel, QStringLiteral("ownMetadata")).toMap();
        QCOMPARE(metadata.value(QStringLiteral("name")).toString(), QStringLiteral("Kestrel bird"));
        QCOMPARE(metadata.value(QStringLiteral("shortname")).toString(), QStringLiteral("Kestrel"));
        QCOMPARE(metadata.value(QStringLiteral("priority")).toInt(), 1);
        QVERIFY(metadata.value(QStringLiteral("rawIcon")).toByteArray().isEmpty());
        const QVariantMap property = kestrel->instance()->property("metadata").toMap();
        QCOMPARE(property.keys(), metadata.keys());
        QCOMPARE(property.value(QStringLiteral("name")), metadata.value(QStringLiteral("name")));

        // Known but not loaded, the first match still ends the walk.
        setOption(QStringLiteral("plugins.auto-load.mirror"), false);
        QVERIFY(!mirror->isLoaded());
        // The unloaded mirror still matches by name and has no instance to give. The walk does not
        // go on to the plug-in whose short name is "Kestrel", although that one is loaded.
        QCOMPARE(found("Kestrel"), nullptr);
        setOption(QStringLiteral("plugins.auto-load.Kestrel"), false);
    }

    void mediaProviderIsKeptWhileItsObjectLives_data()
    {
        QTest::addColumn<bool>("isProvider");
        QTest::newRow("a provider") << true;
        QTest::newRow("no provider at all") << false;
    }

    void mediaProviderIsKeptWhileItsObjectLives()
    {
        QFETCH(bool, isProvider);
        // Created in both rows. When the plain object is offered instead, its probe count of 0
        // shows that it was left alone.
        auto *provider = new FakeMediaProvider;
        QObject plain;
        QObject *offered = isProvider ? static_cast<QObject *>(provider) : &plain;
        QSignalSpy availability(MediaDeviceWatcher::instance(), &MediaDeviceWatcher::availibityChanged);
        callHost(hostOf(manager, QStringLiteral("gamma")), QStringLiteral("installMediaProvider"),
            { QVariant::fromValue(offered) });
        QCOMPARE(KivMedia::isProviderSet(), isProvider);
        // Installing probes the new provider's devices, which accounts hear of.
        QCOMPARE(provider->probes, isProvider ? 1 : 0);
        QCOMPARE(availability.size(), isProvider ? 1 : 0);
        if (isProvider)
            QCOMPARE(KivMedia::provider(), static_cast<KivMedia::MediaProvider *>(provider));
        delete provider;
        // Nobody tells the program that the object is gone, so it has to notice the deletion
        // itself.
        QVERIFY(!KivMedia::isProviderSet());
        // The probe went with its provider, and so did the media.
        QCOMPARE(availability.size(), isProvider ? 2 : 0);
        MediaDeviceWatcher::instance()->restartFeatures();
        // Restarting without a provider has nothing to probe and so announces nothing further.
        QCOMPARE(availability.size(), isProvider ? 2 : 0);
    }

    void chosenMediaDevicesReachTheWatcherInOrder()
    {
        MediaDeviceWatcher *watcher = MediaDeviceWatcher::instance();
        QSignalSpy updated(watcher, &MediaDeviceWatcher::updated);
        PluginHost *gamma = hostOf(manager, QStringLiteral("gamma"));
        // Microphone, speaker, camera: each value differs, so a swapped pair would show in the
        // checks below.
        callHost(gamma, QStringLiteral("selectMediaDevices"), { "mic-1", "speaker-2", "camera-3" });
        QCOMPARE(updated.size(), 1);
        QCOMPARE(watcher->audioInput(), QStringLiteral("mic-1"));
        QCOMPARE(watcher->audioOutput(), QStringLiteral("speaker-2"));
        QCOMPARE(watcher->videoInput(), QStringLiteral("camera-3"));
        // The same choice again is announced again.
        callHost(gamma, QStringLiteral("selectMediaDevices"), { "mic-1", "speaker-2", "camera-3" });
        QCOMPARE(updated.size(), 2);
    }
};

// The Q_OBJECT classes are declared in a source file and not in a header, so their generated
// meta-object code has to be included at its end.
KIVORA_TEST(PluginHostTest)

#include "tst_pluginhost.moc"
