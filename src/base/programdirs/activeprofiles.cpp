#include "activeprofiles.h"

#include "profiles.h"
#include "programdirs.h"
#include "programinfo.h"
#include "singleinstancelock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcInstance)

namespace {

const QString raiseWord = QStringLiteral("raise");

// What a profile is held by: the folder its name opens, so every spelling that opens the
// same folders (the folders ignore letter case, a link may lead there) meets one lock.
QString lockKey(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo folder(profilePath(name, ProgramInfo::ConfigDir));
    const QString canonical = folder.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A profile not made yet: its folder as it will be, under the real profiles folder.
    const QString parent = QFileInfo(folder.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((parent.isEmpty() ? folder.absolutePath() : parent) + QLatin1Char('/') + folder.fileName());
}

} // namespace

ActiveProfiles *ActiveProfiles::instance()
{
    static ActiveProfiles *object = nullptr;
    if (!object)
        object = new ActiveProfiles;
    return object;
}

ActiveProfiles::ActiveProfiles()
    : QObject(QCoreApplication::instance())
{
    // The configuration folder is part of the scope, so two installations with their own
    // data folders never see each other's profiles; the same folder named another way is
    // the same installation.
    const QString config = ProgramInfo::baseDir(ProgramInfo::ConfigDir);
    const QString canonicalConfig = QFileInfo(config).canonicalFilePath();
    QString scope = ProgramInfo::applicationId() + (canonicalConfig.isEmpty() ? config : canonicalConfig);
    scope.replace(QLatin1Char('\\'), QLatin1Char('/'));
    lock_ = new SingleInstanceLock(scope, this);
    connect(lock_, &SingleInstanceLock::requestReceived, this, &ActiveProfiles::handleRequest);
}

ActiveProfiles::~ActiveProfiles() = default;

bool ActiveProfiles::claimProfile(const QString &name)
{
    return lock_->claim(lockKey(name));
}

void ActiveProfiles::releaseProfile()
{
    lock_->release();
}

bool ActiveProfiles::isProfileRunning(const QString &name) const
{
    return lock_->isHeld(lockKey(name));
}

bool ActiveProfiles::whileProfileIdle(const QString &name, const std::function<void()> &work)
{
    return lock_->whileFree(lockKey(name), work);
}

bool ActiveProfiles::anyProfileRunning() const
{
    return !firstRunningProfile().isEmpty();
}

QString ActiveProfiles::firstRunningProfile() const
{
    for (const QString &name : listProfiles()) {
        if (lock_->isHeld(lockKey(name)))
            return name;
    }
    return QString();
}

void ActiveProfiles::setCallTimeout(int msecs)
{
    lock_->setCallTimeout(msecs);
}

bool ActiveProfiles::sendOpenUri(const QString &profile, const QString &uri) const
{
    return sendToInstance(profile, { QStringLiteral("openUri"), uri });
}

bool ActiveProfiles::sendSetStatus(const QString &profile, const QString &status, const QString &message) const
{
    return sendToInstance(profile, { QStringLiteral("setStatus"), status, message });
}

bool ActiveProfiles::sendRecvNextEvent(const QString &profile) const
{
    return sendToInstance(profile, { QStringLiteral("recvNextEvent") });
}

bool ActiveProfiles::sendQuit(const QString &profile) const
{
    return sendToInstance(profile, { QStringLiteral("quit") });
}

bool ActiveProfiles::sendRaise(const QString &profile, bool withPleaseWaitLabel) const
{
    // The call waits a few seconds at most, so no "please wait" label is put up for it.
    Q_UNUSED(withPleaseWaitLabel)
    return sendToInstance(profile, { raiseWord });
}

bool ActiveProfiles::sendToInstance(const QString &profile, const QStringList &words) const
{
    const QString target = profile.isEmpty() ? firstRunningProfile() : profile;
    if (target.isEmpty())
        return false;
    return lock_->send(lockKey(target), encodeCommand(words));
}

QByteArray ActiveProfiles::encodeCommand(const QStringList &words)
{
    QByteArray data;
    for (const QString &word : words) {
        data += word.toUtf8();
        data += '\0';
    }
    return data;
}

QStringList ActiveProfiles::decodeCommand(const QByteArray &data)
{
    if (data.isEmpty() || !data.endsWith('\0'))
        return {};
    QStringList words;
    const QList<QByteArray> parts = data.chopped(1).split('\0');
    for (const QByteArray &part : parts)
        words.append(QString::fromUtf8(part));
    return words;
}

void ActiveProfiles::handleRequest(const QByteArray &payload)
{
    const QStringList words = decodeCommand(payload);
    if (words.isEmpty())
        return;
    const QString &command = words.first();
    qCInfo(lcInstance, "request from a second start: %s", qPrintable(command));
    if (words.size() >= 2) {
        if (command == QLatin1String("openUri"))
            emit openUriRequested(words.at(1));
        else if (command == QLatin1String("setStatus"))
            emit setStatusRequested(words.at(1), words.value(2));
    } else if (command == QLatin1String("recvNextEvent")) {
        emit recvNextEventRequested();
    } else if (command == QLatin1String("quit")) {
        emit quitRequested();
    } else if (command == raiseWord) {
        emit raiseRequested();
    }
}
