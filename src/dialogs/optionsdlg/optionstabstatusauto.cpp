/*
 * Builds the page for automatic status changes and default priorities, and moves its values
 * between the widgets and the options tree. widget() creates the form, hides the controls of
 * statuses the menus don't offer and fills a table that pairs controls with option keys.
 * restoreOptions and applyOptions then run that table in opposite directions and handle the
 * message and the two optional priorities by hand. Both do nothing until widget() has built the
 * form.
 */
#include "optionstabstatusauto.h"

#include "chatedit.h"
#include "kivoptions.h"
#include "priorityvalidator.h"
#include "statusgridreflow.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <limits>

namespace {

// Both prefixes end in a dot, so a suffix is appended as it is: this one plus "use-away" gives
// "options.status.auto-away.use-away".
const QString autoAway = QStringLiteral("options.status.auto-away.");
const QString defaultPriority = QStringLiteral("options.status.default-priority.");

QVariant statusAutoOption(OptionsTree *tree, const QString &key)
{
    return tree->getOption(key);
}

void setStatusAutoOption(OptionsTree *tree, const QString &key, const QVariant &value)
{
    tree->setOption(key, value);
}

// Shows a stored priority only when it is forced.
void restorePriority(OptionsTree *tree, QLineEdit *edit, const char *force, const char *priority)
{
    // Goes by the force flag and not by the number, because 0 is a valid priority: forced 0 shows
    // "0", while an unforced one leaves the field empty.
    if (statusAutoOption(tree, autoAway + QLatin1String(force)).toBool())
        edit->setText(QString::number(statusAutoOption(tree, autoAway + QLatin1String(priority)).toInt()));
    else
        edit->clear();
}

// Stores one field as two options, the counterpart of restorePriority. Text "5" gives priority 5
// with force true, and "0" gives 0 with force true. Empty text, or a lone "-", fails the
// conversion and gives 0 with force false, so the field comes back empty.
void applyPriority(OptionsTree *tree, const QLineEdit *edit, const char *force, const char *priority)
{
    bool number = false;
    const int value = edit->text().toInt(&number);
    setStatusAutoOption(tree, autoAway + QLatin1String(priority), number ? value : 0);
    setStatusAutoOption(tree, autoAway + QLatin1String(force), number);
}

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptStatusAutoUI : public QWidget {
    // Gives the class a tr() without Q_OBJECT. Texts are looked up under the context
    // OptStatusAuto, not the class name, so changing this word cuts them off from their
    // translations.
    Q_DECLARE_TR_FUNCTIONS(OptStatusAuto)

public:
    explicit OptStatusAutoUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptStatusAuto"));
        auto *layout = new QVBoxLayout(this);

        auto *autoBox = new QGroupBox(tr("Auto status"), this);
        autoBox->setObjectName(QStringLiteral("gb_autoStatus"));
        auto *autoLayout = new QVBoxLayout(autoBox);
        auto *grid = new QGridLayout;
        grid->setSpacing(6);
        grid->setContentsMargins(0, 0, 0, 0);
        // Makes one line of the idle grid, check box in column 0 and minutes in column 1. The last
        // two parameters are references to members, which is how the members get their values.
        auto row = [&](int at, const char *checkName, const QString &text, const char *spinName, QCheckBox *&check,
                       QSpinBox *&spin) {
            check = new QCheckBox(text, autoBox);
            check->setObjectName(QString::fromLatin1(checkName));
            spin = new QSpinBox(autoBox);
            spin->setObjectName(QString::fromLatin1(spinName));
            spin->setSuffix(tr(" minutes"));
            // QSpinBox stops at 99 by default; without the wider range a stored 120 minutes would
            // show as 99.
            spin->setRange(0, std::numeric_limits<int>::max());
            // Matches the unchecked box beside it. QCheckBox::toggled comes only on a change, so
            // nothing else would disable the field at the start.
            spin->setEnabled(false);
            grid->addWidget(check, at, 0);
            grid->addWidget(spin, at, 1);
        };
        // Adds the priority label and field in columns 2 and 3 of the same line. The offline line
        // gets none, so those two cells stay empty there.
        auto priority = [&](int at, const char *labelName, const char *editName, QLabel *&label, QLineEdit *&edit) {
            label = new QLabel(tr("Priority:"), autoBox);
            label->setObjectName(QString::fromLatin1(labelName));
            edit = new QLineEdit(autoBox);
            edit->setObjectName(QString::fromLatin1(editName));
            edit->setMaximumWidth(50);
            label->setBuddy(edit);
            label->setEnabled(false);
            edit->setEnabled(false);
            grid->addWidget(label, at, 2);
            grid->addWidget(edit, at, 3);
        };
        row(0, "ck_asAway", tr("Auto away after:"), "sb_asAway", ck_asAway, sb_asAway);
        priority(0, "lb_asPriority", "le_asPriority", lb_asPriority, le_asPriority);
        row(1, "ck_asXa", tr("Auto XA after:"), "sb_asXa", ck_asXa, sb_asXa);
        priority(1, "lb_asXaPriority", "le_asXaPriority", lb_asXaPriority, le_asXaPriority);
        row(2, "ck_asOffline", tr("Auto offline after:"), "sb_asOffline", ck_asOffline, sb_asOffline);
        // Column 4 holds no widget and takes the spare width, which keeps the other columns
        // together at the left.
        grid->setColumnStretch(4, 1);
        autoLayout->addLayout(grid);
        auto *messageLabel = new QLabel(tr("Status message:"), autoBox);
        messageLabel->setObjectName(QStringLiteral("TextLabel1_8"));
        autoLayout->addWidget(messageLabel);
        te_asMessage = new ChatEdit(autoBox);
        te_asMessage->setObjectName(QStringLiteral("te_asMessage"));
        // Only the plain text is saved, so formatting that is pasted in would be lost without
        // notice.
        te_asMessage->setAcceptRichText(false);
        te_asMessage->setMaximumHeight(100);
        // Lets the Tab key leave the message for the next field; otherwise it would type a tab and
        // break the tab order set up below.
        te_asMessage->setTabChangesFocus(true);
        messageLabel->setBuddy(te_asMessage);
        autoLayout->addWidget(te_asMessage);
        layout->addWidget(autoBox);

        // These links keep the dependent fields in step with their check box, both on a click and
        // when a restore changes the box. Disabling a field leaves its value in place.
        connect(ck_asAway, &QCheckBox::toggled, sb_asAway, &QWidget::setEnabled);
        connect(ck_asAway, &QCheckBox::toggled, lb_asPriority, &QWidget::setEnabled);
        connect(ck_asAway, &QCheckBox::toggled, le_asPriority, &QWidget::setEnabled);
        connect(ck_asXa, &QCheckBox::toggled, sb_asXa, &QWidget::setEnabled);
        connect(ck_asXa, &QCheckBox::toggled, lb_asXaPriority, &QWidget::setEnabled);
        connect(ck_asXa, &QCheckBox::toggled, le_asXaPriority, &QWidget::setEnabled);
        connect(ck_asOffline, &QCheckBox::toggled, sb_asOffline, &QWidget::setEnabled);

        gb_defPriority = new QGroupBox(tr("Default priority"), this);
        gb_defPriority->setObjectName(QStringLiteral("gb_defPriority"));
        auto *priorityRow = new QHBoxLayout(gb_defPriority);
        priorityGrid = new QGridLayout;
        // Adds a label and spin box as cell number "at", three pairs to a row and two grid columns
        // to a pair. For at = 4 the row is 4 / 3 = 1 and the columns are (4 % 3) * 2 = 2 and 3.
        auto pair = [this](int at, const char *labelName, const QString &text, const char *spinName) {
            auto *label = new QLabel(text, gb_defPriority);
            label->setObjectName(QString::fromLatin1(labelName));
            auto *spin = new QSpinBox(gb_defPriority);
            spin->setObjectName(QString::fromLatin1(spinName));
            spin->setFixedWidth(60);
            // XMPP defines presence priority as a whole number from -128 to 127.
            spin->setRange(-128, 127);
            spin->setValue(0);
            label->setBuddy(spin);
            priorityGrid->addWidget(label, at / 3, (at % 3) * 2);
            priorityGrid->addWidget(spin, at / 3, (at % 3) * 2 + 1);
            // Remembers the pair in display order, so that widget() can lay the grid out again
            // after hiding some of them.
            priorityCells.append({ label, spin });
            return spin;
        };
        sb_dpOnline = pair(0, "lb_dpOnline", tr("Online:"), "sb_dpOnline");
        sb_dpChat = pair(1, "lb_dpChat", tr("Free For Chat:"), "sb_dpChat");
        sb_dpAway = pair(2, "lb_dpAway", tr("Away:"), "sb_dpAway");
        sb_dpXa = pair(3, "lb_dpXa", tr("XA:"), "sb_dpXa");
        sb_dpDnd = pair(4, "lb_dpDnd", tr("Do Not Disturb:"), "sb_dpDnd");
        sb_dpInvisible = pair(5, "lb_dpInvisible", tr("Invisible:"), "sb_dpInvisible");
        priorityRow->addLayout(priorityGrid);
        priorityRow->addStretch();
        layout->addWidget(gb_defPriority);
        layout->addStretch();

        // setTabOrder places its second widget right after its first, so the chain has to be built
        // from front to back. It runs last because it needs the widgets to exist. A new control
        // belongs in this array at its visual position.
        QWidget *order[] = { ck_asAway, sb_asAway, le_asPriority, ck_asXa, sb_asXa, le_asXaPriority, ck_asOffline,
            sb_asOffline, te_asMessage, sb_dpOnline, sb_dpChat, sb_dpAway, sb_dpXa, sb_dpDnd, sb_dpInvisible };
        for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
            setTabOrder(order[i - 1], order[i]);
    }

    // The widgets belong to their Qt parents and are destroyed with the page; these pointers only
    // give access to them.
    QCheckBox *ck_asAway;
    QSpinBox *sb_asAway;
    QLabel *lb_asPriority;
    QLineEdit *le_asPriority;
    QCheckBox *ck_asXa;
    QSpinBox *sb_asXa;
    QLabel *lb_asXaPriority;
    QLineEdit *le_asXaPriority;
    QCheckBox *ck_asOffline;
    QSpinBox *sb_asOffline;
    ChatEdit *te_asMessage;
    QGroupBox *gb_defPriority;
    QGridLayout *priorityGrid;
    QList<std::pair<QWidget *, QWidget *>> priorityCells;
    QSpinBox *sb_dpOnline;
    QSpinBox *sb_dpChat;
    QSpinBox *sb_dpAway;
    QSpinBox *sb_dpXa;
    QSpinBox *sb_dpDnd;
    QSpinBox *sb_dpInvisible;
};

OptionsTabStatusAuto::OptionsTabStatusAuto(QObject *parent)
    : OptionsTab(
        parent, "status_auto", QByteArray(), tr("Auto status and priority"), tr("Auto status and priority preferences"))
{
}

OptionsTabStatusAuto::~OptionsTabStatusAuto() = default;

// Builds the page once: while w is set, a further call returns null instead of a second page. The
// page is made without a parent, so the receiver has to give it one. Which statuses are offered is
// read here, so a later change of those options does not alter a page already built.
QWidget *OptionsTabStatusAuto::widget()
{
    if (w)
        return nullptr;
    w = new OptStatusAutoUI(nullptr);
    w->te_asMessage->removeRecordButton();
    // Each validator is a child of the field it checks and is destroyed together with it.
    w->le_asPriority->setValidator(new PriorityValidator(w->le_asPriority));
    w->le_asXaPriority->setValidator(new PriorityValidator(w->le_asXaPriority));

    const QString away = tr("Makes Kivora automatically set your status to \"away\" if your computer is idle for the "
                            "specified amount of time.");
    const QString xa
        = tr("Makes Kivora automatically set your status to \"extended away\" if your computer is idle for "
             "the specified amount of time.");
    const QString offline = tr("Makes Kivora automatically set your status to \"offline\" if your computer is idle for "
                               "the specified amount of time.  This will disconnect you from the XMPP server.");
    w->ck_asAway->setToolTip(away);
    w->sb_asAway->setToolTip(away);
    w->ck_asXa->setToolTip(xa);
    w->sb_asXa->setToolTip(xa);
    w->ck_asOffline->setToolTip(offline);
    w->sb_asOffline->setToolTip(offline);
    w->te_asMessage->setToolTip(tr("Specifies an extended message to use if you allow Kivora to set your status "
                                   "automatically.  See options above."));
    w->le_asPriority->setToolTip(
        tr("Specifies priority of auto-away status. If empty, Kivora will use account's default priority."));

    // Counts the label and field pairs that stay visible, to choose the column count below.
    int pairs = 6;
    if (!statusAutoOption(options(), QStringLiteral("options.ui.menu.status.chat")).toBool()) {
        // The label has no member, so it is found by object name. The string must match the one
        // given to pair() in the form.
        w->findChild<QLabel *>(QStringLiteral("lb_dpChat"))->hide();
        w->sb_dpChat->hide();
        --pairs;
    }
    if (!statusAutoOption(options(), QStringLiteral("options.ui.menu.status.xa")).toBool()) {
        // Hides the whole XA line of the idle grid as well as its default priority. Hidden
        // controls stay in the table below, so their options still take part in restore and apply.
        for (QWidget *each : { static_cast<QWidget *>(w->ck_asXa), static_cast<QWidget *>(w->sb_asXa),
                 static_cast<QWidget *>(w->lb_asXaPriority), static_cast<QWidget *>(w->le_asXaPriority) })
            each->hide();
        w->findChild<QLabel *>(QStringLiteral("lb_dpXa"))->hide();
        w->sb_dpXa->hide();
        --pairs;
    }
    if (!statusAutoOption(options(), QStringLiteral("options.ui.menu.status.invisible")).toBool()) {
        w->findChild<QLabel *>(QStringLiteral("lb_dpInvisible"))->hide();
        w->sb_dpInvisible->hide();
        --pairs;
    }
    // With six pairs the first layout stands. Four pairs ask for two columns, giving two even
    // rows; five or three ask for three columns.
    if (pairs < 6)
        reflowGridLayout(w->priorityGrid, w->priorityCells, pairs == 4 ? 2 : 3);

    // Starts empty, so entries pointing to the widgets of an earlier page cannot stay beside the
    // new ones.
    table.clear();
    // Keys are matched by exact spelling, "availible" included; another spelling would name
    // another option. The message and the forced priorities are left out, the priorities because
    // one field there stands for two options.
    table.add({ { w->sb_asAway, autoAway + QLatin1String("away-after") },
        { w->sb_asXa, autoAway + QLatin1String("not-availible-after") },
        { w->sb_asOffline, autoAway + QLatin1String("offline-after") },
        { w->ck_asAway, autoAway + QLatin1String("use-away") },
        { w->ck_asXa, autoAway + QLatin1String("use-not-availible") },
        { w->ck_asOffline, autoAway + QLatin1String("use-offline") },
        { w->sb_dpOnline, defaultPriority + QLatin1String("online") },
        { w->sb_dpChat, defaultPriority + QLatin1String("chat") },
        { w->sb_dpAway, defaultPriority + QLatin1String("away") },
        { w->sb_dpXa, defaultPriority + QLatin1String("xa") }, { w->sb_dpDnd, defaultPriority + QLatin1String("dnd") },
        { w->sb_dpInvisible, defaultPriority + QLatin1String("invisible") } });
    return w;
}

void OptionsTabStatusAuto::restoreOptions()
{
    // The page may never have been opened, and then there is nothing to fill.
    if (!w)
        return;
    table.restore(options());
    w->te_asMessage->setPlainText(statusAutoOption(options(), autoAway + QLatin1String("message")).toString());
    restorePriority(options(), w->le_asPriority, "force-priority", "priority");
    restorePriority(options(), w->le_asXaPriority, "force-xa-priority", "xa-priority");
}

void OptionsTabStatusAuto::applyOptions()
{
    // Without a page there are no edited values, and the stored options stay as they are.
    if (!w)
        return;
    table.apply(options());
    setStatusAutoOption(options(), autoAway + QLatin1String("message"), w->te_asMessage->toPlainText());
    // The text is saved even when its check box is off and the field is disabled, so a priority
    // survives switching the automatic status off and on.
    applyPriority(options(), w->le_asPriority, "force-priority", "priority");
    applyPriority(options(), w->le_asXaPriority, "force-xa-priority", "xa-priority");
}
