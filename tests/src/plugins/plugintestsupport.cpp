/*
 * Copies plug-in libraries into the test data folder, switches them on through the options and
 * reads back what they did from marker files, application properties, signal spies and the chat
 * log. A server test starts its plug-in before it logs accounts in and stops it at the end; the
 * OMEMO pair wraps the same two steps in its policy options. The start helpers return what went
 * wrong as text, empty on success, so a test can compare the result with an empty string and show
 * the reason.
 */
#include "plugintestsupport.h"

#include "kivoptions.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "serverfixture.h"
#include "testdatadir.h"
#include "testenvironment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTextEdit>

namespace {

// Before the plug-ins are loaded, which read it once.
const QString markers = [] {
    // This runs while the global is initialized, so the variable is set and the folder exists
    // before the test functions start.
    const QString dir = testRunDir() + QStringLiteral("/markers");
    qputenv("KIVORA_TEST_PLUGIN_MARKERS", QFile::encodeName(dir));
    QDir().mkpath(dir);
    return dir;
}();

} // namespace

namespace PluginTest {

// Blocks until the script prints its first line. From "port 8443", say, mid(5) takes 8443. After
// any other line, or none, the port stays 0 and the script's error output goes to the log.
EncryptedFileServer::EncryptedFileServer(const QString &certs, const QString &files)
{
    m_process.start(QStringLiteral("/usr/bin/python3"),
        { qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/plugins/aesgcmserver.py"), certs, files });
    // One read may bring only part of a line, so the loop goes on until a whole one is there. It
    // gives up when 60 seconds pass without data or the process ends.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(60000)) { }
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("port "))
        m_port = line.mid(5).toInt();
    else
        qWarning() << "file server:" << m_process.readAllStandardError();
}

EncryptedFileServer::~EncryptedFileServer()
{
    // Closing its input is the only request to stop that the script gets before it is killed ten
    // seconds later. The last wait lets a killed process end before QProcess is destroyed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
}

QString pluginFolder()
{
    return testDataDir() + QStringLiteral("/plugins");
}

QString markerDir()
{
    return markers;
}

bool codeRan(const QString &plugin)
{
    // A marker is a file named after the plug-in. It tells that the code ran at some time, not
    // that the plug-in is loaded now.
    return QFile::exists(markerDir() + QLatin1Char('/') + plugin);
}

// The plug-in's library from that folder, in place of an earlier copy; its new path.
static QString copyPluginFile(const QString &folder, const QString &plugin)
{
    const QString name = QStringLiteral("lib%1.so").arg(plugin);
    const QString target = pluginFolder() + QLatin1Char('/') + name;
    QDir().mkpath(pluginFolder());
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(folder + QLatin1Char('/') + name, target))
        return QString();
    return target;
}

QString installPlugin(const QString &plugin)
{
    return copyPluginFile(QStringLiteral(KIVORA_TEST_PLUGIN_DIR), plugin);
}

QString installDeliveredPlugin(const QString &plugin)
{
    return copyPluginFile(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR), plugin);
}

void removeDeliveredPlugin(const QString &plugin)
{
    QFile::remove(pluginFolder() + QStringLiteral("/lib%1.so").arg(plugin));
}

QString enableFoundPlugin(PluginManager *manager, const QString &shortName)
{
    // A manager made by an earlier case finds a new file through its folder watcher.
    if (!QTest::qWaitFor([&] { return hostOf(manager, shortName) != nullptr; }, 10000))
        return QStringLiteral("no plug-in %1 was found").arg(shortName);
    // The option is the switch itself. The manager is asked right afterwards, with no wait, so it
    // has to act on the change at once.
    KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + shortName, true);
    if (!manager->isPluginEnabled(shortName))
        return QStringLiteral("the plug-in %1 did not switch on").arg(shortName);
    return QString();
}

QString startDeliveredPlugin(
    PluginManager *manager, KivoraTest::ServerFixture &fixture, const QString &plugin, const QString &shortName)
{
    if (installDeliveredPlugin(plugin).isEmpty())
        return QStringLiteral("lib%1.so could not be copied into %2").arg(plugin, pluginFolder());
    // The hooks are in place before the plug-ins load. Log accounts in only after this function,
    // so that they are made with the hooks.
    fixture.newContactList();
    fixture.environment()->hooks = manager->accountHooks();
    manager->loadAutoLoadPlugins(nullptr);
    return enableFoundPlugin(manager, shortName);
}

void stopDeliveredPlugin(PluginManager *manager, const QString &plugin, const QString &shortName)
{
    // The option goes first, so that nothing loads the plug-in again, and the file goes last, when
    // its library is no longer in use by the manager.
    KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + shortName, false);
    manager->unloadEverything();
    removeDeliveredPlugin(plugin);
}

void setOmemoTrustsEveryDevice(bool on)
{
    for (const char *name : { "always-enabled", "trust-new-contact-devices", "trust-new-own-devices" })
        KivOptions::instance()->setOption(QStringLiteral("plugins.options.omemo.") + QLatin1String(name), on);
}

QString startTrustingOmemo(PluginManager *manager, KivoraTest::ServerFixture &fixture)
{
    setOmemoTrustsEveryDevice(true);
    return startDeliveredPlugin(manager, fixture, QStringLiteral("tessel"), QStringLiteral("omemo"));
}

void stopTrustingOmemo(PluginManager *manager)
{
    // The reverse order of the start: the policy is withdrawn only after the plug-in is unloaded.
    stopDeliveredPlugin(manager, QStringLiteral("tessel"), QStringLiteral("omemo"));
    setOmemoTrustsEveryDevice(false);
}

QMessageBox *shownMessageBox(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

QStringList spiedTexts(const QSignalSpy &spy)
{
    QStringList texts;
    // Only the first argument is read, so the spied signal must have at least one.
    for (const QList<QVariant> &args : spy)
        texts.append(args.first().toString());
    return texts;
}

int firstTextWithAll(const QStringList &texts, const QStringList &needles)
{
    for (int i = 0; i < texts.size(); ++i) {
        // With no needles this stays true, so the first text matches. For the texts "a b" and "b
        // c", the needles "b" and "c" give index 1.
        bool all = true;
        for (const QString &needle : needles)
            all = all && texts.at(i).contains(needle);
        if (all)
            return i;
    }
    return -1;
}

bool anyTextHasAll(const QStringList &texts, const QStringList &needles)
{
    return firstTextWithAll(texts, needles) >= 0;
}

bool spySawAll(const QSignalSpy &spy, const QStringList &needles)
{
    return anyTextHasAll(spiedTexts(spy), needles);
}

QStringList notes(const char *list)
{
    // The lists are dynamic properties of the application object, which a plug-in can reach by
    // name. A name that was not set reads as an empty list.
    return QCoreApplication::instance()->property(list).toStringList();
}

void clearNotes(const char *list)
{
    QCoreApplication::instance()->setProperty(list, QStringList());
}

QStringList notesOf(const char *list, const QStringList &shortNames)
{
    QStringList result;
    const QStringList all = notes(list);
    for (const QString &entry : all) {
        // The short name is what stands before the first colon: "omemo:on" belongs to "omemo" but
        // not to "ome".
        if (shortNames.contains(entry.section(QLatin1Char(':'), 0, 0)))
            result.append(entry);
    }
    return result;
}

std::optional<bool> lineLocked(QWidget *window, const QString &text)
{
    const auto *log = window ? window->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    if (!log)
        return std::nullopt;
    QTextDocument *document = log->document();
    QString icon;
    // Searched from the end, so the newest line with the text decides. A matching block either
    // sets the icon, which ends the loop, or returns.
    for (QTextBlock block = document->lastBlock(); block.isValid() && icon.isEmpty(); block = block.previous()) {
        // Long runs of text are shown with break opportunities in them.
        if (!block.text().remove(QChar(0x200B)).contains(text))
            continue;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isImageFormat()) {
                icon = format.toImageFormat().name();
                break;
            }
        }
        if (icon.isEmpty())
            return std::nullopt;
    }
    const auto picture = [document](const QString &name) {
        return document->resource(QTextDocument::ImageResource, QUrl(name)).value<QPixmap>().toImage();
    };
    const QImage shown = picture(icon);
    // Two null images compare equal, so without this check an icon that cannot be resolved could
    // pass for one of the known pictures.
    if (shown.isNull())
        return std::nullopt;
    // The kinds are told apart by their pixels, so the name the icon has in the document does not
    // matter.
    for (const char *kind : { "send", "delivered", "receive" }) {
        const QString name = QStringLiteral("icon:log_icon_") + QLatin1String(kind);
        if (shown == picture(name + QStringLiteral("_encrypted")))
            return true;
        if (shown == picture(name))
            return false;
    }
    return std::nullopt;
}

PluginHost *hostOf(PluginManager *manager, const QString &shortName)
{
    if (!manager)
        return nullptr;
    const QList<PluginHost *> hosts = manager->hostsByFile();
    for (PluginHost *host : hosts) {
        if (host->shortName() == shortName)
            return host;
    }
    return nullptr;
}

QVariant callHost(PluginHost *host, const QString &call, const QVariantList &args)
{
    QVariant result;
    // The method is invoked by name, so the test needs no header of the plug-in. A plug-in without
    // such a method also gives an invalid value.
    QObject *plugin = host ? host->instance() : nullptr;
    if (!plugin
        || !QMetaObject::invokeMethod(
            plugin, "callHost", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, call), Q_ARG(QVariantList, args)))
        return QVariant();
    return result;
}

} // namespace PluginTest
