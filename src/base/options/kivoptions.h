#pragma once

#include "optionstree.h"

#include <QtCore/QSet>

class QTimer;

// The application's option tree: built-in defaults with the profile's options file merged
// over them, saved back to that file one second (autoSaveDelay) after the last change.
class KivOptions : public OptionsTree {
    Q_OBJECT

public:
    KivOptions();
    ~KivOptions() override;

    static KivOptions *instance();
    // For the one object that owns a running program: the process-wide tree, the one
    // already made (by what ran before the program, a test say) or a new one. The owner
    // deletes it at its end; instance() then starts afresh. Null while another owner holds it.
    static KivOptions *takeInstance();
    // Deletes the process-wide tree (saving it when autosave is on); the next instance() starts afresh.
    static void reset();
    // The built-in defaults alone: the reference for resetting options.
    static KivOptions *defaults();
    static bool exists(const QString &fileName);

    bool load(const QString &fileName);
    bool save(const QString &fileName);
    void autoSave(bool enable, const QString &autoSaveFile = QString());
    // How long the tree waits after the last change before it saves; tests make it short.
    void setAutoSaveDelay(int msecs);
    int autoSaveDelay() const;
    // The settings of a new profile; the plug-ins found so far get tool bar items.
    bool newProfile(const QStringList &knownPlugins = QStringList());
    void resetOption(const QString &name);

private slots:
    void saveToAutoFile();

private:
    QString autoSaveFile;
    QTimer *autoSaveTimer;
    // Files that exist but could not be read: saving over them would lose the user's options.
    QSet<QString> unreadableFiles;
};
