/*
 * Runs gpg as a child process to read the user's key ring and offers the keys as entries of one
 * PGP key store. start() finds the program and launches the public listing; when that process
 * finishes, its output is parsed and cached, and the secret listing follows the same way. After
 * the second listing come busyEnd() and updated(), so entryList(), which reads the two cached
 * lists, is complete only from then on.
 */
#include "qca_p.h"
#include "qcacontexts.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace QCA {

namespace {

const char *const storeIdText = "qca-gnupg";

// gpg escapes special characters in user ids as \xHH.
QString unescapeColonField(const QByteArray &field)
{
    // Bytes are gathered first and decoded as UTF-8 at the end, because one character can span
    // several escapes: \xc3\xa9 is a single é.
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // The bound makes sure both hex digits are there. The field \x3a has size 4, so 0 + 3 < 4
        // holds, 3a gives 58, a colon, and i moves on to the last digit.
        if (field.at(i) == '\\' && i + 3 < field.size() && field.at(i + 1) == 'x') {
            bool ok = false;
            const int v = field.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return QString::fromUtf8(out);
}

QDateTime fromEpochField(const QByteArray &field)
{
    bool ok = false;
    const qint64 secs = field.toLongLong(&ok);
    // An empty or zero field gives a null QDateTime, which is what a key without an expiry date
    // gets.
    return ok && secs > 0 ? QDateTime::fromSecsSinceEpoch(secs, Qt::UTC) : QDateTime();
}

// Reads "gpg --with-colons" key listings.
QList<PGPKey> parseListing(const QByteArray &text, bool secret)
{
    QList<PGPKey> keys;
    const QByteArray primary = secret ? "sec" : "pub";
    QString keyId, fingerprint;
    QStringList uids;
    QDateTime created, expires;
    bool trusted = false;
    bool inKey = false;
    // Set from a primary record until its first fpr or subkey record, so that a subkey's
    // fingerprint can't replace the primary key's.
    bool wantFpr = false;

    // Stores the key gathered so far. No record marks a key's end, so this runs when the next
    // primary record starts and once after the loop. Dates and trust need no reset, as each
    // primary record overwrites them.
    auto flush = [&] {
        if (inKey)
            keys += KeyStoreListContext::makePgpKey(keyId, uids, secret, created, expires, fingerprint, trusted);
        inKey = false;
        uids.clear();
        fingerprint.clear();
    };

    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(':');
        if (f.isEmpty())
            continue;
        if (f.at(0) == primary && f.size() > 6) {
            flush();
            inKey = true;
            wantFpr = true;
            keyId = QString::fromLatin1(f.at(4));
            created = fromEpochField(f.at(5));
            expires = fromEpochField(f.at(6));
            // Field 1 is the computed validity: f is full and u is ultimate. Other values leave
            // the key untrusted.
            trusted = f.at(1) == "f" || f.at(1) == "u";
        } else if (!inKey) {
            continue;
        } else if (f.at(0) == "fpr" && wantFpr && f.size() > 9) {
            fingerprint = QString::fromLatin1(f.at(9));
            wantFpr = false;
        } else if (f.at(0) == "uid" && f.size() > 9) {
            uids += unescapeColonField(f.at(9));
        } else if (f.at(0) == "sub" || f.at(0) == "ssb") {
            wantFpr = false;
        }
    }
    flush();
    return keys;
}

class GnupgKeyStoreListContext : public KeyStoreListContext {
    Q_OBJECT
public:
    using KeyStoreListContext::KeyStoreListContext;

    Context *clone() const override { return nullptr; }

    void start() override
    {
        const QString gpg = QStandardPaths::findExecutable(QStringLiteral("gpg"));
        if (gpg.isEmpty()) {
            emit diagnosticText(QStringLiteral("qca-gnupg: unable to find the gpg program\n"));
            return;
        }
        m_gpg = gpg;
        m_busy = true;
        emit busyStart();
        list(false);
    }

    bool isBusy() const override { return m_busy; }

    QStringList storeIds() const override
    {
        return m_gpg.isEmpty() ? QStringList() : QStringList { QString::fromLatin1(storeIdText) };
    }

    KeyStore::Type type(const QString &) const override { return KeyStore::PGPKeyring; }
    QString name(const QString &) const override { return QStringLiteral("GnuPG Keyring"); }

    QList<KeyStoreEntry> entryList(const QString &storeId) override
    {
        QList<KeyStoreEntry> out;
        if (storeId != QLatin1String(storeIdText))
            return out;
        // Secret keys come first, and a key that is in both lists yields two entries.
        for (const PGPKey &k : std::as_const(m_secretKeys))
            out += makePgpEntry(storeId, name(storeId), k);
        for (const PGPKey &k : std::as_const(m_publicKeys))
            out += makePgpEntry(storeId, name(storeId), k);
        return out;
    }

private:
    void list(bool secret)
    {
        auto *proc = new QProcess(this);
        proc->setProgram(m_gpg);
        // --batch and --no-tty keep gpg from waiting for a user. --fixed-list-mode gives times as
        // epoch seconds and the first user id as its own uid record, which parseListing() relies
        // on.
        proc->setArguments({ QStringLiteral("--batch"), QStringLiteral("--no-tty"), QStringLiteral("--with-colons"),
            QStringLiteral("--fixed-list-mode"),
            secret ? QStringLiteral("--list-secret-keys") : QStringLiteral("--list-public-keys") });
        connect(proc, &QProcess::finished, this, [this, proc, secret](int code, QProcess::ExitStatus status) {
            const QByteArray out = proc->readAllStandardOutput();
            proc->deleteLater();
            // An empty key ring is not an error, even where gpg exits with a code for it.
            if (status != QProcess::NormalExit)
                emit diagnosticText(QStringLiteral("qca-gnupg: gpg stopped abnormally\n"));
            else if (code != 0 && !out.isEmpty())
                emit diagnosticText(QStringLiteral("qca-gnupg: gpg exited with code %1\n").arg(code));
            if (secret)
                m_secretKeys = parseListing(out, true);
            else
                m_publicKeys = parseListing(out, false);
            if (!secret) {
                list(true);
                return;
            }
            // Cleared before the signals, so a slot that calls isBusy() or entryList() sees the
            // finished state.
            m_busy = false;
            emit busyEnd();
            emit updated();
        });
        connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError e) {
            // A crash also leads to finished(), whose handler ends the run; a failed start never
            // gets that far and has to be ended here.
            if (e != QProcess::FailedToStart)
                return;
            proc->deleteLater();
            emit diagnosticText(QStringLiteral("qca-gnupg: could not run gpg\n"));
            m_busy = false;
            emit busyEnd();
        });
        proc->start(QIODevice::ReadOnly);
    }

    // Empty until start() finds gpg, and storeIds() reports no store while it is.
    QString m_gpg;
    bool m_busy = false;
    QList<PGPKey> m_publicKeys, m_secretKeys;
};

class GnupgProvider : public Provider {
public:
    int qcaVersion() const override { return QCA::qcaVersion(); }
    QString name() const override { return QStringLiteral("qca-gnupg"); }
    QStringList features() const override { return { QStringLiteral("keystorelist") }; }

    Context *createContext(const QString &type) override
    {
        return type == QLatin1String("keystorelist") ? new GnupgKeyStoreListContext(this) : nullptr;
    }
};

} // namespace

// The way to the provider from other source files, as its class is in an unnamed namespace.
Provider *createGnupgProvider()
{
    return new GnupgProvider;
}

} // namespace QCA

#include "gnupgprovider.moc"
