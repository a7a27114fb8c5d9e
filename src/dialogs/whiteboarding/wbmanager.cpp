/*
 * Connects one account's whiteboard windows and invitations to the session manager. For an
 * outgoing board, openWhiteboard checks support, raises a window already open for that target or
 * has startWith begin a session; the window itself is created only when the session is reported as
 * negotiated. An incoming invitation waits in a list under a number that is sent out with
 * wbRequest, and that number later comes back to requestActivated or declineRequest, which remove
 * the entry and answer it. Questions are shown without blocking, so their handlers run later and
 * check again that the session manager still exists.
 */
#include "wbmanager.h"

#include "kivaccount.h"
#include "sxemanager.h"
#include "sxesession.h"
#include "wbdlg.h"
#include "windowhelpers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QCursor>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolTip>

namespace {

// Shared by every account of the process.
int nextInvitationId = 0;

} // namespace

WbManager::WbManager(XMPP::Client *client, KivAccount *account, SxeManager *sxeManager)
    : account(account)
    , sxeManager(sxeManager)
{
    Q_UNUSED(client)
    connect(sxeManager, &SxeManager::sessionNegotiated, this, &WbManager::createWbDlg, Qt::DirectConnection);
    // The slot receives a pointer to a variable of the emitter, so it has to run before the emit
    // returns.
    connect(sxeManager, &SxeManager::invitationCallback, this, &WbManager::checkInvitation, Qt::DirectConnection);
    connect(sxeManager, &SxeManager::invitationPending, this, &WbManager::invitationPending);
    if (account)
        connect(this, &WbManager::wbRequest, account, &KivAccount::wbRequest);
}

WbManager::~WbManager()
{
    // Boxes that were already closed have deleted themselves; their guarded pointers are null
    // here, and deleting null does nothing.
    for (const QPointer<QWidget> &box : std::as_const(openQuestions))
        delete box.data();
    // Waiting invitations are refused, not asked against a manager that is gone.
    for (const WbInvitationWait &wait : std::as_const(pending_)) {
        if (sxeManager)
            sxeManager->answerInvitation(wait.sessionId, wait.peer, false);
    }
    pending_.clear();
    // removeDialog edits dialogs_, so the windows are deleted from a separate copy, with the
    // member already emptied.
    const QList<WbDlg *> windows = dialogs_;
    dialogs_.clear();
    qDeleteAll(windows);
}

QString WbManager::whiteboardFeature()
{
    return QStringLiteral("http://www.w3.org/2000/svg");
}

QDomDocument WbManager::initialDocument()
{
    QDomDocument document;
    document.setContent(
        QStringLiteral("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                       "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\"> "
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.2\" viewBox=\"0 0 600 400\" "
                       "baseProfile=\"tiny\"/>"),
        true);
    return document;
}

// Prepares a parentless box that deletes itself when closed; the caller connects to it and shows
// it. No is the default button, so a stray Enter does not accept. The entry in openQuestions lets
// the destructor remove a box that is still open.
QMessageBox *WbManager::question(const QString &title, const QString &text, const QString &objectName)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    openQuestions.append(box);
    return box;
}

void WbManager::openWhiteboard(const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat, bool fromFile)
{
    if (!sxeManager)
        return;
    const QList<QString> features { whiteboardFeature() };
    // A room advertises no whiteboard of its own: its occupants answer for themselves.
    if (!groupChat && !sxeManager->peerSupports(target, features)) {
        auto *box = new QMessageBox(QMessageBox::Information, tr("Unsupported"),
            tr("The contact does not support whiteboarding."), QMessageBox::Ok);
        box->setObjectName(QStringLiteral("whiteboardUnsupported"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        openQuestions.append(box);
        box->show();
        return;
    }
    // An existing window for the target is raised instead of starting a second session, and
    // fromFile then has no effect.
    for (WbDlg *dialog : std::as_const(dialogs_)) {
        if (dialog->target().compare(target, true)) {
            bringWindowToFront(dialog);
            return;
        }
    }
    if (!fromFile) {
        startWith(target, ownJid, groupChat, QDomDocument());
        return;
    }
    // The user chose to start from a drawing: cancelling starts nothing.
    auto *files = new QFileDialog(nullptr, tr("Initial SVG Document for the Whiteboard"), QDir::homePath(),
        tr("Scalable Vector Graphics (*.svg)"));
    files->setObjectName(QStringLiteral("initialSvgFile"));
    files->setFileMode(QFileDialog::ExistingFile);
    files->setAttribute(Qt::WA_DeleteOnClose);
    openQuestions.append(files);
    // The handler runs after openWhiteboard has returned, so the addresses and the room flag are
    // captured as copies.
    connect(files, &QFileDialog::finished, this, [this, files, target, ownJid, groupChat](int result) {
        const QStringList chosen = files->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty())
            return;
        QDomDocument document;
        QFile file(chosen.first());
        // A file that cannot be opened or parsed ends as a null document, which startWith replaces
        // with the empty board. Unlike cancelling, this still starts a session.
        if (file.open(QIODevice::ReadOnly) && !document.setContent(&file, true))
            document = QDomDocument();
        startWith(target, ownJid, groupChat, document);
    });
    // Returns at once; the choice arrives through the finished signal connected above.
    files->open();
}

// The document is taken by value because it may be replaced here before it goes to the session.
void WbManager::startWith(const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat, QDomDocument document)
{
    if (!sxeManager)
        return;
    // A prefixed root is not the SVG root the canvas draws.
    if (document.documentElement().tagName() != QLatin1String("svg"))
        document = initialDocument();
    sxeManager->startSession(target, ownJid, groupChat, document, { whiteboardFeature() });
    // The board shows only once the other side has joined: until then the user is told
    // where the invitation went.
    QToolTip::showText(QCursor::pos(),
        groupChat ? tr("The room's occupants are invited to the whiteboard; it opens when one of them joins.")
                  : tr("%1 is invited to the whiteboard; it opens when they join.").arg(target.full()));
}

void WbManager::checkInvitation(const XMPP::Jid &peer, const QStringList &features, bool *result)
{
    Q_UNUSED(peer)
    if (*result)
        return;
    // A board is never accepted unasked: the question comes when the user opens the
    // event queued by invitationPending.
    if (!features.contains(whiteboardFeature()))
        *result = false;
}

void WbManager::invitationPending(const XMPP::Jid &peer, const QString &sessionId, const QStringList &features)
{
    // Invitations to other kinds of session are left unanswered here.
    if (!features.contains(whiteboardFeature()))
        return;
    // The list is bounded: once it is full, a further invitation is refused at once and the user
    // is not told of it.
    if (pending_.size() >= SxeManager::maxPendingInvitations) {
        if (sxeManager)
            sxeManager->answerInvitation(sessionId, peer, false);
        return;
    }
    WbInvitationWait wait;
    // The counter is shared by the process, so two accounts never hand out the same number in its
    // range; the first invitation gets 0.
    wait.id = nextInvitationId++;
    wait.peer = peer;
    wait.sessionId = sessionId;
    // Stored before the signal goes out, so a receiver that reacts at once already finds the
    // number.
    pending_.append(wait);
    emit wbRequest(peer, wait.id);
}

void WbManager::requestActivated(int id)
{
    for (int i = 0; i < pending_.size(); ++i) {
        if (pending_.at(i).id != id)
            continue;
        // Removed before the question is shown, so opening the same event twice asks once. With 3,
        // 4 and 5 waiting, activating 4 leaves 3 and 5, and a later call with 4 does nothing.
        const WbInvitationWait wait = pending_.takeAt(i);
        QMessageBox *box = question(tr("Whiteboarding Invitation?"),
            tr("%1 has invited you to a whiteboarding session. Would you like to join?").arg(wait.peer.full()),
            QStringLiteral("whiteboardInvitationQuestion"));
        connect(box, &QMessageBox::finished, this, [this, box, wait](int) {
            // Only a click on Yes accepts; closing the box in another way counts as a refusal.
            const bool accept = box->standardButton(box->clickedButton()) == QMessageBox::Yes;
            if (sxeManager)
                sxeManager->answerInvitation(wait.sessionId, wait.peer, accept);
        });
        box->show();
        return;
    }
}

// Refuses without asking. A number that is unknown or already handled is ignored.
void WbManager::declineRequest(int id)
{
    for (int i = 0; i < pending_.size(); ++i) {
        if (pending_.at(i).id != id)
            continue;
        const WbInvitationWait wait = pending_.takeAt(i);
        if (sxeManager)
            sxeManager->answerInvitation(wait.sessionId, wait.peer, false);
        return;
    }
}

// Runs for every session the manager reports as negotiated, whichever side started it; those
// without the whiteboard feature are passed over.
void WbManager::createWbDlg(SxeSession *session)
{
    if (!session || !session->features().contains(whiteboardFeature()))
        return;
    auto *dialog = new WbDlg(session, account);
    connect(dialog, &WbDlg::sessionEnded, this, &WbManager::removeDialog);
    connect(session, &SxeSession::peerLeftSession, dialog, &WbDlg::peerLeftSession);
    // A session can end under the window (the room was left, the account goes): the
    // window, whose canvas works on it, goes with it.
    connect(session, &QObject::destroyed, this, [this, window = QPointer<WbDlg>(dialog)] {
        // The window may have been closed and deleted before its session, which leaves the guarded
        // pointer null.
        if (!window)
            return;
        // Hidden at once, because removeDialog only schedules the deletion and the window would
        // stay visible until then.
        window->hide();
        removeDialog(window);
    });
    dialogs_.append(dialog);
    bringWindowToFront(dialog);
}

void WbManager::removeDialog(WbDlg *dialog)
{
    dialogs_.removeAll(dialog);
    // Deletion is deferred since the call can come from the dialog's own sessionEnded signal. A
    // second call for a dialog still waiting to be deleted does no harm.
    if (dialog)
        dialog->deleteLater();
}
