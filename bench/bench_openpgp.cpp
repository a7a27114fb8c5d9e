// Figures for the OpenPGP plug-in over a keyring of many keys (500 unless a count is given):
// how long the key list takes, how long presence signing holds the outgoing hook, and the
// longest stall of the GUI thread while gpg lists, imports and exports; then the longest
// turn of the event loop (a 0 ms watchdog timer) while a presence goes out signed and while
// the settings page lists every key as a contact's known key.
#include "gpgprocess.h"
#include "model.h"
#include "openpgpmessaging.h"
#include "options.h"
#include "plugingnupg.h"
#include "turnwatch.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableView>
#include <QtXml/QDomDocument>

#include <cstdio>

using namespace SigilboxNamespace;

namespace {

// The longest gap between ticks of a 5 ms timer: how long the event loop was held.
class StallMeter : public QObject {
public:
    // The tick handler restarts the clock, so one call both reads the time since the last tick and
    // starts the next gap. With ticks at 5, 10 and 48 ms the gaps are 5, 5 and 38, and longest
    // ends at 38. A loop that is never held still shows about 5, the timer's own interval.
    StallMeter()
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 gap = clock.restart();
            longest = qMax(longest, gap);
        });
    }
    void start()
    {
        // Cleared here so that one meter can serve several phases in turn. The clock has to run
        // before the first tick, because restart() needs a started clock.
        longest = 0;
        clock.start();
        timer.start();
    }
    qint64 stop()
    {
        timer.stop();
        return longest;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

// Runs the event loop until done() holds, looking after every turn.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // Asked once more after the loop, so a condition that came true in the last turn before the
    // timeout still counts as success.
    return done();
}

// The program's side as the plug-in sees it: one account with a key and many known contact
// keys; what the plug-in writes is kept.
class BenchHosts : public AccountInfoAccessingHost,
                   public OptionAccessingHost,
                   public StanzaSendingHost,
                   public KivAccountControllingHost {
public:
    // Set by main before the plug-in is attached; accountPgpKey() hands it out as the signing key
    // of account 0.
    QString ownKey;
    // Contact address to key id. It stays empty while presences are signed and is filled just
    // before the settings page is built.
    QMap<QString, QString> known;
    QStringList writtenStanzas;

    QString accountStatus(int) override { return QStringLiteral("online"); }
    QString accountStatusText(int) override { return QString(); }
    QString accountProxyHost(int) override { return QString(); }
    int accountProxyPort(int) override { return 0; }
    QString accountProxyUser(int) override { return QString(); }
    QString accountProxyPassword(int) override { return QString(); }
    QString accountJid(int account) override
    {
        // Account 0 is the only one there is: other numbers get an empty address here, "-1" from
        // accountKey() and no PGP key.
        return account == 0 ? QStringLiteral("bench@example.org/kivora") : QString();
    }
    QString accountKey(int account) override { return account == 0 ? QStringLiteral("bench") : QStringLiteral("-1"); }
    QString accountName(int) override { return QStringLiteral("Kivora bench"); }
    QStringList accountRoster(int) override { return known.keys(); }
    int onlineAccountFor(const QString &) override { return 0; }
    QString accountPgpKey(int account) override { return account == 0 ? ownKey : QString(); }
    QMap<QString, QString> knownContactKeys(int account) override
    {
        return account == 0 ? known : QMap<QString, QString>();
    }

    void writePluginOption(const QString &, const QVariant &) override { }
    // Nothing is stored, so readers get the default they pass in and the plug-in runs on its
    // default settings.
    QVariant readPluginOption(const QString &, const QVariant &defaultValue) override { return defaultValue; }
    void writeGlobalOption(const QString &, const QVariant &) override { }
    QVariant readGlobalOption(const QString &) override { return QVariant(); }
    void addOptionsPage(OAH_PluginOptionsTab *) override { }
    void removeOptionsPage(OAH_PluginOptionsTab *) override { }

    // Both overloads append to the same list, so signedPresenceTurn() finds the signed presence
    // whether it was written as text or as an element.
    void writeStanza(int, const QString &xml) override { writtenStanzas.append(xml); }
    void writeStanza(int, const QDomElement &stanza) override
    {
        QString text;
        QTextStream out(&text);
        // An indent of -1 adds no whitespace, so the text holds the stanza alone.
        stanza.save(out, -1);
        writtenStanzas.append(text);
    }
    void writeMessage(int, const QString &, const QString &, const QString &, const QString &) override { }
    QString newStanzaId(int) override { return QStringLiteral("bench"); }
    QString escapeXml(const QString &text) override { return text.toHtmlEscaped(); }

    void changeStatus(int, const QString &, const QString &) override { }
    void assignContactKey(int, const QString &) override { }
    void forgetContactKey(int, const QString &) override { }
    bool showSystemHtml(int, const QString &, const QString &) override { return true; }
    bool showSystemText(int, const QString &, const QString &) override { return true; }
    void watchBeforeLogin(QObject *, std::function<void(int)>) override { }
    void watchLogout(QObject *, std::function<void(int)>) override { }
    void overrideClientVersion(int, const QVariantMap &) override { }
};

// One presence change through the outgoing hook, from the turn that offers it to the
// presence on its way with its signature: the longest turn and the time it took.
bool signedPresenceTurn(
    OpenPgpMessaging &messaging, BenchHosts &hosts, const QString &status, double *longestMs, qint64 *tookMs)
{
    // The list of written stanzas keeps growing from call to call. Without this mark the signed
    // presence of the previous change would end the wait at once; with 5 stanzas written before,
    // only a sixth can.
    const int writtenBefore = int(hosts.writtenStanzas.size());
    QDomDocument doc;
    QDomElement presence = doc.createElementNS(QStringLiteral("jabber:client"), QStringLiteral("presence"));
    QDomElement text = doc.createElement(QStringLiteral("status"));
    text.appendChild(doc.createTextNode(status));
    presence.appendChild(text);
    doc.appendChild(presence);
    bool signedAtOnce = false;
    TurnWatch turns;
    QElapsedTimer clock;
    turns.restart();
    clock.start();
    // The hook is called from a timer so that it runs inside a turn of the event loop, where the
    // turn watch can see how long it holds it. The references captured stay valid because
    // spinUntil() below runs that turn before this function returns.
    QTimer::singleShot(0, [&] {
        // A second handle to the same element. If the hook clears it to hold the presence back,
        // the check below reads that as not signed yet, and the wait goes on for a written stanza.
        QDomElement stanza = presence;
        messaging.processOutgoing(0, stanza);
        // A hook that signs in place lets the presence go on at once.
        signedAtOnce = !stanza.isNull()
            && !stanza.elementsByTagNameNS(QStringLiteral("jabber:x:signed"), QStringLiteral("x")).isEmpty();
    });
    const bool done = spinUntil(
        [&] {
            // Two ways to be done: the signature was put into the offered stanza itself, or a
            // signed presence came later through writeStanza(). Only the newest stanza is looked
            // at.
            return signedAtOnce
                || (hosts.writtenStanzas.size() > writtenBefore
                    && hosts.writtenStanzas.last().contains(QLatin1String("jabber:x:signed")));
        },
        60000);
    *tookMs = clock.elapsed();
    *longestMs = turns.longestMs();
    // Both figures are filled in on a timeout too; only this result tells whether a signature was
    // seen.
    return done;
}

// One run through the host, waited for on the event loop.
GnuPgAnswer waitFor(GnuPgAccessingHost &gnuPg, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QObject context;
    GnuPgAnswer answer;
    QEventLoop loop;
    // The callback writes to locals by reference, which holds because exec() keeps this function
    // alive until quit(). The answer has to arrive from the event loop: a quit() before exec() has
    // started has no effect.
    gnuPg.runGnuPg(&context, arguments, input, [&](const GnuPgAnswer &result) {
        answer = result;
        loop.quit();
    });
    loop.exec();
    return answer;
}

} // namespace

// The phases build on one another: key generation fills the keyring, the key list supplies the
// fingerprints for signing and for the known keys, and the export supplies the input of the
// import.
int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plug-in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 500;
    // A throwaway keyring, removed when main returns. GNUPGHOME is set before the first gpg run
    // and inherited by the child processes, so the user's own keys are left alone.
    QTemporaryDir home(QStringLiteral("/tmp/bopgpXXXXXX"));
    qputenv("GNUPGHOME", QFile::encodeName(home.path()));
    GpgProcess::setProgramPath(QString());
    if (!PluginGnuPg().hasGnuPg()) {
        std::printf("gpg not found\n");
        return 1;
    }

    QString parameters;
    for (int i = 0; i < count; ++i) {
        parameters += QStringLiteral("Key-Type: EDDSA\nKey-Curve: ed25519\nSubkey-Type: ECDH\nSubkey-Curve: cv25519\n"
                                     "Name-Real: Kivora Bench %1\nName-Email: bench%1@example.org\nExpire-Date: 0\n"
                                     "%no-protection\n%commit\n")
                          .arg(i);
    }
    QElapsedTimer clock;
    clock.start();
    PluginGnuPg gnuPg;
    // 30 * 60 * 1000 = 1,800,000 ms, half an hour, since one run has to make the whole keyring.
    gnuPg.setRunTimeout(30 * 60 * 1000);
    const GnuPgAnswer generated
        = waitFor(gnuPg, { QStringLiteral("--batch"), QStringLiteral("--gen-key") }, parameters.toUtf8());
    if (!generated.succeeded) {
        std::printf("key generation failed: %s\n", qPrintable(generated.error));
        return 1;
    }
    std::printf("generated %d key pairs in %lld ms\n", count, clock.elapsed());

    StallMeter stall;
    Model model(&gnuPg);
    QEventLoop loop;
    // Connected before the list is requested, so the signal that ends loop.exec() cannot be
    // missed.
    QObject::connect(&model, &Model::keysListUpdated, &loop, &QEventLoop::quit);
    stall.start();
    clock.restart();
    model.updateAllKeys();
    loop.exec();
    std::printf(
        "key list of %d keys: %lld ms, longest GUI stall %lld ms\n", model.rowCount(), clock.elapsed(), stall.stop());

    stall.start();
    clock.restart();
    const GnuPgAnswer exportAll = waitFor(gnuPg, { QStringLiteral("--armor"), QStringLiteral("--export") });
    std::printf("export of all public keys (%lld bytes): %lld ms, longest GUI stall %lld ms\n",
        qint64(exportAll.output.size()), clock.elapsed(), stall.stop());

    stall.start();
    clock.restart();
    // The keys come from this same keyring, so the figure is for keys gpg already holds, not for
    // new ones.
    waitFor(gnuPg,
        { QStringLiteral("--batch"), QStringLiteral("--import-options"), QStringLiteral("import-minimal"),
            QStringLiteral("--import") },
        exportAll.output.toUtf8());
    std::printf("import of the same keys: %lld ms, longest GUI stall %lld ms\n", clock.elapsed(), stall.stop());

    // Any row would do: the keys were made without protection, so signing needs no passphrase.
    const QString key = model.item(0, Model::Fingerprint)->text();
    qint64 slowest = 0;
    qint64 total = 0;
    const int signatures = 20;
    for (int i = 0; i < signatures; ++i) {
        clock.restart();
        waitFor(gnuPg, PluginGnuPg::signingArguments(key), QStringLiteral("Kivora status %1").arg(i).toUtf8());
        const qint64 took = clock.elapsed();
        slowest = qMax(slowest, took);
        total += took;
    }
    // The average is a whole number of milliseconds: a total of 409 over 20 runs prints as 20.
    std::printf("presence signing, one gpg run: %lld ms on average, %lld ms at most (%d runs)\n", total / signatures,
        slowest, signatures);

    // The same through the plug-in's hook, on the event loop: first with gpg's agent to
    // start, as after the program's start, then with the agent running.
    BenchHosts hosts;
    hosts.ownKey = key;
    // Declared after hosts and gnuPg, so it is destroyed before the objects it was attached to.
    OpenPgpMessaging messaging;
    messaging.attachAccountInfoHost(&hosts);
    messaging.attachOptionHost(&hosts);
    messaging.attachStanzaHost(&hosts);
    messaging.attachAccountControlHost(&hosts);
    messaging.attachGnuPgHost(&gnuPg);
    // execute() returns only when gpgconf has finished, so the agent is gone before the first
    // presence is offered; gpg starts a new one when it needs it.
    QProcess::execute(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("gpg-agent") });
    double firstTurn = 0;
    qint64 firstTook = 0;
    // Measured on its own so that the agent's start does not raise the average of the changes that
    // follow.
    if (!signedPresenceTurn(messaging, hosts, QStringLiteral("Kivora first status"), &firstTurn, &firstTook)) {
        std::printf("the first presence went out unsigned\n");
        return 1;
    }
    double worstTurn = 0;
    qint64 worstTook = 0;
    qint64 allTook = 0;
    for (int i = 0; i < signatures; ++i) {
        double turn = 0;
        qint64 took = 0;
        // The status text differs in each round, so a signature over an earlier text would not
        // fit.
        if (!signedPresenceTurn(messaging, hosts, QStringLiteral("Kivora status change %1").arg(i), &turn, &took)) {
            std::printf("presence %d went out unsigned\n", i);
            return 1;
        }
        // The two maxima are kept separately and may come from different rounds.
        worstTurn = qMax(worstTurn, turn);
        worstTook = qMax(worstTook, took);
        allTook += took;
    }
    std::printf("presence change with signing on: first (agent starting) signed after %lld ms, longest turn %.1f ms; "
                "then signed after %lld ms on average, %lld ms at most, longest turn %.1f ms (%d changes)\n",
        firstTook, firstTurn, allTook / signatures, worstTook, worstTurn, signatures);

    // Every key of the keyring a contact's known key, as the program stores them (16 digits):
    // the settings page from its construction until every row shows its user id and fingerprint.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString fingerprint = model.item(row, Model::Fingerprint)->text();
        hosts.known.insert(
            QStringLiteral("contact%1@example.org").arg(row, 4, 10, QLatin1Char('0')), fingerprint.right(16));
    }
    TurnWatch pageTurns;
    pageTurns.restart();
    clock.restart();
    Options *page = nullptr;
    // Built inside a turn of the loop, so the construction counts toward the longest turn. The
    // hosts are attached before restoreOptions(), so they are in place when the options are read.
    QTimer::singleShot(0, [&] {
        page = new Options(&gnuPg);
        page->attachOptionHost(&hosts);
        page->attachAccountControlHost(&hosts);
        page->attachAccountInfoHost(&hosts);
        page->restoreOptions();
        page->resize(737, 565);
        page->show();
    });
    // Takes page by reference because it is still null here and is set only when the timer fires;
    // until then this returns null and the wait goes on.
    const auto known = [&page]() -> QAbstractItemModel * {
        auto *table = page ? page->findChild<QTableView *>(QStringLiteral("knownKeysTable")) : nullptr;
        return table ? table->model() : nullptr;
    };
    const bool listed = spinUntil(
        [&] {
            QAbstractItemModel *rows = known();
            // Without the row count an empty table would pass the loop below and end the wait too
            // early.
            if (!rows || rows->rowCount() < hosts.known.size())
                return false;
            for (int row = 0; row < rows->rowCount(); ++row) {
                // One empty cell in column 4 is enough to keep waiting, and the scan stops there.
                if (rows->index(row, 4).data().toString().isEmpty())
                    return false;
            }
            return true;
        },
        120000);
    const qint64 pageTook = clock.elapsed();
    const double pageTurn = pageTurns.longestMs();
    std::printf("Known Keys with %d keys: %s after %lld ms, longest turn %.1f ms\n", int(hosts.known.size()),
        listed ? "every row filled" : "NOT filled", pageTook, pageTurn);
    // Deleted by hand while the hosts and gnuPg it was given still exist.
    delete page;
    // Stops the GnuPG daemons of this home before its folder is removed on return.
    QProcess::execute(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("all") });
    return 0;
}
