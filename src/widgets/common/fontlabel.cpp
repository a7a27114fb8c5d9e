#include "fontlabel.h"

#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>

FontLabel::FontLabel(QWidget *parent, const char *name)
    : QLineEdit(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setReadOnly(true);
    // The field takes the background of what it sits on, so it reads as part of the page.
    const QPalette surrounding = parent ? parent->palette() : QApplication::palette();
    const QPalette::ColorRole surroundingRole = parent ? parent->backgroundRole() : QPalette::Window;
    QPalette own = palette();
    own.setBrush(QPalette::All, backgroundRole(), QBrush(surrounding.color(surroundingRole)));
    setPalette(own);
    defaultHeight_ = QLineEdit::sizeHint().height();
}

void FontLabel::showFont(const QString &fontText)
{
    QFont font;
    font.fromString(fontText);
    fontText_ = fontText;
    setText(tr("%1 %2").arg(font.family()).arg(font.pointSize()));
    setFont(font);
}

QSize FontLabel::sizeHint() const
{
    return QSize(QLineEdit::sizeHint().width(), defaultHeight_);
}
