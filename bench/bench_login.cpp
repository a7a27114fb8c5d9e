// Logging in with a large roster, as the program does it: an account, the contact list's
// model and the roster view (offscreen) against the private prosody of tests/support,
// whose storage holds N contacts in ten groups. The figures: the time to the first roster
// push, to the last contact, to the first paint of the complete roster, and the longest
// the GUI thread went without a turn of its event loop from the first push to that paint
// (a zero timer fires on every turn), with the three longest such blocks.
// Run by hand: taskset -c 3 bin/bench_login [contacts]   (default 10000)
#include <contactupdatesmanager.h>
#include <kivaccount.h>
#include <kivcontact.h>
#include <kivcontactlist.h>
#include <kivcontactlistview.h>
#include <kiviconset.h>
#include <kivrosterwidget.h>
#include <programdirs.h>
#include <prosodyserver.h>
#include <serveraccount.h>
#include <testenvironment.h>
#include <useraccount.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Prosody's file names: every byte but letters and digits as %xx.
QString prosodyName(const QString &name)
{
    QString out;
    for (const char c : name.toUtf8()) {
        if (QChar::isLetterOrNumber(uchar(c)) && uchar(c) < 0x80)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// A roster of count contacts in ten groups, in prosody's own storage.
bool writeRoster(const KivoraTest::ProsodyServer &server, const QString &user, int count)
{
    const QString folder = QStringLiteral("%1/%2/roster").arg(server.dataDirectory(), prosodyName(server.domain()));
    QDir().mkpath(folder);
    QFile f(QStringLiteral("%1/%2.dat").arg(folder, prosodyName(user)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray lua = "return {\n[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        lua += "[\"contact" + n + "@example.net\"] = { [\"subscription\"] = \"both\"; [\"name\"] = \"Contact " + n
            + "\"; [\"groups\"] = { [\"Group " + QByteArray::number(i % 10) + "\"] = true; }; };\n";
    }
    lua += "};\n";
    return f.write(lua) == lua.size();
}

// Notes each paint of a widget.
class PaintWatch : public QObject {
public:
    std::function<void()> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted)
            painted();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    KivIconset::instance()->loadAll();

    KivoraTest::ProsodyServer server({ QStringLiteral("alice") });
    // The fixture logs every stanza for the tests; that is prosody's time, not the client's.
    server.setConfigOption(QStringLiteral("log"),
        QStringLiteral("{ { levels = { min = \"info\" }, to = \"file\", filename = \"%1\" } }").arg(server.logFile()));
    if (!writeRoster(server, QStringLiteral("alice"), count)) {
        std::fprintf(stderr, "cannot write the roster\n");
        return 1;
    }
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    const QString certs = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
    QDir().mkpath(certs);
    QFile::copy(server.caCertificateFile(), certs + QStringLiteral("/test-ca.pem"));

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    contactList->setShowOffline(true);
    auto *roster = new KivRosterWidget;
    roster->setContactList(contactList);
    roster->resize(300, 800);
    roster->show();
    QApplication::processEvents();

    UserAccount record = KivoraTest::serverAccount(server, QStringLiteral("alice"));
    record.id = QStringLiteral("bench-login");
    auto *account = new KivAccount(record, contactList, nullptr);
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 firstPushMs = -1;
    qint64 allContactsMs = -1;
    qint64 paintedMs = -1;
    QList<double> blocks;
    QElapsedTimer sinceTurn;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (firstPushMs >= 0)
            blocks.append(sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
    });
    QObject::connect(contactList, &KivContactList::addedContact, [&] {
        if (firstPushMs < 0) {
            firstPushMs = clock.elapsed();
            sinceTurn.restart();
        }
        if (allContactsMs < 0 && account->contacts().size() >= count)
            allContactsMs = clock.elapsed();
    });
    QEventLoop loop;
    PaintWatch watch;
    watch.painted = [&] {
        // The first paint once every contact is in the model's rows.
        if (paintedMs < 0 && allContactsMs >= 0 && roster->contactListView()->model()->rowCount() > 0) {
            paintedMs = clock.elapsed();
            // The paint itself belongs to the turn it ends.
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }
    };
    roster->contactListView()->viewport()->installEventFilter(&watch);

    clock.start();
    sinceTurn.start();
    watchdog.start(0);
    account->setStatus(XMPP::Status(XMPP::Status::Online));
    QTimer::singleShot(180000, &loop, &QEventLoop::quit);
    loop.exec();
    watchdog.stop();

    std::sort(blocks.begin(), blocks.end(), std::greater<double>());
    std::printf("roster: %d of %d contacts, %d top-level rows in the view\n", int(account->contacts().size()), count,
        roster->contactListView()->model()->rowCount());
    std::printf("first roster push after %lld ms, all contacts after %lld ms, painted roster after %lld ms\n",
        (long long)firstPushMs, (long long)allContactsMs, (long long)paintedMs);
    std::printf("longest GUI-thread block from the first push to the paint: %.1f ms (then %.1f, %.1f) over %d turns\n",
        blocks.value(0), blocks.value(1), blocks.value(2), int(blocks.size()));
    account->setStatus(XMPP::Status(XMPP::Status::Offline));
    delete roster;
    delete environment;
    return paintedMs >= 0 ? 0 : 2;
}
