/*
 * Collects the data for a new key pair and turns it into the parameter text GnuPG reads for
 * unattended key generation. Edits in the text fields and the length box run one check, which
 * shows a problem and blocks OK; a new key type refills the lengths and so triggers the same
 * check. The expiration field is a line edit with inner buttons and a calendar popup, and its text
 * is the only store of the date. The getters read the widgets directly, and the parameter text is
 * built from the getters, so no second copy of the input has to be kept in step.
 */
#include "addkeydlg.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QRegularExpressionValidator>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace SigilboxNamespace {

LineEditWidget::LineEditWidget(QWidget *parent)
    : QLineEdit(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(1, 3, 2, 3);
    // An empty filler takes the spare width, so widgets added later sit at the right end.
    layout->addWidget(new QWidget(this));
    setContentsMargins(0, 0, 0, 0);
}

void LineEditWidget::addWidget(QWidget *w)
{
    widgets.append(w);
    layout()->addWidget(w);
}

void LineEditWidget::setPopup(QWidget *content)
{
    // The old popup takes its content with it. A pointer to that content must not be used after
    // this.
    delete popup_;
    popup_ = new QFrame(this);
    popup_->setWindowFlags(Qt::Popup);
    popup_->setFrameStyle(QFrame::StyledPanel);
    popup_->setAttribute(Qt::WA_WindowPropagation);
    popup_->setAttribute(Qt::WA_X11NetWmWindowTypeCombo);
    auto *layout = new QVBoxLayout(popup_);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the popup the parent of the content, whatever parent it had before; from
    // here on the popup owns it.
    layout->addWidget(content);
}

void LineEditWidget::setRxValidator(const QString &pattern)
{
    rxValidator_ = pattern;
    if (!pattern.isEmpty())
        setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

// optimalLength_ counts digits, and 0 keeps the normal width. With a length of 20, digits 8 pixels
// wide and a right margin of 40, the hint is 20 * 8 + 40 = 200 pixels wide.
QSize LineEditWidget::sizeHint() const
{
    QSize hint = QLineEdit::sizeHint();
    if (optimalLength_ != 0)
        hint.setWidth(optimalLength_ * fontMetrics().horizontalAdvance(QLatin1Char('0')));
    hint.rwidth() += textMargins().right();
    return hint;
}

// The margin keeps the text from running under the inner widgets. It is measured here and not in
// addWidget because innerButton creates its buttons with size 0 and the layout gives them their
// width later. Two buttons of 20 pixels make a margin of 40.
void LineEditWidget::showEvent(QShowEvent *event)
{
    int right = 0;
    for (QWidget *w : std::as_const(widgets))
        right += w->width();
    setTextMargins(0, 0, right, 0);
    QLineEdit::showEvent(event);
}

void LineEditWidget::showPopup()
{
    if (!popup_)
        return;
    // The size has to be settled first, since the position below depends on the popup's width and
    // height.
    popup_->adjustSize();
    // Right edges line up and the popup hangs under the field. The limits then pull it back: on a
    // screen 1920 wide, a popup of 300 starts at x = 1620 at the latest.
    QPoint pos = mapToGlobal(QPoint(width() - popup_->width(), height()));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        pos.setX(qMin(pos.x(), size.width() - popup_->width()));
        pos.setY(qMin(pos.y(), size.height() - popup_->height()));
    }
    popup_->move(pos);
    popup_->show();
}

void LineEditWidget::hidePopup()
{
    if (popup_ && popup_->isVisible())
        popup_->hide();
}

namespace {

QToolButton *innerButton(QWidget *parent, const char *name, QStyle::StandardPixmap icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setContentsMargins(0, 0, 0, 0);
    // A click must leave the keyboard focus in the line edit, which handles the keys.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setAutoFillBackground(true);
    // Without its own cursor the button would show the text cursor of the line edit around it.
    button->setCursor(Qt::ArrowCursor);
    button->resize(0, 0);
    return button;
}

} // namespace

DateWidget::DateWidget(QWidget *parent)
    : LineEditWidget(parent)
{
    // The user cannot type here, so the text stays in a form that date() can read back.
    setReadOnly(true);
    clearButton = innerButton(this, "brClear", QStyle::SP_LineEditClearButton);
    addWidget(clearButton);
    calendarButton = innerButton(this, "tbCalendar", QStyle::SP_ArrowDown);
    addWidget(calendarButton);
    calendar_ = new QCalendarWidget(this);
    setPopup(calendar_);
    connect(calendar_, &QCalendarWidget::clicked, this, &DateWidget::closeCalendar);
    // Slots run in the order of their connection: the popup opens, show() returns at once, and
    // calendarSetDate then moves the selection in the open calendar.
    connect(calendarButton, &QToolButton::clicked, this, &DateWidget::showPopup);
    connect(calendarButton, &QToolButton::clicked, this, &DateWidget::calendarSetDate);
    connect(clearButton, &QToolButton::clicked, this, &DateWidget::disableExpiration);
}

// Parses the text with the same locale format that setDate writes. Text that is no such date, like
// the word for "never" or an empty field, gives an invalid QDate, which parameterText takes as no
// expiration.
QDate DateWidget::date() const
{
    return QLocale().toDate(text(), QLocale::LongFormat);
}

void DateWidget::setDate(const QDate &date)
{
    setText(date.isValid() ? QLocale().toString(date, QLocale::LongFormat) : QString());
}

void DateWidget::closeCalendar(const QDate &date)
{
    setDate(date);
    hidePopup();
}

void DateWidget::calendarSetDate()
{
    const QDate shown = date();
    // With no date shown, the calendar keeps its last selection.
    if (shown.isValid())
        calendar_->setSelectedDate(shown);
}

void DateWidget::disableExpiration()
{
    setText(tr("never"));
}

// Space opens the calendar, Backspace and Delete remove the expiration. Other keys go on to the
// line edit, so Tab and Return keep their usual effect in the dialog.
void DateWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        showPopup();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        disableExpiration();
        return;
    default:
        LineEditWidget::keyPressEvent(event);
    }
}

AddKeyDlg::AddKeyDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AddKeyDlg"));
    setWindowTitle(tr("Generate a new key pair"));
    resize(390, 363);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto label = [this, grid](const char *name, const QString &text, int row) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        grid->addWidget(l, row, 0);
    };
    auto field = [this, grid](QWidget *w, const char *name, int row) {
        w->setObjectName(QLatin1String(name));
        grid->addWidget(w, row, 1);
    };
    label("label_3", tr("Full name: "), 0);
    field(lineName = new QLineEdit(this), "lineName", 0);
    label("label_4", tr("Email address: "), 1);
    field(lineEmail = new QLineEdit(this), "lineEmail", 1);
    label("label_5", tr("Comment: "), 2);
    field(lineComment = new QLineEdit(this), "lineComment", 2);
    label("label", tr("Key type: "), 3);
    field(cmbType = new QComboBox(this), "cmbType", 3);
    // The order is fixed by parameterText, which uses the index of the chosen item to look up the
    // key types. A new or moved entry needs the same change in both tables there.
    cmbType->addItems(
        { tr("RSA and RSA (default)"), tr("DSA and Elgamal"), tr("DSA (sign only)"), tr("RSA (sign only)") });
    label("label_2", tr("Length: "), 4);
    field(cmbLength = new QComboBox(this), "cmbLength", 4);
    // Other lengths than the listed ones can be typed in.
    cmbLength->setEditable(true);
    label("lblExpiration", tr("Expiration date: "), 6);
    field(dateExpiration = new DateWidget(this), "dateExpiration", 6);
    label("label_7", tr("Passphrase: "), 7);
    field(linePass = new QLineEdit(this), "linePass", 7);
    linePass->setEchoMode(QLineEdit::Password);
    label("label_8", tr("Repeat: "), 8);
    field(linePass2 = new QLineEdit(this), "linePass2", 8);
    linePass2->setEchoMode(QLineEdit::Password);
    problem = new QLabel(this);
    problem->setObjectName(QStringLiteral("problem"));
    problem->setWordWrap(true);
    grid->addWidget(problem, 9, 0, 1, 2);
    // The spacer takes the extra height when the dialog grows, so the rows above stay together.
    grid->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 10, 0);
    btnBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnBox->setObjectName(QStringLiteral("btnBox"));
    btnBox->setCenterButtons(false);
    grid->addWidget(btnBox, 11, 0, 1, 2);
    setTabOrder(lineName, lineEmail);
    setTabOrder(lineEmail, lineComment);
    setTabOrder(lineComment, cmbType);
    setTabOrder(cmbType, cmbLength);
    setTabOrder(cmbLength, dateExpiration);
    setTabOrder(dateExpiration, linePass);
    setTabOrder(linePass, linePass2);
    setTabOrder(linePass2, btnBox);
    connect(btnBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(btnBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(linePass, &QLineEdit::textEdited, this, &AddKeyDlg::checkPass);
    connect(linePass2, &QLineEdit::textEdited, this, &AddKeyDlg::checkPass);
    for (QLineEdit *e : { lineName, lineEmail, lineComment })
        connect(e, &QLineEdit::textEdited, this, &AddKeyDlg::checkPass);
    // Unlike textEdited, this signal also comes when the program changes the text, so each refill
    // by fillLenght runs checkPass too.
    connect(cmbLength, &QComboBox::editTextChanged, this, &AddKeyDlg::checkPass);
    connect(cmbType, &QComboBox::currentTextChanged, this, &AddKeyDlg::fillLenght);
    adjustSize();
    dateExpiration->setDate(QDate::currentDate().addYears(1));
    // The items were added before the type box was connected, so the first filling is done by
    // hand. It leads to checkPass, which uses the problem label and the button box; both must
    // exist by now.
    fillLenght(cmbType->currentText());
    lineName->setFocus();
}

void AddKeyDlg::checkPass()
{
    // GnuPG reads one parameter a line and trims the values: a line break would add
    // parameters, blanks around the passphrase would silently vanish.
    QString reason;
    // Two empty passphrases pass both tests, and parameterText then writes no passphrase line.
    if (linePass->text() != linePass2->text())
        reason = tr("The passphrases differ.");
    else if (linePass->text() != linePass->text().trimmed())
        reason = tr("A passphrase cannot begin or end with a blank.");
    // A later finding replaces an earlier one, so the line break message wins. The repeated
    // passphrase needs no test of its own: if only that one held a line break, the two would
    // differ.
    for (const QString &text :
        { lineName->text(), lineEmail->text(), lineComment->text(), linePass->text(), cmbLength->currentText() }) {
        if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
            reason = tr("Line breaks are not allowed.");
    }
    problem->setText(reason);
    btnBox->button(QDialogButtonBox::Ok)->setEnabled(reason.isEmpty());
}

void AddKeyDlg::fillLenght(const QString &type)
{
    // Keys of 1024 bits are too weak to be offered.
    QStringList lengths { QStringLiteral("2048"), QStringLiteral("3072") };
    // Both DSA types stop at 3072 bits, the RSA types also get 4096. The test reads the translated
    // item text, so a translation has to keep the letters "DSA".
    if (!type.contains(QLatin1String("DSA")))
        lengths.append(QStringLiteral("4096"));
    // This also drops a length typed by the user; after a change of type the choice is back at
    // 2048.
    cmbLength->clear();
    cmbLength->addItems(lengths);
    cmbLength->setCurrentIndex(0);
}

int AddKeyDlg::type() const
{
    return cmbType->currentIndex();
}

// Text that is not a whole number gives 0.
int AddKeyDlg::length() const
{
    return cmbLength->currentText().toInt();
}

QString AddKeyDlg::name() const
{
    return lineName->text().trimmed();
}

QString AddKeyDlg::email() const
{
    return lineEmail->text().trimmed();
}

QString AddKeyDlg::comment() const
{
    return lineComment->text().trimmed();
}

QDate AddKeyDlg::expiration() const
{
    return dateExpiration->date();
}

// Returned as typed, without the trimming the other fields get; checkPass refuses blanks at either
// end instead.
QString AddKeyDlg::passphrase() const
{
    return linePass->text();
}

QString AddKeyDlg::parameterText() const
{
    // Both tables run parallel to the items of the type box. Index 1 with length 3072 gives a DSA
    // key and an ELG-E subkey, both of 3072 bits.
    static const char *const keyTypes[] = { "RSA", "DSA", "DSA", "RSA" };
    static const char *const subkeyTypes[] = { "RSA", "ELG-E", "", "" };
    // A combo box without a selection reports -1, which becomes 0 here and keeps the lookup inside
    // the tables.
    const int index = qBound(0, type(), 3);
    const QString keyType = QLatin1String(keyTypes[index]);
    const QString subkeyType = QLatin1String(subkeyTypes[index]);
    const QString len = QString::number(length());
    const QDate expires = expiration();
    // Every value is put in by its own arg() call on its own line, so a "%1" inside a name or
    // passphrase stays as it is.
    QString text = QStringLiteral("Key-Type: %1\n").arg(keyType) + QStringLiteral("Key-Length: %1\n").arg(len);
    if (!subkeyType.isEmpty())
        text += QStringLiteral("Subkey-Type: %1\n").arg(subkeyType) + QStringLiteral("Subkey-Length: %1\n").arg(len);
    if (!name().isEmpty())
        text += QStringLiteral("Name-Real: %1\n").arg(name());
    if (!comment().isEmpty())
        text += QStringLiteral("Name-Comment: %1\n").arg(comment());
    if (!email().isEmpty())
        text += QStringLiteral("Name-Email: %1\n").arg(email());
    // GnuPG takes 0 as a key that does not expire.
    text += QStringLiteral("Expire-Date: %1\n")
                .arg(expires.isValid() ? expires.toString(Qt::ISODate) : QStringLiteral("0"));
    if (!passphrase().isEmpty())
        text += QStringLiteral("Passphrase: %1\n").arg(passphrase());
    // This starts the generation with the parameters above it, so it has to come last.
    text += QStringLiteral("%commit\n");
    return text;
}

} // namespace SigilboxNamespace
