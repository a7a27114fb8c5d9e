#pragma once

#include "optionstab.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>

class OptSoundUI;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;

// One notification event of the sound page: its controls, the last part of its option
// key and the built-in file that "Reset to defaults" puts back.
struct SoundEventRow {
    QCheckBox *enabled = nullptr;
    QLineEdit *file = nullptr;
    QAbstractButton *choose = nullptr;
    QAbstractButton *play = nullptr;
    QString optionName;
    QString builtInFile;
};

// The "Sound" entry: a sound file for each of eleven events, each switched off without
// losing its file name, and the two global switches for away status and group chats.
class OptionsTabSound : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabSound(QObject *parent);
    ~OptionsTabSound() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private slots:
    void chooseSoundEvent(QAbstractButton *button);
    void previewSoundEvent(QAbstractButton *button);
    void soundReset();

private:
    QPointer<OptSoundUI> w;
    QList<SoundEventRow> rows;
    // Parentless, so the page deletes them itself.
    QButtonGroup *chooseGroup = nullptr;
    QButtonGroup *playGroup = nullptr;
    QHash<QAbstractButton *, QLineEdit *> chooseEdits;
    QHash<QAbstractButton *, QLineEdit *> playEdits;
};
