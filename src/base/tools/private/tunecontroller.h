#pragma once

#include "tune.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>

// Watches one source of music and reports the current tune.
class TuneController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual Tune currentTune() const = 0;

signals:
    void playing(const Tune &tune);
    void stopped();
};

// Asks its source on a timer and reports only changes.
class PollingTuneController : public TuneController {
    Q_OBJECT

public:
    explicit PollingTuneController(QObject *parent = nullptr);

    Tune currentTune() const override = 0;

public slots:
    virtual void check();

protected:
    QTimer timer_;

private:
    Tune lastTune_;
};

// The interface of the tune-controller plug-ins.
class TuneControllerPlugin {
public:
    virtual ~TuneControllerPlugin() = default;
    virtual QString name() = 0;
    virtual TuneController *createController() = 0;
};

Q_DECLARE_INTERFACE(TuneControllerPlugin, "be.nolvaro.TuneController/0.0-20060129")
