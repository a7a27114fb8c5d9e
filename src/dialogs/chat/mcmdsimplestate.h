#pragma once

#include "minicmd.h"

#include <QtCore/QObject>

// A named command-mode state with its prompt. Lines no provider takes go to the
// unhandled signal; a receiver connected directly may answer that it handled them.
class MCmdSimpleState : public QObject, public MCmdStateIface {
    Q_OBJECT

public:
    MCmdSimpleState(const QString &name, const QString &prompt, int flags = 0);

    QString name() const override { return name_; }
    QString prompt() const override { return prompt_; }
    int flags() const override { return flags_; }
    void dispose() override;
    QHash<QString, QVariant> &data() override { return data_; }

signals:
    bool unhandled(const QStringList &command) override;

private:
    QString name_;
    QString prompt_;
    int flags_;
    QHash<QString, QVariant> data_;
};
