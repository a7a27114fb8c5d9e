#include "optionstabstatuspep.h"

#include "kivoptions.h"
#include "optionsdlghost.h"
#include "tunecontrollermanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString publishOption = QStringLiteral("options.extended-presence.tune.publish");
const QString urlFilterOption = QStringLiteral("options.extended-presence.tune.url-filter");
const QString controllerFilterOption = QStringLiteral("options.extended-presence.tune.controller-filter");

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptStatusPepUI : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(OptStatusPep)

public:
    explicit OptStatusPepUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptStatusPep"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        auto *layout = new QVBoxLayout(this);
        groupBox = new QGroupBox(tr("Publish Tunes"), this);
        groupBox->setObjectName(QStringLiteral("groupBox"));
        groupBox->setCheckable(true);
        groupBox->setChecked(true);
        auto *inner = new QVBoxLayout(groupBox);
        inner->setSpacing(6);
        label = new QLabel(tr("Enter media file extensions to ignore them on tune sending"), groupBox);
        label->setObjectName(QStringLiteral("label"));
        label->setWordWrap(true);
        inner->addWidget(label);
        tuneExtensions = new QLineEdit(groupBox);
        tuneExtensions->setObjectName(QStringLiteral("tuneExtensions"));
        tuneExtensions->setToolTip(tr("Ignored media file extensions on kiv tunes sending"));
        label->setBuddy(tuneExtensions);
        inner->addWidget(tuneExtensions);
        rightGroupBox = new QGroupBox(tr("Tune Controllers"), groupBox);
        rightGroupBox->setObjectName(QStringLiteral("rightGroupBox"));
        rightGroupBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        rightGroupBox->setFlat(false);
        auto *controllersLayout = new QVBoxLayout(rightGroupBox);
        controllersLayout->setContentsMargins(6, 6, 6, 6);
        controllersLayout->setSpacing(0);
        controllers = new QGridLayout;
        controllersLayout->addLayout(controllers);
        inner->addWidget(rightGroupBox);
        layout->addWidget(groupBox);
        layout->addStretch();
    }

    QGroupBox *groupBox;
    QLabel *label;
    QLineEdit *tuneExtensions;
    QGroupBox *rightGroupBox;
    QGridLayout *controllers;
};

OptionsTabStatusPep::OptionsTabStatusPep(QObject *parent)
    : OptionsTab(parent, "status_tunes", QByteArray(), tr("PEP"), tr("Tunes no-video filter and controllers switcher"))
{
}

OptionsTabStatusPep::~OptionsTabStatusPep() = default;

QWidget *OptionsTabStatusPep::widget()
{
    if (w)
        return nullptr;
    w = new OptStatusPepUI(nullptr);
    connect(w->groupBox, &QGroupBox::toggled, this, [this](bool on) {
        changeVisibleState(on);
        emit dataChanged();
    });
    return w;
}

void OptionsTabStatusPep::changeVisibleState(bool state)
{
    if (!w)
        return;
    w->label->setVisible(state);
    w->tuneExtensions->setVisible(state);
    w->rightGroupBox->setVisible(state);
}

QString OptionsTabStatusPep::normalizedFilter(const QString &text)
{
    // Anything but ASCII letters and digits separates; the sort comes before the lower-casing,
    // as the stored lists have always been written.
    static const QRegularExpression separators(QStringLiteral("[^A-Za-z0-9]+"));
    QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    pieces.removeDuplicates();
    pieces.sort(Qt::CaseSensitive);
    return pieces.join(QLatin1Char(' ')).toLower();
}

void OptionsTabStatusPep::restoreOptions()
{
    if (!w)
        return;
    KivOptions *options = this->options();
    loadedFilter = options->getOption(urlFilterOption).toString();
    w->tuneExtensions->setText(loadedFilter);

    TuneControllerManager *tunes = host() ? host()->tuneManager() : nullptr;
    const QStringList names = tunes ? tunes->controllerNames() : QStringList();
    static const QRegularExpression comma(QStringLiteral(",\\s*"));
    disabledControllers = options->getOption(controllerFilterOption).toString().split(comma, Qt::SkipEmptyParts);
    // Boxes of an earlier restore go; their names come back from the list.
    const QList<QCheckBox *> earlier = w->rightGroupBox->findChildren<QCheckBox *>();
    qDeleteAll(earlier);
    for (const QString &name : names) {
        const int i = int(names.indexOf(name));
        auto *box = new QCheckBox(tr("%1 controller").arg(name), w->rightGroupBox);
        box->setObjectName(name);
        w->controllers->addWidget(box, i / 3, i % 3);
        box->setChecked(!disabledControllers.contains(name));
        connect(box, &QCheckBox::toggled, this, &OptionsTabStatusPep::controllerToggled);
    }
    // The window tracks the boxes of the first restore itself; later ones are new to it.
    if (!earlier.isEmpty())
        emit connectDataChanged(w->rightGroupBox);

    const bool publish = options->getOption(publishOption).toBool();
    w->groupBox->setChecked(publish);
    changeVisibleState(publish);
}

void OptionsTabStatusPep::controllerToggled(bool checked)
{
    const QString name = sender() ? sender()->objectName() : QString();
    if (name.isEmpty())
        return;
    if (checked)
        disabledControllers.removeAll(name);
    else if (!disabledControllers.contains(name, Qt::CaseInsensitive))
        disabledControllers.append(name);
    controllersChanged = true;
}

void OptionsTabStatusPep::applyOptions()
{
    if (!w)
        return;
    KivOptions *options = this->options();
    const bool publish = w->groupBox->isChecked();
    options->setOption(publishOption, publish);
    if (!publish)
        return;
    const QString filter = normalizedFilter(w->tuneExtensions->text());
    w->tuneExtensions->setText(filter);
    if (filter != loadedFilter)
        options->setOption(urlFilterOption, filter);
    if (controllersChanged)
        options->setOption(controllerFilterOption, disabledControllers.join(QLatin1Char(',')));
}
