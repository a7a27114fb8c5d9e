/*
 * Offers one tab per theme provider, where the user picks a theme and a style, and a parent tab
 * that creates those tabs. The rows of a provider's tab come from a KivThemeModel, seen through a
 * sorting proxy, and arrive after the form is built. Until the user picks a row, the tab selects
 * the current theme itself when its row appears. Two flags keep these cases apart:
 * selectingCurrent marks a selection made by the code, and userChose stops later rows from
 * replacing the user's pick. Apply writes the selected row and style back through the proxy.
 */
#include "optionstabappearancethemes.h"

#include "kivthememanager.h"
#include "kivthememodel.h"
#include "kivthemeprovider.h"
#include "notyetavailable.h"
#include "optionsdlghost.h"
#include "urlobject.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSignalBlocker>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

// The form of a provider's tab, built in code with the object names the page and the
// tests look for.
class OptAppearanceThemeUI : public QWidget {
    // The translation context is OptAppearanceTheme, not the class name, and must stay in step
    // with the translation files.
    Q_DECLARE_TR_FUNCTIONS(OptAppearanceTheme)

public:
    explicit OptAppearanceThemeUI(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptAppearanceTheme"));
        resize(274, 257);
        auto *verticalLayout = new QVBoxLayout(this);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(6);
        verticalLayout->setContentsMargins(11, 11, 11, 11);

        auto *adapterLayout = new QHBoxLayout;
        adapterLayout->setObjectName(QStringLiteral("adapterLayout"));
        adapterLayout->setSpacing(6);
        themeView = new QTreeView(this);
        themeView->setObjectName(QStringLiteral("themeView"));
        themeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        themeView->setDragDropOverwriteMode(false);
        themeView->setDropIndicatorShown(false);
        themeView->setRootIsDecorated(false);
        themeView->setSortingEnabled(true);
        themeView->setExpandsOnDoubleClick(false);
        // With the header hidden there is no column title to click, so the order stays the one
        // widget() sets with sortByColumn().
        themeView->header()->setVisible(false);
        adapterLayout->addWidget(themeView);
        verticalLayout->addLayout(adapterLayout);

        auto *horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(6);
        lbl_style = new QLabel(tr("Style:"), this);
        lbl_style->setObjectName(QStringLiteral("lbl_style"));
        horizontalLayout->addWidget(lbl_style);
        cmb_style = new QComboBox(this);
        cmb_style->setObjectName(QStringLiteral("cmb_style"));
        lbl_style->setBuddy(cmb_style);
        horizontalLayout->addWidget(cmb_style);
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        lbl_morethemes = new URLLabel(this);
        lbl_morethemes->setObjectName(QStringLiteral("lbl_morethemes"));
        lbl_morethemes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        lbl_morethemes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lbl_morethemes->setTitle(tr("More themes"));
        // There is no place to fetch themes from yet: the link says so instead of doing nothing.
        NotYetAvailable::mark(lbl_morethemes);
        horizontalLayout->addWidget(lbl_morethemes);
        verticalLayout->addLayout(horizontalLayout);
    }

    QTreeView *themeView;
    QLabel *lbl_style;
    QComboBox *cmb_style;
    URLLabel *lbl_morethemes;
};

// The tab takes its identifier and texts from the provider, so provider must not be null here.
OptionsTabAppearanceTheme::OptionsTabAppearanceTheme(QObject *parent, KivThemeProvider *provider)
    : OptionsTab(parent, QByteArray(provider->type()), QByteArray(), provider->displayName(), provider->description())
    , provider(provider)
{
    setStretchable(true);
}

OptionsTabAppearanceTheme::~OptionsTabAppearanceTheme() = default;

QWidget *OptionsTabAppearanceTheme::widget()
{
    if (w)
        return nullptr;
    w = new OptAppearanceThemeUI;
    themesModel = new KivThemeModel(provider, this);
    sortModel = new QSortFilterProxyModel(this);
    sortModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    sortModel->setSourceModel(themesModel);
    w->themeView->setModel(sortModel);
    w->themeView->sortByColumn(0, Qt::AscendingOrder);

    // A view gets a new selection model from setModel(), so this connection has to come after that
    // call.
    connect(w->themeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &OptionsTabAppearanceTheme::themeSelected);
    // Listens to the proxy, so the row numbers received are sorted positions that can be used
    // directly with the view.
    connect(sortModel, &QAbstractItemModel::rowsInserted, this, &OptionsTabAppearanceTheme::modelRowsInserted);
    connect(w->cmb_style, &QComboBox::currentIndexChanged, this, &OptionsTab::dataChanged);

    // The themes load once the page is on screen; their rows arrive one at a time.
    QTimer::singleShot(0, themesModel, &KivThemeModel::load);
    return w;
}

// Acts on the row selected in the view, whether the user or the code selected it. With no row
// selected, nothing is written.
void OptionsTabAppearanceTheme::applyOptions()
{
    if (!w || !provider)
        return;
    const QModelIndex current = w->themeView->currentIndex();
    if (!current.isValid())
        return;
    // The role is used in two ways: reading it tells whether the row is the current theme, while
    // writing it passes the name of the chosen style. The proxy maps the index to the source
    // model's row.
    sortModel->setData(current, w->cmb_style->currentText(), KivThemeModel::IsCurrentRole);
}

// Runs for every change of the view's current row and refreshes the style list each time. Only a
// valid row not selected by modelRowsInserted() counts as the user's choice and reports a change.
void OptionsTabAppearanceTheme::themeSelected(const QModelIndex &current, const QModelIndex &previous)
{
    Q_UNUSED(previous)
    fillStyleList(current);
    if (selectingCurrent || !current.isValid())
        return;
    // The user's pick, even the first one: the current theme's row may not be there yet
    // (still loading, or failed), and the pick must still reach Apply.
    userChose = true;
    emit dataChanged();
}

// Looks for the current theme among new top-level rows. Sorting decides where they land: a theme
// loaded third may be reported as row 0.
void OptionsTabAppearanceTheme::modelRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid() || !w || userChose)
        return;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = sortModel->index(row, 0);
        if (!index.data(KivThemeModel::IsCurrentRole).toBool())
            continue;
        // setCurrentIndex() calls themeSelected() before it returns. The flag must be set around
        // it, or opening the page would look like a user's change and emit dataChanged().
        selectingCurrent = true;
        w->themeView->setCurrentIndex(index);
        selectingCurrent = false;
        // If the view already had this row as current, setCurrentIndex() sends no signal, so the
        // styles are filled here as well.
        fillStyleList(index);
    }
}

void OptionsTabAppearanceTheme::fillStyleList(const QModelIndex &index)
{
    if (!w)
        return;
    // Clearing and filling the box would emit currentIndexChanged, which widget() connects to
    // dataChanged. Blocking it leaves that signal to the user's own style choice.
    const QSignalBlocker blocker(w->cmb_style);
    w->cmb_style->clear();
    if (!index.isValid())
        return;
    w->cmb_style->addItems(index.data(KivThemeModel::StylesRole).toStringList());
    // findText() returns -1 for a style that is not in the list, which leaves the box with no
    // selection.
    w->cmb_style->setCurrentIndex(w->cmb_style->findText(index.data(KivThemeModel::StyleRole).toString()));
}

OptionsTabAppearanceThemes::OptionsTabAppearanceThemes(QObject *parent)
    : MetaOptionsTab(parent, "themes", QByteArray(), tr("Themes"), tr("Configure themes"))
{
}

OptionsTabAppearanceThemes::~OptionsTabAppearanceThemes() = default;

// The page is offered only when there is a theme manager with at least one provider; a null
// controller counts as having none.
bool OptionsTabAppearanceThemes::isAvailable(OptionsDlgHost *controller)
{
    KivThemeManager *manager = controller ? controller->themeManager() : nullptr;
    return manager && !manager->providers().isEmpty();
}

void OptionsTabAppearanceThemes::setData(OptionsDlgHost *controller, QWidget *parentDialog)
{
    // Once only: the tabs exist before the page's widget is built.
    KivThemeManager *manager = controller ? controller->themeManager() : nullptr;
    // A call without a manager adds nothing, so a later call that has one can still create the
    // tabs. They are in place before the base class's setData() runs.
    if (manager && children().isEmpty()) {
        for (KivThemeProvider *themeProvider : manager->providers())
            addChild(new OptionsTabAppearanceTheme(this, themeProvider));
    }
    MetaOptionsTab::setData(controller, parentDialog);
}
