#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class PluginHost;

namespace PluginTest {

// The data folder's "plugins" folder, not created here.
QString pluginFolder();
// Where the test plug-ins note that their code ran.
QString markerDir();
bool codeRan(const QString &plugin);
// Copies a built test plug-in (e.g. "tp_alpha") into the plug-in folder; its new path.
QString installPlugin(const QString &plugin);
// What the plug-ins noted under that name, and forgetting it.
QStringList notes(const char *list);
void clearNotes(const char *list);
// The notes that start with one of the short names, in order.
QStringList notesOf(const char *list, const QStringList &shortNames);
// The manager's host of that short name; null when there is none.
PluginHost *hostOf(const QString &shortName);
// Has the loaded test plug-in of the host call one of its host objects (see callHost in
// testplugin.cpp.in); an invalid value when the plug-in is not loaded.
QVariant callHost(PluginHost *host, const QString &call, const QVariantList &args = {});

} // namespace PluginTest
