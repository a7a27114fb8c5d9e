/*
 * Builds a whiteboard window around one shared session: a label naming the peer, a notice line,
 * the drawing canvas and a toolbar, with a context menu offering much of the same. Toolbar and
 * menu choices go through the action slots to the canvas, which does the drawing, while saving
 * reads the session's document directly. Signals from the session come back as notices, and one of
 * them also disables the canvas. Closing, the end action and the close keys all lead to one
 * confirmation question, and a Yes there schedules the session's deletion, hides the window and
 * emits sessionEnded. The ended flag marks that point: before it a close request is refused and
 * turned into the question, after it the window closes freely.
 */
#include "wbdlg.h"

#include "accountlabel.h"
#include "iconaction.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "sxesession.h"
#include "wbscene.h"
#include "wbwidget.h"
#include "windowhelpers.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtGui/QActionGroup>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace {

QIcon squareIcon(const QColor &color, int side = 16)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return QIcon(pixmap);
}

QIcon namedIcon(const char *name)
{
    return IconsetFactory::icon(QString::fromLatin1(name)).icon();
}

} // namespace

// The order of construction matters. The canvas must exist before the actions are connected to it,
// and the width and mode groups must be connected before their defaults are triggered, since those
// triggers run setStrokeWidth and setMode at once and both call into canvas_.
WbDlg::WbDlg(SxeSession *session, KivAccount *account)
    : AdvancedWidget<QWidget>(nullptr)
    , session(session)
    , target_(session->target())
{
    // Without an account the title falls back to the session's own address.
    setWindowTitle(appCaption(tr("Whiteboard (%1)").arg(account ? account->jid().full() : session->ownJid().full())));

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    sessionLabel = new QLineEdit(this);
    sessionLabel->setObjectName(QStringLiteral("sessionLabel"));
    sessionLabel->setReadOnly(true);
    sessionLabel->setFocusPolicy(Qt::NoFocus);
    sessionLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    sessionLabel->setText(tr("%1 (session: %2)").arg(session->target().full(), session->sessionId()));
    // A long address would otherwise be shown from its end; the cursor at 0 keeps the start in
    // view. The tooltip carries the full address in case the field is too narrow.
    sessionLabel->setCursorPosition(0);
    sessionLabel->setToolTip(session->target().full());
    accountLabel = new AccountLabel(this);
    accountLabel->setShowJid(false);
    accountLabel->setAccount(account);
    accountLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    top->addWidget(sessionLabel);
    top->addWidget(accountLabel);
    layout->addLayout(top);
    notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("boardNotice"));
    notice->setWordWrap(true);
    notice->hide();
    layout->addWidget(notice);
    canvas_ = new WbWidget(session, this);
    canvas_->setObjectName(QStringLiteral("canvas"));
    layout->addWidget(canvas_);

    actionSave = new IconAction(tr("Save session"), QStringLiteral("kiv/saveBoard"),
        tr("Save the contents of the whiteboard"), QKeySequence(), this, QString());
    actionGeometry = new IconAction(tr("Change the geometry"), QStringLiteral("kiv/whiteboard"),
        tr("Change the geometry"), QKeySequence(), this, QString());
    actionClear = new IconAction(tr("Clear the whiteboard"), QStringLiteral("kiv/clearChat"),
        tr("Clear the whiteboard"), QKeySequence(), this, QString());
    actionEnd = new IconAction(
        tr("End session"), QStringLiteral("kiv/closetab"), tr("End session"), QKeySequence(), this, QString());
    actionFillColor = new IconAction(
        tr("Fill color"), QStringLiteral("kiv/select"), tr("Fill color"), QKeySequence(), this, QString(), true);
    actionFillColor->setIcon(squareIcon(Qt::lightGray));
    actionStrokeWidth = new IconAction(
        tr("Stroke width"), QStringLiteral("kiv/drawPaths"), tr("Stroke width"), QKeySequence(), this, QString());
    actionMode = new IconAction(
        tr("Edit mode"), QStringLiteral("kiv/select"), tr("Edit mode"), QKeySequence(), this, QString());
    actionStrokeColor = new QAction(squareIcon(Qt::black), tr("Stroke color"), this);

    connect(actionStrokeColor, &QAction::triggered, this, &WbDlg::setStrokeColor);
    connect(actionFillColor, &QAction::triggered, this, &WbDlg::setFillColor);
    connect(actionSave, &QAction::triggered, this, &WbDlg::save);
    connect(actionGeometry, &QAction::triggered, this, &WbDlg::setGeometry);
    connect(actionClear, &QAction::triggered, canvas_, &WbWidget::clear);
    connect(actionEnd, &QAction::triggered, this, &WbDlg::endSession);
    // A refused change leaves the board in use: only the notice appears, and nothing is disabled,
    // unlike in stopSharing.
    connect(session, &SxeSession::changeRefused, this, [this] {
        showNotice(tr("The board can take no more of this: the object has been changed as often, or is as "
                      "large, as a shared board holds. Draw it anew to go on."));
    });
    connect(session, &SxeSession::outOfStep, this, &WbDlg::stopSharing);

    widthGroup = new QActionGroup(this);
    modeGroup = new QActionGroup(this);
    connect(widthGroup, &QActionGroup::triggered, this, &WbDlg::setStrokeWidth);
    connect(modeGroup, &QActionGroup::triggered, this, &WbDlg::setMode);

    struct Width {
        const char *text;
        int side;
        int width;
    };
    // Each entry gives the icon's side in pixels and the stroke width that is applied. The icon
    // side is twice the width (2 for 1, 6 for 3, 12 for 6), so the squares show the proportions
    // while the thinnest stays visible.
    const Width widths[] = { { QT_TR_NOOP("Thin stroke"), 2, 1 }, { QT_TR_NOOP("Medium stroke"), 6, 3 },
        { QT_TR_NOOP("Thick stroke"), 12, 6 } };
    QAction *thin = nullptr;
    for (const Width &w : widths) {
        QPixmap square(w.side, w.side);
        square.fill(Qt::black);
        auto *action = new QAction(QIcon(square), tr(w.text), widthGroup);
        action->setCheckable(true);
        action->setData(w.width);
        if (!thin)
            thin = action;
    }
    // Triggering, rather than just checking, sends the group's signal, so the canvas gets width 1
    // at the same moment the menu shows it as chosen.
    thin->trigger();

    struct ModeEntry {
        const char *text;
        const char *statusTip;
        const char *icon;
        int mode;
    };
    const ModeEntry modes[] = {
        { QT_TR_NOOP("Select"), nullptr, "kiv/select", WbWidget::SelectMode },
        { QT_TR_NOOP("Translate"), nullptr, "kiv/translate", WbWidget::TranslateMode },
        { QT_TR_NOOP("Rotate"), nullptr, "kiv/rotate", WbWidget::RotateMode },
        { QT_TR_NOOP("Scale"), nullptr, "kiv/scale", WbWidget::ScaleMode },
        { QT_TR_NOOP("Erase"), nullptr, "kiv/erase", WbWidget::EraseMode },
        { nullptr, nullptr, nullptr, -1 },
        { QT_TR_NOOP("Scroll"), QT_TR_NOOP("Scroll view"), "kiv/scroll", WbWidget::ScrollMode },
        { nullptr, nullptr, nullptr, -1 },
        { QT_TR_NOOP("Draw paths"), nullptr, "kiv/drawPaths", WbWidget::PathMode },
        { QT_TR_NOOP("Add images"), nullptr, "kiv/addImage", WbWidget::ImageMode },
    };
    QAction *drawPaths = nullptr;
    for (const ModeEntry &m : modes) {
        // An entry without text stands for a separator. The loop moves on before setData, so its
        // mode of -1 is never stored in an action and cannot reach applyMode.
        if (!m.text) {
            auto *separator = new QAction(modeGroup);
            separator->setSeparator(true);
            continue;
        }
        const QString text = tr(m.text);
        auto *action = new IconAction(m.statusTip ? tr(m.statusTip) : text, QString::fromLatin1(m.icon), text,
            QKeySequence(), modeGroup, QString(), true);
        action->setData(m.mode);
        if (m.mode == WbWidget::PathMode)
            drawPaths = action;
    }
    // The board opens ready to draw: this trigger passes PathMode to the canvas through setMode.
    drawPaths->trigger();

    widthMenu = new QMenu(this);
    widthMenu->addActions(widthGroup->actions());
    // The same menu object serves this action, used in the context menu, and a toolbar button
    // further down, so the checked entry agrees in both places.
    actionStrokeWidth->setMenu(widthMenu);
    modeMenu = new QMenu(this);
    modeMenu->addActions(modeGroup->actions());
    actionMode->setMenu(modeMenu);

    toolbar = new QToolBar(tr("Whiteboard toolbar"), this);
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    toolbar->addAction(actionEnd);
    toolbar->addAction(actionClear);
    toolbar->addAction(actionSave);
    toolbar->addAction(actionGeometry);
    // The expanding empty widget takes up the spare width and pushes the colour, width and mode
    // controls to the far end of the toolbar.
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addAction(actionFillColor);
    toolbar->addAction(actionStrokeColor);
    auto addMenuButton = [this](const char *icon, QMenu *menu) {
        auto *button = new QToolButton(toolbar);
        button->setIcon(namedIcon(icon));
        button->setMenu(menu);
        // InstantPopup opens the menu on a plain click; the button has no action of its own to
        // run.
        button->setPopupMode(QToolButton::InstantPopup);
        toolbar->addWidget(button);
    };
    addMenuButton("kiv/drawPaths", widthMenu);
    addMenuButton("kiv/select", modeMenu);
    layout->addWidget(toolbar);

    contextMenu = new QMenu(this);
    connect(contextMenu, &QMenu::aboutToShow, this, &WbDlg::buildMenu);

    setWindowIcon(namedIcon("kiv/whiteboard"));
    const int opacity = KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.opacity"), 100).toInt();
    // The option is a percentage and is held to at least 10, so the window cannot become
    // invisible: 0 gives an opacity of 0.1, 85 gives 0.85.
    setWindowOpacity(qMax(10, opacity) / 100.0);
    // Room for the fresh 600 by 400 drawing until a size is remembered.
    resize(660, 520);
    setGeometryOptionPath(QStringLiteral("options.ui.chat.wb-size"));
}

WbDlg::~WbDlg()
{
    qDebug() << "destruct WbDlg";
}

QString WbDlg::sessionText() const
{
    return sessionLabel->text();
}

QString WbDlg::noticeText() const
{
    // isVisibleTo asks whether the notice would show if this window did, so the text is reported
    // even while the window itself is hidden. Before the first notice the result is empty.
    return notice->isVisibleTo(this) ? notice->text() : QString();
}

// A later text replaces the earlier one, and nothing here hides the line again once it is shown.
void WbDlg::showNotice(const QString &text)
{
    notice->setText(text);
    notice->show();
}

void WbDlg::stopSharing()
{
    const QString reason = tr("Changes from others were lost while this board was being received, so it no "
                              "longer matches theirs and takes no more changes. End the session and open a new "
                              "board.");
    showNotice(reason);
    // Saving and ending stay enabled, so the user can still keep a copy of what was received
    // before closing the board.
    canvas_->setEnabled(false);
    for (QAction *action : { static_cast<QAction *>(actionClear), static_cast<QAction *>(actionGeometry) }) {
        action->setEnabled(false);
        action->setToolTip(reason);
    }
}

// The chooser stands in for the file dialog in save(). An empty name from it cancels the save, and
// an empty function brings the dialog back.
void WbDlg::setSaveNameChooser(std::function<QString()> chooser)
{
    saveNameChooser = std::move(chooser);
}

void WbDlg::buildMenu()
{
    // Runs each time the menu is about to show, so the old entries must go first or they would
    // pile up.
    contextMenu->clear();
    contextMenu->addAction(actionMode);
    contextMenu->addAction(actionStrokeWidth);
    contextMenu->addAction(actionStrokeColor);
    contextMenu->addSeparator();
    contextMenu->addAction(actionSave);
    contextMenu->addAction(actionClear);
    contextMenu->addAction(actionEnd);
}

void WbDlg::setStrokeColor()
{
    chooseColor(QStringLiteral("strokeColorChoice"), [this](const QColor &color) {
        actionStrokeColor->setIcon(squareIcon(color));
        canvas_->applyStrokeColor(color);
    });
}

// Unchecking means no fill, applied at once as a transparent colour with no question. Checking
// asks for a colour, and the icon and canvas change only when one is accepted.
void WbDlg::setFillColor(bool checked)
{
    if (!checked) {
        canvas_->applyFillColor(Qt::transparent);
        return;
    }
    chooseColor(QStringLiteral("fillColorChoice"), [this](const QColor &color) {
        actionFillColor->setIcon(squareIcon(color));
        canvas_->applyFillColor(color);
    });
}

void WbDlg::chooseColor(const QString &name, std::function<void(const QColor &)> then)
{
    // Asked without waiting, as the sides are: the board can go while the choice is open,
    // and the choice goes with it.
    auto *dialog = new QColorDialog(Qt::white, this);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // colorSelected comes only when the dialog is accepted, so cancelling never calls the
    // continuation.
    connect(dialog, &QColorDialog::colorSelected, this, [then = std::move(then)](const QColor &color) {
        if (color.isValid())
            then(color);
    });
    dialog->open();
}

void WbDlg::setStrokeWidth(QAction *action)
{
    canvas_->applyStrokeWidth(action->data().toInt());
}

void WbDlg::setMode(QAction *action)
{
    canvas_->applyMode(action->data().toInt());
}

void WbDlg::askSide(const QString &title, const QString &label, int current, std::function<void(int)> then)
{
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("boardSideQuestion"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    // The range has to be set before the value: QInputDialog's default maximum is 99, which would
    // cut a current width of 600 down to 99.
    dialog->setIntRange(10, 100000);
    dialog->setIntStep(10);
    dialog->setIntValue(current);
    connect(dialog, &QInputDialog::intValueSelected, this, std::move(then));
    dialog->open();
}

// The height question is opened from the answer to the width question, and the size is applied
// once, with both sides known. Cancelling either one leaves the board as it was: accepting 800 and
// then cancelling the height changes nothing, while accepting 800 and a height of 400 gives 800 by
// 400.
void WbDlg::setGeometry()
{
    // Asked without waiting: the session, and this window with it, can end meanwhile.
    askSide(tr("Set new width:"), tr("Width:"), int(canvas_->sceneRect().width()), [this](int width) {
        askSide(tr("Set new height:"), tr("Height:"), int(canvas_->sceneRect().height()),
            [this, width](int height) { canvas_->applySize(QSize(width, height)); });
    });
}

void WbDlg::save()
{
    QString name = saveNameChooser ? saveNameChooser()
                                   : QFileDialog::getSaveFileName(this, tr("Save Whitebaord"), QDir::homePath(),
                                       tr("Scalable Vector Graphics (*.svg)"));
    // A cancelled dialog gives an empty name, and a name of nothing but spaces is treated the same
    // way: nothing is written and no error is shown.
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // The check ignores case and only looks at the end: "plan" becomes "plan.svg", "plan.SVG" is
    // kept, and "plan.png" becomes "plan.png.svg".
    if (!name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        name += QLatin1String(".svg");
    if (!saveTo(name)) {
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Save Whitebaord"),
            tr("The whiteboard could not be saved to %1.").arg(QDir::toNativeSeparators(name)), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("saveError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

// Returns false when the session is gone, the file cannot be opened or a write fails; save() turns
// that into the error box.
bool WbDlg::saveTo(const QString &name)
{
    if (!session)
        return false;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    session->document().save(stream, 2, QDomNode::EncodingFromDocument);
    // Text waits in the stream's buffer and then in the file's, so a full disk may not show until
    // each is flushed. The status is therefore read after the stream's flush, and the file's own
    // flush and error are checked last.
    stream.flush();
    if (stream.status() != QTextStream::Ok)
        return false;
    return file.flush() && file.error() == QFileDevice::NoError;
}

void WbDlg::endSession()
{
    if (ended)
        return;
    // One question at a time, however often the user asks to end.
    const QList<QMessageBox *> asked = findChildren<QMessageBox *>(QStringLiteral("endSessionQuestion"));
    for (QMessageBox *open : asked) {
        // A box that has been answered is hidden but stays a child until its deferred deletion
        // runs. Skipping hidden ones lets a new question open in that interval.
        if (open->isVisible()) {
            open->raise();
            return;
        }
    }
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"),
        tr("Are you sure you want to end the session?\nThe contents of the whiteboard will be lost."),
        QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("endSessionQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Answered later: the window keeps working while the question is open.
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        // The clicked button decides, not the result code. Dismissing the box with Escape does not
        // count as Yes, so the session goes on.
        if (box->standardButton(box->clickedButton()) == QMessageBox::Yes)
            finishSession();
    });
    box->open();
}

void WbDlg::finishSession()
{
    if (ended)
        return;
    // Set before anything else, so a repeated call returns early and closeEvent lets the window
    // close from here on.
    ended = true;
    // Deletion is deferred to the event loop, so the session outlives the handlers now running.
    if (session)
        session->deleteLater();
    hide();
    // By now the flag is set and the window hidden, so a receiver finds the dialog in its final
    // state.
    emit sessionEnded(this);
}

// Only the label changes; the board stays open and usable. If the session is already gone, the id
// is left blank.
void WbDlg::peerLeftSession(const XMPP::Jid &peer)
{
    sessionLabel->setText(tr("%1 left (session: %2).").arg(peer.full(), session ? session->sessionId() : QString()));
    sessionLabel->setCursorPosition(0);
}

void WbDlg::activated()
{
    doFlash(false);
}

void WbDlg::changeEvent(QEvent *event)
{
    AdvancedWidget<QWidget>::changeEvent(event);
    // ActivationChange arrives both when the window gains and when it loses activation;
    // isActiveWindow() picks out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        activated();
        event->ignore();
    }
}

void WbDlg::closeEvent(QCloseEvent *event)
{
    if (ended) {
        event->accept();
        return;
    }
    // Closing ends the session for everyone, so it is asked first.
    event->ignore();
    endSession();
}

void WbDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // Showing the menu emits aboutToShow, which has buildMenu fill it first.
    contextMenu->popup(event->globalPos());
    event->accept();
}

void WbDlg::keyPressEvent(QKeyEvent *event)
{
    const bool tabs = KivOptions::instance()->getOption(QStringLiteral("options.ui.tabs.use-tabs"), false).toBool();
    // Ctrl+W matches with further modifiers held too, so Ctrl+Shift+W also counts as a close key.
    const bool closeKey = event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_W && event->modifiers().testFlag(Qt::ControlModifier));
    // With tabs in use these keys are not handled here but ignored, which lets Qt pass them on to
    // the parent widget. Otherwise close() goes through closeEvent, so the user is still asked
    // before the session ends.
    if (closeKey && !tabs) {
        close();
        return;
    }
    event->ignore();
}
