#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtGui/QPalette>

// The colours the user can set under "options.ui.look.colors"; an empty option stands for
// the colour of its palette role, looked up afresh at each call.
class ColorOpt : public QObject {
    Q_OBJECT

public:
    static ColorOpt *instance();

    QColor color(const QString &opt, const QColor &defaultColor = QColor()) const;
    QPalette::ColorRole colorRole(const QString &opt) const;

signals:
    void changed(const QString &opt);

public slots:
    void optionChanged(const QString &opt);
    void reset();

private:
    ColorOpt();

    struct ColorData {
        QColor color;
        QPalette::ColorRole role = QPalette::NoRole;
        bool known = false;
    };
    QHash<QString, ColorData> colors;
};
