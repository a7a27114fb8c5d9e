#pragma once

#include <QtCore/QObject>

// The application controller of one running profile. For now only what the tabbed
// windows listen to: the signal that ends the handling of changed options.
class KivCon : public QObject {
    Q_OBJECT

public:
    explicit KivCon(QObject *parent = nullptr);

signals:
    void emitOptionsUpdate();
};
