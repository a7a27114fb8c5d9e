#include "displayproxy.h"

#include "historyaccounts.h"
#include "historyevent.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivtextview.h"
#include "textformat.h"
#include "userlistitem.h"

#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>

namespace {

// Laid out at once, a page of 200 lines held the window up for tens of milliseconds.
const int linesPerTurn = 50;

} // namespace

DisplayProxy::DisplayProxy(EDB *store, KivContactList *contactList, KivTextView *view)
    : store(store)
    , contactList(contactList)
    , view(view)
    , fillTimer(new QTimer(this))
{
    fillTimer->setSingleShot(true);
    fillTimer->setInterval(0);
    connect(fillTimer, &QTimer::timeout, this, &DisplayProxy::appendLines);
}

void DisplayProxy::resetSearch()
{
    searchPos = -1;
    searchOrdinal = 0;
    searchText.clear();
}

void DisplayProxy::read(int kind)
{
    stopFilling();
    requestKind_ = kind;
    auto handle = new EDBHandle(store);
    connect(handle, &EDBHandle::finished, this, &DisplayProxy::handleResult);
    handle->get(accountId, jid, startTime_, direction_, offset_, pageSize);
}

void DisplayProxy::getEarliest(const QString &account, const XMPP::Jid &contact)
{
    readEnd(account, contact, EDB::Forward, EarliestPage);
}

void DisplayProxy::getLatest(const QString &account, const XMPP::Jid &contact)
{
    readEnd(account, contact, EDB::Backward, LatestPage);
}

void DisplayProxy::readEnd(const QString &account, const XMPP::Jid &contact, int direction, int kind)
{
    accountId = account;
    jid = contact;
    direction_ = direction;
    offset_ = 0;
    startTime_ = QDateTime();
    resetSearch();
    read(kind);
}

void DisplayProxy::getNext()
{
    // On the latest page (backward, offset 0, no start) the same page is read again.
    turnPage(EDB::Forward, NextPage);
}

void DisplayProxy::getPrevious()
{
    turnPage(EDB::Backward, PreviousPage);
}

void DisplayProxy::turnPage(int towards, int kind)
{
    if (direction_ == towards)
        offset_ += pageSize;
    else if (offset_ > 0)
        offset_ -= pageSize;
    else if (!startTime_.isNull())
        direction_ = towards;
    resetSearch();
    read(kind);
}

void DisplayProxy::getFromDate(const QString &account, const XMPP::Jid &contact, const QDateTime &start)
{
    accountId = account;
    jid = contact;
    direction_ = EDB::Forward;
    offset_ = 0;
    startTime_ = start;
    resetSearch();
    read(PositionedPage);
}

void DisplayProxy::showAt(const QString &account, const XMPP::Jid &contact, const QDateTime &time, int direction,
    const QString &text, int ordinal)
{
    accountId = account;
    jid = contact;
    direction_ = direction;
    startTime_ = (direction == EDB::Backward && time.isValid()) ? time.addSecs(1) : time;
    offset_ = 0;
    searchPos = -1;
    searchText = text;
    searchOrdinal = ordinal;
    searchDirection = direction;
    read(PositionedPage);
}

void DisplayProxy::handleResult()
{
    auto handle = qobject_cast<EDBHandle *>(sender());
    if (!handle)
        return;
    const HistoryResult result = handle->result();
    const int n = result.size();
    canGoBackward_ = canGoForward_ = true;
    if (n < pageSize) {
        if (requestKind_ == PositionedPage) {
            if (searchOrdinal != 0 && searchDirection == 1)
                canGoBackward_ = false;
            else
                canGoForward_ = false;
        } else if (requestKind_ == EarliestPage || requestKind_ == NextPage) {
            canGoForward_ = false;
        } else {
            canGoBackward_ = false;
        }
    }
    if (n == 0) {
        emit updated();
    } else {
        if (offset_ == 0 && startTime_.isNull()) {
            if (direction_ == EDB::Forward)
                canGoBackward_ = false;
            else
                canGoForward_ = false;
        }
        if (requestKind_ == EarliestPage)
            canGoBackward_ = false;
        if (requestKind_ == LatestPage)
            canGoForward_ = false;
        // The search cursor moves once the page is in.
        displayResult(result, direction_ == EDB::Backward);
    }
    handle->deleteLater();
}

void DisplayProxy::displayResult(const HistoryResult &result, bool reversed)
{
    stopFilling();
    view->clear();
    fixedOwn = nullptr;
    if (!(store->featureFlags() & EDB::AccountsKeptApart))
        fixedOwn = HistoryAccounts::find(contactList, accountId);
    filling = result;
    fillingReversed = reversed;
    filled = 0;
    // Shown whole: the lines go in over a few turns.
    view->setUpdatesEnabled(false);
    appendLines();
}

void DisplayProxy::stopFilling()
{
    if (filling.isEmpty())
        return;
    fillTimer->stop();
    filling.clear();
    view->setUpdatesEnabled(true);
}

void DisplayProxy::appendLines()
{
    const int count = int(filling.size());
    const int end = qMin(count, filled + linesPerTurn);
    QStringList lines;
    lines.reserve(end - filled);
    const QList<KivAccount *> liveAccounts = contactList ? contactList->accounts() : QList<KivAccount *>();
    for (; filled < end; ++filled) {
        const KivEvent &event = *filling.at(fillingReversed ? count - 1 - filled : filled)->event;
        if (event.type() != KivEvent::Message)
            continue;
        const XMPP::Message *message = HistoryEvent::messageOf(event);
        KivAccount *eventAccount = HistoryEvent::account(event);
        if (!liveAccounts.contains(eventAccount))
            eventAccount = nullptr;
        KivAccount *own = fixedOwn ? fixedOwn.data() : eventAccount;
        const QString contact = contactName(eventAccount, event.from());
        QString body = TextFormat::linkify(TextFormat::plainToRich(message->body()));
        if (useEmoticons)
            body = TextFormat::emoticonsToIcons(body);
        if (legacyFormatting)
            body = TextFormat::applyLegacyMarkup(body);
        const QString stamp
            = HistoryEvent::timeStamp(event).toLocalTime().toString(QStringLiteral("[dd.MM.yyyy hh:mm:ss]"));
        QString line;
        if (HistoryEvent::originLocal(event)) {
            const QString name = own ? TextFormat::plainToRich(own->nick()) : tr("deleted");
            const QString arrow
                = jid.isEmpty() ? QStringLiteral(" -> %1").arg(TextFormat::plainToRich(contact)) : QString();
            line = QStringLiteral("<span style='color:") + sentColor + QStringLiteral("'>") + stamp
                + QStringLiteral(" &lt;") + name + arrow + QStringLiteral("&gt; ") + body + QStringLiteral("</span>");
        } else {
            line = QStringLiteral("<span style='color:") + receivedColor + QStringLiteral("'>") + stamp
                + QStringLiteral(" &lt;") + TextFormat::plainToRich(contact) + QStringLiteral("&gt; ") + body
                + QStringLiteral("</span>");
        }
        lines.append(line);
    }
    view->appendTexts(lines);
    if (filled < count) {
        fillTimer->start();
        return;
    }
    filling.clear();
    view->setUpdatesEnabled(true);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    emit updated();
    if (requestKind_ == PositionedPage)
        moveSearchCursor(searchDirection, searchOrdinal);
}

QString DisplayProxy::contactName(KivAccount *account, const XMPP::Jid &contact) const
{
    if (account) {
        if (const UserListItem *item = account->find(contact)) {
            const QString name = item->name().trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    const QString resource = contact.resource().trimmed();
    return resource.isEmpty() ? contact.node() : resource;
}

bool DisplayProxy::moveSearchCursor(int searchDir, int n)
{
    if (n == 0 || searchOrdinal == 0 || searchText.isEmpty())
        return false;
    QTextCursor cursor = view->textCursor();
    bool skip = false;
    if (searchPos == -1) {
        cursor.movePosition(searchDir == 1 ? QTextCursor::End : QTextCursor::Start);
    } else {
        cursor.setPosition(searchPos);
        skip = searchDir == 0;
    }
    view->setTextCursor(cursor);
    bool found = false;
    for (;;) {
        if (skip)
            view->moveCursor(QTextCursor::NextCharacter, QTextCursor::MoveAnchor);
        else if (searchDir == 0)
            skip = true;
        found = view->find(searchText, searchDir == 1 ? QTextDocument::FindBackward : QTextDocument::FindFlags());
        if (!found)
            break;
        if (isInMessageBody(view->textCursor()))
            --n;
        if (n <= 0)
            break;
    }
    const QTextCursor result = view->textCursor();
    searchPos = result.hasSelection() ? result.selectionStart() : result.position();
    if (found)
        emit searchCursorMoved();
    return found;
}

bool DisplayProxy::isInMessageBody(const QTextCursor &cursor) const
{
    const int p = cursor.positionInBlock();
    if (p <= 22)
        return false;
    const QString text = cursor.block().text();
    return text.left(qMin(p - 1, int(text.length()))).contains(QLatin1String("> "));
}
