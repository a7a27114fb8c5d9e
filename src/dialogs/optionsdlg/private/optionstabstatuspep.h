#pragma once

#include "optionstab.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

class OptStatusPepUI;

// The "PEP" tab of the Status entry: whether the current tune is published, which media
// file extensions are never announced, and which tune controllers are switched off.
class OptionsTabStatusPep : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabStatusPep(QObject *parent);
    ~OptionsTabStatusPep() override;

    QWidget *widget() override;

    // The stored form of an extension filter: lower-case letters and digits, each once,
    // separated by single spaces.
    static QString normalizedFilter(const QString &text);

public slots:
    void applyOptions() override;
    void restoreOptions() override;
    void changeVisibleState(bool state);

private:
    void controllerToggled(bool checked);

    QPointer<OptStatusPepUI> w;
    QStringList disabledControllers;
    QString loadedFilter;
    bool controllersChanged = false;
};
