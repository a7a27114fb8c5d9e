#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QSplitter;
class QVBoxLayout;

// Lays out a chat window's conversation and input: with the expanding editor one under
// the other, with the multi-line editor in a splitter the user can drag.
class ChatSplitter : public QWidget {
    Q_OBJECT

public:
    explicit ChatSplitter(QWidget *parent = nullptr);
    ~ChatSplitter() override;

    void addWidget(QWidget *widget);
    void setSizes(const QList<int> &sizes);
    QList<int> sizes() const;
    bool splitterEnabled() const { return splitterEnabled_; }

signals:
    void splitterMoved(int pos, int index);

public slots:
    void optionsChanged();
    void childDestroyed(QObject *obj);

private:
    void rebuild();

    bool splitterEnabled_ = true;
    QList<QWidget *> children_;
    QPointer<QSplitter> splitter;
    QPointer<QVBoxLayout> layout_;
};
