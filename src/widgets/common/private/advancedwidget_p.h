#pragma once

#include "advancedwidget.h"

#include <QtCore/QRect>

class QTimer;

class GAdvancedWidget::Private : public QObject {
    Q_OBJECT

public:
    Private(QWidget *window);

    QWidget *window;
    bool flashing = false;
    QString geometryOptionPath;
    QTimer *saveTimer;
    QRect normalGeometry;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Fits a rectangle onto the screen that holds its top-left point; false when no screen does.
    static bool fitOnScreen(QRect &geometry);

public slots:
    void saveGeometry();
    void restoreGeometry();
    void restoreGeometry(QRect savedGeometry);
};
