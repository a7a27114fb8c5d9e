/*
 * Shows rich text from remote peers with icons, links, audio notes and shared images. The methods
 * that add text pass it to insertIconParagraph() with a set of element handlers; the one for share
 * elements calls shareElement(), which returns an audio format, a cached picture or a placeholder
 * between two markers. A placeholder has an entry in pendingShares: a click on it makes
 * mouseReleaseEvent() start the download, and downloadFinished() puts the picture in its place.
 * The reader's selection is saved before each insertion and restored after it.
 */
#include "kivtextview.h"

#include "imagescreening.h"
#include "interactivetext.h"
#include "iteaudiocontroller.h"
#include "richtextinsertion.h"
#include "sharedmedia.h"
#include "textformat.h"
#include "texticonhandler.h"
#include "urlobject.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

namespace {

const QSize largestSharedImage(640, 480);

// Source ids are hashes: an algorithm name, "+" and hexadecimal digits.
bool isSourceId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9-]{1,32}\\+[0-9a-fA-F]{1,256}$"));
    return pattern.match(id).hasMatch();
}

// A media type as the peer wrote it, when it is a plain type/subtype token pair.
bool isMediaType(const QString &type)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}$"));
    return pattern.match(type).hasMatch();
}

} // namespace

// Values may stand in either kind of quotes and contain the other kind: id="abc" type='x "y"'
// gives abc and x "y". Entities stay as written, and of a repeated name the last value counts,
// since insert() overwrites.
QMap<QString, QString> parseElementAttributes(QStringView attributes)
{
    static const QRegularExpression attribute(QStringLiteral("([a-zA-Z0-9]+)=([\"'])((.(?!\\2))*.)\\2"));
    QMap<QString, QString> result;
    auto it = attribute.globalMatch(attributes);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result.insert(match.captured(1), match.captured(3));
    }
    return result;
}

class KivTextView::Private : public QObject {
    Q_OBJECT

public:
    // A placeholder waiting for its image. The item is a QPointer because it can be deleted
    // elsewhere in the meantime; position is only a hint where to begin looking for the markers;
    // started keeps a second click from fetching again.
    struct PendingShare {
        QPointer<SharedMediaItem> item;
        int position = 0;
        bool started = false;
    };

    explicit Private(KivTextView *owner)
        : QObject(owner)
        , view(owner)
    {
    }

    QPair<QTextCharFormat, QString> shareElement(QStringView attributeText, int position);
    void startDownload(const QString &id);
    void downloadFinished(const QString &id, int position);
    QString pendingShareAt(int position) const;
    QString mimeDataOfSelection(bool plain) const;

    KivTextView *view;
    QString pressedAnchor;
    bool selectionAfterPress = false;
    bool keepScrollOnResize = true;
    SharedMediaOpener *mediaOpener = nullptr;
    InteractiveText *interactiveText = nullptr;
    ITEAudioController *audioController = nullptr;
    ElementHandlerMap handlers;
    // Placeholders of shared images, by source id, that a click fetches.
    QMap<QString, PendingShare> pendingShares;
};

// Returns either a format or HTML, not both. The pair is empty without an opener, for an id of the
// wrong form, for an unknown item and for types other than audio and image.
QPair<QTextCharFormat, QString> KivTextView::Private::shareElement(QStringView attributeText, int position)
{
    if (!mediaOpener)
        return {};
    const QString id = parseElementAttributes(attributeText).value(QStringLiteral("id"));
    if (id.isEmpty() || !isSourceId(id))
        return {};
    SharedMediaItem *item = mediaOpener->sharedItem(id);
    if (!item)
        return {};
    const QString url = QStringLiteral("share:") + id;
    const QString mimeType = item->mimeType();
    if (mimeType.startsWith(QLatin1String("audio/")))
        return { audioController->makeFormat(QUrl(url), mediaOpener), QString() };
    if (!mimeType.startsWith(QLatin1String("image/")))
        return {};

    QTextDocument *document = view->document();
    if (item->cacheItem()) {
        // The document keeps the picture under its share: address, so a share shown twice needs
        // one thumbnail. The first lookup finds nothing, because the document's loadResource()
        // does not serve that scheme.
        QImage image = document->resource(QTextDocument::ImageResource, QUrl(url)).value<QImage>();
        if (image.isNull()) {
            image = item->thumbnail(largestSharedImage);
            document->addResource(QTextDocument::ImageResource, QUrl(url), image);
        }
        QTextImageFormat format;
        format.setName(url);
        format.setWidth(image.width());
        format.setHeight(image.height());
        return { format, QString() };
    }

    // The peer names the type and the link: they are shown as text only, and the
    // image comes when the reader asks for it.
    const QString shownType = isMediaType(mimeType) ? mimeType : tr("unknown type");
    QString sizeText = QStringLiteral("stream");
    if (item->isSizeKnown()) {
        qint64 divisor = 1;
        // sizeUnit() also sets the divisor that belongs to the unit, so it has to run before
        // formatScaled().
        const QString unit = TextFormat::sizeUnit(item->fileSize(), &divisor);
        sizeText = TextFormat::formatScaled(item->fileSize(), divisor) + unit;
    }
    const QString marker = url.toHtmlEscaped();
    QString html;
    const QUrl remote = item->remoteUrl();
    if (!remote.isEmpty()) {
        // A single arg() call with all strings fills the places in one pass, so a %20 in the
        // encoded link stays as it is. Chained calls would take it for another place to fill.
        html = QStringLiteral("<marker id=\"%1/start\"><a href=\"%2\">%3 (%4, %5)</a><marker id=\"%6/end\">")
                   .arg(marker, QString::fromLatin1(remote.toEncoded()).toHtmlEscaped(),
                       remote.toDisplayString().toHtmlEscaped(), shownType.toHtmlEscaped(), sizeText.toHtmlEscaped(),
                       marker);
    } else {
        html = QStringLiteral("<marker id=\"%1/start\"><a href=\"%2\">Shared media is downloading (%3, %4)</a>"
                              "<marker id=\"%5/end\">")
                   .arg(marker, marker, shownType.toHtmlEscaped(), sizeText.toHtmlEscaped(), marker);
    }
    PendingShare &pending = pendingShares[id];
    // A share can be inserted again while its entry exists. With the same item, the connection and
    // the started flag stay, so the signal is not connected twice; another item, or one that
    // replaces a deleted one, starts afresh.
    if (pending.item != item) {
        if (pending.item)
            pending.item->disconnect(this);
        pending.item = item;
        pending.started = false;
        connect(
            item, &SharedMediaItem::downloadFinished, this, [this, id, position]() { downloadFinished(id, position); });
    }
    pending.position = position;
    return { QTextCharFormat(), html };
}

// The selection, or the whole text while nothing is selected, as the view copies it.
QString KivTextView::Private::mimeDataOfSelection(bool plain) const
{
    const int scroll = view->verticalScrollBar()->value();
    // createMimeDataFromSelection() reads the view's own cursor, so without a selection the whole
    // text is selected for a moment. The scroll bar is put back last, because setting the cursor
    // can scroll the view.
    QTextCursor remembered = view->textCursor();
    const bool selectAll = !remembered.hasSelection();
    if (selectAll)
        view->selectAll();
    QMimeData *data = view->createMimeDataFromSelection();
    const QString result = plain ? data->text() : data->html();
    delete data;
    if (selectAll) {
        remembered.clearSelection();
        view->setTextCursor(remembered);
        view->verticalScrollBar()->setValue(scroll);
    }
    return result;
}

QString KivTextView::Private::pendingShareAt(int position) const
{
    for (auto it = pendingShares.cbegin(); it != pendingShares.cend(); ++it) {
        const QString url = QStringLiteral("share:") + it.key();
        QTextCursor from(view->document());
        // Text may have been removed since, so the hint is cut to the last valid cursor position;
        // characterCount() includes the final paragraph mark, which makes that 0 in an empty
        // document. If the marker now lies before the hint, the second search from the start finds
        // it.
        from.setPosition(qMin(it->position, view->document()->characterCount() - 1));
        QTextCursor start = findMarker(from, url + QStringLiteral("/start"));
        if (start.isNull())
            start = findMarker(QTextCursor(view->document()), url + QStringLiteral("/start"));
        if (start.isNull())
            continue;
        const QTextCursor end = findMarker(start, url + QStringLiteral("/end"));
        if (!end.isNull() && position >= start.selectionStart() && position <= end.selectionEnd())
            return it.key();
    }
    return QString();
}

void KivTextView::Private::startDownload(const QString &id)
{
    PendingShare &pending = pendingShares[id];
    if (pending.started || !pending.item)
        return;
    // Set before the call: if the download finishes inside it, downloadFinished() removes this
    // entry and the reference is no longer valid afterwards.
    pending.started = true;
    pending.item->startDownload();
}

void KivTextView::Private::downloadFinished(const QString &id, int position)
{
    // Taking the entry out first means that a repeated signal finds no item and returns, and that
    // later clicks no longer match a placeholder.
    const PendingShare pending = pendingShares.take(id);
    if (!pending.item)
        return;
    pending.item->disconnect(this);
    const QString url = QStringLiteral("share:") + id;
    QTextDocument *document = view->document();
    // The picture is registered before the img element is inserted, so the layout finds it under
    // that name right away.
    document->addResource(QTextDocument::ImageResource, QUrl(url), pending.item->thumbnail(largestSharedImage));
    const QTextCursor remembered = view->textCursor();
    QTextCursor from(document);
    from.setPosition(qBound(0, position, document->characterCount() - 1));
    QTextCursor start = findMarker(from, url + QStringLiteral("/start"));
    if (start.isNull())
        start = findMarker(QTextCursor(document), url + QStringLiteral("/start"));
    if (start.isNull())
        return;
    const QTextCursor end = findMarker(start, url + QStringLiteral("/end"));
    if (end.isNull())
        return;
    QScrollBar *bar = view->verticalScrollBar();
    // Measured before the picture changes the height of the text. The scrolling itself waits for
    // the event loop, so that it uses the new maximum.
    const bool nearBottom = bar->maximum() - bar->value() <= 32;
    QTextCursor replace(document);
    replace.setPosition(start.selectionStart());
    replace.setPosition(end.selectionEnd(), QTextCursor::KeepAnchor);
    replace.removeSelectedText();
    replace.insertHtml(QStringLiteral("<img src=\"%1\"/>").arg(url.toHtmlEscaped()));
    if (nearBottom)
        QTimer::singleShot(0, view, &KivTextView::scrollToBottom);
    view->setTextCursor(remembered);
}

KivTextView::KivTextView(QWidget *parent)
    : QTextEdit(parent)
    , d(new Private(this))
{
    // Remote text: local files, data and remote images are screened while loading.
    setDocument(new ImageScreeningDocument(this));
    setReadOnly(true);
    // This call and those below work on document(), so the screening document has to be set before
    // them.
    TextIconHandler::install(document());
    viewport()->setMouseTracking(true);
    // A read-only view has nothing to undo; audio notes change their formats as they play.
    document()->setUndoRedoEnabled(false);
    d->interactiveText = new InteractiveText(this, QTextFormat::UserObject + 2);
    d->audioController = new ITEAudioController(d->interactiveText, viewport());
    d->audioController->setAutoFetchAmplitudes(true);
    d->handlers = ElementHandlerMap::create();
    d->handlers->insert(QStringLiteral("share"),
        [this](QStringView attributes, int position) { return d->shareElement(attributes, position); });
    d->handlers->insert(QStringLiteral("marker"), [](QStringView attributes, int) {
        return qMakePair(markerFormat(parseElementAttributes(attributes).value(QStringLiteral("id"))), QString());
    });
}

KivTextView::~KivTextView()
{
    // The controller was created with interactiveText, so it goes first, while that object still
    // exists.
    delete d->audioController;
    d->audioController = nullptr;
    // It filters the viewport's events and would look at this view while the viewport,
    // deleted first among the children, still sends them.
    delete d->interactiveText;
    d->interactiveText = nullptr;
}

void KivTextView::appendText(const QString &html)
{
    QTextCursor cursor = textCursor();
    const QPair<int, int> selection = selectionRange(cursor);
    insertIconParagraph(document(), cursor, html, true, d->handlers);
    restoreSelectionRange(cursor, selection);
    setTextCursor(cursor);
}

void KivTextView::appendTexts(const QStringList &paragraphs)
{
    QTextCursor cursor = textCursor();
    const QPair<int, int> selection = selectionRange(cursor);
    // One edit block holds the document's change notices back until all paragraphs are in, so the
    // layout is updated once and not for each of them.
    cursor.beginEditBlock();
    for (const QString &html : paragraphs)
        insertIconParagraph(document(), cursor, html, true, d->handlers);
    cursor.endEditBlock();
    restoreSelectionRange(cursor, selection);
    setTextCursor(cursor);
}

void KivTextView::insertText(const QString &html, QTextCursor &cursor)
{
    QTextCursor own = textCursor();
    const QPair<int, int> selection = selectionRange(own);
    insertIconParagraph(document(), cursor, html, false, d->handlers);
    restoreSelectionRange(own, selection);
    setTextCursor(own);
}

QString KivTextView::getHtml() const
{
    return d->mimeDataOfSelection(false);
}

QString KivTextView::getPlainText() const
{
    return d->mimeDataOfSelection(true);
}

void KivTextView::setKeepScrollOnResize(bool keep)
{
    d->keepScrollOnResize = keep;
}

void KivTextView::setMediaOpener(SharedMediaOpener *opener)
{
    // The opener is not owned here and has to outlive its use by the view. With null, share
    // elements give an empty pair.
    d->mediaOpener = opener;
}

void KivTextView::setTrustedMediaHosts(const QStringList &hosts)
{
    d->audioController->setTrustedHosts(hosts);
}

void KivTextView::setMediaNetworkAccessManager(QNetworkAccessManager *network)
{
    d->audioController->setNetworkAccessManager(network);
}

ITEAudioController *KivTextView::audioController() const
{
    return d->audioController;
}

bool KivTextView::atBottom() const
{
    // Up to 32 pixels above the end still count as the bottom: with a maximum of 1000, 968 does
    // and 967 does not.
    return verticalScrollBar()->maximum() - verticalScrollBar()->value() < 33;
}

void KivTextView::scrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void KivTextView::scrollToTop()
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

QMimeData *KivTextView::createMimeDataFromSelection() const
{
    // The selection is converted in a scratch document, which leaves the shown text untouched. The
    // HTML is made from the resulting plain text, so a copy carries no links or formatting. The
    // caller owns the returned data.
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(textCursor().selection());
    const QString text = iconDocumentToPlainText(&copy);
    auto *data = new QMimeData;
    data->setText(text);
    data->setHtml(Qt::convertFromPlainText(text, Qt::WhiteSpacePre));
    return data;
}

void KivTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildTextViewContextMenu(this, event->pos());
    menu->exec(event->globalPos());
    event->accept();
    delete menu;
}

// The caller owns the menu. As a side effect the paragraph or link under the mouse gets selected,
// so that the menu's actions apply to it.
QMenu *KivTextView::buildTextViewContextMenu(QTextEdit *edit, const QPoint &position)
{
    QTextCursor cursor = edit->cursorForPosition(position);
    const QString anchor = edit->anchorAt(position);
    QTextDocument *document = edit->document();
    if (anchor.isEmpty()) {
        const QTextCursor current = edit->textCursor();
        const QTextBlock selected = document->findBlock(current.selectionStart());
        // A block's length includes its paragraph mark: a block at 100 with length 21 is wholly
        // selected from 100 to 120. Such a selection is replaced by the paragraph under the mouse,
        // while any other selection is kept.
        const bool paragraphSelected = current.selectionStart() == selected.position()
            && current.selectionEnd() - current.selectionStart() == selected.length() - 1;
        if (!current.hasSelection() || paragraphSelected) {
            const QTextBlock block = cursor.block();
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            edit->setTextCursor(cursor);
        }
        return edit->createStandardContextMenu(position);
    }
    const int last = document->characterCount() - 1;
    auto linkAt = [&](int at) {
        if (at < 0 || at >= last)
            return false;
        QTextCursor probe(document);
        // charFormat() describes the character before the cursor, so the one at index at is read
        // from at + 1. For a link on characters 10 to 14 and a click at 12, start goes back to 10
        // and end runs on to 15.
        probe.setPosition(at + 1);
        const QTextCharFormat format = probe.charFormat();
        return format.isAnchor() && format.anchorHref() == anchor;
    };
    int start = cursor.position();
    while (linkAt(start - 1))
        --start;
    int end = start;
    while (linkAt(end))
        ++end;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    return URLObject::instance()->createPopupMenu(anchor);
}

void KivTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    viewport()->setCursor(anchorAt(event->pos()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void KivTextView::mousePressEvent(QMouseEvent *event)
{
    d->pressedAnchor = anchorAt(event->pos());
    if (!textCursor().hasSelection() && !d->pressedAnchor.isEmpty()) {
        // hitTest() expects document coordinates, so the scroll offsets are added to the position
        // in the viewport.
        const QPointF point = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int position = document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
        if (position >= 0) {
            QTextCursor cursor = textCursor();
            cursor.setPosition(position);
            setTextCursor(cursor);
        }
    }
    QTextEdit::mousePressEvent(event);
    d->selectionAfterPress = textCursor().hasSelection();
}

void KivTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QString anchor = anchorAt(event->pos());
    if (anchor.isEmpty())
        return;
    // A selection blocks the click, since the release may have ended a drag that marked text. It
    // does not block when press and release hit the same link and the selection was already there
    // right after the press.
    if (textCursor().hasSelection() && !(anchor == d->pressedAnchor && d->selectionAfterPress))
        return;
    // A click on a shared image's placeholder fetches the image instead of following it.
    if (!d->pendingShares.isEmpty()) {
        const QString share = d->pendingShareAt(cursorForPosition(event->pos()).position());
        if (!share.isEmpty()) {
            d->startDownload(share);
            return;
        }
    }
    URLObject::instance()->popupAction(anchor);
}

void KivTextView::resizeEvent(QResizeEvent *event)
{
    if (!d->keepScrollOnResize) {
        QTextEdit::resizeEvent(event);
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    const int maximum = bar->maximum();
    const int minimum = bar->minimum();
    // The bottom is tested first, so a text that fits without scrolling, where value, minimum and
    // maximum are equal, sticks to its end when it outgrows the view.
    if (value == maximum) {
        QTextEdit::resizeEvent(event);
        bar->setValue(bar->maximum());
    } else if (value == minimum) {
        QTextEdit::resizeEvent(event);
    } else {
        // Keeps the relative place: at 250 of 1000 the ratio is 4, and a new maximum of 1600 gives
        // 400. The division needs a value other than 0, which the test against the minimum has
        // sorted out.
        const double ratio = double(maximum) / value;
        QTextEdit::resizeEvent(event);
        bar->setValue(int(bar->maximum() / ratio));
    }
}

#include "kivtextview.moc"
