/*
 * Runs a non-modal options window: a list of pages beside a stack of page widgets, with one dirty
 * flag that enables Apply. insertPage lists a page, and openTab builds its widget on the first
 * visit, hooks up the controls and fills them. A change in a hooked control arrives at
 * dataChanged, which sets the flag unless noDirty is raised; doApply sends the pages their
 * applyOptions and clears it. The page id ties together the list item, the page and its host in
 * the stack.
 */
#include "optionsdlgbase.h"

#include "fancylabel.h"
#include "kivoptions.h"
#include "optionsdlghost.h"
#include "optionstab.h"
#include "optionstabsdelegate.h"

#include <QtCore/QHash>
#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

// State and widgets of the dialog. The widgets belong to the dialog through their Qt parents, so
// nothing here deletes them; their pointers stay null until buildForm has run.
class OptionsDlgBase::Private {
public:
    OptionsDlgBase *dialog = nullptr;
    OptionsDlgHost *controller = nullptr;
    bool dirty = false;
    // While true, dataChanged is ignored; pages raise it through noDirtySlot.
    bool noDirty = false;
    // Holds only pages opened so far. An entry turns null if its host is destroyed, and openTab
    // then builds the page anew.
    QHash<QString, QPointer<QWidget>> hostsById;
    // In order of insertion, which is also the order of applying. It differs from the list on
    // screen once a page has been inserted after a given neighbour.
    QList<OptionsTab *> pages;
    QHash<QByteArray, QByteArray> changeSignals;

    QListWidget *lv_tabs = nullptr;
    FancyLabel *lb_pageTitle = nullptr;
    QStackedWidget *ws_tabs = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QPushButton *applyButton = nullptr;

    void buildForm();
    // The one place that writes the flag, so that the Apply button cannot get out of step with it.
    void setDirty(bool value)
    {
        dirty = value;
        applyButton->setEnabled(value);
    }
    OptionsTab *findPage(const QString &id) const
    {
        for (OptionsTab *page : pages) {
            if (QString::fromLatin1(page->id()) == id)
                return page;
        }
        return nullptr;
    }
    QListWidgetItem *findItem(const QString &id) const
    {
        for (int row = 0; row < lv_tabs->count(); ++row) {
            QListWidgetItem *item = lv_tabs->item(row);
            if (item->data(Qt::UserRole).toString() == id)
                return item;
        }
        return nullptr;
    }
    void insertPage(OptionsTab *page, const QByteArray &afterId);
    void fitListWidth();
};

void OptionsDlgBase::Private::buildForm()
{
    dialog->setObjectName(QStringLiteral("OptionsUI"));
    dialog->setWindowTitle(OptionsDlgBase::tr("Options"));
    dialog->resize(516, 304);
    auto *vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(11, 11, 11, 11);
    auto *hboxLayout = new QHBoxLayout;
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    lv_tabs = new QListWidget(dialog);
    lv_tabs->setObjectName(QStringLiteral("lv_tabs"));
    lv_tabs->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    lv_tabs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hboxLayout->addWidget(lv_tabs);
    auto *vboxLayout1 = new QVBoxLayout;
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->setSpacing(3);
    lb_pageTitle = new FancyLabel(dialog);
    lb_pageTitle->setObjectName(QStringLiteral("lb_pageTitle"));
    lb_pageTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    vboxLayout1->addWidget(lb_pageTitle);
    ws_tabs = new QStackedWidget(dialog);
    ws_tabs->setObjectName(QStringLiteral("ws_tabs"));
    ws_tabs->setMinimumSize(100, 0);
    // An empty page for the stack to show until openTab puts a real one in front.
    auto *firstPage = new QWidget(ws_tabs);
    firstPage->setObjectName(QStringLiteral("WStackPage"));
    ws_tabs->addWidget(firstPage);
    vboxLayout1->addWidget(ws_tabs);
    hboxLayout->addLayout(vboxLayout1);
    vboxLayout->addLayout(hboxLayout);
    auto *line1 = new QFrame(dialog);
    line1->setObjectName(QStringLiteral("line1"));
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);
    vboxLayout->addWidget(line1);
    auto *hboxLayout1 = new QHBoxLayout;
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    hboxLayout1->setSpacing(6);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    hboxLayout1->addWidget(buttonBox);
    vboxLayout->addLayout(hboxLayout1);
    applyButton = buttonBox->button(QDialogButtonBox::Apply);
}

void OptionsDlgBase::Private::insertPage(OptionsTab *page, const QByteArray &afterId)
{
    // Lookups go by id, so a page without one could not be opened. It is not added to pages
    // either, and so is never applied.
    if (page->id().isEmpty())
        return;
    // The options are set before setData runs, so a page can already rely on them there.
    if (controller)
        page->setOptions(controller->options());
    page->setData(controller, dialog);
    QObject::connect(page, &OptionsTab::dataChanged, dialog, &OptionsDlgBase::dataChanged);
    QObject::connect(page, &OptionsTab::noDirty, dialog, &OptionsDlgBase::noDirtySlot);
    QObject::connect(page, &OptionsTab::connectDataChanged, dialog, &OptionsDlgBase::connectDataChanged);
    pages.append(page);

    // Created without a parent list, which would append it at once; the row is chosen below.
    auto *item = new QListWidgetItem(page->name());
    const QIcon icon = page->tabIcon();
    if (!icon.isNull())
        item->setData(Qt::DecorationRole, icon);
    item->setData(Qt::UserRole, page->id());
    // With the neighbour in row 2 the new item goes to row 3. An empty or unknown id appends it.
    QListWidgetItem *after = afterId.isEmpty() ? nullptr : findItem(QString::fromLatin1(afterId));
    if (after)
        lv_tabs->insertItem(lv_tabs->row(after) + 1, item);
    else
        lv_tabs->addItem(item);
}

void OptionsDlgBase::Private::fitListWidth()
{
    // The list gets the width of its widest item as the delegate measures it, plus room for a
    // scroll bar whether or not one shows. Hints of 90 and 120 with a 16 pixel bar give 136.
    QStyleOptionViewItem option;
    option.initFrom(lv_tabs);
    option.font = lv_tabs->font();
    option.fontMetrics = QFontMetrics(lv_tabs->font());
    int width = 0;
    const int scrollBar = lv_tabs->verticalScrollBar()->sizeHint().width();
    for (int row = 0; row < lv_tabs->count(); ++row) {
        const QModelIndex index = lv_tabs->model()->index(row, 0);
        width = qMax(width, lv_tabs->itemDelegate()->sizeHint(option, index).width() + scrollBar);
    }
    lv_tabs->setFixedWidth(width);
    // A single page leaves nothing to choose, so the list is hidden.
    lv_tabs->setVisible(pages.size() > 1);
}

OptionsDlgBase::OptionsDlgBase(OptionsDlgHost *controller, QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    // buildForm parents its widgets to the dialog, so this pointer is set first; the rest of the
    // constructor needs the widgets it creates.
    d->dialog = this;
    d->controller = controller;
    d->buildForm();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    d->lb_pageTitle->setScaledContents(32, 32);
    // The header stays hidden; the pages describe themselves in their own forms.
    d->lb_pageTitle->hide();
    // A view does not own its delegate, so replacing it does not free the old one. It is deleted
    // only after the view has let go of it.
    QAbstractItemDelegate *oldDelegate = d->lv_tabs->itemDelegate();
    d->lv_tabs->setItemDelegate(new OptionsTabsDelegate(d->lv_tabs));
    delete oldDelegate;
    d->changeSignals = changeSignals();
    connect(d->lv_tabs, &QListWidget::currentItemChanged, this, &OptionsDlgBase::currentItemChanged);
    d->setDirty(false);

    setModal(false);
    connect(d->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &OptionsDlgBase::doOk);
    connect(d->applyButton, &QPushButton::clicked, this, &OptionsDlgBase::doApply);
    connect(d->buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
}

OptionsDlgBase::~OptionsDlgBase() = default;

// Maps a class name to the signal that reports a change. Signatures are in Qt's normalized form,
// "textChanged(QString)" without const and reference, because indexOfSignal compares them
// literally.
QHash<QByteArray, QByteArray> OptionsDlgBase::changeSignals()
{
    // Exact class names: a subclass of a listed class reports its own changes. A combo box
    // counts only the user's choice; the program's own choices are not changes.
    return {
        { "QCheckBox", "stateChanged(int)" },
        { "QRadioButton", "toggled(bool)" },
        { "QComboBox", "activated(int)" },
        { "QDial", "valueChanged(int)" },
        { "QLineEdit", "textChanged(QString)" },
        { "QSlider", "valueChanged(int)" },
        { "QSpinBox", "valueChanged(int)" },
        { "QTextEdit", "textChanged()" },
        { "QPlainTextEdit", "textChanged()" },
        { "QTextBrowser", "sourceChanged(QUrl)" },
        // The program's own controls.
        { "FontLabel", "textChanged(QString)" },
        { "IconButton", "toggled(bool)" },
        { "ChatEdit", "textChanged()" },
        { "StatusComboBox", "activated(int)" },
    };
}

QPushButton *OptionsDlgBase::applyButton() const
{
    return d->applyButton;
}

QList<OptionsTab *> OptionsDlgBase::pages() const
{
    return d->pages;
}

QByteArray OptionsDlgBase::currentPageId() const
{
    QListWidgetItem *item = d->lv_tabs->currentItem();
    return item ? item->data(Qt::UserRole).toByteArray() : QByteArray();
}

bool OptionsDlgBase::isDirty() const
{
    return d->dirty;
}

OptionsDlgHost *OptionsDlgBase::controller() const
{
    return d->controller;
}

KivOptions *OptionsDlgBase::options() const
{
    return d->controller ? d->controller->options() : KivOptions::instance();
}

void OptionsDlgBase::setPages(const QList<OptionsTab *> &pages)
{
    // The width is fitted once after the loop rather than for each page, since every fit measures
    // all items.
    for (OptionsTab *page : pages)
        d->insertPage(page, QByteArray());
    d->fitListWidth();
}

void OptionsDlgBase::insertPage(OptionsTab *page, const QByteArray &afterId)
{
    d->insertPage(page, afterId);
    d->fitListWidth();
}

// Brings a page to the front, building it on the first visit. It is reached both from code and
// from a selection in the list, and keeps the two in step whichever came first.
void OptionsDlgBase::openTab(const QString &id)
{
    if (id.isEmpty())
        return;
    QWidget *host = d->hostsById.value(id);
    if (!host) {
        QWidget *pageWidget = nullptr;
        OptionsTab *built = nullptr;
        // Should two pages share an id, the first that yields a widget is taken.
        for (OptionsTab *page : std::as_const(d->pages)) {
            if (QString::fromLatin1(page->id()) != id)
                continue;
            pageWidget = page->widget();
            if (pageWidget) {
                built = page;
                break;
            }
        }
        if (!pageWidget) {
            qWarning("OptionsDlgBase::Private::itemSelected(): could not create widget for id '%s'",
                id.toLocal8Bit().constData());
            return;
        }
        pageWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        host = new QWidget(d->ws_tabs);
        host->setObjectName(QStringLiteral("QWidgetStack/tab"));
        host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *layout = new QVBoxLayout(host);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        pageWidget->setParent(host);
        layout->addWidget(pageWidget);
        d->ws_tabs->addWidget(host);
        // Recorded before the page is filled, so a nested call for the same id finds this host
        // instead of building a second one.
        d->hostsById.insert(id, host);
        // The controls are connected before they are filled, so the restore below can set the
        // dirty flag.
        connectDataChanged(pageWidget);
        // Filling the controls is not a change of the user's.
        const bool wasDirty = d->dirty;
        // Puts the flag back to what it was: a clean dialog stays clean, and one with unsaved
        // edits on another page keeps Apply enabled.
        built->restoreOptions();
        d->setDirty(wasDirty);
    }
    if (OptionsTab *page = d->findPage(id)) {
        d->lb_pageTitle->setText(page->title());
        d->lb_pageTitle->setHelp(page->desc());
        d->lb_pageTitle->setKivIcon(page->icon());
    }
    d->ws_tabs->setCurrentWidget(host);
    if (QListWidgetItem *item = d->findItem(id)) {
        // Selecting the item calls openTab again through currentItemChanged. By then the host
        // exists and the item is current, so the nested call ends there.
        if (d->lv_tabs->currentItem() != item)
            d->lv_tabs->setCurrentItem(item);
    }
}

// Takes a page out for good and deletes it, its list item and its host; the caller's pointer to
// the page is dangling afterwards.
void OptionsDlgBase::removeTab(const QString &id)
{
    OptionsTab *page = d->findPage(id);
    if (!page)
        return;
    QPointer<QWidget> host = d->hostsById.take(id);
    QListWidgetItem *current = d->lv_tabs->currentItem();
    if (current && current->data(Qt::UserRole).toString() == id) {
        const int row = d->lv_tabs->row(current);
        // The following row takes over, or the previous one when the last is removed: of five
        // rows, row 2 yields 3 and row 4 yields 3. A sole row yields -1, and nothing is opened.
        const int next = row + 1 < d->lv_tabs->count() ? row + 1 : row - 1;
        if (next >= 0) {
            // Moves away while the page being removed is still intact. The selection change
            // already opens the new page, so the openTab below finds it built.
            d->lv_tabs->setCurrentRow(next);
            if (QListWidgetItem *item = d->lv_tabs->currentItem())
                openTab(item->data(Qt::UserRole).toString());
        }
    }
    // Deleting the item also takes it out of the list widget.
    delete d->findItem(id);
    // Null for a page that was never opened, which delete accepts. The widgets go before the page
    // that made them.
    delete host.data();
    d->pages.removeOne(page);
    delete page;
}

void OptionsDlgBase::doOk()
{
    doApply();
    accept();
}

void OptionsDlgBase::doApply()
{
    // Without changes nothing is written and applyOptions is not emitted; OK then simply closes
    // the window.
    if (!d->dirty)
        return;
    // This includes pages never opened, whose widgets do not exist yet.
    for (OptionsTab *page : std::as_const(d->pages))
        page->applyOptions();
    // Emitted after the loop, so listeners run when every page has had its turn.
    emit applyOptions();
    d->setDirty(false);
}

void OptionsDlgBase::enableCommonControls(bool enable)
{
    // Apply keeps its own disabled state inside the box: enabling the box again does not enable it
    // while the dialog is clean.
    d->buttonBox->setEnabled(enable);
    d->lv_tabs->setEnabled(enable);
}

void OptionsDlgBase::keyPressEvent(QKeyEvent *event)
{
    // Return and Escape do not act on the window: a page's field may want them.
    if (event->key() == Qt::Key_F && (event->modifiers() & Qt::ControlModifier))
        openTab(QStringLiteral("tree"));
    event->accept();
}

void OptionsDlgBase::currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
    // Null when the list loses its current item, for example with its last row.
    if (current)
        openTab(current->data(Qt::UserRole).toString());
}

void OptionsDlgBase::dataChanged()
{
    // This only ever raises the flag; doApply, or openTab restoring the earlier state, lowers it.
    if (!d->dirty && !d->noDirty)
        d->setDirty(true);
}

void OptionsDlgBase::noDirtySlot(bool noDirty)
{
    // A plain flag and not a counter: after two calls with true, a single false lets changes count
    // again.
    d->noDirty = noDirty;
}

// Hooks the descendants of the widget, at any depth, to dataChanged; the widget itself is not
// looked at. Controls created later need another call.
void OptionsDlgBase::connectDataChanged(QWidget *widget)
{
    if (!widget)
        return;
    static const int slotIndex = OptionsDlgBase::staticMetaObject.indexOfSlot("dataChanged()");
    const QMetaMethod slot = OptionsDlgBase::staticMetaObject.method(slotIndex);
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children) {
        // A control opts out by setting this property to false. Without the property it counts as
        // an option.
        const QVariant isOption = child->property("isOption");
        if (isOption.isValid() && !isOption.toBool())
            continue;
        const QByteArray signature = d->changeSignals.value(child->metaObject()->className());
        if (signature.isEmpty())
            continue;
        // The signal is known only by name at run time, hence the meta-object lookup. The slot
        // takes no arguments, so signals with different parameters can all use it.
        const int signalIndex = child->metaObject()->indexOfSignal(signature.constData());
        if (signalIndex < 0)
            continue;
        // Unique, because the same control may come by twice: a container page announces each
        // tab's widget as it is built, and openTab walks the whole container as well.
        connect(child, child->metaObject()->method(signalIndex), this, slot, Qt::UniqueConnection);
    }
}
