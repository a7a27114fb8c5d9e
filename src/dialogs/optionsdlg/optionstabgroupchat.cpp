/*
 * Builds the groupchat page of the preferences window, with two editable lists for highlight words
 * and nick colours beside a set of plain boxes. widget() creates the form, connects its signals
 * and fills the table of plain options; restoreOptions() and applyOptions() handle the lists and
 * the colouring type by hand. Adding or removing an entry changes the list widget and emits
 * dataChanged(), and the options tree gets the result when applyOptions() runs. The colour field
 * feeds a preview swatch and can be filled by typing, by the colour dialog or by picking a list
 * entry.
 */
#include "optionstabgroupchat.h"

#include "kivoptions.h"
#include "optionseditorhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using OptionsEditorHelpers::namedCheckBox;

namespace {

const QString wordsKey = QStringLiteral("options.ui.muc.highlight-words");
// This key and the next together hold the one choice in the combo box. None is stored as false and
// false, Automatic as true and true, Manual palette as true and false.
const QString nickColoringKey = QStringLiteral("options.ui.muc.use-nick-coloring");
const QString hashColoringKey = QStringLiteral("options.ui.muc.use-hash-nick-coloring");
const QString nickColorsKey = QStringLiteral("options.ui.look.colors.muc.nick-colors");

// The values are the row numbers of cb_coloringType, so they have to follow the order in which the
// form adds its entries.
enum ColoringType { NoColoring = 0, AutomaticColoring = 1, ManualColoring = 2 };

// Collects the texts from top to bottom, which makes the order on screen the order that is stored.
// For colours the text is the colour code; the swatch beside it is not saved.
QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

} // namespace

// The form of the page, built in code with the object names the tests look for.
class GeneralGroupchatUI : public QWidget {
    // The tr() made here uses the context GeneralGroupchat, not the class name, and finds
    // translations under that context alone.
    Q_DECLARE_TR_FUNCTIONS(GeneralGroupchat)

public:
    explicit GeneralGroupchatUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("GeneralGroupchat"));
        auto *layout = new QVBoxLayout(this);
        layout->setObjectName(QStringLiteral("vboxLayout"));
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);

        auto *grid = new QGridLayout;
        grid->setObjectName(QStringLiteral("gridLayout"));
        grid->setSpacing(6);
        auto *typeRow = new QHBoxLayout;
        typeRow->setSpacing(6);
        label = new QLabel(tr("Nick Coloring Type"), this);
        label->setObjectName(QStringLiteral("label"));
        cb_coloringType = new QComboBox(this);
        cb_coloringType->setObjectName(QStringLiteral("cb_coloringType"));
        cb_coloringType->addItems({ tr("None"), tr("Automatic"), tr("Manual palette") });
        cb_coloringType->setToolTip(tr("Select nick coloring type for conference log"));
        label->setBuddy(cb_coloringType);
        typeRow->addWidget(label);
        typeRow->addWidget(cb_coloringType);
        typeRow->addStretch();
        // The type row spans both columns; the two group boxes below take one column apiece.
        grid->addLayout(typeRow, 0, 0, 1, 2);

        alertGroupBox = new QGroupBox(tr("Word highlighting"), this);
        alertGroupBox->setObjectName(QStringLiteral("alertGroupBox"));
        // A checkable group box starts out checked. If restoring leaves it so, toggled() does not
        // fire, and the controls inside simply stay enabled as they were built.
        alertGroupBox->setCheckable(true);
        alertGroupBox->setToolTip(tr("Highlight lines and alert the user if this text is included in chat"));
        auto *alertLayout = new QVBoxLayout(alertGroupBox);
        alertLayout->setSpacing(6);
        lw_highlightWords = new QListWidget(alertGroupBox);
        lw_highlightWords->setObjectName(QStringLiteral("lw_highlightWords"));
        lw_highlightWords->setToolTip(tr("This is the list of words which when said in group chat will cause the "
                                         "user to be notified."));
        le_newHighlightWord = new QLineEdit(alertGroupBox);
        le_newHighlightWord->setObjectName(QStringLiteral("le_newHighlightWord"));
        le_newHighlightWord->setToolTip(
            tr("Type a new word here and press \"Add Word\" for it to be added to the highlight list"));
        pb_addHighlightWord = button(
            alertGroupBox, QStringLiteral("pb_addHighlightWord"), tr("Add"), tr("Adds the new word to the list"));
        pb_removeHighlightWord = button(alertGroupBox, QStringLiteral("pb_removeHighlightWord"), tr("Remove"),
            tr("Removes the selected word from the highlight list"));
        alertLayout->addWidget(lw_highlightWords);
        alertLayout->addWidget(le_newHighlightWord);
        alertLayout->addLayout(buttonRow(pb_addHighlightWord, pb_removeHighlightWord));
        grid->addWidget(alertGroupBox, 1, 0);

        ncGroupBox = new QGroupBox(tr("Nick coloring"), this);
        ncGroupBox->setObjectName(QStringLiteral("ncGroupBox"));
        auto *colorLayout = new QVBoxLayout(ncGroupBox);
        colorLayout->setSpacing(6);
        lw_nickColors = new QListWidget(ncGroupBox);
        lw_nickColors->setObjectName(QStringLiteral("lw_nickColors"));
        lw_nickColors->setToolTip(tr("This is the list of colours with which nicks will be drawn in group chat."));
        auto *entryRow = new QHBoxLayout;
        entryRow->setSpacing(6);
        le_newNickColor = new QLineEdit(ncGroupBox);
        le_newNickColor->setObjectName(QStringLiteral("le_newNickColor"));
        le_newNickColor->setToolTip(tr("Type a colourcode here, or press the palette to the right"));
        pb_nickColor = new QPushButton(ncGroupBox);
        pb_nickColor->setObjectName(QStringLiteral("pb_nickColor"));
        entryRow->addWidget(le_newNickColor);
        entryRow->addWidget(pb_nickColor);
        pb_addNickColor
            = button(ncGroupBox, QStringLiteral("pb_addNickColor"), tr("Add"), tr("Adds the new color to the list"));
        pb_removeNickColor = button(ncGroupBox, QStringLiteral("pb_removeNickColor"), tr("Remove"),
            tr("Removes the selected color from the list"));
        colorLayout->addWidget(lw_nickColors);
        colorLayout->addLayout(entryRow);
        colorLayout->addLayout(buttonRow(pb_addNickColor, pb_removeNickColor));
        grid->addWidget(ncGroupBox, 1, 1);
        layout->addLayout(grid);

        auto *notices = new QGridLayout;
        notices->setObjectName(QStringLiteral("gridLayout_2"));
        notices->setSpacing(6);
        ck_showStatusChanges = namedCheckBox(QStringLiteral("ck_showStatusChanges"), tr("Show status changes"), this);
        ck_showJoins = namedCheckBox(QStringLiteral("ck_showJoins"), tr("Show joins"), this);
        ck_showTechnicalKicks
            = namedCheckBox(QStringLiteral("ck_showTechnicalKicks"), tr("Show technical kicks"), this);
        ck_showTechnicalKicks->setToolTip(tr("Show kick messages caused by some technical problems like client's "
                                             "connection loss for example."));
        ck_showStatusPriority
            = namedCheckBox(QStringLiteral("ck_showStatusPriority"), tr("Show status with priority"), this);
        ck_showInitialJoins = namedCheckBox(QStringLiteral("ck_showInitialJoins"), tr("Show initial joins"), this);
        notices->addWidget(ck_showStatusChanges, 0, 0);
        notices->addWidget(ck_showJoins, 0, 1);
        notices->addWidget(ck_showTechnicalKicks, 0, 2);
        notices->addWidget(ck_showStatusPriority, 1, 0);
        notices->addWidget(ck_showInitialJoins, 1, 1);
        layout->addLayout(notices);
    }

    QLabel *label;
    QComboBox *cb_coloringType;
    QGroupBox *alertGroupBox;
    QListWidget *lw_highlightWords;
    QLineEdit *le_newHighlightWord;
    QPushButton *pb_addHighlightWord;
    QPushButton *pb_removeHighlightWord;
    QGroupBox *ncGroupBox;
    QListWidget *lw_nickColors;
    QLineEdit *le_newNickColor;
    QPushButton *pb_nickColor;
    QPushButton *pb_addNickColor;
    QPushButton *pb_removeNickColor;
    QCheckBox *ck_showStatusChanges;
    QCheckBox *ck_showJoins;
    QCheckBox *ck_showTechnicalKicks;
    QCheckBox *ck_showStatusPriority;
    QCheckBox *ck_showInitialJoins;

private:
    static QPushButton *button(QWidget *parent, const QString &name, const QString &text, const QString &tip)
    {
        auto *push = new QPushButton(text, parent);
        push->setObjectName(name);
        push->setToolTip(tip);
        return push;
    }

    // Centres the two buttons with a stretch on either side. The caller has to add the returned
    // layout to another one, which then owns it.
    static QHBoxLayout *buttonRow(QPushButton *add, QPushButton *remove)
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addStretch();
        row->addWidget(add);
        row->addWidget(remove);
        row->addStretch();
        return row;
    }
};

OptionsTabGroupchat::OptionsTabGroupchat(QObject *parent)
    : OptionsTab(parent, "groupchat", QByteArray(), tr("Groupchat"), tr("Configure the groupchat"),
        QStringLiteral("kiv/groupChat"))
{
    setStretchable(true);
}

OptionsTabGroupchat::~OptionsTabGroupchat() = default;

// Draws a 16 by 16 icon filled with the colour that the text names, in a form QColor understands
// such as "#ff0000".
QPixmap OptionsTabGroupchat::colorSwatch(const QString &color)
{
    QPixmap swatch(16, 16);
    swatch.fill(QColor(color));
    QPainter painter(&swatch);
    painter.setPen(QPen(Qt::black));
    // A one-pixel outline reaches one pixel beyond the given size, so 15 by 15 touches pixels 0 to
    // 15. With the full 16 the right and bottom edges would fall outside the pixmap.
    painter.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    return swatch;
}

// Creates the form without a parent and returns null if one already exists. The signals are
// connected before the values are restored, so restoring already brings the swatch and the palette
// controls up to date.
QWidget *OptionsTabGroupchat::widget()
{
    if (w)
        return nullptr;
    w = new GeneralGroupchatUI(nullptr);
    // Typing a word or a colour is not yet a change: only adding it to its list is.
    w->le_newHighlightWord->setProperty("isOption", false);
    w->le_newNickColor->setProperty("isOption", false);
    connect(w->le_newNickColor, &QLineEdit::textChanged, this, &OptionsTabGroupchat::displayGCNickColor);
    connect(w->pb_nickColor, &QPushButton::clicked, this, &OptionsTabGroupchat::chooseGCNickColor);
    // Picking a colour in the list copies its code into the field, from where it can be edited and
    // added as a new entry.
    connect(w->lw_nickColors, &QListWidget::currentItemChanged, this, &OptionsTabGroupchat::selectedGCNickColor);
    connect(w->pb_addHighlightWord, &QPushButton::clicked, this, &OptionsTabGroupchat::addGCHighlight);
    connect(w->pb_removeHighlightWord, &QPushButton::clicked, this, &OptionsTabGroupchat::removeGCHighlight);
    connect(w->pb_addNickColor, &QPushButton::clicked, this, &OptionsTabGroupchat::addGCNickColor);
    connect(w->pb_removeNickColor, &QPushButton::clicked, this, &OptionsTabGroupchat::removeGCNickColor);
    connect(w->alertGroupBox, &QGroupBox::toggled, this, &OptionsTabGroupchat::updateWidgetsState);
    // Ignores -1, which restoreOptions() sets for a moment to force a change. The other rows go on
    // to updateWidgetsState().
    connect(w->cb_coloringType, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            updateWidgetsState();
    });
    table.clear();
    // The colouring type and the two lists are missing here because none of them is a single
    // control with a single value.
    table.add({ { w->alertGroupBox, QStringLiteral("options.ui.muc.use-highlighting") },
        { w->ck_showJoins, QStringLiteral("options.muc.show-joins") },
        { w->ck_showInitialJoins, QStringLiteral("options.ui.muc.show-initial-joins") },
        { w->ck_showStatusChanges, QStringLiteral("options.muc.show-status-changes") },
        { w->ck_showTechnicalKicks, QStringLiteral("options.ui.muc.show-technical-kicks") },
        { w->ck_showStatusPriority, QStringLiteral("options.ui.muc.status-with-priority") } });
    return w;
}

void OptionsTabGroupchat::restoreOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    // No entry first, so that the index set below always updates the palette controls.
    w->cb_coloringType->setCurrentIndex(-1);
    table.restore(options);
    const bool hash = options->getOption(hashColoringKey).toBool();
    const bool coloring = options->getOption(nickColoringKey).toBool();
    // The coloring flag wins: with coloring false and hash true the box shows None, and applying
    // then stores false for both. Example for the -1 above: a new combo box already stands on row
    // 0, so setting None directly would emit nothing and leave the palette controls enabled.
    w->cb_coloringType->setCurrentIndex(!coloring ? NoColoring : hash ? AutomaticColoring : ManualColoring);
    // Both lists are emptied first, since restoring can happen more than once and would otherwise
    // append the entries again.
    w->lw_highlightWords->clear();
    w->lw_highlightWords->addItems(options->getOption(wordsKey).toStringList());
    w->lw_nickColors->clear();
    for (const QString &color : options->getOption(nickColorsKey).toStringList())
        addNickColor(color);
    w->le_newHighlightWord->clear();
    // Going from another text to this one fires textChanged(), which paints the swatch. If the
    // text is the same already, nothing fires and the swatch is right as it stands.
    w->le_newNickColor->setText(QStringLiteral("#FFFFFF"));
}

void OptionsTabGroupchat::applyOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    const int type = w->cb_coloringType->currentIndex();
    table.apply(options);
    // Row 1, Automatic, stores true here and true below; row 2, Manual palette, stores true and
    // then false.
    options->setOption(nickColoringKey, type != NoColoring);
    options->setOption(hashColoringKey, type == AutomaticColoring);
    // Stored whatever the state of the group box, so switching highlighting off does not lose the
    // words.
    options->setOption(wordsKey, itemTexts(w->lw_highlightWords));
    options->setOption(nickColorsKey, itemTexts(w->lw_nickColors));
}

// Shared by restoring and by the Add button, so an entry looks the same either way. The text is
// taken as it is, and the list owns the item once it has been added.
void OptionsTabGroupchat::addNickColor(const QString &color)
{
    if (!w)
        return;
    auto *item = new QListWidgetItem(QIcon(colorSwatch(color)), color);
    w->lw_nickColors->addItem(item);
}

void OptionsTabGroupchat::addGCHighlight()
{
    if (w)
        addTypedEntry(w->le_newHighlightWord, [this](const QString &word) { w->lw_highlightWords->addItem(word); });
}

void OptionsTabGroupchat::removeGCHighlight()
{
    if (w)
        removeCurrentEntry(w->lw_highlightWords);
}

void OptionsTabGroupchat::addGCNickColor()
{
    if (w)
        addTypedEntry(w->le_newNickColor, [this](const QString &color) { addNickColor(color); });
}

void OptionsTabGroupchat::removeGCNickColor()
{
    if (w)
        removeCurrentEntry(w->lw_nickColors);
}

// Common part of both Add buttons: the callback decides where the text goes. An empty field does
// nothing and emits nothing, and a text already in the list is added a second time.
void OptionsTabGroupchat::addTypedEntry(QLineEdit *edit, const std::function<void(const QString &)> &add)
{
    if (edit->text().isEmpty())
        return;
    // The text has to be taken before the field is cleared. Focus goes back to the field so that
    // the next entry can be typed at once.
    add(edit->text());
    edit->setFocus();
    edit->clear();
    // The typing fields are marked as no option, so the change is announced here, after the entry
    // is in its list.
    emit dataChanged();
}

void OptionsTabGroupchat::removeCurrentEntry(QListWidget *list)
{
    // currentRow() is -1 when no row is current, as in an empty list.
    if (list->currentRow() < 0)
        return;
    // takeItem() detaches the item and hands its ownership to the caller, hence the delete. The
    // current row may move to a neighbour, which for colours refills the field through
    // selectedGCNickColor().
    delete list->takeItem(list->currentRow());
    emit dataChanged();
}

// Starts the dialog at the colour in the field. The chosen colour goes back to the field, not to
// the list, so the user still has to press Add.
void OptionsTabGroupchat::chooseGCNickColor()
{
    if (!w)
        return;
    QWidget *parent = parentDialog() ? parentDialog() : w->window();
    // Open, never exec: the preferences window stays responsive behind the dialog.
    auto *dialog = new QColorDialog(QColor(w->le_newNickColor->text()), parent);
    // open() returns at once, so no code here can delete the dialog afterwards; it frees itself
    // when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString());
    // The form may go away while the dialog is open. The guarded pointer then turns null and the
    // callback does nothing, where a plain pointer would dangle.
    QPointer<GeneralGroupchatUI> form(w);
    // Fires when a colour is accepted, not on Cancel. HexRgb writes pure red as "#ff0000", without
    // an alpha part. With this page as context, the connection ends if the page is destroyed.
    connect(dialog, &QColorDialog::colorSelected, this, [form](const QColor &color) {
        if (form && color.isValid())
            form->le_newNickColor->setText(color.name(QColor::HexRgb));
    });
    dialog->open();
}

void OptionsTabGroupchat::displayGCNickColor()
{
    if (w)
        w->pb_nickColor->setIcon(QIcon(colorSwatch(w->le_newNickColor->text())));
}

void OptionsTabGroupchat::selectedGCNickColor(QListWidgetItem *item)
{
    // The item is null when the list is left without a current entry, for instance after its last
    // colour was removed. The field then keeps its text.
    if (w && item)
        w->le_newNickColor->setText(item->text());
}

// Serves two signals and tells them apart by sender(), so it is meant to run from a signal, not
// from a direct call. The group box governs the word controls, and the combo box governs the
// palette controls.
void OptionsTabGroupchat::updateWidgetsState()
{
    if (!w)
        return;
    if (sender() == w->alertGroupBox) {
        const bool on = w->alertGroupBox->isChecked();
        for (QWidget *control : std::initializer_list<QWidget *> {
                 w->lw_highlightWords, w->le_newHighlightWord, w->pb_addHighlightWord, w->pb_removeHighlightWord })
            control->setEnabled(on);
        // The dialog does not follow group boxes.
        emit dataChanged();
        // Toggling the words does not touch the palette, which depends on the combo box alone.
        return;
    }
    // The palette list is used with the manual type, so its controls, the colour button included,
    // are enabled for that row and disabled for None and Automatic.
    const bool manual = w->cb_coloringType->currentIndex() == ManualColoring;
    for (QWidget *control : std::initializer_list<QWidget *> {
             w->lw_nickColors, w->le_newNickColor, w->pb_addNickColor, w->pb_removeNickColor, w->pb_nickColor })
        control->setEnabled(manual);
}
