#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtWidgets/QMessageBox>

class QWidget;

// Shows the program's non-modal message boxes one at a time, smallest priority number first.
class AlertManager : public QObject {
    Q_OBJECT

public:
    explicit AlertManager(QObject *parent = nullptr);
    ~AlertManager() override;

    void showMessageBox(int priority, QMessageBox::Icon icon, const QString &title, const QString &text);
    void registerDialog(QWidget *dialog, int priority);

public slots:
    void forceDialogUnregister(QObject *obj);

private:
    void showNext();

    struct Item {
        QWidget *dialog;
        int priority;
    };

    QList<Item *> pending;
    QWidget *shown = nullptr;
};
