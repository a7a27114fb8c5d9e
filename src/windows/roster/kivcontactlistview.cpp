#include "kivcontactlistview.h"

#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "contactlistproxymodel.h"
#include "contactlistviewdelegate.h"
#include "kivcontact.h"
#include "kivoptions.h"
#include "kivtooltip.h"
#include "slowcalltimer.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QLayout>

namespace {

const QString groupIndentOption = QStringLiteral("options.ui.contactlist.group-indent");

// Existing local files (not folders) named by the data, as canonical paths in URL order.
QStringList droppableFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists() || info.isDir())
            continue;
        const QString path = info.canonicalFilePath();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

} // namespace

class KivContactListView::Private : public QObject {
    Q_OBJECT
public:
    explicit Private(KivContactListView *view)
        : QObject(view)
        , view(view)
        , recalculationTimer(new QTimer(this))
    {
        recalculationTimer->setSingleShot(true);
        recalculationTimer->setInterval(500);
        connect(recalculationTimer, &QTimer::timeout, this, &Private::doRecalculateSize);
    }

    bool autoResizeEnabled = false;
    KivContactListView *view;
    ContactListViewDelegate *delegate = nullptr;
    QTimer *recalculationTimer;

    KivContact *contactAt(const QPointF &position) const
    {
        ContactListItem *item = view->itemFor(view->indexAt(position.toPoint()));
        return item && item->isContact() ? item->contact() : nullptr;
    }

public slots:
    void recalculateSize() { recalculationTimer->start(); }
    void doRecalculateSize();
};

void KivContactListView::Private::doRecalculateSize()
{
    recalculationTimer->stop();
    QWidget *w = view->window();
    if (!autoResizeEnabled || w->isMaximized() || !view->updatesEnabled() || !view->isVisible())
        return;
    const int current = view->height();
    const int wanted = view->sizeHint().height();
    if (current == wanted)
        return;
    QScreen *screen = w->screen();
    if (!screen)
        return;
    if (w->layout())
        w->layout()->setEnabled(false);
    const QRect frame = w->frameGeometry();
    const QRect available = screen->availableGeometry();
    int delta = wanted - current;
    int newHeight = w->height() + delta;
    if (newHeight > available.height()) {
        newHeight = available.height();
        delta = newHeight - w->height();
    }
    if (frame.bottom() + delta > available.bottom()) {
        const int top = available.bottom() - delta - frame.height();
        if (top < available.top()) {
            newHeight -= qAbs(top - available.top());
            w->move(w->x(), available.top());
        }
    }
    const QRect frameNow = w->frameGeometry();
    const QRect screenNow = w->screen() ? w->screen()->availableGeometry() : available;
    if (qAbs(frameNow.bottom() - screenNow.bottom()) < qAbs(frameNow.top() - screenNow.top())
        && frame.top() > available.top() && frame.bottom() < available.bottom())
        w->move(w->x(), w->y() - delta);
    if (w->frameGeometry().top() < available.top())
        w->move(w->x(), available.top());
    w->resize(w->width(), newHeight);
    if (w->layout())
        w->layout()->setEnabled(true);
    if (view->parentWidget() && view->parentWidget()->layout())
        view->parentWidget()->layout()->update();
}

KivContactListView::KivContactListView(QWidget *parent)
    : ContactListDragView(parent)
{
    setIndentation(KivOptions::instance()->getOption(groupIndentOption, 4).toInt());
    auto *delegate = new ContactListViewDelegate(this);
    setItemDelegate(delegate);
    d = new Private(this);
    d->delegate = delegate;
    connect(KivOptions::instance(), &OptionsTree::optionChanged, this, &KivContactListView::optionChanged);
    connect(delegate, &ContactListViewDelegate::geometryUpdated, d, &Private::recalculateSize);
    connect(this, &QTreeView::expanded, d, &Private::recalculateSize);
    connect(this, &QTreeView::collapsed, d, &Private::recalculateSize);
    connect(this, &ContactListView::modelItemsUpdated, d, &Private::recalculateSize);
}

KivContactListView::~KivContactListView() = default;

ContactListViewDelegate *KivContactListView::delegate() const
{
    return d->delegate;
}

void KivContactListView::setModel(QAbstractItemModel *model)
{
    ContactListDragView::setModel(model);
    if (auto *proxy = qobject_cast<ContactListProxyModel *>(model))
        connect(proxy, &ContactListProxyModel::recalculateSize, d, &Private::recalculateSize);
}

void KivContactListView::setAutoResizeEnabled(bool enabled)
{
    d->autoResizeEnabled = enabled;
}

bool KivContactListView::autoResizeEnabled() const
{
    return d->autoResizeEnabled;
}

void KivContactListView::optionChanged(const QString &option)
{
    if (option != groupIndentOption)
        return;
    setIndentation(KivOptions::instance()->getOption(groupIndentOption, 4).toInt());
    d->delegate->recomputeGeometry();
}

void KivContactListView::showToolTip(const QModelIndex &index, const QPoint &globalPos)
{
    KivToolTip::showText(globalPos, index.data(Qt::ToolTipRole).toString(), this);
    watchToolTip(index);
}

void KivContactListView::alertContacts(const QModelIndexList &indexes)
{
    SlowCallTimer timer(QStringLiteral(__FILE__), __LINE__, 100, QStringLiteral("alert contacts"));
    QModelIndex lastAlerting;
    for (const QModelIndex &index : indexes) {
        const QModelIndex viewIndex = proxyIndex(index);
        d->delegate->alertContact(viewIndex);
        if (index.data(ContactListModel::AlertingRole).toBool())
            lastAlerting = viewIndex;
    }
    if (lastAlerting.isValid()
        && KivOptions::instance()
               ->getOption(QStringLiteral("options.ui.contactlist.ensure-contact-visible-on-event"), true)
               .toBool())
        scrollTo(lastAlerting, EnsureVisible);
}

void KivContactListView::animateContacts(const QModelIndexList &indexes, bool started)
{
    SlowCallTimer timer(QStringLiteral(__FILE__), __LINE__, 100, QStringLiteral("animate contacts"));
    d->delegate->animateContacts(proxyIndexes(indexes), started);
}

QSize KivContactListView::minimumSizeHint() const
{
    return QSize(minimumWidth(), minimumHeight());
}

QSize KivContactListView::sizeHint() const
{
    if (!d || !d->autoResizeEnabled || window()->isMaximized())
        return minimumSizeHint();
    const int rows = rowsHeight(QModelIndex()) + 8;
    const int minimum = minimumSizeHint().height();
    return QSize(QAbstractScrollArea::sizeHint().width(), rows >= minimum ? rows : minimum + 8);
}

int KivContactListView::rowsHeight(const QModelIndex &parent) const
{
    if (!model())
        return 0;
    int height = 0;
    for (int row = 0; row < model()->rowCount(parent); ++row) {
        const QModelIndex index = model()->index(row, 0, parent);
        if (isRowHidden(row, parent))
            continue;
        height += itemDelegate()->sizeHint(QStyleOptionViewItem(), index).height();
        if (isExpanded(index))
            height += rowsHeight(index);
    }
    return height;
}

bool KivContactListView::takeFileDrag(QDragMoveEvent *event)
{
    if (!d->contactAt(event->position()) || droppableFiles(event->mimeData()).isEmpty())
        return false;
    setCurrentIndex(indexAt(event->position().toPoint()));
    event->acceptProposedAction();
    return true;
}

void KivContactListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!takeFileDrag(event))
        ContactListDragView::dragEnterEvent(event);
}

void KivContactListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!takeFileDrag(event))
        ContactListDragView::dragMoveEvent(event);
}

void KivContactListView::dropEvent(QDropEvent *event)
{
    KivContact *contact = d->contactAt(event->position());
    const QStringList paths = droppableFiles(event->mimeData());
    if (!contact || paths.isEmpty()) {
        ContactListDragView::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    emit sendFiles(contact->account(), contact->jid(), paths);
}

#include "kivcontactlistview.moc"
