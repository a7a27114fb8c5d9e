/*
 * Shows one queued event in the dialog and turns the user's button presses into signals.
 * updateEvent() first resets the widgets, then picks a branch by the event's type, fills the
 * editor and stores in the private data what the answer slots will need. showForm() runs last and
 * swaps the message view for a data form when the message carries one. The do... slots read that
 * stored state, stop early when the account or sender cannot be used, and otherwise emit a signal;
 * sending is left to whoever is connected.
 */
#include "eventdlg.h"
#include "eventdlg_p.h"

#include "accountenvironment.h"
#include "eventicon.h"
#include "htmlelement.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "message.h"
#include "messagewindowsettings.h"
#include "mucinvite.h"
#include "textformat.h"
#include "url.h"
#include "windowhelpers.h"
#include "xdatawidget.h"

#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace {

// The text goes in as markup and is not escaped, so pass the dialog's own wording here and not
// text from a contact.
QString systemMessage(const QString &text)
{
    return QStringLiteral("<qt><big>[System Message]</big><br>") + text + QStringLiteral("</qt>");
}

// Exactly 1 takes the first text as it stands; other counts fill the %1 of the second, so 3 gives
// "3 additions".
QString countText(int count, const QString &one, const QString &many)
{
    return count == 1 ? one : many.arg(count);
}

// A required line left blank still carries one empty value, which the form's own check
// takes for an answer.
bool requiredFieldsAnswered(const XMPP::XData::FieldList &fields)
{
    for (const XMPP::XData::Field &field : fields) {
        if (!field.required())
            continue;
        const QStringList values = field.value();
        // all_of() is true for an empty list, so a required field without values counts as
        // unanswered just like one holding blanks.
        if (std::all_of(values.cbegin(), values.cend(), [](const QString &v) { return v.trimmed().isEmpty(); }))
            return false;
    }
    return true;
}

} // namespace

// The order matters: the reset comes first, the HTTP part rewrites the message before the message
// branch reads it, and the form is shown at the end because it hides buttons shown here. A null
// event leaves the window as it was.
void EventDlg::updateEvent(const KivEvent::Ptr &event)
{
    if (!event)
        return;
    // Start from the layout of an ordinary message. The branches below then hide or show what
    // their kind of event needs, so nothing from the event shown before lingers in these two
    // groups.
    for (QWidget *w :
        QList<QWidget *> { d->nextButton, d->chatButton, d->replyButton, d->quoteButton, d->closeButton, d->editor })
        w->show();
    for (QWidget *w : QList<QWidget *> { d->forAll, d->authButton, d->denyButton, d->confirmButton, d->httpDenyButton,
             d->requestListButton, d->submitButton, d->cancelButton, d->formArea })
        w->hide();
    // doAuth() and doDeny() choose between a roster change and a subscription by whether this list
    // is empty. Items left from an earlier event would make them answer the wrong one.
    d->rosterExchangeItems.clear();
    d->requestFrom = XMPP::Jid();
    // Stays empty for events that are not messages; showForm() then finds no fields and returns.
    XMPP::Message formMessage;
    d->formTitle.clear();

    const KivIcon *icon = eventIcon(event);
    if (icon != d->lastEventIcon && icon)
        setWindowIcon(icon->icon());
    // Stored even when null: the same icon coming back after an event without one is then set
    // again.
    d->lastEventIcon = icon;

    d->from->setText(expandAddresses(event->from().full(), false));
    // Setting the text leaves the cursor at its end, which would scroll a long address out of view
    // at its start. The tooltip holds the full address.
    d->from->setCursorPosition(0);
    d->from->setToolTip(event->from().full());
    setTime(event->timeStamp(), event->late());

    // Kept for the whole method, since the message branch below asks again whether it is dealing
    // with an HTTP request.
    auto *httpEvent = qobject_cast<HttpAuthEvent *>(event.data());
    if (httpEvent) {
        const KivHttpAuthRequest &request = httpEvent->request();
        // Both values go into one arg() call, which replaces the markers in a single pass. With
        // chained calls a "%2F" inside the URL would have its "%2" replaced by the method.
        QString text = tr("Someone (maybe you) has requested access to the following resource:\nURL: %1\nMethod: %2\n")
                           .arg(request.url(), request.method());
        if (request.hasId()) {
            text += tr("Transaction identifier: %1\n\nIf you wish to confirm this request, please press Confirm "
                       "button. Otherwise press Deny button.")
                        .arg(request.id());
        } else {
            text += tr("\nIf you wish to confirm this request, please provide transaction identifier and press "
                       "Confirm button. Otherwise press Deny button.");
        }
        XMPP::Message message = httpEvent->message();
        message.setBody(text);
        // The prompt becomes the body of the event's own message, so the message branch below
        // displays it like any other text.
        httpEvent->setMessage(message);
        d->httpRequest = request;
        if (!request.hasId()) {
            // An earlier answer may have left the field disabled and filled, as doHttpConfirm()
            // and doHttpDeny() disable it.
            d->transId->clear();
            d->transId->setEnabled(true);
            d->transIdRow->show();
            d->transId->setFocus();
        } else {
            d->transIdRow->hide();
        }
    } else {
        d->transIdRow->hide();
    }

    if (auto *auth = qobject_cast<AuthEvent *>(event.data())) {
        d->subject->clear();
        const QString kind = auth->authType();
        if (kind == QLatin1String("subscribe")) {
            setHtml(systemMessage(
                tr("This user wants to subscribe to your presence.  Click the button labelled \"Add/Auth\" to "
                   "authorize the subscription.  This will also add the person to your contact list if it is not "
                   "already there.")));
            d->showAuthorizationButtons();
            // Recorded before the list button is updated, as that button is about requests other
            // than the one shown.
            d->requestFrom = event->from();
            d->updateRequestListButton();
        } else if (kind == QLatin1String("subscribed")) {
            setHtml(systemMessage(tr("You are now authorized.")));
        } else if (kind == QLatin1String("unsubscribed")) {
            setHtml(systemMessage(tr("Your authorization has been removed!")));
        }
    } else if (auto *exchange = qobject_cast<RosterExchangeEvent *>(event.data())) {
        int additions = 0;
        int deletions = 0;
        int modifications = 0;
        for (const XMPP::RosterExchangeItem &item : exchange->rosterExchangeItems()) {
            if (item.action() == XMPP::RosterExchangeItem::Add)
                ++additions;
            else if (item.action() == XMPP::RosterExchangeItem::Delete)
                ++deletions;
            else
                ++modifications;
        }
        // Kinds with a count of zero are left out: two additions and one deletion read "2
        // additions, 1 deletion". An action that is neither Add nor Delete has been counted as a
        // modification.
        QStringList parts;
        if (additions)
            parts.append(countText(additions, tr("1 addition"), tr("%1 additions")));
        if (deletions)
            parts.append(countText(deletions, tr("1 deletion"), tr("%1 deletions")));
        if (modifications)
            parts.append(countText(modifications, tr("1 modification"), tr("%1 modifications")));
        d->subject->clear();
        setHtml(systemMessage(tr("This user wants to modify your roster (%1). Click the button labelled "
                                 "\"Add/Auth\" to authorize the modification.")
                                  .arg(parts.join(QStringLiteral(", ")))));
        // A filled list is what sends doAuth() and doDeny() down the roster path instead of the
        // subscription path.
        d->rosterExchangeItems = exchange->rosterExchangeItems();
        d->showAuthorizationButtons();
    } else if (auto *messageEvent = qobject_cast<MessageEvent *>(event.data())) {
        const XMPP::Message message = messageEvent->message().displayMessage();
        // HTTP requests pass through this branch too. They are confirmed or denied, not replied
        // to, and both buttons are enabled again because answering the previous request disabled
        // them.
        if (httpEvent) {
            d->chatButton->hide();
            d->replyButton->hide();
            d->quoteButton->hide();
            d->confirmButton->setEnabled(true);
            d->confirmButton->show();
            d->httpDenyButton->setEnabled(true);
            d->httpDenyButton->show();
        }
        QString text;
        bool rich = false;
        // The XHTML body is used if the settings allow it and it has some text; otherwise the
        // plain body is converted, so a message with an empty XHTML part still shows its plain
        // text.
        if (message.containsHTML() && d->settings->rendersHtml() && !message.html().text().isEmpty()) {
            // Only the harmless part of a remote XHTML body is shown.
            XMPP::HTMLElement html = message.html();
            // QDomElement copies share their node, so stripping works on a deep clone and the
            // event's message keeps its body unchanged.
            QDomElement body = html.body().cloneNode(true).toElement();
            XMPP::HTMLElement::stripScripts(body);
            text = XMPP::HTMLElement(body).toString(QStringLiteral("div"));
            rich = true;
        } else {
            text = TextFormat::plainToRich(message.body());
        }
        // With the subject field switched off in the settings, the subject moves into the text.
        // The extra line break is for plain bodies; a rich one starts with its own div block.
        if (!message.subject().isEmpty() && !d->settings->showsSubjects()) {
            text = QStringLiteral("<p><font color=\"red\"><b>") + tr("Subject:") + QLatin1Char(' ')
                + TextFormat::plainToRich(message.subject()) + QStringLiteral("</b></font></p>")
                + (rich ? QString() : QStringLiteral("<br>")) + text;
        }
        // Links, icons and legacy markup are worked out for converted plain text, including a
        // subject put in front of it. A rich body brings its own markup and skips this.
        if (!rich)
            text = TextFormat::applyLegacyMarkup(TextFormat::emoticonsToIcons(TextFormat::linkify(text)));
        if (httpEvent)
            text = QStringLiteral("<big>[HTTP Request Confirmation]</big><br>") + text;
        d->editor->clear();
        d->editor->appendText(QStringLiteral("<qt>") + text + QStringLiteral("</qt>"));
        d->subject->setText(message.subject());
        d->subject->setCursorPosition(0);
        d->thread = message.thread();

        d->attachView->clear();
        for (const XMPP::Url &url : message.urlList())
            d->attachView->urlAdd(url.url(), url.desc());
        // A MUC invitation takes precedence. The simpler form supplies just the room, so inviter,
        // reason and password stay empty.
        if (!message.mucInvites().isEmpty()) {
            const XMPP::MUCInvite invite = message.mucInvites().first();
            d->attachView->gcAdd(message.from().full(), invite.from().bare(), invite.reason(), message.mucPassword());
        } else if (!message.invite().isEmpty()) {
            d->attachView->gcAdd(message.invite(), QString(), QString(), QString());
        }
        showHideAttachView();
        formMessage = message;
    }

    d->editor->scrollToTop();
    d->subject->setToolTip(d->subject->text());
    doWhois(false);
    // After the lookup, so that the form's title names the window.
    showForm(formMessage);
}

// Does nothing for a message without form fields. Otherwise the form takes the place of the editor
// and the reply buttons, while the button for the next event stays available.
void EventDlg::showForm(const XMPP::Message &message)
{
    const XMPP::XData form = message.getForm();
    if (form.fields().isEmpty())
        return;
    for (QWidget *w : QList<QWidget *> { d->chatButton, d->replyButton, d->quoteButton, d->closeButton, d->editor })
        w->hide();
    for (QWidget *w : QList<QWidget *> { d->submitButton, d->cancelButton }) {
        // Sending or cancelling the previous form disabled these two.
        w->setEnabled(true);
        w->show();
    }
    // Kept besides being set as the window title, because showTitle() consults it whenever the
    // contact's title is refreshed later.
    d->formTitle = form.title();
    if (!form.title().isEmpty())
        setWindowTitle(form.title());
    // Images of the form are asked of the resource that sent it.
    auto *widget = new XDataWidget(d->formArea, d->account ? d->account->client() : nullptr, message.from(),
        d->account && d->account->environment() ? d->account->environment()->networkAccessManager() : nullptr);
    widget->setObjectName(QStringLiteral("xdata"));
    // The layout hands back the old widget's item: it is ours to delete.
    delete d->formArea->layout()->replaceWidget(d->formWidget, widget);
    // Deleted after the new widget has taken its place in the layout; the other way round,
    // replaceWidget() would be handed a dangling pointer.
    delete d->formWidget;
    d->formWidget = widget;
    d->formArea->setFocusProxy(widget);
    widget->loadForm(form, false);
    // There may be no last editor, in which case the tab order is left alone.
    if (QWidget *last = d->formWidget->lastEditor())
        setTabOrderChain({ d->subject, d->formArea, last, d->submitButton });
    d->formInstructions->setText(TextFormat::plainToRich(form.instructions()));
    d->formInstructions->setVisible(!form.instructions().isEmpty());
    d->formArea->show();
    d->formArea->setFocus();
}

void EventDlg::doReadNext()
{
    emit aReadNext(d->realJid);
}

// senderJid() fills in the address and reports whether there is one to use; on false no signal
// goes out. The reply slots below follow the same pattern.
void EventDlg::doChat()
{
    XMPP::Jid jid;
    if (senderJid(&jid))
        emit aChat(jid);
}

// Sends an empty text in the second argument, where doQuote() puts the quotation; both use the
// same signal.
void EventDlg::doReply()
{
    XMPP::Jid jid;
    if (senderJid(&jid))
        emit aReply(jid, QString(), d->subject->text(), d->thread);
}

void EventDlg::doQuote()
{
    XMPP::Jid jid;
    if (!senderJid(&jid))
        return;
    const QTextCursor cursor = d->editor->textCursor();
    // A selection limits the quotation to that part; without one the whole text is quoted.
    const QString html = cursor.hasSelection() ? cursor.selection().toHtml() : d->editor->getHtml();
    emit aReply(jid, TextFormat::richToPlain(html, true), d->subject->text(), d->thread);
}

// Answers whichever request is pending: stored roster items first, else the subscription. The
// connection is checked before anything changes, so a failed check leaves the items and the button
// for another try.
void EventDlg::doAuth()
{
    if (!d->account || !d->account->ensureConnected(this))
        return;
    if (!d->rosterExchangeItems.isEmpty()) {
        // Copied first, because the member is emptied before the signal is emitted.
        const XMPP::RosterExchangeItems items = d->rosterExchangeItems;
        d->rosterExchangeItems.clear();
        emit aRosterExchange(items);
    } else {
        XMPP::Jid jid;
        if (!senderJid(&jid))
            return;
        emit aAuth(jid);
    }
    d->authButton->setEnabled(false);
    closeAfterReply();
}

void EventDlg::doDeny()
{
    if (!d->account || !d->account->ensureConnected(this))
        return;
    if (!d->rosterExchangeItems.isEmpty()) {
        // Refusing a roster change emits nothing: the items are dropped and the window closes. A
        // refused subscription does emit a signal.
        d->rosterExchangeItems.clear();
    } else {
        XMPP::Jid jid;
        if (!senderJid(&jid))
            return;
        emit aDeny(jid);
    }
    close();
}

void EventDlg::doHttpConfirm()
{
    if (!d->account || !d->account->ensureConnected(this))
        return;
    // The typed identifier goes into this copy. If the request came without one and the user
    // enters "a42", the signal carries "a42" while d->httpRequest remains without an identifier.
    KivHttpAuthRequest request = d->httpRequest;
    if (!request.hasId()) {
        if (d->transId->text().isEmpty()) {
            warn(tr("Please type in a transaction identifier first."), d->transId);
            // Leaves the field and both buttons enabled, so the user can type the identifier and
            // press Confirm again.
            return;
        }
        request.setId(d->transId->text());
    }
    d->transId->setEnabled(false);
    d->confirmButton->setEnabled(false);
    d->httpDenyButton->setEnabled(false);
    emit aHttpConfirm(request);
    closeAfterReply();
}

// Unlike confirming, denying asks for no transaction identifier and passes the request on as it
// was stored.
void EventDlg::doHttpDeny()
{
    XMPP::Jid jid;
    if (!answerableSender(&jid))
        return;
    d->transId->setEnabled(false);
    d->confirmButton->setEnabled(false);
    d->httpDenyButton->setEnabled(false);
    emit aHttpDeny(d->httpRequest);
    closeAfterReply();
}

void EventDlg::doFormSubmit()
{
    XMPP::Jid jid;
    if (!answerableSender(&jid))
        return;
    XMPP::XData form(XMPP::XData::Submit);
    // Collected from the widget into a new form of type Submit; the received form is not altered.
    form.setFields(d->formWidget->fields());
    if (!form.isValid() || !requiredFieldsAnswered(form.fields())) {
        warn(tr("Please complete all required fields (marked with a '*')."), d->formArea);
        // Returns before the buttons are disabled, so the user can complete the form and submit
        // again.
        return;
    }
    d->submitButton->setEnabled(false);
    d->cancelButton->setEnabled(false);
    emit aFormSubmit(form, d->thread, jid);
    closeAfterReply();
}

void EventDlg::doFormCancel()
{
    XMPP::Jid jid;
    if (!answerableSender(&jid))
        return;
    d->submitButton->setEnabled(false);
    d->cancelButton->setEnabled(false);
    // The Cancel form is sent without fields; thread and sender tell the receiver of the signal
    // which form is meant.
    emit aFormCancel(XMPP::XData(XMPP::XData::Cancel), d->thread, jid);
    closeAfterReply();
}
