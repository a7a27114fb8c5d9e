/*
 * Runs gpg to learn whether it works and to read fingerprints, user ids, public keys and signature
 * results. PGPUtil asks without waiting: a request joins a list of waiters, one gpg run serves the
 * whole list, and a found answer is kept for later calls. The free functions that start gpg go
 * through runGpgListing and block their caller until it ends or times out. Both ways build and
 * read the fingerprint listing with the same helpers.
 */
#include "pgputil.h"

#include "gpgprocess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <utility>

namespace {

QString normalizedKeyId(const QString &id)
{
    // Upper case comes first, so one prefix test covers both spellings: " 0xab cd" becomes "0XAB
    // CD", then "0XABCD", then "ABCD".
    QString key = id.trimmed().toUpper();
    key.remove(QLatin1Char(' '));
    if (key.startsWith(QLatin1String("0X")))
        key.remove(0, 2);
    return key;
}

QString keyArgument(const QString &keyId)
{
    return QStringLiteral("0x") + normalizedKeyId(keyId);
}

QStringList fingerprintArguments(const QString &keyId)
{
    // Everything after "--" is a key name, never an option, whatever the id holds.
    return { QStringLiteral("--with-colons"), QStringLiteral("--fingerprint"), QStringLiteral("--"),
        keyArgument(keyId) };
}

QString fingerprintFromListing(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(':'));
        if (fields.value(0) != QLatin1String("fpr"))
            continue;
        // Field 9, counted from 0, holds the fingerprint. The first fpr line decides, which is the
        // primary key's; those of subkeys follow it.
        const QString fingerprint = fields.value(9);
        if (fingerprint.size() != 40)
            return QString();
        QStringList groups;
        for (int n = 0; n < 40; n += 4)
            groups.append(fingerprint.mid(n, 4));
        return groups.mid(0, 5).join(QLatin1Char(' ')) + QStringLiteral("  ") + groups.mid(5).join(QLatin1Char(' '));
    }
    return QString();
}

} // namespace

PGPUtil::PGPUtil(QObject *parent)
    : QObject(parent)
{
    checkGpg();
}

PGPUtil *PGPUtil::instance()
{
    // The pointer turns null once the object is deleted at quit, so a later call makes a new
    // object instead of returning a dangling one.
    static QPointer<PGPUtil> util;
    if (!util) {
        util = new PGPUtil;
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, util, &QObject::deleteLater);
    }
    return util;
}

bool PGPUtil::isGpgUsable() const
{
    return isGpgKnown() && usable;
}

bool PGPUtil::isGpgKnown() const
{
    // Comparing the paths on every call means nobody has to reset checked when the program
    // changes.
    return checked && checkedPath == GpgProcess::programPath();
}

void PGPUtil::checkGpg()
{
    if (checking)
        return;
    checking = true;
    // gpgAnswered compares checkingPath, which is set only after this call, so the answer must not
    // arrive before it returns.
    GpgProcess::infoLater(this, [this](bool ok, const QString &) { gpgAnswered(ok); });
    // The process made above has found the program; the answer belongs to that path.
    checkingPath = GpgProcess::programPath();
}

void PGPUtil::gpgAnswered(bool ok)
{
    // Cleared before anything else, or the checkGpg call below would return at once and the
    // waiters, which stay listed for the new check, would get no answer.
    checking = false;
    if (checkingPath != GpgProcess::programPath()) {
        // The program changed while it was asked: the answer is about the old one.
        checkGpg();
        return;
    }
    // The new state is complete before the signal and the callbacks go out, so a receiver that
    // asks isGpgUsable sees this answer.
    checked = true;
    usable = ok;
    checkedPath = checkingPath;
    emit gpgChecked(usable);
    // The list is emptied first because a callback may call whenGpgKnown again and append to it
    // during the loop.
    const QList<Waiter> answered = std::exchange(waiters, {});
    for (const Waiter &waiter : answered) {
        if (waiter.context)
            waiter.then(usable);
    }
}

void PGPUtil::whenGpgKnown(QObject *context, std::function<void(bool)> then)
{
    if (isGpgKnown()) {
        // Here the callback runs before whenGpgKnown returns, and context is not looked at.
        then(usable);
        return;
    }
    // Listed before the check is requested: if one is already running, checkGpg does nothing and
    // that run's answer serves this waiter too.
    waiters.append({ context, std::move(then) });
    checkGpg();
}

void PGPUtil::lookUpFingerprint(const QString &keyId, QObject *context, std::function<void(const QString &)> done)
{
    // The normalized id is the cache key, so "0xabcd1234" and "ABCD 1234" share one entry and one
    // gpg run.
    const QString key = normalizedKeyId(keyId);
    if (key.isEmpty()) {
        done(QString());
        return;
    }
    const auto known = fingerprints.constFind(key);
    if (known != fingerprints.constEnd()) {
        done(*known);
        return;
    }
    QList<FingerprintWaiter> &waiting = fingerprintWaiters[key];
    waiting.append({ context, std::move(done) });
    // Only the first waiter starts gpg. Three requests before the answer make the size 1, 2 and 3,
    // and the last two return here.
    if (waiting.size() > 1)
        return;
    GpgProcess::runLater(this, fingerprintArguments(key), [this, key](const GpgRunResult &result) {
        const QString fingerprint = fingerprintFromListing(result.output.split(QLatin1Char('\n')));
        if (!fingerprint.isEmpty())
            fingerprints.insert(key, fingerprint);
        // The entry is removed before the callbacks run. Left in place, it would make later
        // lookups of a key without a fingerprint join a list that no run answers.
        const QList<FingerprintWaiter> answered = fingerprintWaiters.take(key);
        for (const FingerprintWaiter &waiter : answered) {
            if (waiter.context)
                waiter.done(fingerprint);
        }
    });
}

void PGPUtil::prefetchFingerprint(const QString &keyId)
{
    lookUpFingerprint(keyId, this, [](const QString &) {});
}

QString PGPUtil::armor(const QString &text, ArmorKind kind)
{
    const QString what = kind == Signature ? QStringLiteral("SIGNATURE") : QStringLiteral("MESSAGE");
    // Both values go in with one arg call, so a "%1" inside the text is not taken for a
    // placeholder.
    return QStringLiteral("-----BEGIN PGP %1-----\nVersion: PGP\n\n%2\n-----END PGP %1-----\n").arg(what, text);
}

QString PGPUtil::unarmor(const QString &text)
{
    if (text.isEmpty()) {
        qWarning("pgputil: Empty PGP message");
        return QString();
    }
    // Text without a leading dash counts as bare data already and is returned unchanged.
    if (!text.startsWith(QLatin1Char('-')))
        return text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return text;
    int headerEnd = -1;
    for (int n = 1; n < lines.size(); ++n) {
        if (lines.at(n).isEmpty()) {
            headerEnd = n;
            break;
        }
    }
    if (headerEnd < 0 || headerEnd == lines.size() - 1)
        return text;
    QStringList data;
    for (int n = headerEnd + 1; n < lines.size(); ++n) {
        if (lines.at(n).startsWith(QLatin1Char('-')))
            break;
        data.append(lines.at(n));
    }
    return data.join(QLatin1Char('\n'));
}

bool PGPUtil::sameKey(const QString &first, const QString &second)
{
    if (first.isEmpty() || second.isEmpty())
        return first.isEmpty() && second.isEmpty();
    // An exact comparison: a short and a long id of one key differ here, unlike in keyIdsMatch.
    return first == second;
}

bool PGPUtil::keyIdsMatch(const QString &first, const QString &second)
{
    const QString a = normalizedKeyId(first);
    const QString b = normalizedKeyId(second);
    const int length = int(qMin(a.size(), b.size()));
    // Without this minimum an empty id would match every key, since two empty tails are equal.
    // "0x89ABCDEF" and "0123456789ABCDEF" have 8 and 16 digits, so their last 8 are compared and
    // match.
    if (length < 8)
        return false;
    return a.right(length) == b.right(length);
}

QStringList runGpgListing(const QStringList &arguments, int timeoutMs, bool *succeeded)
{
    GpgProcess gpg;
    gpg.start(QStringList { QStringLiteral("--no-tty") } + arguments, QIODevice::ReadOnly);
    const bool ended = gpg.waitForFinished(timeoutMs);
    // The wait also fails when gpg never started, so only a process still running is killed. The
    // second wait lets it end before gpg is destroyed, adding up to a second to timeoutMs.
    if (!ended && gpg.state() != QProcess::NotRunning) {
        gpg.kill();
        gpg.waitForFinished(1000);
    }
    if (succeeded)
        *succeeded = ended && gpg.success();
    // Output is returned even after a failure or timeout; a caller that needs a complete listing
    // must check succeeded.
    const QString output = QString::fromUtf8(gpg.readAllStandardOutput());
    if (output.isEmpty())
        return {};
    return output.split(QLatin1Char('\n'));
}

QString pgpKeyFingerprint(const QString &keyId)
{
    if (normalizedKeyId(keyId).isEmpty())
        return QString();
    // Success need not be checked: output without an fpr line gives an empty string. PGPUtil's
    // kept fingerprints are neither read nor filled.
    return fingerprintFromListing(runGpgListing(fingerprintArguments(keyId)));
}

QString keyUserId(const QString &keyId)
{
    if (normalizedKeyId(keyId).isEmpty())
        return QString();
    bool ok = false;
    const QStringList lines
        = runGpgListing({ QStringLiteral("--list-public-keys"), QStringLiteral("--with-colons"),
                            QStringLiteral("--fixed-list-mode"), QStringLiteral("--"), keyArgument(keyId) },
            30000, &ok);
    if (!ok)
        return QString();
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(':'));
        if (fields.value(0) == QLatin1String("uid"))
            return fields.value(9);
    }
    return QString();
}

QString exportPublicKey(const QString &keyId)
{
    if (normalizedKeyId(keyId).isEmpty())
        return QString();
    bool ok = false;
    const QStringList lines = runGpgListing(
        { QStringLiteral("--armor"), QStringLiteral("--export"), QStringLiteral("--"), keyArgument(keyId) }, 30000,
        &ok);
    // A failed or timed-out run may leave part of a key in the output, which must not be handed
    // out as a whole one.
    if (!ok)
        return QString();
    QString key = lines.join(QLatin1Char('\n'));
    key.remove(QLatin1Char('\r'));
    return key;
}

PgpVerifyResult readVerifyStatus(const QString &statusText)
{
    PgpVerifyResult result;
    bool good = false;
    bool valid = false;
    bool spoiled = false;
    for (const QString &line : statusText.split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '));
        // Only gpg's own status lines count, never text that merely looks like one.
        if (words.value(0) != QLatin1String("[GNUPG:]"))
            continue;
        const QString keyword = words.value(1);
        if (keyword == QLatin1String("GOODSIG")) {
            good = true;
            // Word 2 is the key id; the user id starts at word 3 and may contain spaces, so the
            // rest is joined again.
            result.userId = words.mid(3).join(QLatin1Char(' '));
        } else if (keyword == QLatin1String("VALIDSIG")) {
            valid = true;
            result.timeStamp = words.value(4).toLongLong();
            // Word 11 is the primary key's fingerprint, word 2 that of the key that signed, so a
            // subkey's signature is credited to its primary key. The last 16 digits form the long
            // id.
            const QString primary = words.size() > 11 ? words.at(11) : words.value(2);
            result.keyId = primary.right(16);
        } else if (keyword == QLatin1String("BADSIG")) {
            spoiled = true;
            result.result = 1;
            result.keyId = words.value(2).right(16);
            result.userId = words.mid(3).join(QLatin1Char(' '));
        } else if (keyword == QLatin1String("ERRSIG")) {
            spoiled = true;
            result.result = 3;
        } else if (keyword == QLatin1String("EXPKEYSIG") || keyword == QLatin1String("REVKEYSIG")
            || keyword == QLatin1String("EXPSIG")) {
            // Made with a key that is no longer good: never a good signature.
            spoiled = true;
            result.result = 1;
        }
    }
    // Good needs both GOODSIG and VALIDSIG, in either order, and one spoiling line anywhere
    // outweighs them.
    if (good && valid && !spoiled)
        result.result = 0;
    // Without a key id the result is 3 whatever was set above, also when the text held no status
    // lines.
    if (result.keyId.isEmpty())
        result.result = 3;
    return result;
}

QPixmap transparentPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    // A new QPixmap has undefined content until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}
