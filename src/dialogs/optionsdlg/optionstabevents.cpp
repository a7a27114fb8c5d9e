/*
 * Builds the events page of the preferences window and moves its values to and from the options
 * tree. widget() creates the form, gives the combo box entries their stored values and lists the
 * plain control-to-key pairs in a table, which restoreOptions() and applyOptions() then run
 * through. Three boxes are handled outside the table: one stands for two options at once, and two
 * show the opposite of what is stored. Without a form, restoring and applying do nothing.
 */
#include "optionstabevents.h"

#include "kivoptions.h"
#include "optionseditorhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

// This key and the next share the box ck_popupMsgs: either one being true ticks it, and applying
// writes the same value to both.
const QString messagePopupKey = QStringLiteral("options.ui.message.auto-popup");
const QString chatPopupKey = QStringLiteral("options.ui.chat.auto-popup");
// This option and the next say when to suppress popups, while their boxes say when to allow them.
// The value is therefore negated on the way in and on the way out; both places have to change
// together.
const QString awayKey = QStringLiteral("options.ui.notifications.popup-dialogs.suppress-while-away");
const QString unlistedKey = QStringLiteral("options.ui.notifications.popup-dialogs.suppress-when-not-on-roster");

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptEventsUI : public QWidget {
    // Sets the translation context of tr() to OptEvents, which differs from both the class name
    // and the object name. Texts are looked up under this exact context.
    Q_DECLARE_TR_FUNCTIONS(OptEvents)

public:
    explicit OptEventsUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptEventsUI"));
        setWindowTitle(QStringLiteral("OptEventsUI"));
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);
        // Creates a box and appends it to the page, so the order of the calls below is the order
        // on screen.
        auto box = [this, layout](const char *name, const QString &text) {
            QCheckBox *check = OptionsEditorHelpers::namedCheckBox(QString::fromLatin1(name), text, this);
            layout->addWidget(check);
            return check;
        };
        ck_popupMsgs = box("ck_popupMsgs", tr("Auto-open new messages"));
        ck_popupHeadlines = box("ck_popupHeadlines", tr("Auto-open new headlines"));
        ck_popupFiles = box("ck_popupFiles", tr("Auto-open new files"));
        ck_allowAwayPopup = box("ck_allowAwayPopup", tr("Allow auto-open even when Away/XA"));
        ck_allowUnlistedPopup = box("ck_allowUnlistedPopup", tr("Allow auto-open even from unlisted users"));
        ck_raise = box("ck_raise", tr("Raise roster window on new event"));
        ck_ignoreNonRoster = box("ck_ignoreNonRoster", tr("Ignore events from contacts not already in your roster"));
        ck_autoAuth = box("ck_autoAuth", tr("Auto-authorize contacts"));
        ck_notifyAuth = box("ck_notifyAuth", tr("Notify when authorization was received"));

        // Adds a line with a label and a combo box. The combo box is returned and the label handed
        // back through the pointer, because widget() needs both to hide the bounce line.
        auto row = [this, layout](const char *labelName, const QString &text, const char *comboName,
                       const QStringList &items, QLabel **label) {
            auto *line = new QHBoxLayout;
            line->setSpacing(6);
            *label = new QLabel(text, this);
            (*label)->setObjectName(QString::fromLatin1(labelName));
            (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto *combo = new QComboBox(this);
            combo->setObjectName(QString::fromLatin1(comboName));
            combo->addItems(items);
            (*label)->setBuddy(combo);
            line->addWidget(*label);
            line->addWidget(combo);
            // Keeps the pair together at the left instead of spreading it over the width of the
            // page.
            line->addStretch();
            layout->addLayout(line);
            return combo;
        };
        cb_bounce
            = row("lb_bounce", tr("Bounce dock:"), "cb_bounce", { tr("Never"), tr("Once"), tr("Forever") }, &lb_bounce);
        cb_animation = row("lb_animation", tr("Animation:"), "cb_animation",
            { tr("No animation"), tr("Blink"), tr("Animate") }, &lb_animation);

        auto *spacer = new QLabel(this);
        spacer->setObjectName(QStringLiteral("verticalSpacerLabel"));
        // An empty label that expands in both directions takes the spare height, so the controls
        // stay at the top when the page grows.
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(spacer);

        // Focus runs down the boxes in order, then the two combo boxes.
        QWidget *order[] = { ck_popupMsgs, ck_popupHeadlines, ck_popupFiles, ck_allowAwayPopup, ck_allowUnlistedPopup,
            ck_raise, ck_ignoreNonRoster, ck_autoAuth, ck_notifyAuth, cb_bounce, cb_animation };
        // Starts at 1 because a link joins a widget to the one before it: eleven widgets give ten
        // links. The bounce combo box is in the chain although it is hidden, and Qt passes over
        // hidden widgets when moving the focus.
        for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
            setTabOrder(order[i - 1], order[i]);
    }

    QCheckBox *ck_popupMsgs;
    QCheckBox *ck_popupHeadlines;
    QCheckBox *ck_popupFiles;
    QCheckBox *ck_allowAwayPopup;
    QCheckBox *ck_allowUnlistedPopup;
    QCheckBox *ck_raise;
    QCheckBox *ck_ignoreNonRoster;
    QCheckBox *ck_autoAuth;
    QCheckBox *ck_notifyAuth;
    QLabel *lb_bounce = nullptr;
    QComboBox *cb_bounce;
    QLabel *lb_animation = nullptr;
    QComboBox *cb_animation;
};

OptionsTabEvents::OptionsTabEvents(QObject *parent)
    : OptionsTab(parent, "events", QByteArray(), tr("Events"), tr("The events behaviour"), QStringLiteral("kiv/events"))
{
    setStretchable(true);
}

OptionsTabEvents::~OptionsTabEvents() = default;

// Hands out a form without a parent on the first call, and null for as long as that form exists.
QWidget *OptionsTabEvents::widget()
{
    if (w)
        return nullptr;
    w = new OptEventsUI(nullptr);

    w->ck_popupMsgs->setToolTip(tr("Makes new incoming message windows pop up automatically when received."));
    w->ck_popupHeadlines->setToolTip(tr("Makes new incoming headlines pop up automatically when received."));
    w->ck_popupFiles->setToolTip(tr("Makes new incoming file requests pop up automatically when received."));
    w->ck_allowAwayPopup->setToolTip(
        tr("Normally, Kivora will not autopopup events when you are away.  Set this option "
           "if you want them to popup anyway."));
    w->ck_allowUnlistedPopup->setToolTip(
        tr("Normally, Kivora will not autopopup events from users not in your roster.  "
           "Set this option if you want them to popup anyway."));
    w->ck_raise->setToolTip(tr("Makes new incoming events bring the main window to the foreground."));
    w->ck_ignoreNonRoster->setToolTip(
        tr("Makes Kivora ignore all incoming events from contacts not already in your list of contacts."));
    w->cb_animation->setToolTip(
        tr("What kind of animation should kiv use for incoming event icons on the main window?"));
    w->ck_autoAuth->setToolTip(tr("Makes Kivora automatically accept all authorization requests from <b>anyone</b>."));
    w->ck_notifyAuth->setToolTip(tr("Makes Kivora notify you when your authorization request was approved."));

    // Values for the entries by position, so both arrays have to keep the order of the texts given
    // to row() in the form. Entry 1 of the bounce box, for example, shows "Once" in the user's
    // language and carries "once".
    const char *bounce[] = { "never", "once", "forever" };
    const char *animation[] = { "no", "blink", "animate" };
    // The data has to be in place before restoreOptions() runs, and the bound of 3 has to match
    // the entries of both combo boxes.
    for (int i = 0; i < 3; ++i) {
        w->cb_bounce->setItemData(i, QString::fromLatin1(bounce[i]));
        w->cb_animation->setItemData(i, QString::fromLatin1(animation[i]));
    }
    // The row is never shown, yet the hidden combo box carries the stored value through Apply.
    w->lb_bounce->hide();
    w->cb_bounce->hide();
    table.clear();
    // Plain pairs, one control to one option. ck_popupMsgs, ck_allowAwayPopup and
    // ck_allowUnlistedPopup are absent on purpose: a direct pairing would lose the second popup
    // key or store the two suppress options the wrong way round.
    table.add({ { w->ck_popupHeadlines, QStringLiteral("options.ui.message.auto-popup-headlines") },
        { w->ck_popupFiles, QStringLiteral("options.ui.file-transfer.auto-popup") },
        { w->ck_raise, QStringLiteral("options.ui.contactlist.raise-on-new-event") },
        { w->ck_ignoreNonRoster, QStringLiteral("options.messages.ignore-non-roster-contacts") },
        { w->cb_animation, QStringLiteral("options.ui.notifications.alert-style") },
        { w->ck_autoAuth, QStringLiteral("options.subscriptions.automatically-allow-authorization") },
        { w->ck_notifyAuth, QStringLiteral("options.ui.notifications.successful-subscription") },
        { w->cb_bounce, QStringLiteral("options.ui.notifications.bounce-dock") } });
    return w;
}

void OptionsTabEvents::restoreOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    table.restore(options);
    // Example: message popups on and chat popups off tick the box. Applying that form unchanged
    // then turns chat popups on too, because a single box can't hold two different values.
    w->ck_popupMsgs->setChecked(
        options->getOption(messagePopupKey).toBool() || options->getOption(chatPopupKey).toBool());
    // A stored suppress-while-away of true shows as a clear box. An option with no value reads as
    // false and so shows as allowed; the unlisted box below works alike.
    w->ck_allowAwayPopup->setChecked(!options->getOption(awayKey).toBool());
    w->ck_allowUnlistedPopup->setChecked(!options->getOption(unlistedKey).toBool());
}

void OptionsTabEvents::applyOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    const bool popup = w->ck_popupMsgs->isChecked();
    options->setOption(messagePopupKey, popup);
    options->setOption(chatPopupKey, popup);
    // Ticked means allowed, so false is stored, the reverse of the reading in restoreOptions().
    options->setOption(awayKey, !w->ck_allowAwayPopup->isChecked());
    options->setOption(unlistedKey, !w->ck_allowUnlistedPopup->isChecked());
    // The table shares no key with the four options set above, so neither overwrites the other.
    table.apply(options);
}
