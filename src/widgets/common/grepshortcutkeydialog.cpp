#include "grepshortcutkeydialog.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

bool countsAsKey(int key)
{
    switch (key) {
    case 0:
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Menu:
    case Qt::Key_AltGr:
        return false;
    default:
        return true;
    }
}

QKeySequence combinationOf(const QKeyEvent *event)
{
    const int key = countsAsKey(event->key()) ? event->key() : 0;
    return QKeySequence(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(key)));
}

} // namespace

GrepShortcutKeyDialog::GrepShortcutKeyDialog()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GrepShortcutKeyDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    resize(255, 50);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::NoContextMenu);

    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("hboxLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    shortcutPreview_ = new QLineEdit(this);
    shortcutPreview_->setObjectName(QStringLiteral("shortcutPreview"));
    shortcutPreview_->setReadOnly(true);
    shortcutPreview_->setFocusPolicy(Qt::NoFocus);
    shortcutPreview_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(shortcutPreview_);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("pushButton"));
    cancel->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);

    setWindowTitle(tr("Press shortcut"));
    displayShortcut(QKeySequence());
}

void GrepShortcutKeyDialog::show()
{
    QDialog::show();
    grabKeyboard();
    setFocus(Qt::OtherFocusReason);
}

void GrepShortcutKeyDialog::closeEvent(QCloseEvent *event)
{
    releaseKeyboard();
    event->accept();
}

void GrepShortcutKeyDialog::displayShortcut(const QKeySequence &key)
{
    const QString text = key.toString(QKeySequence::NativeText);
    shortcutPreview_->setText(text.isEmpty() ? tr("Set Keys") : text);
}

void GrepShortcutKeyDialog::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence key = combinationOf(event);
    displayShortcut(key);
    if (countsAsKey(event->key()) && !gotKey_) {
        gotKey_ = true;
        emit newShortcutKey(key);
        close();
    }
}

void GrepShortcutKeyDialog::keyReleaseEvent(QKeyEvent *event)
{
    displayShortcut(combinationOf(event));
}
