/*
 * Builds the iconset pages of the preferences window and fills them without blocking it.
 * restoreOptions() clears the list, disables the controls and starts a loader thread, which posts
 * its results to the page as events. event() queues them, and a zero-interval timer calls
 * takeArrivals(), which hands them to iconsetLoaded() in short slices; loadFinished() enables the
 * controls once the loader is done and the queue is empty. The pages with one choice share a class
 * and differ in their constructor data, while the emoticons page allows several sets in a chosen
 * order. Applying does nothing while a load is running.
 */
#include "optionstabiconset.h"

#include "iconsetdetailsdlg.h"
#include "iconsetloadthread.h"
#include "iconwidget.h"
#include "kiviconset.h"
#include "kivoptions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString emoticonsKey = QStringLiteral("options.iconsets.emoticons");
const QString useEmoticonsKey = QStringLiteral("options.ui.emoticons.use-emoticons");

// The pages loading at the same time (the tabs of one window, opened one after the other):
// their slices share one budget per turn, so all of them hold a turn no longer than one.
int pagesSharingTurns = 0;
// Four milliseconds in nanoseconds. With one page loading a slice may use all of it, with two
// pages 2 ms apiece.
constexpr qint64 turnBudgetNs = 4000000;

QProgressBar *makeProgress(QWidget *parent)
{
    auto *progress = new QProgressBar(parent);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setOrientation(Qt::Horizontal);
    return progress;
}

IconButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new IconButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    return button;
}

} // namespace

// The form of a single-iconset page; its texts belong to the form's own context.
class IconsetChooserUI : public QWidget {
public:
    // Lays out one of two forms from the names given. The system form has a label above the list;
    // the other puts the list and button into a group box, with the progress bar below it.
    IconsetChooserUI(const char *formName, const char *listName, const char *buttonName, const char *buttonText,
        const char *boxName, const char *boxText, bool system)
    {
        setObjectName(QLatin1String(formName));
        // Texts are looked up under the form name at run time, so the callers have to mark them
        // for translation with that same name as context.
        auto tr = [formName](const char *text) {
            return QCoreApplication::translate(formName, text);
        };
        list = new IconsetSelect(this);
        list->setObjectName(QLatin1String(listName));
        details = makeButton(this, buttonName, tr(buttonText));
        progress = makeProgress(this);
        if (system) {
            resize(178, 203);
            auto *grid = new QGridLayout(this);
            grid->setSpacing(6);
            grid->setContentsMargins(9, 9, 9, 9);
            auto *label = new QLabel(tr(boxText), this);
            label->setObjectName(QLatin1String(boxName));
            label->setBuddy(list);
            grid->addWidget(label, 0, 0, 1, 2);
            grid->addWidget(list, 1, 0, 1, 2);
            grid->addItem(new QSpacerItem(305, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0);
            grid->addWidget(details, 2, 1);
            grid->addWidget(progress, 3, 0, 1, 2);
            return;
        }
        resize(256, 195);
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);
        auto *box = new QGroupBox(tr(boxText), this);
        box->setObjectName(QLatin1String(boxName));
        auto *grid = new QGridLayout(box);
        grid->setSpacing(6);
        grid->setContentsMargins(8, 8, 8, 8);
        // The list and button were created as children of the page. They move into the box because
        // its grid manages widgets inside the box.
        list->setParent(box);
        details->setParent(box);
        grid->addWidget(list, 0, 0, 1, 4);
        grid->addItem(new QSpacerItem(204, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
        grid->addWidget(details, 1, 3);
        layout->addWidget(box);
        layout->addWidget(progress);
    }

    IconsetSelect *list;
    IconButton *details;
    QProgressBar *progress;
};

class IconsetEmoUI : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(IconsetEmo)

public:
    IconsetEmoUI()
    {
        setObjectName(QStringLiteral("IconsetEmo"));
        resize(256, 195);
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);
        ck_useEmoticons = new QCheckBox(tr("Enable emoticons"), this);
        ck_useEmoticons->setObjectName(QStringLiteral("ck_useEmoticons"));
        ck_useEmoticons->setChecked(true);
        layout->addWidget(ck_useEmoticons);
        groupBox9 = new QGroupBox(tr("Emoticon iconsets"), this);
        groupBox9->setObjectName(QStringLiteral("groupBox9"));
        auto *grid = new QGridLayout(groupBox9);
        grid->setSpacing(6);
        grid->setContentsMargins(8, 8, 8, 8);
        iss_emoticons = new IconsetSelect(groupBox9);
        iss_emoticons->setObjectName(QStringLiteral("iss_emoticons"));
        // Several sets can be in use together, and a click switches one without clearing the
        // others.
        iss_emoticons->setSelectionMode(QAbstractItemView::MultiSelection);
        grid->addWidget(iss_emoticons, 0, 0, 1, 4);
        pb_emoUp = makeButton(groupBox9, "pb_emoUp", tr("Up"));
        pb_emoUp->setTextVisible(false);
        pb_emoUp->setKivIcon(QStringLiteral("kiv/arrowUp"));
        pb_emoUp->setToolTip(tr("Move the current iconset up"));
        pb_emoDown = makeButton(groupBox9, "pb_emoDown", tr("Down"));
        pb_emoDown->setTextVisible(false);
        pb_emoDown->setKivIcon(QStringLiteral("kiv/arrowDown"));
        pb_emoDown->setToolTip(tr("Move the current iconset down"));
        pb_emoDetails = makeButton(groupBox9, "pb_emoDetails", tr("&Show details"));
        grid->addWidget(pb_emoUp, 1, 0);
        grid->addWidget(pb_emoDown, 1, 1);
        grid->addItem(new QSpacerItem(204, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
        grid->addWidget(pb_emoDetails, 1, 3);
        layout->addWidget(groupBox9);
        // Placed outside the group box, which is disabled during a load, so the bar isn't greyed
        // out with it.
        progress = makeProgress(this);
        layout->addWidget(progress);
    }

    QCheckBox *ck_useEmoticons;
    QGroupBox *groupBox9;
    IconsetSelect *iss_emoticons;
    IconButton *pb_emoUp;
    IconButton *pb_emoDown;
    IconButton *pb_emoDetails;
    QProgressBar *progress;
};

OptionsTabIconsetBase::OptionsTabIconsetBase(
    QObject *parent, const QByteArray &id, const QString &name, const QString &desc, const QString &subdir)
    : OptionsTab(parent, id, QByteArray(), name, desc)
    , subdir(subdir)
    , arrivalTimer(new QTimer(this))
{
    setStretchable(true);
    arrivalTimer->setSingleShot(true);
    // A zero interval fires when control is back in the event loop. Starting the timer again while
    // it is pending just restarts it, so a burst of events leads to one turn, not one turn per
    // event.
    arrivalTimer->setInterval(0);
    connect(arrivalTimer, &QTimer::timeout, this, &OptionsTabIconsetBase::takeArrivals);
}

OptionsTabIconsetBase::~OptionsTabIconsetBase()
{
    // The loader finishes on its own thread and is collected by the application; from
    // now on it posts nothing to this page.
    if (loader)
        loader->cancel();
    // Gives back this page's share if it goes away in the middle of a load; otherwise the
    // remaining pages would keep working with too small a budget.
    setSharingTurns(false);
}

// Counts a page once however often it is called with the same value. That lets the destructor call
// it without knowing whether the load has ended.
void OptionsTabIconsetBase::setSharingTurns(bool sharing)
{
    if (sharing == sharingTurns)
        return;
    sharingTurns = sharing;
    pagesSharingTurns += sharing ? 1 : -1;
}

// Null before the first load and again once the finish event has been handled, even if arrivals
// are still queued.
QThread *OptionsTabIconsetBase::loadThread() const
{
    return loader;
}

// Resets the state of an earlier load and starts a new loader. The form has to exist, because
// progressBar() reads from it.
void OptionsTabIconsetBase::startLoad(const QStringList &skip, bool kdeEmoticons)
{
    QProgressBar *progress = progressBar();
    progress->show();
    progress->setValue(0);
    // The loader says how many will come before the first one does.
    expected = 0;
    arrived = 0;
    // An invalid timer makes the first slice update the bar at once instead of waiting out the 100
    // ms.
    progressShown.invalidate();
    arrivals.clear();
    finishArrived = false;
    loader = new IconsetLoadThread(this, subdir);
    // The loader's fields are set before start(), because from then on its thread may be reading
    // them.
    loader->loaded = skip;
    loader->loadKdeEmoticons = kdeEmoticons;
    loader->start(QThread::InheritPriority);
    setSharingTurns(true);
}

// Takes the loader's events on the page's own thread, which is why the queue needs no lock. The
// work is left to the timer, so even a quick run of events costs little here.
bool OptionsTabIconsetBase::event(QEvent *event)
{
    if (event->type() == IconsetLoadEvent::eventType) {
        auto *load = static_cast<IconsetLoadEvent *>(event);
        // Results from a loader other than the current one are dropped, so a cancelled or earlier
        // load can't mix its sets into this list.
        if (!loader || load->thread != loader)
            return false;
        arrivals.append(load->iconset);
        arrivalTimer->start();
        return true;
    }
    if (event->type() == IconsetCountEvent::eventType) {
        auto *count = static_cast<IconsetCountEvent *>(event);
        if (!loader || count->thread != loader)
            return false;
        expected = count->expected;
        return true;
    }
    if (event->type() == IconsetFinishEvent::eventType) {
        if (!loader)
            return false;
        // The loader posts nothing more and is collected next, maybe before the last
        // arrivals are taken: it must not be touched from here on.
        loader = nullptr;
        // Remembered instead of acted on, because sets received earlier may still be waiting in
        // the queue. takeArrivals() ends the load after the last of them.
        finishArrived = true;
        arrivalTimer->start();
        return true;
    }
    return OptionsTab::event(event);
}

// Works off the queue for one slice and then returns to the event loop. The time is checked before
// a set is taken, so a slow set can overrun the budget but is not cut off halfway.
void OptionsTabIconsetBase::takeArrivals()
{
    QElapsedTimer slice;
    slice.start();
    const int before = arrived;
    // Three pages loading together get 4000000 / 3 = 1333333 ns each. qMax() rules out a division
    // by zero.
    const qint64 budget = turnBudgetNs / qMax(1, pagesSharingTurns);
    while (!arrivals.isEmpty() && slice.nsecsElapsed() < budget) {
        const std::optional<Iconset> iconset = arrivals.takeFirst();
        // An event without an iconset still counts, since it is one of the number the loader
        // announced; it just adds nothing to the list.
        ++arrived;
        if (iconset)
            iconsetLoaded(*iconset);
    }
    // Redrawing the bar for every slice would eat into the time for loading, so it moves at most
    // once in 100 ms.
    if (arrived != before && (!progressShown.isValid() || progressShown.elapsed() >= 100)) {
        // With 3 of 8 taken this gives 300 / 8 = 37. qMax() covers a count that is still 0, and
        // qMin() caps the value if more arrive than announced.
        progressBar()->setValue(qMin(100, arrived * 100 / qMax(1, expected)));
        progressShown.start();
    }
    if (!arrivals.isEmpty()) {
        arrivalTimer->start();
        return;
    }
    // An empty queue alone does not end the load: the loader may just be slower than the page. Its
    // next event starts the timer again.
    if (!finishArrived)
        return;
    // Cleared first, so that a later turn of the timer can't finish the same load twice.
    finishArrived = false;
    setSharingTurns(false);
    // The throttling above may have skipped the last steps, so the bar is filled explicitly.
    progressBar()->setValue(100);
    loadFinished();
    progressBar()->hide();
}

// Opens a window with the icons of the set and returns without waiting for it. An empty set, which
// has nothing to show, is ignored.
void OptionsTabIconsetBase::showDetails(const Iconset &iconset)
{
    if (iconset.count() == 0)
        return;
    auto *dialog = new IconsetDetailsDlg(
        host(), parentDialog() ? parentDialog()->parentWidget() : nullptr, "IconsetDetailsDlg", false);
    dialog->displayIconset(iconset);
    dialog->show();
}

// Reduces the path to its last part, so ".../moods/example" is stored as "example". Saving and
// comparing both go through here, which keeps the two forms alike.
QString OptionsTabIconsetBase::storedName(const Iconset &iconset)
{
    return QFileInfo(iconset.fileName()).fileName();
}

OptionsTabIconsetSingle::OptionsTabIconsetSingle(QObject *parent, const QByteArray &id, const QString &name,
    const QString &desc, const QString &subdir, const QString &optionKey, const Form &form)
    : OptionsTabIconsetBase(parent, id, name, desc, subdir)
    , optionKey(optionKey)
    , form(form)
{
}

OptionsTabIconsetSingle::~OptionsTabIconsetSingle() = default;

QWidget *OptionsTabIconsetSingle::widget()
{
    if (w)
        return nullptr;
    w = new IconsetChooserUI(
        form.formName, form.listName, form.buttonName, form.buttonText, form.boxName, form.boxText, form.system);
    connect(w->details, &QPushButton::clicked, this, &OptionsTabIconsetSingle::previewIconset);
    return w;
}

// Needs the form. Loads start from restoreOptions(), which checks for it first.
QProgressBar *OptionsTabIconsetSingle::progressBar() const
{
    return w->progress;
}

// Starts a fresh load of the list. A call during a load is ignored, so two loaders don't fill one
// list. The controls stay disabled until loadFinished().
void OptionsTabIconsetSingle::restoreOptions()
{
    if (!w || isLoading())
        return;
    w->list->clear();
    w->setCursor(Qt::WaitCursor);
    w->list->setEnabled(false);
    w->details->setEnabled(false);
    if (!form.system) {
        QPalette inactive = w->palette();
        inactive.setCurrentColorGroup(QPalette::Inactive);
        w->list->setPalette(inactive);
        w->details->setPalette(inactive);
    }
    startLoad();
}

// Appends the set and makes it current if it is the stored choice. If two sets share the stored
// name, the later one ends up current.
void OptionsTabIconsetSingle::iconsetLoaded(Iconset iconset)
{
    KivIconset::instance()->dropFirstAnimationFrame(iconset);
    w->list->insertItem(iconset);
    if (storedName(iconset) == options()->getOption(optionKey).toString())
        w->list->setCurrentItem(w->list->lastItem());
}

void OptionsTabIconsetSingle::loadFinished()
{
    w->list->setEnabled(true);
    w->details->setEnabled(true);
    if (!form.system) {
        // An empty palette drops the one set in restoreOptions() and lets the widget inherit its
        // colours again. The test on form.system has to be the same in both places.
        w->list->setPalette(QPalette());
        w->details->setPalette(QPalette());
    }
    // Connected after the sets are in, so choosing the stored set during the first load does not
    // count as a change by the user. UniqueConnection keeps later loads from adding a second
    // connection, which would report each change twice.
    connect(w->list, &QListWidget::currentItemChanged, this, &OptionsTab::dataChanged, Qt::UniqueConnection);
    w->unsetCursor();
}

// During a load the list is incomplete and the stored set may not have arrived yet, so nothing is
// written.
void OptionsTabIconsetSingle::applyOptions()
{
    if (!w || isLoading())
        return;
    const Iconset chosen = w->list->iconset();
    // An empty set means there is no usable choice; the option then keeps its value instead of
    // being overwritten with an empty name.
    if (chosen.count() > 0)
        options()->setOption(optionKey, storedName(chosen));
}

void OptionsTabIconsetSingle::previewIconset()
{
    if (w)
        showDetails(w->list->iconset());
}

// The context inside QT_TRANSLATE_NOOP has to equal the form name, the first entry of the braces,
// because the form translates its texts under that name. The macro just marks the text and leaves
// it unchanged.
OptionsTabIconsetMoods::OptionsTabIconsetMoods(QObject *parent)
    : OptionsTabIconsetSingle(parent, "iconset_moods", tr("Moods"), tr("Select your mood iconset"),
        QStringLiteral("/moods"), QStringLiteral("options.iconsets.moods"),
        { "IconsetMood", "iss_moods", "pb_moodDetails", QT_TRANSLATE_NOOP("IconsetMood", "&Show Details"), "groupBox9",
            QT_TRANSLATE_NOOP("IconsetMood", "Mood iconsets"), false })
{
}

OptionsTabIconsetActivity::OptionsTabIconsetActivity(QObject *parent)
    : OptionsTabIconsetSingle(parent, "iconset_activities", tr("Activity"), tr("Select your activity iconset"),
        QStringLiteral("/activities"), QStringLiteral("options.iconsets.activities"),
        { "IconsetActivity", "iss_activity", "pb_activityDetails",
            QT_TRANSLATE_NOOP("IconsetActivity", "&Show Details"), "groupBox9",
            QT_TRANSLATE_NOOP("IconsetActivity", "Activity iconsets"), false })
{
}

OptionsTabIconsetClients::OptionsTabIconsetClients(QObject *parent)
    : OptionsTabIconsetSingle(parent, "iconset_clients", tr("Clients"), tr("Select your clients iconset"),
        QStringLiteral("/clients"), QStringLiteral("options.iconsets.clients"),
        { "IconsetClient", "iss_clients", "pb_clientDetails", QT_TRANSLATE_NOOP("IconsetClient", "&Show Details"),
            "groupBox9", QT_TRANSLATE_NOOP("IconsetClient", "Client iconsets"), false })
{
}

// The last value, true, picks the form with a label in place of the group box, so textLabel1_2_2
// names that label here. It also leaves the palettes alone during a load.
OptionsTabIconsetSystem::OptionsTabIconsetSystem(QObject *parent)
    : OptionsTabIconsetSingle(parent, "iconset_system", tr("System Icons"), tr("Select the system iconset"),
        QStringLiteral("/system"), QStringLiteral("options.iconsets.system"),
        { "IconsetSystem", "iss_system", "pb_sysDetails", QT_TRANSLATE_NOOP("IconsetSystem", "&Show details"),
            "textLabel1_2_2", QT_TRANSLATE_NOOP("IconsetSystem", "System iconset:"), true })
{
}

OptionsTabIconsetAffiliations::OptionsTabIconsetAffiliations(QObject *parent)
    : OptionsTabIconsetSingle(parent, "iconset_affiliations", tr("Affiliations"),
        tr("Select your affiliations iconset"), QStringLiteral("/affiliations"),
        QStringLiteral("options.iconsets.affiliations"),
        { "IconsetAffiliation", "iss_affiliation", "pb_affiliationDetails",
            QT_TRANSLATE_NOOP("IconsetAffiliation", "&Show Details"), "groupBox10",
            QT_TRANSLATE_NOOP("IconsetAffiliation", "Affiliation iconsets"), false })
{
}

OptionsTabIconsetEmoticons::OptionsTabIconsetEmoticons(QObject *parent)
    : OptionsTabIconsetBase(
        parent, "iconset_emoticons", tr("Emoticons"), tr("Select your emoticon iconsets"), QStringLiteral("/emoticons"))
{
}

OptionsTabIconsetEmoticons::~OptionsTabIconsetEmoticons() = default;

QWidget *OptionsTabIconsetEmoticons::widget()
{
    if (w)
        return nullptr;
    w = new IconsetEmoUI;
    connect(w->pb_emoDetails, &QPushButton::clicked, this, &OptionsTabIconsetEmoticons::previewIconset);
    // Slots run in the order they were connected, so the set has moved by the time dataChanged()
    // is emitted. The Down button is wired in the same way.
    connect(w->pb_emoUp, &QPushButton::clicked, w->iss_emoticons, &IconsetSelect::moveItemUp);
    connect(w->pb_emoUp, &QPushButton::clicked, this, &OptionsTab::dataChanged);
    connect(w->pb_emoDown, &QPushButton::clicked, w->iss_emoticons, &IconsetSelect::moveItemDown);
    connect(w->pb_emoDown, &QPushButton::clicked, this, &OptionsTab::dataChanged);
    w->ck_useEmoticons->setToolTip(
        tr("<P>Emoticons are short sequences of characters that are used to convey an emotion or idea.</P>"
           "<P>Enable this option if you want Kivora to replace common emoticons with a graphical image.</P>")
        + QStringLiteral("<P>") + tr("For example, <B>:-)</B> would be replaced by")
        + QStringLiteral(" <icon name=\"kiv/smile\"></P>"));
    return w;
}

QProgressBar *OptionsTabIconsetEmoticons::progressBar() const
{
    return w->progress;
}

// Puts the sets in use at the top, selected and in their current order, then loads the others
// behind them. Like the single pages, it ignores a call while a load is running.
void OptionsTabIconsetEmoticons::restoreOptions()
{
    if (!w || isLoading())
        return;
    w->ck_useEmoticons->setChecked(options()->getOption(useEmoticonsKey).toBool());
    w->iss_emoticons->clear();
    QStringList inUse;
    for (const Iconset &iconset : std::as_const(KivIconset::instance()->emoticons)) {
        w->iss_emoticons->insertItem(iconset);
        w->iss_emoticons->lastItem()->setSelected(true);
        // The ids go to the loader as already loaded, so that a set in use is not listed a second
        // time.
        inUse.append(iconset.id());
    }
    w->setCursor(Qt::WaitCursor);
    w->ck_useEmoticons->setEnabled(false);
    // Disabling the group box covers the list and its buttons in one step; the check box stands
    // outside it and is disabled separately.
    w->groupBox9->setEnabled(false);
    startLoad(inUse, true);
}

// A set that arrives here is left unselected: those in use were inserted by restoreOptions()
// before the load began.
void OptionsTabIconsetEmoticons::iconsetLoaded(Iconset iconset)
{
    KivIconset::removeAnimation(iconset);
    w->iss_emoticons->insertItem(iconset);
}

void OptionsTabIconsetEmoticons::loadFinished()
{
    w->ck_useEmoticons->setEnabled(true);
    w->groupBox9->setEnabled(true);
    // Made at the end of the load, so filling the list for the first time is not taken for a
    // change; UniqueConnection keeps repeated loads from doubling it.
    connect(w->iss_emoticons, &QListWidget::currentItemChanged, this, &OptionsTab::dataChanged, Qt::UniqueConnection);
    // A click toggles a set in or out without always moving the current item.
    connect(w->iss_emoticons, &QListWidget::itemSelectionChanged, this, &OptionsTab::dataChanged, Qt::UniqueConnection);
    w->unsetCursor();
}

// Stores the selected sets from top to bottom, so the Up and Down buttons decide the order. With
// rows A, B and C and B not selected, the list is A, C.
void OptionsTabIconsetEmoticons::applyOptions()
{
    if (!w || isLoading())
        return;
    OptionsTree *options = this->options();
    options->setOption(useEmoticonsKey, w->ck_useEmoticons->isChecked());
    QStringList names;
    for (int row = 0; row < w->iss_emoticons->count(); ++row) {
        QListWidgetItem *item = w->iss_emoticons->item(row);
        // The cast gives null for an item of another type, and such a row is skipped, as is a set
        // without icons.
        auto *iconsetItem = dynamic_cast<IconWidgetItem *>(item);
        if (item->isSelected() && iconsetItem && iconsetItem->iconset().count() > 0)
            names.append(storedName(iconsetItem->iconset()));
    }
    // Written even when empty: with no set selected, the stored list is cleared.
    options->setOption(emoticonsKey, names);
}

void OptionsTabIconsetEmoticons::previewIconset()
{
    if (w)
        showDetails(w->iss_emoticons->iconset());
}
