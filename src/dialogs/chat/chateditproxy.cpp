/*
 * Creates the chat window's editor and replaces it when the expanding option changes. The
 * constructor makes the first editor through optionChanged, the same path as a later swap, only
 * with no old editor to take over from. A swap moves the document and the caret across;
 * connections to the old editor end with it, so listeners connect anew on textEditCreated.
 */
#include "chateditproxy.h"

#include "chatedit.h"
#include "kivoptions.h"
#include "lineedit.h"

#include <QtWidgets/QVBoxLayout>

namespace {
const QString expandingOption = QStringLiteral("options.ui.chat.use-expanding-line-edit");
}

ChatEdit *ChatEditProxy::chatEdit() const
{
    return qobject_cast<ChatEdit *>(textEdit_.data());
}

ChatEditProxy::ChatEditProxy(QWidget *parent)
    : QWidget(parent)
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The expanding editor caps its own height; the holder follows it.
    layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    connect(KivOptions::instance(), &OptionsTree::optionChanged, this, &ChatEditProxy::optionChanged);
    optionChanged(expandingOption);
}

ChatEdit *ChatEditProxy::createTextEdit()
{
    if (lineEditWanted)
        return new LineEdit(this);
    return new ChatEdit(this);
}

void ChatEditProxy::optionChanged(const QString &option)
{
    if (option != expandingOption)
        return;
    lineEditWanted = KivOptions::instance()->getOption(expandingOption, true).toBool();
    ChatEdit *fresh = createTextEdit();
    if (ChatEdit *old = chatEdit()) {
        // Highlighters are tied to a document, so both editors drop theirs before the documents
        // change hands. Spelling comes back only after adoptDocument, so the new highlighter sits
        // on the adopted text.
        old->setCheckSpelling(false);
        fresh->setCheckSpelling(false);
        QTextDocument *document = old->document();
        const QTextCursor cursor = old->textCursor();
        // Owned by the new editor first, so the old one does not delete it on letting go.
        document->setParent(fresh);
        old->setDocument(new QTextDocument(old));
        fresh->adoptDocument(document, cursor);
        fresh->setCheckSpelling(ChatEdit::checkSpellingGloballyEnabled());
        delete old;
    }
    textEdit_ = fresh;
    layout_->addWidget(fresh);
    emit textEditCreated();
}
