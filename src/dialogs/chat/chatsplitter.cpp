/*
 * Holds the chat widgets in one ordered list and moves them between a splitter and a plain
 * vertical layout when an option changes. The constructor runs the option slot once, so both
 * containers exist before the first widget is added. Later switches go through rebuild(), which
 * recreates both containers and puts the children back in list order.
 */
#include "chatsplitter.h"

#include "kivoptions.h"

#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString splitterExpandingOption = QStringLiteral("options.ui.chat.use-expanding-line-edit");
}

ChatSplitter::ChatSplitter(QWidget *parent)
    : QWidget(parent)
{
    connect(KivOptions::instance(), &OptionsTree::optionChanged, this, &ChatSplitter::optionsChanged);
    optionsChanged();
}

// The children die after this object's own members; they must not call back into it.
ChatSplitter::~ChatSplitter()
{
    for (QWidget *child : std::as_const(children_))
        disconnect(child, &QObject::destroyed, this, &ChatSplitter::childDestroyed);
}

void ChatSplitter::addWidget(QWidget *widget)
{
    children_.append(widget);
    connect(widget, &QObject::destroyed, this, &ChatSplitter::childDestroyed);
    if (splitterEnabled_)
        splitter->addWidget(widget);
    else
        layout_->addWidget(widget);
}

void ChatSplitter::setSizes(const QList<int> &sizes)
{
    if (splitter)
        splitter->setSizes(sizes);
}

QList<int> ChatSplitter::sizes() const
{
    return splitter ? splitter->sizes() : QList<int>();
}

void ChatSplitter::childDestroyed(QObject *obj)
{
    // By now the QWidget part of the object is already gone, so the pointer is only compared,
    // never dereferenced.
    children_.removeAll(static_cast<QWidget *>(obj));
}

void ChatSplitter::optionsChanged()
{
    const bool enabled = !KivOptions::instance()->getOption(splitterExpandingOption, true).toBool();
    // On the first call layout_ is null, which forces a build even though splitterEnabled_ already
    // starts as true.
    if (layout_ && enabled == splitterEnabled_)
        return;
    splitterEnabled_ = enabled;
    rebuild();
}

void ChatSplitter::rebuild()
{
    QList<bool> hidden;
    for (QWidget *child : std::as_const(children_)) {
        // Reparenting hides a widget, so the explicit hidden state is noted first and put back
        // after the move.
        hidden.append(child->isHidden());
        child->setParent(this);
    }
    // The children had to leave the splitter first, or they would be deleted with it. The old
    // layout has to go before the new one, since a widget accepts only one.
    delete splitter.data();
    delete layout_.data();

    splitter = new QSplitter(Qt::Vertical, this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(splitter);
    splitter->setVisible(splitterEnabled_);
    for (int i = 0; i < children_.size(); ++i) {
        QWidget *child = children_.at(i);
        if (splitterEnabled_)
            splitter->addWidget(child);
        else
            layout_->addWidget(child);
        child->setHidden(hidden.at(i));
    }
    connect(splitter, &QSplitter::splitterMoved, this, &ChatSplitter::splitterMoved);
}
