/*
 * Shows the program's options in a tree or flat list and lets the user add, edit, delete and reset
 * them. The view sits on a filter proxy over the options model, so indexes from the view are
 * mapped to the source before an option's name is read. The button handlers start from the current
 * row's name, ask for confirmation where something would be lost, and then act on the shared
 * KivOptions. With a parent the editor is an embedded page with a button that opens a second
 * editor; without one it is a window that shows itself and is deleted on close.
 */
#include "kivoptionseditor.h"

#include "kivoptions.h"
#include "optioneditor.h"
#include "optionseditorhelpers.h"
#include "optionstreemodel.h"

#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

using OptionsEditorHelpers::appCaption;

KivOptionsEditor::KivOptionsEditor(QWidget *parent)
    : QWidget(parent)
    , options_(KivOptions::instance())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    model_ = new OptionsTreeModel(options_, this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setFilterCaseSensitivity(Qt::CaseSensitive);
    // The proxy filters on column 0, its default, so the filter text is matched against the names.
    proxy_->setSourceModel(model_);

    auto *layout = new QVBoxLayout(this);

    auto *filterRow = new QHBoxLayout;
    filterRow->setSpacing(5);
    lb_filter = new QLabel(tr("Filter"), this);
    le_filter = new QLineEdit(this);
    le_filter->setToolTip(tr("Options filter"));
    // The options dialog tracks changes of its option widgets; this field is none.
    le_filter->setProperty("isOption", false);
    connect(le_filter, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterWildcard);
    filterRow->addWidget(lb_filter);
    filterRow->addWidget(le_filter);
    layout->addLayout(filterRow);

    tv_ = new QTreeView(this);
    tv_->setModel(proxy_);
    tv_->setAlternatingRowColors(true);
    // Columns 1 and 3 hold the type and the comment. They are hidden in the view because
    // selectionChanged shows them in the labels below it.
    tv_->hideColumn(1);
    tv_->hideColumn(3);
    tv_->resizeColumnToContents(0);
    // Remembers the width set automatically, which updateWidth compares with the current one.
    nameColumnWidth_ = tv_->columnWidth(0);
    layout->addWidget(tv_);

    auto *infoRow = new QHBoxLayout;
    lb_path = new QLabel(this);
    lb_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lb_path->setToolTip(tr("Full name of the currently selected option."));
    lb_type = new QLabel(this);
    lb_type->setTextFormat(Qt::RichText);
    lb_type->setText(tr("(no selection)"));
    infoRow->addWidget(lb_path);
    infoRow->addStretch();
    infoRow->addWidget(lb_type);
    layout->addLayout(infoRow);

    lb_comment = new QLabel(this);
    lb_comment->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lb_comment->setWordWrap(true);
    lb_comment->setTextFormat(Qt::PlainText);
    lb_comment->setText(QStringLiteral("   "));
    layout->addWidget(lb_comment);

    cb_flat = new QCheckBox(tr("Display options as a flat list"), this);
    cb_flat->setToolTip(tr("Display options as a flat list."));
    cb_flat->setProperty("isOption", false);
    connect(cb_flat, &QCheckBox::toggled, this, &KivOptionsEditor::flatToggled);
    // Set after the connection so that flatToggled runs and brings the model and the filter row
    // into line with the box. The filter widgets must exist by now.
    cb_flat->setChecked(true);
    // Created late but placed at the top of the layout.
    layout->insertWidget(0, cb_flat);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    auto *pb_add = new QPushButton(tr("Add..."), this);
    pb_edit = new QPushButton(tr("Edit..."), this);
    auto *pb_delete = new QPushButton(tr("Delete..."), this);
    auto *pb_reset = new QPushButton(tr("Reset..."), this);
    connect(pb_add, &QPushButton::clicked, this, &KivOptionsEditor::add);
    connect(pb_edit, &QPushButton::clicked, this, &KivOptionsEditor::edit);
    connect(pb_delete, &QPushButton::clicked, this, &KivOptionsEditor::deleteit);
    connect(pb_reset, &QPushButton::clicked, this, &KivOptionsEditor::resetit);
    buttonRow->addWidget(pb_add);
    buttonRow->addWidget(pb_edit);
    buttonRow->addWidget(pb_delete);
    buttonRow->addWidget(pb_reset);
    layout->addLayout(buttonRow);

    if (parent) {
        detachButton_ = new QToolButton(this);
        detachButton_->setObjectName(QStringLiteral("detachButton"));
        detachButton_->setIconSize(QSize(16, 16));
        // Named as well: the small icon alone reads as an empty button.
        detachButton_->setText(tr("Open in Window"));
        detachButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        detachButton_->setToolTip(tr("Open a detached option editor window."));
        connect(detachButton_, &QToolButton::clicked, this, &KivOptionsEditor::detach);
        buttonRow->addWidget(detachButton_);
    } else {
        setWindowTitle(appCaption(tr("Advanced")));
    }

    // The view gets its selection model from setModel, so this connection has to come after that
    // call.
    connect(tv_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) { selectionChanged(current); });
    connect(tv_, &QTreeView::activated, this, &KivOptionsEditor::tv_edit);
    connect(tv_, &QTreeView::expanded, this, &KivOptionsEditor::updateWidth);
    connect(tv_, &QTreeView::collapsed, this, &KivOptionsEditor::updateWidth);

    // Selects the first row once the signals are connected, so that selectionChanged fills the
    // labels and sets the Edit button. With no rows the index is invalid and "(no selection)"
    // stays.
    tv_->setCurrentIndex(proxy_->index(0, 0));

    if (!parent)
        show();
    updateWidth();
}

KivOptionsEditor::~KivOptionsEditor() = default;

// Name of the option in the view's current row. Callers treat an empty name as nothing selected.
QString KivOptionsEditor::currentOption() const
{
    return model_->optionName(proxy_->mapToSource(tv_->currentIndex()));
}

// Switches the model between list and tree; the filter is offered only for the list. If setFlat
// returns false, the filter row is left as it is.
void KivOptionsEditor::flatToggled(bool flat)
{
    if (!model_->setFlat(flat))
        return;
    if (flat) {
        le_filter->setFocusPolicy(Qt::StrongFocus);
        // The field may still be hidden at this point, so the focus is set from the event loop,
        // after the setVisible calls below.
        QTimer::singleShot(0, le_filter, qOverload<>(&QWidget::setFocus));
    } else {
        // The field is about to be hidden, and a filter left active would keep options out of the
        // tree with no visible reason.
        proxy_->setFilterWildcard(QString());
        le_filter->setFocusPolicy(Qt::NoFocus);
    }
    lb_filter->setVisible(flat);
    le_filter->setVisible(flat);
}

// Reads type and comment from the source model through the row's siblings, which works although
// the view hides those columns.
void KivOptionsEditor::selectionChanged(const QModelIndex &idx_f)
{
    const QModelIndex source = proxy_->mapToSource(idx_f);
    const QString name = model_->optionName(source);
    const QString type = model_->data(source.sibling(source.row(), 1)).toString();
    const QString comment = model_->data(source.sibling(source.row(), 3)).toString();

    // The label detects rich text by itself, so the name is escaped before it goes between the
    // bold tags.
    lb_path->setText(QStringLiteral("<b>") + OptionsEditorHelpers::escapeHtml(name) + QStringLiteral("</b>"));
    lb_comment->setText(comment);
    QString info;
    if (!name.isEmpty() && options_->isInternalNode(name)) {
        info = tr("(internal node)");
        // An internal node only groups other options and has no value to edit.
        pb_edit->setEnabled(false);
    } else {
        info = tr("Type:") + QStringLiteral(" <b>") + OptionsEditorHelpers::escapeHtml(type) + QStringLiteral("</b>");
        pb_edit->setEnabled(true);
    }
    lb_type->setText(QStringLiteral("&nbsp;&nbsp;&nbsp;") + info);
}

// Runs whenever a branch opens or closes. If the last automatic width was 180 and the user has
// dragged the column to 240, the two differ and the column stays at 240.
void KivOptionsEditor::updateWidth()
{
    // A column the user has resized is left alone.
    if (tv_->columnWidth(0) == nameColumnWidth_) {
        tv_->resizeColumnToContents(0);
        nameColumnWidth_ = tv_->columnWidth(0);
    }
}

void KivOptionsEditor::add()
{
    const QString name = currentOption();
    QString proposed;
    if (!name.isEmpty() && options_->isInternalNode(name))
        proposed = name + QLatin1Char('.');
    else
        proposed = name.left(name.lastIndexOf(QLatin1Char('.')) + 1);
    new OptionEditor(true, proposed, QVariant());
}

void KivOptionsEditor::edit()
{
    const QString name = currentOption();
    // Checked here as well as through the disabled button, because the button stays enabled when
    // the name is empty.
    if (name.isEmpty() || options_->isInternalNode(name))
        return;
    new OptionEditor(false, name, options_->getOption(name));
}

// Activating a row takes the shortest way to a new value: a bool is flipped at once, a colour
// opens the colour dialog, and other types go to the option editor. Internal nodes are left to the
// view.
void KivOptionsEditor::tv_edit(const QModelIndex &idx)
{
    const QString name = model_->optionName(proxy_->mapToSource(idx));
    if (name.isEmpty() || options_->isInternalNode(name))
        return;
    const QVariant value = options_->getOption(name);
    if (value.typeId() == QMetaType::Bool) {
        options_->setOption(name, !value.toBool());
    } else if (value.typeId() == QMetaType::QColor) {
        const QColor color = QColorDialog::getColor(value.value<QColor>(), this);
        // Cancelling the colour dialog returns an invalid colour, and the option then keeps its
        // value.
        if (color.isValid())
            options_->setOption(name, color);
    } else {
        // edit() works on the view's current row and not on idx, so it relies on the activated row
        // being the current one.
        edit();
    }
}

// For an internal node the question speaks of all options below it, and the same flag is handed to
// removeOption, so the question and the removal must keep using one value.
void KivOptionsEditor::deleteit()
{
    const QString name = currentOption();
    if (name.isEmpty())
        return;
    const bool inner = options_->isInternalNode(name);
    if (confirmed(inner ? tr("Really delete all options starting with %1.?").arg(name)
                        : tr("Really delete options %1?").arg(name)))
        options_->removeOption(name, inner);
}

// Asks first, as deleteit does, with a wording of its own for internal nodes.
void KivOptionsEditor::resetit()
{
    const QString name = currentOption();
    if (name.isEmpty())
        return;
    if (confirmed(options_->isInternalNode(name)
                ? tr("Really reset all options starting with %1. to default value?").arg(name)
                : tr("Really reset options %1 to default value?").arg(name)))
        KivOptions::instance()->resetOption(name);
}

// Cancel is the default button, so pressing Enter or Escape at once gives false and changes
// nothing.
bool KivOptionsEditor::confirmed(const QString &question)
{
    const int answer = QMessageBox::warning(
        this, appCaption(tr("Option Editor")), question, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    return answer == QMessageBox::Yes;
}

// An embedded editor puts detachIcon on its button and keeps windowIcon for the windows that
// detach() opens. An editor without the button is itself a window and uses windowIcon directly.
void KivOptionsEditor::setIcons(const QIcon &detachIcon, const QIcon &windowIcon)
{
    windowIcon_ = windowIcon;
    if (detachButton_)
        detachButton_->setIcon(detachIcon);
    else
        setWindowIcon(windowIcon);
}

// The new editor is not stored: without a parent it shows itself in the constructor and is deleted
// when closed. It gets an empty detach icon because it has no detach button. Both editors work on
// the same KivOptions instance.
void KivOptionsEditor::detach()
{
    auto *editor = new KivOptionsEditor(nullptr);
    editor->setIcons(QIcon(), windowIcon_);
    editor->resize(OptionsEditorHelpers::pointsToPixels(800), OptionsEditorHelpers::pointsToPixels(600));
}

// In tree mode Ctrl+F ticks the box, and its toggled signal leads to flatToggled, which shows the
// filter field and gives it the focus. The modifiers must be exactly Ctrl, so Ctrl+Shift+F goes on
// to QWidget like other keys.
void KivOptionsEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F && event->modifiers() == Qt::ControlModifier) {
        cb_flat->setChecked(true);
        return;
    }
    QWidget::keyPressEvent(event);
}
