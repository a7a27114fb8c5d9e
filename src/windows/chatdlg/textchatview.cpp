// The chat view of the rich-text build: entries become HTML paragraphs of a read-only view.
#include "chatview.h"

#include "accountenvironment.h"
#include "chatlogsettings.h"
#include "chatviewcommon.h"
#include "coloropt.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "messagelines.h"
#include "richtextinsertion.h"
#include "sharedmedia.h"
#include "textformat.h"
#include "texticonhandler.h"

#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextImageFormat>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace {

const char *const messageIconNames[][2] = {
    { "log_icon_receive", "kiv/notification_chat_receive" },
    { "log_icon_send", "kiv/notification_chat_send" },
    { "log_icon_receive_encrypted", "kiv/notification_chat_receive_encrypted" },
    { "log_icon_send_encrypted", "kiv/notification_chat_send_encrypted" },
    { "log_icon_time", "kiv/notification_chat_time" },
    { "log_icon_info", "kiv/notification_chat_info" },
    { "log_icon_delivered", "kiv/notification_chat_delivery_ok" },
    { "log_icon_delivered_encrypted", "kiv/notification_chat_delivery_ok_encrypted" },
    { "log_icon_history", "kiv/history" },
};

QString colorName(const char *name, const char *fallback)
{
    return ColorOpt::instance()->color(QString::fromLatin1(name), QColor(QString::fromLatin1(fallback))).name();
}

QString informationalColor()
{
    return colorName("options.ui.look.colors.messages.informational", "#008000");
}

QString userTextColor()
{
    return colorName("options.ui.look.colors.messages.usertext", "#606060");
}

QString timeText(const QDateTime &time)
{
    const QTime t = time.time();
    return QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
}

QUrl resourceName(const QString &key)
{
    return QUrl(QStringLiteral("icon:") + key);
}

// Laying out a word costs more the longer it is, and a body of some hundred thousand
// characters blocks the view for seconds: longer bodies show their beginning and open
// whole in a window of their own, and long runs without a blank get break points.
constexpr int foldedLength = 4000;
constexpr int longestRun = 64;
constexpr int breakEvery = 16;
const QChar breakPoint(0x200B);
// Stands before a folded body while it is inserted, to find where the body starts.
const QChar bodyStart(0x2060);
const QString foldScheme = QStringLiteral("kivora-fold:");
constexpr int foldProperty = QTextFormat::UserProperty + 0x4b46;
// The markup with a break point every breakEvery characters of each run without a blank
// longer than longestRun; tags stay as they are and an entity counts as one character.
QString breakLongRuns(const QString &html)
{
    struct Token {
        int start;
        int length;
        bool text;
        bool blank;
    };
    QList<Token> tokens;
    for (int i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            const int close = int(html.indexOf(QLatin1Char('>'), i));
            const int end = close < 0 ? int(html.size()) - 1 : close;
            tokens.append({ i, end - i + 1, false, false });
            i = end;
        } else if (c == QLatin1Char('&')) {
            const int semicolon = int(html.indexOf(QLatin1Char(';'), i));
            const int length = semicolon > i && semicolon - i <= 10 ? semicolon - i + 1 : 1;
            tokens.append({ i, length, true, QStringView(html).mid(i, length) == QLatin1String("&nbsp;") });
            i += length - 1;
        } else {
            tokens.append({ i, 1, true, c.isSpace() || c == breakPoint });
        }
    }
    // Which text tokens open a long run, and how long it is.
    QList<int> runLength(tokens.size(), 0);
    for (int i = 0; i < tokens.size();) {
        if (!tokens.at(i).text || tokens.at(i).blank) {
            ++i;
            continue;
        }
        int count = 0;
        int j = i;
        for (; j < tokens.size() && !(tokens.at(j).text && tokens.at(j).blank); ++j) {
            if (tokens.at(j).text)
                ++count;
        }
        runLength[i] = count;
        i = j;
    }
    QString out;
    out.reserve(html.size() + html.size() / breakEvery);
    bool breaking = false;
    int inRun = 0;
    for (int i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens.at(i);
        if (token.text && token.blank) {
            breaking = false;
        } else if (token.text) {
            if (runLength.at(i) > 0) {
                breaking = runLength.at(i) > longestRun;
                inRun = 0;
            }
            if (breaking && inRun > 0 && inRun % breakEvery == 0)
                out += breakPoint;
            ++inRun;
        }
        out += QStringView(html).mid(token.start, token.length);
    }
    return out;
}

} // namespace

// The view proper; the frame of ChatView only holds it.
class ChatTextView : public KivTextView, public ChatViewCommon {
public:
    explicit ChatTextView(ChatView *owner);

    void initMessageIcons();
    void displayEntry(const ChatViewEntry &entry);
    void markDelivered(const QString &messageId);
    void markEncrypted(const QString &messageId);
    void moveTrackBar();
    void clearAll();
    void keepPlace(const std::function<void()> &change);

    void appendText(const QString &html) override;
    void insertText(const QString &html, QTextCursor &cursor) override;
    // The whole text of a folded body in a plain-text window.
    void showWholeText(const QString &key);

    bool isMuc = false;
    bool isMucPrivate = false;
    bool encryptionEnabled = false;
    bool useMessageIcons = false;
    bool scrollToBottomPending = false;
    quint32 trackBarPosition = 0;
    XMPP::Jid jid;
    QString name;
    QString ownNick;
    QPointer<QWidget> ownerDialog;
    QAction *quoteAction = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void insertLine(const QString &iconKey, const QString &html, QTextCursor &cursor);
    void appendLine(const QString &iconKey, const QString &html);
    void renderMessage(const ChatViewEntry &entry, QTextCursor &cursor);
    void renderMucMessage(const ChatViewEntry &entry, QTextCursor &cursor);
    void renderMucSubject(const ChatViewEntry &entry);
    void renderSubject(const ChatViewEntry &entry);
    void renderSysMessage(const ChatViewEntry &entry);
    void renderUrls(const ChatViewEntry &entry);
    QString messageBody(const ChatViewEntry &entry);
    QString subjectText(const ChatViewEntry &entry);
    // The beginning of a long text, with a link that opens it whole.
    QString foldedMarkup(const QString &shownHtml, const QString &whole);
    void appendSubjectLine(const QString &html);
    void markFoldedBody(int end);
    void autoCopy();
    // The note of a line whose message went again, at the cursor; and on a line shown.
    void insertSentAgainNote(QTextCursor &cursor);
    void markSentAgain(const ChatViewEntry &entry);

    ChatView *owner;
    const ChatLogSettings *settings;
    // The whole text of each folded body, by the key its link names.
    QHash<QString, QString> foldedTexts;
    QString pendingFold;
    MessageLines messageLines;
    // Where the icon of each message still waiting for its receipt, or to go out
    // encrypted, stands: the document moves these cursors along with its edits.
    QHash<QString, QList<QTextCursor>> awaitingIcons;
    // Those of them that went encrypted: their delivered icon is the locked one.
    QSet<QString> encryptedIcons;
    void setIconImage(const QString &messageId, const QString &source);
};

class ChatView::Private {
public:
    ChatTextView *view = nullptr;
};

ChatTextView::ChatTextView(ChatView *owner)
    : KivTextView(owner)
    , owner(owner)
    // A child of the view, so it stays while the view's own signals may still come.
    , settings(new ChatLogSettings(KivOptions::instance(), this))
    , messageLines(document())
{
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setReadOnly(true);
    document()->setUndoRedoEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    applyInactiveSelectionColors(this);
    connect(this, &QTextEdit::selectionChanged, this, [this] { autoCopy(); });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { autoCopy(); });

    quoteAction = new QAction(ChatView::tr("Quote"), this);
    quoteAction->setEnabled(false);
    quoteAction->setShortcut(QKeySequence::fromString(ChatView::tr("Ctrl+S"), QKeySequence::NativeText));
    addAction(quoteAction);
    connect(quoteAction, &QAction::triggered, owner, [this] { emit this->owner->quote(getPlainText()); });
    connect(this, &QTextEdit::selectionChanged, this, [this] { quoteAction->setEnabled(textCursor().hasSelection()); });
    initMessageIcons();
}

void ChatTextView::initMessageIcons()
{
    useMessageIcons = settings->usesMessageIcons();
    const double pixelSize = QFontInfo(font()).pixelSize();
    const int iconSize = int(pixelSize * 0.93 + 0.5);
    const bool scaled = settings->scalesMessageIcons();
    auto pictureOf = [&](const char *iconName) {
        QPixmap pixmap = IconsetFactory::iconPixmap(QString::fromLatin1(iconName), QSize(iconSize, iconSize));
        if (!pixmap.isNull() && (pixmap.height() > pixelSize * 1.5 || scaled))
            pixmap = pixmap.scaledToHeight(iconSize, Qt::SmoothTransformation);
        // An icon the iconset lacks stays an empty space: a null picture makes the document
        // look for a file of that name each time it lays the line out.
        if (pixmap.isNull()) {
            pixmap = QPixmap(iconSize, iconSize);
            pixmap.fill(Qt::transparent);
        }
        return pixmap;
    };
    for (const auto &icon : messageIconNames) {
        const QUrl resource = resourceName(QString::fromLatin1(icon[0]));
        document()->addResource(
            QTextDocument::ImageResource, resource, useMessageIcons ? QVariant(pictureOf(icon[1])) : QVariant());
    }
    document()->addResource(QTextDocument::ImageResource, resourceName(QStringLiteral("log_icon_corrected")),
        pictureOf("kiv/action_templates_edit"));
}

void ChatTextView::keepPlace(const std::function<void()> &change)
{
    const bool follow = atBottom() || scrollToBottomPending;
    const int value = verticalScrollBar()->value();
    change();
    if (!follow) {
        verticalScrollBar()->setValue(value);
        return;
    }
    // One scroll for all lines added in this turn of the event loop: each scroll moves and
    // repaints the whole viewport.
    if (!scrollToBottomPending) {
        scrollToBottomPending = true;
        QTimer::singleShot(0, this, [this] {
            scrollToBottomPending = false;
            scrollToBottom();
        });
    }
}

void ChatTextView::appendText(const QString &html)
{
    keepPlace([&] { KivTextView::appendText(html); });
}

void ChatTextView::insertText(const QString &html, QTextCursor &cursor)
{
    keepPlace([&] { KivTextView::insertText(html, cursor); });
}

// The icon goes in as an image character of its own, not as an img element of the HTML:
// the toolkit rescans every frame of the document after each inserted fragment that holds
// an image, which made each new line cost as much as the whole conversation.
void ChatTextView::insertLine(const QString &iconKey, const QString &html, QTextCursor &cursor)
{
    insertText(html, cursor);
    if (!useMessageIcons || iconKey.isEmpty())
        return;
    // The insertion left the cursor at the start of the new line.
    QTextImageFormat icon;
    icon.setName(QStringLiteral("icon:") + iconKey);
    cursor.insertImage(icon);
}

void ChatTextView::appendLine(const QString &iconKey, const QString &html)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    insertLine(iconKey, html, cursor);
}

void ChatTextView::displayEntry(const ChatViewEntry &entry)
{
    if (startsADay(entry) && updateLastMessageTime(entry.time)) {
        appendLine(QStringLiteral("log_icon_time"),
            QStringLiteral("<font color=\"%1\">*** %2</font>")
                .arg(informationalColor(), entry.time.date().toString(Qt::ISODate)));
    }

    switch (entry.type) {
    case ChatViewEntry::Message:
        break;
    case ChatViewEntry::Subject:
        if (isMuc)
            renderMucSubject(entry);
        else
            renderSubject(entry);
        return;
    case ChatViewEntry::Urls:
        renderUrls(entry);
        return;
    case ChatViewEntry::Reactions:
    case ChatViewEntry::MessageRetraction:
        // Nothing of their own to say here: a bare time stamp would only be noise.
        return;
    case ChatViewEntry::MessageSentAgain:
        markSentAgain(entry);
        return;
    default:
        renderSysMessage(entry);
        return;
    }

    // The reader's selection lives in the view's own cursor, which the document keeps on the
    // same text while lines are added elsewhere: the insertion works with a cursor of its own.
    keepPlace([&] {
        // One edit block, so the document lays the new line out once.
        QTextCursor editBlock(document());
        editBlock.beginEditBlock();
        QTextCursor cursor(document());
        ChatViewEntry shown = entry;
        const MessageLineKey key { entry.messageId, entry.userId };
        const MessageLineKey corrects { entry.replaceId, entry.userId };
        QDateTime firstShown;
        const int earlier = entry.replaceId.isEmpty() ? -1 : messageLines.find(corrects, &firstShown);
        const bool found = earlier >= 0;
        if (found) {
            // The corrected line keeps its place and the time it was first shown at.
            if (firstShown.isValid())
                shown.time = firstShown;
            cursor.setPosition(earlier);
            QTextCursor afterStart(document());
            afterStart.setPosition(earlier + 1);
            const QTextCursor end = findMarker(afterStart, QString());
            if (!end.isNull())
                cursor.setPosition(end.selectionStart(), QTextCursor::KeepAnchor);
            else
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::End);
        }
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), MessageLines::startMarkerFormat());
        const int marker = cursor.position() - 1;

        // Where the rendered HTML ends, counted from the end so the insertion cannot move it.
        const int tail = document()->characterCount() - cursor.position();
        if (isMuc)
            renderMucMessage(shown, cursor);
        else
            renderMessage(shown, cursor);

        markFoldedBody(document()->characterCount() - tail);
        QTextCursor after(document());
        after.setPosition(document()->characterCount() - tail);
        if (entry.flags.testFlag(ChatViewEntry::SentAgain))
            insertSentAgainNote(after);
        if (found) {
            QTextImageFormat corrected;
            corrected.setName(QStringLiteral("icon:log_icon_corrected"));
            corrected.setToolTip(ChatView::tr("The message was corrected"));
            after.insertImage(corrected);
            messageLines.correctLine(corrects, marker, key);
        } else {
            insertMarker(after, QString());
            messageLines.addLine(marker, key, shown.time);
        }
        editBlock.endEditBlock();
    });
}

void ChatTextView::renderMessage(const ChatViewEntry &entry, QTextCursor &cursor)
{
    const bool local = entry.flags.testFlag(ChatViewEntry::Local);
    const QString color = local ? colorName("options.ui.look.colors.messages.sent", "#ff0000")
                                : colorName("options.ui.look.colors.messages.received", "#0000ff");
    // The line's own word on its encryption, not the window's: a held message goes out
    // encrypted later, or not at all.
    const bool encrypted = entry.flags.testFlag(ChatViewEntry::Encrypted);
    // A line whose icon changes later (its receipt comes, it goes out encrypted) has an
    // icon of its own.
    const bool awaiting = entry.flags.testFlag(ChatViewEntry::AwaitingReceipt)
        || (local && entry.flags.testFlag(ChatViewEntry::EncryptionPending) && !entry.messageId.isEmpty());
    if (useMessageIcons && awaiting) {
        setIconImage(
            entry.messageId, encrypted ? QStringLiteral("log_icon_send_encrypted") : QStringLiteral("log_icon_send"));
        encryptedIcons.remove(entry.messageId);
        if (encrypted)
            encryptedIcons.insert(entry.messageId);
    }

    QString key;
    if (entry.flags.testFlag(ChatViewEntry::Spooled))
        key = QStringLiteral("log_icon_history");
    else if (!local)
        key = encrypted ? QStringLiteral("log_icon_receive_encrypted") : QStringLiteral("log_icon_receive");
    else if (awaiting)
        key = QStringLiteral("delivery") + entry.messageId;
    else
        key = encrypted ? QStringLiteral("log_icon_send_encrypted") : QStringLiteral("log_icon_send");

    const QString body = messageBody(entry);
    const QString nick = entry.nick.toHtmlEscaped();
    const QString bodyPart = entry.flags.testFlag(ChatViewEntry::Spooled)
        ? QStringLiteral("<span style=\"color: %1\">%2</span>").arg(userTextColor(), body)
        : body;
    const QString time = timeText(entry.time);
    QString html;
    if (entry.flags.testFlag(ChatViewEntry::Emote)) {
        html += QStringLiteral("<span style=\"color: %1\">").arg(color) + QStringLiteral("[%1]").arg(time)
            + QStringLiteral(" *%1 ").arg(nick) + body + QStringLiteral("</span>");
    } else if (settings->usesSaysStyle()) {
        html += QStringLiteral("<span style=\"color: %1\">").arg(color) + QStringLiteral("[%1] ").arg(time)
            + ChatView::tr("%1 says:").arg(nick) + QStringLiteral("</span><br>") + bodyPart;
    } else {
        html += QStringLiteral("<span style=\"color: %1\">").arg(color) + QStringLiteral("[%1] &lt;").arg(time) + nick
            + QStringLiteral("&gt;</span> ") + bodyPart;
    }
    insertLine(key, html, cursor);
    if (useMessageIcons && local && awaiting && !entry.flags.testFlag(ChatViewEntry::Spooled)) {
        // The icon went in just before the cursor.
        QTextCursor icon(document());
        icon.setPosition(cursor.position() - 1);
        awaitingIcons[entry.messageId].append(icon);
    }
    if (local && settings->scrollsToBottom())
        QTimer::singleShot(250, this, [this] { scrollToBottom(); });
}

void ChatTextView::insertSentAgainNote(QTextCursor &cursor)
{
    QTextCharFormat note;
    note.setForeground(QColor(informationalColor()));
    note.setProperty(QTextFormat::FontSizeAdjustment, -1);
    note.setToolTip(ChatView::tr("The connection to the server ended before the message was confirmed, and it went "
                                 "again under the same id."));
    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    cursor.insertText(QLatin1Char('(') + ChatViewEntry::sentAgainNote() + QLatin1Char(')'), note);
}

void ChatTextView::markSentAgain(const ChatViewEntry &entry)
{
    const int marker = messageLines.find(MessageLineKey { entry.messageId, entry.userId });
    if (marker < 0)
        return;
    QTextCursor start(document());
    start.setPosition(marker + 1);
    const QTextCursor end = findMarker(start, QString());
    if (end.isNull())
        return;
    keepPlace([&] {
        QTextCursor at(document());
        at.setPosition(end.selectionStart());
        insertSentAgainNote(at);
    });
}

QString ChatTextView::messageBody(const ChatViewEntry &entry)
{
    pendingFold.clear();
    // The markup is never shorter than its text: most bodies need no look at their text.
    const QString plain = entry.text.size() > foldedLength ? TextFormat::richToPlain(entry.text, false) : QString();
    if (plain.size() <= foldedLength)
        return breakLongRuns(entry.formattedText());

    ChatViewEntry shown = entry;
    shown.text.clear();
    shown.setPlainText(plain.left(foldedLength));
    return foldedMarkup(shown.formattedText(), plain);
}

// A subject is the room's or the contact's to choose and as long as they like: folded
// as long bodies are.
QString ChatTextView::subjectText(const ChatViewEntry &entry)
{
    pendingFold.clear();
    if (entry.userText.size() <= foldedLength)
        return breakLongRuns(entry.formattedUserText());
    ChatViewEntry shown = entry;
    shown.userText = entry.userText.left(foldedLength);
    return foldedMarkup(shown.formattedUserText(), entry.userText);
}

QString ChatTextView::foldedMarkup(const QString &shownHtml, const QString &whole)
{
    const QString key = QString::number(foldedTexts.size() + 1);
    foldedTexts.insert(key, whole);
    pendingFold = key;
    return bodyStart + breakLongRuns(shownHtml) + QStringLiteral("\u2026 <a href=\"") + foldScheme + key
        + QStringLiteral("\">") + ChatView::tr("Show all\u2026").toHtmlEscaped() + QStringLiteral("</a>");
}

// The folded body's characters carry its key, so a copy can give its whole text.
void ChatTextView::markFoldedBody(int end)
{
    if (pendingFold.isEmpty())
        return;
    QTextCursor start = document()->find(QString(bodyStart), end, QTextDocument::FindBackward);
    if (!start.isNull()) {
        start.deleteChar();
        --end;
        QTextCursor body(document());
        body.setPosition(start.position());
        body.setPosition(end, QTextCursor::KeepAnchor);
        QTextCharFormat mark;
        mark.setProperty(foldProperty, pendingFold);
        body.mergeCharFormat(mark);
    }
    pendingFold.clear();
}

void ChatTextView::showWholeText(const QString &key)
{
    const auto found = foldedTexts.constFind(key);
    if (found == foldedTexts.cend())
        return;
    auto *window = new QPlainTextEdit(this);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("wholeMessage"));
    window->setWindowTitle(ChatView::tr("Whole message"));
    window->setReadOnly(true);
    // Breaking anywhere needs no search for word ends, which a huge word makes slow.
    window->setWordWrapMode(QTextOption::WrapAnywhere);
    window->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window->setPlainText(*found);
    window->resize(640, 480);
    window->show();
}

void ChatTextView::renderMucMessage(const ChatViewEntry &entry, QTextCursor &cursor)
{
    const bool local = entry.flags.testFlag(ChatViewEntry::Local);
    QString textColor = palette().color(QPalette::Active, QPalette::Text).name();
    QString boldOpen;
    QString boldClose;
    const bool encrypted = entry.flags.testFlag(ChatViewEntry::Encrypted);
    QString key;
    if (local)
        key = encrypted ? QStringLiteral("log_icon_delivered_encrypted") : QStringLiteral("log_icon_delivered");
    else
        key = encrypted ? QStringLiteral("log_icon_receive_encrypted") : QStringLiteral("log_icon_receive");
    if (entry.flags.testFlag(ChatViewEntry::Alert)) {
        textColor = settings->highlightColor().name();
        boldOpen = QStringLiteral("<b>");
        boldClose = QStringLiteral("</b>");
    }
    const QString nickColor = entry.flags.testFlag(ChatViewEntry::Spooled) && !settings->colorsHistory()
        ? informationalColor()
        : getMucNickColor(entry.nick, local);
    const QString nickLink = QStringLiteral("<a href=\"addnick://kiv/")
        + QString::fromLatin1(entry.nick.toUtf8().toPercentEncoding()) + QStringLiteral("\" style=\"color: ")
        + nickColor + QStringLiteral("; text-decoration: none; \">") + entry.nick.toHtmlEscaped()
        + QStringLiteral("</a>");
    const QString body = boldOpen + messageBody(entry) + boldClose;
    const QString time = timeText(entry.time);
    QString html;
    if (entry.flags.testFlag(ChatViewEntry::Emote)) {
        html += QStringLiteral("<font color=\"%1\">").arg(nickColor) + QStringLiteral("[%1]").arg(time)
            + QStringLiteral(" *%1 ").arg(nickLink) + body + QStringLiteral("</font>");
    } else if (settings->usesSaysStyle()) {
        html += QStringLiteral("<font color=\"%1\">").arg(nickColor) + QStringLiteral("[%1] ").arg(time)
            + QStringLiteral("%1 says:").arg(nickLink) + QStringLiteral("</font><br>")
            + QStringLiteral("<font color=\"%1\">").arg(textColor) + body + QStringLiteral("</font>");
    } else {
        html += QStringLiteral("<font color=\"%1\">").arg(nickColor) + QStringLiteral("[%1] &lt;").arg(time) + nickLink
            + QStringLiteral("&gt;</font> ") + QStringLiteral("<font color=\"%1\">").arg(textColor) + body
            + QStringLiteral("</font>");
    }
    insertLine(key, html, cursor);
    if (local && settings->scrollsToBottom())
        scrollToBottom();
}

void ChatTextView::renderMucSubject(const ChatViewEntry &entry)
{
    const QString subject = subjectText(entry);
    QString html = QStringLiteral("<font color=\"%1\">[%2] *** ").arg(informationalColor(), timeText(entry.time))
        + entry.formattedText();
    if (!subject.isEmpty())
        html += QStringLiteral(":<br>");
    html += QStringLiteral("</font>");
    if (!subject.isEmpty())
        html += QStringLiteral(" <span style=\"color:%1;font-weight:bold\">%2</span>").arg(userTextColor(), subject);
    appendSubjectLine(html);
}

void ChatTextView::renderSubject(const ChatViewEntry &entry)
{
    appendSubjectLine(QStringLiteral("<b>") + ChatView::tr("Subject:") + QStringLiteral("</b> ") + subjectText(entry));
}

void ChatTextView::appendSubjectLine(const QString &html)
{
    keepPlace([&] {
        QTextCursor editBlock(document());
        editBlock.beginEditBlock();
        appendLine(QStringLiteral("log_icon_info"), html);
        // The subject ends the line.
        markFoldedBody(document()->characterCount() - 1);
        editBlock.endEditBlock();
    });
}

void ChatTextView::renderSysMessage(const ChatViewEntry &entry)
{
    // Entries that show nothing go before their text is formatted: a join brings one for
    // each occupant.
    const bool joinOrPart = entry.type == ChatViewEntry::MucJoin || entry.type == ChatViewEntry::MucPart;
    if (joinOrPart && entry.flags.testFlag(ChatViewEntry::NoPartJoin))
        return;
    if (entry.type == ChatViewEntry::Status && entry.flags.testFlag(ChatViewEntry::NoStatus))
        return;
    const QString userText = entry.type == ChatViewEntry::MucJoin && entry.flags.testFlag(ChatViewEntry::NoStatus)
        ? QString()
        : entry.formattedUserText();
    const bool showPriority = entry.type == ChatViewEntry::Status
        && (isMuc ? settings->roomStatusPriority() : settings->chatStatusPriority()) && entry.priority != 0;
    QString html = QStringLiteral("<font color=\"%1\">[%2] *** ").arg(informationalColor(), timeText(entry.time))
        + entry.formattedText();
    if (!userText.isEmpty())
        html += QStringLiteral(": <span style=\"color:%1;\">%2</span>").arg(userTextColor(), userText);
    if (showPriority)
        html += QStringLiteral(" [%1]").arg(entry.priority);
    html += QStringLiteral("</font>");
    appendLine(QStringLiteral("log_icon_info"), html);
}

void ChatTextView::renderUrls(const ChatViewEntry &entry)
{
    for (auto it = entry.urlMap.cbegin(); it != entry.urlMap.cend(); ++it) {
        appendText(QStringLiteral("<b>") + ChatView::tr("URL:") + QStringLiteral("</b> ")
            + TextFormat::linkify(it.key().toHtmlEscaped()));
        // The sender wrote the description: it is shown as text, never as markup.
        if (!it.value().isEmpty())
            appendText(
                QStringLiteral("<b>") + ChatView::tr("Desc:") + QStringLiteral("</b> ") + it.value().toHtmlEscaped());
    }
}

void ChatTextView::setIconImage(const QString &messageId, const QString &source)
{
    document()->addResource(QTextDocument::ImageResource, resourceName(QStringLiteral("delivery") + messageId),
        document()->resource(QTextDocument::ImageResource, resourceName(source)));
}

void ChatTextView::markEncrypted(const QString &messageId)
{
    const auto icons = awaitingIcons.constFind(messageId);
    if (!useMessageIcons || icons == awaitingIcons.cend() || encryptedIcons.contains(messageId))
        return;
    encryptedIcons.insert(messageId);
    setIconImage(messageId, QStringLiteral("log_icon_send_encrypted"));
    const QString name = QStringLiteral("icon:delivery") + messageId;
    for (const QTextCursor &icon : *icons) {
        QTextCursor after(document());
        after.setPosition(qMin(icon.position() + 1, document()->characterCount() - 1));
        const QTextCharFormat format = after.charFormat();
        if (after.position() == icon.position() + 1 && format.isImageFormat() && format.toImageFormat().name() == name)
            document()->markContentsDirty(icon.position(), 1);
    }
}

void ChatTextView::markDelivered(const QString &messageId)
{
    if (!useMessageIcons)
        return;
    const QString key = QStringLiteral("delivery") + messageId;
    setIconImage(messageId,
        encryptedIcons.remove(messageId) ? QStringLiteral("log_icon_delivered_encrypted")
                                         : QStringLiteral("log_icon_delivered"));
    // Only the line that shows the icon is laid out and painted again. A cursor whose icon
    // went (the line was corrected) finds another character there and leaves it.
    const QString name = QStringLiteral("icon:") + key;
    const QList<QTextCursor> icons = awaitingIcons.take(messageId);
    for (const QTextCursor &icon : icons) {
        QTextCursor after(document());
        after.setPosition(qMin(icon.position() + 1, document()->characterCount() - 1));
        const QTextCharFormat format = after.charFormat();
        if (after.position() == icon.position() + 1 && format.isImageFormat() && format.toImageFormat().name() == name)
            document()->markContentsDirty(icon.position(), 1);
    }
}

void ChatTextView::moveTrackBar()
{
    const int value = verticalScrollBar()->value();
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    const QPair<int, int> selection(cursor.anchor(), cursor.position());
    if (trackBarPosition != 0) {
        cursor.setPosition(int(trackBarPosition), QTextCursor::KeepAnchor);
        QTextBlockFormat format = cursor.blockFormat();
        format.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
        cursor.clearSelection();
        cursor.setBlockFormat(format);
    }
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    trackBarPosition = quint32(cursor.position());
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, true);
    cursor.clearSelection();
    cursor.setBlockFormat(format);
    cursor.setPosition(selection.first);
    cursor.setPosition(selection.second, QTextCursor::KeepAnchor);
    cursor.endEditBlock();
    setTextCursor(cursor);
    verticalScrollBar()->setValue(value);
}

void ChatTextView::clearAll()
{
    foldedTexts.clear();
    awaitingIcons.clear();
    encryptedIcons.clear();
    messageLines.clear();
    clear();
    document()->clear();
    initMessageIcons();
}

void ChatTextView::autoCopy()
{
    if (isReadOnly() && settings->copiesSelection() && textCursor().hasSelection())
        copy();
}

void ChatTextView::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        event->ignore();
        return;
    }
    KivTextView::keyPressEvent(event);
}

void ChatTextView::contextMenuEvent(QContextMenuEvent *event)
{
    const QUrl url = QUrl::fromEncoded(anchorAt(event->pos()).toLatin1());
    if (url.scheme() == QLatin1String("addnick")) {
        emit owner->showNickMenu(url.path(QUrl::FullyDecoded).mid(1));
        event->accept();
        return;
    }
    QMenu *menu = buildTextViewContextMenu(this, event->pos());
    menu->addAction(quoteAction);
    menu->exec(event->globalPos());
    delete menu;
    event->accept();
}

void ChatTextView::mouseReleaseEvent(QMouseEvent *event)
{
    const QString anchor = event->button() == Qt::LeftButton ? anchorAt(event->pos()) : QString();
    if (anchor.startsWith(foldScheme) && !textCursor().hasSelection()) {
        QTextEdit::mouseReleaseEvent(event);
        showWholeText(anchor.mid(foldScheme.size()));
        return;
    }
    KivTextView::mouseReleaseEvent(event);
}

// A copy gives folded bodies whole and leaves out the break points of long words.
QMimeData *ChatTextView::createMimeDataFromSelection() const
{
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(textCursor().selection());
    struct Run {
        int start;
        int end;
        QString key;
    };
    QList<Run> runs;
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString key = fragment.charFormat().property(foldProperty).toString();
            if (key.isEmpty())
                continue;
            if (!runs.isEmpty() && runs.last().key == key && runs.last().end == fragment.position())
                runs.last().end = fragment.position() + fragment.length();
            else
                runs.append({ fragment.position(), fragment.position() + fragment.length(), key });
        }
    }
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        QTextCursor cursor(&copy);
        cursor.setPosition(run->start);
        cursor.setPosition(run->end, QTextCursor::KeepAnchor);
        cursor.insertText(foldedTexts.value(run->key), QTextCharFormat());
    }
    QString text = iconDocumentToPlainText(&copy);
    text.remove(breakPoint);
    auto *data = new QMimeData;
    data->setText(text);
    data->setHtml(Qt::convertFromPlainText(text, Qt::WhiteSpacePre));
    return data;
}

ChatView::ChatView(QWidget *parent, PluginManager *)
    : QFrame(parent)
    , d(new Private)
{
    d->view = new ChatTextView(this);
    d->view->setObjectName(QStringLiteral("chatTextView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    setFocusProxy(d->view);
}

ChatView::~ChatView()
{
    delete d;
}

// The rich-text view needs no server and no themes of its own.
void ChatView::prepareController(QObject *, WebServer *, KivThemeManager *) { }

void ChatView::setOwnerDialog(QWidget *dialog)
{
    d->view->ownerDialog = dialog;
}

void ChatView::setSessionInfo(bool isMuc, bool isMucPrivate, const XMPP::Jid &jid, const QString &name)
{
    d->view->isMuc = isMuc;
    d->view->isMucPrivate = isMucPrivate;
    d->view->jid = jid;
    d->view->name = name;
}

void ChatView::setOwnNick(const QString &nick)
{
    d->view->ownNick = nick;
}

void ChatView::setAccount(KivAccount *account)
{
    // The account's own server and its services, the upload service among them, may sit on
    // the user's own network; notes shared through them are fetched all the same.
    d->view->setTrustedMediaHosts(account ? QStringList { account->jid().domain() } : QStringList());
    AccountEnvironment *environment = account ? account->environment() : nullptr;
    d->view->setMediaNetworkAccessManager(environment ? environment->networkAccessManager() : nullptr);
}

void ChatView::setMediaOpener(ITEMediaOpener *opener)
{
    d->view->setMediaOpener(dynamic_cast<SharedMediaOpener *>(opener));
}

void ChatView::init() { }

void ChatView::displayEntry(const ChatViewEntry &entry)
{
    d->view->displayEntry(entry);
}

void ChatView::markDelivered(const QString &messageId)
{
    d->view->markDelivered(messageId);
}

void ChatView::markEncrypted(const QString &messageId)
{
    d->view->markEncrypted(messageId);
}

void ChatView::moveTrackBar()
{
    d->view->moveTrackBar();
}

void ChatView::clear()
{
    d->view->clearAll();
}

bool ChatView::handleCopyShortcut(QObject *watched, QKeyEvent *event, QWidget *editor)
{
    auto *input = qobject_cast<QTextEdit *>(editor);
    if (!input || watched != editor || event->type() != QEvent::ShortcutOverride || !event->matches(QKeySequence::Copy))
        return false;
    if (input->textCursor().hasSelection() || !d->view->textCursor().hasSelection())
        return false;
    d->view->copy();
    return true;
}

QWidget *ChatView::contentWidget()
{
    QWidget *child = childAt(frameRect().center());
    return child ? child : this;
}

void ChatView::updateAvatar(const XMPP::Jid &, UserType) { }

void ChatView::queueScript(const QString &) { }

void ChatView::contextMenuEvent(QContextMenuEvent *event)
{
    QFrame::contextMenuEvent(event);
}

void ChatView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // A window with a style sheet passes no font on to its children: the log is told.
    if (event->type() == QEvent::FontChange)
        d->view->setFont(font());
}

void ChatView::setEncryptionEnabled(bool enabled)
{
    d->view->encryptionEnabled = enabled;
}

void ChatView::scrollUp()
{
    QScrollBar *bar = d->view->verticalScrollBar();
    bar->setValue(bar->value() - bar->pageStep() / 2);
}

void ChatView::scrollDown()
{
    QScrollBar *bar = d->view->verticalScrollBar();
    bar->setValue(bar->value() + bar->pageStep() / 2);
}
