/*
 * Builds the text formats that stand for inline audio players in a text view. The controller asks
 * its InteractiveText for the object type and a fresh id, and packs them with the link and the
 * opener into one format.
 */
#include "interactivetext.h"

#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QTextEdit>

InteractiveText::InteractiveText(QAbstractScrollArea *view, int objectType)
    : QObject(view)
    , textView(view)
    , type(objectType)
{
}

QAbstractScrollArea *InteractiveText::view() const
{
    return textView;
}

int InteractiveText::objectType() const
{
    return type;
}

quint32 InteractiveText::nextId()
{
    // Incremented first, so ids start at 1.
    return ++lastId;
}

ITEAudioController::ITEAudioController(InteractiveText *interactiveText, QObject *viewport)
    : QObject(viewport)
    , text(interactiveText)
{
}

void ITEAudioController::setMp4Audio(bool enabled)
{
    mp4 = enabled;
}

bool ITEAudioController::mp4Audio() const
{
    return mp4;
}

QTextCharFormat ITEAudioController::playerFormat(const QUrl &url, ITEMediaOpener *mediaOpener)
{
    QTextCharFormat format;
    format.setObjectType(text->objectType());
    format.setProperty(QTextFormat::UserProperty, text->nextId());
    format.setProperty(QTextFormat::UserProperty + 1, url);
    // Only the pointer is stored, so the opener must outlive the use of this format.
    format.setProperty(QTextFormat::UserProperty + 2, QVariant::fromValue(mediaOpener));
    format.setProperty(QTextFormat::UserProperty + 3, 0);
    format.setProperty(QTextFormat::UserProperty + 4, 0);
    // Other kinds of view leave the format without a font size of its own.
    if (auto *edit = qobject_cast<QTextEdit *>(text->view()))
        format.setFontPointSize(edit->currentFont().pointSizeF());
    return format;
}
