#pragma once

#include "kivthememanager.h"
#include "kivthemeprovider.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>

class KivThemeManager::Private {
public:
    // The found path of a theme file or folder under "themes" of the built-in resources,
    // the data directory or the program's folder; empty when none has it, or when the
    // name is absolute or climbs out with "..". Never the working directory.
    static QString themePath(const QString &name);

    // One run of loadAll that waits for providers.
    struct Run {
        QList<QPointer<KivThemeProvider>> loading;
        QPointer<QObject> context;
    };

    void finish(KivThemeManager *manager, const std::shared_ptr<Run> &run, KivThemeProvider *provider, bool failed);

    QMap<QString, KivThemeProvider *> providers;
    QSet<QString> requiredTypes;
    QString failedType;
    KivThemeProvider::LoadRestult state = KivThemeProvider::LoadNotStarted;
};
