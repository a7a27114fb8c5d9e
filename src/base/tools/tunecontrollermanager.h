#pragma once

#include "tune.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>

class TuneController;
class TuneControllerPlugin;

// Keeps one live controller per enabled kind and passes on the tunes that get through the filters.
class TuneControllerManager : public QObject {
    Q_OBJECT

public:
    TuneControllerManager();
    ~TuneControllerManager() override;

    QStringList controllerNames() const;
    void setTuneFilters(const QStringList &urlFilter, const QString &titleFilter);
    // Starts every kind not excluded and stops every live one that is.
    void updateControllers(const QStringList &excluded);
    bool checkTune(const Tune &tune) const;
    Tune currentTune() const;
    bool loadPlugin(QObject *plugin);

signals:
    void playing(const Tune &tune);
    void stopped();

private:
    struct Plugin {
        std::shared_ptr<QObject> object;
        TuneControllerPlugin *interface = nullptr;
    };

    QMap<QString, Plugin> plugins_;
    QMap<QString, std::shared_ptr<TuneController>> controllers_;
    QStringList urlFilter_;
    QString titleFilter_;
};
