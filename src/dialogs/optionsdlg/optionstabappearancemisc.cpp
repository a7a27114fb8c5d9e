/*
 * Builds a settings page with two heading check boxes and two opacity sliders, and ties those four
 * controls to entries in the options tree. widget() creates the form, links the sliders to their
 * number labels and fills the table with pairs of control and option name. restoreOptions() and
 * applyOptions() then pass the options tree to that table, which does the work for all four. Both
 * do nothing until widget() has built the form.
 */
#include "optionstabappearancemisc.h"

#include "kivoptions.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

// The form of the page, built in code with the object names the program and the tests
// look for.
class OptAppearanceMiscUI : public QWidget {
    // Strings are looked up under the context OptAppearanceMisc, which differs from the class
    // name. Translations are stored by context, so changing it would leave these texts
    // untranslated.
    Q_DECLARE_TR_FUNCTIONS(OptAppearanceMisc)

public:
    explicit OptAppearanceMiscUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptAppearanceMisc"));
        resize(354, 189);
        auto *layout = new QVBoxLayout(this);
        layout->setObjectName(QStringLiteral("vboxLayout"));
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);

        auto *headings = new QGroupBox(tr("Headings"), this);
        headings->setObjectName(QStringLiteral("groupBox4"));
        auto *headingsGrid = new QGridLayout(headings);
        headingsGrid->setObjectName(QStringLiteral("gridLayout"));
        headingsGrid->setSpacing(6);
        headingsGrid->setContentsMargins(8, 8, 8, 8);
        ck_outlineHeadings = new QCheckBox(tr("Outline headings"), headings);
        ck_outlineHeadings->setObjectName(QStringLiteral("ck_outlineHeadings"));
        ck_newHeadings = new QCheckBox(tr("Slim group headings"), headings);
        ck_newHeadings->setObjectName(QStringLiteral("ck_newHeadings"));
        headingsGrid->addWidget(ck_outlineHeadings, 0, 0);
        headingsGrid->addWidget(ck_newHeadings, 1, 0);
        layout->addWidget(headings);

        auto *opacity = new QGroupBox(tr("Opacity"), this);
        opacity->setObjectName(QStringLiteral("gb_opacity"));
        auto *opacityGrid = new QGridLayout(opacity);
        opacityGrid->setObjectName(QStringLiteral("gridLayout1"));
        opacityGrid->setSpacing(6);
        opacityGrid->setContentsMargins(8, 8, 8, 8);
        // Slider and value are references to pointers, so each call fills the class members
        // directly. The name "rosterop" gives the object names lb_rosterop, sl_rosterop and
        // lb_rosterop_val.
        auto addRow = [&](int row, const QString &name, const QString &text, QSlider *&slider, QLabel *&value) {
            auto *label = new QLabel(text, opacity);
            label->setObjectName(QStringLiteral("lb_") + name);
            slider = new QSlider(Qt::Horizontal, opacity);
            slider->setObjectName(QStringLiteral("sl_") + name);
            // A new slider stands at 0, so this range moves it to 10 while its number label is
            // created with "100". The slider clamps what it is given: setting 5 yields 10.
            slider->setRange(10, 100);
            label->setBuddy(slider);
            value = new QLabel(QStringLiteral("100"), opacity);
            value->setObjectName(QStringLiteral("lb_") + name + QStringLiteral("_val"));
            value->setMinimumWidth(30);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            opacityGrid->addWidget(label, row, 0);
            opacityGrid->addWidget(slider, row, 1);
            opacityGrid->addWidget(value, row, 2);
        };
        addRow(0, QStringLiteral("rosterop"), tr("Roster opacity:"), sl_rosterop, lb_rosterop_val);
        addRow(1, QStringLiteral("chatdlgop"), tr("Chat dialog opacity:"), sl_chatdlgop, lb_chatdlgop_val);
        layout->addWidget(opacity);

        setTabOrder(ck_outlineHeadings, ck_newHeadings);
        setTabOrder(ck_newHeadings, sl_rosterop);
        setTabOrder(sl_rosterop, sl_chatdlgop);
    }

    QCheckBox *ck_outlineHeadings;
    QCheckBox *ck_newHeadings;
    QSlider *sl_rosterop;
    QLabel *lb_rosterop_val;
    QSlider *sl_chatdlgop;
    QLabel *lb_chatdlgop_val;
};

OptionsTabAppearanceMisc::OptionsTabAppearanceMisc(QObject *parent)
    : OptionsTab(parent, "appearance_misc", QByteArray(), tr("Misc."), tr("Miscellaneous Settings"))
{
}

OptionsTabAppearanceMisc::~OptionsTabAppearanceMisc() = default;

// Returns the form once; while it exists, a further call gets null, which here means "already
// built". The form is created without a parent, so Qt deletes it only after it has been placed in
// another widget.
QWidget *OptionsTabAppearanceMisc::widget()
{
    if (w)
        return nullptr;
    w = new OptAppearanceMiscUI(nullptr);
    // QLabel::setNum exists for int and double, so the overload must be named to match
    // valueChanged(int).
    connect(w->sl_rosterop, &QSlider::valueChanged, w->lb_rosterop_val, qOverload<int>(&QLabel::setNum));
    connect(w->sl_chatdlgop, &QSlider::valueChanged, w->lb_chatdlgop_val, qOverload<int>(&QLabel::setNum));
    // A restored value equal to the slider's own sends no change; the labels must not keep
    // their starting text then.
    w->lb_rosterop_val->setNum(w->sl_rosterop->value());
    w->lb_chatdlgop_val->setNum(w->sl_chatdlgop->value());
    // Emptied first so the table holds just the controls of the form built above. A control
    // missing from this list would be neither restored nor applied.
    table.clear();
    table.add({ { w->ck_newHeadings, QStringLiteral("options.ui.look.contactlist.use-slim-group-headings") },
        { w->ck_outlineHeadings, QStringLiteral("options.ui.look.contactlist.use-outlined-group-headings") },
        { w->sl_rosterop, QStringLiteral("options.ui.contactlist.opacity") },
        { w->sl_chatdlgop, QStringLiteral("options.ui.chat.opacity") } });
    return w;
}

void OptionsTabAppearanceMisc::restoreOptions()
{
    if (w)
        table.restore(options());
}

void OptionsTabAppearanceMisc::applyOptions()
{
    if (w)
        table.apply(options());
}
