#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

class PluginHost;
class PluginManager;
class QMessageBox;
class QSignalSpy;
class QWidget;

namespace KivoraTest {
class ServerFixture;
}

namespace PluginTest {

// The loopback HTTPS server of tests/plugins/aesgcmserver.py with its own test CA
// ("ca.pem" in the certificate folder): it serves the files of its folder and keeps what
// is PUT there, as an upload service does.
class EncryptedFileServer {
public:
    EncryptedFileServer(const QString &certs, const QString &files);
    ~EncryptedFileServer();
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

// The data folder's "plugins" folder, not created here.
QString pluginFolder();
// Where the test plug-ins note that their code ran.
QString markerDir();
bool codeRan(const QString &plugin);
// Copies a built test plug-in (e.g. "tp_alpha") into the plug-in folder; its new path.
QString installPlugin(const QString &plugin);
// Copies a plug-in the build delivers (e.g. "tessel") into the plug-in folder in place of an
// earlier copy; its new path, empty when it could not.
QString installDeliveredPlugin(const QString &plugin);
void removeDeliveredPlugin(const QString &plugin);
// Waits for the manager to find the plug-in of that short name, then switches it on as the
// Plugins page's box does; what went wrong, empty when it is on.
QString enableFoundPlugin(PluginManager *manager, const QString &shortName);
// A server test's plug-in: the delivered file installed, the fixture's accounts given the
// manager's hooks, the plug-ins switched on loaded and this one switched on; what went
// wrong, empty when it is on. Options it must start with are set before.
QString startDeliveredPlugin(
    PluginManager *manager, KivoraTest::ServerFixture &fixture, const QString &plugin, const QString &shortName);
// Switches it off, unloads every plug-in of the manager and takes its file out, so that the
// cases that follow in the program meet none of it.
void stopDeliveredPlugin(PluginManager *manager, const QString &plugin, const QString &shortName);
// The OMEMO plug-in's policy of encrypting from the first message and trusting every new
// device, own and contacts'.
void setOmemoTrustsEveryDevice(bool on);
// The delivered OMEMO plug-in started as startDeliveredPlugin does, under that policy from
// its first message on; and stopped, the policy cleared.
QString startTrustingOmemo(PluginManager *manager, KivoraTest::ServerFixture &fixture);
void stopTrustingOmemo(PluginManager *manager);
// The message box of that title on screen; null when none is shown.
QMessageBox *shownMessageBox(const QString &title);
// The texts a spy on a text signal (the client's xmlIncoming, xmlOutgoing) caught.
QStringList spiedTexts(const QSignalSpy &spy);
// The first text that holds every needle; -1 when none does.
int firstTextWithAll(const QStringList &texts, const QStringList &needles);
bool anyTextHasAll(const QStringList &texts, const QStringList &needles);
bool spySawAll(const QSignalSpy &spy, const QStringList &needles);
// What the plug-ins noted under that name, and forgetting it.
QStringList notes(const char *list);
void clearNotes(const char *list);
// The notes that start with one of the short names, in order.
QStringList notesOf(const char *list, const QStringList &shortNames);
// Whether the last line of the rich-text chat log in the window that shows text starts
// with a locked message icon (sent, delivered or received encrypted) or an open one;
// nothing when no line shows it or it has no message icon.
std::optional<bool> lineLocked(QWidget *window, const QString &text);
// The manager's host of that short name; null when there is none.
PluginHost *hostOf(PluginManager *manager, const QString &shortName);
// Has the loaded test plug-in of the host call one of its host objects (see callHost in
// testplugin.cpp.in); an invalid value when the plug-in is not loaded.
QVariant callHost(PluginHost *host, const QString &call, const QVariantList &args = {});

} // namespace PluginTest
