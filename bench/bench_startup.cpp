// Start-up of the real program, offscreen, on a profile with 2 accounts and 1,000 contacts
// in their roster caches: the time from starting the process to the main window shown,
// and to the cached rosters loaded into the accounts' contacts (the contact-list view that
// will show them does not exist yet, so that moment stands for "roster shown").
// Run by hand: bin/bench_startup [runs]   (default 5)
#include "accountsfile.h"
#include "optionstree.h"
#include "useraccount.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

void writeProfile(const QString &data, int accounts, int contacts)
{
    const QString profile = data + QStringLiteral("/profiles/default");
    QDir().mkpath(profile);
    OptionsTree tree;
    for (int a = 0; a < accounts; ++a) {
        UserAccount account;
        account.name = QStringLiteral("account%1").arg(a);
        account.jid = QStringLiteral("user%1@bench.example").arg(a);
        account.enabled = true;
        account.autoLogin = false;
        for (int c = 0; c < contacts / accounts; ++c) {
            XMPP::RosterItem item(XMPP::Jid(QStringLiteral("contact%1-%2@bench.example").arg(a).arg(c)));
            item.setName(QStringLiteral("Contact %1").arg(c));
            item.setGroups({ QStringLiteral("Group %1").arg(c % 20) });
            item.setSubscription(XMPP::Subscription(XMPP::Subscription::Both));
            account.roster.append(item);
        }
        account.toOptions(&tree, QStringLiteral("accounts.a%1").arg(a));
    }
    AccountsFile::save(&tree, profile + QStringLiteral("/accounts.xml"));
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kivora");

    QTemporaryDir base;
    const QString data = base.path() + QStringLiteral("/data");
    const QString runtime = base.path() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeProfile(data, 2, 1000);

    QList<double> windowTimes;
    QList<double> rosterTimes;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVDATADIR"), data);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        QByteArray log;
        double window = -1;
        double roster = -1;
        clock.start();
        process.start(program, {});
        if (!process.waitForStarted()) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return 1;
        }
        while ((window < 0 || roster < 0) && clock.elapsed() < 60000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            log += process.readAll();
            if (window < 0 && log.contains("main window shown"))
                window = double(clock.nsecsElapsed()) / 1e6;
            if (roster < 0 && log.contains("cached contacts loaded"))
                roster = double(clock.nsecsElapsed()) / 1e6;
        }
        process.kill();
        process.waitForFinished();
        if (window < 0 || roster < 0) {
            std::fprintf(stderr, "the program did not get there:\n%s\n", log.constData());
            return 1;
        }
        windowTimes.append(window);
        rosterTimes.append(roster);
        std::printf("run %d: main window shown %.1f ms, roster loaded %.1f ms\n", run + 1, window, roster);
    }
    std::printf("startup (2 accounts, 1000 cached contacts, %d runs): main window shown median %.1f ms, "
                "roster loaded median %.1f ms\n",
        runs, median(windowTimes), median(rosterTimes));
    return 0;
}
