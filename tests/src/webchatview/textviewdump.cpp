// Shows the compared conversation in the text chat view and prints what the view shows,
// one line each, with each emoticon as "[icon:<its text>]" ("[missing icon:...]" when it
// has no picture) and the view's own pictures left out; saves a picture of the view to the path given.
// The web build holds the other chat view, so the text view runs in this process of its own.
#include "chatview.h"
#include "iconsetfactory.h"
#include "kiviconset.h"
#include "texticonhandler.h"
#include "viewedconversation.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!KivIconset::instance()->loadAll()) {
        std::fprintf(stderr, "textviewdump: the iconsets did not load\n");
        return 1;
    }
    ChatView view(nullptr);
    view.setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QStringLiteral("Juliet"));
    view.resize(520, 420);
    view.show();
    for (const ChatViewEntry &entry : ViewedConversation::entries())
        view.displayEntry(entry);
    auto *text = view.findChild<QTextEdit *>(QStringLiteral("chatTextView"));
    if (!text)
        return 1;
    QString shown;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == TextIconHandler::IconObject) {
                const QString text = format.stringProperty(TextIconHandler::IconText);
                const bool drawn = IconsetFactory::iconPtr(format.stringProperty(TextIconHandler::IconName));
                if (!text.isEmpty())
                    shown += (drawn ? QStringLiteral("[icon:%1]") : QStringLiteral("[missing icon:%1]")).arg(text);
            } else if (!format.isImageFormat()) {
                QString piece = fragment.text();
                piece.remove(QChar::ObjectReplacementCharacter);
                piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
                shown += piece;
            }
        }
        shown += QLatin1Char('\n');
    }
    std::fputs(shown.toUtf8().constData(), stdout);
    if (argc > 1 && !view.grab().save(QString::fromLocal8Bit(argv[1])))
        return 1;
    return 0;
}
