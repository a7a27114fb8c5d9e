#pragma once

#include "minicmd.h"

#include <QtCore/QPointer>

class QLabel;
class QTextEdit;

// Shows command mode in a chat window: the prompt in a label beside the editor, the
// command line in the editor, whose own text comes back on closing.
class MCmdSimpleSite : public MCmdUiSiteIface {
public:
    void setPrompt(QLabel *prompt);
    void setInput(QTextEdit *input);
    bool isOpen() const { return open_; }

    void open(const QString &prompt, const QString &text) override;
    void close() override;

private:
    QPointer<QLabel> promptLabel;
    QPointer<QTextEdit> input;
    bool open_ = false;
    QString savedText;
};
