#pragma once

#include "accountmessages.h"

class AlertManager;

// The accounts' messages as message boxes: queued ones through the program's alert
// manager, the others on their own.
class MessageBoxes : public AccountMessages {
public:
    // Queued messages are dropped without an alert manager.
    explicit MessageBoxes(AlertManager *queue);

    void show(AccountMessageKind kind, const QString &title, const QString &text) override;
    void tellNow(AccountMessageKind kind, const QString &title, const QString &text, QWidget *parent) override;
    bool confirmNow(const QString &title, const QString &text) override;
    void open(AccountMessageKind kind, const QString &title, const QString &text, const QString &name) override;
    void confirm(
        const QString &title, const QString &text, QObject *context, std::function<void(bool)> answer) override;
    void choose(const QString &title, const QString &text, const QStringList &choices, int fallback, QObject *context,
        std::function<void(int)> answer) override;

private:
    AlertManager *queue;
};
