#include "testregistry.h"

#include "chatedit.h"
#include "chatview.h"
#include "client.h"
#include "eventqueue.h"
#include "gpgprocess.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "menuchooser.h"
#include "modaldriver.h"
#include "pluginaccountcontrol.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <memory>

using namespace PluginTest;

namespace {

const QString openPgpName = QStringLiteral("openpgp");

QByteArray fixtureGpg(
    const QString &home, const QStringList &arguments, const QByteArray &input = QByteArray(), bool *ok = nullptr)
{
    QProcess gpg;
    gpg.start(QStringLiteral("gpg"),
        QStringList { QStringLiteral("--homedir"), home, QStringLiteral("--batch"), QStringLiteral("--no-tty") }
            + arguments);
    gpg.write(input);
    gpg.closeWriteChannel();
    const bool finished = gpg.waitForFinished(60000) && gpg.exitCode() == 0;
    if (ok)
        *ok = finished;
    return gpg.readAllStandardOutput();
}

QString makeKey(const QString &home, const QString &uid)
{
    fixtureGpg(home,
        { QStringLiteral("--passphrase"), QString(), QStringLiteral("--quick-gen-key"), uid,
            QStringLiteral("future-default"), QStringLiteral("default"), QStringLiteral("never") });
    const QByteArray listing
        = fixtureGpg(home, { QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), uid });
    for (const QByteArray &line : listing.split('\n')) {
        if (line.startsWith("fpr:"))
            return QString::fromLatin1(line.split(':').value(9));
    }
    return QString();
}

// The other party: reports messages, checks signed presences with slixmpp's own
// XEP-0027 over python-gnupg and sends what the test tells it to.
// Its plug-in's own check wraps the body in a clear-signed frame that names SHA-1 as the
// hash, which gpg refuses for any other digest; the peer checks the detached signature
// with the plug-in's python-gnupg instead, as XEP-0027 defines it.
const char peerScript[] = R"py(
import tempfile, os
xmpp.register_plugin("xep_0027", pconfig={"gpg_home": GNUPG_HOME})
# This peer only checks signatures; it signs nothing of its own.
xmpp.del_filter("out", xmpp["xep_0027"]._sign_presence)
def presence(p):
    if p["status"]:
        peer.emit("status", {"status": p["status"], "signed": bool(p["signed"])})
    if p["signed"]:
        armor = "-----BEGIN PGP SIGNATURE-----\n\n" + p["signed"] + "\n-----END PGP SIGNATURE-----\n"
        with tempfile.NamedTemporaryFile("w", suffix=".asc", delete=False) as f:
            f.write(armor)
        try:
            v = xmpp["xep_0027"].gpg.verify_data(f.name, p["status"].encode("utf-8"))
        finally:
            os.unlink(f.name)
        peer.emit("signed", {"from": str(p["from"]), "status": p["status"], "valid": bool(v.valid),
                             "fingerprint": v.fingerprint or "", "stderr": v.stderr or ""})
xmpp.add_event_handler("presence", presence)
)py";

// A contact with a keyring of its own: decrypts what arrives in jabber:x:encrypted with
// python-gnupg and reports the text; a key block in a body goes into that keyring.
const char keyringPeerScript[] = R"py(
import gnupg
reader = gnupg.GPG(gnupghome=PEER_HOME)
def message(msg):
    if "BEGIN PGP PUBLIC KEY BLOCK" in msg["body"]:
        result = reader.import_keys(msg["body"])
        peer.emit("imported", {"fingerprints": list(result.fingerprints), "type": msg["type"],
                               "body": msg["body"]})
        return
    x = msg.xml.find("{jabber:x:encrypted}x")
    if x is None or not (x.text or "").strip():
        return
    armor = "-----BEGIN PGP MESSAGE-----\n\n" + x.text.strip() + "\n-----END PGP MESSAGE-----\n"
    result = reader.decrypt(armor)
    peer.emit("decrypted", {"ok": bool(result.ok), "text": str(result), "body": msg["body"],
                            "stderr": result.stderr or ""})
xmpp.add_event_handler("message", message)
)py";

// gpg as the program finds it in the test: the real one, except that a run whose arguments
// hold the word in the gate's "hold" file first waits, with "waiting" left beside it, until
// the test removes "hold" (or a minute has passed).
const char gateScript[] = R"sh(#!/bin/sh
gate="GATE_DIR"
if [ -s "$gate/hold" ]; then
    held=$(cat "$gate/hold")
    case " $* " in
    *" $held "*)
        : > "$gate/waiting"
        n=0
        while [ -e "$gate/hold" ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n + 1)); done
        ;;
    esac
fi
exec "REAL_GPG" "$@"
)sh";

bool say(KivoraTest::ScriptedPeer &peer, KivAccount *to, const QString &body)
{
    return bool(peer.call(QStringLiteral("send_message"),
        QJsonObject { { QStringLiteral("to"), to->client()->jid().full() }, { QStringLiteral("body"), body } }));
}

QMessageBox *importQuestion()
{
    return shownMessageBox(QStringLiteral("Import OpenPGP key"));
}

QString chatText(QWidget *chatWindow)
{
    auto *view = chatWindow ? chatWindow->findChild<ChatView *>(QStringLiteral("log")) : nullptr;
    auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

// In the key dialog that "Select &Key..." opens, picks the key whose row names uid.
bool pickKey(QDialog *dlg, const QString &uid)
{
    auto *keys = dlg->findChild<QTreeView *>(QStringLiteral("lv_keys"));
    // The list fills from gpg.
    if (!keys || !QTest::qWaitFor([keys] { return keys->model()->rowCount() > 0; }, 20000))
        return false;
    for (int row = 0; row < keys->model()->rowCount(); ++row) {
        for (int column = 0; column < keys->model()->columnCount(); ++column) {
            if (keys->model()->index(row, column).data().toString().contains(uid)) {
                keys->setCurrentIndex(keys->model()->index(row, 0));
                QTest::mouseClick(
                    dlg->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The delivered OpenPGP plug-in in a running program with a real gpg in a private
// GNUPGHOME: key blocks from a slixmpp contact, signed presences checked by slixmpp's
// XEP-0027 and by gpg, and the key assignments of the settings page.
class SigilboxServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    KivCon *session = nullptr;
    PluginHost *host = nullptr;
    KivAccount *me = nullptr;
    int id = -1;
    QTemporaryDir home;
    QTemporaryDir otherHome;
    QTemporaryDir gate;
    QByteArray savedHome;
    QByteArray savedPath;
    QString ownKey;
    QStringList written;

    std::unique_ptr<KivoraTest::ScriptedPeer> contact(const QString &prefix, XMPP::Jid *jid)
    {
        const QString script = QString::fromLatin1(peerScript)
                                   .replace(QStringLiteral("GNUPG_HOME"), QStringLiteral("\"%1\"").arg(home.path()));
        return KivoraTest::subscribedScriptedPeer(fixture, me, prefix, QStringLiteral("pgp"), script, jid);
    }

    // A new key made elsewhere, as the armored block its owner would paste.
    QString foreignKeyBlock(const QString &uid, QString *fingerprint)
    {
        *fingerprint = makeKey(otherHome.path(), uid);
        return QString::fromLatin1(
            fixtureGpg(otherHome.path(), { QStringLiteral("--armor"), QStringLiteral("--export"), *fingerprint }));
    }

    // From now on gpg runs with that argument wait at the gate.
    void holdGpgRuns(const QString &argument)
    {
        QFile::remove(gate.filePath(QStringLiteral("waiting")));
        QFile hold(gate.filePath(QStringLiteral("hold")));
        QVERIFY(hold.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hold.write(argument.toUtf8());
    }
    void releaseGpgRuns() { QFile::remove(gate.filePath(QStringLiteral("hold"))); }
    bool gpgWaitsAtTheGate() const { return QFile::exists(gate.filePath(QStringLiteral("waiting"))); }

    // The presences that left the account carrying the status text.
    QStringList presencesWith(const QString &status) const
    {
        QStringList out;
        for (const QString &stanza : std::as_const(written)) {
            if (stanza.startsWith(QLatin1String("<presence")) && stanza.contains(status))
                out.append(stanza);
        }
        return out;
    }

    bool inKeyring(const QString &fingerprint)
    {
        bool ok = false;
        fixtureGpg(home.path(), { QStringLiteral("--list-keys"), fingerprint }, QByteArray(), &ok);
        return ok;
    }

    QWidget *optionsPage()
    {
        QWidget *page = host->optionsWidget();
        if (page) {
            page->resize(737, 565);
            page->show();
        }
        return page;
    }

    // In the chat window, the OpenPGP button's menu switches encryption on for the contact,
    // whose key is assigned, and the user types text and sends it.
    void sendEncryptedFromChat(QWidget *chat, const QString &text)
    {
        const QStringList offered = chooseFromPgpMenu(chat, QStringLiteral("Enable OpenPGP encryption"));
        if (QTest::currentTestFailed())
            return;
        auto *button = chat->findChild<QToolButton *>(QStringLiteral("tb_pgp"));
        QTRY_VERIFY_WITH_TIMEOUT(button->defaultAction()->isChecked(), 20000);
        QVERIFY2(offered.contains(QStringLiteral("Unassign Open&PGP Key")), qPrintable(offered.join(QLatin1Char(','))));
        QWidget *box = chat->findChild<QWidget *>(QStringLiteral("mle"));
        auto *edit = box ? box->findChild<ChatEdit *>() : nullptr;
        QVERIFY(edit);
        // The send shortcut works in the active window only.
        chat->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(chat->window()));
        edit->setFocus();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Clicks the chat window's OpenPGP button and picks entry from its menu: what the
    // menu offered.
    QStringList chooseFromPgpMenu(QWidget *chat, const QString &entry)
    {
        QStringList offered;
        [&] {
            QVERIFY(chat);
            QVERIFY(QTest::qWaitForWindowExposed(chat));
            auto *button = chat->findChild<QToolButton *>(QStringLiteral("tb_pgp"));
            QVERIFY(button && button->defaultAction());
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
            QVERIFY(!button->defaultAction()->isChecked());
            KivoraTest::MenuChooser chooser(chat, entry);
            QTest::mouseClick(button, Qt::LeftButton);
            // The menu shows once gpg answered that it can run.
            QTRY_VERIFY_WITH_TIMEOUT(chooser.shown(), 20000);
            offered = chooser.offered;
            QVERIFY2(chooser.chosen(), qPrintable(offered.join(QLatin1Char(','))));
        }();
        return offered;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty())
            QSKIP("gpg is not installed");
        QVERIFY(home.isValid() && otherHome.isValid());
        savedHome = qgetenv("GNUPGHOME");
        qputenv("GNUPGHOME", QFile::encodeName(home.path()));
        // The program and its plug-in find the gated gpg first on the path.
        QVERIFY(gate.isValid());
        QFile wrapper(gate.filePath(QStringLiteral("gpg")));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(QString::fromLatin1(gateScript)
                          .replace(QStringLiteral("GATE_DIR"), gate.path())
                          .replace(QStringLiteral("REAL_GPG"), QStandardPaths::findExecutable(QStringLiteral("gpg")))
                          .toUtf8());
        wrapper.close();
        QVERIFY(wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(gate.path()) + ':' + savedPath);
        // A gpg the program found before this test is searched for again.
        GpgProcess::setProgramPath(QString());
        ownKey = makeKey(home.path(), QStringLiteral("Kivora Me <me@example.org>"));
        QCOMPARE(ownKey.size(), 40);

        QCOMPARE(fixture.start(), QString());
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("sigilbox")));
        QVERIFY(!installDeliveredPlugin(QStringLiteral("sigilbox")).isEmpty());
        QTest::failOnWarning(QRegularExpression(QStringLiteral("not a valid plugin")));
        session = new KivCon;
        PluginManager *manager = session->pluginManager();
        manager->setLoadQuestion([](const PluginLoadQuestion &) { return true; });
        QVERIFY(session->init());
        QCOMPARE(enableFoundPlugin(session->pluginManager(), openPgpName), QString());
        host = hostOf(session->pluginManager(), openPgpName);

        me = session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("pgpme"))));
        QVERIFY(KivoraTest::goOnline(me));
        id = manager->accountIndexOf(me);
        connect(me->client(), &XMPP::Client::xmlOutgoing, this, [this](const QString &text) { written += text; });
    }

    void cleanupTestCase()
    {
        delete session;
        fixture.endCase();
        releaseGpgRuns();
        QProcess::execute(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("all") });
        qputenv("PATH", savedPath);
        GpgProcess::setProgramPath(QString());
        if (savedHome.isNull())
            qunsetenv("GNUPGHOME");
        else
            qputenv("GNUPGHOME", savedHome);
    }

    void loadsAsTheOpenPgpPlugin()
    {
        QCOMPARE(host->name(), QStringLiteral("OpenPGP"));
        QCOMPARE(host->instance()->metaObject()->className(), QByteArrayLiteral("Sigilbox"));
        // GnuPG's own settings stay until the user sets a cache time.
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral("gpg-agent.conf"))));
        std::unique_ptr<QWidget> page(optionsPage());
        QVERIFY(page);
        auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        QVERIFY(tabs);
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Known Keys"));
    }

    // A roster contact's key goes in after the user agreed; the chat shows gpg's answer
    // as text and the key message itself stays hidden.
    void importsAContactsKeyAfterTheUserAgreed()
    {
        XMPP::Jid peerJid;
        auto peer = contact(QStringLiteral("pgpalice"), &peerJid);
        QVERIFY(peer);
        QWidget *chat = me->openChat(peerJid, KivAccount::ActivateByUser);
        QVERIFY(chat);
        QString fingerprint;
        const QString block = foreignKeyBlock(QStringLiteral("Alice <alice@example.org>"), &fingerprint);
        QVERIFY(say(*peer, me, QStringLiteral("hi\n") + block + QStringLiteral("bye")));
        QMessageBox *question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = importQuestion()), 10000);
        QVERIFY(!inKeyring(fingerprint));
        QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(inKeyring(fingerprint), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            chatText(chat).contains(QLatin1String("public key \"Alice <alice@example.org>\" imported")), 20000);
        // What follows the hidden key message shows; the message itself never did.
        QVERIFY(say(*peer, me, QStringLiteral("after")));
        QTRY_VERIFY_WITH_TIMEOUT(chatText(chat).contains(QLatin1String("after")), 20000);
        QVERIFY2(!chatText(chat).contains(QLatin1String("bye")), qPrintable(chatText(chat)));
    }

    // Allowed on "Configuration", a roster contact's key goes in unasked; a stranger's never does.
    void importsAtOnceOnlyFromRosterContacts()
    {
        KivOptions::instance()->setOption(QStringLiteral("plugins.options.openpgp.auto-import-roster"), true);
        KivoraTest::ScriptedPeer stranger(*fixture.server());
        const QString strangerUser = fixture.freshUser(QStringLiteral("pgpstranger"));
        QVERIFY(stranger.start(strangerUser + QLatin1Char('@') + fixture.server()->domain() + QStringLiteral("/x"),
            QStringLiteral("pw-") + strangerUser));
        QString strangerKey;
        const QString strangerBlock = foreignKeyBlock(QStringLiteral("Mallory <mallory@example.org>"), &strangerKey);
        QVERIFY(say(stranger, me, strangerBlock));
        QMessageBox *question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = importQuestion()), 10000);
        QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton);

        XMPP::Jid friendJid;
        auto friendPeer = contact(QStringLiteral("pgpbob"), &friendJid);
        QVERIFY(friendPeer);
        QString friendKey;
        const QString friendBlock = foreignKeyBlock(QStringLiteral("Bob <bob@example.org>"), &friendKey);
        QVERIFY(say(*friendPeer, me, friendBlock));
        QTRY_VERIFY_WITH_TIMEOUT(inKeyring(friendKey), 20000);
        QVERIFY(!importQuestion());
        QVERIFY(!inKeyring(strangerKey));
        KivOptions::instance()->setOption(QStringLiteral("plugins.options.openpgp.auto-import-roster"), false);
    }

    // The key chosen on "Own Keys" signs the status text; slixmpp and gpg both verify it.
    void signsPresencesWithTheChosenKey()
    {
        XMPP::Jid peerJid;
        auto peer = contact(QStringLiteral("pgpcarol"), &peerJid);
        QVERIFY(peer);
        std::unique_ptr<QWidget> page(optionsPage());
        auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentIndex(2);
        auto *accounts = page->findChild<QComboBox *>(QStringLiteral("accounts"));
        QVERIFY(accounts->findText(me->name()) >= 0);
        {
            KivoraTest::ModalDriver modals;
            // The keys come from gpg while the chooser shows: chosen once they are listed.
            modals.then<QDialog>([](QDialog *dlg) {
                if (dlg->property("loading").toBool())
                    QObject::connect(dlg, SIGNAL(keysListed()), dlg, SLOT(do_accept()));
                else
                    QMetaObject::invokeMethod(dlg, "do_accept");
            });
            QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("chooseKey")), Qt::LeftButton);
            QVERIFY(modals.done());
        }
        QCOMPARE(me->userAccount().pgpSecretKeyId, ownKey);
        auto *own = page->findChild<QTableView *>(QStringLiteral("ownKeysTable"));
        QCOMPARE(own->model()->rowCount(), 1);
        // The fingerprint comes from gpg's listing.
        QTRY_COMPARE_WITH_TIMEOUT(own->model()->index(0, 3).data().toString().size(), 50, 20000);
        const QString shown = own->model()->index(0, 3).data().toString();
        QCOMPARE(QString(shown).remove(QLatin1Char(' ')), ownKey);

        // A second account of the program sees the presence and checks it with its own OpenPGP.
        KivAccount *second
            = session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("pgpsecond"))));
        QVERIFY(KivoraTest::goOnline(second));
        QVERIFY(KivoraTest::subscribePresence(second, me));
        // Whatever the second account asks about the key it met is declined.
        auto answers = std::make_unique<KivoraTest::ModalDriver>();
        answers->answerBoxes = true;
        answers->otherModal = [](QWidget *window) {
            if (auto *dialog = qobject_cast<QDialog *>(window))
                dialog->reject();
            return true;
        };
        written.clear();
        host->accountControl()->changeStatus(id, QStringLiteral("away"), QStringLiteral("Kivora <at> lunch"));
        const auto signedEvent = peer->waitForEvent(QStringLiteral("signed"), 20000);
        QVERIFY(signedEvent);
        QCOMPARE(signedEvent->value(QStringLiteral("status")).toString(), QStringLiteral("Kivora <at> lunch"));
        QVERIFY2(signedEvent->value(QStringLiteral("valid")).toBool(),
            qPrintable(signedEvent->value(QStringLiteral("stderr")).toString()));
        QCOMPARE(signedEvent->value(QStringLiteral("fingerprint")).toString(), ownKey);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const UserListItem *item = second->find(XMPP::Jid(me->jid().bare()));
                if (!item)
                    return false;
                const auto it = item->userResourceList().find(me->client()->jid().resource());
                return it != item->userResourceList().end()
                    && it->status().status() == QLatin1String("Kivora <at> lunch") && it->pgpVerifyStatus() == 0;
            }(),
            20000);

        // The element holds the armor body only, and gpg checks it over the status text.
        QString body;
        static const QRegularExpression signedElement(QStringLiteral("<x xmlns=\"jabber:x:signed\">([^<]*)</x>"));
        for (const QString &stanza : std::as_const(written)) {
            const QRegularExpressionMatch m = signedElement.match(stanza);
            if (stanza.startsWith(QLatin1String("<presence")) && m.hasMatch())
                body = m.captured(1);
        }
        QVERIFY(!body.isEmpty());
        QVERIFY(!body.contains(QLatin1String("BEGIN")));
        QTemporaryDir dir;
        QFile status(dir.filePath(QStringLiteral("status")));
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.write("Kivora <at> lunch");
        status.close();
        bool ok = false;
        fixtureGpg(home.path(), { QStringLiteral("--verify"), QStringLiteral("-"), status.fileName() },
            "-----BEGIN PGP SIGNATURE-----\n\n" + body.toLatin1() + "\n-----END PGP SIGNATURE-----\n", &ok);
        QVERIFY(ok);

        // "Delete" on "Own Keys" clears the account's key through the host.
        own->selectRow(0);
        answers->answers = QStringList { QStringLiteral("Yes") };
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("deleteOwnKey")), Qt::LeftButton);
        QVERIFY(answers->saw(QStringLiteral("Are you sure you want to delete the following key?")));
        QVERIFY(me->userAccount().pgpSecretKeyId.isEmpty());
        QCOMPARE(own->model()->rowCount(), 0);
    }

    // "Known Keys" lists the account's contact keys; "Delete" forgets one through the host.
    void knownKeysAreListedAndForgotten()
    {
        XMPP::Jid peerJid;
        auto peer = contact(QStringLiteral("pgpdave"), &peerJid);
        QVERIFY(peer);
        UserListItem *item = me->find(peerJid);
        QVERIFY(item);
        // As the program's own "assign key" stores it, 16 digits.
        item->setPublicKeyID(ownKey.right(16));
        me->notifyContactUpdate(*item);
        const QString contactJid = item->jid().full();
        QCOMPARE(me->userAccount().pgpKeyBindings.size(), 1);
        std::unique_ptr<QWidget> page(optionsPage());
        auto *accounts = page->findChild<QComboBox *>(QStringLiteral("accounts"));
        QCOMPARE(accounts->count(), session->contactList()->accounts().size());
        auto *known = page->findChild<QTableView *>(QStringLiteral("knownKeysTable"));
        // Other accounts may know keys too (the second one met this account's signed presence).
        const auto rowOf = [known](const QString &jid) {
            for (int row = 0; row < known->model()->rowCount(); ++row) {
                if (known->model()->index(row, 1).data().toString() == jid)
                    return row;
            }
            return -1;
        };
        const int row = rowOf(contactJid);
        QVERIFY(row >= 0);
        const int before = known->model()->rowCount();
        QCOMPARE(known->model()->index(row, 0).data().toString(), me->name());
        QTRY_COMPARE_WITH_TIMEOUT(
            known->model()->index(row, 3).data().toString(), QStringLiteral("Kivora Me <me@example.org>"), 20000);
        QCOMPARE(known->model()->index(row, 4).data().toString().size(), 50);
        known->selectRow(row);
        {
            KivoraTest::ModalDriver modals;
            modals.thenClick(QMessageBox::Yes);
            QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("deleteKnownKey")), Qt::LeftButton);
            QVERIFY(modals.done());
            QVERIFY(modals.saw(QStringLiteral("User: ") + contactJid));
        }
        QVERIFY(me->userAccount().pgpKeyBindings.isEmpty());
        QCOMPARE(rowOf(contactJid), -1);
        QCOMPARE(known->model()->rowCount(), before - 1);
    }

    // Keys set on the plug-in's page: alice's chat window sends with the OpenPGP button on,
    // the wire carries only ciphertext, and bob, a second account of the program, reads it.
    void chatWindowSendsEncryptedToTheSecondAccount()
    {
        const QString bobKey = makeKey(home.path(), QStringLiteral("Kivora Bob <bob@example.org>"));
        QCOMPARE(bobKey.size(), 40);
        KivAccount *bob
            = session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("pgpreader"))));
        QVERIFY(KivoraTest::goOnline(bob));
        QVERIFY(KivoraTest::subscribePresence(bob, me));
        QVERIFY(KivoraTest::subscribePresence(me, bob));

        std::unique_ptr<QWidget> page(optionsPage());
        auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentIndex(2);
        auto *accounts = page->findChild<QComboBox *>(QStringLiteral("accounts"));
        // Both accounts sign their presences once they have keys; whatever either asks about
        // the other's key is declined, and the key dialog gets the wanted key.
        QString wanted;
        bool picked = false;
        KivoraTest::ModalDriver answers;
        answers.answerBoxes = true;
        answers.answers = QStringList(8, QStringLiteral("No"));
        answers.otherModal = [&wanted, &picked](QWidget *window) {
            auto *dialog = qobject_cast<QDialog *>(window);
            if (dialog && dialog->findChild<QTreeView *>(QStringLiteral("lv_keys")) && !wanted.isEmpty()) {
                picked = pickKey(dialog, wanted);
                wanted.clear();
            }
            if (dialog && dialog->isVisible())
                dialog->reject();
            return true;
        };
        for (const auto &[account, uid] : { std::pair { me, QStringLiteral("me@example.org") },
                 std::pair { bob, QStringLiteral("bob@example.org") } }) {
            const int index = accounts->findText(account->name());
            QVERIFY(index >= 0);
            accounts->setCurrentIndex(index);
            wanted = uid;
            picked = false;
            QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("chooseKey")), Qt::LeftButton);
            QVERIFY(picked);
        }
        QCOMPARE(me->userAccount().pgpSecretKeyId, ownKey);
        QCOMPARE(bob->userAccount().pgpSecretKeyId, bobKey);

        // bob's key for alice, stored as the program's "assign key" does; the page lists it.
        UserListItem *item = me->find(XMPP::Jid(bob->jid().bare()));
        QVERIFY(item);
        item->setPublicKeyID(bobKey.right(16));
        me->notifyContactUpdate(*item);
        page.reset(optionsPage());
        auto *known = page->findChild<QTableView *>(QStringLiteral("knownKeysTable"));
        const auto listed = [known, bob, &bobKey] {
            for (int row = 0; row < known->model()->rowCount(); ++row) {
                if (known->model()->index(row, 1).data().toString() == bob->jid().bare()
                    && QString(known->model()->index(row, 4).data().toString()).remove(QLatin1Char(' ')) == bobKey)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);

        QWidget *chat = me->openChat(XMPP::Jid(bob->jid().bare()), KivAccount::ActivateByUser);
        sendEncryptedFromChat(chat, QStringLiteral("Kivora secret"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(me->chatEncryptionWanted(bob->jid()));

        const auto fromAlice = [&] {
            QStringList bodies;
            for (const auto &pair : bob->eventQueue()->eventsFor(XMPP::Jid(me->jid().bare()), false)) {
                if (const auto *event = qobject_cast<MessageEvent *>(pair.second.data())) {
                    if (event->message().wasEncrypted())
                        bodies.append(event->message().body());
                }
            }
            return bodies;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(fromAlice() == QStringList { QStringLiteral("Kivora secret") },
            qPrintable(answers.texts.join(QLatin1Char('|')) + QLatin1Char('#')
                + KivoraTest::ringTexts(me, false).filter(QStringLiteral("<message")).join(QLatin1Char('\n'))),
            30000);
        const QStringList wire = KivoraTest::ringTexts(me, false).filter(QStringLiteral("jabber:x:encrypted"));
        QCOMPARE(wire.size(), 1);
        QVERIFY(!wire.first().contains(QLatin1String("Kivora secret")));
        delete chat;

        UserAccount settings = me->storedSettings();
        settings.pgpSecretKeyId.clear();
        me->setUserAccount(settings);
    }

    // The same button and send to a slixmpp contact: its own gpg, with its own keyring,
    // reads the text, and the body on the wire holds none of it.
    void chatWindowSendsEncryptedToTheSlixmppPeer()
    {
        QTemporaryDir peerHome;
        QVERIFY(peerHome.isValid());
        const QString peerKey = makeKey(peerHome.path(), QStringLiteral("Kivora Erin <erin@example.org>"));
        QCOMPARE(peerKey.size(), 40);
        bool imported = false;
        fixtureGpg(home.path(), { QStringLiteral("--import") },
            fixtureGpg(peerHome.path(), { QStringLiteral("--armor"), QStringLiteral("--export"), peerKey }), &imported);
        QVERIFY(imported);

        XMPP::Jid peerJid;
        const QString script = QString::fromLatin1(keyringPeerScript)
                                   .replace(QStringLiteral("PEER_HOME"), QStringLiteral("\"%1\"").arg(peerHome.path()));
        auto peer = KivoraTest::subscribedScriptedPeer(
            fixture, me, QStringLiteral("pgperin"), QStringLiteral("pgp"), script, &peerJid);
        QVERIFY(peer);
        KivoraTest::ModalDriver answers;
        answers.answerBoxes = true;
        answers.answers = QStringList(8, QStringLiteral("No"));
        UserAccount settings = me->storedSettings();
        settings.pgpSecretKeyId = ownKey;
        me->setUserAccount(settings);
        UserListItem *item = me->find(peerJid);
        QVERIFY(item);
        item->setPublicKeyID(peerKey.right(16));
        me->notifyContactUpdate(*item);

        QWidget *chat = me->openChat(peerJid, KivAccount::ActivateByUser);
        sendEncryptedFromChat(chat, QStringLiteral("Kivora secret for Erin"));
        if (QTest::currentTestFailed())
            return;
        const auto decrypted = peer->waitForEvent(QStringLiteral("decrypted"), 30000);
        QVERIFY(decrypted);
        QVERIFY2(decrypted->value(QStringLiteral("ok")).toBool(),
            qPrintable(decrypted->value(QStringLiteral("stderr")).toString()));
        QCOMPARE(decrypted->value(QStringLiteral("text")).toString(), QStringLiteral("Kivora secret for Erin"));
        QVERIFY(!decrypted->value(QStringLiteral("body")).toString().contains(QLatin1String("Kivora secret")));
        delete chat;

        settings = me->storedSettings();
        settings.pgpSecretKeyId.clear();
        me->setUserAccount(settings);
    }

    // The OpenPGP menu sends the account's own key, or one the user chooses, to a slixmpp
    // contact, whose gpg takes it into its keyring; the window says which key went.
    void chatWindowSendsPublicKeysToTheSlixmppPeer_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("own key") << QStringLiteral("Send own public key");
        QTest::newRow("chosen key") << QStringLiteral("Send public key...");
    }

    void chatWindowSendsPublicKeysToTheSlixmppPeer()
    {
        QFETCH(QString, entry);
        const bool chosen = entry.endsWith(QLatin1String("..."));
        QString uid = QStringLiteral("Kivora Me <me@example.org>");
        QString sentKey = ownKey;
        if (chosen) {
            uid = QStringLiteral("Kivora Grace <grace@example.org>");
            sentKey = makeKey(home.path(), uid);
            QCOMPARE(sentKey.size(), 40);
        }
        QTemporaryDir peerHome;
        QVERIFY(peerHome.isValid());
        XMPP::Jid peerJid;
        const QString script = QString::fromLatin1(keyringPeerScript)
                                   .replace(QStringLiteral("PEER_HOME"), QStringLiteral("\"%1\"").arg(peerHome.path()));
        auto peer = KivoraTest::subscribedScriptedPeer(fixture, me,
            chosen ? QStringLiteral("pgpgrace") : QStringLiteral("pgpheidi"), QStringLiteral("pgp"), script, &peerJid);
        QVERIFY(peer);
        UserAccount settings = me->storedSettings();
        settings.pgpSecretKeyId = ownKey;
        me->setUserAccount(settings);
        const auto clearKey = qScopeGuard([this] {
            UserAccount account = me->storedSettings();
            account.pgpSecretKeyId.clear();
            me->setUserAccount(account);
        });
        // The key chooser gets the wanted key; anything else is declined.
        QString chooserTitle;
        KivoraTest::ModalDriver answers;
        answers.answerBoxes = true;
        answers.answers = QStringList(8, QStringLiteral("No"));
        answers.otherModal = [&](QWidget *window) {
            auto *dialog = qobject_cast<QDialog *>(window);
            if (dialog && dialog->findChild<QTreeView *>(QStringLiteral("lv_keys")) && chooserTitle.isEmpty()) {
                chooserTitle = dialog->windowTitle();
                pickKey(dialog, QStringLiteral("grace@example.org"));
            }
            if (dialog && dialog->isVisible())
                dialog->reject();
            return true;
        };

        QWidget *chat = me->openChat(peerJid, KivAccount::ActivateByUser);
        const QStringList offered = chooseFromPgpMenu(chat, entry);
        QVERIFY2(offered.contains(entry), qPrintable(offered.join(QLatin1Char(','))));
        const auto imported = peer->waitForEvent(QStringLiteral("imported"), 30000);
        QVERIFY(imported);
        QCOMPARE(imported->value(QStringLiteral("fingerprints")).toVariant().toStringList(), QStringList { sentKey });
        QCOMPARE(imported->value(QStringLiteral("type")).toString(), QStringLiteral("chat"));
        if (chosen)
            QVERIFY2(chooserTitle.contains(QLatin1String("Choose Public Key")), qPrintable(chooserTitle));
        const QString line = QStringLiteral("Public key \"%1 %2\" sent").arg(uid, sentKey.right(8));
        QTRY_VERIFY2_WITH_TIMEOUT(chatText(chat).contains(line), qPrintable(chatText(chat)), 20000);
        delete chat;
    }

    // While gpg signs, the program goes on and the presence waits for its signature; it never
    // leaves unsigned while the key can sign. A key without its secret half: once gpg has
    // refused, the user is told and the presence goes out unsigned, as it always has.
    void presenceWaitsForItsSignature_data()
    {
        QTest::addColumn<bool>("secretKey");
        QTest::newRow("own key") << true;
        QTest::newRow("key without secret") << false;
    }

    void presenceWaitsForItsSignature()
    {
        QFETCH(bool, secretKey);
        QString key = ownKey;
        if (!secretKey) {
            QString fingerprint;
            const QString block = foreignKeyBlock(QStringLiteral("Kivora Public <public@example.org>"), &fingerprint);
            bool imported = false;
            fixtureGpg(home.path(), { QStringLiteral("--import") }, block.toUtf8(), &imported);
            QVERIFY(imported);
            key = fingerprint;
        }
        XMPP::Jid peerJid;
        auto peer = contact(secretKey ? QStringLiteral("pgpivan") : QStringLiteral("pgpjudy"), &peerJid);
        QVERIFY(peer);
        UserAccount settings = me->storedSettings();
        settings.pgpSecretKeyId = key;
        me->setUserAccount(settings);
        const auto restore = qScopeGuard([this] {
            releaseGpgRuns();
            UserAccount account = me->storedSettings();
            account.pgpSecretKeyId.clear();
            me->setUserAccount(account);
        });
        // Other accounts of the program meet the signed presence and may ask about its key:
        // every box gets its default button.
        KivoraTest::ModalDriver modals;
        modals.answerBoxes = true;
        const QString failure = QStringLiteral("There was an error trying to sign your status.\nReason: ");
        const QString status = secretKey ? QStringLiteral("Kivora waits for gpg") : QStringLiteral("Kivora unsigned");
        holdGpgRuns(QStringLiteral("--detach-sign"));
        written.clear();
        host->accountControl()->changeStatus(id, QStringLiteral("away"), status);
        // The event loop runs while gpg is held, and nothing has gone out yet.
        QTRY_VERIFY_WITH_TIMEOUT(gpgWaitsAtTheGate(), 20000);
        QVERIFY2(presencesWith(status).isEmpty(), qPrintable(presencesWith(status).join(QLatin1Char('\n'))));
        QVERIFY(!modals.saw(failure));
        releaseGpgRuns();

        // The contact first met the presence the account had before.
        std::optional<QJsonObject> seen;
        do {
            seen = peer->waitForEvent(QStringLiteral("status"), 20000);
        } while (seen && seen->value(QStringLiteral("status")).toString() != status);
        QVERIFY(seen);
        QCOMPARE(seen->value(QStringLiteral("signed")).toBool(), secretKey);
        if (secretKey) {
            std::optional<QJsonObject> signedEvent;
            do {
                signedEvent = peer->waitForEvent(QStringLiteral("signed"), 20000);
            } while (signedEvent && signedEvent->value(QStringLiteral("status")).toString() != status);
            QVERIFY(signedEvent);
            QVERIFY2(signedEvent->value(QStringLiteral("valid")).toBool(),
                qPrintable(signedEvent->value(QStringLiteral("stderr")).toString()));
            QCOMPARE(signedEvent->value(QStringLiteral("fingerprint")).toString(), ownKey);
            QVERIFY(!modals.saw(failure));
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(modals.saw(failure), qPrintable(modals.texts.join(QLatin1Char('|'))), 20000);
        }
        // One presence went out, signed exactly when gpg could sign.
        const QStringList sent = presencesWith(status);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().contains(QLatin1String("jabber:x:signed")), secretKey);
    }

    // Known Keys and Own Keys list every assigned key at once, while gpg is still asked for
    // the user ids and fingerprints, which then fill in: by the program's 16 digits, by the
    // whole fingerprint, by a subkey's id; a key the keyring lacks keeps empty cells.
    void keyPagesListEveryKeyWithoutWaitingForGpg()
    {
        QStringList uids;
        QStringList keys;
        for (const QString &name : { QStringLiteral("Kim"), QStringLiteral("Lou"), QStringLiteral("Max") }) {
            uids.append(QStringLiteral("Kivora %1 <%2@example.org>").arg(name, name.toLower()));
            keys.append(makeKey(home.path(), uids.last()));
            QCOMPARE(keys.last().size(), 40);
        }
        // Max's key by the id of its encryption subkey.
        QString subkey;
        const QByteArray listing = fixtureGpg(home.path(),
            { QStringLiteral("--with-colons"), QStringLiteral("--with-subkey-fingerprints"),
                QStringLiteral("--list-keys"), keys.at(2) });
        bool inSub = false;
        for (const QByteArray &line : listing.split('\n')) {
            inSub = line.startsWith("sub:") || (inSub && !line.startsWith("pub:") && !line.startsWith("uid:"));
            if (inSub && line.startsWith("fpr:"))
                subkey = QString::fromLatin1(line.split(':').value(9)).right(16);
        }
        QCOMPARE(subkey.size(), 16);
        const QString unknownKey = QStringLiteral("0123456789ABCDEF");
        const QStringList jids { QStringLiteral("kim@example.org"), QStringLiteral("lou@example.org"),
            QStringLiteral("max@example.org"), QStringLiteral("nobody@example.org") };
        const QStringList ids { keys.at(0).right(16), keys.at(1), subkey, unknownKey };
        // Roster contacts with the keys the user assigned them.
        for (int i = 0; i < jids.size(); ++i) {
            me->dj_add(XMPP::Jid(jids.at(i)), QString(), {}, false);
            QTRY_VERIFY_WITH_TIMEOUT(me->find(XMPP::Jid(jids.at(i))), 20000);
            UserListItem *item = me->find(XMPP::Jid(jids.at(i)));
            item->setPublicKeyID(ids.at(i));
            me->notifyContactUpdate(*item);
        }
        UserAccount settings = me->storedSettings();
        settings.pgpSecretKeyId = ownKey;
        me->setUserAccount(settings);
        const auto restore = qScopeGuard([this, jids] {
            releaseGpgRuns();
            for (const QString &jid : jids) {
                if (UserListItem *item = me->find(XMPP::Jid(jid))) {
                    item->setPublicKeyID(QString());
                    me->notifyContactUpdate(*item);
                }
            }
            UserAccount account = me->storedSettings();
            account.pgpSecretKeyId.clear();
            me->setUserAccount(account);
        });

        holdGpgRuns(QStringLiteral("--list-public-keys"));
        std::unique_ptr<QWidget> page(optionsPage());
        QVERIFY(page);
        auto *known = page->findChild<QTableView *>(QStringLiteral("knownKeysTable"));
        auto *own = page->findChild<QTableView *>(QStringLiteral("ownKeysTable"));
        const auto rowOf = [known](const QString &jid) {
            for (int row = 0; row < known->model()->rowCount(); ++row) {
                if (known->model()->index(row, 1).data().toString() == jid)
                    return row;
            }
            return -1;
        };
        // Every row is there while gpg has not answered.
        QTRY_VERIFY_WITH_TIMEOUT(gpgWaitsAtTheGate(), 20000);
        for (int i = 0; i < jids.size(); ++i) {
            const int row = rowOf(jids.at(i));
            QVERIFY2(row >= 0, qPrintable(jids.at(i)));
            QCOMPARE(known->model()->index(row, 2).data().toString(), ids.at(i));
        }
        int ownRow = -1;
        for (int row = 0; row < own->model()->rowCount(); ++row) {
            if (own->model()->index(row, 0).data().toString() == me->name())
                ownRow = row;
        }
        QVERIFY(ownRow >= 0);
        QCOMPARE(own->model()->index(ownRow, 1).data().toString(), ownKey);
        page->grab().save(QDir(QString::fromLocal8Bit(qgetenv("KIVORA_BUILD_DIR")))
                              .filePath(QStringLiteral("openpgp-known-keys-waiting.png")));
        releaseGpgRuns();

        const auto cell = [known, &rowOf](const QString &jid, int column) {
            return known->model()->index(rowOf(jid), column).data().toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(cell(jids.at(0), 3), uids.at(0), 20000);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(cell(jids.at(i), 3), uids.at(i));
            QCOMPARE(QString(cell(jids.at(i), 4)).remove(QLatin1Char(' ')), keys.at(i));
            QCOMPARE(cell(jids.at(i), 4).size(), 50);
        }
        QCOMPARE(cell(jids.at(3), 3), QString());
        QCOMPARE(cell(jids.at(3), 4), QString());
        QCOMPARE(own->model()->index(ownRow, 2).data().toString(), QStringLiteral("Kivora Me <me@example.org>"));
        QCOMPARE(QString(own->model()->index(ownRow, 3).data().toString()).remove(QLatin1Char(' ')), ownKey);
        page->grab().save(QDir(QString::fromLocal8Bit(qgetenv("KIVORA_BUILD_DIR")))
                              .filePath(QStringLiteral("openpgp-known-keys.png")));
    }

    // A key gpg cannot sign with: the user is told why, and the presence goes out unsigned.
    void failingSignatureIsReported()
    {
        UserAccount settings = me->storedSettings();
        settings.pgpSecretKeyId = QStringLiteral("00000000000000000000000000000000DEADBEEF");
        me->setUserAccount(settings);
        KivoraTest::ModalDriver modals;
        modals.thenClick(QMessageBox::Ok);
        written.clear();
        host->accountControl()->changeStatus(id, QStringLiteral("dnd"), QStringLiteral("Busy"));
        QTRY_VERIFY2_WITH_TIMEOUT(modals.done(), qPrintable(written.join(QLatin1Char('\n'))), 20000);
        QVERIFY2(
            modals.texts.value(0).startsWith(QLatin1String("There was an error trying to sign your status.\nReason: ")),
            qPrintable(modals.texts.value(0)));
        settings.pgpSecretKeyId.clear();
        me->setUserAccount(settings);
    }
};

KIVORA_TEST(SigilboxServerTest)
#include "tst_sigilbox_server.moc"
