// Start-up of the real program, offscreen, on a profile with 2 accounts and 1,000 contacts
// in their roster caches: the time from starting the process to the main window shown,
// and to the cached rosters loaded into the accounts' contacts (the contact-list view that
// will show them does not exist yet, so that moment stands for "roster shown").
// Also the resident memory of the program and of every process it started (the web
// engine's), some time after the roster loaded, for kivora and, when built, kivora-web.
// With --display, on that X display (a private Xvfb) instead of offscreen, where the toolkit
// and the web engine load what a desktop makes them load; then also the part of the
// main process's memory in the GL driver and in the web engine's library.
// Run by hand: bin/bench_startup [runs] [--display :N] [program ...]   (default 5, kivora kivora-web)
#include "accountsfile.h"
#include "optionstree.h"
#include "useraccount.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cctype>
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

long rssKiBOf(const QString &pid)
{
    QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

QString parentOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold blanks: the fields after it are fixed.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString();
}

// Resident KiB of the process's mappings of files whose name holds one of the parts.
long mappedKiB(const QString &pid, const QList<QByteArray> &parts)
{
    QFile smaps(QStringLiteral("/proc/") + pid + QStringLiteral("/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    long total = 0;
    bool counted = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (!line.isEmpty() && (std::isdigit(line.at(0)) || (line.at(0) >= 'a' && line.at(0) <= 'f'))
            && line.contains('-') && !line.contains(": ")) {
            counted = std::any_of(
                parts.cbegin(), parts.cend(), [&](const QByteArray &part) { return line.contains(part); });
        } else if (counted && line.startsWith("Rss:")) {
            total += line.mid(4).trimmed().split(' ').first().toLong();
        }
    }
    return total;
}

struct TreeMemory {
    long glKiB = 0;
    long engineKiB = 0;
    long mainKiB = 0;
    long allKiB = 0;
    int processes = 0;
};

// The process and every process below it.
TreeMemory treeMemory(qint64 root)
{
    TreeMemory memory;
    const QString top = QString::number(root);
    memory.mainKiB = rssKiBOf(top);
    memory.glKiB = mappedKiB(top, { "libLLVM", "_dri.so", "libGLX_mesa", "libgallium", "libglapi" });
    memory.engineKiB = mappedKiB(top, { "libQt6WebEngine" });
    memory.allKiB = memory.mainKiB;
    memory.processes = 1;
    QStringList tree { top };
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString &pid : all) {
            if (pid.at(0).isDigit() && !tree.contains(pid) && tree.contains(parentOf(pid))) {
                tree.append(pid);
                memory.allKiB += rssKiBOf(pid);
                ++memory.processes;
                grew = true;
            }
        }
    }
    return memory;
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
    QStringList programs;
    QString display;
    for (int i = 2; i < argc; ++i) {
        if (qstrcmp(argv[i], "--display") == 0 && i + 1 < argc)
            display = QString::fromLocal8Bit(argv[++i]);
        else
            programs.append(QString::fromLocal8Bit(argv[i]));
    }
    if (programs.isEmpty()) {
        programs.append(QStringLiteral("kivora"));
        if (QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/kivora-web")))
            programs.append(QStringLiteral("kivora-web"));
    }

    QTemporaryDir base;
    const QString data = base.path() + QStringLiteral("/data");
    const QString runtime = base.path() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeProfile(data, 2, 1000);

    for (const QString &name : std::as_const(programs)) {
        const QString program = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        QList<double> windowTimes;
        QList<double> rosterTimes;
        QList<double> mainMemory;
        QList<double> allMemory;
        QList<double> glMemory;
        QList<double> engineMemory;
        for (int run = 0; run < runs; ++run) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KIVDATADIR"), data);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            if (display.isEmpty()) {
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            } else {
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                env.insert(QStringLiteral("DISPLAY"), display);
            }
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
            // Chromium refuses its sandbox to root.
            if (::geteuid() == 0)
                env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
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
            // Whatever the program starts soon after the window (the web engine did) counts too.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 2000 && process.state() == QProcess::Running) {
                process.waitForReadyRead(int(2000 - settle.elapsed()));
                log += process.readAll();
            }
            const TreeMemory memory = treeMemory(process.processId());
            process.kill();
            process.waitForFinished();
            if (window < 0 || roster < 0) {
                std::fprintf(stderr, "%s did not get there:\n%s\n", qPrintable(name), log.constData());
                return 1;
            }
            windowTimes.append(window);
            rosterTimes.append(roster);
            mainMemory.append(double(memory.mainKiB) / 1024);
            allMemory.append(double(memory.allKiB) / 1024);
            glMemory.append(double(memory.glKiB) / 1024);
            engineMemory.append(double(memory.engineKiB) / 1024);
            std::printf("%s run %d: main window shown %.1f ms, roster loaded %.1f ms; resident %.1f MiB "
                        "(GL driver %.1f, web engine %.1f), %.1f MiB with the %d processes it started\n",
                qPrintable(name), run + 1, window, roster, mainMemory.last(), glMemory.last(), engineMemory.last(),
                allMemory.last(), memory.processes - 1);
        }
        std::printf("%s startup (2 accounts, 1000 cached contacts, %d runs, %s): main window shown median %.1f ms, "
                    "roster loaded median %.1f ms; resident median %.1f MiB (GL driver %.1f, web engine %.1f), "
                    "%.1f MiB in all\n",
            qPrintable(name), runs, display.isEmpty() ? "offscreen" : qPrintable(QStringLiteral("display ") + display),
            median(windowTimes), median(rosterTimes), median(mainMemory), median(glMemory), median(engineMemory),
            median(allMemory));
    }
    return 0;
}
