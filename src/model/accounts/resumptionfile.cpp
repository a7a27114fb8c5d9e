#include "resumptionfile.h"

#include "privatefiles.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>

#include <cstdio>

Q_LOGGING_CATEGORY(lcResumptionFile, "kivora.accounts.resumption")

namespace {

// Far more than the few fields need: a larger file is not ours.
constexpr qint64 maxFileSize = 4096;

// Names this process in the files it writes. Not its pid: a later process may get the
// pid of a killed one and would take that one's session for its own.
QString processToken()
{
    static const QString token = [] {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    }();
    return token;
}

} // namespace

ResumptionFile::ResumptionFile(const QString &fileName, const QString &jid)
    : fileName_(fileName)
    , jid_(jid)
{
}

XMPP::ClientStream::Resumption ResumptionFile::load() const
{
    XMPP::ClientStream::Resumption r;
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return r;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    const qint64 port = o.value(QLatin1String("port")).toInteger();
    const qint64 handled = o.value(QLatin1String("handled")).toInteger(-1);
    const qint64 seconds = o.value(QLatin1String("seconds")).toInteger();
    // This process's own session is in its stream already, or was given up by it.
    if (o.value(QLatin1String("process")).toString() == processToken())
        return r;
    if (o.value(QLatin1String("jid")).toString() != jid_ || port < 0 || port > 0xffff || handled < 0
        || handled > 0xffffffffLL || seconds < 0 || seconds > 0xffffffffLL)
        return r;
    r.id = o.value(QLatin1String("id")).toString();
    r.host = o.value(QLatin1String("host")).toString();
    r.port = quint16(port);
    r.handled = quint32(handled);
    r.seconds = quint32(seconds);
    return r;
}

bool ResumptionFile::save(const XMPP::ClientStream::Resumption &resumption) const
{
    if (resumption.isNull()) {
        remove();
        return true;
    }
    QJsonObject o;
    o.insert(QLatin1String("process"), processToken());
    o.insert(QLatin1String("jid"), jid_);
    o.insert(QLatin1String("id"), resumption.id);
    o.insert(QLatin1String("host"), resumption.host);
    o.insert(QLatin1String("port"), int(resumption.port));
    o.insert(QLatin1String("handled"), qint64(resumption.handled));
    o.insert(QLatin1String("seconds"), qint64(resumption.seconds));
    // Written often (with every count kept), so without a sync: the kill of the program
    // is what it must survive, and a rename is atomic against that.
    const QString temp = fileName_ + QStringLiteral(".temp");
    QFile file(temp);
    bool ok = PrivateFiles::open(&file, QIODevice::WriteOnly | QIODevice::Truncate);
    ok = ok && file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) >= 0;
    file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    // POSIX rename replaces the old file in one step; QFile::rename would not overwrite.
    ok = ok && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(fileName_).constData()) == 0;
    if (!ok) {
        qCWarning(lcResumptionFile, "could not write %s: the next start begins a new session", qPrintable(fileName_));
        QFile::remove(temp);
    }
    return ok;
}

void ResumptionFile::remove() const
{
    if (QFile::exists(fileName_))
        QFile::remove(fileName_);
}
