// Figures for the OpenPGP plug-in over a keyring of many keys (500 unless a count is given):
// how long the key list takes, how long presence signing holds the outgoing hook, and the
// longest stall of the GUI thread while gpg lists, imports and exports.
#include "gpgprocess.h"
#include "model.h"
#include "pgputil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace SigilboxNamespace;

namespace {

// The longest gap between ticks of a 5 ms timer: how long the event loop was held.
class StallMeter : public QObject {
public:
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

bool waitFor(GpgTransaction *gpg)
{
    QEventLoop loop;
    QObject::connect(gpg, &GpgTransaction::transactionFinished, &loop, &QEventLoop::quit);
    gpg->start();
    loop.exec();
    return gpg->success();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 500;
    QTemporaryDir home(QStringLiteral("/tmp/bopgpXXXXXX"));
    qputenv("GNUPGHOME", QFile::encodeName(home.path()));
    GpgProcess::setProgramPath(QString());
    if (GpgProcess().programPath().isEmpty()) {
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
    GpgTransaction generate(-1, QString());
    generate.setArguments({ QStringLiteral("--batch"), QStringLiteral("--gen-key") });
    generate.setStdInString(parameters);
    if (!waitFor(&generate)) {
        std::printf("key generation failed: %s\n", qPrintable(generate.stdErrString()));
        return 1;
    }
    std::printf("generated %d key pairs in %lld ms\n", count, clock.elapsed());

    StallMeter stall;
    Model model;
    QEventLoop loop;
    QObject::connect(&model, &Model::keysListUpdated, &loop, &QEventLoop::quit);
    stall.start();
    clock.restart();
    model.updateAllKeys();
    loop.exec();
    std::printf(
        "key list of %d keys: %lld ms, longest GUI stall %lld ms\n", model.rowCount(), clock.elapsed(), stall.stop());

    GpgTransaction exportAll(-1, QString());
    exportAll.setArguments({ QStringLiteral("--armor"), QStringLiteral("--export") });
    stall.start();
    clock.restart();
    waitFor(&exportAll);
    std::printf("export of all public keys (%lld bytes): %lld ms, longest GUI stall %lld ms\n",
        qint64(exportAll.stdOutString().size()), clock.elapsed(), stall.stop());

    GpgTransaction importAll(-1, QString());
    importAll.setArguments({ QStringLiteral("--batch"), QStringLiteral("--import-options"),
        QStringLiteral("import-minimal"), QStringLiteral("--import") });
    importAll.setStdInString(exportAll.stdOutString());
    stall.start();
    clock.restart();
    waitFor(&importAll);
    std::printf("import of the same keys: %lld ms, longest GUI stall %lld ms\n", clock.elapsed(), stall.stop());

    const QString key = model.item(0, Model::Fingerprint)->text();
    qint64 slowest = 0;
    qint64 total = 0;
    const int signatures = 20;
    for (int i = 0; i < signatures; ++i) {
        clock.restart();
        GpgTransaction sign(GpgTransaction::Sign, key);
        sign.setStdInString(QStringLiteral("Kivora status %1").arg(i));
        sign.executeNow();
        const qint64 took = clock.elapsed();
        slowest = qMax(slowest, took);
        total += took;
    }
    std::printf("presence signing inside the outgoing hook: %lld ms on average, %lld ms at most (%d runs)\n",
        total / signatures, slowest, signatures);
    QProcess::execute(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("all") });
    return 0;
}
