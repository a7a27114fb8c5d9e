#include "iconselectpopup.h"

#include "actionlineedit.h"
#include "iconaction.h"
#include "iconselect.h"
#include "kivicon.h"

#include <QtCore/QHash>
#include <QtGui/QScreen>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidgetAction>

namespace {

QString itemText(const IconSelect::Item &item)
{
    return item.icon ? item.icon->defaultText() : item.emoji->code;
}

} // namespace

class IconSelectPopup::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(IconSelectPopup *owner)
        : QObject(owner)
        , popup(owner)
    {
    }
    ~Private() override { clearRecent(); }

    void clearRecent()
    {
        for (const IconSelect::Item &item : recent)
            delete item.icon;
        recent.clear();
    }

    IconSelectPopup *popup;
    ActionLineEdit *searchEdit = nullptr;
    IconAction *searchIcon = nullptr;
    QWidgetAction *searchAction = nullptr;
    IconSelect *recentSelect = nullptr;
    QWidgetAction *recentAction = nullptr;
    IconSelect *emotsSelect = nullptr;
    QWidgetAction *emotsAction = nullptr;
    QScrollArea *scrollArea = nullptr;
    IconSelect::ItemList recent;

public slots:
    void updatedGeometry()
    {
        emotsAction->setDefaultWidget(scrollArea);
        QScrollBar *bar = scrollArea->verticalScrollBar();
        const int barWidth = bar->isEnabled() ? bar->sizeHint().width() : 0;
        scrollArea->setMinimumWidth(barWidth + emotsSelect->sizeHint().width());
        const QScreen *screen = scrollArea->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        scrollArea->setMinimumHeight(
            qMin(emotsSelect->sizeHint().height(), qMin(available.width(), available.height()) / 3));
        scrollArea->setFrameShadow(QFrame::Plain);
        if (emotsSelect->columns)
            recentSelect->columns = emotsSelect->columns;
        recentAction->setDefaultWidget(recentSelect);
        popup->removeAction(emotsAction);
        popup->removeAction(recentAction);
        popup->addAction(recentAction);
        popup->addAction(emotsAction);
        searchEdit->setFocus();
    }

    void updateRecentGeometry()
    {
        popup->removeAction(recentAction);
        popup->insertAction(emotsAction, recentAction);
    }

    void selected(IconSelectButton *button)
    {
        button->clearFocus();
        const KivIcon *icon = button->kivIcon();
        const EmojiTable::Entry *emoji = button->emoji();
        auto match = [&](const IconSelect::Item &item) {
            if (emoji)
                return item.emoji == emoji;
            return icon && item.icon && item.icon->name() == icon->name();
        };
        auto found = std::find_if(recent.begin(), recent.end(), match);
        bool changed = false;
        if (found == recent.end()) {
            if (emotsSelect->columns) {
                recent.push_front({ icon ? new KivIcon(*icon) : nullptr, icon ? nullptr : emoji });
                if (int(recent.size()) > 3 * *emotsSelect->columns) {
                    delete recent.back().icon;
                    recent.pop_back();
                }
                changed = true;
            }
        } else if (found != recent.begin()) {
            const IconSelect::Item item = *found;
            recent.erase(found);
            recent.push_front(item);
            changed = true;
        }
        if (icon) {
            emit popup->iconSelected(icon);
            emit popup->textSelected(icon->defaultText());
        } else if (emoji) {
            emit popup->textSelected(emoji->code);
        }
        if (changed)
            recentSelect->setItems(recent);
    }

    void setTitleFilter(const QString &filter)
    {
        emotsSelect->titleFilter = filter;
        emotsSelect->rebuild();
    }
};

IconSelectPopup::IconSelectPopup(QWidget *parent)
    : QMenu(parent)
    , d(new Private(this))
{
    d->searchAction = new QWidgetAction(this);
    d->searchEdit = new ActionLineEdit(this);
    d->searchIcon = new IconAction(d->searchEdit, QString());
    d->searchIcon->setKivIcon(QStringLiteral("kiv/search"));
    d->searchEdit->addAction(d->searchIcon);
    d->searchAction->setDefaultWidget(d->searchEdit);
    addAction(d->searchAction);
    connect(d->searchEdit, &QLineEdit::textChanged, d, &Private::setTitleFilter);

    d->recentSelect = new IconSelect(this, "recentSelect");
    d->recentAction = new QWidgetAction(this);
    connect(d->recentSelect, &IconSelect::updatedGeometry, d, &Private::updateRecentGeometry);
    connect(d->recentSelect, &IconSelect::selected, d, &Private::selected);

    d->emotsSelect = new IconSelect(this, "emotsSelect");
    d->emotsSelect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    d->emotsAction = new QWidgetAction(this);
    d->scrollArea = new QScrollArea(this);
    d->scrollArea->setWidget(d->emotsSelect);
    d->scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    d->scrollArea->setWidgetResizable(true);
    d->scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    connect(d->emotsSelect, &IconSelect::updatedGeometry, d, &Private::updatedGeometry);
    connect(d->emotsSelect, &IconSelect::selected, d, &Private::selected);

    d->updatedGeometry();
}

IconSelectPopup::~IconSelectPopup() = default;

void IconSelectPopup::setIconset(const Iconset &iconset)
{
    const QStringList texts = recentItems();
    d->clearRecent();
    d->emotsSelect->columns.reset();
    d->emotsSelect->averageSize = QSizeF();
    d->emotsSelect->iconset = iconset;
    d->emotsSelect->geometryAnnounced = false;
    d->emotsSelect->rebuild();
    setRecentItems(texts);
}

QStringList IconSelectPopup::recentItems() const
{
    QStringList texts;
    for (const IconSelect::Item &item : d->recent) {
        const QString text = itemText(item);
        if (!texts.contains(text))
            texts << text;
    }
    return texts;
}

void IconSelectPopup::setRecentItems(const QStringList &texts)
{
    QHash<QString, KivIcon *> icons;
    for (KivIcon *icon : d->emotsSelect->iconset) {
        for (const IconText &text : icon->texts())
            icons.insert(text.text, icon);
    }
    QHash<QString, const EmojiTable::Entry *> emoji;
    const EmojiTable &table = EmojiTable::instance();
    for (const EmojiTable::Group &group : table.groups) {
        for (const EmojiTable::SubGroup &subGroup : group.subGroups) {
            for (const EmojiTable::Entry &entry : subGroup.entries)
                emoji.insert(entry.code, &entry);
        }
    }
    IconSelect::ItemList list;
    for (const QString &text : texts) {
        if (KivIcon *icon = icons.value(text))
            list.push_back({ icon->copy(), nullptr });
        else if (const EmojiTable::Entry *entry = emoji.value(text))
            list.push_back({ nullptr, entry });
    }
    d->clearRecent();
    d->recent = list;
    d->recentSelect->averageSize = d->emotsSelect->averageSize;
    d->recentSelect->setItems(d->recent);
}

void IconSelectPopup::mousePressEvent(QMouseEvent *event)
{
    QMenu::mousePressEvent(event);
}

void IconSelectPopup::showEvent(QShowEvent *event)
{
    QMenu::showEvent(event);
    d->searchEdit->setFocus();
}

#include "iconselectpopup.moc"
