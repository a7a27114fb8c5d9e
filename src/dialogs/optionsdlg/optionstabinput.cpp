/*
 * Shows the input settings as check boxes and a tickable dictionary list, and moves them between
 * the option tree and the widgets. widget() must run first: it creates the form and reads the
 * available languages, and restoring or applying without a form does nothing. The chosen languages
 * live in the selection set, which loadSelectedLanguages() fills from the stored tags,
 * itemChanged() keeps in step with the ticks, and applyOptions() stores and hands to the spell
 * checker. The tree is filled only when spell checking is on.
 */
#include "optionstabinput.h"

#include "kivoptions.h"
#include "spellchecker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

const QString autoResizeKey = QStringLiteral("options.ui.chat.use-expanding-line-edit");
const QString autoCapitalizeKey = QStringLiteral("options.ui.chat.auto-capitalize");
const QString enabledKey = QStringLiteral("options.ui.spell-check.enabled");
const QString langsKey = QStringLiteral("options.ui.spell-check.langs");

// The stored tags are locale names, "en_US" as the dictionaries are named.
QString localeTag(const LanguageManager::LangId &language)
{
    return LanguageManager::toString(language).replace(QLatin1Char('-'), QLatin1Char('_'));
}

// Sorted by tag, so the stored string does not depend on a hash seed.
QList<LanguageManager::LangId> sortedByTag(const QSet<LanguageManager::LangId> &languages)
{
    QList<LanguageManager::LangId> list(languages.cbegin(), languages.cend());
    std::sort(list.begin(), list.end(),
        [](const LanguageManager::LangId &a, const LanguageManager::LangId &b) { return localeTag(a) < localeTag(b); });
    return list;
}

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptInputUI : public QWidget {
    // There is no Q_OBJECT here, so tr() takes its context from this macro: translations are
    // looked up under "OptInput", not under the class name.
    Q_DECLARE_TR_FUNCTIONS(OptInput)

public:
    explicit OptInputUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptInputUI"));
        setWindowTitle(QStringLiteral("OptInputUI"));
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);

        isAutoResize = new QCheckBox(tr("Auto-resize text input field"), this);
        isAutoResize->setObjectName(QStringLiteral("isAutoResize"));
        layout->addWidget(isAutoResize);
        ck_autoCapitalize = new QCheckBox(tr("Automatically capitalize the first letter in a sentence"), this);
        ck_autoCapitalize->setObjectName(QStringLiteral("ck_autoCapitalize"));
        layout->addWidget(ck_autoCapitalize);
        isSpellCheck = new QCheckBox(tr("Enable Spell Checking"), this);
        isSpellCheck->setObjectName(QStringLiteral("isSpellCheck"));
        layout->addWidget(isSpellCheck);

        // The tree and the warning label are children of this box, so enabling or disabling the
        // box does the same to both.
        groupBoxDicts = new QGroupBox(tr("Available spellcheck dictionaries"), this);
        groupBoxDicts->setObjectName(QStringLiteral("groupBoxDicts"));
        auto *groupLayout = new QVBoxLayout(groupBoxDicts);
        availDicts = new QTreeWidget(groupBoxDicts);
        availDicts->setObjectName(QStringLiteral("availDicts"));
        availDicts->setColumnCount(1);
        availDicts->setHeaderHidden(true);
        availDicts->setRootIsDecorated(false);
        availDicts->setEditTriggers(QAbstractItemView::NoEditTriggers);
        groupLayout->addWidget(availDicts);
        dictsWarnLabel = new QLabel(tr("No dictionaries found"), groupBoxDicts);
        dictsWarnLabel->setObjectName(QStringLiteral("dictsWarnLabel"));
        dictsWarnLabel->setFrameShape(QFrame::StyledPanel);
        dictsWarnLabel->setWordWrap(true);
        groupLayout->addWidget(dictsWarnLabel);
        layout->addWidget(groupBoxDicts);
    }

    QCheckBox *isAutoResize;
    QCheckBox *ck_autoCapitalize;
    QCheckBox *isSpellCheck;
    QGroupBox *groupBoxDicts;
    QTreeWidget *availDicts;
    QLabel *dictsWarnLabel;
};

OptionsTabInput::OptionsTabInput(QObject *parent)
    : OptionsTab(
        parent, "input", QByteArray(), tr("Input"), tr("Input options"), QStringLiteral("kiv/action_templates_edit"))
{
    setStretchable(true);
}

OptionsTabInput::~OptionsTabInput() = default;

// Hands out the form once: while w is set, a further call returns null. The form is created
// without a parent, so whoever receives it has to place it.
QWidget *OptionsTabInput::widget()
{
    if (w)
        return nullptr;
    w = new OptInputUI(nullptr);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Read once per form; a dictionary added later does not show up in this form's list.
    availableLanguages = SpellChecker::instance()->allLanguages();
    const QList<LanguageManager::LangId> best = LanguageManager::bestMatches(availableLanguages, false);
    defaultLanguages = QSet<LanguageManager::LangId>(best.cbegin(), best.cend());

    w->isSpellCheck->setToolTip(tr("Check this option if you want your spelling to be checked"));
    w->ck_autoCapitalize->setToolTip(
        tr("Enables automatic substitution of the first letter in a sentence to the same capital letter"));
    connect(w->isSpellCheck, &QCheckBox::toggled, this, &OptionsTabInput::itemToggled);
    return w;
}

// Replaces the selection with the stored one, dropping ticks that were not applied. A stored
// language without a dictionary stays in the set though the list has no row for it, so applying
// writes it back.
void OptionsTabInput::loadSelectedLanguages()
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Any run of blanks separates tags, and blanks at the ends yield no empty tag: " en_US  de_DE"
    // gives two.
    const QStringList tags = options()->getOption(langsKey).toString().split(blanks, Qt::SkipEmptyParts);
    QSet<LanguageManager::LangId> chosen;
    for (const QString &tag : tags) {
        const LanguageManager::LangId id = LanguageManager::fromString(tag);
        // An id with language 0 is dropped; if no tag is left after that, the defaults apply.
        if (id.language)
            chosen.insert(id);
    }
    selection = chosen.isEmpty() ? defaultLanguages : chosen;
}

// Rebuilds the rows from the available languages and ticks those in the selection, so the
// selection must be loaded first.
void OptionsTabInput::fillDictionaryList()
{
    if (!w || availableLanguages.isEmpty())
        return;
    QTreeWidget *tree = w->availDicts;
    // Filling the rows changes items, which would reach itemChanged() and report a change the user
    // never made. Dropping the connection also keeps a refill from connecting twice.
    disconnect(tree, nullptr, this, nullptr);
    tree->clear();
    // Listed by name so the user finds a language where the alphabet puts it.
    QList<LanguageManager::LangId> languages = sortedByTag(availableLanguages);
    // The sort is stable on a list already ordered by tag, so languages with equal names keep tag
    // order and do not swap places between fills.
    std::stable_sort(
        languages.begin(), languages.end(), [](const LanguageManager::LangId &a, const LanguageManager::LangId &b) {
            return LanguageManager::languageName(a).localeAwareCompare(LanguageManager::languageName(b)) < 0;
        });
    for (const LanguageManager::LangId &language : std::as_const(languages)) {
        auto *item = new QTreeWidgetItem(tree);
        item->setText(0, LanguageManager::languageName(language));
        // The row carries its language id, which itemChanged() and syncCheckMarks() read back
        // instead of parsing the name.
        item->setData(0, Qt::UserRole, QVariant::fromValue(language));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, selection.contains(language) ? Qt::Checked : Qt::Unchecked);
    }
    connect(tree, &QTreeWidget::itemChanged, this, &OptionsTabInput::itemChanged);
}

void OptionsTabInput::syncCheckMarks()
{
    if (!w)
        return;
    // Marks set by the program are no change of the user's.
    const QSignalBlocker blocker(w->availDicts);
    for (int i = 0; i < w->availDicts->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = w->availDicts->topLevelItem(i);
        const auto language = item->data(0, Qt::UserRole).value<LanguageManager::LangId>();
        const Qt::CheckState state = selection.contains(language) ? Qt::Checked : Qt::Unchecked;
        if (item->checkState(0) != state)
            item->setCheckState(0, state);
    }
}

void OptionsTabInput::restoreOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    loadSelectedLanguages();
    w->isAutoResize->setChecked(options->getOption(autoResizeKey).toBool());
    const bool on = options->getOption(enabledKey).toBool() && SpellChecker::instance()->available();
    w->groupBoxDicts->setEnabled(on);
    // If this turns the box on, itemToggled() fills the list at once. A box that already was on
    // sends no signal, so the code below still has to set the marks itself.
    w->isSpellCheck->setChecked(on);
    if (!availableLanguages.isEmpty()) {
        w->dictsWarnLabel->hide();
        if (on) {
            if (w->availDicts->topLevelItemCount() == 0)
                fillDictionaryList();
            syncCheckMarks();
        }
    } else {
        w->dictsWarnLabel->show();
    }
    w->ck_autoCapitalize->setChecked(options->getOption(autoCapitalizeKey).toBool());
}

// Switching on starts again from the stored languages, so they replace ticks that were changed but
// not applied. Switching off leaves the rows and their marks in place and greys the box.
void OptionsTabInput::itemToggled(bool on)
{
    if (!w)
        return;
    if (on) {
        loadSelectedLanguages();
        fillDictionaryList();
        syncCheckMarks();
    }
    w->groupBoxDicts->setEnabled(on);
}

// Changes made by fillDictionaryList() and syncCheckMarks() do not arrive here. The selection is
// updated before dataChanged() goes out, so a listener that applies at once works with the new
// set.
void OptionsTabInput::itemChanged(QTreeWidgetItem *item, int column)
{
    if (!w || !item)
        return;
    const auto language = item->data(column, Qt::UserRole).value<LanguageManager::LangId>();
    if (item->checkState(column) == Qt::Checked)
        selection.insert(language);
    else
        selection.remove(language);
    emit dataChanged();
}

void OptionsTabInput::applyOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    const bool on = w->isSpellCheck->isChecked();
    options->setOption(enabledKey, on);
    options->setOption(autoResizeKey, w->isAutoResize->isChecked());
    if (on) {
        w->groupBoxDicts->setEnabled(true);
        SpellChecker::instance()->setActiveLanguages(selection);
        QStringList tags;
        for (const LanguageManager::LangId &language : sortedByTag(selection))
            tags.append(localeTag(language));
        // With "en_US" and "de_DE" selected this writes "de_DE en_US". An empty selection writes
        // an empty string, which the next load turns into the defaults.
        options->setOption(langsKey, tags.join(QLatin1Char(' ')));
    } else {
        // The stored tags are left as they are, so switching the check on again brings back the
        // same languages.
        selection.clear();
        SpellChecker::instance()->setActiveLanguages({});
    }
    options->setOption(autoCapitalizeKey, w->ck_autoCapitalize->isChecked());
}
