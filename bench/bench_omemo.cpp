// The end-to-end encryption plug-in's Signal layer on real stores: sessions built from
// bundles, one message key encrypted for many devices, and the decryption of a long run
// of messages in one session.
// Usage: bench_omemo [devices] [messages] [sessions]
#include "crypto.h"
#include "omemowire.h"
#include "signallayer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace kivomemo;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The arguments are positional, so giving a message count means giving the device count too.
    // Text that is not a number becomes 0 through toInt().
    const int devices = args.value(1, QStringLiteral("50")).toInt();
    const int messages = args.value(2, QStringLiteral("1000")).toInt();
    const int sessions = args.value(3, QStringLiteral("100")).toInt();
    const QString aliceJid = QStringLiteral("alice@example.org");
    const QString bobJid = QStringLiteral("bob@example.org");

    // Declared before the stores, so it is destroyed after them and the directory is removed only
    // once they are gone.
    QTemporaryDir dir;
    auto crypto = std::make_shared<Crypto>();
    Signal alice(crypto, dir.filePath(QStringLiteral("alice")), QStringLiteral("alice"));
    std::vector<std::unique_ptr<Signal>> peers;
    // One set of peers serves both measurements. With the defaults this is max(50, 100) = 100
    // peers, and bundles[i] belongs to peers[i].
    const int peerCount = qMax(devices, sessions);
    QSet<uint32_t> ids;
    std::vector<Bundle> bundles;
    for (int i = 0; i < peerCount; ++i) {
        peers.push_back(std::make_unique<Signal>(
            crypto, dir.filePath(QStringLiteral("peer%1").arg(i)), QStringLiteral("peer%1").arg(i)));
        ids.insert(peers.back()->getDeviceId());
        bundles.push_back(peers.back()->buildBundle());
    }
    // Every peer poses as one device of the same contact, which lets a single encryptKey() call
    // address them all.
    alice.updateDeviceList(bobJid, ids, {});
    for (uint32_t id : std::as_const(ids))
        alice.confirmDeviceTrust(bobJid, id);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < sessions; ++i)
        alice.buildSession(bobJid, peers[size_t(i)]->getDeviceId(), bundles[size_t(i)]);
    std::printf("%d sessions built from bundles: %lld ms\n", sessions, timer.elapsed());
    // Gives the remaining fan-out devices their sessions outside the measured time. With 50
    // devices and 100 sessions this loop does nothing, and the next one revokes the trust in peers
    // 50 to 99.
    for (int i = sessions; i < devices; ++i)
        alice.buildSession(bobJid, peers[size_t(i)]->getDeviceId(), bundles[size_t(i)]);
    // Only the first devices take part in the fan-out.
    for (int i = devices; i < peerCount; ++i)
        alice.revokeDeviceTrust(bobJid, peers[size_t(i)]->getDeviceId());

    timer.restart();
    // Sealing the text happens once and is part of the time; encryptKey() then handles the small
    // key material for each device.
    const wire::SealedPayload sealed = wire::sealPayload(*crypto, QStringLiteral("one message for every device"));
    const QList<EncryptedKey> keys = alice.encryptKey(aliceJid, bobJid, sealed.keyMaterial);
    std::printf("one message encrypted for %lld devices: %lld ms\n", qlonglong(keys.size()), timer.elapsed());

    // A long conversation with the first peer: the first message is the pre-key one.
    Signal &bob = *peers.front();
    bob.updateDeviceList(aliceJid, { alice.getDeviceId() }, {});
    alice.revokeDeviceTrust(bobJid, bob.getDeviceId());
    // Cuts the contact's list down to one device, then trusts it again after the revocation above.
    // The loop below takes only the first key of each result, so that key has to be the one for
    // this peer.
    alice.updateDeviceList(bobJid, { bob.getDeviceId() }, {});
    alice.confirmDeviceTrust(bobJid, bob.getDeviceId());
    QList<EncryptedKey> run;
    run.reserve(messages);
    for (int i = 0; i < messages; ++i) {
        // All messages are encrypted before the timer restarts, which leaves only decryption in
        // the measurement. An empty result ends the run early, and the output then gives the
        // number really collected.
        const QList<EncryptedKey> k = alice.encryptKey(aliceJid, bobJid, sealed.keyMaterial);
        if (k.isEmpty())
            break;
        run.append(k.first());
    }
    int opened = 0;
    timer.restart();
    // Decrypts in the order of encryption and passes on each key's own pre-key flag. A null key
    // counts as not opened, so failures show in the output and do not stop the run.
    for (const EncryptedKey &key : std::as_const(run))
        opened += bob.decryptKey(aliceJid, { alice.getDeviceId(), key.isPreKey, key.data }).key.isNull() ? 0 : 1;
    std::printf(
        "%d messages of one session decrypted (%d opened): %lld ms\n", int(run.size()), opened, timer.elapsed());

    // A trust question: asking returns at once, and the answer given later settles the device.
    {
        // A fresh store in which no trust was confirmed for the device, so there is something left
        // to ask about.
        Signal asker(crypto, dir.filePath(QStringLiteral("asker")), QStringLiteral("asker"));
        const uint32_t device = peers.front()->getDeviceId();
        asker.updateDeviceList(bobJid, { device }, {});
        asker.buildSession(bobJid, device, bundles.front());
        std::function<void(bool)> answer;
        asker.setAskLater([&answer](const QString &, const QString &, const QString &, const QString &,
                              std::function<void(bool)> later) { answer = std::move(later); });
        QElapsedTimer asking;
        asking.start();
        asker.settleUndecidedDevices(bobJid, false, false);
        // Nanoseconds divided by 1000 give microseconds. This and the open state are read before
        // the answer is given, since answering would change the state.
        const qint64 waited = asking.nsecsElapsed() / 1000;
        const bool open = asker.hasOpenTrustQuestion(bobJid);
        // Stays empty if no question was asked, and calling an empty std::function would throw.
        if (answer)
            answer(true);
        std::printf("trust question asked without waiting: returned after %lld us with the question %s; "
                    "answered later, the device is %s\n",
            waited, open ? "open" : "closed", asker.isTrusted(bobJid, device) ? "trusted" : "not trusted");
    }
    return 0;
}
