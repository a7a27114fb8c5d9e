#pragma once

#include "optionstab.h"

#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QPointer>

class FontLabel;
class OptAppearanceUI;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QColor;
class QFont;

// The "Fonts && Colors" tab of the Appearance page: the four fonts of the interface and
// the colours the user may set in place of the palette's.
class OptionsTabAppearanceGeneral : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabAppearanceGeneral(QObject *parent);
    ~OptionsTabAppearanceGeneral() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

    // Both open their dialog without waiting for it; the choice arrives when it closes.
    void chooseFont(QAbstractButton *button);
    void chooseColor(QAbstractButton *button);
    void colorCheckBoxClicked(Qt::CheckState state);

private:
    void showBoxColor(QCheckBox *box, Qt::CheckState state);
    void takeFont(int index, const QFont &font);
    void takeColor(QAbstractButton *button, const QColor &color);

    QPointer<OptAppearanceUI> w;
    QButtonGroup *colorButtons = nullptr;
    FontLabel *fontFields[4] = {};
    QButtonGroup *fontButtons = nullptr;
    QHash<QCheckBox *, QPair<QAbstractButton *, QString>> colorWidgets;
};
