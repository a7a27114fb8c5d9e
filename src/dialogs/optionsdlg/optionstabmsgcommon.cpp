/*
 * Shows general message options and the tab settings, and copies them between the option tree and
 * the widgets. widget() builds the form and fills the action lists, restoreOptions() reads the
 * options and applyOptions() writes them. The controls that matter only with tabs are greyed while
 * tabs are off, and applying skips greyed ones, so their stored values survive. Stored values that
 * a combo box cannot show are likewise kept until the user picks a listed one.
 */
#include "optionstabmsgcommon.h"

#include "kivoptions.h"
#include "optionseditorhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using OptionsEditorHelpers::namedCheckBox;

namespace {

const QString groupingKey = QStringLiteral("options.ui.tabs.grouping");
const QString middleClickKey = QStringLiteral("options.ui.tabs.mouse-middle-button");
const QString doubleClickKey = QStringLiteral("options.ui.tabs.mouse-doubleclick-action");

// The codes of the first five grouping items; the sixth stands for any other code.
const char *const groupingCodes[] = { "C", "M", "C:M", "CM", "ACM" };
// Also the index of "[customized]": items 0 to 4 pair with the codes above and item 5 is the extra
// one, so a count above 5 means it is still in the list. A new code needs its place in the array,
// this count and the item texts alike.
constexpr int groupingCount = 5;

// These words are both the item texts and the stored values, which is why they bypass tr():
// restoreAction() finds the item by the stored word.
const char *const tabActions[] = { "none", "hide", "close", "detach" };

bool commonBool(OptionsTree *tree, const char *key)
{
    return tree->getOption(QString::fromLatin1(key)).toBool();
}

void setCommonBool(OptionsTree *tree, const char *key, bool value)
{
    tree->setOption(QString::fromLatin1(key), value);
}

// Selects the stored action; a value the list does not hold shows no choice, so that
// applying keeps it instead of writing whatever item happened to be shown.
void restoreAction(OptionsTree *tree, QComboBox *combo, const QString &key)
{
    const QString action = tree->getOption(key).toString();
    // findText() gives the index, or -1 for no match, and -1 clears the choice: "close" selects
    // item 2, while "Close" selects none.
    combo->setCurrentIndex(combo->findText(action, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Writes nothing when the box is greyed because tabs are off, or when it shows no choice because
// the stored action was unknown.
void applyAction(OptionsTree *tree, QComboBox *combo, const QString &key)
{
    if (combo->isEnabled() && combo->currentIndex() >= 0)
        tree->setOption(key, combo->currentText());
}

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptMsgCommonUI : public QWidget {
    // Without Q_OBJECT the class takes its translation context from here, so the texts are looked
    // up under "OptMsgCommon".
    Q_DECLARE_TR_FUNCTIONS(OptMsgCommon)

public:
    explicit OptMsgCommonUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptMsgCommon"));
        setWindowTitle(tr("Form"));
        resize(600, 401);
        auto *verticalLayout = new QVBoxLayout(this);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        ck_showPreviews = namedCheckBox(QStringLiteral("ck_showPreviews"), tr("Show previews for links"), this);
        ck_contactsMessageFormatting = namedCheckBox(
            QStringLiteral("ck_contactsMessageFormatting"), tr("Use contacts' message formatting"), this);
        ck_showCounter = namedCheckBox(QStringLiteral("ck_showCounter"), tr("Show character counter"), this);
        ck_audioMessage = namedCheckBox(QStringLiteral("ck_audioMessage"), tr("Enable audio messages"), this);
        ck_audioMessage->setToolTip(tr("Record and share audio message"));
        for (QCheckBox *check : { ck_showPreviews, ck_contactsMessageFormatting, ck_showCounter, ck_audioMessage })
            verticalLayout->addWidget(check);

        groupBox = new QGroupBox(tr("Tabs"), this);
        groupBox->setObjectName(QStringLiteral("groupBox"));
        auto *verticalLayout_2 = new QVBoxLayout(groupBox);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

        auto *horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        // A value of -1 leaves that side at its default; just the top margin is set.
        horizontalLayout->setContentsMargins(-1, 10, -1, -1);
        ck_tabChats = namedCheckBox(QStringLiteral("ck_tabChats"), tr("Use tabbed mode:"), groupBox);
        ck_tabChats->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cb_tabGrouping = new QComboBox(groupBox);
        cb_tabGrouping->setObjectName(QStringLiteral("cb_tabGrouping"));
        // The order must follow groupingCodes, since the index is what links text and code: item
        // 2, chats and mucs separately, stands for "C:M".
        cb_tabGrouping->addItems({ tr("for chats only"), tr("for mucs only"), tr("for chats and mucs separately"),
            tr("for mucs and chats in one window"), tr("for mucs, chats and roster in one window"),
            tr("[customized]") });
        horizontalLayout->addWidget(ck_tabChats);
        horizontalLayout->addStretch();
        horizontalLayout->addWidget(cb_tabGrouping);
        verticalLayout_2->addLayout(horizontalLayout);

        ck_showTabButtons = namedCheckBox(QStringLiteral("ck_showTabButtons"), tr("Show tab buttons"), groupBox);
        verticalLayout_2->addWidget(ck_showTabButtons);
        ck_tabShortcuts
            = namedCheckBox(QStringLiteral("ck_tabShortcuts"), tr("Enable Alt-[0-9] tab shortcuts"), groupBox);
        verticalLayout_2->addWidget(ck_tabShortcuts);

        // groupBox has to exist by now, because actionRow() makes it the parent of the label and
        // combo box it creates.
        actionRow(verticalLayout_2, QStringLiteral("horizontalLayout_2"), QStringLiteral("lb_tabMdlClick"),
            tr("Action for mouse middle click on tabs:"), QStringLiteral("cb_tabMdlClick"), lb_tabMdlClick,
            cb_tabMdlClick);
        actionRow(verticalLayout_2, QStringLiteral("horizontalLayout_3"), QStringLiteral("lb_tabDblClick"),
            tr("Action for mouse double click on tabs:"), QStringLiteral("cb_tabDblClick"), lb_tabDblClick,
            cb_tabDblClick);

        verticalLayout->addWidget(groupBox);
        verticalLayout->addStretch();
    }

    // The controls that depend on tabbed mode, for both the live toggle and the restore. One added
    // here is greyed with the rest, but applyOptions() needs its own isEnabled() test for it.
    QList<QWidget *> tabDependents() const
    {
        return { cb_tabGrouping, ck_showTabButtons, ck_tabShortcuts, cb_tabMdlClick, cb_tabDblClick };
    }

    QCheckBox *ck_showPreviews;
    QCheckBox *ck_contactsMessageFormatting;
    QCheckBox *ck_showCounter;
    QCheckBox *ck_audioMessage;
    QGroupBox *groupBox;
    QCheckBox *ck_tabChats;
    QComboBox *cb_tabGrouping;
    QCheckBox *ck_showTabButtons;
    QCheckBox *ck_tabShortcuts;
    QLabel *lb_tabMdlClick;
    QComboBox *cb_tabMdlClick;
    QLabel *lb_tabDblClick;
    QComboBox *cb_tabDblClick;

private:
    // Puts a label on the left and an empty combo box on the right. The last two parameters are
    // references to the members, which are set here; widget() adds the items later.
    void actionRow(QVBoxLayout *into, const QString &layoutName, const QString &labelName, const QString &text,
        const QString &comboName, QLabel *&label, QComboBox *&combo)
    {
        auto *row = new QHBoxLayout;
        row->setObjectName(layoutName);
        label = new QLabel(text, groupBox);
        label->setObjectName(labelName);
        combo = new QComboBox(groupBox);
        combo->setObjectName(comboName);
        row->addWidget(label);
        row->addStretch();
        row->addWidget(combo);
        into->addLayout(row);
    }
};

OptionsTabMsgCommon::OptionsTabMsgCommon(QObject *parent)
    // Translations are keyed by this description, whose first letter is a Cyrillic Es.
    : OptionsTab(parent, "common", QByteArray(), tr("Common"), tr("\u0421ommon options for messages section"),
        QStringLiteral("kiv/advanced"))
{
    setStretchable(true);
}

OptionsTabMsgCommon::~OptionsTabMsgCommon() = default;

// Builds the form at the first call and returns null while it exists.
QWidget *OptionsTabMsgCommon::widget()
{
    if (w)
        return nullptr;
    w = new OptMsgCommonUI(nullptr);
    // From here on the check box itself switches the tab controls, with no slot of this class in
    // between.
    for (QWidget *dependent : w->tabDependents())
        connect(w->ck_tabChats, &QCheckBox::toggled, dependent, &QWidget::setEnabled);

    w->ck_tabChats->setToolTip(tr("Makes Kivora open chats in a tabbed window."));
    w->ck_showPreviews->setToolTip(tr("Show under links to some media content preview of the content. It's also "
                                      "possible to play audio and video right in chat."));
    w->ck_showCounter->setToolTip(
        tr("Makes Kivora show message length counter. Check this if you want to know how long "
           "is your message. Can be useful when you're using SMS transport."));
    w->ck_contactsMessageFormatting->setToolTip(
        tr("If enabled, Kivora will display incoming messages formatted in the style specified by the contact"));

    // Both boxes need their items before restoreOptions() runs, or no stored action would be
    // found.
    for (const char *action : tabActions) {
        w->cb_tabMdlClick->addItem(QString::fromLatin1(action));
        w->cb_tabDblClick->addItem(QString::fromLatin1(action));
    }
    return w;
}

void OptionsTabMsgCommon::restoreOptions()
{
    if (!w)
        return;
    w->ck_showCounter->setChecked(commonBool(options(), "options.ui.message.show-character-count"));
    w->ck_contactsMessageFormatting->setChecked(commonBool(options(), "options.html.chat.render"));
    w->ck_showTabButtons->setChecked(commonBool(options(), "options.ui.tabs.show-tab-buttons"));
    const bool useTabs = commonBool(options(), "options.ui.tabs.use-tabs");
    w->ck_tabChats->setChecked(useTabs);
    // toggled() comes only when the state changes. The box starts unchecked, so with tabs off in
    // the options no signal would come and the controls would stay enabled.
    for (QWidget *dependent : w->tabDependents())
        dependent->setEnabled(useTabs);
    w->ck_audioMessage->setChecked(commonBool(options(), "options.media.audio-message"));

    const QString grouping = options()->getOption(groupingKey).toString();
    int match = -1;
    for (int i = 0; i < groupingCount; ++i) {
        // The codes differ, so at most one fits; "CM" gives 3, and an unknown code leaves -1.
        if (grouping == QLatin1String(groupingCodes[i]))
            match = i;
    }
    QComboBox *groupingBox = w->cb_tabGrouping;
    if (match >= 0) {
        // The index is set before the extra item goes, so removing it never takes away the current
        // choice.
        groupingBox->setCurrentIndex(match);
        if (groupingBox->count() > groupingCount)
            groupingBox->removeItem(groupingCount);
    } else {
        // An unknown code shows "[customized]", item 5, while the list still has six items. Once
        // that item was removed, the list shows no choice instead; either way applying leaves the
        // code alone.
        groupingBox->setCurrentIndex(groupingBox->count() > groupingCount ? groupingCount : -1);
    }

    w->ck_tabShortcuts->setChecked(commonBool(options(), "options.ui.tabs.use-tab-shortcuts"));
    w->ck_showPreviews->setChecked(commonBool(options(), "options.ui.chat.show-previews"));
    restoreAction(options(), w->cb_tabMdlClick, middleClickKey);
    restoreAction(options(), w->cb_tabDblClick, doubleClickKey);
}

void OptionsTabMsgCommon::applyOptions()
{
    if (!w)
        return;
    setCommonBool(options(), "options.ui.message.show-character-count", w->ck_showCounter->isChecked());
    setCommonBool(options(), "options.html.chat.render", w->ck_contactsMessageFormatting->isChecked());
    setCommonBool(options(), "options.media.audio-message", w->ck_audioMessage->isChecked());
    // Greyed means tabs are off, and the stored value is then left alone. The use-tabs option
    // below is written in either case.
    if (w->ck_showTabButtons->isEnabled())
        setCommonBool(options(), "options.ui.tabs.show-tab-buttons", w->ck_showTabButtons->isChecked());
    setCommonBool(options(), "options.ui.tabs.use-tabs", w->ck_tabChats->isChecked());

    QComboBox *groupingBox = w->cb_tabGrouping;
    const int grouping = groupingBox->currentIndex();
    // "[customized]" or no choice keeps the stored code, which this list cannot show.
    if (groupingBox->isEnabled() && grouping >= 0 && grouping < groupingCount) {
        // Item 4 stores "ACM", for example. With a listed code in force the extra item has no
        // meaning any more and is dropped from the list.
        options()->setOption(groupingKey, QString::fromLatin1(groupingCodes[grouping]));
        if (groupingBox->count() > groupingCount)
            groupingBox->removeItem(groupingCount);
    }

    if (w->ck_tabShortcuts->isEnabled())
        setCommonBool(options(), "options.ui.tabs.use-tab-shortcuts", w->ck_tabShortcuts->isChecked());
    setCommonBool(options(), "options.ui.chat.show-previews", w->ck_showPreviews->isChecked());
    applyAction(options(), w->cb_tabMdlClick, middleClickKey);
    applyAction(options(), w->cb_tabDblClick, doubleClickKey);
}
