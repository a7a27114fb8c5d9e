#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class ChatEdit;
class QVBoxLayout;

// Holds the message editor of a chat window and swaps the expanding and the multi-line
// kind when "options.ui.chat.use-expanding-line-edit" changes, keeping the text.
class ChatEditProxy : public QWidget {
    Q_OBJECT

public:
    explicit ChatEditProxy(QWidget *parent = nullptr);

    // Null once the editor is going: while its base destructors run it is no longer one.
    ChatEdit *chatEdit() const;

protected:
    virtual ChatEdit *createTextEdit();

signals:
    void textEditCreated();

private:
    void optionChanged(const QString &option);

    QPointer<QObject> textEdit_;
    bool lineEditWanted = false;
    QVBoxLayout *layout_;
};
