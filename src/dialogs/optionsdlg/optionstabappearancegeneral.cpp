/*
 * Edits the program's colours and fonts through a form built from two static tables. Each colour
 * row has a check box, meaning the option is set, and a button that carries the colour in a
 * dynamic property and shows it as a swatch. widget() builds the form and fills colorWidgets,
 * which maps each box to its button and key; restoring, applying and the handlers work through
 * that map or through the font row index. Dialog picks change only the form and emit
 * dataChanged(); the options are written in applyOptions().
 */
#include "optionstabappearancegeneral.h"

#include "coloropt.h"
#include "fontlabel.h"
#include "kivoptions.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Colour keys are relative to this prefix: "contactlist.status.away" becomes
// "options.ui.look.colors.contactlist.status.away". Font rows hold full keys.
const QString colorPrefix = QStringLiteral("options.ui.look.colors.");
const char colorProperty[] = "kiv_color";

// Labels are marked for translation in the table and translated by tr() when the form is built.
// Row numbers are used directly in the tool tip lists and in statusMessagesRow, so a row inserted
// before those positions means renumbering them.
struct ColorRow {
    const char *name;
    const char *label;
    const char *key;
};

// The colour rows in form order; the object names are "ck_" and "pb_" followed by the name.
const ColorRow colorRows[] = {
    { "cProfileFore", QT_TRANSLATE_NOOP("OptAppearance", "Account heading foreground:"),
        "contactlist.profile.header-foreground" },
    { "cProfileBack", QT_TRANSLATE_NOOP("OptAppearance", "Account heading background:"),
        "contactlist.profile.header-background" },
    { "cGroupFore", QT_TRANSLATE_NOOP("OptAppearance", "Group heading foreground:"),
        "contactlist.grouping.header-foreground" },
    { "cGroupBack", QT_TRANSLATE_NOOP("OptAppearance", "Group heading background:"),
        "contactlist.grouping.header-background" },
    { "cAnimFront", QT_TRANSLATE_NOOP("OptAppearance", "Nick animation foreground:"),
        "contactlist.status-change-animation1" },
    { "cAnimBack", QT_TRANSLATE_NOOP("OptAppearance", "Nick animation background:"),
        "contactlist.status-change-animation2" },
    { "cMessageSent", QT_TRANSLATE_NOOP("OptAppearance", "Sent message foreground:"), "messages.sent" },
    { "cMessageReceived", QT_TRANSLATE_NOOP("OptAppearance", "Received message foreground:"), "messages.received" },
    { "cSysMsg", QT_TRANSLATE_NOOP("OptAppearance", "Informational messages in chats:"), "messages.informational" },
    { "cUserText", QT_TRANSLATE_NOOP("OptAppearance", "Additional message text:"), "messages.usertext" },
    { "cOnline", QT_TRANSLATE_NOOP("OptAppearance", "Online contacts:"), "contactlist.status.online" },
    { "cAway", QT_TRANSLATE_NOOP("OptAppearance", "Away contacts:"), "contactlist.status.away" },
    { "cDND", QT_TRANSLATE_NOOP("OptAppearance", "DND contacts:"), "contactlist.status.do-not-disturb" },
    { "cOffline", QT_TRANSLATE_NOOP("OptAppearance", "Offline contacts:"), "contactlist.status.offline" },
    { "cListBack", QT_TRANSLATE_NOOP("OptAppearance", "Contact list background:"), "contactlist.background" },
    { "cMucModerator", QT_TRANSLATE_NOOP("OptAppearance", "Group chat moderators:"), "muc.role-moderator" },
    { "cMucParticipant", QT_TRANSLATE_NOOP("OptAppearance", "Group chat participants:"), "muc.role-participant" },
    { "cMucVisitor", QT_TRANSLATE_NOOP("OptAppearance", "Group chat visitors:"), "muc.role-visitor" },
    { "cMucNoRole", QT_TRANSLATE_NOOP("OptAppearance", "Group chat contacts without role:"), "muc.role-norole" },
    { "cStatus", QT_TRANSLATE_NOOP("OptAppearance", "Status messages:"), "contactlist.status-messages" },
    { "highlight", QT_TRANSLATE_NOOP("OptAppearance", "Highlight:"), "messages.highlighting" },
    { "cLink", QT_TRANSLATE_NOOP("OptAppearance", "Link:"), "messages.link" },
    { "cLinkVisited", QT_TRANSLATE_NOOP("OptAppearance", "Visited Link:"), "messages.link-visited" },
    { "cToolTipText", QT_TRANSLATE_NOOP("OptAppearance", "Tooltip:"), "tooltip.text" },
    { "cToolTipBack", QT_TRANSLATE_NOOP("OptAppearance", "Tooltip background:"), "tooltip.background" },
};
constexpr int colorRowCount = int(sizeof(colorRows) / sizeof(colorRows[0]));
// Index of cStatus in colorRows, counting from 0: the contact status rows sit at 10 to 13, the MUC
// roles at 15 to 18, and this one follows.
constexpr int statusMessagesRow = 19;

struct FontRow {
    const char *name;
    const char *label;
    const char *key;
};

const FontRow fontRows[] = {
    { "fRoster", QT_TRANSLATE_NOOP("OptAppearance", "Roster:"), "options.ui.look.font.contactlist" },
    { "fMessage", QT_TRANSLATE_NOOP("OptAppearance", "Message:"), "options.ui.look.font.message" },
    { "fChat", QT_TRANSLATE_NOOP("OptAppearance", "Chat:"), "options.ui.look.font.chat" },
    { "fPopup", QT_TRANSLATE_NOOP("OptAppearance", "Popup:"), "options.ui.look.font.passive-popup" },
};
// Sizes the arrays and bounds the font loops. It must equal the number of rows in fontRows, and
// the two tip lists in widget() need that many entries too.
constexpr int fontRowCount = 4;

// An unset option and text that names no colour both give an invalid QColor, which
// restoreOptions() shows as a cleared check box. Text such as "#ff0000" gives red.
QColor colorFromOption(const QVariant &value)
{
    if (!value.isValid())
        return QColor();
    // Colours come back as QColor; an older file may hold them as text.
    if (value.canConvert<QColor>())
        return value.value<QColor>();
    return QColor(value.toString());
}

QPixmap makeColorSwatch(const QColor &color)
{
    // A new pixmap has undefined content, so the fill covers the whole 16 by 16 area before the
    // black outline is drawn.
    QPixmap pixmap(16, 16);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, pixmap.width(), pixmap.height(), QBrush(color));
    painter.setPen(QColor(0, 0, 0, 255));
    painter.drawRect(0, 0, pixmap.width(), pixmap.height());
    return pixmap;
}

// Property and icon change together here, so what the button shows is what applyOptions() will
// store if the box is ticked.
void setButtonColor(QAbstractButton *button, const QColor &color)
{
    button->setProperty(colorProperty, QVariant::fromValue(color));
    button->setIcon(makeColorSwatch(color));
}

} // namespace

// The form of the page, built in code with the object names the program and the tests
// look for.
class OptAppearanceUI : public QWidget {
    // The context must stay the same as in the QT_TRANSLATE_NOOP entries: tr() looks the table
    // texts up under OptAppearance, and under another name they would appear untranslated.
    Q_DECLARE_TR_FUNCTIONS(OptAppearance)

public:
    explicit OptAppearanceUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptAppearance"));
        resize(455, 626);
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(11, 11, 11, 11);

        auto *colors = new QGroupBox(tr("Colors"), this);
        colors->setObjectName(QStringLiteral("groupBox11"));
        auto *colorsLayout = new QVBoxLayout(colors);
        auto *scrollArea = new QScrollArea(colors);
        scrollArea->setObjectName(QStringLiteral("scrollArea"));
        scrollArea->setWidgetResizable(true);
        auto *contents = new QWidget;
        contents->setObjectName(QStringLiteral("scrollAreaWidgetContents_2"));
        auto *grid = new QGridLayout(contents);
        grid->setObjectName(QStringLiteral("gridLayout"));
        grid->setSpacing(6);
        // The row number serves as table index, grid row and array index alike, which lets
        // widget() match boxes, buttons and keys by number alone. Row 10 yields the objects
        // "ck_cOnline" and "pb_cOnline".
        for (int row = 0; row < colorRowCount; ++row) {
            const QString name = QString::fromLatin1(colorRows[row].name);
            auto *box = new QCheckBox(tr(colorRows[row].label), contents);
            box->setObjectName(QStringLiteral("ck_") + name);
            auto *button = new QToolButton(contents);
            button->setObjectName(QStringLiteral("pb_") + name);
            button->setMaximumSize(20, 20);
            grid->addWidget(box, row, 0);
            grid->addWidget(button, row, 1);
            colorBoxes[row] = box;
            colorButtons[row] = button;
        }
        grid->setColumnStretch(0, 1);
        scrollArea->setWidget(contents);
        colorsLayout->addWidget(scrollArea);
        layout->addWidget(colors, 1);

        // Row numbers refer to colorRows, so 14 is cListBack. Rows 10 to 13 and 19 are absent
        // because widget() gives them tips with the status name filled in.
        const struct {
            int row;
            const char *tip;
        } tips[] = {
            { 1,
                QT_TRANSLATE_NOOP(
                    "OptAppearance", "Specifies the background color for an account name in the main window.") },
            { 3,
                QT_TRANSLATE_NOOP(
                    "OptAppearance", "Specifies the background color for a group name in the main window.") },
            { 4, QT_TRANSLATE_NOOP("OptAppearance", "Specifies the foreground animation color for nicks.") },
            { 5, QT_TRANSLATE_NOOP("OptAppearance", "Specifies the background animation color for nicks.") },
            { 6,
                QT_TRANSLATE_NOOP(
                    "OptAppearance", "Specifies the color for sent messages in chat and history windows.") },
            { 7,
                QT_TRANSLATE_NOOP(
                    "OptAppearance", "Specifies the color for received messages in chat and history windows.") },
            { 8,
                QT_TRANSLATE_NOOP("OptAppearance",
                    "Specifies the color for informational messages in chat windows, like status changes and "
                    "offline messages.") },
            { 9,
                QT_TRANSLATE_NOOP("OptAppearance",
                    "Specifies the color for additional text of system messages. MUC topic for example.") },
            { 14, QT_TRANSLATE_NOOP("OptAppearance", "Specifies the background color for the main window.") },
        };
        for (const auto &tip : tips)
            colorBoxes[tip.row]->setToolTip(tr(tip.tip));

        auto *fonts = new QGroupBox(tr("Fonts"), this);
        fonts->setObjectName(QStringLiteral("groupBox12"));
        auto *fontGrid = new QGridLayout(fonts);
        fontGrid->setObjectName(QStringLiteral("gridLayout1"));
        fontGrid->setSpacing(6);
        fontGrid->setContentsMargins(8, 8, 8, 8);
        for (int row = 0; row < fontRowCount; ++row) {
            const QString name = QString::fromLatin1(fontRows[row].name);
            auto *label = new QLabel(tr(fontRows[row].label), fonts);
            label->setObjectName(QStringLiteral("tl_") + name);
            fontFields[row] = new FontLabel(fonts, QByteArray("le_" + QByteArray(fontRows[row].name)).constData());
            label->setBuddy(fontFields[row]);
            fontButtons[row] = new QPushButton(tr("Choose..."), fonts);
            fontButtons[row]->setObjectName(QStringLiteral("pb_") + name);
            fontGrid->addWidget(label, row, 0);
            fontGrid->addWidget(fontFields[row], row, 1, 1, 3);
            fontGrid->addWidget(fontButtons[row], row, 4);
        }
        layout->addWidget(fonts);
    }

    QCheckBox *colorBoxes[colorRowCount];
    QToolButton *colorButtons[colorRowCount];
    FontLabel *fontFields[fontRowCount];
    QPushButton *fontButtons[fontRowCount];
};

OptionsTabAppearanceGeneral::OptionsTabAppearanceGeneral(QObject *parent)
    : OptionsTab(parent, "appearance_general", QByteArray(), tr("Fonts && Colors"), tr("Fonts && Color Settings"))
{
    setStretchable(true);
}

OptionsTabAppearanceGeneral::~OptionsTabAppearanceGeneral()
{
    // fontButtons has no parent and would leak without this. colorButtons is a child of the page;
    // deleting it here also takes it out of the child list, so it is not deleted a second time.
    delete fontButtons;
    delete colorButtons;
}

QWidget *OptionsTabAppearanceGeneral::widget()
{
    if (w)
        return nullptr;
    w = new OptAppearanceUI(nullptr);

    fontButtons = new QButtonGroup;
    // Buttons join the group in row order because chooseFont() finds the font row from the
    // position in the group.
    for (int i = 0; i < fontRowCount; ++i) {
        fontFields[i] = w->fontFields[i];
        fontButtons->addButton(w->fontButtons[i]);
    }
    connect(fontButtons, &QButtonGroup::buttonClicked, this, &OptionsTabAppearanceGeneral::chooseFont);

    const QString fieldTips[] = {
        tr("Specifies the font style for the main window."),
        tr("Specifies the font style for message windows."),
        tr("Specifies the font style for chat windows."),
        tr("Specifies the font style for popup windows."),
    };
    const QString buttonTips[] = {
        tr("Selects a font for the roster window using the font selection dialog."),
        tr("Selects a font for message windows using the font selection dialog."),
        tr("Selects a font for chat windows using the font selection dialog."),
        QString(),
    };
    for (int i = 0; i < fontRowCount; ++i) {
        fontFields[i]->setToolTip(fieldTips[i]);
        if (!buttonTips[i].isEmpty())
            w->fontButtons[i]->setToolTip(buttonTips[i]);
    }

    const QString statusTip = tr("Specifies the text color for a contact name in the main window when that user is "
                                 "\"%1\".");
    const QHash<int, QString> statusTips {
        { 10, statusTip.arg(tr("online")) },
        { 11, statusTip.arg(tr("away")) },
        { 12, statusTip.arg(tr("do not disturb")) },
        { 13, statusTip.arg(tr("offline")) },
        { statusMessagesRow, statusTip.arg(tr("Status message")) },
    };
    colorButtons = new QButtonGroup(this);
    for (int row = 0; row < colorRowCount; ++row) {
        QCheckBox *box = w->colorBoxes[row];
        colorButtons->addButton(w->colorButtons[row]);
        // Only rows with an entry are touched: value() for a missing row returns an empty string,
        // which would wipe the tip the form gave row 6, for instance.
        if (statusTips.contains(row))
            box->setToolTip(statusTips.value(row));
        // The toolkit here reports a box's state as an int; the slot takes the state.
        connect(box, &QCheckBox::stateChanged, this,
            [this](int state) { colorCheckBoxClicked(static_cast<Qt::CheckState>(state)); });
        // The entry ties the box to its button and relative key; a box without one is ignored by
        // showBoxColor() and is neither restored nor applied.
        colorWidgets.insert(box, qMakePair(w->colorButtons[row], QString::fromLatin1(colorRows[row].key)));
    }
    connect(colorButtons, &QButtonGroup::buttonClicked, this, &OptionsTabAppearanceGeneral::chooseColor);

    // Read once, while the form is built. Hiding row 19 affects only the display: its entry stays
    // in colorWidgets, so it is still restored and applied.
    if (options()->getOption(QStringLiteral("options.ui.contactlist.status-messages.single-line")).toBool()) {
        w->colorBoxes[statusMessagesRow]->hide();
        w->colorButtons[statusMessagesRow]->hide();
    }
    return w;
}

void OptionsTabAppearanceGeneral::restoreOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    for (int i = 0; i < fontRowCount; ++i)
        fontFields[i]->showFont(options->getOption(QString::fromLatin1(fontRows[i].key)).toString());
    for (auto it = colorWidgets.constBegin(); it != colorWidgets.constEnd(); ++it) {
        const QString name = colorPrefix + it->second;
        // The box reflects the option itself and the button the colour ColorOpt reports, so a row
        // with no stored colour still gets a colour from there.
        const QColor inForce = ColorOpt::instance()->color(name, QColor());
        const QColor stored = colorFromOption(options->getOption(name, QVariant()));
        it.key()->setChecked(stored.isValid());
        // Comes after setChecked(), which can fire stateChanged and make showBoxColor() repaint
        // the icon; in this order the colour in force is what remains.
        setButtonColor(it->first, inForce);
    }
}

void OptionsTabAppearanceGeneral::applyOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    for (int i = 0; i < fontRowCount; ++i)
        options->setOption(QString::fromLatin1(fontRows[i].key), fontFields[i]->fontName());
    for (auto it = colorWidgets.constBegin(); it != colorWidgets.constEnd(); ++it) {
        // A cleared box stores an invalid QColor rather than removing the key; colorFromOption()
        // turns such a value into an invalid colour again, so the box comes back cleared. The
        // colour held by the button is ignored in that case.
        const QColor color = it.key()->isChecked() ? it->first->property(colorProperty).value<QColor>() : QColor();
        options->setOption(colorPrefix + it->second, QVariant::fromValue(color));
    }
}

void OptionsTabAppearanceGeneral::colorCheckBoxClicked(Qt::CheckState state)
{
    // sender() is the box because the lambda in widget() runs with this page as its context
    // object. Called outside a signal it is null, and nothing happens.
    if (auto *box = qobject_cast<QCheckBox *>(sender()))
        showBoxColor(box, state);
}

void OptionsTabAppearanceGeneral::showBoxColor(QCheckBox *box, Qt::CheckState state)
{
    const auto entry = colorWidgets.constFind(box);
    if (entry == colorWidgets.constEnd())
        return;
    QAbstractButton *button = entry->first;
    const QString name = colorPrefix + entry->second;
    // Any state but unticked loads the colour ColorOpt reports into both property and icon, so
    // applying straight after a tick stores that colour.
    if (state != Qt::Unchecked) {
        setButtonColor(button, ColorOpt::instance()->color(name, QColor()));
    } else {
        // The colour the rest of the program draws while none is set; the button keeps the
        // one it holds for when the box is ticked again.
        button->setIcon(makeColorSwatch(QGuiApplication::palette().color(ColorOpt::instance()->colorRole(name))));
    }
}

void OptionsTabAppearanceGeneral::chooseColor(QAbstractButton *button)
{
    auto *dialog = new QColorDialog(button->property(colorProperty).value<QColor>(), parentDialog());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString());
    dialog->setOptions({});
    // open() does not block, so the button may be gone by the time a colour is chosen; the
    // QPointer is null then. Passing this page as context also drops the connection if the page
    // goes first.
    QPointer<QAbstractButton> target(button);
    connect(dialog, &QColorDialog::colorSelected, this, [this, target](const QColor &color) {
        if (target)
            takeColor(target, color);
    });
    dialog->open();
}

void OptionsTabAppearanceGeneral::takeColor(QAbstractButton *button, const QColor &color)
{
    if (!color.isValid())
        return;
    // Picking a colour means wanting it: an unticked box is ticked, or the pick would be
    // dropped on apply.
    for (auto it = colorWidgets.constBegin(); it != colorWidgets.constEnd(); ++it) {
        if (it->first == button && !it.key()->isChecked())
            it.key()->setChecked(true);
    }
    // Must follow the ticking: setChecked(true) runs showBoxColor(), which puts ColorOpt's colour
    // on the button and would overwrite the pick.
    setButtonColor(button, color);
    // A pick on a box that is already ticked toggles no check box, so the change is announced
    // here.
    emit dataChanged();
}

void OptionsTabAppearanceGeneral::chooseFont(QAbstractButton *button)
{
    // The position in the group equals the font row, 0 to 3. indexOf() gives -1 for a button
    // outside the group, which the range check rejects.
    const int index = fontButtons->buttons().indexOf(button);
    if (index < 0 || index >= fontRowCount)
        return;
    // If the field's text cannot be parsed, this stays the default font and the dialog starts from
    // there.
    QFont font;
    font.fromString(fontFields[index]->fontName());
    auto *dialog = new QFontDialog(font, parentDialog());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString());
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    // Only an accepted dialog changes the field: a cancelled one leaves the stored text as
    // it was, even one this toolkit cannot read.
    connect(dialog, &QFontDialog::fontSelected, this, [this, index](const QFont &chosen) { takeFont(index, chosen); });
    dialog->open();
}

void OptionsTabAppearanceGeneral::takeFont(int index, const QFont &font)
{
    // Does nothing without a form, since fontFields is filled only in widget().
    if (!w)
        return;
    fontFields[index]->showFont(font.toString());
    emit dataChanged();
}
