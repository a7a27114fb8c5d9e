/*
 * Lends the chat editor to command mode and gives its former text back on closing; either widget
 * may be missing.
 */
#include "mcmdsimplesite.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QTextEdit>

void MCmdSimpleSite::setPrompt(QLabel *prompt)
{
    promptLabel = prompt;
}

void MCmdSimpleSite::setInput(QTextEdit *edit)
{
    input = edit;
}

void MCmdSimpleSite::open(const QString &prompt, const QString &text)
{
    // Reopening for another prompt must not save again, or the command line would replace the
    // user's text.
    if (!open_ && input)
        savedText = input->toPlainText();
    open_ = true;
    if (promptLabel)
        promptLabel->setText(prompt);
    if (input)
        input->setPlainText(text);
    if (promptLabel)
        promptLabel->show();
}

void MCmdSimpleSite::close()
{
    open_ = false;
    if (input)
        input->setPlainText(savedText);
    if (promptLabel)
        promptLabel->hide();
}
